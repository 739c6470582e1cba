#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "core/settings/meldung.h"

// What every fuzz target shares: one application object for the whole run (the SQL driver is a
// plugin and wants one) and a sink for the error boxes that bad input is meant to produce.

struct TStummeSink : TMeldungSink {
  bool Zeige(TMeldungArt, const QString&, const QString&) override { return false; }
};

inline void StarteAnwendung() {
  static int argc = 1;
  static char name[] = "zeitfalke-fuzz";
  static char* argv[] = {name, nullptr};
  // Stays until exit, reachable through Qt's own pointer to it.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A fresh folder for the run's files, on the RAM disk when there is one: targets write a file
// per input.
inline QString FuzzOrdnerVorlage() {
  const QString basis =
      QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  return basis + QStringLiteral("/zeitfalke-fuzz-XXXXXX");
}

// A broken promise of the code under test: say which, and end as a crash would, so the fuzzer
// keeps the input.
[[noreturn]] inline void Verstoss(const char* was) {
  std::fprintf(stderr, "Verstoß: %s\n", was);
  std::abort();
}
