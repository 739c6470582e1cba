#include "core/kalender/kaldatmod.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <iterator>
#include <string>

#include <QHash>
#include <QMutex>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/calendarfile/dateistand.h"
#include "core/calendarfile/sqltexte.h"
#include "core/search/textindex.h"
#include "core/search/textvergleich.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/arbeitsspeicher.h"

Tkdmod* kdmod = nullptr;

namespace {
QString NeuerName(const char* basis) {
  // Several data modules may live in one process (tests); the names must not clash.
  static int zaehler = 0;
  return QLatin1StringView(basis) + QString::number(++zaehler);
}

// The file each open connection was opened on, by device and inode: a file renamed over the
// path is another one even when its name, size and time match.
// Size and time tell a file rewritten in place by a program that is not SQLite (a sync
// client), which SQLite's own change counter may miss.
struct TDateiKennung {
  QString datei;
  TDateiStand stand;  // by stat only: device, inode, size, time
  qint64 datenVersion = -1;
  quint64 generation = 0;
};
QMutex kennungenSperre;
QHash<QString, TDateiKennung> kennungen;
quint64 generationen = 0;

bool Kennung(const QString& datei, TDateiKennung& k) {
  k.datei = datei;
  return LiesDateiOrt(datei, k.stand);
}

bool AndereDatei(const TDateiKennung& a, const TDateiKennung& b) {
  return a.stand.geraet != b.stand.geraet || a.stand.inode != b.stand.inode;
}

// Changes when another connection (of any process) has committed to the file since; -1 when
// it cannot be read now (another program holds the file locked). Never waits for a lock: it
// runs when the window is activated.
qint64 DatenVersion(sqlite3* h) {
  if (!h) return -1;
  sqlite3_stmt* s = nullptr;
  qint64 v = -1;
  sqlite3_busy_timeout(h, 0);
  if (sqlite3_prepare_v2(h, "PRAGMA data_version;", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_busy_timeout(h, 5000);
  return v;
}

QSqlDatabase NeueVerbindung(const QString& name) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  return db;
}
}  // namespace

namespace {
std::atomic<bool> langLebig = false;
}  // namespace

void Tkdmod::setLangLebig(bool ja) {
  langLebig = ja;
}

Tkdmod::Tkdmod()
    : kalName_(NeuerName("kalConn")),
      suchName_(NeuerName("suchConn")),
      konName_(NeuerName("konConn")) {
  // Counting every allocation takes one lock shared by all connections: a copy running behind
  // the window at a low priority, caught holding it, would stall the window. Only
  // possible before the engine starts; later it is refused and changes nothing.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  kalQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(kalName_));
  suchQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(suchName_));
  konQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(konName_));
  // Every query of these is read once, front to back: no row cache behind it.
  for (QSqlQuery* q : {kalQry_.get(), suchQry_.get(), konQry_.get()}) q->setForwardOnly(true);
}

