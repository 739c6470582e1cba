#pragma once

// Gives the pages the heap holds free back to the system. glibc returns only the top of its
// heap on its own; after a job that made and freed tens of MiB in small pieces (reading many
// texts, sorting a million keys) the program would stay that much bigger for as long as it runs.
void GibArbeitsspeicherZurueck();
