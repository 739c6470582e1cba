/*
 * Builds the statement texts for the three tables of a calendar file (TAGEBUCH, CATEGORY,
 * KONTAKTE): drop, create and unique index for each, the rows of the fixed categories, and the
 * per-row queries the stores bind. Each function returns a new string on every call. SQLKatInsert,
 * NutzerPragma and ProgramPragma fill their values in through Formatiere; every other text is a
 * literal, with ? placeholders where a value belongs.
 */
#include "core/calendarfile/sqltexte.h"

#include "core/settings/textformen.h"

QString SQLTagDrop() {
  return QStringLiteral("DROP TABLE IF EXISTS \"TAGEBUCH\";");
}
QString SQLKatDrop() {
  return QStringLiteral("DROP TABLE IF EXISTS \"CATEGORY\";");
}
QString SQLKonDrop() {
  return QStringLiteral("DROP TABLE IF EXISTS \"KONTAKTE\";");
}

QString SQLTagCreate() {
  return QStringLiteral(
      "CREATE TABLE TAGEBUCH(TAGINDEX INTEGER NOT NULL PRIMARY KEY,DATUM DATE NOT NULL,"
      "KATEGORIE INT NOT NULL,EREIGNIS VARCHAR(10000) NOT NULL);");
}

QString SQLKatCreate() {
  return QStringLiteral(
      "CREATE TABLE CATEGORY(CATINDEX INTEGER NOT NULL PRIMARY KEY,KATEGORIE VARCHAR(50) NOT "
      "NULL);");
}

QString SQLKonCreate() {
  return QStringLiteral(
      "CREATE TABLE KONTAKTE(KONINDEX INTEGER NOT NULL PRIMARY KEY,KNAME VARCHAR(100) NOT NULL,"
      "KVORN VARCHAR(100) DEFAULT NULL,KKATEG INT NOT NULL,KGEB DATE DEFAULT NULL,KNOTIZ "
      "VARCHAR(5000) DEFAULT NULL,KFEMME INTEGER DEFAULT NULL,KPRIVAT INTEGER DEFAULT NULL,KTEL "
      "VARCHAR(100) DEFAULT NULL,KFUNK VARCHAR(100) DEFAULT NULL,KMAIL VARCHAR(100) DEFAULT "
      "NULL,KWEB VARCHAR(100) DEFAULT NULL,KPLZ VARCHAR(50) DEFAULT NULL,KORT VARCHAR(100) "
      "DEFAULT NULL,KSTRASSE VARCHAR(100) DEFAULT NULL);");
}

QString SQLTagIndex() {
  return QStringLiteral("CREATE UNIQUE INDEX \"TAGINDEX\" ON \"TAGEBUCH\" (\"TAGINDEX\" ASC);");
}
QString SQLKatIndex() {
  return QStringLiteral("CREATE UNIQUE INDEX \"CATINDEX\" ON \"CATEGORY\" (\"CATINDEX\" ASC);");
}
QString SQLKonIndex() {
  return QStringLiteral("CREATE UNIQUE INDEX \"KONINDEX\" ON \"KONTAKTE\" (\"KONINDEX\" ASC);");
}

// A name's position is its category number minus one: SQLKatInsert turns index 0 ("Arbeit") into
// category 1, so "Besondere Tage", the last of the 22, becomes category 22.
QStringList Kategorienamen() {
  return {QStringLiteral("Arbeit"),         QStringLiteral("Arzt"),
          QStringLiteral("Auto"),           QStringLiteral("Ämter"),
          QStringLiteral("Bank"),           QStringLiteral("Bekannte/Verwandte"),
          QStringLiteral("Dienstleistung"), QStringLiteral("Eigenheim"),
          QStringLiteral("Handel"),         QStringLiteral("Hardware"),
          QStringLiteral("Software"),       QStringLiteral("Krankheit"),
          QStringLiteral("Leben"),          QStringLiteral("Liebe"),
          QStringLiteral("Scheidung"),      QStringLiteral("Garten/Wetter"),
          QStringLiteral("Urlaub"),         QStringLiteral("Versicherung/Krankenkasse"),
          QStringLiteral("Wohnung"),        QStringLiteral("Zeitungen/RF/Tel."),
          QStringLiteral("Freunde"),        QStringLiteral("Besondere Tage")};
}

