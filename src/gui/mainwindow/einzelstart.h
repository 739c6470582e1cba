#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;

// The folder of the single-instance channel: the runtime folder when it is a real folder of
// ours with mode 0700, else "zeitfalke-<uid>" in the temporary folder (made so, or found so).
// Empty when neither can be trusted.
QString KanalOrdner();

// The single-instance channel: one local socket per user, named by the identifier, in
// KanalOrdner. Empty when there is no such folder.
QString KanalPfad(const QString& kennung);

// True when another copy runs; it has then been sent `text`. False otherwise, and also when
// there is no private folder for the channel (then after a warning on stderr: starting
// unguarded beats being kept from starting by whoever owns the shared places).
bool SchonGestartet(const QString& kennung, const QString& text);

// The longest message the channel takes: a path of at most 4 KiB.
constexpr qsizetype kMaxNachricht = 4096;

// The running copy's end of the channel. Every knock is taken when it arrives and read as its
// bytes come, each on its own: a start that connects and then never writes nor hangs up holds
// up neither the window nor the next knock, and is cut off when its time is up.
class TEinzelKanal : public QObject {
  Q_OBJECT

 public:
  // How long a knocking start may take from connecting to hanging up. It sends a few bytes
  // at once; the rest is room for a machine under load.
  static constexpr int kFrist = 5000;

  ~TEinzelKanal() override;
  Q_DISABLE_COPY_MOVE(TEinzelKanal)

  QString Pfad() const;
  void setFrist(int ms) { frist_ = ms; }

 Q_SIGNALS:
  // One knock has been dealt with, its connection closed. `nachricht` is all that start sent
  // before it hung up; empty when it sent more than kMaxNachricht or was still on the line
  // when its time was up.
  void Angeklopft(const QByteArray& nachricht);

 private:
  friend TEinzelKanal* StarteKanal(const QString& kennung, QObject* eltern);
  explicit TEinzelKanal(QObject* eltern);
  void NimmAn();
  QLocalServer* server_;
  int frist_ = kFrist;
};

// Starts listening under the identifier (user-only access); a socket left behind by a crashed
// run is removed first. Returns nullptr when the channel cannot be opened or has no folder.
TEinzelKanal* StarteKanal(const QString& kennung, QObject* eltern);

// The calendar a message names: an absolute path in UTF-8, whether a file lies there or not.
// Anything else, the plain knock's text too, gives an empty text.
QString KalenderAusNachricht(const QByteArray& nachricht);
