#pragma once

// Makes DatenbankVerz + DatenbankName into a new calendar on the calendar connection, which
// stays open. On failure the error box has been shown, and a file this call created itself
// is removed again.
bool ErzeugeKalender();
