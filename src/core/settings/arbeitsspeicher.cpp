/*
 * Gives freed heap pages back to the system under glibc; elsewhere it does nothing.
 */
#include "core/settings/arbeitsspeicher.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void GibArbeitsspeicherZurueck() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}