// For i = 0 this gives INSERT INTO "CATEGORY" VALUES(1,…) with "Arbeit" passed through Quoted. The
// number comes from the loop, so reordering Kategorienamen renumbers every category.
QStringList SQLKatInsert() {
  QStringList r;
  const QStringList namen = Kategorienamen();
  for (int i = 0; i < namen.size(); ++i)
    r << Formatiere(QStringLiteral("INSERT INTO \"CATEGORY\" VALUES(%d,%s);"),
                    {i + 1, Quoted(namen[i])});
  return r;
}

QString SQLTagInsert() {
  return QStringLiteral("INSERT INTO \"TAGEBUCH\" VALUES(?,?,?,?);");
}
// coalesce gives an empty table its first index 1 instead of NULL+1. The three placeholders take
// DATUM, KATEGORIE and EREIGNIS in column order.
QString SQLTagInsertNaechster() {
  return QStringLiteral(
      "INSERT INTO \"TAGEBUCH\" SELECT coalesce(max(TAGINDEX),0)+1,?,?,? FROM \"TAGEBUCH\";");
}
// On an empty table maxIndex comes back NULL, unlike the coalesce in the insert above.
QString SQLTagMaxIdx() {
  return QStringLiteral("SELECT MAX(TAGINDEX) AS maxIndex FROM TAGEBUCH");
}
// Binds one DATUM; the entries of that day come sorted by category number.
QString SQLTagEntries() {
  return QStringLiteral("SELECT * FROM \"TAGEBUCH\" WHERE DATUM = ? ORDER BY KATEGORIE;");
}
// Binds one category number and matches entries of every date, in no set order.
QString SQLTagFeiertage() {
  return QStringLiteral("SELECT * FROM \"TAGEBUCH\" WHERE KATEGORIE = ?;");
}
// Binds KATEGORIE, EREIGNIS, then TAGINDEX; the date of an entry is never changed here.
QString SQLTagUpdate() {
  return QStringLiteral("UPDATE \"TAGEBUCH\" SET KATEGORIE = ?, EREIGNIS = ? WHERE TAGINDEX = ?;");
}
QString SQLTagDelete() {
  return QStringLiteral("DELETE FROM \"TAGEBUCH\" WHERE TAGINDEX = ?;");
}
QString SQLKonMaxIdx() {
  return QStringLiteral("SELECT MAX(KONINDEX) AS maxIndex FROM KONTAKTE");
}
QString SQLKonEntries() {
  return QStringLiteral("SELECT * FROM KONTAKTE ORDER BY KNAME, KVORN");
}
// Binds only KONINDEX, KNAME and KKATEG; KFEMME and KPRIVAT start at 0 and the other eleven
// columns at NULL, fifteen values in the order of SQLKonCreate.
QString SQLKonInsert() {
  return QStringLiteral(
      "INSERT INTO \"KONTAKTE\" "
      "VALUES(?,?,NULL,?,NULL,NULL,0,0,NULL,NULL,NULL,NULL,NULL,NULL,NULL);");
}
// Fourteen placeholders, every column but KONINDEX, bound in the order of SQLKonCreate.
QString SQLKonUpdate() {
  return QStringLiteral(
      "UPDATE \"KONTAKTE\" SET KNAME = ?, KVORN = ?, KKATEG = ?, KGEB = ?, KNOTIZ = ?, "
      "KFEMME = ?, KPRIVAT = ?, KTEL = ?, KFUNK = ?, KMAIL = ?, KWEB = ?, KPLZ = ?, "
      "KORT = ?, KSTRASSE = ?");
}
QString SQLKonDelete() {
  return QStringLiteral("DELETE FROM \"KONTAKTE\" WHERE KONINDEX = ?;");
}
// Fifteen placeholders, one per column in SQLKonCreate order, index included, so a dumped row
// keeps its KONINDEX.
QString SQLKonExport() {
  return QStringLiteral("INSERT INTO \"KONTAKTE\" VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
}
QString NutzerPragma() {
  return Formatiere(QStringLiteral("PRAGMA user_version = %d;"), {NutzerID});
}
QString ProgramPragma() {
  return Formatiere(QStringLiteral("PRAGMA application_id = %d;"), {ProgrammID});
}
