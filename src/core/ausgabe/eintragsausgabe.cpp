/*
 * Turns calendar entries read through SQLite into Markdown, plain text, HTML, JSON or CSV.
 * TEintragsLeser prepares one statement that sorts only row keys under the search condition and
 * joins back for the rows; Naechster hands out one entry per call, and Feiertage caches holiday
 * and special-day lines. SchreibeAusgabe drives a TSchreiber through Anfang, then Tag, Eintrag and
 * TagEnde per date, then Ende, while TPuffer gathers the bytes and hands them to the device in
 * blocks after whole entries. ExportiereEintraege writes one file, or one file per day with a
 * single reader shared across the days, so SchreibeBis resumes where the previous day stopped;
 * failures become messages through ZeigeFehler.
 */
#include "core/ausgabe/eintragsausgabe.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "core/calendarfile/sqldump.h"
#include "core/calendarfile/sqltexte.h"
#include "core/dates/datumclass.h"
#include "core/kalender/sqlzugriff.h"
#include "core/settings/meldung.h"
#include "core/settings/textformen.h"

namespace {

// Category number whose entries Feiertage reads as the calendar's special days.
constexpr int kBesondereTage = 22;

// Owns one prepared statement and finalizes it on destruction, which is why copying and moving are
// disabled. A failure in prepare, bind or step throws EZfFehler with the connection's error text.
class TStmt {
 public:
  TStmt(sqlite3* h, const QString& sql) : h_(h) {
    const QByteArray u = sql.toUtf8();
    if (sqlite3_prepare_v2(h, u.constData(), int(u.size()), &st_, nullptr) != SQLITE_OK)
      throw EZfFehler(TSqlZugriff::FehlerText(h));
  }
  ~TStmt() { sqlite3_finalize(st_); }
  Q_DISABLE_COPY_MOVE(TStmt)
  operator sqlite3_stmt*() const { return st_; }
  // Binds the values to parameters 1, 2, … in list order. Strings go in as UTF-8 with
  // SQLITE_TRANSIENT, so SQLite copies them before `u` dies at the end of the iteration.
  // Everything else goes in as int64 through toLongLong; for example, {kBesondereTage} binds an
  // integer to ?1.
  void Binde(const QVariantList& werte) {
    int i = 1;
    for (const QVariant& w : werte) {
      int rc;
      if (w.typeId() == QMetaType::QString) {
        const QByteArray u = w.toString().toUtf8();
        rc = sqlite3_bind_text(st_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_int64(st_, i, w.toLongLong());
      }
      if (rc != SQLITE_OK) throw EZfFehler(TSqlZugriff::FehlerText(h_));
      ++i;
    }
  }
  // False at the end; throws on a failure.
  bool Schritt() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw EZfFehler(TSqlZugriff::FehlerText(h_));
    return false;
  }
  // The length comes from sqlite3_column_bytes, called after column_text, so embedded NUL bytes
  // are kept. A NULL column gives an empty array.
  QByteArray Text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return p ? QByteArray(p, sqlite3_column_bytes(st_, i)) : QByteArray();
  }

 private:
  sqlite3* h_;
  sqlite3_stmt* st_ = nullptr;
};

// The raw handle stays owned by the connection; no calendar open means an exception rather than a
// null handle.
sqlite3* HandleVon(QSqlDatabase db) {
  sqlite3* h = TSqlZugriff::Handle(db);
  if (!h) throw EZfFehler(QCoreApplication::translate("sqldump", "Es ist kein Kalender geöffnet."));
  return h;
}

// Valid UTF-8 with the stored line marker as LF; broken bytes become replacement characters so
// every format stays valid UTF-8.
QByteArray LesbarerText(QByteArray t) {
  // Converting through QString replaces each broken sequence, so JSON, HTML and CSV always receive
  // valid UTF-8.
  if (!GueltigesUtf8(std::string_view(t.constData(), std::size_t(t.size()))))
    t = QString::fromUtf8(t).toUtf8();
  // In place, left to right as QByteArray::replace would, but found by memchr.
  char* w = t.data();
  const char* r = w;
  const char* const ende = r + t.size();
  // `w` writes and `r` reads in the same buffer. Each two-byte `\n` marker shrinks to one LF, so
  // `w` never overtakes `r`. Example: the bytes a, \, n, b become a, LF, b, length 3. For \, \, n,
  // the first backslash is not followed by n and stays; the second pair becomes LF.
  while (const char* b = static_cast<const char*>(std::memchr(r, '\\', std::size_t(ende - r)))) {
    std::memmove(w, r, std::size_t(b - r));
    w += b - r;
    if (b + 1 < ende && b[1] == 'n') {
      *w++ = '\n';
      r = b + 2;
    } else {
      *w++ = '\\';
      r = b + 1;
    }
  }
  std::memmove(w, r, std::size_t(ende - r));
  w += ende - r;
  // Drops the bytes freed by the shortened markers.
  t.truncate(qsizetype(w - t.constData()));
  return t;
}