Tkdmod::~Tkdmod() {
  // A search index being built reads the calendar on a thread of its own.
  TextIndex::HalteBau();
  kalQry_.reset();
  suchQry_.reset();
  konQry_.reset();
  for (const QString& n : {kalName_, suchName_, konName_}) {
    {
      QSqlDatabase db = QSqlDatabase::database(n, false);
      if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(n);
  }
}

QString Tkdmod::FehlerText(const QSqlError& e) {
  QString t = e.databaseText().trimmed();
  if (t.isEmpty()) t = e.text().trimmed();
  if (t.isEmpty()) t = e.driverText().trimmed();
  bool zahl = false;
  const int code = e.nativeErrorCode().toInt(&zahl);
  return zahl ? SqliteFehlerText(code, t) : t;
}

QString Tkdmod::FehlerText(sqlite3* h) {
  return SqliteFehlerText(sqlite3_extended_errcode(h), QString::fromUtf8(sqlite3_errmsg(h)));
}

QString Tkdmod::SqliteFehlerText(int code, const QString& engineText) {
  const char* satz = nullptr;
  switch (code & 0xFF) {
    case SQLITE_FULL:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Die Festplatte ist voll. Schaffen Sie Platz und versuchen Sie "
                               "es erneut.");
      break;
    case SQLITE_IOERR:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Die Kalenderdatei konnte nicht gelesen oder geschrieben werden. "
                               "Prüfen Sie den Datenträger und seinen freien Platz und "
                               "versuchen Sie es erneut.");
      break;
    case SQLITE_CANTOPEN:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Die Kalenderdatei kann nicht geöffnet werden. Prüfen Sie, ob "
                               "Datei und Ordner vorhanden sind und Sie darin schreiben dürfen.");
      break;
    case SQLITE_READONLY:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Der Kalender kann nur gelesen werden. Prüfen Sie die Rechte der "
                               "Datei und ihres Ordners.");
      break;
    case SQLITE_PERM:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Der Zugriff auf den Kalender wurde verweigert. Prüfen Sie die "
                               "Rechte der Datei.");
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Die Datei ist beschädigt oder kein Kalender. Nehmen Sie eine "
                               "Sicherung oder importieren Sie einen SQL-Dump in einen neuen "
                               "Kalender.");
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Der Kalender wird gerade von einem anderen Programm benutzt. "
                               "Versuchen Sie es gleich noch einmal.");
      break;
    case SQLITE_NOMEM:
      return AusnahmeText(std::bad_alloc());
    default:
      return engineText;
  }
  const QString deutsch = QCoreApplication::translate("kaldatmod", satz);
  return engineText.isEmpty() ? deutsch : deutsch + QStringLiteral(" (") + engineText + u')';
}

QString Tkdmod::DateiFehlerText(int fehlernummer) {
  const char* satz = nullptr;
  switch (fehlernummer) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Auf dem Datenträger ist kein Platz mehr. Schaffen Sie Platz und "
                               "versuchen Sie es erneut.");
      break;
    case EACCES:
    case EPERM:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Der Zugriff wurde verweigert. Prüfen Sie die Rechte der Datei "
                               "und ihres Ordners.");
      break;
    case EROFS:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Der Datenträger kann nur gelesen werden. Wählen Sie einen "
                               "anderen Ort.");
      break;
    case ENOENT:
    case ENOTDIR:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Der Ordner oder die Datei existiert nicht. Prüfen Sie den Pfad.");
      break;
    case EEXIST:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Unter diesem Namen gibt es schon eine Datei. Sie bleibt, wie sie "
                               "ist; wählen Sie einen anderen Namen.");
      break;
    case EISDIR:
      satz = QT_TRANSLATE_NOOP("kaldatmod", "Das ist ein Ordner. Wählen Sie eine Datei.");
      break;
    case EIO:
      satz = QT_TRANSLATE_NOOP("kaldatmod",
                               "Der Datenträger meldet einen Ein-/Ausgabefehler. Prüfen Sie ihn "
                               "und versuchen Sie es erneut.");
      break;
    case ENAMETOOLONG:
      satz = QT_TRANSLATE_NOOP("kaldatmod", "Der Name ist zu lang. Wählen Sie einen kürzeren.");
      break;
    case ENOMEM:
      return AusnahmeText(std::bad_alloc());
    default:
      return QString::fromLocal8Bit(std::strerror(fehlernummer));
  }
  return QCoreApplication::translate("kaldatmod", satz) + QStringLiteral(" (") +
         QString::fromLocal8Bit(std::strerror(fehlernummer)) + u')';
}

QString Tkdmod::AusnahmeText(const std::exception& e) {
  if (const auto* z = dynamic_cast<const EZfFehler*>(&e)) return z->text();
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return QCoreApplication::translate(
        "kaldatmod",
        "Nicht genug Arbeitsspeicher. Schließen Sie andere Programme und versuchen Sie es "
        "erneut.");
  return QString::fromLocal8Bit(e.what());
}

QString Tkdmod::KategorieFehler(const QString& wert) {
  return QCoreApplication::translate("kaldatmod", "Die Kategorie %1 liegt nicht zwischen 1 und 22.")
      .arg(wert);
}

