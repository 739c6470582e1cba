#include "core/calendarfile/sqldump.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/dateizugang.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/textformen.h"
#include "core/settings/uhr.h"

namespace {

QString FehlerVon(sqlite3* h) {
  return Tkdmod::FehlerText(h);
}

// The calendar query is closed so that no open statement of it locks a table we read or drop.
sqlite3* KalenderHandle() {
  kdmod->kalQry().finish();
  sqlite3* h = Tkdmod::Handle(kdmod->kalConn());
  if (!h) throw EZfFehler(QCoreApplication::translate("sqldump", "Es ist kein Kalender geöffnet."));
  return h;
}

class TAnweisung {
 public:
  TAnweisung(sqlite3* h, const QString& sql) {
    const QByteArray u = sql.toUtf8();
    if (sqlite3_prepare_v2(h, u.constData(), int(u.size()), &st_, nullptr) != SQLITE_OK)
      throw EZfFehler(FehlerVon(h));
  }
  ~TAnweisung() { sqlite3_finalize(st_); }
  Q_DISABLE_COPY_MOVE(TAnweisung)
  operator sqlite3_stmt*() const { return st_; }
  // By name, so a table whose columns were created in another order is still read right.
  int Spalte(const QByteArray& name) const {
    for (int i = 0; i < sqlite3_column_count(st_); ++i)
      if (sqlite3_stricmp(sqlite3_column_name(st_, i), name.constData()) == 0) return i;
    throw EZfFehler(QCoreApplication::translate("sqldump", "Die Spalte %1 fehlt.")
                        .arg(QString::fromUtf8(name)));
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// ---------------------------------------------------------------- writing

// Collects lines and hands them to the device in large blocks.
class TAusgabe {
 public:
  explicit TAusgabe(QIODevice& d) : d_(d) { puf_.reserve(kBlock + std::size_t{64} * 1024); }
  Q_DISABLE_COPY_MOVE(TAusgabe)
  std::string& Puffer() { return puf_; }
  void ZeilenEnde() {
    puf_.append("\r\n", 2);
    if (puf_.size() >= kBlock) Leere();
  }
  void Leere() {
    if (puf_.empty()) return;
    errno = 0;
    if (d_.write(puf_.data(), qint64(puf_.size())) != qint64(puf_.size()))
      throw ESchreibFehler{errno};
    puf_.clear();
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{256} * 1024;
  QIODevice& d_;
  std::string puf_;
};

}  // namespace

bool GueltigesUtf8(std::string_view t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const auto* const ende = p + t.size();
  while (p < ende) {
    // Eight ASCII bytes at a time: most text is.
    if (ende - p >= 8) {
      std::uint64_t acht;
      std::memcpy(&acht, p, 8);
      if ((acht & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int folge;
    unsigned min, max = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      folge = 1;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      folge = 2;
      min = c == 0xE0 ? 0xA0 : 0x80;
      if (c == 0xED) max = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      folge = 3;
      min = c == 0xF0 ? 0x90 : 0x80;
      if (c == 0xF4) max = 0x8F;
    } else {
      return false;  // a continuation byte, or a lead byte that is never valid
    }
    if (ende - p <= folge || p[1] < min || p[1] > max) return false;
    for (int i = 2; i <= folge; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += folge + 1;
  }
  return true;
}

namespace {

// A text as an SQL literal. A NUL byte would end the line for the engine and the shell alike,
// and a lone surrogate or other broken UTF-8 has no place in a UTF-8 file: such a text is
// written as its bytes in hex, which both read back as the same text.
void Literal(std::string& s, std::string_view t) {
  if (t.find('\0') != std::string_view::npos || !GueltigesUtf8(t)) {
    static constexpr char ziffern[] = "0123456789ABCDEF";
    s += "CAST(X'";
    for (const char c : t) {
      s.push_back(ziffern[static_cast<unsigned char>(c) >> 4]);
      s.push_back(ziffern[static_cast<unsigned char>(c) & 15]);
    }
    s += "' AS TEXT)";
    return;
  }
  s.push_back('\'');
  for (std::size_t p; (p = t.find('\'')) != std::string_view::npos; t.remove_prefix(p + 1)) {
    s.append(t.substr(0, p + 1));
    s.push_back('\'');
  }
  s.append(t);
  s.push_back('\'');
}

void KodiertesLiteral(std::string& s, std::string_view t) {
  // KodiereText only touches line breaks and trailing characters below 33; most texts have
  // neither and are written as they are. Broken UTF-8 cannot pass through a QString unchanged,
  // so its bytes are written as they are stored.
  if (t.empty() ||
      (static_cast<unsigned char>(t.back()) >= 33 && !std::memchr(t.data(), '\n', t.size()) &&
       !std::memchr(t.data(), '\r', t.size())) ||
      !GueltigesUtf8(t)) {
    Literal(s, t);
    return;
  }
  QString k = KodiereText(QString::fromUtf8(t.data(), qsizetype(t.size())));
  // A lone CR or LF left over would end the dump line in the middle of the statement.
  k.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
  k.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  const QByteArray u = k.toUtf8();
  Literal(s, std::string_view(u.constData(), std::size_t(u.size())));
}

std::string_view Text(sqlite3_stmt* st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return p ? std::string_view(p, std::size_t(sqlite3_column_bytes(st, i))) : std::string_view();
}

void Zahl(std::string& s, long long z) {
  char b[24];
  const auto r = std::to_chars(b, b + sizeof b, z);
  s.append(b, r.ptr);
}

enum class TWert {
  Nummer,         // running number of the line, not the stored value
  Zahl,           // integer, NULL as 0
  Text,           // literal, NULL as ''
  Kodiert,        // literal of the stored form
  DatumOderNull,  // literal, NULL stays NULL
};

struct TSpalte {
  QByteArray name;
  TWert art;
};

// The statement text cut at its ? placeholders, as UTF-8.
std::vector<std::string> Teile(const QString& vorlage) {
  const QByteArray u = vorlage.toUtf8();
  std::vector<std::string> teile(1);
  for (const char c : u) {
    if (c == '?')
      teile.emplace_back();
    else
      teile.back() += c;
  }
  return teile;
}

QString ExportAbgebrochen() {
  return QCoreApplication::translate(
      "sqldump", "Der Export wurde abgebrochen; es wurde keine Datei angelegt.");
}

// One forward pass over the query; every row becomes one line of `vorlage`.
void SchreibeZeilen(QIODevice& aus, const QString& sql, const QString& vorlage,
                    std::initializer_list<TSpalte> spalten, TFortschritt* f) {
  sqlite3* h = KalenderHandle();
  const std::vector<std::string> teile = Teile(vorlage);
  Q_ASSERT(teile.size() == spalten.size() + 1);
  TAnweisung st(h, sql);
  std::vector<std::pair<TWert, int>> plan;
  for (const TSpalte& s : spalten)
    plan.emplace_back(s.art, s.art == TWert::Nummer ? -1 : st.Spalte(s.name));

  TAusgabe a(aus);
  std::string& z = a.Puffer();
  long long nummer = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++nummer;
    z += teile[0];
    for (std::size_t k = 0; k < plan.size(); ++k) {
      const auto [art, i] = plan[k];
      switch (art) {
        case TWert::Nummer:
          Zahl(z, nummer);
          break;
        case TWert::Zahl:
          Zahl(z, sqlite3_column_int64(st, i));
          break;
        case TWert::Text:
          Literal(z, Text(st, i));
          break;
        case TWert::Kodiert:
          KodiertesLiteral(z, Text(st, i));
          break;
        case TWert::DatumOderNull:
          if (sqlite3_column_type(st, i) == SQLITE_NULL)
            z += "NULL";
          else
            Literal(z, Text(st, i));
          break;
      }
      z += teile[k + 1];
    }
    a.ZeilenEnde();
    if (f && !f->Weiter()) throw EAbgebrochen(ExportAbgebrochen());
  }
  if (rc != SQLITE_DONE) throw EZfFehler(FehlerVon(h));
  a.Leere();
}

// The rows of SELECT * FROM TAGEBUCH <bedingung> ORDER BY DATUM, KATEGORIE, in the same order
// (ties in table order, as that statement gives them). Sorting whole rows spills the texts
// into temporary files; sorting only the keys and reading each row by its primary key does
// not. The LIMIT keeps the sorted subquery from being flattened, CROSS JOIN keeps it the
// outer loop.
bool SchreibeTagebuch(QIODevice& aus, const QString& bedingung, TFortschritt* f) {
  const QString index = TagColIndex();
  const QString sql = QStringLiteral("SELECT T.* FROM (SELECT ") + index +
                      QStringLiteral(" AS r FROM ") + TagTabName() + bedingung +
                      QStringLiteral(" ORDER BY ") + TagColDatum() + QStringLiteral(", ") +
                      KatColKategorie() + QStringLiteral(", ") + index +
                      QStringLiteral(" LIMIT -1) AS S CROSS JOIN ") + TagTabName() +
                      QStringLiteral(" AS T ON T.") + index + QStringLiteral(" = S.r");
  SchreibeZeilen(aus, sql, SQLTagInsert(),
                 {{TagColIndex().toUtf8(), TWert::Nummer},
                  {TagColDatum().toUtf8(), TWert::Text},
                  {TagColKategorie().toUtf8(), TWert::Zahl},
                  {TagColEreignis().toUtf8(), TWert::Kodiert}},
                 f);
  return true;
}

}  // namespace

bool GibNamen(const QByteArray& teil, const QByteArray& ziel) {
  if (::renameat2(AT_FDCWD, teil.constData(), AT_FDCWD, ziel.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // File systems without that kind of rename: a second link is refused just the same.
  if (::link(teil.constData(), ziel.constData()) != 0) return false;
  ::unlink(teil.constData());
  return true;
}

namespace {

bool Exportiere(const QString& datei, bool (*eintraege)(QIODevice&, TFortschritt*),
                bool nurBesondereTage, TFortschritt* fortschritt) {
  const QString praefix =
      QCoreApplication::translate("sqldump", "Fehler beim Exportieren des Kalenders.");
  bool abgebrochen = false;
  // A statement that fails goes on to SchreibeUeberTeil, which gives its reason.
  const auto inhalt = [eintraege, nurBesondereTage, fortschritt, &abgebrochen](QIODevice& f) {
    try {
      if (fortschritt)
        fortschritt->Beginne(
            QCoreApplication::translate("sqldump", "Der Kalender wird exportiert …"),
            ZaehleExportZeilen(nurBesondereTage));
      const bool ok =
          SchreibeSchema(f) && SchreibeKontakte(f, fortschritt) && eintraege(f, fortschritt);
      // Stopped at the very end, it still leaves no file.
      if (ok && fortschritt && !fortschritt->Melde(fortschritt->Gesamt()))
        throw EAbgebrochen(ExportAbgebrochen());
      return ok;
    } catch (const EAbgebrochen&) {
      abgebrochen = true;
      return false;
    }
  };
  if (const std::optional<QString> grund = SchreibeUeberTeil(datei, inhalt, false)) {
    if (abgebrochen)
      ZeigeInfo(ExportAbgebrochen());
    else
      ZeigeFehler(grund->isEmpty() ? praefix : praefix + CRLF + *grund);
    return false;
  }
  return true;
}

}  // namespace

std::optional<QString> SchreibeUeberTeil(const QString& datei,
                                         const std::function<bool(QIODevice&)>& inhalt,
                                         bool ersetzen) {
  const QFileInfo vorhanden(datei);
  if ((vorhanden.exists() || vorhanden.isSymLink()) && !ersetzen)
    return QCoreApplication::translate(
               "sqldump", "Die Datei „%1“ existiert schon. Es wurde nichts geschrieben.")
        .arg(datei);
  // Only a file is replaced, never a folder, a device or what a link points to.
  if (ersetzen && (vorhanden.isSymLink() || (vorhanden.exists() && !vorhanden.isFile())))
    return QCoreApplication::translate("zfcli", "„%1“ ist keine gewöhnliche Datei.").arg(datei);
  const auto nichtAngelegt = [&](int fehler) {
    return QCoreApplication::translate("sqldump", "Die Datei „%1“ kann nicht angelegt werden: %2")
        .arg(datei, Tkdmod::DateiFehlerText(fehler));
  };
  // Written beside the target under a hidden name and renamed only when complete and on the
  // disk: a killed or failed export leaves no file under the name a later import would take.
  const QFileInfo ziel(datei);
  QTemporaryFile f(ziel.absolutePath() + QStringLiteral("/.") + ziel.fileName() +
                   QStringLiteral(".XXXXXX.teil"));
  errno = 0;
  if (!f.open()) return nichtAngelegt(errno);
  try {
    if (!inhalt(f)) return QString();
    errno = 0;
    if (!f.flush() || ::fsync(f.handle()) != 0) throw ESchreibFehler{errno};
  } catch (const ESchreibFehler& s) {
    // The disk, not the calendar: say what to do about it.
    return s.fehlernummer ? Tkdmod::DateiFehlerText(s.fehlernummer) : QString();
  } catch (const std::bad_alloc& e) {
    return Tkdmod::AusnahmeText(e);
  } catch (const EZfFehler& e) {
    return e.text();
  } catch (const std::exception&) {
    return QString();
  }
  const QByteArray teil = QFile::encodeName(f.fileName()),
                   name = QFile::encodeName(ziel.absoluteFilePath());
  if (ersetzen ? ::rename(teil.constData(), name.constData()) != 0 : !GibNamen(teil, name))
    return nichtAngelegt(errno);
  // The file has its name now; the temporary name must not be removed any more.
  f.setAutoRemove(false);
  // Readable like any file the user writes, not only by the owner as a temporary file is.
  const mode_t maske = ::umask(0);
  ::umask(maske);
  ::chmod(name.constData(), 0666 & ~maske);
  return std::nullopt;
}

namespace {

// ---------------------------------------------------------------- reading

// Hands out the lines of a file one at a time; a line ends at CR LF, a lone LF or a lone CR.
// A line longer than kGrenze is refused when it reaches that length, so a file without line
// ends never takes more memory than that.
class TZeilenLeser {
 public:
  static constexpr std::size_t kGrenze = std::size_t(64) << 20;
  explicit TZeilenLeser(QFile& f) : f_(f), puf_(kBlock, '\0') {}

  bool Naechste(std::string_view& zeile) {
    for (;;) {
      for (; such_ < fuell_; ++such_) {
        const char c = puf_[such_];
        if (c != '\n' && c != '\r') continue;
        if (c == '\r' && such_ + 1 == fuell_ && !eof_) break;  // an LF may follow
        zeile = std::string_view(puf_.data() + pos_, such_ - pos_);
        const bool paar = c == '\r' && such_ + 1 < fuell_ && puf_[such_ + 1] == '\n';
        pos_ = such_ = such_ + (paar ? 2 : 1);
        ++nummer_;
        return true;
      }
      if (such_ - pos_ > kGrenze) ZuLang();
      if (eof_) {
        if (pos_ == fuell_) return false;
        zeile = std::string_view(puf_.data() + pos_, fuell_ - pos_);
        pos_ = such_ = fuell_;
        ++nummer_;
        return true;
      }
      Fuelle();
    }
  }
  // The number of the line handed out last.
  qint64 Nummer() const { return nummer_; }
  // The bytes of the file up to the end of that line.
  qint64 Gelesen() const { return vorne_ + qint64(pos_); }

 private:
  [[noreturn]] void ZuLang() const {
    throw EZfFehler(
        QCoreApplication::translate("sqldump", "Zeile %1: %2")
            .arg(nummer_ + 1)
            .arg(QCoreApplication::translate(
                "sqldump",
                "Die Zeile ist länger als 64 MiB. So lange Zeilen schreibt Zeitfalke nicht; die "
                "Datei ist wohl kein SQL-Dump.")));
  }
  void Fuelle() {
    vorne_ += qint64(pos_);
    const std::size_t rest = fuell_ - pos_;
    std::memmove(puf_.data(), puf_.data() + pos_, rest);
    such_ -= pos_;
    fuell_ = rest;
    pos_ = 0;
    if (puf_.size() - fuell_ < kBlock / 2)
      puf_.resize(std::min(puf_.size() * 2, kGrenze + 2 * kBlock));
    errno = 0;
    const qint64 n = f_.read(puf_.data() + fuell_, qint64(puf_.size() - fuell_));
    if (n < 0) throw EZfFehler(errno ? Tkdmod::DateiFehlerText(errno) : f_.errorString());
    if (n == 0) eof_ = true;
    fuell_ += std::size_t(n);
    if (!bomGeprueft_ && (fuell_ >= 3 || eof_)) {
      bomGeprueft_ = true;
      if (fuell_ >= 3 && std::memcmp(puf_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = such_ = 3;
    }
  }

  static constexpr std::size_t kBlock = std::size_t{64} * 1024;
  QFile& f_;
  std::string puf_;
  std::size_t pos_ = 0, such_ = 0, fuell_ = 0;
  qint64 nummer_ = 0;
  qint64 vorne_ = 0;  // the file's offset of puf_[0]
  bool eof_ = false, bomGeprueft_ = false;
};

bool Kalendertabelle(const char* n) {
  return n && (sqlite3_stricmp(n, "TAGEBUCH") == 0 || sqlite3_stricmp(n, "CATEGORY") == 0 ||
               sqlite3_stricmp(n, "KONTAKTE") == 0);
}

bool Schematabelle(const char* n) {
  return n &&
         (sqlite3_stricmp(n, "sqlite_master") == 0 || sqlite3_stricmp(n, "sqlite_schema") == 0);
}

// What the authorizer saw while one statement was prepared, and the rows it inserted.
struct TPruefung {
  bool verweigert = false;
  bool index = false;
  bool eigen = false;  // the import's own check runs, not a line of the dump
  std::string geloescht;
  std::vector<sqlite3_int64> eintraege, kontakte;
  std::unique_ptr<TAnweisung> lesen;  // the check's own statement, kept for every line
  void Neu() {
    verweigert = index = false;
    geloescht.clear();
    eintraege.clear();
    kontakte.clear();
  }
};

// A dump is data: DROP TABLE, CREATE TABLE, CREATE INDEX and INSERT on the three calendar
// tables, plus the schema bookkeeping the engine does for them. Everything else is denied.
int PruefeAnweisung(void* p, int code, const char* a1, const char* a2, const char* datenbank,
                    const char* ausloeser) {
  auto& z = *static_cast<TPruefung*>(p);
  if (z.eigen) return SQLITE_OK;
  const bool erlaubt = [&] {
    // Nothing runs from inside a trigger or view, and only the main database is the calendar.
    if (ausloeser || !datenbank || std::strcmp(datenbank, "main") != 0) return false;
    switch (code) {
      case SQLITE_CREATE_TABLE:
        return Kalendertabelle(a1);
      case SQLITE_INSERT:
        return Kalendertabelle(a1) || Schematabelle(a1);
      case SQLITE_DROP_TABLE:
        if (!Kalendertabelle(a1)) return false;
        z.geloescht = a1;
        return true;
      case SQLITE_CREATE_INDEX:
        z.index = Kalendertabelle(a2);
        return z.index;
      case SQLITE_DELETE:  // rows go with the dropped table
        return Schematabelle(a1) ||
               (!z.geloescht.empty() && a1 && sqlite3_stricmp(a1, z.geloescht.c_str()) == 0);
      case SQLITE_UPDATE:
        return Schematabelle(a1);
      case SQLITE_READ:  // a new index reads its table
        return Schematabelle(a1) || (z.index && Kalendertabelle(a1));
      case SQLITE_REINDEX:
        return z.index;
      default:
        return false;
    }
  }();
  if (!erlaubt) z.verweigert = true;
  return erlaubt ? SQLITE_OK : SQLITE_DENY;
}

// Every inserted row's key, checked once its statement has run (the hook may not read).
void MerkeZeile(void* p, int art, const char* datenbank, const char* tabelle,
                sqlite3_int64 schluessel) {
  auto& z = *static_cast<TPruefung*>(p);
  if (art != SQLITE_INSERT || !datenbank || std::strcmp(datenbank, "main") != 0) return;
  if (sqlite3_stricmp(tabelle, "TAGEBUCH") == 0)
    z.eintraege.push_back(schluessel);
  else if (sqlite3_stricmp(tabelle, "KONTAKTE") == 0)
    z.kontakte.push_back(schluessel);
}

// Holds the authorizer on the connection while the dump's lines run. ATTACH is denied there
// anyway; no attached database also keeps VACUUM INTO (which the authorizer never sees) from
// writing a copy anywhere.
class TDumpWache {
 public:
  explicit TDumpWache(sqlite3* h) : h_(h) {
    sqlite3_set_authorizer(h_, &PruefeAnweisung, &pruefung);
    sqlite3_update_hook(h_, &MerkeZeile, &pruefung);
    altLimit_ = sqlite3_limit(h_, SQLITE_LIMIT_ATTACHED, 0);
  }
  ~TDumpWache() {
    pruefung.lesen.reset();
    sqlite3_limit(h_, SQLITE_LIMIT_ATTACHED, altLimit_);
    sqlite3_update_hook(h_, nullptr, nullptr);
    sqlite3_set_authorizer(h_, nullptr, nullptr);
  }
  Q_DISABLE_COPY_MOVE(TDumpWache)
  TPruefung pruefung;

 private:
  sqlite3* h_;
  int altLimit_ = 0;
};

EZfFehler ZeilenFehler(qint64 nr, const QString& text) {
  return EZfFehler(QCoreApplication::translate("sqldump", "Zeile %1: %2").arg(nr).arg(text));
}

QString IndexFehler(sqlite3_int64 index) {
  return QCoreApplication::translate("sqldump",
                                     "Der Index %1 liegt nicht zwischen 1 und 2147483647.")
      .arg(index);
}

// The program reads indexes and categories as 32-bit numbers and every date as a real day:
// a row that is none of these is refused with its line instead of being shown wrong later.
void PruefeZeilen(sqlite3* h, TPruefung& z, qint64 nr) {
  for (const sqlite3_int64 k : z.kontakte)
    if (k < 1 || k > Tkdmod::MaxIndex) throw ZeilenFehler(nr, IndexFehler(k));
  if (z.eintraege.empty()) return;
  z.eigen = true;
  const auto ende = qScopeGuard([&z] { z.eigen = false; });
  // Prepared once; SQLite prepares it again by itself after the dump recreated the table.
  if (!z.lesen) {
    z.lesen = std::make_unique<TAnweisung>(
        h, QStringLiteral("SELECT KATEGORIE, DATUM FROM \"TAGEBUCH\" WHERE TAGINDEX = ?;"));
  }
  sqlite3_stmt* st = *z.lesen;
  for (const sqlite3_int64 e : z.eintraege) {
    if (e < 1 || e > Tkdmod::MaxIndex) throw ZeilenFehler(nr, IndexFehler(e));
    sqlite3_bind_int64(st, 1, e);
    const int rc = sqlite3_step(st);
    const auto zurueck = qScopeGuard([st] { sqlite3_reset(st); });
    if (rc != SQLITE_ROW) throw ZeilenFehler(nr, FehlerVon(h));
    const sqlite3_int64 kat = sqlite3_column_int64(st, 0);
    if (sqlite3_column_type(st, 0) != SQLITE_INTEGER || kat < 1 || kat > 22)
      throw ZeilenFehler(nr, Tkdmod::KategorieFehler(QString::fromUtf8(Text(st, 0))));
    const std::string_view datum = Text(st, 1);
    if (sqlite3_column_type(st, 1) != SQLITE_TEXT || !Tkdmod::IstDatumText(datum))
      throw ZeilenFehler(
          nr, Tkdmod::KeinDatumFehler(QString::fromUtf8(datum.data(), qsizetype(datum.size()))));
  }
}

// Runs every statement of one line; an empty line or a comment runs nothing.
void FuehreZeileAus(sqlite3* h, TPruefung& z, std::string_view zeile, qint64 nr) {
  const char* p = zeile.data();
  const char* const ende = p + zeile.size();
  const QString nichtErlaubt =
      QCoreApplication::translate("sqldump", "Diese Anweisung gehört nicht in einen SQL-Dump.");
  while (p < ende) {
    z.Neu();
    sqlite3_stmt* roh = nullptr;
    const char* rest = nullptr;
    const int rc =
        sqlite3_prepare_v2(h, p, int(std::min<std::ptrdiff_t>(ende - p, INT_MAX)), &roh, &rest);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(roh, &sqlite3_finalize);
    if (rc != SQLITE_OK) throw ZeilenFehler(nr, z.verweigert ? nichtErlaubt : FehlerVon(h));
    if (st && sqlite3_stmt_isexplain(st.get())) throw ZeilenFehler(nr, nichtErlaubt);
    if (st) {
      int s;
      while ((s = sqlite3_step(st.get())) == SQLITE_ROW) {
      }
      if (s != SQLITE_DONE) throw ZeilenFehler(nr, FehlerVon(h));
      PruefeZeilen(h, z, nr);
    }
    // The engine stops reading at a NUL byte.
    if (!rest || rest <= p)
      throw ZeilenFehler(
          nr, QCoreApplication::translate("sqldump", "Die Zeile enthält ein Nullzeichen."));
    p = rest;
  }
}

// Written only when different, so an import that ran nothing leaves the file as it was.
void SetzeKennung(sqlite3* h, const QString& lesen, std::uint32_t soll, const QString& setzen) {
  {
    TAnweisung st(h, lesen);
    if (sqlite3_step(st) != SQLITE_ROW) throw EZfFehler(FehlerVon(h));
    if (std::uint32_t(sqlite3_column_int64(st, 0)) == soll) return;
  }
  if (sqlite3_exec(h, setzen.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
    throw EZfFehler(FehlerVon(h));
}

}  // namespace

bool SchreibeSchema(QIODevice& aus) {
  QStringList zeilen{SQLTagDrop(),   SQLKatDrop(),  SQLKonDrop(),  SQLTagCreate(), SQLKatCreate(),
                     SQLKonCreate(), SQLTagIndex(), SQLKatIndex(), SQLKonIndex()};
  zeilen << SQLKatInsert();
  TAusgabe a(aus);
  for (const QString& z : std::as_const(zeilen)) {
    const QByteArray u = z.toUtf8();
    a.Puffer().append(u.constData(), std::size_t(u.size()));
    a.ZeilenEnde();
  }
  a.Leere();
  return true;
}

bool SchreibeKontakte(QIODevice& aus, TFortschritt* f) {
  SchreibeZeilen(aus, SQLKonEntries(), SQLKonExport(),
                 {{"KONINDEX", TWert::Nummer},
                  {"KNAME", TWert::Text},
                  {"KVORN", TWert::Text},
                  {"KKATEG", TWert::Zahl},
                  {"KGEB", TWert::DatumOderNull},
                  {"KNOTIZ", TWert::Kodiert},
                  {"KFEMME", TWert::Zahl},
                  {"KPRIVAT", TWert::Zahl},
                  {"KTEL", TWert::Text},
                  {"KFUNK", TWert::Text},
                  {"KMAIL", TWert::Text},
                  {"KWEB", TWert::Text},
                  {"KPLZ", TWert::Text},
                  {"KORT", TWert::Text},
                  {"KSTRASSE", TWert::Text}},
                 f);
  return true;
}

bool SchreibeEintraege(QIODevice& aus, TFortschritt* f) {
  return SchreibeTagebuch(aus, QString(), f);
}

bool SchreibeBesondereTage(QIODevice& aus, TFortschritt* f) {
  return SchreibeTagebuch(
      aus, QStringLiteral(" WHERE ") + TagColKategorie() + QStringLiteral(" = 22"), f);
}

bool ExportKalender(const QString& datei, TFortschritt* f) {
  return Exportiere(datei, &SchreibeEintraege, false, f);
}

bool ExportKontakteFeiertage(const QString& datei, TFortschritt* f) {
  return Exportiere(datei, &SchreibeBesondereTage, true, f);
}

qint64 ZaehleExportZeilen(bool nurBesondereTage) {
  sqlite3* h = KalenderHandle();
  // Counted along an index only: without one, counting would read the whole file once more.
  const auto indexZahl = [h](const char* tabelle, const char* spalte, const QString& zaehlen) {
    TAnweisung hat(h, QStringLiteral("SELECT 1 FROM sqlite_master AS m, pragma_index_info(m.name) "
                                     "AS i WHERE m.type = 'index' AND m.tbl_name = ? AND "
                                     "i.seqno = 0 AND i.name = ?;"));
    sqlite3_bind_text(hat, 1, tabelle, -1, SQLITE_STATIC);
    sqlite3_bind_text(hat, 2, spalte, -1, SQLITE_STATIC);
    if (sqlite3_step(hat) != SQLITE_ROW) return qint64(-1);
    TAnweisung st(h, zaehlen);
    return sqlite3_step(st) == SQLITE_ROW ? qint64(sqlite3_column_int64(st, 0)) : qint64(-1);
  };
  const qint64 kontakte =
      indexZahl("KONTAKTE", "KONINDEX", QStringLiteral("SELECT count(*) FROM \"KONTAKTE\";"));
  const qint64 eintraege =
      nurBesondereTage
          ? indexZahl("TAGEBUCH", "KATEGORIE",
                      QStringLiteral("SELECT count(*) FROM \"TAGEBUCH\" WHERE KATEGORIE = 22;"))
          : indexZahl("TAGEBUCH", "TAGINDEX", QStringLiteral("SELECT count(*) FROM \"TAGEBUCH\";"));
  return kontakte < 0 || eintraege < 0 ? 0 : kontakte + eintraege;
}

bool ImportDump(const QString& datei, TFortschritt* fortschritt) {
  QSqlDatabase db = kdmod->kalConn();
  sqlite3* h = nullptr;
  std::optional<TOffenerKalender::TSchreibung> schreibung;
  try {
    if (kdmod->Kalender().NurLesen()) throw EZfFehler(Tkdmod::NurLesenText());
    h = KalenderHandle();
    // A pipe or a device would block the import for ever, or never end; checked on the opened
    // file, so none can be swapped in after the look. A dump may be as large as it likes.
    QFile f;
    QString grund;
    switch (OeffneZumLesen(f, datei, std::numeric_limits<qint64>::max(), &grund)) {
      case TLesbar::Ja:
        break;
      case TLesbar::Fehlt:
      case TLesbar::Fehler:
        throw EZfFehler(
            QCoreApplication::translate("sqldump", "Die Datei „%1“ kann nicht gelesen werden: %2")
                .arg(datei, Tkdmod::DateiFehlerText(errno)));
      default:
        throw EZfFehler(grund);
    }
    // One transaction for all lines, into the file that is at the path now (should another have
    // been renamed over it); the caller copied the calendar before.
    schreibung.emplace(
        kdmod->Kalender().Beginne(db, kdmod->kalQry(), TSchreibArt::Gesichert, false));
    h = KalenderHandle();
    // The dump drops the table and with it the program's own indexes: they come back.
    const bool zusatzIndexe = Tkdmod::HatZusatzIndexe(h);
    const QString abgebrochen = QCoreApplication::translate(
        "sqldump", "Der Import wurde abgebrochen; der Kalender ist unverändert.");
    {
      const qint64 groesse = f.size();
      if (fortschritt)
        fortschritt->Beginne(
            QCoreApplication::translate("sqldump", "Der Kalender wird importiert …"), groesse);
      TDumpWache wache(h);
      TZeilenLeser leser(f);
      std::string_view zeile;
      while (leser.Naechste(zeile)) {
        FuehreZeileAus(h, wache.pruefung, zeile, leser.Nummer());
        if (fortschritt && !fortschritt->Melde(leser.Gelesen())) throw EAbgebrochen(abgebrochen);
      }
      if (fortschritt && !fortschritt->Melde(groesse)) throw EAbgebrochen(abgebrochen);
    }
    // Inside the same transaction, so a failure here also leaves the file untouched.
    if (zusatzIndexe) {
      if (fortschritt)
        fortschritt->Beginne(
            QCoreApplication::translate("sqldump", "Die Indexe des Kalenders werden angelegt …"),
            0);
      const TSqlFortschritt sql(h, fortschritt);
      try {
        Tkdmod::LegeZusatzIndexeAn(h);
      } catch (const EZfFehler&) {
        if (sql.Abgebrochen()) throw EAbgebrochen(abgebrochen);
        throw;
      }
      // Asked too late to interrupt the statement: still before the commit.
      if (sql.Abgebrochen()) throw EAbgebrochen(abgebrochen);
    }
    SetzeKennung(h, QStringLiteral("PRAGMA user_version;"), NutzerID, NutzerPragma());
    SetzeKennung(h, QStringLiteral("PRAGMA application_id;"), ProgrammID, ProgramPragma());
    schreibung->Bestaetige();
    return true;
  } catch (const std::exception& e) {
    QString text = Tkdmod::AusnahmeText(e);
    // At once, not when the calendar is closed: the file stays exactly as before.
    kdmod->kalQry().finish();
    bool zurueck = true;
    try {
      if (schreibung)
        schreibung->Verwirf();
      else if (h)
        Tkdmod::Verwirf(db);
    } catch (const EZfFehler& z) {
      text += CRLF + z.text();
      zurueck = false;
    }
    // Stopped by the user: nothing went wrong, and nothing changed.
    if (zurueck && dynamic_cast<const EAbgebrochen*>(&e)) {
      ZeigeInfo(text);
      return false;
    }
    ZeigeFehler(QCoreApplication::translate("sqldump", "Fehler beim Importieren des Kalenders.") +
                CRLF + text);
    return false;
  }
}

TKalenderInhalt ZaehleInhalt() {
  QSqlQuery& q = kdmod->kalQry();
  TKalenderInhalt r;
  r.eintraege = Tkdmod::LeseZahl(q, QStringLiteral("SELECT count(*) FROM \"TAGEBUCH\";"));
  r.kontakte = Tkdmod::LeseZahl(q, QStringLiteral("SELECT count(*) FROM \"KONTAKTE\";"));
  return r;
}

QString DumpDateiName(TDumpArt art) {
  const QDateTime t = Jetzt();
  return (art == TDumpArt::Kalender ? QStringLiteral("kalback ") : QStringLiteral("kontfeier ")) +
         Formatiere(QStringLiteral("%.4d_%.2d_%.2d %.2d_%.2d.sql"),
                    {t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                     t.time().minute()});
}