// An empty condition adds no WHERE, so every entry of the table matches.
QString BedingungsTeil(const TSuchBedingung& b) {
  return b.bedingung.isEmpty() ? QString() : QStringLiteral(" WHERE ") + b.bedingung;
}

}  // namespace

// ---------------------------------------------------------------- formats

std::optional<TAusgabeFormat> AusgabeFormatVon(const QString& name) {
  // Exact, case-sensitive comparison with the five names; for instance "Markdown" with a capital M
  // gives nullopt.
  for (const TAusgabeFormat f : {TAusgabeFormat::Markdown, TAusgabeFormat::Text,
                                 TAusgabeFormat::Html, TAusgabeFormat::Json, TAusgabeFormat::Csv})
    if (AusgabeFormatName(f) == name) return f;
  return std::nullopt;
}

QString AusgabeFormatName(TAusgabeFormat f) {
  switch (f) {
    case TAusgabeFormat::Markdown:
      return QStringLiteral("markdown");
    case TAusgabeFormat::Text:
      return QStringLiteral("text");
    case TAusgabeFormat::Html:
      return QStringLiteral("html");
    case TAusgabeFormat::Json:
      return QStringLiteral("json");
    case TAusgabeFormat::Csv:
      return QStringLiteral("csv");
  }
  // Reached only for a value outside the enum; gives an empty name.
  return {};
}

QString AusgabeEndung(TAusgabeFormat f) {
  switch (f) {
    case TAusgabeFormat::Markdown:
      return QStringLiteral("md");
    case TAusgabeFormat::Text:
      return QStringLiteral("txt");
    case TAusgabeFormat::Html:
      return QStringLiteral("html");
    case TAusgabeFormat::Json:
      return QStringLiteral("json");
    case TAusgabeFormat::Csv:
      return QStringLiteral("csv");
  }
  return {};
}

// ExportiereEintraege refuses per-day files for every other format.
bool AusgabeEinzelnMoeglich(TAusgabeFormat f) {
  return f == TAusgabeFormat::Markdown || f == TAusgabeFormat::Text;
}

QString TagesUeberschrift(const QDate& datum) {
  // A fixed German locale, so day and month names do not follow the system locale.
  static const QLocale deutsch(QLocale::German, QLocale::Germany);
  return deutsch.toString(datum, QStringLiteral("dddd, d. MMMM yyyy"));
}

QDate AusgabeDatum(const QByteArray& datum) {
  // Needs exactly ten bytes with dashes at 4 and 7. Example: "2024-2-3" fails the length test.
  // "2024-02-30" passes the pattern, but QDate rejects February 30 and the result is invalid.
  if (datum.size() != 10 || datum[4] != '-' || datum[7] != '-') return {};
  bool a = false, b = false, c = false;
  const QDate d(datum.left(4).toInt(&a), datum.mid(5, 2).toInt(&b), datum.mid(8, 2).toInt(&c));
  return a && b && c ? d : QDate();
}

// ---------------------------------------------------------------- reading

struct TEintragsLeser::TDaten {
  // Not owned; it belongs to the connection given to the constructor.
  sqlite3* h = nullptr;
  TSuchBedingung bedingung;
  // Category number to name, loaded once in the constructor.
  QHash<int, QByteArray> kategorien;
  // Keyed without the year, so a special day shows in every year; 15 June is 615.
  QHash<int, QStringList> privat;  // month * 100 + day
  bool privatGeladen = false;
  // Zero means nothing computed yet, since Feiertage only accepts years 1 to 9999.
  int feiertagsJahr = 0;
  QHash<QDate, QStringList> feiertage;
  // The main statement, kept open between Naechster calls so rows stream one at a time.
  std::unique_ptr<TStmt> st;
};

