/*
 * Owns three named SQLite connections with one reusable query each. It also offers the static
 * helpers the stores use to open a calendar file, bind values, run statements and manage
 * transactions. Errors from Qt or SQLite become EZfFehler carrying the most specific text
 * available. OeffneKalenderDatei is the usual entry: it connects, checks the file's identity and
 * schema in one transaction, then registers the case-folding text comparison on the raw handle.
 */
#include "core/store/kaldatmod.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUuid>

#include "core/search/textvergleich.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"

Tkdmod* kdmod = nullptr;

namespace {
QString NeuerName(const char* basis) {
  // Several data modules may live in one process (tests); the names must not clash.
  static int zaehler = 0;
  // Each name takes the next number from one shared counter, so no two connections in the process
  // share a name.
  return QLatin1StringView(basis) + QString::number(++zaehler);
}

QSqlDatabase NeueVerbindung(const QString& name) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  return db;
}
}  // namespace

Tkdmod::Tkdmod()
    : kalName_(NeuerName("kalConn")),
      suchName_(NeuerName("suchConn")),
      konName_(NeuerName("konConn")) {
  kalQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(kalName_));
  suchQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(suchName_));
  konQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(konName_));
}

Tkdmod::~Tkdmod() {
  // The queries go first, because a query still holding a connection would keep it in use when it
  // is removed.
  kalQry_.reset();
  suchQry_.reset();
  konQry_.reset();
  for (const QString& n : {kalName_, suchName_, konName_}) {
    {
      // The handle lives in its own block so that no copy of it exists when removeDatabase runs.
      QSqlDatabase db = QSqlDatabase::database(n, false);
      if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(n);
  }
}

QString Tkdmod::FehlerText(const QSqlError& e) {
  // Prefers the database's own message, then Qt's combined text, then the driver's.
  QString t = e.databaseText().trimmed();
  if (t.isEmpty()) t = e.text().trimmed();
  if (t.isEmpty()) t = e.driverText().trimmed();
  return t;
}

void Tkdmod::Verbinde(QSqlDatabase db, const QString& datei, bool anlegen) {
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
  // mode=rw fails on a missing file; mode=rwc creates one only when anlegen asks for it.
  url.setQuery(anlegen ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"));
  db.setDatabaseName(url.toString(QUrl::FullyEncoded));
  // Waits up to 5000 ms for a lock held by another connection before failing.
  db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
  if (!db.open()) throw EZfFehler(FehlerText(db.lastError()));
}

QVariant Tkdmod::BindeWert(const QVariant& wert) {
  if (wert.typeId() != QMetaType::QString) return wert;
  QString s = wert.toString();
  // Qt binds a null QString as NULL.
  if (s.isNull()) return QVariant(QStringLiteral(""));
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (!s.at(i).isSurrogate()) continue;
    // A proper high/low pair is stepped over as a whole. Any lone half becomes U+FFFD, so the text
    // converts to valid UTF-8.
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
      ++i;
    else
      s[i] = QChar::ReplacementCharacter;
  }
  return QVariant(s);
}

void Tkdmod::Ausfuehren(QSqlQuery& q, const QString& sql, const QVariantList& werte) {
  // Ends any result still open on this query so it can be prepared again.
  q.finish();
  // Prepared even without values: a placeholder left without one is an error, not NULL.
  if (!q.prepare(sql)) throw EZfFehler(FehlerText(q.lastError()));
  for (const QVariant& w : werte) q.addBindValue(BindeWert(w));
  if (!q.exec()) throw EZfFehler(FehlerText(q.lastError()));
}

qint64 Tkdmod::LeseZahl(QSqlQuery& q, const QString& sql, const QVariantList& werte) {
  Ausfuehren(q, sql, werte);
  // Only the first column of the first row is read; getting no row at all is an error.
  if (!q.next()) throw EZfFehler(FehlerText(q.lastError()));
  const qint64 z = q.value(0).toLongLong();
  q.finish();
  return z;
}

void Tkdmod::OeffneKalenderDatei(QSqlDatabase db, QSqlQuery& q, const QString& datei) {
  Verbinde(db, datei);
  // The identity checks and the schema read run in one transaction, so they all see one state of
  // the file.
  Beginne(db);
  const qint64 nutzer = LeseZahl(q, QStringLiteral("PRAGMA user_version;"));
  const qint64 programm = LeseZahl(q, QStringLiteral("PRAGMA application_id;"));
  if (programm != qint64(TOptionClass::ProgrammID) || nutzer != qint64(TOptionClass::NutzerID))
    throw EZfFehler(
        QCoreApplication::translate("zfmain", "Der Kalender stammt nicht von Zeitfalke."));
  // Reads the schema, so a damaged file is refused here and not at the first load.
  LeseZahl(q, QStringLiteral("SELECT count(*) FROM sqlite_master;"));
  Bestaetige(db);
  // The search's LIKE folds every letter's case; only this connection knows it.
  if (!RegistriereTextvergleich(Handle(db)))
    throw EZfFehler(QString::fromUtf8(sqlite3_errmsg(Handle(db))));
}

void Tkdmod::SchreibeEinzeln(QSqlDatabase db, QSqlQuery& q, const QString& sql,
                             const QVariantList& werte) {
  Beginne(db);
  try {
    Ausfuehren(q, sql, werte);
    Bestaetige(db);
  } catch (...) {
    // Any failure rolls back the single statement before the exception goes on.
    db.rollback();
    throw;
  }
}

void Tkdmod::Beginne(QSqlDatabase db) {
  if (!db.transaction()) throw EZfFehler(FehlerText(db.lastError()));
}

void Tkdmod::Bestaetige(QSqlDatabase db) {
  if (!db.commit()) throw EZfFehler(FehlerText(db.lastError()));
}

void Tkdmod::Verwirf(QSqlDatabase db) {
  if (!db.rollback()) throw EZfFehler(FehlerText(db.lastError()));
}

bool Tkdmod::InTransaktion(QSqlDatabase db) {
  sqlite3* h = Handle(db);
  // SQLite reports autocommit off while a transaction is open; having no handle counts as no
  // transaction.
  return h && !sqlite3_get_autocommit(h);
}

sqlite3* Tkdmod::Handle(QSqlDatabase db) {
  if (!db.isOpen()) return nullptr;
  const QVariant v = db.driver()->handle();
  // The driver hands its handle over as a QVariant, and only a value typed sqlite3* is unpacked.
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(v.data());
}