QString Tkdmod::KeinDatumFehler(const QString& wert) {
  return QCoreApplication::translate("kaldatmod", "„%1“ ist kein Datum des Kalenders (JJJJ-MM-TT).")
      .arg(wert);
}

bool Tkdmod::IstDatumText(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  int teile[3] = {0, 0, 0};
  const std::size_t von[3] = {0, 5, 8}, bis[3] = {4, 7, 10};
  for (int t = 0; t < 3; ++t)
    for (std::size_t i = von[t]; i < bis[t]; ++i) {
      if (d[i] < '0' || d[i] > '9') return false;
      teile[t] = teile[t] * 10 + (d[i] - '0');
    }
  return teile[0] >= 1 && QDate::isValid(teile[0], teile[1], teile[2]);
}

void Tkdmod::Verbinde(QSqlDatabase db, const QString& datei, bool anlegen, bool nurLesen) {
  if (db.isOpen()) db.close();
  const QFileInfo info(datei);
  if (datei.isEmpty())
    throw EZfFehler(QCoreApplication::translate("kaldatmod", "Kein Dateiname angegeben."));
  if (!anlegen && !info.exists())
    throw EZfFehler(
        QCoreApplication::translate("kaldatmod", "Die Datei %1 existiert nicht.").arg(datei));
  if (info.isDir())
    throw EZfFehler(
        QCoreApplication::translate("kaldatmod", "%1 ist ein Ordner, keine Datei.").arg(datei));
  // A pipe or a device would block every read for ever.
  if (info.exists() && !info.isFile())
    throw EZfFehler(
        QCoreApplication::translate("kaldatmod", "%1 ist keine gewöhnliche Datei.").arg(datei));
  // A URI with an explicit mode keeps SQLite from creating a file where none was asked for.
  QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  url.setQuery(nurLesen  ? QStringLiteral("mode=ro")
               : anlegen ? QStringLiteral("mode=rwc")
                         : QStringLiteral("mode=rw"));
  db.setDatabaseName(url.toString(QUrl::FullyEncoded));
  // The rollback journal stays (SQLite's default; never WAL): sync clients copy a -wal or
  // -shm file apart from the database, and a half-synced pair loses what the WAL held. With
  // the journal every commit is in the one file before the commit returns, and each write is
  // one short transaction.
  db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
  if (!db.open()) throw EZfFehler(FehlerText(db.lastError()));
  // A long-lived connection keeps more of what it read. The file is read by pread, not
  // mapped: in a virtual machine every first touch of a mapped page is a fault that costs
  // more than the copy, and every page touched would count as the window's memory.
  if (langLebig.load())
    sqlite3_exec(Handle(db), "PRAGMA cache_size = -8192;", nullptr, nullptr, nullptr);
  // What our writes change keeps the search index outside the file current.
  if (!nurLesen)
    TextIndex::Beobachte(Handle(db), info.absoluteFilePath());
  else
    MeldeZeilenHook(Handle(db), nullptr, nullptr);
  TDateiKennung k;
  const bool da = Kennung(info.absoluteFilePath(), k);
  k.datenVersion = DatenVersion(Handle(db));
  QMutexLocker sperre(&kennungenSperre);
  k.generation = ++generationen;
  if (da)
    kennungen.insert(db.connectionName(), k);
  else
    kennungen.remove(db.connectionName());
}