// Builds the condition from the criteria and delegates to the other constructor.
TEintragsLeser::TEintragsLeser(QSqlDatabase db, const SuchKriterien& kriterien)
    : TEintragsLeser(db, BaueSuchBedingung(kriterien)) {}

TEintragsLeser::TEintragsLeser(QSqlDatabase db, const TSuchBedingung& bedingung)
    : d_(std::make_unique<TDaten>()) {
  d_->h = HandleVon(db);
  d_->bedingung = bedingung;
  {
    // The category names must be loaded before any row is read, because Naechster resolves each
    // row's name from this map.
    TStmt k(d_->h, QStringLiteral("SELECT ") + KatColIndex() + QStringLiteral(", ") +
                       KatColKategorie() + QStringLiteral(" FROM ") + KatTabName());
    while (k.Schritt()) d_->kategorien.insert(sqlite3_column_int(k, 0), k.Text(1));
  }
  // Sorting only the keys and reading each row by its primary key keeps long texts out of
  // the sorter, as the dump does.
  const QString index = TagColIndex();
  // The inner query S selects only the index, sorted with the index last so equal keys keep a
  // fixed order. LIMIT -1 means no limit in SQLite. CROSS JOIN in SQLite keeps S as the outer
  // loop, so full rows are fetched by primary key in S's order.
  const QString sql = QStringLiteral("SELECT T.") + index + QStringLiteral(", T.") + TagColDatum() +
                      QStringLiteral(", T.") + TagColKategorie() + QStringLiteral(", T.") +
                      TagColEreignis() + QStringLiteral(" FROM (SELECT ") + index +
                      QStringLiteral(" AS r FROM ") + TagTabName() + BedingungsTeil(d_->bedingung) +
                      QStringLiteral(" ORDER BY ") + TagColDatum() + QStringLiteral(", ") +
                      KatColKategorie() + QStringLiteral(", ") + index +
                      QStringLiteral(" LIMIT -1) AS S CROSS JOIN ") + TagTabName() +
                      QStringLiteral(" AS T ON T.") + index + QStringLiteral(" = S.r");
  d_->st = std::make_unique<TStmt>(d_->h, sql);
  // Placeholders appear only in the subquery's WHERE, so the condition's values line up with them
  // one to one.
  d_->st->Binde(d_->bedingung.werte);
}

TEintragsLeser::~TEintragsLeser() = default;

// Steps the shared statement; false once SQLite reports the end.
bool TEintragsLeser::Naechster(TAusgabeEintrag& e) {
  TStmt& st = *d_->st;
  if (!st.Schritt()) return false;
  e.index = sqlite3_column_int64(st, 0);
  e.datum = st.Text(1);
  e.kategorie = sqlite3_column_int(st, 2);
  const auto k = d_->kategorien.constFind(e.kategorie);
  // An unknown category shows as its number; for example, category 7 with no row in the category
  // table gives "7".
  e.kategorieName = k != d_->kategorien.cend() ? *k : QByteArray::number(e.kategorie);
  e.text = LesbarerText(st.Text(3));
  return true;
}

// A separate statement on the same condition, so it does not disturb the open main statement.
qint64 TEintragsLeser::Anzahl() {
  TStmt st(d_->h,
           QStringLiteral("SELECT count(*) FROM ") + TagTabName() + BedingungsTeil(d_->bedingung));
  st.Binde(d_->bedingung.werte);
  return st.Schritt() ? sqlite3_column_int64(st, 0) : 0;
}

