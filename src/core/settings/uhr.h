#pragma once

#include <QDate>
#include <QDateTime>

// The one source of "today" and "now", replaceable so tests are deterministic.
QDate Heute();
QDateTime Jetzt();
// Fixes the clock to the given moment; an invalid value returns to the system clock.
void SetzeUhr(const QDateTime& fest);
