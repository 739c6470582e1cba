// Benchmarks of the core against the sqlite3 shell and a bare QSqlQuery. Generates a realistic
// calendar, runs every measure with the two sides alternating, and prints one table of medians.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/backup/sicherung.h"
#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kaldatmod.h"
#include "core/krypto/kryptovfs.h"
#include "core/search/suchbedingung.h"
#include "core/search/textindex.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/textformen.h"
#include "core/store/tagesspeicher.h"
#include "interaktiv.h"

namespace {

// Shared report stream on stdout. Abbruch and Starte flush it before exiting or forking, so lines
// already written are not left sitting in its buffer.
QTextStream aus(stdout);
// Started at the top of main, after the --interaktiv branch. Schritt divides its milliseconds by
// 1000 and truncates, so a step reached at 61,999 ms prints as 61.
QElapsedTimer uhr;

// Progress on stderr, with the seconds since the start.
void Schritt(const char* was) {
  // %4lld pads the seconds to four columns, which keeps the progress lines aligned up to 9,999 s.
  std::fprintf(stderr, "[%4llds] %s ...\n", static_cast<long long>(uhr.elapsed() / 1000), was);
}

// Flushes the report first, so any table lines already written come before the error on stderr.
// Then ends the whole run with status 1; no later measure runs.
[[noreturn]] void Abbruch(const QString& text) {
  aus.flush();
  std::fprintf(stderr, "zfbench: %s\n", text.toUtf8().constData());
  std::exit(1);
}

// ---------------------------------------------------------------- the calendar

// 100,000 unless --groesse says otherwise.
int kEintraege = 100000;
// Number of contact rows ErzeugeDaten inserts, with keys 1 to 1,000. The report header prints it
// too.
constexpr int kKontakte = 1000;
// Both bounds are inclusive draws. kErster.daysTo(kLetzter) is 10,957 (30 × 365 + 8 leap days −
// 1), so offsets 0 to 10,957 reach both 1995-01-01 and 2024-12-31.
const QDate kErster(1995, 1, 1), kLetzter(2024, 12, 31);  // 30 years
// The word of the text search; the generator puts it into 1% of the entries and nowhere else.
const QString kSuchwort = QStringLiteral("Zaunkönig");

// Word pool for entry texts and contact fields. It holds umlauts, ß and apostrophes. None of the
// words contains kSuchwort, and separators keep words apart, so the search word appears only where
// ZufallsText inserts it.
const char* const kWoerter[] = {
    "Heute",        "war",        "ich",         "mit",       "beim",      "Arzt",
    "und",          "danach",     "im",          "Büro",      "Termin",    "wegen",
    "der",          "Steuer",     "Größe",       "Straße",    "Müller",    "Schäfer",
    "übermorgen",   "Ärger",      "Öl",          "wechseln",  "Frühstück", "Geburtstag",
    "Rechnung",     "bezahlt",    "Überweisung", "Peter's",   "geht's",    "L'Aquila",
    "Zug",          "verspätet",  "Besuch",      "bei",       "Oma",       "Gemüse",
    "gekauft",      "Werkstatt",  "Reifen",      "Garten",    "gießen",    "Nachbarn",
    "getroffen",    "Konzert",    "schön",       "müde",      "Regen",     "Sonne",
    "Führerschein", "verlängern", "Zahnarzt",    "Kontrolle", "Bücherei",  "zurückgeben",
    "Kuchen",       "gebacken",   "Schlüssel",   "verloren",  "gefunden",  "Versicherung",
    "Brief",        "Amt",        "Ausweis",     "abholen",   "Kino",      "Essen",
    "Freunde",      "Urlaub",     "geplant"};

// Builds one entry text of 20 to 2,000 characters from the word pool. With `mitSuchwort` the text
// is built shorter and the word is inserted afterwards, so the total stays within the drawn
// length.
QString ZufallsText(std::mt19937& rng, bool mitSuchwort) {
  const int laenge = std::uniform_int_distribution<int>(20, 2000)(rng);
  // Leaves room for the word plus its trailing space. For example, laenge 100 with the 9-character
  // word gives ziel 90, and after inserting 10 characters the text is at most 100 long. The
  // smallest laenge, 20, still leaves ziel 10.
  const qsizetype ziel = mitSuchwort ? laenge - kSuchwort.size() - 1 : laenge;
  std::uniform_int_distribution<int> wort(0, int(std::size(kWoerter)) - 1);
  std::uniform_int_distribution<int> wurf(0, 99);
  QString t;
  t.reserve(laenge + 40);
  // Appends whole words until ziel is reached or passed. The truncate below then cuts to exactly
  // ziel, so the last word may be cut in the middle.
  while (t.size() < ziel) {
    if (!t.isEmpty()) {
      // One draw per separator out of 100: 0–5 gives a stored line break, 6–11 gives a full stop
      // and space, and the other 88 give a plain space.
      const int w = wurf(rng);
      // Line breaks in their stored form: backslash and n.
      t += w < 6 ? QStringLiteral(".\\n") : (w < 12 ? QStringLiteral(". ") : QStringLiteral(" "));
    }
    t += QString::fromUtf8(kWoerter[wort(rng)]);
  }
  // Also cuts through a separator. For example, a cut after ".\" leaves a lone backslash, which
  // the next line removes.
  t.truncate(ziel);
  while (!t.isEmpty() && (t.back().unicode() < 33 || t.back() == QLatin1Char('\\'))) t.chop(1);
  if (mitSuchwort) {
    // At the start of a word, somewhere in the text.
    std::vector<qsizetype> anfaenge{0};
    for (qsizetype i = 1; i < t.size(); ++i)
      if (t.at(i - 1) == QLatin1Char(' ')) anfaenge.push_back(i);
    // Uniform over the word starts found, so the word is as likely to land at the start as at the
    // last word's start.
    const auto w = std::uniform_int_distribution<std::size_t>(0, anfaenge.size() - 1)(rng);
    // Inserted with a trailing space, so it stands as a word of its own before the word that was
    // there.
    t.insert(anfaenge[w], kSuchwort + QLatin1Char(' '));
  }
  return t;
}

// rc is compared with the expected code: SQLITE_OK by default, SQLITE_DONE for a finished step.
// Any other code aborts the run with the connection's last error message.
void Pruefe(sqlite3* h, int rc, int erwartet = SQLITE_OK) {
  if (rc != erwartet) Abbruch(QString::fromUtf8(sqlite3_errmsg(h)));
}

// The QByteArray dies when this function returns, before the statement is stepped.
// SQLITE_TRANSIENT makes SQLite take its own copy of the bytes at bind time.
void Binde(sqlite3* h, sqlite3_stmt* st, int i, const QString& s) {
  const QByteArray u = s.toUtf8();
  Pruefe(h, sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT));
}