QStringList TEintragsLeser::Feiertage(const QDate& datum) {
  // Returns an empty list for invalid dates and for years outside 1 to 9999.
  if (!datum.isValid() || datum.year() < 1 || datum.year() > 9999) return {};
  if (d_->feiertagsJahr != datum.year()) {
    // Once per year, in the order the main window shows them: movable days, then fixed ones.
    d_->feiertagsJahr = datum.year();
    d_->feiertage.clear();
    const int y = datum.year();
    try {
      // Numbers 16 to 35 are movable days and 0 to 15 fixed days. A date with several holidays
      // collects them all in this order. Fixed texts lose their first seven characters.
      for (int nr = 16; nr <= 35; ++nr)
        d_->feiertage[TDatumClass::FeiertagDatum(y, nr)] << TDatumClass::BeweglicherTagText(nr);
      for (int nr = 0; nr < 16; ++nr)
        d_->feiertage[TDatumClass::FeiertagDatum(y, nr)] << TDatumClass::FesterTagText(nr).mid(7);
    } catch (const EZfFehler&) {
      // A year at the edge of the scale: what was computed stays.
    }
  }
  // Special days are loaded once per reader, for all years together.
  if (!d_->privatGeladen) {
    d_->privatGeladen = true;
    TStmt st(d_->h, QStringLiteral("SELECT ") + TagColDatum() + QStringLiteral(", ") +
                        TagColEreignis() + QStringLiteral(" FROM ") + TagTabName() +
                        QStringLiteral(" WHERE ") + TagColKategorie() +
                        QStringLiteral(" = ? ORDER BY ") + TagColDatum());
    // Only entries of the special-day category are read.
    st.Binde({kBesondereTage});
    while (st.Schritt()) {
      // Rows whose stored date is no valid date are skipped.
      const QDate d = AusgabeDatum(st.Text(0));
      if (!d.isValid()) continue;
      // As the day's holiday text shows a special day: one line, with the year it began.
      QString t = QString::fromUtf8(st.Text(1));
      // The stored line marker becomes a blank, so the text stays on one line; trailing blanks are
      // then trimmed.
      t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
      while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
      // Each text is stored as "text (year)." under month*100+day; for example, an entry dated
      // 1990-06-15 goes under key 615.
      d_->privat[d.month() * 100 + d.day()] << t + QStringLiteral(" (") +
                                                   Formatiere(QStringLiteral("%.4d"), {d.year()}) +
                                                   QStringLiteral(").");
    }
  }
  // Holidays come first, then the special days of that month and day.
  QStringList r = d_->feiertage.value(datum);
  r += d_->privat.value(datum.month() * 100 + datum.day());
  return r;
}

// ---------------------------------------------------------------- writing

namespace {

// Collects the text and hands it to the device in large blocks, always after a whole entry,
// so a block never ends inside a character.
class TPuffer {
 public:
  // Reserving 64 KiB beyond the block size lets the entry that crosses the threshold usually fit
  // without reallocating.
  explicit TPuffer(QIODevice& d) : d_(d) { s.reserve(kBlock + std::size_t{64} * 1024); }
  Q_DISABLE_COPY_MOVE(TPuffer)
  void Vielleicht() {
    // Flushes only at 256 KiB or more. Callers invoke it only after a whole entry, so a block
    // never splits a UTF-8 sequence.
    if (s.size() >= kBlock) Leere();
  }
  void Leere() {
    if (s.empty()) return;
    // errno is reset so ESchreibFehler carries the error of this write, or 0 if the device set
    // none. A short write counts as a failure.
    errno = 0;
    if (d_.write(s.data(), qint64(s.size())) != qint64(s.size())) throw ESchreibFehler{errno};
    s.clear();
  }
  TPuffer& operator<<(const char* t) {
    s += t;
    return *this;
  }
  TPuffer& operator<<(const QByteArray& t) {
    s.append(t.constData(), std::size_t(t.size()));
    return *this;
  }
  TPuffer& operator<<(const QString& t) { return *this << t.toUtf8(); }
  TPuffer& operator<<(char c) {
    s.push_back(c);
    return *this;
  }
  TPuffer& Teil(const char* a, const char* e) {
    s.append(a, std::size_t(e - a));
    return *this;
  }
  // 24 bytes hold any long long, which has at most 20 characters with its sign. to_chars ignores
  // the locale.
  TPuffer& Zahl(long long z) {
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, z);
    s.append(b, r.ptr);
    return *this;
  }
  std::string s;

 private:
  static constexpr std::size_t kBlock = std::size_t{256} * 1024;
  QIODevice& d_;
};

// ---- escaping

void Html(TPuffer& p, const QByteArray& t) {
  for (const char c : t) {
    switch (c) {
      case '&':
        p << "&amp;";
        break;
      case '<':
        p << "&lt;";
        break;
      case '>':
        p << "&gt;";
        break;
      case '"':
        p << "&quot;";
        break;
      case '\'':
        p << "&#39;";
        break;
      case '\n':
        p << "<br>\n";
        break;
      default:
        p << c;
    }
  }
}

