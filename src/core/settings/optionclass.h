#pragma once

#include <functional>

#include <QCoreApplication>
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/settings/meldung.h"

class TXMLPropStorage;
struct sqlite3;

// A string list kept sorted, without duplicates, compared without regard to case.
class TSortierteListe {
 public:
  // Returns false when an equal line (ignoring case) is already present.
  bool Add(const QString& zeile);
  void Clear() { zeilen_.clear(); }
  qsizetype Count() const { return zeilen_.size(); }
  const QString& operator[](qsizetype i) const { return zeilen_[i]; }
  const QStringList& Zeilen() const { return zeilen_; }
  void Assign(const QStringList& zeilen);

 private:
  QStringList zeilen_;
};

// The program's one settings object: persisted settings, shared run-time state, program
// texts, statement texts and the message boxes. Reached through the global `optionen`.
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
  int SuchIndex() const { return suchIndex_; }
  void setSuchIndex(int i) { suchIndex_ = i; }
  QDate SuchDatum() const { return suchDatum_; }
  void setSuchDatum(const QDate& d) { suchDatum_ = d; }
  int aktSrchRecord() const { return aktSrchRecord_; }
  void setAktSrchRecord(int i) { aktSrchRecord_ = i; }
  int KonMaxIndex() const { return konMaxIndex_; }
  void setKonMaxIndex(int i) { konMaxIndex_ = i; }
  int KonAnzSatz() const { return konAnzSatz_; }
  void setKonAnzSatz(int i) { konAnzSatz_ = i; }

  // --- program texts
  static QString ProgShrtName() { return QStringLiteral("Zeitfalke"); }
  static QString ProgInternal() { return QStringLiteral("Zeitfalke.exe"); }
  // " vom <release date>", the date the build was given with its version.
  static QString ProgVersion();
  static QString ProgErstellt();
  static QString ProgHilfe1();
  // The SQLite the program is linked with.
  static QString ProgHilfe2();
  static QString ProgDesc();
  static QString NotYetProgrammed();
  static QString ErrMaxIdx();
  static QString PrivateTage() { return QStringLiteral("%.4d-%s-%s: %s (%s)."); }
  static QString DatenbankFilter() {
    return QCoreApplication::translate("optionclass", "Zeitfalke|*.db|alle Dateien|*.*");
  }
  static QString SqlDumpFilter() {
    return QCoreApplication::translate("optionclass", "SQL-Dump|*.sql|alle Dateien|*.*");
  }

  // --- table names and statement texts
  static QString SelectStar() { return QStringLiteral("SELECT * FROM "); }
  static QString TagTabName() { return QStringLiteral("TAGEBUCH"); }
  static QString TagColIndex() { return QStringLiteral("TAGINDEX"); }
  static QString TagColDatum() { return QStringLiteral("DATUM"); }
  static QString TagColKategorie() { return QStringLiteral("KATEGORIE"); }
  static QString TagColEreignis() { return QStringLiteral("EREIGNIS"); }
  static QString KatTabName() { return QStringLiteral("CATEGORY"); }
  static QString KatColIndex() { return QStringLiteral("CATINDEX"); }
  static QString KatColKategorie() { return QStringLiteral("KATEGORIE"); }
  static QString SQLTagDrop();
  static QString SQLKatDrop();
  static QString SQLKonDrop();
  static QString SQLTagCreate();
  static QString SQLKatCreate();
  static QString SQLKonCreate();
  static QString SQLTagIndex();
  static QString SQLKatIndex();
  static QString SQLKonIndex();
  // Rebuilt on every read; the list stays owned by this object.
  const QStringList& SQLKatInsert() const;
  static QString SQLTagInsert();
  // The insert that takes the next index itself, so another writer can never take it first.
  static QString SQLTagInsertNaechster();
  static QString SQLTagMaxIdx();
  static QString SQLTagEntries();
  static QString SQLTagFeiertage();
  static QString SQLTagUpdate();
  static QString SQLTagDelete();
  static QString SQLKonMaxIdx();
  static QString SQLKonEntries();
  static QString SQLKonInsert();
  static QString SQLKonUpdate();
  static QString SQLKonDelete();
  static QString SQLKonExport();
  static QString NutzerPragma();
  static QString ProgramPragma();
  static constexpr std::uint32_t NutzerID = 233706332u;
  static constexpr std::uint32_t ProgrammID = 233706320u;
  // The 22 fixed category names in number order.
  static QStringList Kategorienamen();

  // --- messages
  void ZeigeInfo(const QString& text) const;
  // With `details`, SQLite's own words for instance, behind the box's "Details".
  void ZeigeFehler(const QString& text, const QString& details = QString()) const;
  bool FrageJaNein(const QString& text, const QString& details = QString()) const;
  // A question with the answers `knoepfe`; returns the position of the chosen one.
  int Waehle(const QString& text, const QStringList& knoepfe, int standard) const;
  // The sink stays owned by the caller; nullptr returns to stderr.
  void setMeldungSink(TMeldungSink* sink) { sink_ = sink; }
  TMeldungSink* MeldungSink() const { return sink_; }

  // --- text operations
  static QString KodiereText(const QString& text);
  static QStringList ZerlegeText(const QString& text);
  // DD.MM.YYYY; throws EZfFehler when the text is no valid date.
  static QDate TextZuDatum(const QString& text);

  // --- the four settings and the storage of the main window
  void LadeOptionen(const TXMLPropStorage& speicher);
  void SpeichereOptionen(TXMLPropStorage& speicher) const;

 private:
  QString sqlitelib_ = QStringLiteral("sqlite3.dll");
  QString datenbankVerz_, datenbankName_, exportVerz_, prgConfFile_;
  int suchIndex_ = 0, aktSrchRecord_ = 0, konMaxIndex_ = 0, konAnzSatz_ = 0;
  QDate suchDatum_{1899, 12, 30};
  mutable QStringList katInsert_;
  TMeldungSink* sink_ = nullptr;
};

// The one instance, made and freed by the main window (or the command-line tool).
extern TOptionClass* optionen;

// One value for Formatiere: a text for %s or a whole number for %d / %.Nd.
struct TFormatWert {
  TFormatWert(const QString& s) : text(s), istZahl(false) {}
  TFormatWert(const char16_t* s) : text(QString::fromUtf16(s)), istZahl(false) {}
  TFormatWert(long long z) : zahl(z), istZahl(true) {}
  TFormatWert(int z) : zahl(z), istZahl(true) {}
  TFormatWert(unsigned z) : zahl(z), istZahl(true) {}
  QString text;
  long long zahl = 0;
  bool istZahl;
};
// Fills the program's C-style format texts: %s, %d, %.Nd and %% are the conversions used.
QString Formatiere(const QString& format, std::initializer_list<TFormatWert> werte);
// An editor's text with every line break as CR LF, the form KodiereText expects.
QString MitCRLF(const QString& text);
// A quoted SQL literal: single quotes around, inner single quotes doubled.
QString Quoted(const QString& s);
// The date text YYYY-MM-DD of the statements and columns.
QString DatumText(const QDate& d);
