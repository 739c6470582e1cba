/*
 * Tells whether anyone committed to a calendar file between two looks. It records the file's
 * device, inode, size, nanosecond time and SQLite change counter. The connection form reads the
 * header through SQLite's own file handle, between two `stat` calls. The path form opens a
 * read-only connection just for that read, and `LiesDateiOrt` fills only the `stat` fields.
 */
#include "core/calendarfile/dateistand.h"
#include "core/krypto/kryptovfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QFile>
#include <cstring>

namespace {

// Nanoseconds count too, so a rewrite of the same size within one second still shows as a change.
bool Gleich(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void Uebernimm(const struct stat& st, TDateiStand& s) {
  s.geraet = st.st_dev;
  s.inode = st.st_ino;
  s.groesse = st.st_size;
  // One 64-bit nanosecond count: 2 s and 5 ns give 2000000005.
  s.zeit = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

bool LiesDateiOrt(const QString& datei, TDateiStand& s) {
  struct stat st = {};
  if (::stat(QFile::encodeName(datei).constData(), &st) != 0) return false;
  Uebernimm(st, s);
  s.zaehler = -1;
  return true;
}

bool LiesDateiStand(sqlite3* h, TDateiStand& s) {
  const char* name = h ? sqlite3_db_filename(h, "main") : nullptr;
  if (!name || !*name) return false;
  sqlite3_file* datei = nullptr;
  if (sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &datei) != SQLITE_OK || !datei ||
      !datei->pMethods)
    return false;
  // Taken without a lock: a commit in between shows as a changed time or size, and the state
  // is then unknown rather than a mix of two.
  struct stat vorher = {}, nachher = {};
  unsigned char kopf[100];
  if (::stat(name, &vorher) != 0 || !S_ISREG(vorher.st_mode) ||
      datei->pMethods->xRead(datei, kopf, sizeof kopf, 0) != SQLITE_OK ||
      ::stat(name, &nachher) != 0 || !Gleich(vorher, nachher))
    return false;
  // Header bytes 18 and 19 hold 2 in WAL mode.
  if (std::memcmp(kopf, "SQLite format 3", 16) != 0 || kopf[18] == 2 || kopf[19] == 2) return false;
  struct stat wal = {};
  const QByteArray walName = QByteArray(name) + "-wal";
  // A non-empty -wal file may hold commits the main file does not show yet.
  if (::stat(walName.constData(), &wal) == 0 && wal.st_size > 0) return false;
  Uebernimm(nachher, s);
  // Bytes 24 to 27 hold the counter big-endian; the first byte is widened so the shift by 24
  // cannot overflow an int.
  s.zaehler = (qint64(kopf[24]) << 24) | (kopf[25] << 16) | (kopf[26] << 8) | kopf[27];
  return true;
}

bool LiesDateiStand(const QString& datei, TDateiStand& s) {
  const QByteArray name = QFile::encodeName(datei);
  // Only a regular file: opening a FIFO would wait for a writer.
  struct stat st = {};
  if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  sqlite3* h = nullptr;
  const bool ok =
      KryptoVfs::Oeffne(datei, &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX) == SQLITE_OK &&
      LiesDateiStand(h, s);
  // Runs whether or not the open succeeded; closing a null handle does nothing.
  sqlite3_close(h);
  return ok;
}
