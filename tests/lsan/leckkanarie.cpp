// Leaks on purpose from inside Qt's event loop, so that the leak's stack holds Qt Core, Gui and
// Widgets frames. LeakSanitizer has to report it with the suppressions the tests run with.
#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace {
// Not inlined, so that the report names it.
[[gnu::noinline]] void LeckKanarie() {
  auto* waise = new QObject;  // an object without parent nobody deletes
  waise->setObjectName(QStringLiteral("leckkanarie"));
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTimer::singleShot(0, &app, [] {
    LeckKanarie();
    QCoreApplication::quit();
  });
  const int rc = app.exec();
  // Tells the check that the leak came from a normal run to the end; flushed now, because
  // LeakSanitizer ends the process before stdio would.
  std::puts("leckkanarie: event loop left");
  std::fflush(stdout);
  return rc;
}
