#include "core/backup/sicherung.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "core/calendarfile/dateistand.h"
#include "core/calendarfile/sqldump.h"
#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kalender.h"
#include "core/krypto/kryptovfs.h"
#include "core/search/textindex.h"
#include "core/settings/dateizugang.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/propstorage.h"
#include "core/settings/teildatei.h"

namespace {

const QString ENDUNG = QStringLiteral(".db");
// UTC, so a change to or from summer time never makes two copies look alike or out of order.
const QString ZEITFORMAT = QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz");
const QString BESCHAEDIGT = QStringLiteral(".beschaedigt");

QString Tr(const char* text) {
  return QCoreApplication::translate("sicherung", text);
}

// The causes a user can act on in German; the rest as the system words them.
QString Systemfehler(int fehler) {
  switch (fehler) {
    case ENOSPC:
      return Tr("Auf dem Datenträger ist kein Platz mehr frei.");
    case EDQUOT:
      return Tr("Der Speicherplatz, der Ihnen auf dem Datenträger zusteht, ist aufgebraucht.");
    case EACCES:
    case EPERM:
      return Tr("Keine Berechtigung.");
    case EROFS:
      return Tr("Der Datenträger ist schreibgeschützt.");
    case EIO:
      return Tr("Der Datenträger meldet einen Lese- oder Schreibfehler.");
    case ENOENT:
      return Tr("Die Datei oder der Ordner existiert nicht.");
    case EFBIG:
      return Tr("Die Datei wird größer, als das System einer Datei erlaubt.");
    default:
      return QString::fromLocal8Bit(std::strerror(fehler));
  }
}

// A connection of its own, closed on every path.
struct TVerbindung {
  sqlite3* h = nullptr;
  // `fragen`: an encrypted file met without its secret may ask the user for it.
  TVerbindung(const QString& datei, int flags, bool fragen = true) {
    const int rc = KryptoVfs::Oeffne(datei, &h, flags, fragen);
    if (rc != SQLITE_OK) {
      const QString text = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString();
      sqlite3_close(h);
      h = nullptr;
      throw EZfFehler(text);
    }
    sqlite3_busy_timeout(h, 5000);
  }
  ~TVerbindung() { sqlite3_close(h); }
  TVerbindung(const TVerbindung&) = delete;
  TVerbindung& operator=(const TVerbindung&) = delete;

  QString Fehler() const { return QString::fromUtf8(sqlite3_errmsg(h)); }
  // The first column of the first row, as text; throws on failure.
  QString Wert(const char* sql) const {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK) throw EZfFehler(Fehler());
    QString r;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
      r = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw EZfFehler(Fehler());
    return r;
  }
};

// Why the file on the connection is not a sound calendar, empty when it is: with `ganz` the
// whole file is checked (quick_check), else the identity values and the schema.
QString Pruefe(const TVerbindung& v, bool ganz) {
  if (ganz) {
    const QString ergebnis = v.Wert("PRAGMA quick_check;");
    if (ergebnis != QLatin1String("ok"))
      return Tr("Die Datei ist beschädigt (%1).").arg(ergebnis.left(200));
    return {};
  }
  if (v.Wert("PRAGMA application_id;").toLongLong() != qint64(ProgrammID) ||
      v.Wert("PRAGMA user_version;").toLongLong() != qint64(NutzerID))
    return QCoreApplication::translate("sicherung", "Der Kalender stammt nicht von Zeitfalke.");
  v.Wert("SELECT count(*) FROM sqlite_master;");
  return {};
}

QString LeseOrdner() {
  QString basis = qEnvironmentVariable("XDG_DATA_HOME");
  if (basis.isEmpty() || !QDir::isAbsolutePath(basis))
    basis = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(basis + QStringLiteral("/quarzo/Zeitfalke/Sicherungen"));
}

// Creates the folder for the user alone; throws when it cannot be used. Its four last parts
// (quarzo/Zeitfalke/Sicherungen/<calendar>) are ours: a link or another user's folder in
// their place is refused, so no copy, chmod or rotation ever reaches a folder elsewhere.
void LegeOrdnerAn(const QString& ordner) {
  LegeEigenenOrdnerAn(ordner, 4);
}

void EntferneMitJournal(const QString& datei) {
  QFile::remove(datei);
  QFile::remove(datei + QStringLiteral("-journal"));
}

// A copy is the user's alone, whatever the umask. By its path: SQLite has it open.
void SchuetzeKopie(const QString& teil) {
  ::chmod(QFile::encodeName(teil).constData(), S_IRUSR | S_IWUSR);
}

