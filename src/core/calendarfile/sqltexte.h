#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// Table names, statement texts and identity numbers of a calendar file. Every text stays
// exactly as stored files and older dumps expect it, including quotes and blanks. A ? stands
// for a value: bound by the stores, written as a literal only by the dump writer.

inline QString SelectStar() {
  return QStringLiteral("SELECT * FROM ");
}
inline QString TagTabName() {
  return QStringLiteral("TAGEBUCH");
}
inline QString TagColIndex() {
  return QStringLiteral("TAGINDEX");
}
inline QString TagColDatum() {
  return QStringLiteral("DATUM");
}
inline QString TagColKategorie() {
  return QStringLiteral("KATEGORIE");
}
inline QString TagColEreignis() {
  return QStringLiteral("EREIGNIS");
}
inline QString KatTabName() {
  return QStringLiteral("CATEGORY");
}
inline QString KatColIndex() {
  return QStringLiteral("CATINDEX");
}
inline QString KatColKategorie() {
  return QStringLiteral("KATEGORIE");
}

QString SQLTagDrop();
QString SQLKatDrop();
QString SQLKonDrop();
QString SQLTagCreate();
QString SQLKatCreate();
QString SQLKonCreate();
QString SQLTagIndex();
QString SQLKatIndex();
QString SQLKonIndex();
// The inserts of the 22 fixed categories, in number order.
QStringList SQLKatInsert();
QString SQLTagInsert();
// The insert that takes the next index itself, so another writer can never take it first.
QString SQLTagInsertNaechster();
QString SQLTagMaxIdx();
QString SQLTagEntries();
QString SQLTagFeiertage();
QString SQLTagUpdate();
QString SQLTagDelete();
QString SQLKonMaxIdx();
QString SQLKonEntries();
QString SQLKonInsert();
// No terminator: the caller appends its WHERE clause.
QString SQLKonUpdate();
QString SQLKonDelete();
QString SQLKonExport();

// A calendar's identity: its user_version and application_id, and the statements that set them.
inline constexpr std::uint32_t NutzerID = 233706332u;
inline constexpr std::uint32_t ProgrammID = 233706320u;
QString NutzerPragma();
QString ProgramPragma();

// The 22 fixed category names in number order.
QStringList Kategorienamen();
