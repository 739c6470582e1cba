#pragma once

#include <QString>

class TXMLPropStorage;

// The program's one settings object, reached through the global `optionen`: the four settings
// saved in the configuration file, where that file is, and loading and saving them. The open
// calendar's state is on the calendar object and its stores; texts, statements and messages
// are no business of it either: see programmtexte, sqltexte and meldung.
class TOptionClass {
 public:
  TOptionClass();
  ~TOptionClass();
  Q_DISABLE_COPY_MOVE(TOptionClass)

  // --- persisted settings
  QString sqlitelib() const { return sqlitelib_; }
  void setSqlitelib(const QString& s) { sqlitelib_ = s; }
  QString DatenbankVerz() const { return datenbankVerz_; }
  void setDatenbankVerz(const QString& s) { datenbankVerz_ = s; }
  QString DatenbankName() const { return datenbankName_; }
  void setDatenbankName(const QString& s) { datenbankName_ = s; }
  QString ExportVerz() const { return exportVerz_; }
  void setExportVerz(const QString& s) { exportVerz_ = s; }

  // --- configuration location
  // The configuration folder; created when missing. Empty text (after an error box) when
  // it cannot be created.
  QString AppRoaming() const;
  static QString ProgKonfigName() { return QStringLiteral("Zeitfalke.xml"); }
  QString PrgConfFile() const { return prgConfFile_; }
  void setPrgConfFile(const QString& s) { prgConfFile_ = s; }
  // Folder + separator (unless it ends with one) + ProgKonfigName; empty for an empty folder,
  // so a missing configuration folder means no configuration file rather than one at "/".
  static QString KonfigPfad(const QString& ordner);
  // The Windows rule: cut the local application-data path before "Local" and append
  // "\Roaming\quarzo\Zeitfalke"; a path without "Local" stays as it is.
  static QString RoamingAusLokal(const QString& lokal);
  // The folder AppRoaming uses on this platform, without creating it.
  static QString KonfigOrdner();

  // --- the four settings and the storage of the main window
  void LadeOptionen(const TXMLPropStorage& speicher);
  void SpeichereOptionen(TXMLPropStorage& speicher) const;

 private:
  QString sqlitelib_ = QStringLiteral("sqlite3.dll");
  QString datenbankVerz_, datenbankName_, exportVerz_, prgConfFile_;
};

// The one instance, made and freed by the main window (or the command-line tool).
extern TOptionClass* optionen;
