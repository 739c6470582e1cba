#pragma once

#include <string>

struct sqlite3;

// Replaces like(X, Y) on this one connection by a LIKE that ignores case for every letter
// (Unicode's simple case folding: Ä/ä, Ö/ö, ẞ/ß ...), where SQLite's own folds only A–Z.
// % and _ keep their meaning; LIKE ... ESCAPE stays SQLite's. Registered per connection and
// never stored, so a calendar file opened elsewhere does not depend on it. Returns whether
// the registration took.
bool RegistriereTextvergleich(sqlite3* h);

// The text as that LIKE compares it: every character case-folded, broken UTF-8 read as U+FFFD
// per byte; the result is valid UTF-8.
void FalteText(const unsigned char* p, int laenge, std::string& aus);
