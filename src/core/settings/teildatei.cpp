/*
 * Names, cleans up and flushes the hidden partial files that are written whole and then renamed
 * into place. TeilName builds a name from the folder, the stem, a sanitized host name, the process
 * id and a random hex number. RaeumeTeileAuf parses that same layout back with a pattern and
 * deletes only files of this host whose process is gone. Synchronisiere fsyncs a file or a folder
 * so a finished rename survives a crash.
 */
#include "core/settings/teildatei.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <cerrno>

namespace {
// Dashes separate the parts of the name, so the host has none.
QString Rechner() {
  QString name = QSysInfo::machineHostName();
  for (QChar& c : name)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'_') c = u'_';
  return name.isEmpty() ? QStringLiteral("_") : name;
}

bool Laeuft(qint64 pid) {
  // Zero and negative ids would address process groups with kill, and anything above 32 bits
  // cannot be a pid_t.
  if (pid <= 0 || pid > 0x7fffffff) return false;
  // Signal 0 only tests. Success or EPERM, which means the process exists but belongs to another
  // user, both count as running.
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
}  // namespace

QString TeilName(const QString& ordner, const QString& stamm) {
  return ordner + QStringLiteral("/.") + stamm + u'-' + Rechner() + u'-' +
         QString::number(QCoreApplication::applicationPid()) + u'-' +
         QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".teil");
}

int RaeumeTeileAuf(const QString& ordner) {
  static const QRegularExpression muster(
      QStringLiteral("^\\..+-([A-Za-z0-9._]+)-(\\d{1,10})-[0-9a-f]{1,8}\\.teil(-journal)?$"));
  const QString rechner = Rechner();
  int entfernt = 0;
  const QDir d(ordner);
  // Only regular files: a symlink of that name is not ours to follow.
  for (const QString& name :
       d.entryList({QStringLiteral(".*.teil"), QStringLiteral(".*.teil-journal")},
                   QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
    const QRegularExpressionMatch m = muster.match(name);
    // The greedy .+ lets the stem hold dashes. Because the host part has none, captures 1 and 2
    // are the host and pid just before the random part.
    if (!m.hasMatch() || m.captured(1) != rechner || Laeuft(m.captured(2).toLongLong())) continue;
    if (QFile::remove(d.filePath(name))) ++entfernt;
  }
  return entfernt;
}

bool Synchronisiere(const QString& pfad, bool ordner) {
  const int fd = ::open(QFile::encodeName(pfad).constData(),
                        (ordner ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
