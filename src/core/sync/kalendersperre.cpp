#include "core/sync/kalendersperre.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <vector>

#include "core/settings/dateizugang.h"

namespace {

// A lock file is a few short lines; anything longer is not one.
constexpr qint64 kGroesste = 4096;
// A host name has at most 64 bytes; a program name is shorter.
constexpr qsizetype kLaengsterName = 64;

// The lock file's bytes when it is a plain file of a sane size; empty otherwise. Never follows
// a link and never waits: a FIFO or a device put there would hang every writing command.
QByteArray LeseDatei(const QString& pfad, TLesbar* art = nullptr, QString* fehler = nullptr) {
  return LeseGanz(pfad, kGroesste, fehler, art, false).value_or(QByteArray());
}

// A name from the lock file as it may be shown: whatever another computer (or anyone with
// access to the folder) wrote there, no control character reaches a terminal or a box.
QString Lesbar(const QByteArray& zeile) {
  QString t;
  for (const QChar c : QString::fromUtf8(zeile)) {
    const QChar::Category k = c.category();
    if (k == QChar::Other_Control || k == QChar::Other_Format) continue;
    t += c;
  }
  t = t.simplified();
  if (t.size() > kLaengsterName) {
    const qsizetype n =
        t.at(kLaengsterName - 1).isHighSurrogate() ? kLaengsterName - 1 : kLaengsterName;
    t = t.left(n) + QChar(0x2026);
  }
  return t;
}

}  // namespace

TKalenderSperre::TKalenderSperre(const QString& kalender)
    : kalender_(QFileInfo(kalender).absoluteFilePath()),
      datei_(std::make_unique<QLockFile>(Pfad(kalender_))) {
  // A lock of another computer must not go stale by its age: that computer may be asleep
  // with the calendar open.
  datei_->setStaleLockTime(0);
}

TKalenderSperre::~TKalenderSperre() {
  Gib();
}

bool TKalenderSperre::DateiBrauchbar() {
  TLesbar art = TLesbar::Ja;
  QString grund;
  LeseDatei(Pfad(kalender_), &art, &grund);
  if (art != TLesbar::KeineDatei && art != TLesbar::Verweis && art != TLesbar::ZuGross) return true;
  fehler_ = QCoreApplication::translate(
                "kalendersperre",
                "Die Sperrdatei des Kalenders kann nicht benutzt werden: %1 Entfernen Sie sie, "
                "wenn der Kalender auf keinem Rechner geöffnet ist.")
                .arg(grund);
  return false;
}

TKalenderSperre::TErgebnis TKalenderSperre::Nimm() {
  if (gehalten_) return TErgebnis::Genommen;
  fehler_.clear();
  // QLockFile reads a lock it finds with a blocking open and no limit.
  if (!DateiBrauchbar()) return TErgebnis::Unmoeglich;
  if (datei_->tryLock(0)) {
    gehalten_ = true;
    inhalt_ = LeseDatei(Pfad(kalender_));
    return TErgebnis::Genommen;
  }
  switch (datei_->error()) {
    case QLockFile::LockFailedError:
      return TErgebnis::Belegt;
    case QLockFile::PermissionError:
      fehler_ = QCoreApplication::translate(
                    "kalendersperre",
                    "Im Ordner „%1“ kann keine Sperrdatei angelegt werden (keine Schreibrechte).")
                    .arg(QFileInfo(kalender_).absolutePath());
      return TErgebnis::Unmoeglich;
    default:
      fehler_ = QCoreApplication::translate("kalendersperre",
                                            "Die Sperrdatei „%1“ kann nicht angelegt werden.")
                    .arg(Pfad(kalender_));
      return TErgebnis::Unmoeglich;
  }
}

TKalenderSperre::TErgebnis TKalenderSperre::Uebernimm() {
  if (gehalten_) return TErgebnis::Genommen;
  fehler_.clear();
  if (!DateiBrauchbar()) return TErgebnis::Unmoeglich;
  // A live holder of this computer keeps its lock (QLockFile refuses to remove it).
  if (!datei_->removeStaleLockFile()) return TErgebnis::Belegt;
  return Nimm();
}

void TKalenderSperre::Gib() {
  if (!gehalten_) return;
  gehalten_ = false;
  if (NochUnsereDatei()) {
    datei_->unlock();
  } else {
    // Another computer's lock lies there now: QLockFile would delete it on unlock and on
    // destruction, so the object is kept, unused, until the process ends.
    static auto* verlassene = new std::vector<std::unique_ptr<QLockFile>>;
    verlassene->push_back(std::move(datei_));
  }
  datei_ = std::make_unique<QLockFile>(Pfad(kalender_));
  datei_->setStaleLockTime(0);
}

bool TKalenderSperre::NochUnsereDatei() const {
  return !inhalt_.isEmpty() && LeseDatei(Pfad(kalender_)) == inhalt_;
}

bool TKalenderSperre::NochUnsere() const {
  return gehalten_ && NochUnsereDatei();
}

TSperrInhaber TKalenderSperre::Inhaber() const {
  TSperrInhaber i;
  // As QLockFile writes it: process number, program, computer, one a line.
  const QList<QByteArray> zeilen = LeseDatei(Pfad(kalender_)).split('\n');
  bool zahl = false;
  i.pid = zeilen.value(0).trimmed().toLongLong(&zahl);
  i.gueltig = zahl && i.pid > 0;
  if (!i.gueltig) i.pid = 0;
  i.programm = Lesbar(zeilen.value(1));
  i.rechner = Lesbar(zeilen.value(2));
  const QFileInfo info(Pfad(kalender_));
  if (info.exists()) i.seit = info.lastModified();
  return i;
}

QString TKalenderSperre::InhaberText(const QString& kalender, const TSperrInhaber& i) {
  const QString name = QFileInfo(kalender).fileName();
  const QString seit = i.seit.isValid()
                           ? i.seit.toString(QStringLiteral("dd.MM.yyyy, HH:mm"))
                           : QCoreApplication::translate("kalendersperre", "unbekannt");
  if (!i.gueltig)
    return QCoreApplication::translate(
               "kalendersperre",
               "Der Kalender „%1“ ist seit %2 Uhr gesperrt; wer ihn geöffnet hat, steht nicht in "
               "der Sperrdatei.")
        .arg(name, seit);
  const bool hier = i.rechner == QSysInfo::machineHostName();
  return (hier ? QCoreApplication::translate(
                     "kalendersperre",
                     "Der Kalender „%1“ ist seit %2 Uhr auf diesem Rechner („%3“) mit %4 "
                     "(Prozess %5) zum Schreiben geöffnet.")
               : QCoreApplication::translate(
                     "kalendersperre",
                     "Der Kalender „%1“ ist seit %2 Uhr auf dem Rechner „%3“ mit %4 "
                     "(Prozess %5) zum Schreiben geöffnet."))
      .arg(name, seit, i.rechner, i.programm, QString::number(i.pid));
}
