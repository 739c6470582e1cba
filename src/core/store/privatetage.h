#pragma once

class TDatumClass;

// Reads the private days of the open calendar (its entries of category KatMaxIndex) and hands
// them to `datum`, `jahr` in front of each line. With the program's indexes on the calendar
// only their month and day are read now, the lines of a day when the day is asked for and the
// whole list when a year's list is; else every line at once. True when at least one private
// day was read; the caller stores the result in FTageLoaded. Failures are shown through
// ZeigeFehler and give false.
bool LadePrivateTage(TDatumClass& datum, int jahr);
