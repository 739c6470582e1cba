#include "core/kalender/verbindung.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QUrl>
#include <atomic>
#include <iterator>
#include <string>

#include "core/calendarfile/dateistand.h"
#include "core/calendarfile/sqltexte.h"
#include "core/krypto/kryptovfs.h"
#include "core/search/textindex.h"
#include "core/search/textvergleich.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"

namespace {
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
}  // namespace

namespace {
std::atomic<bool> langLebig = false;
}  // namespace

void TKalenderVerbindung::setLangLebig(bool ja) {
  langLebig = ja;
}

void TKalenderVerbindung::Verbinde(QSqlDatabase db, const QString& datei, bool anlegen,
                                   bool nurLesen) {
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
  QString abfrage = nurLesen  ? QStringLiteral("mode=ro")
                    : anlegen ? QStringLiteral("mode=rwc")
                              : QStringLiteral("mode=rw");
  // An encrypted calendar is read and written through the layer that knows its key.
  if (const QString krypto = KryptoVfs::UriTeil(info.absoluteFilePath()); !krypto.isEmpty())
    abfrage += u'&' + krypto;
  url.setQuery(abfrage);
  db.setDatabaseName(url.toString(QUrl::FullyEncoded));
  // The rollback journal stays (SQLite's default; never WAL): sync clients copy a -wal or
  // -shm file apart from the database, and a half-synced pair loses what the WAL held. With
  // the journal every commit is in the one file before the commit returns, and each write is
  // one short transaction.
  db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
  if (!db.open()) {
    const auto g = KryptoVfs::Geheimnis(info.absoluteFilePath());
    if (g && g->Befund() == TKalenderGeheimnis::TBefund::Falsch)
      throw EZfFehler(QCoreApplication::translate(
          "kaldatmod", "Das Passwort oder der Wiederherstellungsschlüssel ist falsch."));
    if (g && g->Befund() == TKalenderGeheimnis::TBefund::Unverschluesselt)
      throw EZfFehler(
          QCoreApplication::translate("kaldatmod", "Der Kalender %1 ist nicht verschlüsselt.")
              .arg(datei));
    throw EZfFehler(FehlerText(db.lastError()));
  }
  KryptoVfs::RichteEin(Handle(db), info.absoluteFilePath());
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

TKalenderVerbindung::TDateiAenderung TKalenderVerbindung::Veraendert(QSqlDatabase db) {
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

bool TKalenderVerbindung::Ersetzt(QSqlDatabase db) {
  return Veraendert(db) == TDateiAenderung::Ersetzt;
}

void TKalenderVerbindung::Merke(QSqlDatabase db) {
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

quint64 TKalenderVerbindung::Generation(QSqlDatabase db) {
  QMutexLocker sperre(&kennungenSperre);
  return db.isOpen() ? kennungen.value(db.connectionName()).generation : 0;
}

void TKalenderVerbindung::VerbindeNeu(QSqlDatabase db, QSqlQuery& q, bool nurLesen,
                                      const std::function<void(sqlite3*)>& vorher) {
  QString datei;
  {
    QMutexLocker sperre(&kennungenSperre);
    datei = kennungen.value(db.connectionName()).datei;
  }
  if (datei.isEmpty())
    throw EZfFehler(QCoreApplication::translate("kaldatmod", "Kein Dateiname angegeben."));
  q.finish();
  if (sqlite3* h = Handle(db); h && vorher) vorher(h);
  try {
    OeffneKalenderDatei(db, q, datei, nurLesen);
  } catch (const EZfFehler&) {
    db.close();
    throw;
  }
}

void TKalenderVerbindung::VerbindeMitSchluessel(QSqlDatabase db, const QString& datei,
                                                bool nurLesen) {
  const QString pfad = QFileInfo(datei).absoluteFilePath();
  for (;;) {
    switch (KryptoVfs::Beschaffe(pfad)) {
      case KryptoVfs::TSchluessel::Falsch:
        throw EZfFehler(QCoreApplication::translate(
            "kaldatmod", "Das Passwort oder der Wiederherstellungsschlüssel ist falsch."));
      case KryptoVfs::TSchluessel::Abgelehnt:
        throw EZfFehler(QCoreApplication::translate(
                            "kaldatmod",
                            "Der Kalender %1 ist verschlüsselt oder keine SQLite-Datenbank. "
                            "Verschlüsselt öffnet er sich nur mit seinem Passwort oder seinem "
                            "Wiederherstellungsschlüssel.")
                            .arg(datei));
      case KryptoVfs::TSchluessel::Gesetzt:
      case KryptoVfs::TSchluessel::Ohne:
        break;
    }
    try {
      // Without a secret, what the open finds stands as before.
      Verbinde(db, datei, false, nurLesen);
      return;
    } catch (const EZfFehler&) {
      // A secret set before that does not fit the file there now (a restored copy of an older
      // passphrase, say): asked anew, as long as there is someone to ask.
      const auto g = KryptoVfs::Geheimnis(pfad);
      if (!g || g->Befund() != TKalenderGeheimnis::TBefund::Falsch || !KryptoVfs::KannFragen())
        throw;
      KryptoVfs::Setze(pfad, nullptr);
    }
  }
}

void TKalenderVerbindung::OeffneKalenderDatei(QSqlDatabase db, QSqlQuery& q, const QString& datei,
                                              bool nurLesen) {
  VerbindeMitSchluessel(db, datei, nurLesen);
  BeginneLesen(db);
  // The first read: a journal beside the file is rolled back, or refused.
  const qint64 nutzer = [&] {
    try {
      return LeseZahl(q, QStringLiteral("PRAGMA user_version;"));
    } catch (const EZfFehler&) {
      if (QString journal = AbgelehntesJournal(Handle(db), datei); !journal.isEmpty())
        throw EZfFehler(journal);
      throw;
    }
  }();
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

QString TKalenderVerbindung::AbgelehntesJournal(sqlite3* h, const QString& datei) {
  // A journal the layer takes is played back and deleted; one still there after this error is
  // the one it refused.
  const QString journal = QFileInfo(datei).absoluteFilePath() + QStringLiteral("-journal");
  if (!h || sqlite3_extended_errcode(h) != SQLITE_IOERR_DATA || QFileInfo(journal).size() == 0)
    return {};
  return QCoreApplication::translate(
             "kaldatmod",
             "Neben dem Kalender liegt das Journal „%1“, das nicht zu ihm gehört: Es ist mit "
             "einem anderen Schlüssel verschlüsselt (das Journal eines anderen Kalenders) oder "
             "beschädigt. Zeitfalke liest und schreibt den Kalender nicht, solange es dort liegt, "
             "und hat weder ihn noch das Journal verändert. Verschieben Sie das Journal in einen "
             "anderen Ordner, ohne es zu löschen, und öffnen Sie den Kalender dann erneut; er "
             "wird dabei ganz geprüft.")
      .arg(journal);
}

void TKalenderVerbindung::Bestaetige(QSqlDatabase db) {
  if (!db.commit()) throw EZfFehler(TransaktionsFehler(db));
  TextIndex::NachCommit(Handle(db));
  // Our own commit is no change from outside.
  Merke(db);
}

void TKalenderVerbindung::Verwirf(QSqlDatabase db) {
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

void TKalenderVerbindung::PruefeDatei(QSqlQuery& q, bool ganz) {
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

bool TKalenderVerbindung::HatZusatzIndexe(sqlite3* h) {
  if (!h) return false;
  for (std::size_t i = 0; i < std::size(kZusatzIndexe); ++i)
    if (IndexSpalten(h, kZusatzIndexe[i][0]) != kZusatzSpalten[i]) return false;
  return true;
}

void TKalenderVerbindung::LegeZusatzIndexeAn(sqlite3* h) {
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
