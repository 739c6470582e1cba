/*
 * Opens and reads small files from the program's own folders only when the path is a regular file
 * within a size limit, and creates those folders so that their last parts are real 0700
 * directories owned by the user. OeffneZumLesen checks the path's type and size, opens without
 * blocking, checks the opened descriptor again, and only then hands it to a QFile; LeseGanz reads
 * through that QFile in 64 KiB blocks. TDeskriptor closes raw descriptors on every early return or
 * throw. Failures become German messages translated under the "dateizugang" context, with sizes
 * formatted by GroessenText.
 */
#include "core/settings/dateizugang.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/settings/meldung.h"

namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("dateizugang", text);
}

QString Systemfehler(int fehler) {
  return QString::fromLocal8Bit(std::strerror(fehler));
}

// Closes the descriptor on every path unless it was handed on.
struct TDeskriptor {
  int fd = -1;
  explicit TDeskriptor(int d) : fd(d) {}
  ~TDeskriptor() {
    if (fd >= 0) ::close(fd);
  }
  TDeskriptor(const TDeskriptor&) = delete;
  TDeskriptor& operator=(const TDeskriptor&) = delete;
  // Gives up ownership, so the destructor no longer closes the descriptor; used once QFile has
  // taken it with AutoCloseHandle.
  int Gib() { return std::exchange(fd, -1); }
};

// Runs twice, on the path's stat and on the opened descriptor's fstat. The size test is strict, so
// a file of exactly `grenze` bytes passes.
TLesbar Pruefe(const struct stat& st, const QString& pfad, qint64 grenze, QString* fehler) {
  if (!S_ISREG(st.st_mode)) {
    if (fehler) *fehler = Tr("„%1“ ist keine gewöhnliche Datei.").arg(pfad);
    return TLesbar::KeineDatei;
  }
  if (st.st_size > grenze) {
    if (fehler)
      *fehler = Tr("„%1“ ist mit %2 zu groß (höchstens %3).")
                    .arg(pfad, GroessenText(st.st_size), GroessenText(grenze));
    return TLesbar::ZuGross;
  }
  return TLesbar::Ja;
}

}  // namespace