// Bytes of 0x80 and above are copied as they are; they stay valid because LesbarerText already
// repaired the text.
void Json(TPuffer& p, const QByteArray& t) {
  static constexpr char hex[] = "0123456789abcdef";
  p << '"';
  // Runs that need no escape are copied whole.
  const char* lauf = t.constData();
  const char* const ende = lauf + t.size();
  for (const char* z = lauf; z < ende; ++z) {
    const char c = *z;
    const auto u = static_cast<unsigned char>(c);
    // The comparison is on the unsigned value, so high bytes are not treated as control
    // characters.
    if (u >= 0x20 && c != '"' && c != '\\') continue;
    p.Teil(lauf, z);
    lauf = z + 1;
    switch (c) {
      case '"':
        p << "\\\"";
        break;
      case '\\':
        p << "\\\\";
        break;
      case '\n':
        p << "\\n";
        break;
      case '\r':
        p << "\\r";
        break;
      case '\t':
        p << "\\t";
        break;
      default:
        p << "\\u00" << hex[u >> 4] << hex[u & 15];
    }
  }
  p.Teil(lauf, ende);
  p << '"';
}

// An empty field is written bare.
void Csv(TPuffer& p, const QByteArray& t) {
  // Quoted when a spreadsheet could split it, whichever separator it guesses.
  bool quoten = false;
  for (const char c : t)
    if (c == '"' || c == ',' || c == ';' || c == '\n' || c == '\r' || c == '\t') quoten = true;
  // Leading or trailing blanks force quotes, so a spreadsheet does not trim them.
  if (!t.isEmpty() && (t.front() == ' ' || t.back() == ' ')) quoten = true;
  if (!quoten) {
    p << t;
    return;
  }
  p << '"';
  for (const char c : t) {
    // Inner quotes are doubled: a"b becomes "a""b".
    if (c == '"') p << '"';
    p << c;
  }
  p << '"';
}

// Markdown that a renderer gives back as the same text: inline markup characters escaped
// everywhere, block markers at the start of a line, & and < as entities (no raw HTML).
void MarkdownZeile(TPuffer& p, const char* a, const char* e) {
  const char* z = a;
  while (z < e && *z == ' ') ++z;  // a renderer drops leading blanks anyway
  // Block markers: headings, quotes, lists, rules, tables.
  if (z < e && (*z == '#' || *z == '>' || *z == '-' || *z == '+' || *z == '=' || *z == '|'))
    p << '\\';
  // Marks the end of a run of digits at the line start, to catch ordered-list markers.
  const char* ziffern = z;
  while (ziffern < e && *ziffern >= '0' && *ziffern <= '9') ++ziffern;
  // Runs of plain bytes are copied whole; only the marked ones are looked at.
  static const auto besonders = [] {
    std::array<bool, 256> b{};
    for (const unsigned char c : {'&', '<', '\t', '\\', '`', '*', '_', '[', ']', '~', '|', '\r'})
      b[c] = true;
    return b;
  }();
  const char* lauf = z;
  for (const char* c = z; c < e; ++c) {
    // A '.' or ')' right after leading digits would start an ordered list; for example, "1. x" is
    // written as "1\. x".
    const bool nummer = c == ziffern && ziffern > z && (*c == '.' || *c == ')');
    if (!nummer && !besonders[static_cast<unsigned char>(*c)]) continue;
    p.Teil(lauf, c);
    lauf = c + 1;
    if (nummer) p << '\\';
    switch (*c) {
      case '&':
        p << "&amp;";
        break;
      case '<':
        p << "&lt;";
        break;
      case '\t':
        p << "&#9;";
        break;  // renderers turn a tab into blanks
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '~':
      case '|':
        p << '\\' << *c;
        break;
      case '\r':
        // Carriage returns are dropped.
        break;
      default:
        p << *c;
    }
  }
  p.Teil(lauf, e);
}

// Splits on LF and renders each line separately. Every line except the last ends with two blanks
// and a newline. An empty text produces nothing.
void Markdown(TPuffer& p, const QByteArray& t) {
  const char* a = t.constData();
  const char* const ende = a + t.size();
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(a, '\n', std::size_t(ende - a)));
    MarkdownZeile(p, a, nl ? nl : ende);
    if (!nl) break;
    p << "  \n";  // a hard line break, in every renderer
    a = nl + 1;
  }
}

// The text with every further line indented, so an entry stays one block.
void Eingerueckt(TPuffer& p, const QByteArray& t) {
  // CR is dropped and each LF is followed by two blanks; for example, "a\nb" becomes "a", LF, "
  // b".
  for (const char c : t) {
    if (c == '\r') continue;
    p << c;
    if (c == '\n') p << "  ";
  }
}