Tkdmod::TDateiAenderung Tkdmod::Veraendert(QSqlDatabase db) {
  if (!db.isOpen()) return TDateiAenderung::Keine;
  // SQLite compares the file it has open with the one the path names now; it also catches a
  // file renamed into place between our open and the look at the path that follows it.
  int verschoben = 0;
  if (sqlite3_file_control(Handle(db), "main", SQLITE_FCNTL_HAS_MOVED, &verschoben) == SQLITE_OK &&
      verschoben)
    return TDateiAenderung::Ersetzt;
  TDateiKennung alt;
  {
    QMutexLocker sperre(&kennungenSperre);
    const auto it = kennungen.constFind(db.connectionName());
    if (it == kennungen.cend()) return TDateiAenderung::Keine;
    alt = *it;
  }
  TDateiKennung jetzt;
  if (!Kennung(alt.datei, jetzt) || AndereDatei(jetzt, alt)) return TDateiAenderung::Ersetzt;
  const qint64 version = DatenVersion(Handle(db));
  // Locked by a writer right now: what it does shows at the next look, or fails our write.
  if (version < 0) return TDateiAenderung::Keine;
  if (version != alt.datenVersion) return TDateiAenderung::Geschrieben;
  // Other bytes, but SQLite saw no commit: its cached pages may be stale, only a new
  // connection reads the file afresh.
  if (jetzt.stand.groesse != alt.stand.groesse || jetzt.stand.zeit != alt.stand.zeit)
    return TDateiAenderung::Ersetzt;
  return TDateiAenderung::Keine;
}

bool Tkdmod::Ersetzt(QSqlDatabase db) {
  return Veraendert(db) == TDateiAenderung::Ersetzt;
}

void Tkdmod::Merke(QSqlDatabase db) {
  if (!db.isOpen()) return;
  QMutexLocker sperre(&kennungenSperre);
  const auto it = kennungen.find(db.connectionName());
  if (it == kennungen.end()) return;
  TDateiKennung jetzt;
  if (!Kennung(it->datei, jetzt) || AndereDatei(jetzt, *it)) return;
  // Unreadable just now: our own commits leave the version as it was.
  const qint64 version = DatenVersion(Handle(db));
  it->stand = jetzt.stand;
  if (version >= 0) it->datenVersion = version;
}

quint64 Tkdmod::Generation(QSqlDatabase db) {
  QMutexLocker sperre(&kennungenSperre);
  return db.isOpen() ? kennungen.value(db.connectionName()).generation : 0;
}

void Tkdmod::VerbindeNeu(QSqlDatabase db, QSqlQuery& q) {
  QString datei;
  {
    QMutexLocker sperre(&kennungenSperre);
    datei = kennungen.value(db.connectionName()).datei;
  }
  if (datei.isEmpty())
    throw EZfFehler(QCoreApplication::translate("kaldatmod", "Kein Dateiname angegeben."));
  q.finish();
  if (sqlite3* h = Handle(db); h && kdmod) kdmod->Kalender().VorDemNeuverbinden(h);
  try {
    OeffneKalenderDatei(db, q, datei);
  } catch (const EZfFehler&) {
    db.close();
    throw;
  }
}

QString Tkdmod::NurLesenText() {
  return QCoreApplication::translate(
      "kaldatmod", "Der Kalender ist schreibgeschützt geöffnet; es wurde nichts geändert.");
}

QVariant Tkdmod::BindeWert(const QVariant& wert) {
  if (wert.typeId() != QMetaType::QString) return wert;
  QString s = wert.toString();
  // Qt binds a null QString as NULL.
  if (s.isNull()) return QVariant(QStringLiteral(""));
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (!s.at(i).isSurrogate()) continue;
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
      ++i;
    else
      s[i] = QChar::ReplacementCharacter;
  }
  return QVariant(s);
}

void Tkdmod::Ausfuehren(QSqlQuery& q, const QString& sql, const QVariantList& werte) {
  q.finish();
  // Prepared even without values: a placeholder left without one is an error, not NULL.
  if (!q.prepare(sql)) throw EZfFehler(FehlerText(q.lastError()));
  for (const QVariant& w : werte) q.addBindValue(BindeWert(w));
  if (!q.exec()) throw EZfFehler(FehlerText(q.lastError()));
}

qint64 Tkdmod::LeseZahl(QSqlQuery& q, const QString& sql, const QVariantList& werte) {
  Ausfuehren(q, sql, werte);
  if (!q.next()) throw EZfFehler(FehlerText(q.lastError()));
  const qint64 z = q.value(0).toLongLong();
  q.finish();
  return z;
}

