#include "core/search/textindex.h"
#include "core/krypto/kryptovfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/calendarfile/dateistand.h"
#include "core/calendarfile/sqltexte.h"
#include "core/kalender/sqlzugriff.h"
#include "core/search/textvergleich.h"
#include "core/settings/arbeitsspeicher.h"
#include "core/settings/dateizugang.h"
#include "core/settings/fortschritt.h"
#include "core/settings/hintergrund.h"
#include "core/settings/meldung.h"
#include "core/settings/teildatei.h"

namespace TextIndex {
namespace {

// Bumped when what the index holds changes; an index of another version is built anew.
constexpr int kFormat = 1;
// Texts read per transaction while building.
constexpr int kBlock = 500;
// More changed entries than this in one commit or since the build: built anew instead.
constexpr std::size_t kHoechstens = 20000;
// More candidates than this share of the entries: the plain search is as quick.
constexpr double kAnteil = 0.3;

using TStand = TDateiStand;

QString Absolut(const QString& kalender) {
  const QFileInfo info(kalender);
  QString pfad = info.canonicalFilePath();
  return pfad.isEmpty() ? info.absoluteFilePath() : pfad;
}

QString Ordner() {
  QString basis = qEnvironmentVariable("XDG_CACHE_HOME");
  if (basis.isEmpty() || !QDir::isAbsolutePath(basis)) basis = QDir::homePath() + u"/.cache";
  return basis + u"/quarzo/Zeitfalke";
}

QString Basis(const QString& kalender) {
  const QString pfad = Absolut(kalender);
  const QByteArray hash = QCryptographicHash::hash(pfad.toUtf8(), QCryptographicHash::Sha256);
  return Ordner() + QLatin1Char('/') + QFileInfo(pfad).fileName() + QLatin1Char('-') +
         QString::fromLatin1(hash.toHex().left(12));
}

// A connection of its own to a file of the cache, or (`kalender`, read-only) to the calendar.
// A file of the cache goes through the encrypted layer only with the secret set for it
// (Schuetze): never tried with the secrets of other files, nor asked for.
struct TDb {
  sqlite3* h = nullptr;
  TDb(const QString& datei, int art, bool kalender = false) {
    const int rc = kalender || KryptoVfs::Geheimnis(datei)
                       ? KryptoVfs::Oeffne(datei, &h, art | SQLITE_OPEN_NOMUTEX, false)
                       : sqlite3_open_v2(QFile::encodeName(datei).constData(), &h,
                                         art | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(h);
      h = nullptr;
      return;
    }
    sqlite3_busy_timeout(h, 2000);
    sqlite3_extended_result_codes(h, 1);
  }
  ~TDb() { sqlite3_close(h); }
  TDb(const TDb&) = delete;
  TDb& operator=(const TDb&) = delete;
  bool Los(const char* sql) const {
    return h && sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
};

struct TAnweisung {
  sqlite3_stmt* s = nullptr;
  TAnweisung(sqlite3* h, const char* sql) {
    if (h && sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK) {
      sqlite3_finalize(s);
      s = nullptr;
    }
  }
  ~TAnweisung() { sqlite3_finalize(s); }
  TAnweisung(const TAnweisung&) = delete;
  TAnweisung& operator=(const TAnweisung&) = delete;
};

// An encrypted calendar's index and log are encrypted as well, under a secret derived from its
// key: the trigrams and row numbers of a diary are its content too. False when the calendar is
// encrypted and its key is not known here: it has no index then.
bool Schuetze(const QString& pfad) {
  const auto g = KryptoVfs::Geheimnis(pfad);
  if (!g) return true;
  const auto d = g->FuerAbgeleitetes(QByteArrayLiteral("Zeitfalke Textindex"));
  if (!d) return false;
  for (const QString& endung : {QStringLiteral(".suchindex"), QStringLiteral(".protokoll")}) {
    const QString datei = Basis(pfad) + endung;
    if (KryptoVfs::Geheimnis(datei) != d) KryptoVfs::Setze(datei, d);
  }
  return true;
}

// What the index holds is the diary's text: quarzo/Zeitfalke are the user's alone, never a
// link to elsewhere. `fehler` gets the German reason when not.
bool LegeOrdnerAn(QString* fehler = nullptr) {
  try {
    LegeEigenenOrdnerAn(Ordner(), 2);
    return true;
  } catch (const EZfFehler& e) {
    if (fehler) *fehler = e.text();
    return false;
  }
}

const char* kProtokollSchema =
    "CREATE TABLE IF NOT EXISTS ZF_PROTOKOLL(GERAET INTEGER NOT NULL, INODE INTEGER NOT NULL,"
    "ZAEHLER_VORHER INTEGER NOT NULL, ZEIT_VORHER INTEGER NOT NULL, GROESSE_VORHER INTEGER NOT "
    "NULL, ZAEHLER INTEGER NOT NULL, ZEIT INTEGER NOT NULL, GROESSE INTEGER NOT NULL, ZEILEN "
    "BLOB NOT NULL);";

// ------------------------------------------------------------------ watching our own commits

struct TCommit {
  TStand vorher;
  std::vector<qint64> zeilen;
};

struct TBeobachtung {
  sqlite3* h = nullptr;
  QString datei;
  quint64 geraet = 0, inode = 0;
  bool begonnen = false, unbekannt = false, zuViele = false;
  TStand vorher;
  std::vector<qint64> zeilen;
  std::optional<TCommit> fertig;

