// Benchmarks of the window side: the panel's month marks on the benchmark calendar, and showing
// a long entry with and without spell checking. Prints table rows that bench/run appends.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "core/dates/datumclass.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/store/privatetage.h"
#include "core/store/tagesspeicher.h"
#include "gui/common/rechtschreibung.h"

namespace {

QTextStream aus(stdout);

// Takes the vector by value, so sorting leaves the caller's samples in their order. For an even
// count it returns the upper of the two middle values: with 6 samples that is index 3. An empty
// vector gives 0.
double Median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.empty() ? 0 : v[v.size() / 2];
}

// Ends with status 1 before any table row is printed.
[[noreturn]] void Abbruch(const char* text) {
  std::fprintf(stderr, "zfbench_gui: %s\n", text);
  std::exit(1);
}

// 2,000 words of diary German, every 50th misspelt.
QString LangerEintrag() {
  // Umlauts sit in the literals as UTF-8, so each word is decoded with fromUtf8 when it is
  // appended.
  const char* const woerter[] = {
      "Heute",       "war",       "ich",       "mit",        "beim",         "Arzt",
      "und",         "danach",    "im",        "Büro",       "Termin",       "wegen",
      "der",         "Steuer",    "Größe",     "Straße",     "übermorgen",   "Ärger",
      "Öl",          "wechseln",  "Frühstück", "Geburtstag", "Rechnung",     "bezahlt",
      "Überweisung", "Zug",       "verspätet", "Besuch",     "bei",          "Oma",
      "Gemüse",      "gekauft",   "Werkstatt", "Reifen",     "Garten",       "gießen",
      "Nachbarn",    "getroffen", "Konzert",   "schön",      "müde",         "Regen",
      "Sonne",       "Zahnarzt",  "Kontrolle", "Bücherei",   "zurückgeben",  "Kuchen",
      "gebacken",    "Schlüssel", "verloren",  "gefunden",   "Versicherung", "Brief",
      "Amt",         "Ausweis",   "abholen",   "Kino",       "Essen",        "Freunde",
      "Urlaub",      "geplant"};
  // A fixed seed gives the same text in every process, so runs can be compared.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> w(0, int(std::size(woerter)) - 1);
  QString t;
  for (int i = 0; i < 2000; ++i) {
    // Every word but the first gets a separator before it. After every 12th word (i = 12, 24, …)
    // the separator is a sentence end with a line break; otherwise it is a space.
    if (i > 0) t += i % 12 == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
    // Words 49, 99, … get a made-up misspelling, 40 of them in 2,000 words. The letter comes from
    // i % 26: at i = 49, 49 % 26 = 23 gives 'x'.
    t += i % 50 == 49 ? QStringLiteral("Fehlrwort%1").arg(QChar(u'a' + i % 26))
                      : QString::fromUtf8(woerter[w(rng)]);
  }
  return t;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QStringList a = QCoreApplication::arguments();
  if (a.size() < 2) Abbruch("usage: zfbench_gui CALENDAR [RUNS]");
  // There are always at least 5 runs. A RUNS below 5, or one toInt cannot read (which gives 0),
  // still yields 5.
  const int laeufe = std::max(5, a.size() > 2 ? a[2].toInt() : 5);
  TAufzeichnungSink sink;
  TOptionClass opt;
  // The globals point at these stack objects and are reset before main returns, while the objects
  // still live.
  optionen = &opt;
  setMeldungSink(&sink);
  Tkdmod mod;
  kdmod = &mod;

  // Month marks: every month of the calendar's 30 years in turn, as stepping through them does.
  opt.setDatenbankVerz(QFileInfo(a[1]).absolutePath() + QLatin1Char('/'));
  opt.setDatenbankName(QFileInfo(a[1]).fileName());
  TDatumClass datum;
  TTagesSpeicher s(&datum);
  // Categories must load as well, or the calendar counts as not opened.
  if (!s.OeffneKalender() || !s.LadeKategorien()) Abbruch("calendar");
  s.LadeMaxIndex();
  // Private days are loaded for 2010, the year of the day opened below.
  datum.setFTageLoaded(LadePrivateTage(datum, 2010));
  TAnzeige anzeige;
  QElapsedTimer uhr;
  uhr.start();
  s.LadeTageseintraege(QDate(2010, 6, 1), 0, anzeige);  // opening shows a day: the map is built
  // Nanoseconds to milliseconds; each timing below converts the same way.
  const double karte = double(uhr.nsecsElapsed()) / 1e6;
  std::vector<double> monate;
  long tage = 0;
  // Each run covers 1995-01 to 2024-12, which is 360 months. With 5 runs, monate holds 1,800
  // samples and is never empty.
  for (int r = 0; r < laeufe; ++r)
    for (QDate m(1995, 1, 1); m.year() <= 2024; m = m.addMonths(1)) {
      uhr.restart();
      // Only these two calls lie between restart and the reading of the clock.
      const QList<int> zahlen = s.EintraegeImMonat(m.year(), m.month());
      const quint32 besondere = datum.PrivateTageImMonat(m.year(), m.month());
      monate.push_back(double(uhr.nsecsElapsed()) / 1e6);
      // tage only gathers results, including bit 0 of the private-day mask. It is never printed.
      tage += std::ranges::count_if(zahlen, [](int n) { return n > 0; }) + (besondere & 1);
    }
  uhr.restart();
  QDate d(1995, 1, 1);
  int spruenge = 0;
  // Starts at 1995-01-01 and follows TagMitEintraegen forward until it returns an invalid date.
  // Each valid answer counts as one jump.
  for (QDate n; (n = s.TagMitEintraegen(d, 1)).isValid(); d = n) ++spruenge;
  const double alleSpruenge = double(uhr.nsecsElapsed()) / 1e6;
  s.SchliesseKalender();

  // A long entry shown in the editor: without checking, and with checking on a fresh
  // checker (nothing known yet), until the window has painted it; then until every verdict is in.
  const QString text = LangerEintrag();
  // A visible window of fixed size, so that the repaint below paints real pixels.
  QPlainTextEdit ed;
  ed.resize(800, 600);
  ed.show();
  QCoreApplication::processEvents();
  std::vector<double> ohne, mit, fertig;
  for (int r = 0; r < laeufe; ++r) {
    {
      ed.clear();
      // Lets the clearing's pending work run before the clock starts, so it is not counted.
      QCoreApplication::processEvents();
      uhr.restart();
      ed.setPlainText(text);
      ed.repaint();
      ohne.push_back(double(uhr.nsecsElapsed()) / 1e6);
    }
    {
      ed.clear();
      // A new checker in each run, so that no verdict carries over from the run before.
      TRechtschreibung pruefer;
      pruefer.setSprache(QStringLiteral("de_DE"));
      // An empty Sprache after setSprache means no de_DE dictionary was taken.
      if (pruefer.Sprache().isEmpty()) Abbruch("no de_DE dictionary");
      TRechtschreibMarkierer markierer(ed.document(), &pruefer);
      markierer.setAktiv(true);
      QCoreApplication::processEvents();
      uhr.restart();
      ed.setPlainText(text);
      ed.repaint();
      mit.push_back(double(uhr.nsecsElapsed()) / 1e6);
      // Waits at most 60,000 ms. fertig is read from the same start as mit, so it includes that
      // time.
      pruefer.WarteAufUrteile(60000);
      QCoreApplication::processEvents();
      fertig.push_back(double(uhr.nsecsElapsed()) / 1e6);
    }
  }
  ed.clear();

  const auto z = [](double x) { return QString::number(x, 'f', 2); };
  aus << "| month marks of the panel (one month, date map built), " << monate.size() << " months | "
      << z(Median(monate)) << " ms median, " << z(*std::ranges::max_element(monate))
      << " ms max | — | — | ≤ 5 ms | " << (Median(monate) <= 5 ? "yes" : "NO") << " |\n";
  aus << "| building the date map at the first day shown | " << z(karte)
      << " ms | — | — | report | — |\n";
  // max(1, …) keeps the division defined when no day has entries.
  aus << "| jumping through all " << spruenge << " days with entries (Alt+Bild↓) | "
      << z(alleSpruenge / std::max(1, spruenge)) << " ms per jump (first builds the order) | — | "
      << "— | report | — |\n";
  aus << "| showing an entry of 2,000 words, without spell checking | " << z(Median(ohne))
      << " ms | — | — | report | — |\n";
  aus << "| the same with spell checking (underlines follow in the background) | " << z(Median(mit))
      << " ms | without: " << z(Median(ohne)) << " ms | " << z(Median(mit) / Median(ohne))
      << " | report | — |\n";
  aus << "| until every word of it is checked and underlined (dictionary loaded meanwhile) | "
      << z(Median(fertig)) << " ms | — | — | report | — |\n";
  aus.flush();
  (void)tage;
  // The globals are cleared in the reverse order of setting.
  kdmod = nullptr;
  optionen = nullptr;
  setMeldungSink(nullptr);
  return 0;
}
