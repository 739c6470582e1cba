/*
 * Returns the program's fixed strings: its name, the build and library details for the about box,
 * and the translatable texts under the "optionclass" context. The build details come from compiler
 * macros and Qt's version macro, while the SQLite version is asked of the linked library at run
 * time.
 */
#include "core/settings/programmtexte.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>

QString ProgShrtName() {
  return QStringLiteral("Zeitfalke");
}

QString ProgInternal() {
  return QStringLiteral("Zeitfalke.exe");
}

QString ProgVersion() {
  // ZF_FREIGABE is an ISO date set at build time and shown as dd.MM.yyyy; if it does not parse,
  // the date is invalid, its text is empty, and the result is just " vom ".
  return QCoreApplication::translate("optionclass", " vom %1")
      .arg(QDate::fromString(QStringLiteral(ZF_FREIGABE), Qt::ISODate)
               .toString(QStringLiteral("dd.MM.yyyy")));
}

QString ProgErstellt() {
#if defined(__clang__)
  const QString c = QStringLiteral("Clang ") + QLatin1StringView(__clang_version__);
#elif defined(__GNUC__)
  const QString c =
      QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#else
  const QString c = QStringLiteral("C++");
#endif
  return c + QStringLiteral(" 64-Bit");
}

QString ProgHilfe1() {
  return QStringLiteral("Qt ") + QLatin1StringView(QT_VERSION_STR) + QStringLiteral(" 64-Bit");
}

QString ProgHilfe2() {
  // Gives the version of the library actually loaded, which may differ from the header compiled
  // against.
  return QStringLiteral("SQLite ") + QLatin1StringView(sqlite3_libversion());
}

QString ProgDesc() {
  return QCoreApplication::translate(
      "optionclass",
      "Ein Kalender als Tagebuch\r\nmit eigener Kalenderkomponente\r\n"
      "und umfangreichen Suchfunktionen.");
}

QString NotYetProgrammed() {
  return QCoreApplication::translate("optionclass", "Noch nicht programmiert.");
}

QString ErrMaxIdx() {
  return QCoreApplication::translate("optionclass", "Fehler beim Laden des höchsten Index:");
}

QString PrivateTage() {
  // A printf-style format, not Qt's %1, filled in by its caller and left untranslated.
  return QStringLiteral("%.4d-%s-%s: %s (%s).");
}

QString DatenbankFilter() {
  // Label and pattern pairs, each part separated by '|'.
  return QCoreApplication::translate("optionclass", "Zeitfalke|*.db|alle Dateien|*.*");
}

QString SqlDumpFilter() {
  return QCoreApplication::translate("optionclass", "SQL-Dump|*.sql|alle Dateien|*.*");
}