// ---- the formats

class TSchreiber {
 public:
  TSchreiber(TPuffer& p, TAusgabeFormat f) : p_(p), f_(f) {}

  void Anfang(const QString& titel) {
    const QByteArray t = titel.toUtf8();
    switch (f_) {
      case TAusgabeFormat::Markdown:
        if (!t.isEmpty()) {
          p_ << "# ";
          Markdown(p_, t);
          p_ << "\n\n";
        }
        break;
      case TAusgabeFormat::Text:
        // The underline counts QString characters, not bytes; for example, a title with one umlaut
        // in six characters gets six '=' although its UTF-8 form has seven bytes.
        if (!t.isEmpty()) p_ << t << '\n' << QByteArray(titel.size(), '=') << "\n\n";
        break;
      case TAusgabeFormat::Html:
        p_ << "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<title>";
        Html(p_, t);
        p_ << "</title>\n<style>\n"
              "body { font-family: sans-serif; max-width: 46em; margin: 2em auto; "
              "padding: 0 1em; line-height: 1.45; color: #222; }\n"
              "h1 { font-size: 1.5em; border-bottom: 2px solid #b22; padding-bottom: .2em; }\n"
              "h2 { font-size: 1.15em; margin: 1.6em 0 .3em; border-bottom: 1px solid #ccc; }\n"
              "p.feiertag { margin: .2em 0; color: #b22; }\n"
              "p.eintrag { margin: .5em 0; overflow-wrap: anywhere; }\n"
              "@media print { body { margin: 0; max-width: none; } "
              "h2 { break-after: avoid; } p.eintrag { break-inside: avoid; } }\n"
              "</style>\n</head>\n<body>\n<h1>";
        Html(p_, t);
        p_ << "</h1>\n";
        break;
      case TAusgabeFormat::Json:
        p_ << '[';
        break;
      case TAusgabeFormat::Csv:
        p_ << "\xEF\xBB\xBF"
              "index,datum,kategorie,kategorieName,text\r\n";
        break;
    }
  }

  void Tag(const QDate& datum, const QByteArray& roh, const QStringList& feiertage) {
    // A valid date gets the German heading; an invalid one shows the stored text unchanged.
    const QByteArray kopf = datum.isValid() ? TagesUeberschrift(datum).toUtf8() : roh;
    switch (f_) {
      case TAusgabeFormat::Markdown:
        p_ << "## ";
        Markdown(p_, kopf);
        p_ << "\n\n";
        for (const QString& f : feiertage) {
          p_ << '*';
          Markdown(p_, f.toUtf8());
          p_ << "*  \n";
        }
        if (!feiertage.isEmpty()) p_ << '\n';
        break;
      case TAusgabeFormat::Text:
        // Counted in characters again, by decoding the UTF-8 heading first.
        p_ << kopf << '\n' << QByteArray(QString::fromUtf8(kopf).size(), '-') << '\n';
        for (const QString& f : feiertage) p_ << "(" << f << ")\n";
        p_ << '\n';
        break;
      case TAusgabeFormat::Html:
        p_ << "<section>\n<h2>";
        Html(p_, kopf);
        p_ << "</h2>\n";
        for (const QString& f : feiertage) {
          p_ << "<p class=\"feiertag\"><em>";
          Html(p_, f.toUtf8());
          p_ << "</em></p>\n";
        }
        break;
      case TAusgabeFormat::Json:
      case TAusgabeFormat::Csv:
        break;
    }
  }

  void TagEnde() {
    if (f_ == TAusgabeFormat::Html) p_ << "</section>\n";
  }

  void Eintrag(const TAusgabeEintrag& e) {
    switch (f_) {
      case TAusgabeFormat::Markdown:
        p_ << "**";
        Markdown(p_, e.kategorieName);
        p_ << ":** ";
        Markdown(p_, e.text);
        p_ << "\n\n";
        break;
      case TAusgabeFormat::Text:
        p_ << e.kategorieName << ": ";
        Eingerueckt(p_, e.text);
        p_ << "\n\n";
        break;
      case TAusgabeFormat::Html:
        p_ << "<p class=\"eintrag\"><strong>";
        Html(p_, e.kategorieName);
        p_ << ":</strong> ";
        Html(p_, e.text);
        p_ << "</p>\n";
        break;
      case TAusgabeFormat::Json:
        // The first object follows the '[' on a new line; every later object is preceded by a
        // comma.
        p_ << (erster_ ? "\n" : ",\n") << "{\"index\":";
        p_.Zahl(e.index) << ",\"datum\":";
        Json(p_, e.datum);
        p_ << ",\"kategorie\":";
        p_.Zahl(e.kategorie) << ",\"kategorieName\":";
        Json(p_, e.kategorieName);
        p_ << ",\"text\":";
        Json(p_, e.text);
        p_ << '}';
        break;
      case TAusgabeFormat::Csv:
        p_.Zahl(e.index) << ',' << e.datum << ',';
        p_.Zahl(e.kategorie) << ',';
        Csv(p_, e.kategorieName);
        p_ << ',';
        Csv(p_, e.text);
        p_ << "\r\n";
        break;
    }
    erster_ = false;
  }

