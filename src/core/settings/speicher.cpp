/*
 * Hands freed heap memory back to the system under glibc; elsewhere it does nothing.
 */
#include "core/settings/speicher.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void GibFreienSpeicherZurueck() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}