// Below 1 MiB the count is rounded up to whole KB: 1 byte gives (1+1023)/1024 = 1 KB, 1500 bytes
// give 2 KB. From 1 MiB on it shows one decimal: 13107200 bytes give "12,5 MB".
QString GroessenText(qint64 bytes) {
  // The messages are German, so are their numbers, in the tool too.
  const QLocale deutsch(QLocale::German, QLocale::Germany);
  if (bytes < qint64{1024} * 1024)
    return deutsch.toString((bytes + 1023) / 1024) + QStringLiteral(" KB");
  return deutsch.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

TLesbar OeffneZumLesen(QFile& f, const QString& pfad, qint64 grenze, QString* fehler,
                       bool verweisErlaubt) {
  const QByteArray name = QFile::encodeName(pfad);
  // Maps an errno to a result. errno is set again for Fehlt and Fehler because building the
  // message may overwrite it, and callers read errno after those two.
  const auto nichtLesbar = [&](int nummer) {
    if (nummer == ENOENT) {
      errno = nummer;
      return TLesbar::Fehlt;
    }
    // O_NOFOLLOW makes a link fail with ELOOP. With links allowed, an ELOOP is a loop of links and
    // is reported as Fehler.
    if (nummer == ELOOP && !verweisErlaubt) {
      if (fehler) *fehler = Tr("„%1“ ist ein symbolischer Verweis.").arg(pfad);
      return TLesbar::Verweis;
    }
    if (nummer == ENXIO) {  // a socket, a FIFO without a writer opened for writing
      if (fehler) *fehler = Tr("„%1“ ist keine gewöhnliche Datei.").arg(pfad);
      return TLesbar::KeineDatei;
    }
    if (fehler) *fehler = Tr("„%1“ kann nicht gelesen werden: %2").arg(pfad, Systemfehler(nummer));
    errno = nummer;
    return TLesbar::Fehler;
  };
  // Looked at first, so a device is not even opened in the usual case; the descriptor's own
  // state below is what counts.
  struct stat st {};
  if ((verweisErlaubt ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
    return nichtLesbar(errno);
  // lstat reports the link itself, so it is refused here before anything is opened.
  if (!verweisErlaubt && S_ISLNK(st.st_mode)) return nichtLesbar(ELOOP);
  if (const TLesbar a = Pruefe(st, pfad, grenze, fehler); a != TLesbar::Ja) return a;

  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!verweisErlaubt) flags |= O_NOFOLLOW;
  int roh;
  do {
    roh = ::open(name.constData(), flags);
  } while (roh < 0 && errno == EINTR);
  if (roh < 0) return nichtLesbar(errno);
  TDeskriptor fd(roh);
  // The file that was actually opened can differ from what the path showed a moment earlier, so
  // its own type and size decide.
  if (::fstat(fd.fd, &st) != 0) return nichtLesbar(errno);
  if (const TLesbar a = Pruefe(st, pfad, grenze, fehler); a != TLesbar::Ja) return a;
  // A regular file never blocks; the flag only guarded the open.
  ::fcntl(fd.fd, F_SETFL, ::fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
  f.setFileName(pfad);
  // Every reader here reads in blocks of its own.
  if (!f.open(fd.fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    if (fehler) *fehler = Tr("„%1“ kann nicht gelesen werden: %2").arg(pfad, f.errorString());
    return TLesbar::Fehler;
  }
  // Only a successful QFile::open takes the descriptor; before that, TDeskriptor closes it on
  // every failing path.
  fd.Gib();
  return TLesbar::Ja;
}

std::optional<QByteArray> LeseGanz(const QString& pfad, qint64 grenze, QString* fehler,
                                   TLesbar* art, bool verweisErlaubt) {
  QFile f;
  TLesbar a = OeffneZumLesen(f, pfad, grenze, fehler, verweisErlaubt);
  if (art) *art = a;
  if (a != TLesbar::Ja) return std::nullopt;
  // In blocks up to the limit: a file that grows while it is read is still cut off there.
  QByteArray inhalt;
  // Only a hint from the current size; the loop below still stops at the limit.
  inhalt.reserve(qsizetype(f.size()));
  QByteArray block(1 << 16, Qt::Uninitialized);
  for (;;) {
    const qint64 n = f.read(block.data(), block.size());
    if (n < 0) {
      a = TLesbar::Fehler;
      if (fehler) *fehler = Tr("„%1“ kann nicht gelesen werden: %2").arg(pfad, f.errorString());
      break;
    }
    if (n == 0) break;
    // Checked before appending: with a limit of 100000, a second 64 KiB block would make 131072
    // and ends the read as ZuGross.
    if (inhalt.size() + n > grenze) {
      a = TLesbar::ZuGross;
      if (fehler) *fehler = Tr("„%1“ ist mit mehr als %2 zu groß.").arg(pfad, GroessenText(grenze));
      break;
    }
    inhalt.append(block.constData(), qsizetype(n));
  }
  // The read loop may have turned Ja into Fehler or ZuGross.
  if (art) *art = a;
  if (a != TLesbar::Ja) return std::nullopt;
  return inhalt;
}

QString LegeEigenenOrdnerAn(const QString& ordner, int eigene) {
  // "/home/u/.cache/quarzo/Zeitfalke" gives five parts; `eigene` must lie between 1 and that
  // count.
  QString pfad = QDir::cleanPath(QFileInfo(ordner).absoluteFilePath());
  const QStringList teile = pfad.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (eigene < 1 || eigene > teile.size())
    throw EZfFehler(Tr("Der Ordner „%1“ kann nicht angelegt werden.").arg(pfad));
  const auto anlegenFehler = [](const QString& o, int nummer) {
    return EZfFehler(
        Tr("Der Ordner „%1“ kann nicht angelegt werden: %2").arg(o, Systemfehler(nummer)));
  };

  // The user's part: created when missing, for the user alone as XDG asks; links followed.
  QString basis;
  // With five parts and `eigene` 2 this creates /home, /home/u and /home/u/.cache by path; an
  // existing folder (EEXIST) is fine.
  for (qsizetype i = 0; i < teile.size() - eigene; ++i) {
    basis += QLatin1Char('/') + teile[i];
    if (::mkdir(QFile::encodeName(basis).constData(), S_IRWXU) != 0 && errno != EEXIST)
      throw anlegenFehler(basis, errno);
  }
  // When every part is ours the walk starts at the root.
  if (basis.isEmpty()) basis = QStringLiteral("/");
  TDeskriptor fd(::open(QFile::encodeName(basis).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) throw anlegenFehler(basis, errno);

  // Our part: every folder walked by its descriptor, so none can be swapped for a link
  // between the look and the next step.
  QString bisher = basis == QLatin1String("/") ? QString() : basis;
  for (qsizetype i = teile.size() - eigene; i < teile.size(); ++i) {
    bisher += QLatin1Char('/') + teile[i];
    const QByteArray name = QFile::encodeName(teile[i]);
    if (::mkdirat(fd.fd, name.constData(), S_IRWXU) != 0 && errno != EEXIST)
      throw anlegenFehler(bisher, errno);
    // O_NOFOLLOW makes the open fail on a link, and O_DIRECTORY makes it fail on anything but a
    // folder.
    TDeskriptor kind(
        ::openat(fd.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (kind.fd < 0) {
      // Saved because fstatat below may overwrite errno; it is reported when no clearer reason is
      // found.
      const int nummer = errno;
      if (::fstatat(fd.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
          throw EZfFehler(Tr("Der Ordner „%1“ ist ein symbolischer Verweis. Zeitfalke legt seine "
                             "Dateien nur in einem eigenen Ordner ab; entfernen Sie den "
                             "Verweis.")
                              .arg(bisher));
        if (!S_ISDIR(st.st_mode)) throw EZfFehler(Tr("„%1“ ist kein Ordner.").arg(bisher));
      }
      throw anlegenFehler(bisher, nummer);
    }
    if (::fstat(kind.fd, &st) != 0) throw anlegenFehler(bisher, errno);
    // Ownership is compared with the effective user, the one whose rights create the files.
    if (st.st_uid != ::geteuid())
      throw EZfFehler(Tr("Der Ordner „%1“ gehört einem anderen Benutzer.").arg(bisher));
    // Only the permission bits are compared; fchmod acts on the opened folder, not on whatever the
    // path names now.
    if ((st.st_mode & 07777) != S_IRWXU && ::fchmod(kind.fd, S_IRWXU) != 0)
      throw EZfFehler(
          Tr("Der Ordner „%1“ kann nicht geschützt werden: %2").arg(bisher, Systemfehler(errno)));
    // The child becomes the base for the next step, and `kind` now closes the parent.
    std::swap(fd.fd, kind.fd);
  }
  return pfad;
}

// Uses lstat, so a link to a folder does not count as a folder; each step moves to the parent, so
// `eigene` 2 checks ".../Zeitfalke" and then ".../quarzo".
bool EigenerOrdner(const QString& ordner, int eigene) {
  QString pfad = QDir::cleanPath(QFileInfo(ordner).absoluteFilePath());
  for (int i = 0; i < eigene; ++i) {
    struct stat st {};
    if (::lstat(QFile::encodeName(pfad).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      return false;
    pfad = QFileInfo(pfad).path();
  }
  return true;
}
