#pragma once

#include <QString>
#include <atomic>

// Makes DatenbankVerz + DatenbankName into a new calendar on the calendar connection, which
// stays open. On failure the error box has been shown, and a file this call created itself
// is removed again.
bool ErzeugeKalender();

// Why `datei` cannot be opened as a calendar, as a German sentence; empty when it is a regular
// file that carries the calendar's identity (or cannot be told apart from one without writing).
// Looks by path and through a read-only SQLite connection of its own, so it may name the
// calendar that is open; the open itself still checks the rest.
QString WarumKeinKalender(const QString& datei);

// What the whole-file check finds in a damaged calendar, for people: `zusammenfassung` says in
// German how many problems lie in which of the calendar's tables (empty when SQLite's check
// finds none or cannot run), `einzelheiten` holds SQLite's own lines. Reads through a read-only
// connection of its own; setting `abbruch` from another thread ends it early.
struct TSchadensbericht {
  QString zusammenfassung;
  QString einzelheiten;
};
TSchadensbericht BeschreibeSchaden(const QString& datei,
                                   const std::atomic<bool>* abbruch = nullptr);
