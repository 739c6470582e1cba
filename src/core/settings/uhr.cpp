/*
 * Returns the fixed moment while one is set, else the system clock.
 */
#include "core/settings/uhr.h"

namespace {
QDateTime festeZeit;
}

QDateTime Jetzt() {
  return festeZeit.isValid() ? festeZeit : QDateTime::currentDateTime();
}
QDate Heute() {
  return Jetzt().date();
}
void SetzeUhr(const QDateTime& fest) {
  festeZeit = fest;
}
