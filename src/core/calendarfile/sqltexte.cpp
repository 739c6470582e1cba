// Table names, statement texts and identity numbers of a calendar file. Every text stays
// exactly as stored files and older dumps expect it, including quotes and blanks. A ? stands
// for a value: bound by the stores, written as a literal only by the dump writer.
#include "core/calendarfile/sqltexte.h"

#include "core/settings/textformen.h"

QString TOptionClass::SQLTagDrop() { return QStringLiteral("DROP TABLE IF EXISTS \"TAGEBUCH\";"); }
QString TOptionClass::SQLKatDrop() { return QStringLiteral("DROP TABLE IF EXISTS \"CATEGORY\";"); }
QString TOptionClass::SQLKonDrop() { return QStringLiteral("DROP TABLE IF EXISTS \"KONTAKTE\";"); }

QString TOptionClass::SQLTagCreate() {
  return QStringLiteral(
      "CREATE TABLE TAGEBUCH(TAGINDEX INTEGER NOT NULL PRIMARY KEY,DATUM DATE NOT NULL,"
      "KATEGORIE INT NOT NULL,EREIGNIS VARCHAR(10000) NOT NULL);");
}

QString TOptionClass::SQLKatCreate() {
  return QStringLiteral(
      "CREATE TABLE CATEGORY(CATINDEX INTEGER NOT NULL PRIMARY KEY,KATEGORIE VARCHAR(50) NOT "
      "NULL);");
}

QString TOptionClass::SQLKonCreate() {
  return QStringLiteral(
      "CREATE TABLE KONTAKTE(KONINDEX INTEGER NOT NULL PRIMARY KEY,KNAME VARCHAR(100) NOT NULL,"
      "KVORN VARCHAR(100) DEFAULT NULL,KKATEG INT NOT NULL,KGEB DATE DEFAULT NULL,KNOTIZ "
      "VARCHAR(5000) DEFAULT NULL,KFEMME INTEGER DEFAULT NULL,KPRIVAT INTEGER DEFAULT NULL,KTEL "
      "VARCHAR(100) DEFAULT NULL,KFUNK VARCHAR(100) DEFAULT NULL,KMAIL VARCHAR(100) DEFAULT "
      "NULL,KWEB VARCHAR(100) DEFAULT NULL,KPLZ VARCHAR(50) DEFAULT NULL,KORT VARCHAR(100) "
      "DEFAULT NULL,KSTRASSE VARCHAR(100) DEFAULT NULL);");
}

QString TOptionClass::SQLTagIndex() {
  return QStringLiteral("CREATE UNIQUE INDEX \"TAGINDEX\" ON \"TAGEBUCH\" (\"TAGINDEX\" ASC);");
}
QString TOptionClass::SQLKatIndex() {
  return QStringLiteral("CREATE UNIQUE INDEX \"CATINDEX\" ON \"CATEGORY\" (\"CATINDEX\" ASC);");
}
QString TOptionClass::SQLKonIndex() {
  return QStringLiteral("CREATE UNIQUE INDEX \"KONINDEX\" ON \"KONTAKTE\" (\"KONINDEX\" ASC);");
}

QStringList TOptionClass::Kategorienamen() {
  return {QStringLiteral("Arbeit"),
          QStringLiteral("Arzt"),
          QStringLiteral("Auto"),
          QStringLiteral("Ämter"),
          QStringLiteral("Bank"),
          QStringLiteral("Bekannte/Verwandte"),
          QStringLiteral("Dienstleistung"),
          QStringLiteral("Eigenheim"),
          QStringLiteral("Handel"),
          QStringLiteral("Hardware"),
          QStringLiteral("Software"),
          QStringLiteral("Krankheit"),
          QStringLiteral("Leben"),
          QStringLiteral("Liebe"),
          QStringLiteral("Scheidung"),
          QStringLiteral("Garten/Wetter"),
          QStringLiteral("Urlaub"),
          QStringLiteral("Versicherung/Krankenkasse"),
          QStringLiteral("Wohnung"),
          QStringLiteral("Zeitungen/RF/Tel."),
          QStringLiteral("Freunde"),
          QStringLiteral("Besondere Tage")};
}

const QStringList& TOptionClass::SQLKatInsert() const {
  katInsert_.clear();
  const QStringList namen = Kategorienamen();
  for (int i = 0; i < namen.size(); ++i)
    katInsert_ << Formatiere(QStringLiteral("INSERT INTO \"CATEGORY\" VALUES(%d,%s);"),
                             {i + 1, Quoted(namen[i])});
  return katInsert_;
}

QString TOptionClass::SQLTagInsert() {
  return QStringLiteral("INSERT INTO \"TAGEBUCH\" VALUES(?,?,?,?);");
}
QString TOptionClass::SQLTagInsertNaechster() {
  return QStringLiteral(
      "INSERT INTO \"TAGEBUCH\" SELECT coalesce(max(TAGINDEX),0)+1,?,?,? FROM \"TAGEBUCH\";");
}
QString TOptionClass::SQLTagMaxIdx() {
  return QStringLiteral("SELECT MAX(TAGINDEX) AS maxIndex FROM TAGEBUCH");
}
QString TOptionClass::SQLTagEntries() {
  return QStringLiteral("SELECT * FROM \"TAGEBUCH\" WHERE DATUM = ? ORDER BY KATEGORIE;");
}
QString TOptionClass::SQLTagFeiertage() {
  return QStringLiteral("SELECT * FROM \"TAGEBUCH\" WHERE KATEGORIE = ?;");
}
QString TOptionClass::SQLTagUpdate() {
  return QStringLiteral("UPDATE \"TAGEBUCH\" SET KATEGORIE = ?, EREIGNIS = ? WHERE TAGINDEX = ?;");
}
QString TOptionClass::SQLTagDelete() {
  return QStringLiteral("DELETE FROM \"TAGEBUCH\" WHERE TAGINDEX = ?;");
}
QString TOptionClass::SQLKonMaxIdx() {
  return QStringLiteral("SELECT MAX(KONINDEX) AS maxIndex FROM KONTAKTE");
}
QString TOptionClass::SQLKonEntries() {
  return QStringLiteral("SELECT * FROM KONTAKTE ORDER BY KNAME, KVORN");
}
QString TOptionClass::SQLKonInsert() {
  return QStringLiteral(
      "INSERT INTO \"KONTAKTE\" "
      "VALUES(?,?,NULL,?,NULL,NULL,0,0,NULL,NULL,NULL,NULL,NULL,NULL,NULL);");
}
// No terminator: the caller appends its WHERE clause.
QString TOptionClass::SQLKonUpdate() {
  return QStringLiteral(
      "UPDATE \"KONTAKTE\" SET KNAME = ?, KVORN = ?, KKATEG = ?, KGEB = ?, KNOTIZ = ?, "
      "KFEMME = ?, KPRIVAT = ?, KTEL = ?, KFUNK = ?, KMAIL = ?, KWEB = ?, KPLZ = ?, "
      "KORT = ?, KSTRASSE = ?");
}
QString TOptionClass::SQLKonDelete() {
  return QStringLiteral("DELETE FROM \"KONTAKTE\" WHERE KONINDEX = ?;");
}
QString TOptionClass::SQLKonExport() {
  return QStringLiteral("INSERT INTO \"KONTAKTE\" VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
}
QString TOptionClass::NutzerPragma() {
  return Formatiere(QStringLiteral("PRAGMA user_version = %d;"), {NutzerID});
}
QString TOptionClass::ProgramPragma() {
  return Formatiere(QStringLiteral("PRAGMA application_id = %d;"), {ProgrammID});
}
