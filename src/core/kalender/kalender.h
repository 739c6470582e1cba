#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct sqlite3;

// What a write changes, which decides how it is backed up before it begins and why the copy was
// made.
enum class TSchreibArt {
  Aenderung,        // an entry, a contact: copied when the policy's schedule says so
  Import,           // a dump replaces the calendar
  Zusammenfuehren,  // what conflict copies hold is added
  VieleEintraege,   // a bulk change of the search's hits
  Still,            // nothing the user stored (the program's own indexes, a new calendar)
  Gesichert,        // part of a big change the caller had copied just before (Sichere)
};
// A big change: never begun without a copy made just before it.
inline bool IstGross(TSchreibArt art) {
  return art == TSchreibArt::Import || art == TSchreibArt::Zusammenfuehren ||
         art == TSchreibArt::VieleEintraege;
}

// What a program does around the writes to its calendar: the window's backup service with its
// whole-file check, the tool's rule of one copy an hour. Given to the calendar object; without
// one nothing is copied (tests, the benchmark).
class TSchreibPolitik {
 public:
  virtual ~TSchreibPolitik() = default;
  // Before a write of `art` to `kalender` begins; throws EZfFehler to refuse it (a big change
  // whose copy failed, a damaged calendar). Nothing is written then.
  virtual void VorDemSchreiben(const QString& kalender, TSchreibArt art) = 0;
  // A big write may come soon (`bald`: the search shows what a bulk change would hit) or no
  // longer can: its copy may be made ahead.
  virtual void Vorbereiten(const QString& kalender, bool bald);
  // Another file was renamed over the calendar while a connection had it open; `alterStand`
  // still reads the state before, which is gone once the connection moves.
  virtual void VorDemNeuverbinden(const QString& kalender, sqlite3* alterStand);
};

// The open calendar: its path, whether it is open and only read, what the day store read from
// it (the categories, the highest entry index), and its one write door. Every write of every
// program path goes through the door: refused while the calendar is only read, told to the
// policy (the backup), begun with the write lock (BEGIN IMMEDIATE) on the file that is at the
// path now, the work, committed, or rolled back through TKalenderVerbindung::Verwirf; then the
// watchers are told. No other code begins a write transaction on a calendar.
class TOffenerKalender {
 public:
  TOffenerKalender() = default;
  Q_DISABLE_COPY_MOVE(TOffenerKalender)

  // The policy stays owned by the caller; nullptr: no copies.
  void setPolitik(TSchreibPolitik* politik) { politik_ = politik; }
  TSchreibPolitik* Politik() const { return politik_; }
  // The calendar file; empty while none is open.
  const QString& Pfad() const { return pfad_; }
  void setPfad(const QString& pfad) { pfad_ = pfad; }
  // Opened only for reading: no write begins.
  bool NurLesen() const { return nurLesen_; }
  void setNurLesen(bool ja) { nurLesen_ = ja; }

  // What the day store (TTagesSpeicher) sets as it opens, reads and closes the calendar.
  // A calendar is open.
  bool isDBOpen() const { return offen_; }
  void setIsDBOpen(bool ja) { offen_ = ja; }
  // The category names in table order. Kept after the close: the search and contacts dialogs
  // read them while the calendar is closed.
  const QStringList& Kategorie() const { return kategorie_; }
  void setKategorie(const QStringList& namen) { kategorie_ = namen; }
  // The number of category names loaded, which is the category of the private days; 0 after
  // the close.
  int KatMaxIndex() const { return katMaxIndex_; }
  void setKatMaxIndex(int n) { katMaxIndex_ = n; }
  // The highest TAGINDEX in the file; 0 for an empty table and after the close.
  int TagMaxIndex() const { return tagMaxIndex_; }
  void setTagMaxIndex(int i) { tagMaxIndex_ = i; }

  // One write: `arbeit` runs inside it and throws to roll it back. Throws EZfFehler (the
  // calendar then as before) or what `arbeit` threw.
  void Schreibe(QSqlDatabase db, QSqlQuery& q, TSchreibArt art,
                const std::function<void(QSqlQuery&)>& arbeit) const;

  // A write held open across steps the caller takes between (the lines of a dump read with
  // progress, the bulk changes the search shows before they are kept): begun like Schreibe,
  // ended by Bestaetige, rolled back when dropped without.
  class TSchreibung {
   public:
    TSchreibung(TSchreibung&& o) noexcept;
    TSchreibung& operator=(TSchreibung&&) = delete;
    Q_DISABLE_COPY(TSchreibung)
    ~TSchreibung();
    // Commits and tells the watchers (a write to a calendar that is not open has none). Throws
    // EZfFehler after rolling back.
    void Bestaetige();
    // Rolls back now. Throws EZfFehler when the file could not be restored (see Verwirf).
    void Verwirf();
    // Runs `arbeit` and commits, or rolls back when it throws (Schreibe's end).
    void Fuehre(QSqlQuery& q, const std::function<void(QSqlQuery&)>& arbeit);
    bool Offen() const { return offen_; }

   private:
    friend class TOffenerKalender;
    TSchreibung(const TOffenerKalender* k, QSqlDatabase db) : k_(k), db_(db) {}
    const TOffenerKalender* k_;
    QSqlDatabase db_;
    bool offen_ = true;
  };
  // With `sofort` false the write lock is taken at the first write (BEGIN), as a dump that
  // first reads does; the file is then checked at that point.
  TSchreibung Beginne(QSqlDatabase db, QSqlQuery& q, TSchreibArt art, bool sofort = true) const;

  // A write to a calendar that is not open: its creation, or a second calendar filled by the
  // tool. Begun without policy and read-only check; everything else as Schreibe.
  static void SchreibeInNeuen(QSqlDatabase db, QSqlQuery& q,
                              const std::function<void(QSqlQuery&)>& arbeit);

  // A whole file put in place of the calendar at `pfad` (a restore), which no connection of
  // this process has open. `arbeit` runs while the calendar's write lock is held on the file at
  // the path, through a handle of its own (nullptr when no file is there yet): no writer commits
  // between what it keeps of the state being replaced and its rename over the path. A journal a
  // crash left is rolled back first, so none is applied to the new file. Nothing is written
  // through the handle. Throws EZfFehler when the path is no regular file or another program is
  // writing, or what `arbeit` threw.
  static void ErsetzeDatei(const QString& pfad, const std::function<void(sqlite3*)>& arbeit);

  // Told after each commit through the door, on the thread that wrote.
  void NachDemSchreiben(std::function<void()> f) { beobachter_.push_back(std::move(f)); }

  // The door's copy step run ahead, for a caller that makes several writes of one change (a
  // merge of several copies) or tells its own failure; those writes then go as Gesichert.
  // Throws as the policy does; refused while the calendar is only read.
  void Sichere(TSchreibArt art) const;

  // Forwarded to the policy (see TSchreibPolitik).
  void Vorbereiten(bool bald) const;
  void VorDemNeuverbinden(sqlite3* alterStand) const;

 private:
  void BeginneAufDatei(QSqlDatabase db, QSqlQuery& q, bool sofort) const;
  void Gemeldet() const;

  TSchreibPolitik* politik_ = nullptr;
  QString pfad_;
  bool nurLesen_ = false;
  bool offen_ = false;
  QStringList kategorie_;
  int katMaxIndex_ = 22, tagMaxIndex_ = 0;
  std::vector<std::function<void()>> beobachter_;
};
