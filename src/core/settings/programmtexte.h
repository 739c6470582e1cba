#pragma once

#include <QString>

// The program's name, version and fixed texts: the about box, the file dialogs' filters and
// the titles of the message boxes.
QString ProgShrtName();
QString ProgInternal();
// " vom <release date>", the date the build was given with its version.
QString ProgVersion();
// The compiler the program was built with.
QString ProgErstellt();
// The Qt the program is built on.
QString ProgHilfe1();
// The SQLite the program is linked with.
QString ProgHilfe2();
QString ProgDesc();
QString NotYetProgrammed();
// First line of the error when the highest index of entries or contacts cannot be read.
QString ErrMaxIdx();
// The format of one line of the private-day list.
QString PrivateTage();
QString DatenbankFilter();
QString SqlDumpFilter();
