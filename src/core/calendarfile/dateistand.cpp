#include "core/calendarfile/dateistand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cstring>

bool LiesDateiStand(const QString& datei, TDateiStand& s) {
  const QByteArray name = QFile::encodeName(datei);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st = {};
  unsigned char kopf[100];
  const bool ok = ::fstat(fd, &st) == 0 && ::pread(fd, kopf, sizeof kopf, 0) == sizeof kopf;
  ::close(fd);
  if (!ok || std::memcmp(kopf, "SQLite format 3", 16) != 0 || kopf[18] == 2 || kopf[19] == 2)
    return false;
  struct stat wal = {};
  if (::stat(QByteArray(name + "-wal").constData(), &wal) == 0 && wal.st_size > 0) return false;
  s.geraet = st.st_dev;
  s.inode = st.st_ino;
  s.groesse = st.st_size;
  s.zeit = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.zaehler = (qint64(kopf[24]) << 24) | (kopf[25] << 16) | (kopf[26] << 8) | kopf[27];
  return true;
}
