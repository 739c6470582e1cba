#include "core/sync/kalendersperre.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <vector>

namespace {
QByteArray LeseDatei(const QString& pfad) {
  QFile f(pfad);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // A lock file is a few lines; anything longer is not one of ours.
  return f.read(4096);
}
}  // namespace

TKalenderSperre::TKalenderSperre(const QString& kalender)
    : kalender_(QFileInfo(kalender).absoluteFilePath()),
      datei_(std::make_unique<QLockFile>(Pfad(kalender_))) {
  // A lock of another computer must not go stale by its age: that computer may be asleep
  // with the calendar open.
  datei_->setStaleLockTime(0);
}

TKalenderSperre::~TKalenderSperre() {
  Gib();
}

TKalenderSperre::TErgebnis TKalenderSperre::Nimm() {
  if (gehalten_) return TErgebnis::Genommen;
  fehler_.clear();
  if (datei_->tryLock(0)) {
    gehalten_ = true;
    inhalt_ = LeseDatei(Pfad(kalender_));
    return TErgebnis::Genommen;
  }
  switch (datei_->error()) {
    case QLockFile::LockFailedError:
      return TErgebnis::Belegt;
    case QLockFile::PermissionError:
      fehler_ = QCoreApplication::translate(
                    "kalendersperre",
                    "Im Ordner „%1“ kann keine Sperrdatei angelegt werden (keine Schreibrechte).")
                    .arg(QFileInfo(kalender_).absolutePath());
      return TErgebnis::Unmoeglich;
    default:
      fehler_ = QCoreApplication::translate("kalendersperre",
                                            "Die Sperrdatei „%1“ kann nicht angelegt werden.")
                    .arg(Pfad(kalender_));
      return TErgebnis::Unmoeglich;
  }
}

TKalenderSperre::TErgebnis TKalenderSperre::Uebernimm() {
  if (gehalten_) return TErgebnis::Genommen;
  // A live holder of this computer keeps its lock (QLockFile refuses to remove it).
  if (!datei_->removeStaleLockFile()) return TErgebnis::Belegt;
  return Nimm();
}

void TKalenderSperre::Gib() {
  if (!gehalten_) return;
  gehalten_ = false;
  if (NochUnsereDatei()) {
    datei_->unlock();
  } else {
    // Another computer's lock lies there now: QLockFile would delete it on unlock and on
    // destruction, so the object is kept, unused, until the process ends.
    static auto* verlassene = new std::vector<std::unique_ptr<QLockFile>>;
    verlassene->push_back(std::move(datei_));
  }
  datei_ = std::make_unique<QLockFile>(Pfad(kalender_));
  datei_->setStaleLockTime(0);
}

bool TKalenderSperre::NochUnsereDatei() const {
  return !inhalt_.isEmpty() && LeseDatei(Pfad(kalender_)) == inhalt_;
}

bool TKalenderSperre::NochUnsere() const {
  return gehalten_ && NochUnsereDatei();
}

TSperrInhaber TKalenderSperre::Inhaber() const {
  TSperrInhaber i;
  i.gueltig = datei_->getLockInfo(&i.pid, &i.rechner, &i.programm);
  const QFileInfo info(Pfad(kalender_));
  if (info.exists()) i.seit = info.lastModified();
  return i;
}

QString TKalenderSperre::InhaberText(const QString& kalender, const TSperrInhaber& i) {
  const QString name = QFileInfo(kalender).fileName();
  const QString seit = i.seit.isValid()
                           ? i.seit.toString(QStringLiteral("dd.MM.yyyy, HH:mm"))
                           : QCoreApplication::translate("kalendersperre", "unbekannt");
  if (!i.gueltig)
    return QCoreApplication::translate(
               "kalendersperre",
               "Der Kalender „%1“ ist seit %2 Uhr gesperrt; wer ihn geöffnet hat, steht nicht in "
               "der Sperrdatei.")
        .arg(name, seit);
  const bool hier = i.rechner == QSysInfo::machineHostName();
  return (hier ? QCoreApplication::translate(
                     "kalendersperre",
                     "Der Kalender „%1“ ist seit %2 Uhr auf diesem Rechner („%3“) mit %4 "
                     "(Prozess %5) zum Schreiben geöffnet.")
               : QCoreApplication::translate(
                     "kalendersperre",
                     "Der Kalender „%1“ ist seit %2 Uhr auf dem Rechner „%3“ mit %4 "
                     "(Prozess %5) zum Schreiben geöffnet."))
      .arg(name, seit, i.rechner, i.programm, QString::number(i.pid));
}
