#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/backup/sicherung.h"
#include "core/kalender/kalender.h"

class TFortschritt;

// The reason kept with the copy made before a write of the art `art`.
TSicherungsAnlass AnlassVor(TSchreibArt art);

// When the program copies a calendar: before its first write in a run, before every import and
// bulk change whatever was written before, and when a calendar written to is left (closed,
// another one opened, the program ended). A copy that cannot be made never stops the write;
// the failure is reported once per run.
class TSicherungsDienst {
 public:
  // Runs the copy and returns when it is done: the window keeps painting meanwhile, the tool
  // just runs it. The default runs it directly.
  using TWarten = std::function<void(const std::function<void()>& kopie)>;

  explicit TSicherungsDienst(const TSicherungsRegel& regel) : regel_(regel) {}
  // Waits for the copies still running in the background.
  ~TSicherungsDienst();
  TSicherungsDienst(const TSicherungsDienst&) = delete;
  TSicherungsDienst& operator=(const TSicherungsDienst&) = delete;

  void setWarten(TWarten w) { warten_ = std::move(w); }
  // Gives what shows the progress of a copy made before a write; `abbrechbar` when stopping
  // it may stop the write too (an import or a bulk change). Set, such copies run on the
  // calling thread with it instead of through TWarten.
  using TFortschrittsQuelle = std::function<std::unique_ptr<TFortschritt>(bool abbrechbar)>;
  void setFortschritt(TFortschrittsQuelle q) { fortschritt_ = std::move(q); }
  // Told of a failed copy (German, naming the folder), on the thread that asked for the copy
  // or, for a copy in the background, on the main thread; only the first of a run.
  std::function<void(const QString&)> OnFehler;

  // `kalender` is about to be written, for `anlass`: anything but Schreiben (an import, a merge,
  // a bulk change) is copied every time. Only such a copy can be stopped by the user: then it
  // throws EAbgebrochen, and the write must not happen.
  void VorDemSchreiben(const QString& kalender, TSicherungsAnlass anlass);
  // A write that needs a copy first may come soon (the user looks at what a bulk change would
  // hit): the copy is made ahead, in the background, and the next VorDemSchreiben takes it
  // while the calendar is still in the state it copied; a click before it is done gets a
  // fresh copy. Until then no write to `kalender` may bypass VorDemSchreiben: the copy holds a
  // read lock.
  void BereiteVor(const QString& kalender);
  // That write will not come: the copy made ahead is stopped or deleted.
  void VerwirfVorbereitung(const QString& kalender);
  // Whether a copy made ahead of `kalender` is done (measurements and tests).
  bool VorbereitungFertig(const QString& kalender) const;
  // Whether every copy made ahead that was not needed is gone, its file too (tests).
  bool Aufgeraeumt();
  // `kalender` is left: written to since its last copy, it is copied in the background.
  void Verlassen(const QString& kalender);
  // Waits for every copy running in the background.
  void WarteAufAlle();
  const TSicherungsRegel& Regel() const { return regel_; }

 private:
  struct TVorbereitung;

  void Melde(const QString& text);
  void WarteAuf(const QString& kalender);
  // Takes the copy made ahead of `k` when it is done and of the calendar's present state;
  // false when a fresh copy is needed.
  bool NimmVorbereitete(const QString& k, TSicherungsAnlass anlass);
  // Joins the clean-ups that are done, or with `alle` every one.
  void RaeumeAuf(bool alle);
  // Copies `k` now; throws EAbgebrochen when the user stopped it, reports a failure.
  void Kopiere(const QString& k, TSicherungsAnlass anlass);

  TSicherungsRegel regel_;
  TWarten warten_;
  TFortschrittsQuelle fortschritt_;
  // Copied in this run, and written since its last copy.
  QSet<QString> gesichert_, geschrieben_;
  QHash<QString, std::shared_ptr<std::thread>> hintergrund_;
  QHash<QString, std::shared_ptr<TVorbereitung>> vorbereitet_;
  // Copies made ahead that are stopped and deleted on threads of their own.
  struct TAufraeumen {
    std::thread faden;
    std::shared_ptr<std::atomic<bool>> fertig;
  };
  std::vector<TAufraeumen> aufraeumen_;
  bool gemeldet_ = false;
  // Receives the reports of background copies on the main thread; they go with it.
  std::unique_ptr<QObject> empfaenger_ = std::make_unique<QObject>();
};
