#pragma once

#include <QIcon>

// The command pictures 0 to 22 (the shared image list of the main window and its menus).
QIcon il_Commands(int nummer);
// The program's own icon.
QIcon ProgrammIcon();
