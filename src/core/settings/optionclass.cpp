/*
 * Holds the global settings object, works out where the configuration file lives on each platform,
 * and maps the four settings to and from attributes of a TXMLPropStorage. KonfigOrdner only
 * computes the folder; AppRoaming also creates it, and KonfigPfad appends the file name. Loading
 * and saving catch EZfFehler and report it through ZeigeFehler instead of passing it on.
 */
#include "core/settings/optionclass.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "core/settings/dateizugang.h"
#include "core/settings/meldung.h"
#include "core/settings/propstorage.h"

TOptionClass* optionen = nullptr;

// ---------------------------------------------------------------- object

TOptionClass::TOptionClass() = default;
TOptionClass::~TOptionClass() = default;

// ---------------------------------------------------------------- configuration location

QString TOptionClass::RoamingAusLokal(const QString& lokal) {
  // Only the first "Local" counts. Example: "C:\A\Local\B\" gives p = 5, left(4) = "C:\A", and the
  // fixed roaming suffix is appended; at p = 0 the max keeps the length at 0.
  const qsizetype p = lokal.indexOf(QStringLiteral("Local"));
  if (p < 0) return lokal;
  // Cut from the separator in front of "Local".
  return lokal.left(std::max<qsizetype>(p - 1, 0)) + QStringLiteral("\\Roaming\\quarzo\\Zeitfalke");
}

QString TOptionClass::KonfigOrdner() {
#ifdef Q_OS_WIN
  QString lokal = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  // The trailing backslash follows the native separators.
  lokal = QDir::toNativeSeparators(lokal) + QLatin1Char('\\');
  return RoamingAusLokal(lokal);
#else
  QString basis = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require, and ~/.config is used
  // instead.
  if (basis.isEmpty() || !QDir::isAbsolutePath(basis))
    basis = QDir::homePath() + QStringLiteral("/.config");
  // cleanPath drops doubled and trailing slashes from the joined path.
  return QDir::cleanPath(basis + QStringLiteral("/quarzo/Zeitfalke"));
#endif
}

QString TOptionClass::AppRoaming() const {
  QString ordner = KonfigOrdner();
#ifdef Q_OS_WIN
  const QFileInfo info(ordner);
  if (info.isDir()) return ordner;
  // mkpath is tried only when nothing exists at the path, so a plain file there ends in the error
  // box.
  if (!info.exists() && QDir().mkpath(ordner)) return ordner;
  ZeigeFehler(QCoreApplication::translate("optionclass",
                                          "Fehler beim Erzeugen des Config-Verzeichnisses."));
  return QString();
#else
  // quarzo/Zeitfalke are ours: for the user alone, and never a link to elsewhere.
  try {
    // An EZfFehler from creating the folder is reported with its reason, and the empty result then
    // makes KonfigPfad empty as well.
    LegeEigenenOrdnerAn(ordner, 2);
    return ordner;
  } catch (const EZfFehler& e) {
    ZeigeFehler(QCoreApplication::translate("optionclass",
                                            "Fehler beim Erzeugen des Config-Verzeichnisses.") +
                CRLF + e.text());
    return QString();
  }
#endif
}

QString TOptionClass::KonfigPfad(const QString& ordner) {
  // Keeps a failed AppRoaming from turning into a file at the root.
  if (ordner.isEmpty()) return QString();
  QString p = ordner;
  // Example: "/x/cfg" gives "/x/cfg/Zeitfalke.xml", while "C:\a\" keeps its separator.
  if (!p.endsWith(QDir::separator()) && !p.endsWith(QLatin1Char('/'))) p += QDir::separator();
  return p + ProgKonfigName();
}

// ---------------------------------------------------------------- the four settings

void TOptionClass::LadeOptionen(const TXMLPropStorage& speicher) {
  try {
    // A missing key yields ReadString's default; the first exception skips the settings after it,
    // which keep their previous values.
    setDatenbankVerz(speicher.ReadString(QStringLiteral("kalDirname")));
    setDatenbankName(speicher.ReadString(QStringLiteral("kalDatname")));
    setExportVerz(speicher.ReadString(QStringLiteral("dmpDirName")));
    const QString lib = speicher.ReadString(QStringLiteral("libSqlite"));
    // An empty stored library name keeps the built-in default.
    if (!lib.isEmpty()) setSqlitelib(lib);
  } catch (const EZfFehler& e) {
    ZeigeFehler(QCoreApplication::translate("optionclass", "Fehler beim Laden der Einstellungen:") +
                CRLF + e.text());
  }
}

void TOptionClass::SpeichereOptionen(TXMLPropStorage& speicher) const {
  try {
    // These calls only fill the storage's values; the caller's Save writes the file.
    speicher.WriteString(QStringLiteral("libSqlite"), sqlitelib());
    speicher.WriteString(QStringLiteral("kalDirname"), DatenbankVerz());
    speicher.WriteString(QStringLiteral("kalDatname"), DatenbankName());
    speicher.WriteString(QStringLiteral("dmpDirName"), ExportVerz());
  } catch (const EZfFehler& e) {
    ZeigeFehler(
        QCoreApplication::translate("optionclass", "Fehler beim Speichern der Einstellungen:") +
        CRLF + e.text());
  }
}