void Tkdmod::OeffneKalenderDatei(QSqlDatabase db, QSqlQuery& q, const QString& datei) {
  const bool nurLesen = kdmod && kdmod->Kalender().NurLesen();
  Verbinde(db, datei, false, nurLesen);
  BeginneLesen(db);
  const qint64 nutzer = LeseZahl(q, QStringLiteral("PRAGMA user_version;"));
  const qint64 programm = LeseZahl(q, QStringLiteral("PRAGMA application_id;"));
  if (programm != qint64(ProgrammID) || nutzer != qint64(NutzerID))
    throw EZfFehler(
        QCoreApplication::translate("kaldatmod", "Der Kalender stammt nicht von Zeitfalke."));
  // Reads the schema, so a damaged file is refused here and not at the first load.
  LeseZahl(q, QStringLiteral("SELECT count(*) FROM sqlite_master;"));
  Bestaetige(db);
  // A file another program switched to WAL goes back to the rollback journal (see Verbinde);
  // only while nobody else has it open, and never in a file that is only read.
  if (!nurLesen) {
    Ausfuehren(q, QStringLiteral("PRAGMA journal_mode;"));
    const bool wal = q.next() && q.value(0).toString().compare(u"wal", Qt::CaseInsensitive) == 0;
    q.finish();
    if (wal) {
      Ausfuehren(q, QStringLiteral("PRAGMA journal_mode = DELETE;"));
      q.finish();
    }
  }
  Merke(db);
  // The search's LIKE folds every letter's case; only this connection knows it.
  if (!RegistriereTextvergleich(Handle(db)))
    throw EZfFehler(QString::fromUtf8(sqlite3_errmsg(Handle(db))));
}

qint64 FuegeEintragEin(const TOffenerKalender& kalender, QSqlDatabase db, QSqlQuery& q,
                       const QString& datum, int kategorie, const QString& gespeicherterText) {
  const QByteArray datumBytes = datum.toLatin1();
  if (!Tkdmod::IstDatumText(
          std::string_view(datumBytes.constData(), std::size_t(datumBytes.size()))))
    throw EZfFehler(
        QCoreApplication::translate("kaldatmod", "Das Datum „%1“ gibt es nicht (JJJJ-MM-TT).")
            .arg(datum));
  if (kategorie < 1 || kategorie > 22)
    throw EZfFehler(Tkdmod::KategorieFehler(QString::number(kategorie)));
  // Writes no row at all when the next index would not fit: the check is part of the insert.
  static const QString einfuegen =
      QStringLiteral(
          "INSERT INTO \"TAGEBUCH\" SELECT m + 1, ?, ?, ? FROM (SELECT "
          "coalesce(max(TAGINDEX), 0) AS m FROM \"TAGEBUCH\") WHERE m < ") +
      QString::number(Tkdmod::MaxIndex) + u';';
  qint64 neu = 0;
  kalender.Schreibe(db, q, TSchreibArt::Aenderung, [&](QSqlQuery& q) {
    // The date stays a text: the DATE column's numeric affinity leaves JJJJ-MM-TT as it is.
    Tkdmod::Ausfuehren(q, einfuegen, {datum, kategorie, gespeicherterText});
    const int zeilen = q.numRowsAffected();
    neu = q.lastInsertId().toLongLong();
    q.finish();
    if (zeilen != 1)
      throw EZfFehler(QCoreApplication::translate(
          "kaldatmod",
          "Der Kalender hat den höchsten Index 2147483647 erreicht; es kann kein Eintrag mehr "
          "hinzugefügt werden. Exportieren Sie ihn als SQL-Dump und importieren Sie den Dump in "
          "einen neuen Kalender: Das nummeriert die Einträge neu."));
  });
  return neu;
}

namespace {
// Qt's transaction errors carry no result code; the handle still has the one of the failure.
QString TransaktionsFehler(QSqlDatabase db) {
  sqlite3* h = Tkdmod::Handle(db);
  return h && sqlite3_errcode(h) != SQLITE_OK ? Tkdmod::FehlerText(h)
                                              : Tkdmod::FehlerText(db.lastError());
}
}  // namespace