// The entries (100,000 by default) over 30 years in all 22 categories (about 1% category 22, the
// others alike), texts of 20 to 2,000 characters with umlauts, apostrophes and line breaks, and
// 1,000 contacts. Entries are numbered in date order, as a diary kept day by day would be.
void ErzeugeDaten(const QString& datei) {
  // ErzeugeKalender finds its file through these two options, so they are set to the target's
  // folder and name first. The temporary store then closes the calendar before the raw handle
  // below writes the rows.
  optionen->setDatenbankVerz(QFileInfo(datei).absolutePath() + QLatin1Char('/'));
  optionen->setDatenbankName(QFileInfo(datei).fileName());
  if (!ErzeugeKalender()) Abbruch(QStringLiteral("Kalender nicht angelegt"));
  TTagesSpeicher().SchliesseKalender();

  sqlite3* h = nullptr;
  if (sqlite3_open(datei.toUtf8().constData(), &h) != SQLITE_OK) Abbruch(QStringLiteral("open"));
  // One transaction for all inserts. Without it SQLite would commit each of the 100,000 rows on
  // its own.
  Pruefe(h, sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr));
  // Fixed seed: every generation with the same --groesse produces the same dates, categories and
  // texts.
  std::mt19937 rng(20240501);
  const qint64 tage = kErster.daysTo(kLetzter);
  std::uniform_int_distribution<qint64> tag(0, tage);
  // One day offset per entry, drawn independently and then sorted. TAGINDEX i + 1 therefore never
  // goes back in date, and several entries may share a day.
  std::vector<qint64> datum(kEintraege);
  for (auto& d : datum) d = tag(rng);
  std::sort(datum.begin(), datum.end());
  std::uniform_int_distribution<int> wurf(0, 9999), kat(1, 21);
  sqlite3_stmt* st = nullptr;
  Pruefe(h, sqlite3_prepare_v2(h, "INSERT INTO TAGEBUCH VALUES(?,?,?,?)", -1, &st, nullptr));
  for (int i = 0; i < kEintraege; ++i) {
    Pruefe(h, sqlite3_bind_int(st, 1, i + 1));
    Binde(h, st, 2, DatumText(kErster.addDays(datum[size_t(i)])));
    // Draws 0 to 9,999, so below 100 is 1% category 22. The other 99% get a uniform category from
    // 1 to 21.
    Pruefe(h, sqlite3_bind_int(st, 3, wurf(rng) < 100 ? 22 : kat(rng)));
    // i % 100 == 37 picks indices 37, 137, 237 and so on. Exactly one entry in every hundred gets
    // the word: 1,000 of 100,000.
    Binde(h, st, 4, ZufallsText(rng, i % 100 == 37));
    Pruefe(h, sqlite3_step(st), SQLITE_DONE);
    // Makes the statement ready to step again. Every parameter is rebound on the next pass, so old
    // bindings never leak into a row.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  // The contact table takes fifteen values per row. Columns 1, 4, 7 and 8 get integers, the rest
  // get texts.
  Pruefe(h, sqlite3_prepare_v2(h, "INSERT INTO KONTAKTE VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                               &st, nullptr));
  // Birth dates are 0 to 30,000 days after 1930-01-01, roughly up to the year 2012.
  std::uniform_int_distribution<qint64> geb(0, 30000);
  for (int i = 0; i < kKontakte; ++i) {
    // Picks a pool word from the 0–9,999 draw taken modulo the pool size. The same generator
    // serves entries and contacts, so contacts depend on everything drawn before them.
    const auto w = [&] {
      return QString::fromUtf8(kWoerter[std::size_t(wurf(rng)) % std::size(kWoerter)]);
    };
    Pruefe(h, sqlite3_bind_int(st, 1, i + 1));
    // The "-i" suffix makes each contact's second column distinct even when the same word is
    // drawn.
    Binde(h, st, 2, w() + QStringLiteral("-") + QString::number(i));
    Binde(h, st, 3, w());
    Pruefe(h, sqlite3_bind_int(st, 4, kat(rng)));
    Binde(h, st, 5, DatumText(QDate(1930, 1, 1).addDays(geb(rng))));
    Binde(h, st, 6, w() + QStringLiteral("\\n") + w() + QStringLiteral(" ") + w());
    // Two integer columns alternate: 0 and 1 for even and odd keys, and 1 for every third contact
    // (keys 1, 4, 7, …).
    Pruefe(h, sqlite3_bind_int(st, 7, i % 2));
    Pruefe(h, sqlite3_bind_int(st, 8, i % 3 == 0));
    for (int s = 9; s <= 15; ++s) Binde(h, st, s, w());
    Pruefe(h, sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  // Commits all entries and contacts together. A failure before this point aborts the run with
  // nothing written.
  Pruefe(h, sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr));
  sqlite3_close(h);
}

// ---------------------------------------------------------------- child processes

struct TLauf {
  // Wall time of one round in milliseconds, and peak resident memory in KiB. spitzeKiB stays 0 for
  // in-process measures that do not measure memory.
  double ms = 0;
  long spitzeKiB = 0;
};

// Monotonic clock, so changes to the wall clock during a run do not distort the differences taken
// from it.
double Jetzt() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs a program with stdout into `ausgabe`, wall time and its peak resident memory. A forked
// child's peak from wait4 starts at this benchmark's own size (the pages it shares until exec
// count); /usr/bin/time, itself small, measures the program alone.
TLauf Starte(const QStringList& argv, const QString& ausgabe, const QString& protokoll) {
  // Checked once per process; every later Starte call reuses the answer.
  static const bool mitTime = QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable();
  const QString spitze = protokoll + QStringLiteral(".spitze");
  QStringList befehl = argv;
  // The program's own arguments follow /usr/bin/time's. %M writes the peak resident size in KiB
  // into the `.spitze` file instead of stderr, so the program's stderr log stays its own.
  if (mitTime)
    befehl = QStringList{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"),
                         QStringLiteral("%M"), QStringLiteral("-o"), spitze} +
             argv;
  // execvp needs a null-terminated array of char*. The std::string objects in `a` own the bytes
  // and must live until exec, which they do because the child execs from this frame.
  std::vector<std::string> a;
  for (const QString& s : befehl) a.push_back(s.toStdString());
  std::vector<char*> p;
  p.reserve(a.size() + 1);
  for (auto& s : a) p.push_back(s.data());
  p.push_back(nullptr);
  // Converted before fork, so the child only calls open, dup2, execvp and _exit.
  const std::string ausPfad = ausgabe.toStdString(), protPfad = protokoll.toStdString();
  aus.flush();
  // t0 is taken before fork, so each round's time includes fork, exec and the program's whole
  // start-up, as a user launching the command would see it.
  const double t0 = Jetzt();
  const pid_t pid = fork();
  if (pid < 0) Abbruch(QStringLiteral("fork"));
  if (pid == 0) {
    // In the child, stdout goes to `ausgabe` and stderr to the log. Status 126 means a file could
    // not be opened and 127 means exec failed. _exit skips this process's exit handlers in the
    // child.
    const int o = open(ausPfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(protPfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    execvp(p[0], p.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // wait4 is retried when a signal interrupts it. Its rusage carries the child's peak resident
  // size in KiB, which is used when /usr/bin/time is missing.
  while (wait4(pid, &status, 0, &ru) < 0)
    if (errno != EINTR) Abbruch(QStringLiteral("wait4"));
  TLauf r{Jetzt() - t0, ru.ru_maxrss};
  if (mitTime) {
    // The last line; a failed command's status stands above it.
    QFile f(spitze);
    if (f.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> zeilen = f.readAll().trimmed().split('\n');
      bool ok = false;
      // When the last line is not a number, ok stays false and the wait4 figure from above is
      // kept.
      const long kib = zeilen.constLast().trimmed().toLong(&ok);
      if (ok) r.spitzeKiB = kib;
    }
    f.close();
    QFile::remove(spitze);
  }
  // A signal or a non-zero exit ends the run, quoting the command and its stderr log. If the log
  // cannot be opened the quoted text is empty.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    QFile f(protokoll);
    f.open(QIODevice::ReadOnly);
    Abbruch(argv.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") +
            QString::fromUtf8(f.readAll()));
  }
  return r;
}

// Takes a copy and sorts it. Odd counts give the middle value; even counts give the mean of the
// two middle ones, so {3, 1, 2, 10} gives 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The rounds of the two sides of one comparison. Ms(true) and MiB(true) are the medians of
// `unsere`, false those of `referenz`; MiB converts each round's KiB first.
struct TPaar {
  std::vector<TLauf> unsere, referenz;
  double Ms(bool u) const {
    std::vector<double> v;
    for (const TLauf& l : u ? unsere : referenz) v.push_back(l.ms);
    return Median(v);
  }
  double MiB(bool u) const {
    std::vector<double> v;
    for (const TLauf& l : u ? unsere : referenz) v.push_back(double(l.spitzeKiB) / 1024.0);
    return Median(v);
  }
};

// One untimed round of each side first (unless `aufwaermen` is false), then `laeufe` rounds;
// the side that goes first alternates from round to round. `vorher` prepares a round and is
// not timed.
TPaar Vergleiche(int laeufe, const std::function<void()>& vorher,
                 const std::function<TLauf()>& unsere, const std::function<TLauf()>& referenz,
                 bool aufwaermen = true) {
  // Warm-up rounds run the same preparation but their results are dropped. Both sides have touched
  // the files before the first counted round.
  TPaar p;
  if (aufwaermen) {
    vorher();
    unsere();
    vorher();
    referenz();
  }
  for (int i = 0; i < laeufe; ++i) {
    for (int seite = 0; seite < 2; ++seite) {
      vorher();
      // Round order alternates. With laeufe = 3 the order is ours then reference, reference then
      // ours, ours then reference. Each side gets exactly laeufe rounds, and `vorher` runs before
      // every single one.
      if ((seite == 0) == (i % 2 == 0))
        p.unsere.push_back(unsere());
      else
        p.referenz.push_back(referenz());
    }
  }
  return p;
}

// ---------------------------------------------------------------- day loading in-process

// `n` random days of the calendar's years, the same each run.
std::vector<QDate> ZufallsTage(std::size_t n) {
  // Fixed seed: both sides and every run load the same days. A day can repeat and some days have
  // no entries.
  std::mt19937 rng(17);
  std::uniform_int_distribution<qint64> tag(0, kErster.daysTo(kLetzter));
  std::vector<QDate> tage(n);
  for (auto& d : tage) d = kErster.addDays(tag(rng));
  return tage;
}

// Loads each day through the store; counts the entries and returns the milliseconds.
double LadeTage(TTagesSpeicher& s, const std::vector<QDate>& tage, long& eintraege) {
  // `eintraege` is added to, not reset, across calls. Callers only check it is above zero once all
  // rounds are done.
  QElapsedTimer t;
  t.start();
  TAnzeige a;
  for (const QDate& d : tage) {
    // Any failed day load aborts the run, so a timed round never covers a partial set of days.
    if (!s.LadeTageseintraege(d, 0, a)) Abbruch(QStringLiteral("LadeTageseintraege"));
    eintraege += s.TagesAnzahl;
  }
  return double(t.nsecsElapsed()) / 1e6;
}

TPaar TageLaden(const QString& datei, int laeufe) {
  optionen->setDatenbankVerz(QFileInfo(datei).absolutePath() + QLatin1Char('/'));
  optionen->setDatenbankName(QFileInfo(datei).fileName());
  TTagesSpeicher s;
  if (!s.OeffneKalender() || !s.LadeKategorien()) Abbruch(QStringLiteral("Kalender"));
  s.LadeMaxIndex();
  // The bare statement scans the whole table (there is no index on DATUM); the store reads a
  // day by its entries' keys. Mapping the file on the connection both sides share makes the
  // scans cheaper without favouring either side, so 1,000 days times the rounds fit the time
  // budget. The file is in the page cache already: no warm-up round.
  if (!QSqlQuery(kdmod->kalConn()).exec(QStringLiteral("PRAGMA mmap_size = 1073741824")))
    Abbruch(QStringLiteral("mmap_size"));
  // A million entries: the bare side scans the whole table for each day; fewer days.
  const std::vector<QDate> tage = ZufallsTage(kEintraege >= 1000000 ? 50 : 1000);

  // Shared by both sides and only checked for zero at the end. It is not used to compare the
  // sides' counts.
  long eintraege = 0;
  const auto store = [&] { return TLauf{LadeTage(s, tage, eintraege), 0}; };
  // The bare side prepares the day statement anew for each day. For every row it fetches and
  // converts the first four columns, so its per-row cost includes reading the values as the store
  // must. A positive first column counts as an entry.
  const auto bar = [&] {
    QElapsedTimer t;
    t.start();
    QSqlQuery q(kdmod->kalConn());
    for (const QDate& d : tage) {
      q.prepare(SQLTagEntries());
      q.addBindValue(DatumText(d));
      if (!q.exec()) Abbruch(QStringLiteral("QSqlQuery"));
      while (q.next()) {
        eintraege += q.value(0).toInt() > 0;
        q.value(1).toString();
        q.value(2).toInt();
        q.value(3).toString();
      }
    }
    return TLauf{double(t.nsecsElapsed()) / 1e6, 0};
  };
  // No preparation is needed between rounds, because loading days changes nothing in the file.
  TPaar p = Vergleiche(
      laeufe, [] {}, store, bar, false);
  s.SchliesseKalender();
  // A calendar that loads no entries at all would make the figures meaningless, so the run stops.
  if (eintraege == 0) Abbruch(QStringLiteral("keine Einträge geladen"));
  return p;
}

// ---------------------------------------------------------------- report

QString Maschine() {
  // The first "model name" line of /proc/cpuinfo, text after its colon. If the file or line is
  // missing the CPU part of the line stays empty.
  QString cpu;
  QFile c(QStringLiteral("/proc/cpuinfo"));
  if (c.open(QIODevice::ReadOnly))
    for (const QByteArray& z : c.readAll().split('\n'))
      if (z.startsWith("model name")) {
        cpu = QString::fromUtf8(z.mid(z.indexOf(':') + 1).trimmed());
        break;
      }
  long kib = 0;
  QFile m(QStringLiteral("/proc/meminfo"));
  // MemTotal is the first line of /proc/meminfo. If it cannot be read, kib stays 0 and the report
  // shows 0 GiB.
  if (m.open(QIODevice::ReadOnly)) std::sscanf(m.readLine().constData(), "MemTotal: %ld", &kib);
  // RAM is rounded to whole GiB. For example, 16,303,812 KiB / 1024 / 1024 is 15.55 and prints as
  // 16.
  return QStringLiteral("%1, %2 cores, %3 GiB RAM, sqlite %4, Qt %5")
      .arg(cpu)
      .arg(sysconf(_SC_NPROCESSORS_ONLN))
      .arg(double(kib) / 1024 / 1024, 0, 'f', 0)
      .arg(QString::fromUtf8(sqlite3_libversion()), QString::fromUtf8(qVersion()));
}

// The load averages, as uptime shows them.
QString Last() {
  // The first three space-separated fields of /proc/loadavg: the 1-, 5- and 15-minute load
  // averages.
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  return QString::fromUtf8(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Always a fixed number of decimals: 0 by default, so 12.6 prints as 13.
QString Zahl(double x, int stellen = 0) {
  return QString::number(x, 'f', stellen);
}

void Zeile(const QString& messung, const QString& referenz, double unsere, double ref,
           bool speicher, double ziel) {
  // Ratio of ours to the reference. For example, 110 ms against 100 ms gives 1.10, which meets a
  // target of 1.1. Memory rows print one decimal in MiB, time rows whole milliseconds.
  const double v = unsere / ref;
  const int stellen = speicher ? 1 : 0;
  const char* einheit = speicher ? "MiB" : "ms";
  aus << "| " << messung << " | " << Zahl(unsere, stellen) << ' ' << einheit << " | " << referenz
      << ": " << Zahl(ref, stellen) << ' ' << einheit << " | " << Zahl(v, 2) << " | ≤ "
      << Zahl(ziel, 1) << " | " << (v <= ziel ? "yes" : "NO") << " |\n";
}

// ---------------------------------------------------------------- encrypted against plain

// The calendar encrypted by the tool into `ziel`; returns the file with the recovery key it
// printed, which the measured commands open it with: the key derivation from the passphrase is
// a figure of its own.
QString Verschluessele(const QString& cli, const QString& quelle, const QString& ziel,
                       const QDir& arbeit, const QString& prot) {
  // The passphrase file the tool encrypts with. The same passphrase is used again for the key
  // derivation measure.
  const QString passwort = arbeit.filePath(QStringLiteral("passwort.txt"));
  QFile p(passwort);
  if (!p.open(QIODevice::WriteOnly) || p.write("Zaunkoenig im Garten\n") < 0)
    Abbruch(QStringLiteral("passwort.txt"));
  p.close();
  // QFile::copy does not overwrite, so an older target is removed first.
  QFile::remove(ziel);
  if (!QFile::copy(quelle, ziel)) Abbruch(QStringLiteral("copy"));
  const QString ausgabe = ziel + QStringLiteral(".ausgabe");
  Starte(
      {cli, QStringLiteral("verschluesseln"), ziel, QStringLiteral("--passwort-datei"), passwort},
      ausgabe, prot);
  QFile a(ausgabe);
  if (!a.open(QIODevice::ReadOnly)) Abbruch(QStringLiteral("verschluesseln"));
  // The tool's output is scanned for the first x'…' literal of exactly 96 lowercase hex digits.
  // Output without one aborts just below.
  static const QRegularExpression form(QStringLiteral("x'[0-9a-f]{96}'"));
  const QString schluessel = form.match(QString::fromLatin1(a.readAll())).captured();
  a.close();
  QFile::remove(ausgabe);
  if (schluessel.isEmpty()) Abbruch(QStringLiteral("no recovery key printed"));
  QString datei = ziel + QStringLiteral(".schluessel");
  QFile s(datei);
  // Written as one line with a newline. Every reader takes the first line and trims it.
  if (!s.open(QIODevice::WriteOnly) || s.write(schluessel.toLatin1() + '\n') < 0)
    Abbruch(QStringLiteral("key file"));
  return datei;
}

// Turns the key file's first line back into the calendar secret. A line that does not yield one
// aborts the run.
std::shared_ptr<TKalenderGeheimnis> AusSchluesselDatei(const QString& datei) {
  QFile f(datei);
  if (!f.open(QIODevice::ReadOnly)) Abbruch(QStringLiteral("key file"));
  auto g = TKalenderGeheimnis::AusRohschluessel(f.readLine().trimmed());
  if (!g) Abbruch(QStringLiteral("key file"));
  return g;
}

// The store's day loading on each calendar in turn, each round from a fresh open (its page
// cache empty, as after a start), the open itself not timed.
TPaar TageLadenBeide(const QString& klar, const QString& geheim, int laeufe) {
  // 200 days per round on a million entries, otherwise 1,000.
  const std::vector<QDate> tage = ZufallsTage(kEintraege >= 1000000 ? 200 : 1000);
  long eintraege = 0;
  // Each call points the options at the given file and builds a new store. Consecutive rounds on
  // the two calendars do not share a connection.
  const auto lade = [&](const QString& datei) {
    optionen->setDatenbankVerz(QFileInfo(datei).absolutePath() + QLatin1Char('/'));
    optionen->setDatenbankName(QFileInfo(datei).fileName());
    TTagesSpeicher s;
    if (!s.OeffneKalender() || !s.LadeKategorien()) Abbruch(QStringLiteral("Kalender"));
    s.LadeMaxIndex();
    const double ms = LadeTage(s, tage, eintraege);
    s.SchliesseKalender();
    return TLauf{ms, 0};
  };
  // `unsere` is the encrypted calendar and `referenz` the plain one. In the report, Ms(true) and
  // MiB(true) are therefore the encrypted side.
  TPaar p = Vergleiche(
      laeufe, [] {}, [&] { return lade(geheim); }, [&] { return lade(klar); });
  if (eintraege == 0) Abbruch(QStringLiteral("keine Einträge geladen"));
  return p;
}

// The lines the window's run printed: key, tab, the milliseconds of each round; the line
// "treffer" holds the text of the last search's status (into `treffer`).
QHash<QString, std::vector<double>> Handlungen(const QByteArray& text, QString* treffer = nullptr) {
  // Lines without a tab are skipped. Numbers after the tab are split on spaces. Input from both
  // runs is joined, so a key that appears twice gets its rounds appended in input order.
  QHash<QString, std::vector<double>> im;
  for (const QString& z : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
    const qsizetype tab = z.indexOf(QLatin1Char('\t'));
    if (tab < 0) continue;
    // "treffer" carries the status text, not numbers, so it is stored only when asked for and
    // never enters the hash.
    if (z.left(tab) == QStringLiteral("treffer")) {
      if (treffer) *treffer = z.mid(tab + 1);
      continue;
    }
    for (const QString& x : z.mid(tab + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
      im[z.left(tab)].push_back(x.toDouble());
  }
  return im;
}

// The window's actions on a calendar, as key → rounds; `schluessel` opens an encrypted one.
QHash<QString, std::vector<double>> Fenster(const QString& kal, const QString& schluessel,
                                            int laeufe, const QDir& arbeit, const QString& prot,
                                            TLauf* lauf) {
  // A copy of each side's own, with no backups yet: both start from the same backup folder.
  const QString kopie =
      arbeit.filePath(QStringLiteral("massen-") + QFileInfo(kal).completeBaseName() + u".db");
  // Removes any copy and backup folder left from a run before. The bulk changes then start with no
  // backups on either side.
  QFile::remove(kopie);
  QDir(SicherungsOrdner(kopie)).removeRecursively();
  if (!QFile::copy(kal, kopie)) Abbruch(QStringLiteral("copy"));
  const QString ausgabe = arbeit.filePath(QStringLiteral("interaktiv.txt"));
  const QString erstes = arbeit.filePath(QStringLiteral("erstes.txt"));
  QStringList rest;
  if (!schluessel.isEmpty()) rest << QStringLiteral("--schluessel-datei") << schluessel;
  // First the one-time first open in a process of its own, then the measured run on the writable
  // copy. Both processes get the same key arguments when the calendar is encrypted.
  Starte(QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--interaktiv"), kal,
                     kSuchwort, QString::number(laeufe), QStringLiteral("--erstes")} +
             rest,
         erstes, prot);
  *lauf =
      Starte(QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--interaktiv"),
                         kal, kSuchwort, QString::number(laeufe), kopie} +
                 rest,
             ausgabe, prot);
  // The copy has served its purpose once the child has changed it. Its backup folder is left for
  // the next call to clear.
  QFile::remove(kopie);
  QFile ia(ausgabe), ie(erstes);
  if (!ia.open(QIODevice::ReadOnly) || !ie.open(QIODevice::ReadOnly))
    Abbruch(QStringLiteral("interaktiv.txt"));
  // The first-open run's lines come first, so its keys and the main run's keys end up in one hash.
  return Handlungen(ie.readAll() + ia.readAll());
}

// Every measure on the calendar and on the same calendar encrypted, in one run, the two sides
// alternating; prints the table of ratios.
void VergleicheVerschluesselt(const QDir& arbeit, const QString& cli, const QString& kal,
                              const QString& leer, int laeufe, int tagLaeufe) {
  const QString nichts = QStringLiteral("/dev/null");
  const QString prot = arbeit.filePath(QStringLiteral("stderr.txt"));
  // Data and configuration folders live in the work directory, so backups and settings made by the
  // measured commands stay out of the user's own.
  qputenv("XDG_DATA_HOME", arbeit.filePath(QStringLiteral("daten")).toUtf8());
  qputenv("XDG_CONFIG_HOME", arbeit.filePath(QStringLiteral("konfig")).toUtf8());
  Schritt("encrypting a copy of the calendar");
  const QString geheim = arbeit.filePath(QStringLiteral("verschluesselt.db"));
  const QString schluessel = Verschluessele(cli, kal, geheim, arbeit, prot);
  const QString leerGeheim = arbeit.filePath(QStringLiteral("leer-verschluesselt.db"));
  const QString leerSchluessel = Verschluessele(cli, leer, leerGeheim, arbeit, prot);
  // Gives this process the encrypted file's key under its absolute path, for the measures that run
  // in-process below. VergissAlle at the end of the function pairs with it.
  KryptoVfs::Setze(QFileInfo(geheim).absoluteFilePath(), AusSchluesselDatei(schluessel));
  const QStringList mitSchluessel{QStringLiteral("--schluessel-datei"), schluessel};

  Schritt("key derivation");
  std::vector<double> ableitung;
  // Three timed derivations from the passphrase. Each is finished by asking for a key with a salt
  // of kSaltLaenge 'x' bytes; the median is reported on its own line.
  for (int i = 0; i < 3; ++i) {
    const double t0 = Jetzt();
    const auto g = TKalenderGeheimnis::AusPasswort("Zaunkoenig im Garten");
    g->Schluessel(QByteArray(kSaltLaenge, 'x'), TSeitenFormat::Version4());
    ableitung.push_back(Jetzt() - t0);
  }

  // A command on both sides: the plain calendar `a`, the encrypted one `b`.
  const auto beide = [&](const std::function<void()>& vorher, const QStringList& klar,
                         const QStringList& verschluesselt, const QString& ausgabe = {}) {
    // Output goes to /dev/null unless the command's stdout is wanted as a file.
    const QString ziel = ausgabe.isEmpty() ? nichts : ausgabe;
    // The encrypted command gets the key file arguments appended; the plain one runs as given.
    // Both share one log file.
    return Vergleiche(
        laeufe, vorher, [&] { return Starte(verschluesselt + mitSchluessel, ziel, prot); },
        [&] { return Starte(klar, ziel, prot); });
  };
  const QString dump = arbeit.filePath(QStringLiteral("export.sql"));
  Schritt("export");
  // The dump is removed before every round, so each export writes a fresh file. Afterwards it is
  // made once more from the plain calendar, for the import to read.
  const TPaar exp = beide([&] { QFile::remove(dump); }, {cli, QStringLiteral("export"), kal, dump},
                          {cli, QStringLiteral("export"), geheim, dump});
  QFile::remove(dump);
  Starte({cli, QStringLiteral("export"), kal, dump}, nichts, prot);

  Schritt("import");
  const QString ziel = arbeit.filePath(QStringLiteral("import.db"));
  const QString zielGeheim = arbeit.filePath(QStringLiteral("import-verschluesselt.db"));
  // Every round starts from fresh copies of the two empty calendars, so an import never lands on
  // rows a previous round added.
  const TPaar imp = Vergleiche(
      laeufe,
      [&] {
        QFile::remove(ziel);
        QFile::remove(zielGeheim);
        if (!QFile::copy(leer, ziel) || !QFile::copy(leerGeheim, zielGeheim))
          Abbruch(QStringLiteral("copy"));
      },
      [&] {
        // The encrypted target is a copy of the empty encrypted calendar, so it opens with that
        // calendar's own key, not the big one's.
        return Starte({cli, QStringLiteral("import"), zielGeheim, dump,
                       QStringLiteral("--schluessel-datei"), leerSchluessel},
                      nichts, prot);
      },
      [&] {
        return Starte({cli, QStringLiteral("import"), ziel, dump}, nichts, prot);
      });
  QFile::remove(ziel);
  QFile::remove(zielGeheim);

  Schritt("search");
  const QStringList text{QStringLiteral("--text"), kSuchwort};
  const auto suchen = [&] {
    return beide([] {}, QStringList{cli, QStringLiteral("suchen"), kal} + text,
                 QStringList{cli, QStringLiteral("suchen"), geheim} + text);
  };
  // Runs before any index is built: main cleared the cache folder, so this measures the scan over
  // every row.
  const TPaar such = suchen();
  Schritt("text search index");
  QString fehler;
  std::vector<double> bau;
  for (const QString& d : {kal, geheim}) {
    const double t0 = Jetzt();
    // Loop order fills bau[0] with the plain calendar and bau[1] with the encrypted one. The table
    // below reads them in that order.
    if (!TextIndex::Baue(d, nullptr, &fehler)) Abbruch(QStringLiteral("index: ") + fehler);
    bau.push_back(Jetzt() - t0);
  }
  // The same commands as before, now with both text indexes built.
  const TPaar suchIndex = suchen();

  Schritt("readable export");
  const QString lesbar = arbeit.filePath(QStringLiteral("ausgabe.md"));
  const QStringList md{QStringLiteral("--format"), QStringLiteral("markdown")};
  const TPaar ausgabe = beide([&] { QFile::remove(lesbar); },
                              QStringList{cli, QStringLiteral("ausgabe"), kal, lesbar} + md,
                              QStringList{cli, QStringLiteral("ausgabe"), geheim, lesbar} + md);
  QFile::remove(lesbar);

  Schritt("backup");
  // Both sides back up into the data folder set above, neither with any preparation between
  // rounds.
  const TPaar kopie =
      beide([] {}, {cli, QStringLiteral("sichern"), kal}, {cli, QStringLiteral("sichern"), geheim});

  Schritt("check at open");
  // Runs in this process on each file in turn. A non-empty result from the check aborts the run.
  // Uses tagLaeufe rounds, like the other in-process measures.
  const TPaar pruefung = Vergleiche(
      tagLaeufe, [] {},
      [&] {
        const double t0 = Jetzt();
        if (!PruefeKalender(geheim).isEmpty()) Abbruch(QStringLiteral("check"));
        return TLauf{Jetzt() - t0, 0};
      },
      [&] {
        const double t0 = Jetzt();
        if (!PruefeKalender(kal).isEmpty()) Abbruch(QStringLiteral("check"));
        return TLauf{Jetzt() - t0, 0};
      });

  Schritt("day loading");
  const TPaar tage = TageLadenBeide(kal, geheim, tagLaeufe);

  Schritt("zeitfalke-cli tag");
  const QString tagDatum = QStringLiteral("2010-03-05");
  const TPaar cliTag = beide([] {}, {cli, QStringLiteral("tag"), kal, tagDatum},
                             {cli, QStringLiteral("tag"), geheim, tagDatum});

  Schritt("interactive actions (offscreen window), plain");
  TLauf fensterKlar, fensterGeheim;
  // The plain run first, then the encrypted one with its key file. Each call removes and recopies
  // its own bulk-change copy.
  const auto imKlar = Fenster(kal, {}, tagLaeufe, arbeit, prot, &fensterKlar);
  Schritt("interactive actions (offscreen window), encrypted");
  const auto imGeheim = Fenster(geheim, schluessel, tagLaeufe, arbeit, prot, &fensterGeheim);

  Schritt("done");
  aus << "Machine: " << Maschine() << "\n";
  // Sizes are whole MiB of each file as it stands at the end, after the index builds and the
  // window runs.
  aus << "Calendar: " << kEintraege << " entries, "
      << Zahl(double(QFileInfo(kal).size()) / 1024 / 1024) << " MiB plain, "
      << Zahl(double(QFileInfo(geheim).size()) / 1024 / 1024)
      << " MiB encrypted. The encrypted side opens with its recovery key, so its figures leave "
         "out the key derivation, which is its own line. Medians of "
      << laeufe << " runs per side (in-process measures: " << tagLaeufe
      << "), the side that goes first alternating. Load at the end: " << Last() << ".\n\n";
  aus << "| measure | encrypted | plain | ratio | target | met |\n";
  aus << "|---|---|---|---|---|---|\n";
  // Ratio of encrypted to plain against a fixed 1.3. For example, 130 ms against 100 ms gives
  // 1.30, which is met.
  const auto zeile = [&](const QString& was, const TPaar& p) {
    const double v = p.Ms(true) / p.Ms(false);
    aus << "| " << was << " | " << Zahl(p.Ms(true)) << " ms | " << Zahl(p.Ms(false)) << " ms | "
        << Zahl(v, 2) << " | ≤ 1.3 | " << (v <= 1.3 ? "yes" : "NO") << " |\n";
  };
  aus << "| key derivation at open (PBKDF2-HMAC-SHA512, 256,000 rounds) | "
      << Zahl(Median(ableitung)) << " ms | — | — | report | — |\n";
  zeile(QStringLiteral("full export (zeitfalke-cli export)"), exp);
  zeile(QStringLiteral("import of that export into a new calendar"), imp);
  zeile(QStringLiteral("text search, every row read (zeitfalke-cli suchen)"), such);
  zeile(QStringLiteral("text search with the text index (zeitfalke-cli suchen)"), suchIndex);
  // Index build times in the order of the loop: bau[1] encrypted, bau[0] plain.
  aus << "| building the text index (once, in the background) | " << Zahl(bau[1]) << " ms | "
      << Zahl(bau[0]) << " ms | " << Zahl(bau[1] / bau[0], 2) << " | report | — |\n";
  zeile(QStringLiteral("export of all entries as Markdown (zeitfalke-cli ausgabe)"), ausgabe);
  zeile(QStringLiteral("backup (zeitfalke-cli sichern, checked copy)"), kopie);
  zeile(QStringLiteral("whole-file check at open (quick_check)"), pruefung);
  zeile(QStringLiteral("one day's entries through the store, %1 random days from a fresh open")
            .arg(kEintraege >= 1000000 ? 200 : 1000),
        tage);
  zeile(QStringLiteral("zeitfalke-cli tag (one day)"), cliTag);
  // Difference rather than ratio. A non-negative difference gets a "+", so 52.3 against 45.1 MiB
  // prints "+7.2 MiB" and meets the ≤ 10 MiB target.
  const auto speicher = [&](const QString& was, double g, double k) {
    aus << "| " << was << " | " << Zahl(g, 1) << " MiB | " << Zahl(k, 1) << " MiB | "
        << (g >= k ? "+" : "") << Zahl(g - k, 1) << " MiB | ≤ +10 MiB | "
        << (g - k <= 10 ? "yes" : "NO") << " |\n";
  };
  speicher(QStringLiteral("peak memory of the export"), exp.MiB(true), exp.MiB(false));
  speicher(QStringLiteral("peak memory of the import"), imp.MiB(true), imp.MiB(false));
  speicher(QStringLiteral("peak memory of zeitfalke-cli tag"), cliTag.MiB(true), cliTag.MiB(false));
  // One round each, from the window run's Starte, so no median is taken.
  speicher(QStringLiteral("peak memory of the whole window run"),
           double(fensterGeheim.spitzeKiB) / 1024, double(fensterKlar.spitzeKiB) / 1024);

  aus << "\nThe window's interactive actions on each (offscreen, in-process, as in the table "
         "above).\n\n| action | encrypted | plain | ratio | target | met |\n"
         "|---|---|---|---|---|---|\n";
  const QList<std::pair<QString, QString>> handlungen{
      {QStringLiteral("oeffnen"), QStringLiteral("open a calendar (to status shown)")},
      {QStringLiteral("tag"), QStringLiteral("day switch")},
      {QStringLiteral("monat"), QStringLiteral("month step")},
      {QStringLiteral("suchen-auf"), QStringLiteral("open the search dialog")},
      {QStringLiteral("suchen-zu"), QStringLiteral("close the search dialog, nothing changed")},
      {QStringLiteral("textsuche"), QStringLiteral("text search, word in 1%")},
      {QStringLiteral("allesuche"), QStringLiteral("all-entries search")},
      {QStringLiteral("kontakte-auf"), QStringLiteral("open the contacts dialog")},
      {QStringLiteral("kategorie"), QStringLiteral("bulk category change of 1% (with backup)")},
      {QStringLiteral("kategorie-ohne-sicherung"),
       QStringLiteral("bulk category change of 1%, the change itself")},
      {QStringLiteral("loeschen-ohne-sicherung"),
       QStringLiteral("bulk delete of 1%, the change itself")},
      {QStringLiteral("kategorie-sicherung"), QStringLiteral("the backup before a bulk change")}};
  // Returns 0 for a key that was not measured, where Median would be handed an empty vector.
  const auto median = [](const std::vector<double>& v) { return v.empty() ? 0.0 : Median(v); };
  for (const auto& [k, was] : handlungen) {
    // value() yields an empty vector for an absent key. Either side missing prints "not measured"
    // instead of a ratio.
    const std::vector<double> g = imGeheim.value(k), p = imKlar.value(k);
    if (g.empty() || p.empty()) {
      aus << "| " << was << " | not measured | | | ≤ 1.3 | — |\n";
      continue;
    }
    const double mg = Median(g), mp = Median(p), v = mg / mp;
    // Below a millisecond both are instant to the eye: the ratio of noise is no finding.
    const bool ok = v <= 1.3 || mg < 1.0;
    // Values below 10 ms get one decimal, so 3.46 prints as 3.5 rather than 3.
    aus << "| " << was << " | " << Zahl(mg, mg < 10 ? 1 : 0) << " ms | "
        << Zahl(mp, mp < 10 ? 1 : 0) << " ms | " << Zahl(v, 2) << " | ≤ 1.3 | "
        << (ok ? "yes" : "NO") << " |\n";
  }
  speicher(QStringLiteral("resident memory with the calendar open"),
           median(imGeheim.value(QStringLiteral("rss"))),
           median(imKlar.value(QStringLiteral("rss"))));
  speicher(QStringLiteral("resident memory after the searches"),
           median(imGeheim.value(QStringLiteral("rss-danach"))),
           median(imKlar.value(QStringLiteral("rss-danach"))));
  aus.flush();
  // Pairs with the Setze call at the start of this comparison.
  KryptoVfs::VergissAlle();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Handled before any application object exists, because Interaktiv creates its own QApplication
  // for the window.
  if (argc > 1 && std::strcmp(argv[1], "--interaktiv") == 0) return Interaktiv(argc, argv);
  QCoreApplication app(argc, argv);
  uhr.start();
  QStringList a = QCoreApplication::arguments();
  // --groesse must come first. It is removed, so the remaining positions match the usage line
  // whether it was given or not.
  if (a.size() > 2 && a[1] == QStringLiteral("--groesse")) {
    kEintraege = a[2].toInt();
    // Below 1,000 entries some figures break down: there would be no category-22 share worth
    // measuring, and fewer than 1% of entries could hold the word.
    if (kEintraege < 1000) Abbruch(QStringLiteral("--groesse: at least 1000"));
    a.remove(1, 2);
  }
  const bool verschluesselt = a.size() > 1 && a[1] == QStringLiteral("--verschluesselt");
  if (verschluesselt) a.remove(1);
  // WORKDIR, ZEITFALKE-CLI and RUNS are required. Anything after them is taken as start-up times
  // measured outside.
  if (a.size() < 4)
    Abbruch(
        QStringLiteral("usage: zfbench [--groesse N] [--verschluesselt] WORKDIR ZEITFALKE-CLI RUNS "
                       "[STARTUP-MS...]"));
  const QDir arbeit(a[1]);
  const QString cli = a[2];
  // The child-process measures are short and noisy: they get more rounds than the day loading.
  const int tagLaeufe = std::max(5, a[3].toInt());
  // A million entries: an import takes seconds, so the child processes get RUNS rounds only.
  const int laeufe = kEintraege >= 1000000 ? tagLaeufe : 2 * tagLaeufe + 1;
  TAufzeichnungSink sink;
  TOptionClass opt;
  // The program's globals point at these locals for the whole run, and are reset to null before
  // main returns.
  optionen = &opt;
  setMeldungSink(&sink);
  Tkdmod mod;
  kdmod = &mod;

  // The text search's index lives in a cache of this run's own: the scan is measured before
  // it is built, the search with it after.
  const QString cache = arbeit.filePath(QStringLiteral("cache"));
  // A fresh cache each run, so the first search measures the scan and the index built later is
  // this run's own.
  QDir(cache).removeRecursively();
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
  const QString kal = arbeit.filePath(QStringLiteral("kalender.db"));
  const QString leer = arbeit.filePath(QStringLiteral("leer.db"));
  const QString ziel = arbeit.filePath(QStringLiteral("import.db"));
  const QString unserDump = arbeit.filePath(QStringLiteral("export.sql"));
  const QString refDump = arbeit.filePath(QStringLiteral("dump.sql"));
  const QString nichts = QStringLiteral("/dev/null");
  const QString prot = arbeit.filePath(QStringLiteral("stderr.txt"));
  // An existing calendar is reused as it is. Delete it to regenerate, for example after changing
  // --groesse.
  if (!QFileInfo::exists(kal)) {
    Schritt("generating the calendar");
    ErzeugeDaten(kal);
  }
  {
    // As generated: the window adds its own indexes at the first open (measured there).
    sqlite3* h = nullptr;
    // Done every run, even on a reused calendar, so the window's first open always adds its
    // indexes again.
    if (sqlite3_open(kal.toUtf8().constData(), &h) != SQLITE_OK ||
        sqlite3_exec(h,
                     "DROP INDEX IF EXISTS ZF_TAGEBUCH_DATUM; "
                     "DROP INDEX IF EXISTS ZF_TAGEBUCH_KATEGORIE;",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      Abbruch(QStringLiteral("drop index"));
    sqlite3_close(h);
  }
  QFile::remove(leer);
  // The empty calendar each import copies, made fresh by the tool itself.
  Starte({cli, QStringLiteral("neu"), leer}, nichts, prot);
  // The encrypted comparison replaces the reference table completely; none of the comparisons with
  // the shell run.
  if (verschluesselt) {
    VergleicheVerschluesselt(arbeit, cli, kal, leer, laeufe, tagLaeufe);
    kdmod = nullptr;
    optionen = nullptr;
    setMeldungSink(nullptr);
    return 0;
  }

  Schritt("export");
  // Ours writes the dump itself; the shell's .dump goes to stdout, which Starte sends to refDump.
  // Both files are removed before every round.
  const TPaar exp = Vergleiche(
      laeufe,
      [&] {
        QFile::remove(unserDump);
        QFile::remove(refDump);
      },
      [&] {
        return Starte({cli, QStringLiteral("export"), kal, unserDump}, nichts, prot);
      },
      [&] {
        return Starte({QStringLiteral("sqlite3"), kal, QStringLiteral(".dump")}, refDump, prot);
      });
  // The export the import reads; made once more after the timed rounds.
  QFile::remove(unserDump);
  Starte({cli, QStringLiteral("export"), kal, unserDump}, nichts, prot);

  Schritt("import");
  // The shell runs its extra arguments in order: BEGIN, the .read of our own dump, COMMIT. -bail
  // stops it at the first error, which Starte turns into an abort. Each round imports into a fresh
  // copy of the empty calendar.
  const TPaar imp = Vergleiche(
      laeufe,
      [&] {
        QFile::remove(ziel);
        if (!QFile::copy(leer, ziel)) Abbruch(QStringLiteral("copy"));
      },
      [&] {
        return Starte({cli, QStringLiteral("import"), ziel, unserDump}, nichts, prot);
      },
      [&] {
        return Starte(
            {QStringLiteral("sqlite3"), QStringLiteral("-bail"), ziel, QStringLiteral("BEGIN;"),
             QStringLiteral(".read \"%1\"").arg(unserDump), QStringLiteral("COMMIT;")},
            nichts, prot);
      });

  Schritt("search");
  // The very statement the search builds; the shell gets the bench's own word as a literal.
  // The shell runs it with SQLite's own LIKE, which folds only A-Z; ours folds every letter.
  SuchKriterien k;
  k.mitEreignis = true;
  k.EreignisText = kSuchwort;
  const TSuchBedingung b = BaueSuchBedingung(k);
  QString select = BaueSuchAnweisung(b);
  // Each '?' in the statement is replaced by the quoted first bound value, so the shell runs the
  // statement with no parameters.
  select.replace(QLatin1Char('?'), Quoted(b.werte.value(0).toString()));
  const QStringList unsereSuche{cli, QStringLiteral("suchen"), kal, QStringLiteral("--text"),
                                kSuchwort};
  // Both sides print every row to /dev/null.
  const TPaar such = Vergleiche(
      laeufe, [] {}, [&] { return Starte(unsereSuche, nichts, prot); },
      [&] {
        return Starte({QStringLiteral("sqlite3"), kal, select}, nichts, prot);
      });
  // One more untimed search with its output kept. Its lines are the count reported and the bytes
  // the indexed search must match.
  const QString treffer = arbeit.filePath(QStringLiteral("treffer.txt"));
  Starte(unsereSuche, treffer, prot);
  QFile t(treffer);
  t.open(QIODevice::ReadOnly);
  const QByteArray ohneIndex = t.readAll();
  t.close();
  // Counts newline characters, that is the lines the search printed.
  const qsizetype gefunden = ohneIndex.count('\n');

  Schritt("text search index");
  QElapsedTimer bauUhr;
  bauUhr.start();
  QString bauFehler;
  // Built into the run's own cache. indexGroesse is the size of the index file the build leaves.
  if (!TextIndex::Baue(kal, nullptr, &bauFehler)) Abbruch(QStringLiteral("index: ") + bauFehler);
  const double indexBau = double(bauUhr.nsecsElapsed()) / 1e6;
  const qint64 indexGroesse = QFileInfo(TextIndex::IndexDatei(kal)).size();
  const TPaar suchIndex = Vergleiche(
      laeufe, [] {}, [&] { return Starte(unsereSuche, nichts, prot); },
      [&] {
        return Starte({QStringLiteral("sqlite3"), kal, select}, nichts, prot);
      });
  Starte(unsereSuche, treffer, prot);
  t.open(QIODevice::ReadOnly);
  // Any difference in the printed rows, including their order, stops the run.
  if (t.readAll() != ohneIndex)
    Abbruch(QStringLiteral("the search with the index found other rows"));
  t.close();

  Schritt("readable export");
  // The same rows in the same order as the shell's JSON; both write a file.
  const QString lesbar = arbeit.filePath(QStringLiteral("lesbar"));
  const QString refJson = arbeit.filePath(QStringLiteral("ref.json"));
  // The shell's reference writes every column of every entry as JSON in the same order as the
  // readable export.
  const QString alleSortiert = QStringLiteral("SELECT * FROM TAGEBUCH ORDER BY DATUM, KATEGORIE");
  const auto ausgabe = [&](const QString& format) {
    return Vergleiche(
        laeufe,
        [&] {
          QFile::remove(lesbar);
          QFile::remove(refJson);
        },
        [&] {
          return Starte(
              {cli, QStringLiteral("ausgabe"), kal, lesbar, QStringLiteral("--format"), format},
              nichts, prot);
        },
        [&] {
          return Starte({QStringLiteral("sqlite3"), QStringLiteral("-json"), kal, alleSortiert},
                        refJson, prot);
        });
  };
  // Markdown and JSON are each compared against the same shell JSON, with their own rounds.
  const TPaar md = ausgabe(QStringLiteral("markdown"));
  const TPaar json = ausgabe(QStringLiteral("json"));
  QFile::remove(lesbar);
  QFile::remove(refJson);

  Schritt("backup");
  // Into the bench's own data folder; the rotation keeps it from growing.
  qputenv("XDG_DATA_HOME", arbeit.filePath(QStringLiteral("daten")).toUtf8());
  const QString refKopie = arbeit.filePath(QStringLiteral("kopie.db"));
  // The shell's copy is removed before each round, since .backup writes one named file. Ours
  // writes into the data folder.
  const TPaar kopie = Vergleiche(
      laeufe, [&] { QFile::remove(refKopie); },
      [&] {
        return Starte({cli, QStringLiteral("sichern"), kal}, nichts, prot);
      },
      [&] {
        return Starte(
            {QStringLiteral("sqlite3"), kal, QStringLiteral(".backup \"%1\"").arg(refKopie)},
            nichts, prot);
      });
  QFile::remove(refKopie);

  Schritt("check at open");
  std::vector<double> pruefung;
  // Only our side exists here. The median of tagLaeufe rounds is reported without a ratio.
  for (int i = 0; i < tagLaeufe; ++i) {
    const double t0 = Jetzt();
    if (!PruefeKalender(kal).isEmpty()) Abbruch(QStringLiteral("the calendar fails its check"));
    pruefung.push_back(Jetzt() - t0);
  }

  Schritt("day loading");
  // Opens its own store on the calendar and leaves it closed.
  const TPaar tag = TageLaden(kal, tagLaeufe);

  Schritt("zeitfalke-cli tag");
  const QString tagDatum = QStringLiteral("2010-03-05");
  // The day statement with its '?' replaced by the quoted date, for the shell to run as a literal.
  QString tagSelect = SQLTagEntries();
  tagSelect.replace(QLatin1Char('?'), Quoted(tagDatum));
  const TPaar cliTag = Vergleiche(
      laeufe, [] {},
      [&] {
        return Starte({cli, QStringLiteral("tag"), kal, tagDatum}, nichts, prot);
      },
      [&] {
        return Starte({QStringLiteral("sqlite3"), kal, tagSelect}, nichts, prot);
      });

  Schritt("interactive actions (offscreen window)");
  // The window's bulk changes alter this copy, never the calendar the other measures share.
  const QString massenKopie = arbeit.filePath(QStringLiteral("massen.db"));
  QFile::remove(massenKopie);
  if (!QFile::copy(kal, massenKopie)) Abbruch(QStringLiteral("copy"));
  const QString interaktiv = arbeit.filePath(QStringLiteral("interaktiv.txt"));
  qputenv("XDG_CONFIG_HOME", arbeit.filePath(QStringLiteral("konfig")).toUtf8());
  const QString erstesAus = arbeit.filePath(QStringLiteral("erstes.txt"));
  // First the one-time first open, then the measured run. They are two separate processes, so the
  // second starts as any later start would, with the indexes already added.
  Starte({QCoreApplication::applicationFilePath(), QStringLiteral("--interaktiv"), kal, kSuchwort,
          QString::number(tagLaeufe), QStringLiteral("--erstes")},
         erstesAus, prot);
  const TLauf fenster =
      Starte({QCoreApplication::applicationFilePath(), QStringLiteral("--interaktiv"), kal,
              kSuchwort, QString::number(tagLaeufe), massenKopie},
             interaktiv, prot);
  QFile::remove(massenKopie);
  QFile ia(interaktiv), ie(erstesAus);
  if (!ia.open(QIODevice::ReadOnly) || !ie.open(QIODevice::ReadOnly))
    Abbruch(QStringLiteral("interaktiv.txt"));
  QString imTreffer;
  const QHash<QString, std::vector<double>> im =
      Handlungen(ie.readAll() + ia.readAll(), &imTreffer);

  // The window's three bulk deletes as the shell does them on a copy of the same state: the
  // same rows (the word's by their keys, as the window finds them through the text index), one
  // statement and one commit each.
  Schritt("the bulk deletes in sqlite3");
  std::vector<double> refLoeschen;
  {
    const QString refKopie = arbeit.filePath(QStringLiteral("massen-ref.db"));
    const QString refSql = arbeit.filePath(QStringLiteral("massen-ref.sql"));
    QFile::remove(refKopie);
    if (!QFile::copy(kal, refKopie)) Abbruch(QStringLiteral("copy"));
    QByteArray schluessel;
    sqlite3* h = nullptr;
    sqlite3_stmt* st = nullptr;
    // Read-only on the untouched calendar, not the copy. instr finds the word by its exact bytes;
    // on 100,000 entries that yields the 1,000 keys, joined by commas.
    if (sqlite3_open_v2(kal.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(h, "SELECT TAGINDEX FROM TAGEBUCH WHERE instr(EREIGNIS, ?) > 0;", -1,
                           &st, nullptr) != SQLITE_OK)
      Abbruch(QStringLiteral("keys of the word"));
    const QByteArray w = kSuchwort.toUtf8();
    // SQLITE_STATIC is enough: `w` outlives every step and the finalize.
    sqlite3_bind_text(st, 1, w.constData(), int(w.size()), SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW)
      schluessel +=
          (schluessel.isEmpty() ? "" : ",") + QByteArray::number(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(h);
    QFile f(refSql);
    // One DELETE with the whole key list goes into a file, which the shell reads with .read.
    if (!f.open(QIODevice::WriteOnly) ||
        f.write("DELETE FROM TAGEBUCH WHERE TAGINDEX IN (" + schluessel + ");\n") < 0)
      Abbruch(QStringLiteral("massen-ref.sql"));
    f.close();
    // The three deletes run one after another on the same copy, each in its own shell process. The
    // second and third therefore see what the earlier ones left, as the window's three deletes do.
    for (const QString& sql : QStringList{
             QStringLiteral(".read ") + refSql,
             QStringLiteral("DELETE FROM TAGEBUCH WHERE KATEGORIE = 22;"),
             QStringLiteral(
                 "DELETE FROM TAGEBUCH WHERE DATUM BETWEEN '2001-01-01' AND '2001-04-19';")})
      refLoeschen.push_back(Starte({QStringLiteral("sqlite3"), refKopie, sql}, nichts, prot).ms);
    QFile::remove(refKopie);
    QFile::remove(refSql);
  }

  Schritt("done");
  aus << "Machine: " << Maschine() << "\n";
  aus << "Calendar: " << kEintraege << " entries, " << kKontakte << " contacts, "
      << Zahl(double(QFileInfo(kal).size()) / 1024 / 1024) << " MiB; text search finds " << gefunden
      << " entries. Medians of " << laeufe << " runs per side (day loading: " << tagLaeufe
      << "), the side that goes first alternating. Load at the end: " << Last() << ".\n\n";
  aus << "| measure | ours | reference | ratio | target | met |\n";
  aus << "|---|---|---|---|---|---|\n";
  Zeile(QStringLiteral("full export"), QStringLiteral("sqlite3 FILE .dump"), exp.Ms(true),
        exp.Ms(false), false, 1.0);
  Zeile(QStringLiteral("import of that export into a new calendar"),
        QStringLiteral("sqlite3 .read in BEGIN/COMMIT"), imp.Ms(true), imp.Ms(false), false, 1.0);
  // The scan target is 1.1 below a million entries and 1.0 at a million or more.
  Zeile(QStringLiteral("text search, every row read (zeitfalke-cli suchen)"),
        QStringLiteral("sqlite3 same SELECT"), such.Ms(true), such.Ms(false), false,
        kEintraege >= 1000000 ? 1.0 : 1.1);
  Zeile(QStringLiteral("text search with the text index, every row read (zeitfalke-cli suchen)"),
        QStringLiteral("sqlite3 same SELECT"), suchIndex.Ms(true), suchIndex.Ms(false), false, 1.0);
  aus << "| building the text index (once, in the background) | " << Zahl(indexBau) << " ms, "
      << Zahl(double(indexGroesse) / 1024 / 1024) << " MiB | — | — | report | — |\n";
  Zeile(QStringLiteral("export of all entries as Markdown (zeitfalke-cli ausgabe)"),
        QStringLiteral("sqlite3 -json FILE \"SELECT * FROM TAGEBUCH ORDER BY DATUM, KATEGORIE\""),
        md.Ms(true), md.Ms(false), false, 1.5);
  Zeile(QStringLiteral("export of all entries as JSON (zeitfalke-cli ausgabe)"),
        QStringLiteral("the same sqlite3 -json"), json.Ms(true), json.Ms(false), false, 1.5);
  aus << "| peak memory of the Markdown / JSON export | " << Zahl(md.MiB(true), 1) << " / "
      << Zahl(json.MiB(true), 1) << " MiB | sqlite3 -json: " << Zahl(json.MiB(false), 1)
      << " MiB | — | report | — |\n";
  Zeile(QStringLiteral("backup of the calendar (zeitfalke-cli sichern, checked copy)"),
        QStringLiteral("sqlite3 FILE .backup COPY"), kopie.Ms(true), kopie.Ms(false), false, 1.2);
  Zeile(QStringLiteral("one day's entries through the store, %1 random days")
            .arg(kEintraege >= 1000000 ? 50 : 1000),
        QStringLiteral("bare QSqlQuery"), tag.Ms(true), tag.Ms(false), false, 1.2);
  Zeile(QStringLiteral("peak memory of the import"), QStringLiteral("sqlite3 import"),
        imp.MiB(true), imp.MiB(false), true, 2.0);
  aus << "| whole-file check of the calendar at open (quick_check, beside the window) | "
      << Zahl(Median(pruefung)) << " ms (median of " << pruefung.size()
      << ") | — | — | report | — |\n";
  aus << "| program start until its main window is shown (xvfb) | ";
  // Start-up times given after RUNS are only summarised by their median here; this program does
  // not measure them.
  if (a.size() > 4) {
    std::vector<double> start;
    for (qsizetype i = 4; i < a.size(); ++i) start.push_back(a[i].toDouble());
    aus << Zahl(Median(start)) << " ms (median of " << start.size() << ") | — | — | report | — |\n";
  } else {
    aus << "not measured | — | — | report | — |\n";
  }
  Zeile(QStringLiteral("zeitfalke-cli tag (one day)"), QStringLiteral("sqlite3 one-day SELECT"),
        cliTag.Ms(true), cliTag.Ms(false), false, 1.2);
  Zeile(QStringLiteral("peak memory of zeitfalke-cli tag"),
        QStringLiteral("sqlite3 one-day SELECT"), cliTag.MiB(true), cliTag.MiB(false), true, 2.0);

  aus << "\nInteractive actions of the window, in-process (offscreen, real store, dialogs and "
         "models), from the call to the result shown; last search: "
      << imTreffer << ".\n\n";
  aus << "| action | median | runs | target | met |\n|---|---|---|---|---|\n";
  // Median against an absolute limit in the given unit. A missing key prints "not measured" with 0
  // runs.
  const auto handlung = [&](const QString& was, const QString& k, double grenze,
                            const char* einheit) {
    const std::vector<double> v = im.value(k);
    if (v.empty()) {
      aus << "| " << was << " | not measured | 0 | ≤ " << grenze << ' ' << einheit << " | — |\n";
      return;
    }
    const double m = Median(v);
    aus << "| " << was << " | " << Zahl(m, m < 10 ? 1 : 0) << ' ' << einheit << " | " << v.size()
        << " | ≤ " << grenze << ' ' << einheit << " | " << (m <= grenze ? "yes" : "NO") << " |\n";
  };
  // Once per calendar, behind a progress dialog and in the background: not an action.
  if (const std::vector<double> v = im.value(QStringLiteral("erstes-oeffnen-bis-index"));
      !v.empty())
    aus << "| first open for writing until the window's indexes are added and the text index is "
           "current (once per calendar) | "
        << Zahl(Median(v)) << " ms | " << v.size() << " | report | — |\n";
  handlung(QStringLiteral("open a calendar (to status shown)"), QStringLiteral("oeffnen"), 100,
           "ms");
  handlung(QStringLiteral("day switch"), QStringLiteral("tag"), 100, "ms");
  handlung(QStringLiteral("month step"), QStringLiteral("monat"), 100, "ms");
  handlung(QStringLiteral("open the search dialog"), QStringLiteral("suchen-auf"), 100, "ms");
  handlung(QStringLiteral("close the search dialog, nothing changed"), QStringLiteral("suchen-zu"),
           100, "ms");
  handlung(QStringLiteral("close the search dialog after searching"),
           QStringLiteral("suchen-text-zu"), 100, "ms");
  handlung(QStringLiteral("text search, word in 1% (count and first rows)"),
           QStringLiteral("textsuche"), 100, "ms");
  handlung(QStringLiteral("all-entries search (count and first rows)"), QStringLiteral("allesuche"),
           100, "ms");
  handlung(QStringLiteral("open the contacts dialog"), QStringLiteral("kontakte-auf"), 100, "ms");
  handlung(QStringLiteral("close the contacts dialog, nothing changed"),
           QStringLiteral("kontakte-zu"), 100, "ms");
  // The backup before a bulk change is made while the hits are shown; the click takes it.
  if (const std::vector<double> v = im.value(QStringLiteral("kategorie-vorbereitung")); !v.empty())
    aus << "| the backup made while the hits are shown: from the search until it is done (how "
           "long the user must read for the click to find it ready) | "
        << Zahl(Median(v)) << " ms | " << v.size() << " | report | — |\n";
  handlung(QStringLiteral("bulk category change of 1%, clicked after reading the hits (with the "
                          "backup before it)"),
           QStringLiteral("kategorie"), 300, "ms");
  handlung(QStringLiteral("bulk delete of 1%, clicked after reading the hits (with the backup "
                          "before it)"),
           QStringLiteral("loeschen"), 300, "ms");
  handlung(QStringLiteral("the backup before a bulk change, taking the copy made meanwhile"),
           QStringLiteral("kategorie-sicherung"), 300, "ms");
  if (const std::vector<double> v = im.value(QStringLiteral("sofort")); !v.empty())
    aus << "| bulk category change of 1%, clicked as soon as the hits are shown (makes the "
           "backup then) | "
        << Zahl(Median(v)) << " ms | " << v.size() << " | report | — |\n";
  handlung(QStringLiteral("bulk category change of 1%, the change itself"),
           QStringLiteral("kategorie-ohne-sicherung"), 300, "ms");
  handlung(QStringLiteral("bulk delete of 1%, the change itself"),
           QStringLiteral("loeschen-ohne-sicherung"), 300, "ms");
  // Printed only when the window measured its deletes. The ratio divides their median by the
  // median of the three shell deletes.
  if (!im.value(QStringLiteral("loeschen-ohne-sicherung")).empty())
    aus << "| the same three deletes in sqlite3 (the word's keys, category 22, 109 days) | "
        << Zahl(Median(refLoeschen)) << " ms | " << refLoeschen.size()
        << " | report | — |\n| bulk delete, the change itself / sqlite3 the same deletes | "
        << Zahl(Median(im.value(QStringLiteral("loeschen-ohne-sicherung"))) / Median(refLoeschen),
                2)
        << " | — | report | — |\n";
  handlung(QStringLiteral("close the search dialog after a bulk change"),
           QStringLiteral("kategorie-dlg-zu"), 100, "ms");
  handlung(QStringLiteral("resident memory with the calendar open"), QStringLiteral("rss"), 80,
           "MiB");
  if (const std::vector<double> v = im.value(QStringLiteral("rss-erstes")); !v.empty())
    aus << "| resident memory after the first open for writing, in that process (once per "
           "calendar) | "
        << Zahl(Median(v)) << " MiB | 1 | report | — |\n";
  handlung(QStringLiteral("resident memory after the searches"), QStringLiteral("rss-danach"), 80,
           "MiB");
  handlung(QStringLiteral("private resident memory (RssAnon) with the calendar open"),
           QStringLiteral("rss-anon"), 80, "MiB");
  handlung(QStringLiteral("private resident memory (RssAnon) after the searches"),
           QStringLiteral("rss-anon-danach"), 80, "MiB");
  aus << "| peak resident memory of the whole window run | "
      << Zahl(double(fenster.spitzeKiB) / 1024.0) << " MiB | 1 | report | — |\n";
  // The shell's median for the same SELECT without the index. The ratio below compares it with the
  // window's text search.
  const double sel = such.Ms(false);
  if (!im.value(QStringLiteral("textsuche")).empty())
    aus << "| text search in the window / sqlite3 same SELECT (every row) | "
        << Zahl(Median(im.value(QStringLiteral("textsuche"))) / sel, 2) << " | — | report | — |\n";
  aus.flush();
  // The globals pointed at locals of main, which are about to be destroyed.
  kdmod = nullptr;
  optionen = nullptr;
  setMeldungSink(nullptr);
  return 0;
}