// Creates `teil` (never an existing file) for a calendar that will replace `ersetzt`: with the
// mode of the file it replaces, or, when there is none, that of a new calendar (SQLite's 0644
// less the umask), never more because the umask is 000. Returns the descriptor, or -1 with
// errno set.
int OeffneNeu(const QString& teil, const QString& ersetzt) {
  struct stat alt {};
  const bool ersetzen = ::stat(QFile::encodeName(ersetzt).constData(), &alt) == 0;
  const int fd = ::open(QFile::encodeName(teil).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  if (ersetzen && ::fchmod(fd, alt.st_mode & 07777) != 0) {
    const int fehler = errno;
    ::close(fd);
    ::unlink(QFile::encodeName(teil).constData());
    errno = fehler;
    return -1;
  }
  return fd;
}

// A descriptor of ours (never one of a calendar SQLite has open), closed on every path.
struct TDeskriptor {
  int fd = -1;
  explicit TDeskriptor(int d) : fd(d) {}
  ~TDeskriptor() { Schliesse(); }
  TDeskriptor(const TDeskriptor&) = delete;
  TDeskriptor& operator=(const TDeskriptor&) = delete;
  // False with errno set: a file system may report a failed write only here.
  bool Schliesse() { return fd < 0 || ::close(std::exchange(fd, -1)) == 0; }
};

// How a copy of bytes ended: the errno of the failed read or write, or stopped by the user.
struct TKopierFehler {
  int nummer = 0;
  bool beimLesen = false;
  bool gestoppt = false;
  bool Ok() const { return nummer == 0 && !gestoppt; }
};

// Copies everything `von` still has into `nach` in blocks, reporting the bytes with `f`. By the
// system calls themselves, so the cause of a failure is the system's number, not a text that
// may be English or say "Unknown error".
TKopierFehler KopiereInhalt(int von, int nach, TFortschritt* f) {
  TKopierFehler r;
  QByteArray block(1 << 20, Qt::Uninitialized);
  qint64 getan = 0;
  for (;;) {
    const ssize_t n = ::read(von, block.data(), size_t(block.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.nummer = errno;
      r.beimLesen = true;
      return r;
    }
    if (n == 0) return r;
    for (ssize_t pos = 0; pos < n;) {
      const ssize_t w = ::write(nach, block.constData() + pos, size_t(n - pos));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        r.nummer = w < 0 ? errno : EIO;
        return r;
      }
      pos += w;
    }
    getan += n;
    if (f && !f->Melde(getan)) {
      r.gestoppt = true;
      return r;
    }
  }
}

// The reasons as they stand in the names of the copies: never to be changed, or the copies
// made before lose theirs.
constexpr std::pair<TSicherungsAnlass, const char*> ANLASSNAMEN[] = {
    {TSicherungsAnlass::Schreiben, "schreiben"},
    {TSicherungsAnlass::Schliessen, "schliessen"},
    {TSicherungsAnlass::Import, "import"},
    {TSicherungsAnlass::Zusammenfuehren, "zusammenfuehren"},
    {TSicherungsAnlass::VieleEintraege, "vieleeintraege"},
    {TSicherungsAnlass::Wiederherstellen, "wiederherstellen"},
    {TSicherungsAnlass::VonHand, "vonhand"},
    {TSicherungsAnlass::VonAussenErsetzt, "vonaussenersetzt"},
};

// ".<reason>" before the extension; nothing for an unknown reason, as before reasons were kept.
QString AnlassZusatz(TSicherungsAnlass a) {
  for (const auto& [anlass, name] : ANLASSNAMEN)
    if (anlass == a) return QLatin1Char('.') + QLatin1StringView(name);
  return {};
}

// What the name of a copy says: "<time>[-<n>][.<reason>].db", the time in UTC, <n> from 2 on for
// a later copy of the same millisecond.
struct TKopieName {
  QDateTime zeit;
  int folge = 1;
  TSicherungsAnlass anlass = TSicherungsAnlass::Unbekannt;
};

// The name's parts; nothing for any other file (a reason the program does not know included:
// "<time>.kopie.db" is the user's, never rotated).
std::optional<TKopieName> LeseKopieName(const QString& name) {
  if (!name.endsWith(ENDUNG) || name.startsWith(QLatin1Char('.'))) return {};
  QStringView rest = QStringView(name).sliced(0, name.size() - ENDUNG.size());
  TKopieName k;
  if (const qsizetype punkt = rest.indexOf(QLatin1Char('.')); punkt >= 0) {
    const QStringView zusatz = rest.sliced(punkt + 1);
    const auto* bekannt =
        std::find_if(std::begin(ANLASSNAMEN), std::end(ANLASSNAMEN),
                     [&zusatz](const auto& a) { return zusatz == QLatin1StringView(a.second); });
    if (bekannt == std::end(ANLASSNAMEN)) return {};
    k.anlass = bekannt->first;
    rest = rest.sliced(0, punkt);
  }
  if (rest.size() < ZEITFORMAT.size()) return {};
  if (const QStringView folge = rest.sliced(ZEITFORMAT.size()); !folge.isEmpty()) {
    bool zahl = false;
    if (!folge.startsWith(QLatin1Char('-'))) return {};
    k.folge = folge.sliced(1).toInt(&zahl);
    if (!zahl || k.folge < 2) return {};
  }
  k.zeit = QDateTime::fromString(rest.left(ZEITFORMAT.size()).toString(), ZEITFORMAT);
  if (!k.zeit.isValid()) return {};
  k.zeit.setTimeZone(QTimeZone::utc());
  return k;
}

// Whether the file named like a copy is one: a plain file (no link, no FIFO) that SQLite
// reads as a calendar of ours. Anything else the user or another program put in the folder is
// neither listed nor counted nor deleted by the rotation.
bool IstKopie(const QString& datei) {
  struct stat st {};
  if (::lstat(QFile::encodeName(datei).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  try {
    // Never asked for: the rotation after a copy looks at every file in the folder, also at
    // copies of an earlier file under another passphrase, in the middle of a write.
    const TVerbindung v(datei, SQLITE_OPEN_READONLY, false);
    return v.Wert("PRAGMA application_id;").toLongLong() == qint64(ProgrammID) &&
           v.Wert("PRAGMA user_version;").toLongLong() == qint64(NutzerID);
  } catch (const EZfFehler&) {
    return false;
  }
}

// The good copies in the folder with their times, newest first.
QList<QPair<QDateTime, QString>> Kopien(const QString& ordner) {
  QList<QPair<QDateTime, QString>> r;
  // Through a link, these would be someone else's files to list, restore or delete.
  if (!EigenerOrdner(ordner, 4)) return r;
  const QDir d(ordner);
  QHash<QString, int> folge;
  for (const QFileInfo& i : d.entryInfoList({QStringLiteral("*") + ENDUNG}, QDir::Files)) {
    const auto k = LeseKopieName(i.fileName());
    if (k && IstKopie(i.absoluteFilePath())) {
      r.append({k->zeit, i.absoluteFilePath()});
      folge.insert(i.absoluteFilePath(), k->folge);
    }
  }
  // Made in the same millisecond: "-2", "-3" … came later.
  std::sort(r.begin(), r.end(), [&folge](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : folge.value(a.second) > folge.value(b.second);
  });
  return r;
}

// Reads the file through memory mapping: no copy of every page into the page cache.
void BildeAb(const TVerbindung& v) {
  v.Wert("PRAGMA mmap_size = 2147418112;");
}

QString Abgebrochen() {
  return Tr("Die Sicherung wurde abgebrochen.");
}

// Pages per step of a copy that reports: a few MiB, a few hundredths of a second.
constexpr int kSeitenJeSchritt = 1024;

// Runs the backup `b` to its end; with `f` in steps that report the pages copied. Returns
// SQLite's last result, or SQLITE_INTERRUPT when the user stopped.
int KopiereSeiten(sqlite3_backup* b, TFortschritt* f) {
  if (!f) return sqlite3_backup_step(b, -1);
  int rc = sqlite3_backup_step(b, kSeitenJeSchritt);
  f->Beginne(Tr("Der Kalender wird gesichert …"), sqlite3_backup_pagecount(b));
  while (rc == SQLITE_OK) {
    if (!f->MeldeSelten(sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b)))
      return SQLITE_INTERRUPT;
    rc = sqlite3_backup_step(b, kSeitenJeSchritt);
  }
  if (rc == SQLITE_DONE && !f->Melde(f->Gesamt())) return SQLITE_INTERRUPT;
  return rc;
}

// Flushes the finished copy `teil` and gives it its name in `ordner`; returns that path.
void Fluesche(const QString& teil) {
  if (!Synchronisiere(teil, false))
    throw EZfFehler(
        Tr("Die Kopie kann nicht auf die Platte geschrieben werden: %1").arg(Systemfehler(errno)));
}

// Gives the copy `teil`, already flushed, its name in `ordner`; returns that path.
QString Benenne(const QString& teil, const QString& ordner, const QDateTime& jetzt,
                TSicherungsAnlass anlass) {
  // Two copies in the same millisecond (two programs) get the next free number, whatever
  // their reasons, so their order stays known.
  const QString zeit = jetzt.toUTC().toString(ZEITFORMAT);
  QSet<int> belegt;
  for (const QString& name :
       QDir(ordner).entryList({zeit + QLatin1Char('*') + ENDUNG}, QDir::Files | QDir::System))
    if (const auto k = LeseKopieName(name)) belegt.insert(k->folge);
  const QString stamm = ordner + QLatin1Char('/') + zeit;
  const QString zusatz = AnlassZusatz(anlass) + ENDUNG;
  for (int n = 1;; ++n) {
    if (belegt.contains(n)) continue;
    QString ziel = stamm + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()) + zusatz;
    if (GibNamen(QFile::encodeName(teil), QFile::encodeName(ziel))) {
      Synchronisiere(ordner, true);
      return ziel;
    }
    if (errno != EEXIST || n > 100)
      throw EZfFehler(Tr("Die Kopie kann nicht umbenannt werden: %1").arg(Systemfehler(errno)));
  }
}

QString GibEndgueltigenNamen(const QString& teil, const QString& ordner, const QDateTime& jetzt,
                             TSicherungsAnlass anlass) {
  Fluesche(teil);
  return Benenne(teil, ordner, jetzt, anlass);
}

// Copies `quelle` into a new checked file under a hidden name in `ordner`; returns its path. The
// check runs on a second connection beside the copy: both hold their read lock from before the copy
// starts to its end, so no writer can commit in between and the copy is page for page the state
// that was checked. That costs the time of the copy instead of a second pass over the new file.
// With `stand` the state of the file copied. Without `abbilden` both read through a small cache:
// mapped, every page of the file would count as the memory of the program beside which the copy
// runs.
bool KopiereBytes(sqlite3* h, const QString& ziel, TFortschritt* f = nullptr);

QString KopiereGeprueftVersteckt(const QString& quelle, const QString& ordner, TFortschritt* f,
                                 TDateiStand* stand = nullptr, bool abbilden = true) {
  QString teil = TeilName(ordner, QStringLiteral("sicherung"));
  try {
    // Read-write so a journal left by a crash is rolled back first; nothing else is written.
    TVerbindung pruefer(quelle, SQLITE_OPEN_READWRITE);
    if (abbilden) BildeAb(pruefer);
    pruefer.Wert("BEGIN;");
    const QString identitaet = [&pruefer] {
      try {
        return Pruefe(pruefer, false);
      } catch (const EZfFehler& e) {
        return Tr("Die Datei ist beschädigt (%1).").arg(e.text());
      }
    }();
    if (!identitaet.isEmpty()) throw EZfFehler(identitaet);
    // Read under the lock: no commit can come between it and the copy.
    if (stand && !LiesDateiStand(pruefer.h, *stand)) *stand = TDateiStand{};
    QString befund;
    std::atomic<bool> geprueft = false;
    std::thread pruefung([&pruefer, &befund, &geprueft] {
      try {
        befund = Pruefe(pruefer, true);
      } catch (const EZfFehler& e) {
        befund = Tr("Die Datei ist beschädigt (%1).").arg(e.text());
      }
      geprueft = true;
    });
    bool abgebrochen = false;
    int rc = SQLITE_OK;
    QString kopierfehler;
    try {
      TVerbindung von(quelle, SQLITE_OPEN_READWRITE);
      if (abbilden) BildeAb(von);
      // A backup of an encrypted calendar is encrypted with its key.
      if (const auto g = KryptoVfs::Geheimnis(quelle)) {
        KryptoVfs::Setze(teil, g->FuerKopie());
        // Its bytes as they are, under a read lock of their own: the same key and salt, and
        // the very pages whose seals the check beside verifies. No page is decrypted and
        // encrypted again.
        von.Wert("BEGIN;");
        von.Wert("SELECT count(*) FROM sqlite_master;");
        const bool kopiert = KopiereBytes(von.h, teil, f);
        abgebrochen = f && f->Abgebrochen();
        von.Wert("COMMIT;");
        if (kopiert)
          kopierfehler = Pruefe(TVerbindung(teil, SQLITE_OPEN_READWRITE), false);
        else if (!abgebrochen)
          kopierfehler = Tr("Die Kopie konnte nicht geschrieben werden.");
      } else {
        TVerbindung nach(teil, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        SchuetzeKopie(teil);
        // Flushed once at the end, by the file's own fsync.
        nach.Wert("PRAGMA journal_mode = OFF;");
        nach.Wert("PRAGMA synchronous = OFF;");
        sqlite3_backup* b = sqlite3_backup_init(nach.h, "main", von.h, "main");
        if (!b) {
          kopierfehler = nach.Fehler();
        } else {
          rc = KopiereSeiten(b, f);
          abgebrochen = rc == SQLITE_INTERRUPT;
          sqlite3_backup_finish(b);
          if (rc != SQLITE_DONE) kopierfehler = nach.Fehler();
          // The copy is readable and has both identity values.
          if (kopierfehler.isEmpty()) kopierfehler = Pruefe(nach, false);
        }
      }
    } catch (const EZfFehler& e) {
      kopierfehler = e.text();
    }
    if (f && !abgebrochen && !geprueft) {
      f->Beginne(Tr("Die Sicherung wird geprüft …"), 0);
      while (!geprueft && !abgebrochen) {
        abgebrochen = !f->MeldeSelten(0);
        if (!abgebrochen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (abgebrochen) sqlite3_interrupt(pruefer.h);
    pruefung.join();
    try {
      pruefer.Wert("COMMIT;");
    } catch (const EZfFehler&) {
    }
    if (abgebrochen) throw EAbgebrochen(Abgebrochen());
    if (!befund.isEmpty()) throw EZfFehler(befund);
    if (!kopierfehler.isEmpty()) throw EZfFehler(kopierfehler);
    return teil;
  } catch (...) {
    EntferneMitJournal(teil);
    throw;
  }
}

// As above, and the copy gets its name.
QString KopiereGeprueft(const QString& quelle, const QString& ordner, const QDateTime& jetzt,
                        TFortschritt* f, TDateiStand* stand, TSicherungsAnlass anlass) {
  const QString teil = KopiereGeprueftVersteckt(quelle, ordner, f, stand);
  try {
    return GibEndgueltigenNamen(teil, ordner, jetzt, anlass);
  } catch (...) {
    EntferneMitJournal(teil);
    throw;
  }
}

// The newest copy of a calendar and the state of the calendar it was copied from, so that a
// copy of the same state is not made again: every run copies before its first write and at
// its close, and the next run's first copy would repeat the last one's. Kept in the cache
// folder: lost, one copy too many is made.
QString StandDatei(const QString& kalender) {
  return TextIndex::CacheDatei(kalender, QStringLiteral(".sicherung"));
}

void MerkeStand(const QString& kalender, const QString& kopie, const TDateiStand& s) {
  const QString datei = StandDatei(kalender);
  if (datei.isEmpty()) return;
  if (s.zaehler < 0) {
    QFile::remove(datei);
    return;
  }
  QSaveFile f(datei);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
              .arg(kopie)
              .arg(s.geraet)
              .arg(s.inode)
              .arg(s.zaehler)
              .arg(s.zeit)
              .arg(s.groesse)
              .toUtf8());
  f.commit();
}

// The newest copy in `ordner` when it holds the calendar's present state, else nothing.
QString GleicheKopie(const QString& kalender, const QString& ordner) {
  const QString datei = StandDatei(kalender);
  if (datei.isEmpty()) return {};
  const std::optional<QByteArray> text = LeseGanz(datei, 4096, nullptr, nullptr, false);
  if (!text) return {};
  const QStringList teile = QString::fromUtf8(text->trimmed()).split(u'\t');
  const auto kopien = Kopien(ordner);
  TDateiStand jetzt;
  if (teile.size() != 6 || kopien.isEmpty() || kopien.first().second != teile[0] ||
      !LiesDateiStand(kalender, jetzt))
    return {};
  TDateiStand damals;
  damals.geraet = teile[1].toULongLong();
  damals.inode = teile[2].toULongLong();
  damals.zaehler = teile[3].toLongLong();
  damals.zeit = teile[4].toLongLong();
  damals.groesse = teile[5].toLongLong();
  return damals == jetzt ? kopien.first().second : QString();
}

// The prefix of every failure of a copy into `ordner`.
EZfFehler Gescheitert(const QString& ordner, const EZfFehler& e) {
  return EZfFehler(Tr("Die Sicherung des Kalenders in „%1“ ist fehlgeschlagen.").arg(ordner) +
                   CRLF + e.text());
}

qint64 Zaehle(const TVerbindung& v, const char* sql) {
  try {
    return v.Wert(sql).toLongLong();
  } catch (const EZfFehler&) {
    return -1;
  }
}

// Throws when `kalender` is no file to copy or its copies' folder cannot be used.
void BereiteOrdnerVor(const QString& kalender, const QString& ordner) {
  if (const QFileInfo info(kalender); !info.exists())
    throw EZfFehler(Tr("Die Datei „%1“ gibt es nicht.").arg(kalender));
  else if (!info.isFile())
    throw EZfFehler(Tr("„%1“ ist keine gewöhnliche Datei.").arg(kalender));
  LegeOrdnerAn(ordner);
}

}  // namespace

QString SicherungsOrdner(const QString& kalender) {
  const QFileInfo info(kalender);
  // The same file reached by two paths (a link, a relative name) has one folder.
  QString pfad = info.canonicalFilePath();
  if (pfad.isEmpty()) pfad = info.absoluteFilePath();
  const QByteArray hash = QCryptographicHash::hash(pfad.toUtf8(), QCryptographicHash::Sha256);
  return LeseOrdner() + QLatin1Char('/') + QFileInfo(pfad).fileName() + QLatin1Char('-') +
         QString::fromLatin1(hash.toHex().left(12));
}

QString PruefeKalender(const QString& datei, const std::atomic<bool>* abbruch, bool nurLesen,
                       TFortschritt* f) {
  try {
    const TVerbindung v(datei, nurLesen ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    const TSqlFortschritt fortschritt(abbruch ? nullptr : v.h, f);
    if (abbruch)
      sqlite3_progress_handler(
          v.h, 10000,
          [](void* a) { return static_cast<const std::atomic<bool>*>(a)->load() ? 1 : 0; },
          const_cast<std::atomic<bool>*>(abbruch));
    // A check that can be stopped runs beside a window: mapped, every page of the file would
    // count as the window's memory while it runs. Read through a small cache instead.
    if (!abbruch) BildeAb(v);
    const QString identitaet = Pruefe(v, false);
    return identitaet.isEmpty() ? Pruefe(v, true) : identitaet;
  } catch (const EZfFehler& e) {
    return Tr("Die Datei ist beschädigt (%1).").arg(e.text());
  }
}

QString ErstelleSicherung(const QString& kalender, const TSicherungsRegel& regel,
                          const QDateTime& jetzt, TFortschritt* f, const QString& schuetze,
                          bool nurWennGeaendert, TSicherungsAnlass anlass) {
  const QString ordner = SicherungsOrdner(kalender);
  try {
    BereiteOrdnerVor(kalender, ordner);
    // Nothing changed since the newest copy: that copy is this one.
    if (nurWennGeaendert)
      if (QString gleich = GleicheKopie(kalender, ordner); !gleich.isEmpty()) return gleich;
    TDateiStand stand;
    QString neu = KopiereGeprueft(kalender, ordner, jetzt, f, &stand, anlass);
    MerkeStand(kalender, neu, stand);
    Rotiere(ordner, regel, jetzt, {neu, schuetze});
    return neu;
  } catch (const EAbgebrochen&) {
    throw;
  } catch (const EZfFehler& e) {
    throw Gescheitert(ordner, e);
  }
}

TVorbereiteteSicherung BereiteSicherungVor(const QString& kalender, const QDateTime& jetzt,
                                           TFortschritt* f) {
  const QString ordner = SicherungsOrdner(kalender);
  try {
    BereiteOrdnerVor(kalender, ordner);
    // Stopped before it began: nothing is made.
    if (f && !f->MeldeSelten(0)) throw EAbgebrochen(Abgebrochen());
    TVorbereiteteSicherung s;
    s.zeit = jetzt;
    s.datei = KopiereGeprueftVersteckt(kalender, ordner, f, &s.stand, false);
    // Flushed here, beside the window, so taking it costs only the rename.
    try {
      Fluesche(s.datei);
    } catch (...) {
      VerwirfSicherung(s);
      throw;
    }
    return s;
  } catch (const EAbgebrochen&) {
    throw;
  } catch (const EZfFehler& e) {
    throw Gescheitert(ordner, e);
  }
}

QString UebernimmSicherung(const TVorbereiteteSicherung& s, const QString& kalender,
                           const TSicherungsRegel& regel, const QDateTime& jetzt,
                           TSicherungsAnlass anlass) {
  if (s.datei.isEmpty()) return {};
  TDateiStand stand;
  const QString ordner = SicherungsOrdner(kalender);
  // The hidden copy lies in the folder of this calendar: no other file gets a name here.
  if (s.stand.zaehler >= 0 && QFileInfo(s.datei).absolutePath() == ordner &&
      LiesDateiStand(kalender, stand) && stand == s.stand) {
    try {
      QString neu = Benenne(s.datei, ordner, s.zeit, anlass);
      MerkeStand(kalender, neu, s.stand);
      Rotiere(ordner, regel, jetzt, {neu});
      return neu;
    } catch (const EZfFehler&) {
      // Gone meanwhile (another program's rotation): a fresh copy is made instead.
    }
  }
  VerwirfSicherung(s);
  return {};
}

void VerwirfSicherung(const TVorbereiteteSicherung& s) {
  if (!s.datei.isEmpty()) EntferneMitJournal(s.datei);
}

QString ErstelleSicherungAus(sqlite3* quelle, const QString& kalender,
                             const TSicherungsRegel& regel, const QDateTime& jetzt,
                             TFortschritt* f) {
  const QString ordner = SicherungsOrdner(kalender);
  try {
    LegeOrdnerAn(ordner);
    const QString teil = TeilName(ordner, QStringLiteral("sicherung"));
    try {
      {
        if (const auto g = KryptoVfs::Geheimnis(kalender)) KryptoVfs::Setze(teil, g->FuerKopie());
        TVerbindung nach(teil, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        SchuetzeKopie(teil);
        nach.Wert("PRAGMA journal_mode = OFF;");
        nach.Wert("PRAGMA synchronous = OFF;");
        sqlite3_backup* b = sqlite3_backup_init(nach.h, "main", quelle, "main");
        if (!b) throw EZfFehler(nach.Fehler());
        const int rc = KopiereSeiten(b, f);
        sqlite3_backup_finish(b);
        if (rc == SQLITE_INTERRUPT) throw EAbgebrochen(Abgebrochen());
        if (rc != SQLITE_DONE) throw EZfFehler(nach.Fehler());
        // Nobody can check the source any more; so the copy itself is.
        QString befund = Pruefe(nach, false);
        if (befund.isEmpty()) {
          if (f) f->Beginne(Tr("Die Sicherung wird geprüft …"), 0);
          const TSqlFortschritt pruefen(nach.h, f);
          befund = Pruefe(nach, true);
          if (pruefen.Abgebrochen()) throw EAbgebrochen(Abgebrochen());
        }
        if (!befund.isEmpty()) throw EZfFehler(befund);
      }
      QString neu = GibEndgueltigenNamen(teil, ordner, jetzt, TSicherungsAnlass::VonAussenErsetzt);
      // Copied from a connection inside its transaction: the file's state is not known.
      MerkeStand(kalender, neu, TDateiStand{});
      Rotiere(ordner, regel, jetzt, {neu});
      return neu;
    } catch (...) {
      EntferneMitJournal(teil);
      throw;
    }
  } catch (const EAbgebrochen&) {
    throw;
  } catch (const EZfFehler& e) {
    throw Gescheitert(ordner, e);
  }
}

QString VerwahreKonfliktkopie(const QString& kopie, const QString& kalender,
                              const QDateTime& jetzt) {
  const QString ordner = SicherungsOrdner(kalender);
  const QFileInfo info(kopie);
  try {
    LegeOrdnerAn(ordner);
    // Not a name of a backup: the rotation never deletes it.
    const QString stamm = ordner + QStringLiteral("/konflikt-") +
                          jetzt.toUTC().toString(ZEITFORMAT) + QLatin1Char('-');
    const QByteArray von = QFile::encodeName(info.absoluteFilePath());
    QString ziel = stamm + info.fileName();
    for (int n = 2;; ++n) {
      if (GibNamen(von, QFile::encodeName(ziel))) break;
      if (errno == EXDEV) {
        // Another file system: copied whole and flushed before the original goes.
        const QString teil = TeilName(ordner, QStringLiteral("konflikt"));
        if (!QFile::copy(info.absoluteFilePath(), teil) || !Synchronisiere(teil, false)) {
          const int fehler = errno;
          QFile::remove(teil);
          throw EZfFehler(Systemfehler(fehler));
        }
        while (!GibNamen(QFile::encodeName(teil), QFile::encodeName(ziel))) {
          if (errno != EEXIST || n > 100) {
            const int fehler = errno;
            QFile::remove(teil);
            throw EZfFehler(Systemfehler(fehler));
          }
          ziel = stamm + QString::number(n++) + QLatin1Char('-') + info.fileName();
        }
        Synchronisiere(ordner, true);
        if (!QFile::remove(info.absoluteFilePath()))
          throw EZfFehler(Tr("Die Kopie liegt jetzt auch in „%1“, kann aber nicht entfernt "
                             "werden.")
                              .arg(ziel));
        return ziel;
      }
      if (errno != EEXIST || n > 100) throw EZfFehler(Systemfehler(errno));
      ziel = stamm + QString::number(n) + QLatin1Char('-') + info.fileName();
    }
    Synchronisiere(ordner, true);
    Synchronisiere(info.absolutePath(), true);
    return ziel;
  } catch (const EZfFehler& e) {
    throw EZfFehler(Tr("Die Konfliktkopie „%1“ kann nicht in den Ordner „%2“ verschoben werden: %3")
                        .arg(kopie, ordner, e.text()));
  }
}

void RaeumeSicherungsResteAuf() {
  const QDir basis(LeseOrdner());
  for (const QString& o : basis.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
    if (EigenerOrdner(basis.filePath(o), 4)) RaeumeTeileAuf(basis.filePath(o));
}

QString KeinWechselOhneSicherung() {
  return Tr(
      "Ohne Sicherung davor wird der Kalender nicht in einem Zug geändert; es wurde nichts "
      "geändert. Schaffen Sie Platz im Ordner der Sicherungen oder schalten Sie die "
      "Sicherungen aus, um es ohne zu tun.");
}

QList<TSicherung> ListeSicherungen(const QString& kalender) {
  QList<TSicherung> r;
  const QString ordner = SicherungsOrdner(kalender);
  // The list is what the user asked to see: the secret of encrypted copies is asked for here,
  // once (the newest such copy's); the others are read with the secrets known then.
  if (EigenerOrdner(ordner, 4))
    for (const QFileInfo& i : QDir(ordner).entryInfoList({QStringLiteral("*") + ENDUNG},
                                                         QDir::Files, QDir::Name | QDir::Reversed))
      if (LeseKopieName(i.fileName()) &&
          KryptoVfs::Beschaffe(i.absoluteFilePath()) != KryptoVfs::TSchluessel::Ohne)
        break;
  for (const auto& [zeit, datei] : Kopien(ordner)) {
    TSicherung s;
    s.datei = datei;
    s.zeit = zeit;
    s.groesse = QFileInfo(datei).size();
    s.anlass = LeseKopieName(QFileInfo(datei).fileName()).value_or(TKopieName{}).anlass;
    try {
      const TVerbindung v(datei, SQLITE_OPEN_READONLY, false);
      s.eintraege = Zaehle(v, "SELECT count(*) FROM \"TAGEBUCH\";");
      s.kontakte = Zaehle(v, "SELECT count(*) FROM \"KONTAKTE\";");
    } catch (const EZfFehler&) {
    }
    r.append(s);
  }
  return r;
}

QString AnlassText(TSicherungsAnlass a) {
  switch (a) {
    case TSicherungsAnlass::Schreiben:
      return Tr("vor dem Schreiben");
    case TSicherungsAnlass::Schliessen:
      return Tr("beim Schließen");
    case TSicherungsAnlass::Import:
      return Tr("vor einem Import");
    case TSicherungsAnlass::Zusammenfuehren:
      return Tr("vor dem Zusammenführen");
    case TSicherungsAnlass::VieleEintraege:
      return Tr("vor einer Änderung vieler Einträge");
    case TSicherungsAnlass::Wiederherstellen:
      return Tr("vor dem Wiederherstellen");
    case TSicherungsAnlass::VonHand:
      return Tr("von Hand");
    case TSicherungsAnlass::VonAussenErsetzt:
      return Tr("vor dem Ersetzen von außen");
    case TSicherungsAnlass::Unbekannt:
      break;
  }
  return Tr("unbekannt");
}

QString DatenGroesse(qint64 bytes) {
  // German, as the other texts, and in the units the messages about sizes use.
  return QLocale(QLocale::German, QLocale::Germany)
      .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString PlatzText(const QList<TSicherung>& sicherungen) {
  qint64 summe = 0;
  for (const TSicherung& s : sicherungen) summe += s.groesse;
  const QString anzahl =
      sicherungen.size() == 1
          ? Tr("1 Sicherung")
          : Tr("%1 Sicherungen").arg(QLocale(QLocale::German).toString(qint64(sicherungen.size())));
  return Tr("%1, zusammen %2").arg(anzahl, DatenGroesse(summe));
}

QDateTime NeuesteSicherung(const QString& kalender) {
  const auto k = Kopien(SicherungsOrdner(kalender));
  return k.isEmpty() ? QDateTime() : k.first().first;
}

QList<bool> ZuBehalten(const QList<QDateTime>& zeiten, const TSicherungsRegel& regel,
                       const QDateTime& jetzt) {
  QList<bool> behalten(zeiten.size(), false);
  const QDate heute = jetzt.toLocalTime().date();
  const QDate wocheJetzt = heute.addDays(1 - heute.dayOfWeek());
  QSet<qint64> tage, wochen, monate;
  for (qsizetype i = 0; i < zeiten.size(); ++i) {
    const QDate d = zeiten[i].toLocalTime().date();
    const QDate woche = d.addDays(1 - d.dayOfWeek());
    const qint64 tagNr = d.daysTo(heute);
    const qint64 wocheNr = woche.daysTo(wocheJetzt) / 7;
    const qint64 monatNr = (qint64(heute.year()) - d.year()) * 12 + heute.month() - d.month();
    bool b = i == 0 || i < regel.anzahl;
    // Newest first: the first copy met in a period is that period's newest.
    if (tagNr >= 0 && tagNr < regel.tage && !tage.contains(tagNr)) {
      tage.insert(tagNr);
      b = true;
    }
    if (wocheNr >= 0 && wocheNr < regel.wochen && !wochen.contains(wocheNr)) {
      wochen.insert(wocheNr);
      b = true;
    }
    if (monatNr >= 0 && monatNr < regel.monate && !monate.contains(monatNr)) {
      monate.insert(monatNr);
      b = true;
    }
    behalten[i] = b;
  }
  return behalten;
}

void Rotiere(const QString& ordner, const TSicherungsRegel& regel, const QDateTime& jetzt,
             const QStringList& schuetze) {
  if (!EigenerOrdner(ordner, 4)) return;
  auto kopien = Kopien(ordner);
  // The copy just made is the newest, whatever the names of others say.
  if (!schuetze.isEmpty())
    for (qsizetype i = 1; i < kopien.size(); ++i)
      if (kopien[i].second == schuetze.first()) kopien.move(i, 0);
  QList<QDateTime> zeiten;
  // Named in the future (the clock was set back, a copy from another computer): made now.
  for (const auto& k : kopien) zeiten.append(std::min(k.first, jetzt));
  QList<bool> behalten = ZuBehalten(zeiten, regel, jetzt);
  for (qsizetype i = 0; i < kopien.size(); ++i)
    if (schuetze.contains(kopien[i].second)) behalten[i] = true;
  // The space: what stays counts, the newest and the protected ones whatever they take; older
  // ones the rule keeps go, oldest first, until the rest fits.
  QList<qint64> groesse;
  qint64 summe = 0;
  for (qsizetype i = 0; i < kopien.size(); ++i) {
    groesse.append(behalten[i] ? QFileInfo(kopien[i].second).size() : 0);
    summe += groesse[i];
  }
  for (qsizetype i = kopien.size() - 1; i > 0 && summe > regel.MaxBytes(); --i)
    if (behalten[i] && !schuetze.contains(kopien[i].second)) {
      behalten[i] = false;
      summe -= groesse[i];
    }
  for (qsizetype i = 0; i < kopien.size(); ++i)
    if (!behalten[i]) QFile::remove(kopien[i].second);
  // Leftovers of copies whose program was killed: at once when the name tells it, else when
  // a day old, so no running copy is hit.
  RaeumeTeileAuf(ordner);
  const QDir d(ordner);
  for (const QFileInfo& i :
       d.entryInfoList({QStringLiteral(".*.teil"), QStringLiteral(".*.teil-journal")},
                       QDir::Files | QDir::Hidden))
    if (i.lastModified().secsTo(jetzt) > qint64{24} * 3600) QFile::remove(i.absoluteFilePath());
}

namespace {
// The bytes of the file open on `h`, read through SQLite's own descriptor: a descriptor of
// ours, once closed, would drop the lock the connection holds. Written to a new file `ziel`.
// An encrypted calendar is read below the file layer: its bytes as they are, encrypted, the
// damaged page too, never its pages decrypted.
bool KopiereBytes(sqlite3* h, const QString& ziel, TFortschritt* f) {
  sqlite3_file* datei = nullptr;
  sqlite3_int64 groesse = 0;
  if (sqlite3_file_control(h, "main", KryptoVfs::kUntereDatei, &datei) != SQLITE_OK)
    datei = nullptr;
  if (!datei && sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &datei) != SQLITE_OK)
    return false;
  if (!datei || !datei->pMethods || datei->pMethods->xFileSize(datei, &groesse) != SQLITE_OK)
    return false;
  QFile nach(ziel);
  if (!nach.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  // The diary's text, also when the umask would leave it open to all.
  SchuetzeKopie(ziel);
  QByteArray block(1 << 20, Qt::Uninitialized);
  bool ok = true;
  if (f) f->Beginne(Tr("Der Kalender wird gesichert …"), groesse);
  for (sqlite3_int64 pos = 0; ok && pos < groesse; pos += block.size()) {
    const int n = int(std::min<sqlite3_int64>(block.size(), groesse - pos));
    ok = datei->pMethods->xRead(datei, block.data(), n, pos) == SQLITE_OK &&
         nach.write(block.constData(), n) == n && (!f || f->MeldeSelten(pos + n));
  }
  ok = ok && nach.flush() && ::fsync(nach.handle()) == 0;
  nach.close();
  if (!ok) QFile::remove(ziel);
  return ok;
}
}  // namespace

namespace {
// Puts the copy open at `von` in place of `kalender`: a new file in the same folder, flushed,
// renamed over it in one step.
void ErsetzeDurch(int von, const struct stat& vonStat, const QString& kalender,
                  const QString& sicherung, TFortschritt* f) {
  const QFileInfo info(kalender);
  const QString teil = TeilName(info.absolutePath(), info.fileName());
  TDeskriptor nach(OeffneNeu(teil, kalender));
  TKopierFehler fehler;
  if (nach.fd < 0) {
    fehler.nummer = errno;
  } else {
    if (f) f->Beginne(Tr("Der Kalender wird wiederhergestellt …"), vonStat.st_size);
    fehler = KopiereInhalt(von, nach.fd, f);
    if (fehler.Ok() && ::fsync(nach.fd) != 0) fehler.nummer = errno;
    if (!nach.Schliesse() && fehler.Ok()) fehler.nummer = errno;
  }
  if (fehler.Ok() && ::rename(QFile::encodeName(teil).constData(),
                              QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
    fehler.nummer = errno;
  if (fehler.Ok()) return;
  QFile::remove(teil);
  if (fehler.gestoppt)
    throw EAbgebrochen(
        Tr("Die Wiederherstellung wurde abgebrochen; der Kalender ist unverändert."));
  if (fehler.beimLesen)
    throw EZfFehler(Tr("Die Sicherung „%1“ kann nicht gelesen werden: %2")
                        .arg(sicherung, Systemfehler(fehler.nummer)));
  throw EZfFehler(Tr("Die Datei „%1“ kann nicht ersetzt werden: %2")
                      .arg(kalender, Systemfehler(fehler.nummer)));
}
}  // namespace

void StelleWiederHer(const QString& kalender, const QString& sicherung,
                     const TSicherungsRegel& regel, const QDateTime& jetzt, TFortschritt* f) {
  const QString praefix = Tr("Der Kalender wurde nicht wiederhergestellt.");
  try {
    if (f) f->Beginne(Tr("Die Sicherung wird geprüft …"), 0);
    const QString grund = PruefeKalender(sicherung, nullptr, false, f);
    if (f && f->Abgebrochen()) throw EAbgebrochen(Abgebrochen());
    if (!grund.isEmpty()) throw EZfFehler(Tr("Die Sicherung „%1“: %2").arg(sicherung, grund));
    const QFileInfo info(kalender);
    const QString ordner = SicherungsOrdner(kalender);
    // Opened before the current state is saved: the rotation after that copy may drop this
    // very one, and an open file is still read whole.
    const TDeskriptor von(::open(QFile::encodeName(sicherung).constData(), O_RDONLY | O_CLOEXEC));
    struct stat vonStat {};
    if (von.fd < 0 || ::fstat(von.fd, &vonStat) != 0)
      throw EZfFehler(Tr("Die Sicherung „%1“: %2").arg(sicherung, Systemfehler(errno)));
    // Under the calendar's write lock from the copy of the state being replaced to the rename:
    // nothing written is in neither file. A writer that waited on the old file finds it replaced
    // under its lock and writes into the new one.
    TOffenerKalender::ErsetzeDatei(kalender, [&](sqlite3* gesperrt) {
      if (gesperrt) {
        // The state being replaced is kept first; a damaged one as a plain copy of its bytes.
        if (PruefeKalender(kalender).isEmpty()) {
          // Never the copy being restored rotated away by its own restore.
          ErstelleSicherung(kalender, regel, jetzt, f, QFileInfo(sicherung).absoluteFilePath(),
                            true, TSicherungsAnlass::Wiederherstellen);
        } else {
          LegeOrdnerAn(ordner);
          const QString ziel =
              ordner + QLatin1Char('/') + jetzt.toUTC().toString(ZEITFORMAT) + BESCHAEDIGT;
          if (!QFile::exists(ziel) && !KopiereBytes(gesperrt, ziel))
            throw EZfFehler(
                Tr("Der beschädigte Kalender kann nicht nach „%1“ kopiert werden.").arg(ziel));
        }
      }
      ErsetzeDurch(von.fd, vonStat, kalender, sicherung, f);
    });
    Synchronisiere(info.absolutePath(), true);
  } catch (const EAbgebrochen&) {
    throw EAbgebrochen(
        Tr("Die Wiederherstellung wurde abgebrochen; der Kalender ist unverändert."));
  } catch (const EZfFehler& e) {
    throw EZfFehler(praefix + CRLF + e.text());
  }
}

namespace {
// Copies `von` in blocks into the new file `nach`, flushed, reporting with `f`. `nach` gets the
// mode of `ersetzt`, or that of a new calendar.
TKopierFehler KopiereDatei(const QString& von, const QString& nach, const QString& ersetzt,
                           TFortschritt* f) {
  TKopierFehler r;
  const TDeskriptor quelle(::open(QFile::encodeName(von).constData(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (quelle.fd < 0 || ::fstat(quelle.fd, &st) != 0) {
    r.nummer = errno;
    r.beimLesen = true;
    return r;
  }
  TDeskriptor ziel(OeffneNeu(nach, ersetzt));
  if (ziel.fd < 0) {
    r.nummer = errno;
    return r;
  }
  if (f) f->Beginne(Tr("Die Sicherung wird kopiert …"), st.st_size);
  r = KopiereInhalt(quelle.fd, ziel.fd, f);
  if (r.Ok() && ::fsync(ziel.fd) != 0) r.nummer = errno;
  if (!ziel.Schliesse() && r.Ok()) r.nummer = errno;
  return r;
}
}  // namespace

void SpeichereKopie(const QString& sicherung, const QString& ziel, TFortschritt* f) {
  const QFileInfo info(ziel);
  const QString teil = TeilName(info.absolutePath(), info.fileName());
  TKopierFehler fehler = KopiereDatei(sicherung, teil, info.absoluteFilePath(), f);
  if (fehler.Ok() && ::rename(QFile::encodeName(teil).constData(),
                              QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
    fehler.nummer = errno;
  if (fehler.Ok()) return;
  QFile::remove(teil);
  if (fehler.gestoppt) throw EAbgebrochen(Tr("Das Speichern der Kopie wurde abgebrochen."));
  if (fehler.beimLesen)
    throw EZfFehler(Tr("Die Sicherung „%1“ kann nicht gelesen werden: %2")
                        .arg(sicherung, Systemfehler(fehler.nummer)));
  throw EZfFehler(Tr("Die Kopie „%1“ kann nicht geschrieben werden: %2")
                      .arg(ziel, Systemfehler(fehler.nummer)));
}

TSicherungsRegel LeseSicherungsRegel(const QString& konfigDatei) {
  TSicherungsRegel r;
  if (konfigDatei.isEmpty()) return r;
  TXMLPropStorage xml(QStringLiteral("Sicherung"));
  xml.setFileName(konfigDatei);
  if (!xml.Restore()) return r;
  const auto zahl = [&xml](const char* name, int& wert) {
    wert = std::clamp(xml.ReadInteger(QLatin1StringView(name), wert), 0, 1000);
  };
  const QString aktiv = xml.ReadString(QStringLiteral("Aktiv"));
  if (aktiv.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) r.aktiv = false;
  zahl("Anzahl", r.anzahl);
  zahl("Tage", r.tage);
  zahl("Wochen", r.wochen);
  zahl("Monate", r.monate);
  // 0, missing or unreadable: the default; at most 1 TiB.
  r.maxMB = xml.ReadInteger(QStringLiteral("MaxMB"), 0);
  if (r.maxMB <= 0) r.maxMB = TSicherungsRegel::kStandardMaxMB;
  r.maxMB = std::min(r.maxMB, 1024 * 1024);
  return r;
}

void ErgaenzeSicherungsRegel(const QString& konfigDatei, const TSicherungsRegel& r) {
  if (konfigDatei.isEmpty()) return;
  TXMLPropStorage xml(QStringLiteral("Sicherung"));
  xml.setFileName(konfigDatei);
  if (!xml.Restore()) return;
  const QString maxMB = QStringLiteral("MaxMB");
  if (xml.HatWert(QStringLiteral("Aktiv"))) {
    // A rule written before the space was part of it: only that is added.
    if (xml.HatWert(maxMB)) return;
  } else {
    xml.WriteString(QStringLiteral("Aktiv"),
                    r.aktiv ? QStringLiteral("True") : QStringLiteral("False"));
    xml.WriteInteger(QStringLiteral("Anzahl"), r.anzahl);
    xml.WriteInteger(QStringLiteral("Tage"), r.tage);
    xml.WriteInteger(QStringLiteral("Wochen"), r.wochen);
    xml.WriteInteger(QStringLiteral("Monate"), r.monate);
  }
  xml.WriteInteger(maxMB, int(r.MaxBytes() / (qint64{1024} * 1024)));
  xml.Save();
}
