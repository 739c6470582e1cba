#include "core/backup/sicherungsdienst.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/uhr.h"

namespace {
// One name for one file, however it was reached.
QString Schluessel(const QString& kalender) {
  const QFileInfo info(kalender);
  const QString echt = info.canonicalFilePath();
  return echt.isEmpty() ? info.absoluteFilePath() : echt;
}
}  // namespace

TSicherungsDienst::~TSicherungsDienst() {
  WarteAufAlle();
}

void TSicherungsDienst::Melde(const QString& text) {
  if (std::exchange(gemeldet_, true)) return;
  if (OnFehler) OnFehler(text);
}

void TSicherungsDienst::WarteAuf(const QString& kalender) {
  const auto t = hintergrund_.take(kalender);
  if (!t || !t->joinable()) return;
  if (warten_)
    warten_([&t] { t->join(); });
  else
    t->join();
}

void TSicherungsDienst::WarteAufAlle() {
  for (const QString& k : hintergrund_.keys()) WarteAuf(k);
}

void TSicherungsDienst::VorDemSchreiben(const QString& kalender, bool immer) {
  if (!regel_.aktiv || kalender.isEmpty()) return;
  const QString k = Schluessel(kalender);
  // A copy of this calendar still running in the background is the state to start from.
  WarteAuf(k);
  if (immer || !gesichert_.contains(k)) {
    QString fehler;
    bool abgebrochen = false;
    const auto kopie = [&](TFortschritt* f) {
      try {
        ErstelleSicherung(k, regel_, Jetzt(), f);
      } catch (const EAbgebrochen&) {
        abgebrochen = true;
      } catch (const EZfFehler& e) {
        fehler = e.text();
      }
    };
    if (fortschritt_)
      kopie(fortschritt_(immer).get());
    else if (warten_)
      warten_([&kopie] { kopie(nullptr); });
    else
      kopie(nullptr);
    if (abgebrochen)
      throw EAbgebrochen(QCoreApplication::translate(
          "sicherung", "Die Sicherung wurde abgebrochen; es wurde nichts geändert."));
    if (fehler.isEmpty()) {
      gesichert_.insert(k);
      geschrieben_.remove(k);
    } else {
      Melde(fehler);
    }
  }
  geschrieben_.insert(k);
}

void TSicherungsDienst::Verlassen(const QString& kalender) {
  if (!regel_.aktiv || kalender.isEmpty()) return;
  const QString k = Schluessel(kalender);
  if (!geschrieben_.remove(k)) return;
  WarteAuf(k);
  const TSicherungsRegel regel = regel_;
  const QDateTime jetzt = Jetzt();
  QObject* empfaenger = empfaenger_.get();
  hintergrund_.insert(k, std::make_shared<std::thread>([this, k, regel, jetzt, empfaenger] {
    try {
      ErstelleSicherung(k, regel, jetzt);
    } catch (const EZfFehler& e) {
      // Dropped with the receiver when the service goes before the report is delivered.
      QMetaObject::invokeMethod(
          empfaenger, [this, text = e.text()] { Melde(text); }, Qt::QueuedConnection);
    }
  }));
}
