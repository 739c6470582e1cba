/*
 * Turns failures from the Qt SQL driver, the raw SQLite handle, errno and exceptions into German
 * messages, and runs statements with bound values, throwing EZfFehler when one fails. The two
 * FehlerText overloads feed a numeric SQLite result code and the engine's text into
 * SqliteFehlerText, which puts a translated sentence before the engine text. Ausfuehren prepares,
 * binds each value through BindeWert and executes; LeseZahl builds on it. The transaction helpers
 * read the sqlite3 handle through Handle, both to tell whether a transaction is open and to
 * recover the result code that Qt's transaction errors lack.
 */
#include "core/kalender/sqlzugriff.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <QDate>
#include <QSqlDriver>
#include <QSqlError>
#include <cerrno>
#include <new>

#include "core/settings/meldung.h"

// Takes the first non-empty of the three texts. A numeric native code, e.g. "5" for SQLITE_BUSY,
// selects a German sentence; an empty or non-numeric code leaves the text alone.
QString TSqlZugriff::FehlerText(const QSqlError& e) {
  QString t = e.databaseText().trimmed();
  if (t.isEmpty()) t = e.text().trimmed();
  if (t.isEmpty()) t = e.driverText().trimmed();
  bool zahl = false;
  const int code = e.nativeErrorCode().toInt(&zahl);
  return zahl ? SqliteFehlerText(code, t) : t;
}

// The extended code is passed unmasked so SqliteFehlerText can still tell SQLITE_IOERR_DATA apart
// from other I/O errors.
QString TSqlZugriff::FehlerText(sqlite3* h) {
  return SqliteFehlerText(sqlite3_extended_errcode(h), QString::fromUtf8(sqlite3_errmsg(h)));
}

QString TSqlZugriff::SqliteFehlerText(int code, const QString& engineText) {
  // A page of an encrypted calendar that is not what was written there (a changed bit, pages
  // swapped, a page cut off): damage, not the failing disk SQLite's "disk I/O error" suggests.
  if (code == SQLITE_IOERR_DATA)
    return QCoreApplication::translate(
        "kaldatmod",
        "Die Datei ist beschädigt oder wurde verändert: Ein Teil von ihr lässt sich nicht "
        "entschlüsseln. Nehmen Sie eine Sicherung oder exportieren Sie, was noch lesbar ist, als "
        "SQL-Dump.");
  const char* satz = nullptr;
  // Extended codes keep the primary code in the low byte, e.g. SQLITE_IOERR_READ is 266, and 266 &
  // 0xFF is 10, which is SQLITE_IOERR. SQLITE_IOERR_DATA is tested before this mask, because
  // masking would turn it into the generic I/O case.
  switch (code & 0xFF) {
    case SQLITE_FULL:
      // QT_TRANSLATE_NOOP only marks the sentence for extraction; the one translate call after the
      // switch translates whichever case was chosen.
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
      // Out of memory gets the same sentence as a std::bad_alloc anywhere else, and the engine
      // text is dropped.
      return AusnahmeText(std::bad_alloc());
    default:
      // Codes without a sentence return the engine text alone, untranslated.
      return engineText;
  }
  const QString deutsch = QCoreApplication::translate("kaldatmod", satz);
  // An empty engine text leaves the sentence without the trailing parentheses.
  return engineText.isEmpty() ? deutsch : deutsch + QStringLiteral(" (") + engineText + u')';
}

QString TSqlZugriff::DateiFehlerText(int fehlernummer) {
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
      // Unlisted errno values give only the system's own text.
      return QString::fromLocal8Bit(std::strerror(fehlernummer));
  }
  return QCoreApplication::translate("kaldatmod", satz) + QStringLiteral(" (") +
         QString::fromLocal8Bit(std::strerror(fehlernummer)) + u')';
}

