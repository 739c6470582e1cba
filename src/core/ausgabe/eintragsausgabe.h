#pragma once

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/search/suchbedingung.h"

class QIODevice;

// Entries of a calendar in forms a person reads, keeps and prints: Markdown, plain text, HTML,
// JSON and CSV. Nothing of the calendar changes.

enum class TAusgabeFormat { Markdown, Text, Html, Json, Csv };

// "markdown", "text", "html", "json", "csv"; nothing for another name.
std::optional<TAusgabeFormat> AusgabeFormatVon(const QString& name);
QString AusgabeFormatName(TAusgabeFormat f);
// File extension without the dot: md, txt, html, json, csv.
QString AusgabeEndung(TAusgabeFormat f);
// Whether the format can be written as one file per day.
bool AusgabeEinzelnMoeglich(TAusgabeFormat f);

// One entry as it is read: the text with real line breaks (LF) instead of the stored marker.
struct TAusgabeEintrag {
  qint64 index = 0;
  QByteArray datum;  // YYYY-MM-DD as stored
  int kategorie = 0;
  QByteArray kategorieName;
  QByteArray text;  // UTF-8
};

// Reads the entries of `kriterien` from an open calendar connection, in the search's order
// (DATUM, KATEGORIE, then index), one row at a time: memory does not grow with the calendar.
// Also gives the holiday lines of a date (movable, fixed, then the calendar's special days, as
// the main window shows them). Throws EZfFehler.
class TEintragsLeser {
 public:
  TEintragsLeser(QSqlDatabase db, const SuchKriterien& kriterien);
  TEintragsLeser(QSqlDatabase db, const TSuchBedingung& bedingung);
  ~TEintragsLeser();
  Q_DISABLE_COPY_MOVE(TEintragsLeser)

  bool Naechster(TAusgabeEintrag& e);
  QStringList Feiertage(const QDate& datum);
  // How many entries the criteria find (a count of its own, before reading).
  qint64 Anzahl();

 private:
  struct TDaten;
  std::unique_ptr<TDaten> d_;
};

// "Mittwoch, 16. Dezember 2026"
QString TagesUeberschrift(const QDate& datum);
// The stored date text as a date; invalid when it is none.
QDate AusgabeDatum(const QByteArray& datum);

// Writes all entries of the reader to `aus` in one format. `titel` heads Markdown, text and
// HTML. `fortschritt`, when given, is called now and then with the entries written so far and
// ends the writing (false result) when it returns false. Throws EZfFehler, ESchreibFehler.
bool SchreibeAusgabe(QIODevice& aus, TAusgabeFormat format, TEintragsLeser& leser,
                     const QString& titel, const std::function<bool(qint64)>& fortschritt = {});

struct TAusgabeAuftrag {
  TAusgabeFormat format = TAusgabeFormat::Markdown;
  SuchKriterien kriterien;
  // When set, this condition (of a search shown) instead of `kriterien`.
  std::optional<TSuchBedingung> bedingung;
  QString ziel;          // a file, or with einzeln a folder
  bool einzeln = false;  // one file JJJJ-MM-TT.<ext> per day in the folder `ziel`
  bool ueberschreiben = false;
  QString titel;
};

// Writes the entries of the open connection `db` as the order says, every file through a
// temporary file. Without ueberschreiben nothing is written when a target file is there.
// Failures are shown through ZeigeFehler ("Fehler beim Exportieren der Einträge." and the
// reason) and give false.
bool ExportiereEintraege(QSqlDatabase db, const TAusgabeAuftrag& auftrag);

// The files of an order that are there already (for the question before overwriting).
QStringList VorhandeneAusgabeDateien(QSqlDatabase db, const TAusgabeAuftrag& auftrag);
