#pragma once

// zfbench --interaktiv CALENDAR SEARCHWORD RUNS [WRITABLE-COPY]: the window's actions measured
// in this process; prints a key and the milliseconds of each round per line.
int Interaktiv(int argc, char* argv[]);
