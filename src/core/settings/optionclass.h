#pragma once

#include <functional>

#include <QCoreApplication>
#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/settings/meldung.h"
#include "core/settings/textformen.h"

class TXMLPropStorage;
struct sqlite3;

// The program's one settings object, reached through the global `optionen`: the four settings
// saved in the configuration file, where that file is, and loading and saving them. It still
// carries the open calendar's run-time state (the block so named below). Texts, statements and
// messages are no business of it: see programmtexte, sqltexte and meldung.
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

  // --- shared run-time state
  bool isDBOpen() const { return isDBOpen_; }
  void setIsDBOpen(bool b) { isDBOpen_ = b; }
  int TagAktIndex() const { return tagAktIndex_; }
  void setTagAktIndex(int i) { tagAktIndex_ = i; }
  int TagMaxIndex() const { return tagMaxIndex_; }
  void setTagMaxIndex(int i) { tagMaxIndex_ = i; }
  int TagSaetze() const { return tagSaetze_; }
  void setTagSaetze(int i) { tagSaetze_ = i; }
  int KatMaxIndex() const { return katMaxIndex_; }
  void setKatMaxIndex(int i) { katMaxIndex_ = i; }
  QStringList& Kategorie() { return kategorie_; }
  void setKategorie(const QStringList& l) { kategorie_ = l; }
  TSortierteListe& FTageSorted() { return fTageSorted_; }
  void setFTageSorted(const QStringList& l) { fTageSorted_.Assign(l); }
  // Only the month and day ("MM-DD") of every private day, when their lines are read from
  // the calendar as they are needed (FTageNurDaten); else FTageSorted holds every line.
  QStringList& FTageDaten() { return fTageDaten_; }
  bool FTageNurDaten() const { return fTageNurDaten_; }
  void setFTageNurDaten(bool b) { fTageNurDaten_ = b; }
  bool FTageLoaded() const { return fTageLoaded_; }
  void setFTageLoaded(bool b) { fTageLoaded_ = b; }
  int AktJahr() const { return aktJahr_; }
  void setAktJahr(int j) { aktJahr_ = j; }

  // --- the four settings and the storage of the main window
  void LadeOptionen(const TXMLPropStorage& speicher);
  void SpeichereOptionen(TXMLPropStorage& speicher) const;

 private:
  QString sqlitelib_ = QStringLiteral("sqlite3.dll");
  QString datenbankVerz_, datenbankName_, exportVerz_, prgConfFile_;
  bool isDBOpen_ = false;
  int tagAktIndex_ = 0, tagMaxIndex_ = 0, tagSaetze_ = 0, katMaxIndex_ = 22;
  QStringList kategorie_;
  TSortierteListe fTageSorted_;
  QStringList fTageDaten_;
  bool fTageNurDaten_ = false;
  bool fTageLoaded_ = false;
  int aktJahr_ = 0;
};

// The one instance, made and freed by the main window (or the command-line tool).
extern TOptionClass* optionen;