  void Zuruecksetzen() {
    begonnen = unbekannt = zuViele = false;
    zeilen.clear();
  }
};

std::mutex beobachtungenSperre;
std::unordered_map<sqlite3*, std::unique_ptr<TBeobachtung>> beobachtungen;

thread_local int texteBleiben = 0;

// The first change of the transaction: nothing of it is in the file yet, and while we hold
// the write lock nobody else can commit.
void Beginnt(TBeobachtung* b) {
  if (b->begonnen) return;
  b->begonnen = true;
  b->unbekannt = !LiesDateiStand(b->h, b->vorher) || b->vorher.geraet != b->geraet ||
                 b->vorher.inode != b->inode;
}

void BeiAenderung(void* p, int art, const char* db, const char* tabelle, long long zeile) {
  auto* b = static_cast<TBeobachtung*>(p);
  if (std::strcmp(db, "main") != 0) return;
  Beginnt(b);
  // Removed entries cannot be found; only new and changed texts matter.
  if (art == SQLITE_DELETE || (art == SQLITE_UPDATE && texteBleiben > 0) ||
      sqlite3_stricmp(tabelle, "TAGEBUCH") != 0 || b->zuViele)
    return;
  if (b->zeilen.size() >= kHoechstens) {
    b->zuViele = true;
    std::vector<qint64>().swap(b->zeilen);
    return;
  }
  b->zeilen.push_back(zeile);
}

int BeimCommit(void* p) {
  auto* b = static_cast<TBeobachtung*>(p);
  b->fertig.reset();
  if (b->begonnen && !b->unbekannt && !b->zuViele)
    b->fertig = TCommit{b->vorher, std::move(b->zeilen)};
  b->Zuruecksetzen();
  return 0;
}

void BeimZuruecknehmen(void* p) {
  static_cast<TBeobachtung*>(p)->Zuruecksetzen();
}

// ------------------------------------------------------------------ the build thread

struct TBau {
  QString kalender;
  std::unique_ptr<THintergrundFaden> faden;
  bool Fertig() const { return faden->Fertig(); }
  // Left running at the end of the program (no HalteBau): stopped and waited for, as the
  // objects it uses go with the program.
  ~TBau() {
    faden->Stoppe();
    faden->Warte();
  }
};
std::mutex bauSperre;
std::unique_ptr<TBau> bau;

bool BautGerade(const QString& kalender) {
  std::lock_guard sperre(bauSperre);
  return bau && !bau->Fertig() && bau->kalender == Absolut(kalender);
}

// ------------------------------------------------------------------ patterns

std::vector<std::string> Trigramme(const QString& muster) {
  const QByteArray roh = muster.toUtf8();
  std::string gefaltet;
  FalteText(reinterpret_cast<const unsigned char*>(roh.constData()), int(roh.size()), gefaltet);
  std::vector<std::string> alle;
  std::size_t i = 0;
  while (i < gefaltet.size()) {
    // A run without % and _, split into its characters.
    std::vector<std::size_t> anfaenge;
    while (i < gefaltet.size() && gefaltet[i] != '%' && gefaltet[i] != '_') {
      anfaenge.push_back(i);
      const auto c = static_cast<unsigned char>(gefaltet[i]);
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    anfaenge.push_back(std::min(i, gefaltet.size()));
    for (std::size_t k = 0; k + 3 < anfaenge.size(); ++k)
      alle.push_back(gefaltet.substr(anfaenge[k], anfaenge[k + 3] - anfaenge[k]));
    ++i;
  }
  std::sort(alle.begin(), alle.end());
  alle.erase(std::unique(alle.begin(), alle.end()), alle.end());
  return alle;
}

// All trigrams of the pattern must be in a text it matches; a few of them narrow as well.
QByteArray Anfrage(std::vector<std::string> trigramme) {
  constexpr std::size_t kGenug = 12;
  if (trigramme.size() > kGenug) {
    std::vector<std::string> auswahl;
    for (std::size_t k = 0; k < kGenug; ++k)
      auswahl.push_back(trigramme[k * (trigramme.size() - 1) / (kGenug - 1)]);
    trigramme = std::move(auswahl);
  }
  QByteArray a;
  for (const std::string& t : trigramme) {
    if (!a.isEmpty()) a += " AND ";
    a += '"';
    for (const char c : t) a += c == '"' ? QByteArray("\"\"") : QByteArray(1, c);
    a += '"';
  }
  return a;
}

// What the index is made of: its state, read from the index file.
bool LiesIndexStand(sqlite3* h, TStand& s) {
  TAnweisung a(h, "SELECT FORMAT, GERAET, INODE, ZAEHLER, ZEIT, GROESSE FROM ZF_STAND;");
  if (!a.s || sqlite3_step(a.s) != SQLITE_ROW || sqlite3_column_int(a.s, 0) != kFormat)
    return false;
  s.geraet = quint64(sqlite3_column_int64(a.s, 1));
  s.inode = quint64(sqlite3_column_int64(a.s, 2));
  s.zaehler = sqlite3_column_int64(a.s, 3);
  s.zeit = sqlite3_column_int64(a.s, 4);
  s.groesse = sqlite3_column_int64(a.s, 5);
  return true;
}

// Follows the log from the index's state to the calendar's; collects what our commits
// changed on the way. False when the chain breaks (a change by anyone else).
bool Verkette(const QString& kalender, const TStand& index, const TStand& jetzt,
              std::vector<qint64>& geaendert) {
  if (index == jetzt) return true;
  if (index.geraet != jetzt.geraet || index.inode != jetzt.inode) return false;
  if (!QFileInfo::exists(ProtokollDatei(kalender))) return false;
  TDb log(ProtokollDatei(kalender), SQLITE_OPEN_READONLY);
  TAnweisung a(log.h,
               "SELECT ZAEHLER_VORHER, ZEIT_VORHER, GROESSE_VORHER, ZAEHLER, ZEIT, GROESSE, "
               "ZEILEN FROM ZF_PROTOKOLL WHERE GERAET = ? AND INODE = ? AND ZAEHLER > ?;");
  if (!a.s) return false;
  sqlite3_bind_int64(a.s, 1, qint64(jetzt.geraet));
  sqlite3_bind_int64(a.s, 2, qint64(jetzt.inode));
  sqlite3_bind_int64(a.s, 3, index.zaehler);
  struct TGlied {
    TStand vorher, nachher;
    QByteArray zeilen;
  };
  std::vector<TGlied> glieder;
  int r;
  while ((r = sqlite3_step(a.s)) == SQLITE_ROW) {
    TGlied g;
    g.vorher = {jetzt.geraet, jetzt.inode, sqlite3_column_int64(a.s, 0),
                sqlite3_column_int64(a.s, 1), sqlite3_column_int64(a.s, 2)};
    g.nachher = {jetzt.geraet, jetzt.inode, sqlite3_column_int64(a.s, 3),
                 sqlite3_column_int64(a.s, 4), sqlite3_column_int64(a.s, 5)};
    g.zeilen = QByteArray(static_cast<const char*>(sqlite3_column_blob(a.s, 6)),
                          sqlite3_column_bytes(a.s, 6));
    glieder.push_back(std::move(g));
  }
  if (r != SQLITE_DONE) return false;
  TStand stand = index;
  std::size_t schritte = 0;
  while (!(stand == jetzt)) {
    const auto it = std::find_if(glieder.begin(), glieder.end(),
                                 [&stand](const TGlied& g) { return g.vorher == stand; });
    if (it == glieder.end() || ++schritte > glieder.size()) return false;
    const auto n = std::size_t(it->zeilen.size()) / sizeof(qint64);
    const std::size_t alt = geaendert.size();
    geaendert.resize(alt + n);
    if (n > 0) std::memcpy(geaendert.data() + alt, it->zeilen.constData(), n * sizeof(qint64));
    if (geaendert.size() > kHoechstens) return false;
    stand = it->nachher;
  }
  return true;
}

}  // namespace

QString CacheDatei(const QString& kalender, const QString& endung) {
  return LegeOrdnerAn() ? Basis(kalender) + endung : QString();
}

QString IndexDatei(const QString& kalender) {
  return Basis(kalender) + u".suchindex";
}

QString ProtokollDatei(const QString& kalender) {
  return Basis(kalender) + u".protokoll";
}

void Beobachte(sqlite3* h, const QString& datei) {
  if (!h) return;
  auto b = std::make_unique<TBeobachtung>();
  b->h = h;
  b->datei = Absolut(datei);
  struct stat st = {};
  if (::stat(QFile::encodeName(b->datei).constData(), &st) == 0) {
    b->geraet = st.st_dev;
    b->inode = st.st_ino;
  }
  TBeobachtung* p = b.get();
  {
    // A handle of a closed connection may come back for a new one: its old entry goes then.
    std::lock_guard sperre(beobachtungenSperre);
    beobachtungen[h] = std::move(b);
  }
  sqlite3_update_hook(h, &BeiAenderung, p);
  // A statement that counts its rows for a progress bar hands them on.
  MeldeZeilenHook(h, &BeiAenderung, p);
  sqlite3_commit_hook(h, &BeimCommit, p);
  sqlite3_rollback_hook(h, &BeimZuruecknehmen, p);
}

TTexteBleiben::TTexteBleiben() {
  ++texteBleiben;
}

TTexteBleiben::~TTexteBleiben() {
  --texteBleiben;
}

void OhneTextAenderung(sqlite3* h) {
  std::lock_guard sperre(beobachtungenSperre);
  const auto it = beobachtungen.find(h);
  if (it != beobachtungen.end()) Beginnt(it->second.get());
}

void NachCommit(sqlite3* h) {
  TBeobachtung* b = nullptr;
  {
    std::lock_guard sperre(beobachtungenSperre);
    const auto it = beobachtungen.find(h);
    if (it != beobachtungen.end()) b = it->second.get();
  }
  if (!b || !b->fertig) return;
  const TCommit c = std::move(*b->fertig);
  b->fertig.reset();
  // Without an index nothing needs to know.
  if (!QFileInfo::exists(IndexDatei(b->datei)) && !BautGerade(b->datei)) return;
  if (!Schuetze(Absolut(b->datei))) return;
  // The file as our commit left it: a commit of anyone else since would have counted on.
  TStand nachher;
  if (!LiesDateiStand(h, nachher) || nachher.geraet != c.vorher.geraet ||
      nachher.inode != c.vorher.inode || nachher.zaehler != c.vorher.zaehler + 1)
    return;
  if (!LegeOrdnerAn()) return;
  const QString datei = ProtokollDatei(b->datei);
  const bool neu = !QFileInfo::exists(datei);
  TDb log(datei, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!log.h) return;
  if (neu) ::chmod(QFile::encodeName(datei).constData(), 0600);
  if (!log.Los(kProtokollSchema)) return;
  TAnweisung a(log.h, "INSERT INTO ZF_PROTOKOLL VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?);");
  if (!a.s) return;
  sqlite3_bind_int64(a.s, 1, qint64(nachher.geraet));
  sqlite3_bind_int64(a.s, 2, qint64(nachher.inode));
  sqlite3_bind_int64(a.s, 3, c.vorher.zaehler);
  sqlite3_bind_int64(a.s, 4, c.vorher.zeit);
  sqlite3_bind_int64(a.s, 5, c.vorher.groesse);
  sqlite3_bind_int64(a.s, 6, nachher.zaehler);
  sqlite3_bind_int64(a.s, 7, nachher.zeit);
  sqlite3_bind_int64(a.s, 8, nachher.groesse);
  // A commit that only removed entries has none; an empty blob, never NULL.
  static const char leer = 0;
  sqlite3_bind_blob(a.s, 9, c.zeilen.empty() ? static_cast<const void*>(&leer) : c.zeilen.data(),
                    int(c.zeilen.size() * sizeof(qint64)), SQLITE_TRANSIENT);
  sqlite3_step(a.s);
}

bool Aktuell(const QString& kalender) {
  const QString datei = IndexDatei(kalender);
  if (!QFileInfo::exists(datei) || !Schuetze(Absolut(kalender))) return false;
  TDb index(datei, SQLITE_OPEN_READONLY);
  TStand stand, jetzt;
  std::vector<qint64> geaendert;
  return index.h && LiesIndexStand(index.h, stand) && LiesDateiStand(Absolut(kalender), jetzt) &&
         Verkette(kalender, stand, jetzt, geaendert);
}

std::optional<std::vector<qint64>> Kandidaten(const QString& kalender, const QString& muster,
                                              TGrund* grund) {
  const auto gib = [grund](TGrund g) {
    if (grund) *grund = g;
    return std::nullopt;
  };
  const std::vector<std::string> trigramme = Trigramme(muster);
  if (trigramme.empty()) return gib(TGrund::KeinMuster);
  const QString datei = IndexDatei(kalender);
  if (!QFileInfo::exists(datei) || !Schuetze(Absolut(kalender))) return gib(TGrund::Veraltet);
  TDb index(datei, SQLITE_OPEN_READONLY);
  TStand stand, jetzt;
  std::vector<qint64> ergebnis;
  if (!index.h || !LiesIndexStand(index.h, stand) || !LiesDateiStand(Absolut(kalender), jetzt) ||
      !Verkette(kalender, stand, jetzt, ergebnis))
    return gib(TGrund::Veraltet);
  qint64 anzahl = 0;
  {
    TAnweisung a(index.h, "SELECT ANZAHL FROM ZF_STAND;");
    if (a.s && sqlite3_step(a.s) == SQLITE_ROW) anzahl = sqlite3_column_int64(a.s, 0);
  }
  TAnweisung a(index.h, "SELECT rowid FROM TEXTE WHERE TEXTE MATCH ?;");
  if (!a.s) return gib(TGrund::Veraltet);
  const QByteArray anfrage = Anfrage(trigramme);
  sqlite3_bind_text(a.s, 1, anfrage.constData(), int(anfrage.size()), SQLITE_STATIC);
  const auto grenze = std::size_t(double(anzahl + qint64(ergebnis.size())) * kAnteil) + 1000;
  int r;
  while ((r = sqlite3_step(a.s)) == SQLITE_ROW) {
    ergebnis.push_back(sqlite3_column_int64(a.s, 0));
    // Nearly every entry: reading them all in order is no slower.
    if (ergebnis.size() > grenze) return gib(TGrund::KeinMuster);
  }
  if (r != SQLITE_DONE) return gib(TGrund::Veraltet);
  std::sort(ergebnis.begin(), ergebnis.end());
  ergebnis.erase(std::unique(ergebnis.begin(), ergebnis.end()), ergebnis.end());
  if (grund) *grund = TGrund::Genutzt;
  return ergebnis;
}

TSuchBedingung EngeEin(QSqlDatabase db, const QString& kalender, const TSuchBedingung& b,
                       TGrund* grund) {
  if (grund) *grund = TGrund::KeinMuster;
  if (b.muster.isEmpty()) return b;
  sqlite3* h = TSqlZugriff::Handle(db);
  if (!h) return b;
  // The read lock first: from then on nobody commits until our statement is done, so the
  // candidates belong to the state it reads.
  // Without it, candidates and statement could see different states: then no index.
  if (sqlite3_get_autocommit(h)) {
    try {
      TSqlZugriff::BeginneLesen(db);
    } catch (const EZfFehler&) {
      return b;
    }
  }
  {
    QSqlQuery q(db);
    TSqlZugriff::Ausfuehren(
        q, QStringLiteral("SELECT 1 FROM ") + TagTabName() + QStringLiteral(" LIMIT 1;"));
    q.next();
  }
  const auto kandidaten = Kandidaten(kalender, b.muster, grund);
  if (!kandidaten) return b;
  QSqlQuery q(db);
  TSqlZugriff::Ausfuehren(q,
                          QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS ZF_KANDIDAT(NR INTEGER "
                                         "PRIMARY KEY);"));
  TSqlZugriff::Ausfuehren(q, QStringLiteral("DELETE FROM temp.ZF_KANDIDAT;"));
  q.finish();
  {
    TAnweisung a(h, "INSERT INTO temp.ZF_KANDIDAT(NR) VALUES(?);");
    if (!a.s) throw EZfFehler(TSqlZugriff::FehlerText(h));
    for (const qint64 k : *kandidaten) {
      sqlite3_bind_int64(a.s, 1, k);
      if (sqlite3_step(a.s) != SQLITE_DONE) throw EZfFehler(TSqlZugriff::FehlerText(h));
      sqlite3_reset(a.s);
    }
  }
  TSuchBedingung eng = b;
  eng.bedingung =
      TagColIndex() + QStringLiteral(" IN (SELECT NR FROM temp.ZF_KANDIDAT) AND ") + b.bedingung;
  return eng;
}

bool Baue(const QString& kalender, const std::atomic<bool>* abbruch, QString* fehler) {
  const QString pfad = Absolut(kalender);
  const auto scheitere = [fehler](const QString& t) {
    if (fehler) *fehler = t;
    return false;
  };
  const auto halt = [abbruch] { return abbruch && abbruch->load(); };
  if (QString grund; !LegeOrdnerAn(&grund)) return scheitere(grund);
  QUrl url = QUrl::fromLocalFile(pfad);
  const QString krypto = KryptoVfs::UriTeil(pfad);
  url.setQuery(QStringLiteral("mode=ro") + (krypto.isEmpty() ? QString() : u'&' + krypto));
  TDb kal(url.toString(QUrl::FullyEncoded), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, true);
  if (!kal.h) return scheitere(QStringLiteral("open"));
  // Once the calendar was opened with it, its secret gives the index's.
  if (!Schuetze(pfad)) return scheitere(QStringLiteral("key"));
  sqlite3_exec(kal.h, "PRAGMA cache_size = -2048;", nullptr, nullptr, nullptr);
  if (abbruch)
    sqlite3_progress_handler(
        kal.h, 10000,
        [](void* a) { return static_cast<const std::atomic<bool>*>(a)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(abbruch));

  // The state the index starts from, read under the read lock of the first block.
  TStand stand;
  qint64 anzahl = 0;
  if (!kal.Los("BEGIN;")) return scheitere(TSqlZugriff::FehlerText(kal.h));
  {
    TAnweisung a(kal.h, "SELECT count(*) FROM TAGEBUCH;");
    if (!a.s || sqlite3_step(a.s) != SQLITE_ROW) return scheitere(TSqlZugriff::FehlerText(kal.h));
    anzahl = sqlite3_column_int64(a.s, 0);
  }
  if (!LiesDateiStand(kal.h, stand)) return scheitere(QStringLiteral("state"));

  const QString ziel = IndexDatei(pfad);
  // A name of its own: a build that was let go may still be running for the same calendar.
  const QString teil = TeilName(Ordner(), QFileInfo(ziel).fileName());
  // Encrypted as the index it becomes; the partial file's secret is forgotten with it.
  struct TVergiss {
    QString datei;
    ~TVergiss() { KryptoVfs::Setze(datei, nullptr); }
  } vergiss{teil};
  if (const auto g = KryptoVfs::Geheimnis(ziel)) KryptoVfs::Setze(teil, g);
  {
    TDb idx(teil, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!idx.h) return scheitere(QStringLiteral("index"));
    ::chmod(QFile::encodeName(teil).constData(), 0600);
    const auto weg = [&teil] { QFile::remove(teil); };
    if (abbruch)
      sqlite3_progress_handler(
          idx.h, 10000,
          [](void* a) { return static_cast<const std::atomic<bool>*>(a)->load() ? 1 : 0; },
          const_cast<std::atomic<bool>*>(abbruch));
    if (!idx.Los("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = "
                 "-4096; BEGIN;"
                 "CREATE TABLE ZF_STAND(FORMAT INTEGER, GERAET INTEGER, INODE INTEGER, ZAEHLER "
                 "INTEGER, ZEIT INTEGER, GROESSE INTEGER, ANZAHL INTEGER);"
                 "CREATE VIRTUAL TABLE TEXTE USING fts5(T, content='', detail='none', "
                 "tokenize='trigram case_sensitive 1');")) {
      const QString t = TSqlZugriff::FehlerText(idx.h);
      weg();
      return scheitere(t);
    }
    TAnweisung neu(idx.h, "INSERT INTO TEXTE(rowid, T) VALUES(?, ?);");
    TAnweisung lies(kal.h,
                    "SELECT TAGINDEX, EREIGNIS FROM TAGEBUCH WHERE TAGINDEX > ? ORDER BY "
                    "TAGINDEX LIMIT 500;");
    static_assert(kBlock == 500);
    if (!neu.s || !lies.s) {
      weg();
      return scheitere(TSqlZugriff::FehlerText(neu.s ? kal.h : idx.h));
    }
    std::string gefaltet;
    std::vector<std::pair<qint64, std::string>> block;
    qint64 letzter = std::numeric_limits<qint64>::min();
    for (bool weiter = true; weiter;) {
      if (sqlite3_get_autocommit(kal.h) && !kal.Los("BEGIN;")) {
        const QString t = TSqlZugriff::FehlerText(kal.h);
        weg();
        return scheitere(t);
      }
      // A block is only copied while the read lock is held: this thread runs behind
      // everything else and must not keep a writer waiting while it folds and indexes.
      block.clear();
      sqlite3_bind_int64(lies.s, 1, letzter);
      int r;
      while ((r = sqlite3_step(lies.s)) == SQLITE_ROW) {
        letzter = sqlite3_column_int64(lies.s, 0);
        // As UTF-8 whatever the file's encoding, as the search's LIKE reads it.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(lies.s, 1));
        if (text)
          block.emplace_back(letzter,
                             std::string(text, std::size_t(sqlite3_column_bytes(lies.s, 1))));
      }
      sqlite3_reset(lies.s);
      const QString lesefehler = r == SQLITE_DONE ? QString() : TSqlZugriff::FehlerText(kal.h);
      kal.Los("COMMIT;");
      if (!lesefehler.isEmpty() || halt()) {
        weg();
        return scheitere(halt() ? QString() : lesefehler);
      }
      weiter = block.size() == std::size_t(kBlock);
      for (const auto& [zeile, text] : block) {
        FalteText(reinterpret_cast<const unsigned char*>(text.data()), int(text.size()), gefaltet);
        // A NUL would end the text for the tokenizer; a pattern never holds one.
        std::replace(gefaltet.begin(), gefaltet.end(), '\0', '\x7f');
        sqlite3_bind_int64(neu.s, 1, zeile);
        sqlite3_bind_text(neu.s, 2, gefaltet.data(), int(gefaltet.size()), SQLITE_STATIC);
        if (sqlite3_step(neu.s) != SQLITE_DONE) {
          const QString t = TSqlZugriff::FehlerText(idx.h);
          weg();
          return scheitere(t);
        }
        sqlite3_reset(neu.s);
      }
    }
    TAnweisung st(idx.h, "INSERT INTO ZF_STAND VALUES(?, ?, ?, ?, ?, ?, ?);");
    if (!st.s) {
      weg();
      return scheitere(TSqlZugriff::FehlerText(idx.h));
    }
    sqlite3_bind_int(st.s, 1, kFormat);
    sqlite3_bind_int64(st.s, 2, qint64(stand.geraet));
    sqlite3_bind_int64(st.s, 3, qint64(stand.inode));
    sqlite3_bind_int64(st.s, 4, stand.zaehler);
    sqlite3_bind_int64(st.s, 5, stand.zeit);
    sqlite3_bind_int64(st.s, 6, stand.groesse);
    sqlite3_bind_int64(st.s, 7, anzahl);
    if (sqlite3_step(st.s) != SQLITE_DONE ||
        !idx.Los("INSERT INTO TEXTE(TEXTE) VALUES('optimize'); COMMIT;") || halt()) {
      const QString t = TSqlZugriff::FehlerText(idx.h);
      weg();
      return scheitere(halt() ? QString() : t);
    }
  }
  // The finished file takes the name in one step; a search reads the old one or the new.
  if (::rename(QFile::encodeName(teil).constData(), QFile::encodeName(ziel).constData()) != 0) {
    QFile::remove(teil);
    return scheitere(QStringLiteral("rename"));
  }
  // What the log holds from before the new index's state is of no use any more.
  if (QFileInfo::exists(ProtokollDatei(pfad))) {
    TDb log(ProtokollDatei(pfad), SQLITE_OPEN_READWRITE);
    TAnweisung a(log.h,
                 "DELETE FROM ZF_PROTOKOLL WHERE GERAET <> ? OR INODE <> ? OR ZAEHLER <= ?;");
    if (a.s) {
      sqlite3_bind_int64(a.s, 1, qint64(stand.geraet));
      sqlite3_bind_int64(a.s, 2, qint64(stand.inode));
      sqlite3_bind_int64(a.s, 3, stand.zaehler);
      sqlite3_step(a.s);
    } else {
      // Unreadable (written under an earlier key): of no use, and in the way of the next.
      QFile::remove(ProtokollDatei(pfad));
    }
  }
  return true;
}

void RaeumeResteAuf() {
  if (EigenerOrdner(Ordner(), 2)) RaeumeTeileAuf(Ordner());
}

void StarteBau(const QString& kalender) {
  const QString pfad = Absolut(kalender);
  {
    std::lock_guard sperre(bauSperre);
    if (bau && !bau->Fertig() && bau->kalender == pfad) return;
  }
  HalteBau();
  if (Aktuell(pfad)) return;
  std::lock_guard sperre(bauSperre);
  bau = std::make_unique<TBau>();
  bau->kalender = pfad;
  bau->faden =
      std::make_unique<THintergrundFaden>("zf-suchindex", [pfad](const std::atomic<bool>& abbruch) {
        Baue(pfad, &abbruch);
        GibArbeitsspeicherZurueck();
      });
}

void HalteBau() {
  std::unique_ptr<TBau> alt;
  {
    std::lock_guard sperre(bauSperre);
    alt = std::move(bau);
  }
  // Not waited for: at its low priority it may need seconds to notice. Stopped, it removes its
  // partial file itself.
  if (alt) alt->faden->LasseLos();
}

void WarteAufBau() {
  TBau* b = nullptr;
  {
    std::lock_guard sperre(bauSperre);
    b = bau.get();
  }
  if (b) b->faden->Warte();
}

}  // namespace TextIndex