  void Ende() {
    switch (f_) {
      case TAusgabeFormat::Html:
        p_ << "</body>\n</html>\n";
        break;
      case TAusgabeFormat::Json:
        // With no entries the output is "[]" and a newline.
        p_ << (erster_ ? "]\n" : "\n]\n");
        break;
      default:
        break;
    }
  }

 private:
  TPuffer& p_;
  TAusgabeFormat f_;
  bool erster_ = true;
};

// Writes the entries from `e` on; with `nurTag` only those of e's day. `e` is left on the first
// entry not written; the result says whether there is one.
bool SchreibeBis(TSchreiber& s, TPuffer& p, TEintragsLeser& leser, TAusgabeEintrag& e, bool nurTag,
                 qint64& gezaehlt, const std::function<bool(qint64)>& fortschritt,
                 bool& abgebrochen) {
  // The day the call began with, which nurTag compares against.
  const QByteArray erster = e.datum;
  QByteArray tag;
  bool offen = false;
  for (;;) {
    if (nurTag && e.datum != erster) return true;
    // A new header opens whenever the date changes. Because the reader sorts by date first, each
    // date opens only once.
    if (!offen || e.datum != tag) {
      if (offen) s.TagEnde();
      tag = e.datum;
      const QDate d = AusgabeDatum(tag);
      s.Tag(d, tag, leser.Feiertage(d));
      offen = true;
    }
    s.Eintrag(e);
    p.Vielleicht();
    // The callback runs every 256 entries. A false result stops without TagEnde and without
    // touching `e` again.
    if (++gezaehlt % 256 == 0 && fortschritt && !fortschritt(gezaehlt)) {
      abgebrochen = true;
      return false;
    }
    // At the end of the reader the last open day is closed.
    if (!leser.Naechster(e)) {
      s.TagEnde();
      return false;
    }
  }
}

}  // namespace

// An empty reader writes only Anfang and Ende; for JSON that is "[]" and a newline.
bool SchreibeAusgabe(QIODevice& aus, TAusgabeFormat format, TEintragsLeser& leser,
                     const QString& titel, const std::function<bool(qint64)>& fortschritt) {
  TPuffer p(aus);
  TSchreiber s(p, format);
  s.Anfang(titel);
  TAusgabeEintrag e;
  qint64 gezaehlt = 0;
  bool abgebrochen = false;
  if (leser.Naechster(e)) SchreibeBis(s, p, leser, e, false, gezaehlt, fortschritt, abgebrochen);
  // After an abort, Ende and the final flush are skipped; only blocks flushed earlier have reached
  // the device.
  if (abgebrochen) return false;
  s.Ende();
  p.Leere();
  return true;
}

// ---------------------------------------------------------------- files

namespace {

// Called only for dates that passed DateinameTauglich; the name is the stored date plus the
// extension.
QString TagesDatei(const QString& ordner, const QByteArray& datum, TAusgabeFormat f) {
  return ordner + QLatin1Char('/') + QString::fromLatin1(datum) + QLatin1Char('.') +
         AusgabeEndung(f);
}

// A condition shown by a search takes precedence over the criteria.
TSuchBedingung Bedingung(const TAusgabeAuftrag& a) {
  return a.bedingung ? *a.bedingung : BaueSuchBedingung(a.kriterien);
}

// A date text that is no date must not become a path.
bool DateinameTauglich(const QByteArray& datum) {
  return AusgabeDatum(datum).isValid();
}

}  // namespace

