#include "gui/mainwindow/signalwache.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>

#include "gui/mainwindow/zfmain.h"

namespace {
int rohr[2] = {-1, -1};
constexpr int SIGNALE[] = {SIGTERM, SIGHUP, SIGINT};

void AmSignal(int) {
  // Only what is safe in a signal handler: one byte into the pipe, never blocking.
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(rohr[1], &c, 1);
}

void SetzeHandler(void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : SIGNALE) sigaction(s, &sa, nullptr);
}
}  // namespace

void WacheUeberSignale(TzfMainForm* fenster) {
  if (rohr[0] < 0 && ::pipe2(rohr, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* melder = new QSocketNotifier(rohr[0], QSocketNotifier::Read, fenster);
  QObject::connect(melder, &QSocketNotifier::activated, fenster, [fenster] {
    char puffer[64];
    while (::read(rohr[0], puffer, sizeof puffer) > 0) {
    }
    // A modal dialog ends first, so its command finishes before the window closes.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != fenster)
      modal->close();
    QMetaObject::invokeMethod(fenster, &QWidget::close, Qt::QueuedConnection);
  });
  QObject::connect(melder, &QObject::destroyed, qApp, [] { SetzeHandler(SIG_DFL); });
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, fenster,
                   [fenster](QSessionManager&) { fenster->SichereSitzung(); });
  SetzeHandler(&AmSignal);
}
