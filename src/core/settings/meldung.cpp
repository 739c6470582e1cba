/*
 * Sends every message of the program to one global sink, and falls back to a TStderrSink on the
 * stack when none is set. Each helper reads the atomic pointer once into a local, so a concurrent
 * setMeldungSink cannot change it between the null check and the call. The stderr sink answers
 * Nein to every question. The recording sink keeps every message and answers from queues that
 * tests fill.
 */
#include "core/settings/meldung.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>

#include "core/settings/programmtexte.h"

namespace {
// Set on the window's thread; a job's thread may read it for a message of its own.
std::atomic<TMeldungSink*> sink_ = nullptr;
}  // namespace

bool TStderrSink::Zeige(TMeldungArt art, const QString& titel, const QString& text) {
  Q_UNUSED(titel);
  QString t = text;
  // Stored message texts use CRLF; the terminal gets plain line breaks.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  std::fprintf(stderr, "%s\n", t.toLocal8Bit().constData());
  // A question is answered Nein (false); every other kind reports true.
  return art == TMeldungArt::Frage ? false : true;
}

bool TAufzeichnungSink::Zeige(TMeldungArt art, const QString& titel, const QString& text) {
  return ZeigeMitDetails(art, titel, text, QString());
}

bool TAufzeichnungSink::ZeigeMitDetails(TMeldungArt art, const QString& titel, const QString& text,
                                        const QString& details) {
  // Recorded before answering, so tests also see the questions.
  meldungen.append({art, titel, text, details});
  if (art != TMeldungArt::Frage) return true;
  // No queued answer means Nein.
  if (antworten_.empty()) return false;
  const bool ja = antworten_.front();
  antworten_.pop_front();
  return ja;
}

int TAufzeichnungSink::Waehle(const QString& titel, const QString& text, const QStringList&,
                              int standard) {
  // Recorded as a question without the button labels; an empty queue returns `standard`.
  meldungen.append({TMeldungArt::Frage, titel, text, QString()});
  if (wahlen_.empty()) return standard;
  const int k = wahlen_.front();
  wahlen_.pop_front();
  return k;
}

QStringList TAufzeichnungSink::Texte(TMeldungArt art) const {
  QStringList r;
  for (const auto& m : meldungen)
    if (m.art == art) r << m.text;
  return r;
}

// ---------------------------------------------------------------- the message boxes

void setMeldungSink(TMeldungSink* sink) {
  sink_ = sink;
}

TMeldungSink* MeldungSink() {
  return sink_;
}

void ZeigeInfo(const QString& text) {
  TStderrSink fallback;
  // One read of the atomic pointer; the fallback costs nothing when a sink is set.
  TMeldungSink* sink = sink_;
  (sink ? sink : &fallback)->Zeige(TMeldungArt::Info, ProgShrtName(), text);
}

void ZeigeFehler(const QString& text, const QString& details) {
  TStderrSink fallback;
  // The title is the program name with a translated error suffix.
  TMeldungSink* sink = sink_;
  (sink ? sink : &fallback)
      ->ZeigeMitDetails(TMeldungArt::Fehler,
                        ProgShrtName() + QCoreApplication::translate("optionclass", " — Fehler"),
                        text, details);
}

bool FrageJaNein(const QString& text, const QString& details) {
  TStderrSink fallback;
  TMeldungSink* sink = sink_;
  return (sink ? sink : &fallback)
      ->ZeigeMitDetails(TMeldungArt::Frage, ProgShrtName(), text, details);
}

int Waehle(const QString& text, const QStringList& knoepfe, int standard) {
  TStderrSink fallback;
  TMeldungSink* sink = sink_;
  return (sink ? sink : &fallback)->Waehle(ProgShrtName(), text, knoepfe, standard);
}