// In single-file mode only `ziel` counts. isSymLink also catches a dangling link, for which
// exists() is false.
QStringList VorhandeneAusgabeDateien(QSqlDatabase db, const TAusgabeAuftrag& a) {
  QStringList r;
  if (!a.einzeln) {
    const QFileInfo i(a.ziel);
    if (i.exists() || i.isSymLink()) r << a.ziel;
    return r;
  }
  // A folder that does not exist yet holds no files.
  if (!QFileInfo(a.ziel).isDir()) return r;
  const TSuchBedingung b = Bedingung(a);
  // Each date matched by the condition maps to at most one file name.
  TStmt st(HandleVon(db), QStringLiteral("SELECT DISTINCT ") + TagColDatum() +
                              QStringLiteral(" FROM ") + TagTabName() + BedingungsTeil(b));
  st.Binde(b.werte);
  while (st.Schritt()) {
    const QByteArray d = st.Text(0);
    if (!DateinameTauglich(d)) continue;
    const QFileInfo i(TagesDatei(a.ziel, d, a.format));
    if (i.exists() || i.isSymLink()) r << i.filePath();
  }
  // Sorted, so the first name reported is stable.
  r.sort();
  return r;
}

bool ExportiereEintraege(QSqlDatabase db, const TAusgabeAuftrag& a) {
  const QString praefix =
      QCoreApplication::translate("eintragsausgabe", "Fehler beim Exportieren der Einträge.");
  // Returns false, so `return melde(...)` reports and fails in one step.
  const auto melde = [&](const QString& grund) {
    ZeigeFehler(grund.isEmpty() ? praefix : praefix + CRLF + grund);
    return false;
  };
  try {
    if (!a.einzeln) {
      const auto inhalt = [&](QIODevice& f) {
        TEintragsLeser leser(db, Bedingung(a));
        return SchreibeAusgabe(f, a.format, leser, a.titel);
      };
      if (const std::optional<QString> grund = SchreibeUeberTeil(a.ziel, inhalt, a.ueberschreiben))
        return melde(*grund);
      return true;
    }
    // Per-day export is refused for other formats before anything is created.
    if (!AusgabeEinzelnMoeglich(a.format))
      return melde(QCoreApplication::translate(
          "eintragsausgabe", "Eine Datei je Tag gibt es nur für Markdown und Text."));
    const QFileInfo ordner(a.ziel);
    if (ordner.exists() && !ordner.isDir())
      return melde(
          QCoreApplication::translate("eintragsausgabe", "„%1“ ist kein Ordner.").arg(a.ziel));
    if (!ordner.exists() && !QDir().mkdir(a.ziel))
      return melde(QCoreApplication::translate("eintragsausgabe",
                                               "Der Ordner „%1“ kann nicht angelegt werden.")
                       .arg(a.ziel));
    // Every target is checked before any file is written, so a refusal leaves the folder
    // unchanged.
    if (!a.ueberschreiben) {
      const QStringList da = VorhandeneAusgabeDateien(db, a);
      if (!da.isEmpty())
        return melde(
            QCoreApplication::translate(
                "eintragsausgabe", "Die Datei „%1“ existiert schon. Es wurde nichts geschrieben.")
                .arg(da.constFirst()));
    }
    // One reader serves all day files; each call of `inhalt` writes one day and leaves `e` on the
    // next day's first entry.
    TEintragsLeser leser(db, Bedingung(a));
    TAusgabeEintrag e;
    bool weiter = leser.Naechster(e);
    while (weiter) {
      if (!DateinameTauglich(e.datum)) {
        // A date the program never writes: skipped, not turned into a file name.
        weiter = leser.Naechster(e);
        continue;
      }
      const QString datei = TagesDatei(a.ziel, e.datum, a.format);
      const auto inhalt = [&](QIODevice& f) {
        TPuffer p(f);
        TSchreiber s(p, a.format);
        s.Anfang(a.titel);
        qint64 n = 0;
        bool abgebrochen = false;
        // With nurTag the result says whether another entry follows, which drives the outer loop.
        weiter = SchreibeBis(s, p, leser, e, true, n, {}, abgebrochen);
        s.Ende();
        p.Leere();
        return true;
      };
      if (const std::optional<QString> grund = SchreibeUeberTeil(datei, inhalt, a.ueberschreiben))
        return melde(*grund);
    }
    return true;
  } catch (const std::bad_alloc& e) {
    return melde(TSqlZugriff::AusnahmeText(e));
  } catch (const EZfFehler& e) {
    return melde(e.text());
  }
}
