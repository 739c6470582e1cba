#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TDatumClass;

// One row of TAGEBUCH as read.
struct TEintrag {
  int index = 0;
  QString datum;
  int kategorie = 0;
  QString ereignis;  // stored form
};

// What the editor and the category box show for the current entry.
struct TAnzeige {
  QStringList zeilen;
  int kategoriePos = 0;
};

// The entries of the shown date with one current record (the shown entry).
class TFortschritt;
class TTagescursor {
 public:
  explicit TTagescursor(QList<TEintrag> eintraege) : eintraege_(std::move(eintraege)) {}
  int Anzahl() const { return int(eintraege_.size()); }
  // 1-based position of the current record, 0 when none is current.
  int Position() const { return pos_ + 1; }
  bool HatAktuellen() const { return pos_ >= 0 && pos_ < Anzahl(); }
  const TEintrag* Aktuell() const { return HatAktuellen() ? &eintraege_[pos_] : nullptr; }
  bool AmAnfang() const { return bof_; }
  bool AmEnde() const { return eof_; }
  void Erster();
  void Letzter();
  void Naechster();
  void Voriger();
  // No record is current; moves go on from the first record.
  void KeinAktueller() { pos_ = -1; }
  const QList<TEintrag>& Eintraege() const { return eintraege_; }

 private:
  QList<TEintrag> eintraege_;
  int pos_ = -1;
  bool bof_ = true, eof_ = true;
};

// The store of day entries in the open calendar, without any widget: the main window passes
// in what the editor and the category box hold and applies what comes back. What it reads
// about the calendar as a whole (open or not, the categories, the highest index) it keeps on
// the calendar object, kdmod->Kalender().
class TTagesSpeicher {
 public:
  // `datum` is the date object that holds this calendar's private days (LadePrivateTage in
  // core/store/privatetage.h): they are no longer valid after the close. It stays owned by the
  // caller; nullptr: the caller keeps none.
  explicit TTagesSpeicher(TDatumClass* datum = nullptr) : datum_(datum) {}

  // Opens DatenbankVerz + DatenbankName and checks the calendar identity.
  bool OeffneKalender();
  bool LadeKategorien();
  bool LadeMaxIndex();
  // Loads the entries of `datum`; shows the first one or the one with `wunschIndex`.
  // `anzeige` is always reset first (empty lines, category position 0).
  bool LadeTageseintraege(const QDate& datum, int wunschIndex, TAnzeige& anzeige);
  // The entries of `datum` in the day's order (category, then index), read by one statement
  // with a WHERE on the date and no date map; with `privateTage` the category-KatMaxIndex
  // entries on the same month and day of any year come in the same pass (stored date, stored
  // text). For a single look at one day. Throws EZfFehler.
  static QList<TEintrag> LeseTag(const QDate& datum,
                                 QList<QPair<QString, QString>>* privateTage = nullptr);
  // Writes category and text of the current entry; returns its index, 0 on failure.
  // Only the row as it was loaded is ever written: when another program has changed or
  // removed it since, nothing of it is touched, AnderswoGeaendert() tells so and the user is
  // told; text the user edited (`textBearbeitet`) is then kept as a new entry of that day,
  // whose index is returned (0 when nothing was written).
  int AendereEintrag(int kategoriePos, const QString& editorText, bool textBearbeitet = true);
  // Inserts "Kalendereintrag" in category 1 on `datum`; returns the new index, 0 on failure.
  int NeuerEintrag(const QDate& datum);
  // Inserts the editor's text in the category as a new entry on `datum`, in one statement;
  // returns the new index, 0 on failure.
  int SpeichereNeu(const QDate& datum, int kategoriePos, const QString& editorText);
  // Deletes the current entry when it is still as it was loaded (see AendereEintrag).
  bool LoescheEintrag();
  // Whether the last change or delete found its entry changed or removed by another program.
  bool AnderswoGeaendert() const { return anderswo_; }
  void SchliesseKalender();
  // Adds the program's own indexes on date and category to a calendar opened for writing
  // (Tkdmod::ErgaenzeZusatzIndexe); the date map is not needed any more then. True when the
  // indexes are there; a failure leaves the file as it was and is not shown, nor is a stop
  // through `f`.
  bool ErgaenzeIndexe(TFortschritt* f = nullptr);
  // Moves the connection to the file now at the calendar's path (after another was renamed
  // over it), keeping the loaded day: a save then compares what was loaded with that file.
  bool VerbindeNeu();
  // Calendar text and entry text of the status display.
  QPair<QString, QString> StatusTexte() const;

  // Day cursor steps of the editor; each shows the entry it lands on.
  void Erster(TAnzeige& anzeige);
  void Letzter(TAnzeige& anzeige);
  // Return whether an entry was shown (false at either end: no wrap-around).
  bool Naechster(TAnzeige& anzeige);
  bool Voriger(TAnzeige& anzeige);
  const TTagescursor* Tagescursor() const { return cursor_ ? &*cursor_ : nullptr; }

  // The number of entries of each day of the month (index 0 is the 1st), from the date map:
  // one query whether the file changed, no scan unless it did. Throws EZfFehler.
  QList<int> EintraegeImMonat(int jahr, int monat);
  // The nearest day before (richtung < 0) or after `von` that has entries; invalid when there
  // is none. Throws EZfFehler.
  QDate TagMitEintraegen(const QDate& von, int richtung);

  // The day view's state, shown in the status line (StatusTexte).
  int TagesPos = 0;
  int TagesAnzahl = 0;
  // TAGINDEX of the shown entry: set when an entry is shown, and by the main window; 0 after
  // the close.
  int TagAktIndex() const { return tagAktIndex_; }
  void setTagAktIndex(int index) { tagAktIndex_ = index; }
  // The number of entries in the calendar, set by LadeMaxIndex when there is one; 0 after the
  // close.
  int TagSaetze() const { return tagSaetze_; }
  void setTagSaetze(int anzahl) { tagSaetze_ = anzahl; }

 private:
  void Zeige(TAnzeige& anzeige);
  // The indexes of the entries of `datumText`, from the date map.
  QList<qint64> EintraegeAm(const QString& datumText);
  // Builds the date map anew when it is unknown or another connection changed the file.
  void PruefeTagIndex();
  // Inside an open write: whether the current entry's row still holds what was loaded.
  bool UnveraendertInDatei(const TEintrag& geladen);
  void VergissTagIndex() {
    tagIndexGueltig_ = false;
    tageSortiert_.clear();
  }
  TDatumClass* datum_ = nullptr;
  std::optional<TTagescursor> cursor_;
  // Which entries belong to which date, so loading a day reads only that day's rows instead of
  // scanning every entry of the calendar; only while the calendar lacks the date's index. Built by
  // one pass over index and date, rebuilt after this store's own inserts and deletes, after an
  // import (LadeMaxIndex follows every one) and whenever another connection has changed the file.
  QHash<QString, QList<qint64>> tagIndex_;
  // The days of the date map as Julian day numbers in order, made on the first jump after a
  // change of the map.
  std::vector<qint64> tageSortiert_;
  qint64 datenVersion_ = -1;
  quint64 generation_ = 0;
  bool tagIndexGueltig_ = false;
  bool anderswo_ = false;
  int tagAktIndex_ = 0, tagSaetze_ = 0;
};