QString TSqlZugriff::AusnahmeText(const std::exception& e) {
  // A EZfFehler already carries a finished message, so it passes through unchanged; any other
  // exception falls back to what().
  if (const auto* z = dynamic_cast<const EZfFehler*>(&e)) return z->text();
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return QCoreApplication::translate(
        "kaldatmod",
        "Nicht genug Arbeitsspeicher. Schließen Sie andere Programme und versuchen Sie es "
        "erneut.");
  return QString::fromLocal8Bit(e.what());
}

QString TSqlZugriff::KategorieFehler(const QString& wert) {
  return QCoreApplication::translate("kaldatmod", "Die Kategorie %1 liegt nicht zwischen 1 und 22.")
      .arg(wert);
}

QString TSqlZugriff::KeinDatumFehler(const QString& wert) {
  return QCoreApplication::translate("kaldatmod", "„%1“ ist kein Datum des Kalenders (JJJJ-MM-TT).")
      .arg(wert);
}

bool TSqlZugriff::IstDatumText(std::string_view d) {
  // Example: "2024-02-30" passes the length and dash checks and parses to 2024, 2, 30, but
  // QDate::isValid rejects it. The digit check rejects signs and spaces. Four digits cap the year
  // at 9999, and teile[0] >= 1 rules out year 0.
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

QString TSqlZugriff::NurLesenText() {
  return QCoreApplication::translate(
      "kaldatmod", "Der Kalender ist schreibgeschützt geöffnet; es wurde nichts geändert.");
}

QVariant TSqlZugriff::BindeWert(const QVariant& wert) {
  // Values of any type other than QString are bound unchanged.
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

void TSqlZugriff::Ausfuehren(QSqlQuery& q, const QString& sql, const QVariantList& werte) {
  // Releases any earlier result on this query object, so one query can be reused for successive
  // statements.
  q.finish();
  // Prepared even without values: a placeholder left without one is an error, not NULL.
  if (!q.prepare(sql)) throw EZfFehler(FehlerText(q.lastError()));
  // Values bind positionally, so their order must match the placeholders in the statement.
  for (const QVariant& w : werte) q.addBindValue(BindeWert(w));
  if (!q.exec()) throw EZfFehler(FehlerText(q.lastError()));
}

qint64 TSqlZugriff::LeseZahl(QSqlQuery& q, const QString& sql, const QVariantList& werte) {
  Ausfuehren(q, sql, werte);
  // No row at all counts as a failure. A NULL in the first column becomes 0 through toLongLong.
  if (!q.next()) throw EZfFehler(FehlerText(q.lastError()));
  const qint64 z = q.value(0).toLongLong();
  // Finishing resets the statement, so it does not keep its read pending after the number is
  // taken.
  q.finish();
  return z;
}

QString TSqlZugriff::TransaktionsFehler(QSqlDatabase db) {
  sqlite3* h = Handle(db);
  // A handle whose last code is not SQLITE_OK describes the failure more exactly; otherwise, or
  // with a closed connection, Qt's error is used.
  return h && sqlite3_errcode(h) != SQLITE_OK ? FehlerText(h) : FehlerText(db.lastError());
}

void TSqlZugriff::BeginneLesen(QSqlDatabase db) {
  if (!db.transaction()) throw EZfFehler(TransaktionsFehler(db));
}

void TSqlZugriff::BeendeLesen(QSqlDatabase db) {
  // Commits only when a transaction is still open, so ending a read that has already been closed
  // does nothing.
  if (InTransaktion(db) && !db.commit()) throw EZfFehler(TransaktionsFehler(db));
}

bool TSqlZugriff::InTransaktion(QSqlDatabase db) {
  sqlite3* h = Handle(db);
  // sqlite3_get_autocommit is non-zero outside a transaction; a closed connection counts as having
  // none.
  return h && !sqlite3_get_autocommit(h);
}

sqlite3* TSqlZugriff::Handle(QSqlDatabase db) {
  if (!db.isOpen()) return nullptr;
  const QVariant v = db.driver()->handle();
  // The driver's handle is a QVariant; the type name check returns nullptr for any driver that
  // does not hold a sqlite3* there.
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(v.data());
}