void Tkdmod::BeginneLesen(QSqlDatabase db) {
  if (!db.transaction()) throw EZfFehler(TransaktionsFehler(db));
}

void Tkdmod::BeendeLesen(QSqlDatabase db) {
  if (InTransaktion(db) && !db.commit()) throw EZfFehler(TransaktionsFehler(db));
}

void Tkdmod::Bestaetige(QSqlDatabase db) {
  if (!db.commit()) throw EZfFehler(TransaktionsFehler(db));
  TextIndex::NachCommit(Handle(db));
  // Our own commit is no change from outside.
  Merke(db);
}

void Tkdmod::Verwirf(QSqlDatabase db) {
  sqlite3* h = Handle(db);
  if (!h) return;
  const char* name = sqlite3_db_filename(h, "main");
  const QString journal =
      name && *name ? QString::fromUtf8(sqlite3_filename_journal(name)) : QString();
  bool ok = true;
  if (!sqlite3_get_autocommit(h)) ok = db.rollback();
  if (ok && (journal.isEmpty() || !QFileInfo::exists(journal))) return;
  // The pages before the write are still in the journal. A new connection finds it hot at its
  // first read and writes them back; ours may be stuck in SQLite's error state until then.
  db.close();
  const auto nichtZurueck = [](const QString& grund) {
    return EZfFehler(
        QCoreApplication::translate(
            "kaldatmod",
            "Der Kalender konnte nach dem Fehler nicht auf seinen vorigen Stand zurückgesetzt "
            "werden. Löschen Sie die Datei mit der Endung „-journal“ nicht: Sie stellt den "
            "vorigen Stand beim nächsten Öffnen wieder her.") +
        CRLF + grund);
  };
  if (!db.open()) throw nichtZurueck(FehlerText(db.lastError()));
  h = Handle(db);
  if (sqlite3_exec(h, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    throw nichtZurueck(FehlerText(h));
  RegistriereTextvergleich(h);
}

void Tkdmod::PruefeDatei(QSqlQuery& q, bool ganz) {
  const auto beschaedigt = [](const QString& grund) {
    return EZfFehler(SqliteFehlerText(SQLITE_CORRUPT, grund));
  };
  if (ganz) {
    Ausfuehren(q, QStringLiteral("PRAGMA quick_check;"));
    QStringList befund;
    while (q.next() && befund.size() < 5) befund << q.value(0).toString();
    if (q.lastError().isValid()) throw EZfFehler(FehlerText(q.lastError()));
    q.finish();
    if (befund != QStringList{QStringLiteral("ok")}) throw beschaedigt(befund.join(u'\n'));
  }
  // Each bound alone, so each is one step down the key's tree. A missing table is left to the
  // command that needs it.
  const QStringList tabellen{QStringLiteral("TAGEBUCH"), QStringLiteral("KONTAKTE")};
  const QStringList schluessel{QStringLiteral("TAGINDEX"), QStringLiteral("KONINDEX")};
  QStringList grenzen;
  for (qsizetype t = 0; t < tabellen.size(); ++t) {
    if (LeseZahl(q,
                 QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                "name = ? COLLATE NOCASE;"),
                 {tabellen[t]}) == 0)
      continue;
    for (const char* f : {"min", "max"})
      grenzen << QStringLiteral("SELECT %1(%2) FROM \"%3\";")
                     .arg(QLatin1StringView(f), schluessel[t], tabellen[t]);
  }
  for (const QString& sql : std::as_const(grenzen)) {
    Ausfuehren(q, sql);
    if (!q.next()) throw EZfFehler(FehlerText(q.lastError()));
    const QVariant v = q.value(0);
    q.finish();
    if (!v.isNull() && (v.toLongLong() < 1 || v.toLongLong() > MaxIndex))
      throw EZfFehler(QCoreApplication::translate(
                          "kaldatmod",
                          "Der Kalender enthält den Index %1; Zeitfalke kennt nur Indexe von 1 "
                          "bis 2147483647. Die Datei wurde nicht von Zeitfalke geschrieben.")
                          .arg(v.toLongLong()));
  }
}

namespace {
const char* const kZusatzIndexe[][2] = {
    {"ZF_TAGEBUCH_DATUM", "CREATE INDEX IF NOT EXISTS ZF_TAGEBUCH_DATUM ON TAGEBUCH (DATUM);"},
    // With the date the private days' dates are read from the index alone.
    {"ZF_TAGEBUCH_KATEGORIE",
     "CREATE INDEX IF NOT EXISTS ZF_TAGEBUCH_KATEGORIE ON TAGEBUCH (KATEGORIE, DATUM);"}};

// Columns of an index of ours (0 when it is not there): an older one on the category alone
// is made anew.
int IndexSpalten(sqlite3* h, const char* name) {
  sqlite3_stmt* st = nullptr;
  int n = 0;
  if (sqlite3_prepare_v2(h,
                         "SELECT count(*) FROM sqlite_master AS m, pragma_index_info(m.name) "
                         "WHERE m.type = 'index' AND m.name = ? AND m.tbl_name = 'TAGEBUCH';",
                         -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return n;
}
const int kZusatzSpalten[] = {1, 2};
}  // namespace

bool Tkdmod::HatZusatzIndexe(sqlite3* h) {
  if (!h) return false;
  for (std::size_t i = 0; i < std::size(kZusatzIndexe); ++i)
    if (IndexSpalten(h, kZusatzIndexe[i][0]) != kZusatzSpalten[i]) return false;
  return true;
}

void Tkdmod::LegeZusatzIndexeAn(sqlite3* h) {
  for (std::size_t i = 0; i < std::size(kZusatzIndexe); ++i) {
    const auto& [name, sql] = kZusatzIndexe[i];
    const int spalten = IndexSpalten(h, name);
    if (spalten != 0 && spalten != kZusatzSpalten[i]) {
      const std::string weg = std::string("DROP INDEX ") + name + ";";
      if (sqlite3_exec(h, weg.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EZfFehler(FehlerText(h));
    }
    if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw EZfFehler(FehlerText(h));
  }
}

bool Tkdmod::ErgaenzeZusatzIndexe(QSqlDatabase db, QSqlQuery& q, TFortschritt* f) {
  if (!kdmod || kdmod->Kalender().NurLesen() || !db.isOpen()) return false;
  if (HatZusatzIndexe(Handle(db))) return true;
  TOffenerKalender::TSchreibung s = kdmod->Kalender().Beginne(db, q, TSchreibArt::Still);
  TextIndex::OhneTextAenderung(Handle(db));
  bool abgebrochen = false;
  try {
    if (f)
      f->Beginne(QCoreApplication::translate("kaldatmod",
                                             "Der Kalender wird für schnelles Lesen vorbereitet …"),
                 0);
    const TSqlFortschritt sql(Handle(db), f);
    try {
      LegeZusatzIndexeAn(Handle(db));
    } catch (const EZfFehler&) {
      abgebrochen = sql.Abgebrochen();
      throw;
    }
    // Asked too late to interrupt the statement: still before the commit.
    abgebrochen = sql.Abgebrochen();
    if (abgebrochen) throw EZfFehler(QString());
    s.Bestaetige();
  } catch (const EZfFehler&) {
    q.finish();
    s.Verwirf();
    if (abgebrochen)
      throw EAbgebrochen(QCoreApplication::translate(
          "kaldatmod", "Abgebrochen; die Indexe werden beim nächsten Öffnen angelegt."));
    throw;
  }
  // Our own write: nothing for the look for changes from outside.
  Merke(db);
  GibArbeitsspeicherZurueck();
  return true;
}

bool Tkdmod::InTransaktion(QSqlDatabase db) {
  sqlite3* h = Handle(db);
  return h && !sqlite3_get_autocommit(h);
}

sqlite3* Tkdmod::Handle(QSqlDatabase db) {
  if (!db.isOpen()) return nullptr;
  const QVariant v = db.driver()->handle();
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(v.data());
}
