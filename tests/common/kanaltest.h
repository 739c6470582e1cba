#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A private runtime folder (mode 0700) for the single-instance channel, for as long as the
// object lives.
struct TLaufzeit {
  TLaufzeit() : alt(qgetenv("XDG_RUNTIME_DIR")) {
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
  }
  ~TLaufzeit() {
    if (alt.isNull())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", alt);
  }
  QTemporaryDir dir;
  QByteArray alt;
};

// The kernel's view of the local sockets bound in the folder `ordner`, in whatever process
// they are: how many listen there, and how many connections to them are not yet closed by the
// listening side (taken or still waiting to be). Lets a test see another process take a knock
// without a clock. The folder, not the socket's name: Qt binds under a hidden folder beside the
// name and renames, and the kernel keeps the name it was bound with.
struct TKanalStand {
  int lauscher = 0, offen = 0;
};

inline TKanalStand KanalStand(const QString& ordner) {
  TKanalStand r;
  QFile f(QStringLiteral("/proc/net/unix"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) qFatal("no /proc/net/unix");
  f.readLine();  // the header
  const QByteArray darin = QFile::encodeName(ordner) + '/';
  while (!f.atEnd()) {
    // Num RefCount Protocol Flags Type St Inode Path
    const QList<QByteArray> teile = f.readLine().simplified().split(' ');
    if (teile.size() < 8 || !teile[7].startsWith(darin)) continue;
    // __SO_ACCEPTCON marks the listening socket; a taken or waiting connection carries the
    // listener's address.
    if (teile[3].toUInt(nullptr, 16) & 0x10000)
      ++r.lauscher;
    else
      ++r.offen;
  }
  return r;
}
