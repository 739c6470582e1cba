/*
 * Opens the calendar file on the data module's connection, reads its categories, highest index and
 * number of entries, and loads the entries of one date into a cursor that the editor steps
 * through. Nearly every method reuses the one shared query kdmod->kalQry() and finishes it before
 * returning. Changes and deletions go through Kalender().Schreibe and touch a row only when a
 * fresh read of it still matches the copy loaded into the cursor. A map from each stored date text
 * to its entry indexes is kept between calls and rebuilt when the file's data version or the
 * connection changes. Without the program's extra indexes, date lookups go through that map; with
 * them, SQL runs straight along the date's index.
 */
#include "core/store/tagesspeicher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <limits>

#include "core/calendarfile/sqltexte.h"
#include "core/dates/datumclass.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/teildatei.h"
#include "core/settings/textformen.h"

namespace {

// Callers mark `prefix` with QT_TRANSLATE_NOOP("tagesspeicher", ...), so lupdate finds it.
void Melde(const char* prefix, const EZfFehler& e) {
  // The prefix is translated here, at run time, in the same context it was marked with, so the
  // marked text and the shown text match.
  ZeigeFehler(QCoreApplication::translate("tagesspeicher", prefix) + CRLF + e.text());
}

// The columns are 64-bit in the file; a value another program wrote out of range is named,
// never cut to 32 bits (which would show or change a different entry).
TEintrag LeseEintrag(const QSqlQuery& q, int cIndex, int cDatum, int cKat, int cText) {
  // Both values are read as 64-bit first, so the range checks below see what the file really
  // holds.
  const qint64 index = q.value(cIndex).toLongLong();
  const qint64 kategorie = q.value(cKat).toLongLong();
  // For example, 2147483648 is refused here instead of turning into a negative int.
  if (index < 1 || index > std::numeric_limits<int>::max())
    throw EZfFehler(
        QCoreApplication::translate(
            "tagesspeicher", "Der Kalender enthält einen Eintrag mit dem ungültigen Index %1.")
            .arg(index));
  // Only categories 1 to 22 pass; 0 or 23 throw, and the message names both the index and the
  // category.
  if (kategorie < 1 || kategorie > 22)
    throw EZfFehler(
        QCoreApplication::translate("tagesspeicher", "Eintrag %1 hat die ungültige Kategorie %2.")
            .arg(index)
            .arg(kategorie));
  // Both values were checked above, so the casts to int keep them exactly.
  return {int(index), q.value(cDatum).toString(), int(kategorie), q.value(cText).toString()};
}

QString AnderswoGeaendertText() {
  return QCoreApplication::translate(
      "tagesspeicher",
      "Der Eintrag wurde inzwischen anderswo geändert; Ihr Text wurde als neuer "
      "Eintrag gespeichert.");
}

}  // namespace

// ---------------------------------------------------------------- day cursor

void TTagescursor::Erster() {
  // Erster always sets bof_. The position is 0, or -1 when the list is empty, and eof_ is set only
  // when the list is empty.
  pos_ = Anzahl() > 0 ? 0 : -1;
  bof_ = true;
  eof_ = Anzahl() == 0;
}

void TTagescursor::Letzter() {
  // On an empty list the position becomes -1, and both eof_ and bof_ end up set.
  pos_ = Anzahl() - 1;
  eof_ = true;
  bof_ = Anzahl() == 0;
}

void TTagescursor::Naechster() {
  // At the last entry the position stays put and only eof_ is set; with 3 entries at position 2, a
  // call leaves position 2 and sets eof_.
  if (pos_ < Anzahl() - 1) {
    ++pos_;
    bof_ = eof_ = false;
  } else {
    eof_ = true;
  }
}

void TTagescursor::Voriger() {
  // Mirrors Naechster: at the first entry the position stays and only bof_ is set.
  if (pos_ > 0) {
    --pos_;
    bof_ = eof_ = false;
  } else {
    bof_ = true;
  }
}

// ---------------------------------------------------------------- store

bool TTagesSpeicher::OeffneKalender() {
  // A calendar that is already open is closed first, so a failed open never leaves the old file
  // half in use.
  if (kdmod->Kalender().isDBOpen()) SchliesseKalender();
  VergissTagIndex();
  QSqlDatabase db = kdmod->kalConn();
  try {
    Tkdmod::OeffneKalenderDatei(db, kdmod->kalQry(),
                                optionen->DatenbankVerz() + optionen->DatenbankName());
  } catch (const EZfFehler& e) {
    // Whatever failed, the file is not a usable calendar: leave nothing open.
    SchliesseKalender();
    Melde(QT_TRANSLATE_NOOP("tagesspeicher", "Fehler beim Öffnen des Kalenders:"), e);
    return false;
  }
  // The calendar counts as open, with its path, only after the file was opened without an error.
  kdmod->Kalender().setIsDBOpen(true);
  kdmod->Kalender().setPfad(optionen->DatenbankVerz() + optionen->DatenbankName());
  // A restore killed halfway left its partial file beside the calendar.
  RaeumeTeileAuf(optionen->DatenbankVerz());
  return true;
}

bool TTagesSpeicher::LadeKategorien() {
  if (!kdmod->Kalender().isDBOpen()) return false;
  // Any loaded day entries are dropped before the categories are read.
  cursor_.reset();
  try {
    QSqlQuery& q = kdmod->kalQry();
    Tkdmod::Ausfuehren(q, SelectStar() + KatTabName());
    QStringList namen;
    const int spalte = q.record().indexOf(KatColKategorie());
    while (q.next()) namen << q.value(spalte).toString();
    // next() returns false both at the end and on an error, so lastError tells the two apart.
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    q.finish();
    kdmod->Kalender().setKategorie(namen);
    // The count of names becomes KatMaxIndex; with 22 names the last category, 22, is KatMaxIndex.
    kdmod->Kalender().setKatMaxIndex(int(namen.size()));
    return true;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("tagesspeicher", "Fehler beim Laden der Kategorie:"), e);
    return false;
  }
}

bool TTagesSpeicher::LadeMaxIndex() {
  if (!kdmod->Kalender().isDBOpen()) return false;
  cursor_.reset();
  VergissTagIndex();
  try {
    QSqlQuery& q = kdmod->kalQry();
    // A NULL maximum from an empty table reads as 0. The value is clamped to 0..INT_MAX before it
    // is stored.
    Tkdmod::Ausfuehren(q, SQLTagMaxIdx());
    if (!q.next()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    const QVariant max = q.value(QStringLiteral("maxIndex"));
    kdmod->Kalender().setTagMaxIndex(
        int(std::clamp<qint64>(max.toLongLong(), 0, std::numeric_limits<int>::max())));
    q.finish();
    // Counting in the engine gives the same number as walking every row, without reading them.
    const qint64 saetze =
        Tkdmod::LeseZahl(q, QStringLiteral("SELECT count(*) FROM ") + TagTabName());
    // With no rows this returns false and leaves tagSaetze_ as it was.
    if (saetze == 0) return false;
    tagSaetze_ = int(saetze);
    return true;
  } catch (const EZfFehler& e) {
    ZeigeFehler(ErrMaxIdx() + CRLF + e.text());
    return false;
  }
}

// Clears anzeige and TagesPos first, so a closed calendar or a failure leaves nothing shown.
bool TTagesSpeicher::LadeTageseintraege(const QDate& datum, int wunschIndex, TAnzeige& anzeige) {
  anzeige = TAnzeige();
  TagesPos = 0;
  if (!kdmod->Kalender().isDBOpen()) return false;
  cursor_.reset();
  try {
    QSqlQuery& q = kdmod->kalQry();
    // Both branches give the rows of the date ordered by category, then index.
    if (Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn()))) {
      // The date's index finds the day; the map of every date is not needed for it.
      Tkdmod::Ausfuehren(q,
                         QStringLiteral("SELECT * FROM \"TAGEBUCH\" WHERE DATUM = ? "
                                        "ORDER BY KATEGORIE, TAGINDEX;"),
                         {DatumText(datum)});
    } else {
      // The keys come from the cached map as numbers, so only digits and commas are put into the
      // SQL text.
      const QList<qint64> indexe = EintraegeAm(DatumText(datum));
      QStringList liste;
      for (qint64 i : indexe) liste << QString::number(i);
      // The same rows in the same order as the full statement, read by their keys.
      Tkdmod::Ausfuehren(q, QStringLiteral("SELECT * FROM \"TAGEBUCH\" WHERE TAGINDEX IN (") +
                                liste.join(QLatin1Char(',')) +
                                QStringLiteral(") ORDER BY KATEGORIE, TAGINDEX;"));
    }
    const QSqlRecord rec = q.record();
    const int cIndex = rec.indexOf(TagColIndex());
    const int cDatum = rec.indexOf(TagColDatum());
    const int cKat = rec.indexOf(TagColKategorie());
    const int cText = rec.indexOf(TagColEreignis());
    QList<TEintrag> eintraege;
    while (q.next()) eintraege.append(LeseEintrag(q, cIndex, cDatum, cKat, cText));
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    q.finish();
    cursor_.emplace(std::move(eintraege));
    cursor_->Letzter();
    TagesAnzahl = cursor_->Anzahl();
    // The cursor ends on the first entry, with bof_ set.
    cursor_->Erster();
    if (TagesAnzahl > 0) {
      // A wunschIndex of 0 shows the first entry of the day.
      if (wunschIndex == 0) {
        Zeige(anzeige);
      } else {
        bool gefunden = false;
        for (;;) {
          if (cursor_->Aktuell()->index == wunschIndex) {
            Zeige(anzeige);
            gefunden = true;
            break;
          }
          // Naechster does not move past the last entry, so this test at the last entry is what
          // ends the search.
          if (cursor_->Position() == cursor_->Anzahl()) break;
          cursor_->Naechster();
        }
        // When no entry has wunschIndex, none is current, anzeige stays empty and TagesPos stays
        // 0.
        if (!gefunden) cursor_->KeinAktueller();
      }
    }
    // A day without entries still counts as loaded and returns true.
    return true;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("tagesspeicher", "Fehler beim Laden der Tageseinträge:"), e);
    return false;
  }
}

// Throws EZfFehler on a failed read; the caller handles it. No cursor is touched.
QList<TEintrag> TTagesSpeicher::LeseTag(const QDate& datum,
                                        QList<QPair<QString, QString>>* privateTage) {
  QSqlQuery& q = kdmod->kalQry();
  const QString tag = DatumText(datum);
  const int privat = kdmod->Kalender().KatMaxIndex();
  QString sql = QStringLiteral(
      "SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM \"TAGEBUCH\" "
      "WHERE DATUM = ?");
  QVariantList werte{tag};
  if (privateTage) {
    // A private day recurs on its month and day; the others are never shown with this day.
    // Stored dates have one form (JJJJ-MM-TT), so the month and day are where this looks.
    sql += QStringLiteral(" OR (KATEGORIE = ? AND substr(DATUM, 6, 5) = ?)");
    // The SQL substr is 1-based and mid is 0-based, so both take the same "MM-TT"; "2024-03-15"
    // gives "03-15".
    werte << privat << tag.mid(5, 5);
    // The list is cleared only when it is asked for, and only then filled.
    privateTage->clear();
  }
  Tkdmod::Ausfuehren(q, sql, werte);
  QList<TEintrag> eintraege;
  while (q.next()) {
    // Every row of the private category is collected, whether it is on this exact date or on the
    // same month and day of another year.
    if (privateTage && q.value(2).toLongLong() == privat)
      privateTage->append({q.value(1).toString(), q.value(3).toString()});
    // Only rows on the exact date become entries; private days of other years are left out.
    if (q.value(1).toString() == tag) eintraege.append(LeseEintrag(q, 0, 1, 2, 3));
  }
  if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
  q.finish();
  // Sorts into the order that LadeTageseintraege gets from its ORDER BY: category, then index.
  std::sort(eintraege.begin(), eintraege.end(), [](const TEintrag& a, const TEintrag& b) {
    return std::pair(a.kategorie, a.index) < std::pair(b.kategorie, b.index);
  });
  return eintraege;
}

void TTagesSpeicher::PruefeTagIndex() {
  QSqlQuery& q = kdmod->kalQry();
  const qint64 version = Tkdmod::LeseZahl(q, QStringLiteral("PRAGMA data_version;"));
  // A new connection (the file was replaced) counts its versions anew.
  const quint64 generation = Tkdmod::Generation(kdmod->kalConn());
  if (!tagIndexGueltig_ || version != datenVersion_ || generation != generation_) {
    tagIndex_.clear();
    // The sorted day list is cleared together with the map, and TagMitEintraegen rebuilds it when
    // it next needs it.
    tageSortiert_.clear();
    Tkdmod::Ausfuehren(q, QStringLiteral("SELECT TAGINDEX, DATUM FROM \"TAGEBUCH\";"));
    while (q.next()) tagIndex_[q.value(1).toString()].append(q.value(0).toLongLong());
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    q.finish();
    datenVersion_ = version;
    generation_ = generation;
    tagIndexGueltig_ = true;
  }
}

QList<qint64> TTagesSpeicher::EintraegeAm(const QString& datumText) {
  PruefeTagIndex();
  // A date with no entries gives an empty list.
  return tagIndex_.value(datumText);
}

QList<int> TTagesSpeicher::EintraegeImMonat(int jahr, int monat) {
  const QDate erster(jahr, monat, 1);
  if (!kdmod->Kalender().isDBOpen() || !erster.isValid()) return {};
  // One count per day of the month, all starting at 0; an invalid year or month returns an empty
  // list instead.
  QList<int> zahlen(erster.daysInMonth(), 0);
  if (Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn()))) {
    // One step along the date's index instead of the map of every date; only the stored
    // form of a day counts, as in the map.
    QSqlQuery& q = kdmod->kalQry();
    Tkdmod::Ausfuehren(q,
                       QStringLiteral("SELECT DATUM, count(*) FROM \"TAGEBUCH\" WHERE DATUM >= ? "
                                      "AND DATUM <= ? GROUP BY DATUM;"),
                       {DatumText(erster), DatumText(erster.addDays(zahlen.size() - 1))});
    while (q.next()) {
      const QString d = q.value(0).toString();
      // The day comes from characters 9 and 10, and the whole text must equal the stored form of
      // that day; otherwise the row is not counted.
      const int t = d.size() == 10 ? d.mid(8, 2).toInt() : 0;
      if (t >= 1 && t <= zahlen.size() && d == DatumText(erster.addDays(t - 1)))
        zahlen[t - 1] = q.value(1).toInt();
    }
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    q.finish();
    return zahlen;
  }
  // Without the indexes, each day of the month is one lookup in the cached map.
  PruefeTagIndex();
  for (int t = 0; t < zahlen.size(); ++t) {
    const auto it = tagIndex_.constFind(DatumText(erster.addDays(t)));
    if (it != tagIndex_.cend()) zahlen[t] = int(it->size());
  }
  return zahlen;
}

QDate TTagesSpeicher::TagMitEintraegen(const QDate& von, int richtung) {
  // Returns an invalid QDate when the calendar is closed, von is invalid, or no day with entries
  // lies in that direction.
  if (!kdmod->Kalender().isDBOpen() || !von.isValid()) return {};
  if (Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn()))) {
    // Along the date's index; stored days sort as their dates do, anything else is passed by.
    QSqlQuery& q = kdmod->kalQry();
    Tkdmod::Ausfuehren(q,
                       richtung < 0 ? QStringLiteral("SELECT DATUM FROM \"TAGEBUCH\" WHERE "
                                                     "DATUM < ? ORDER BY DATUM DESC;")
                                    : QStringLiteral("SELECT DATUM FROM \"TAGEBUCH\" WHERE "
                                                     "DATUM > ? ORDER BY DATUM;"),
                       {DatumText(von)});
    QDate gefunden;
    while (!gefunden.isValid() && q.next()) {
      const QString d = q.value(0).toString();
      // Values that are not text, or not in the stored date form, are skipped, and reading goes on
      // to the next row.
      if (q.value(0).typeId() != QMetaType::QString || !Tkdmod::IstDatumText(d.toStdString()))
        continue;
      gefunden = QDate::fromString(d, Qt::ISODate);
    }
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    q.finish();
    return gefunden;
  }
  PruefeTagIndex();
  // The sorted day list is built only when it is empty and the map is not, from the map's keys as
  // Julian day numbers.
  if (tageSortiert_.empty() && !tagIndex_.isEmpty()) {
    tageSortiert_.reserve(tagIndex_.size());
    for (auto it = tagIndex_.cbegin(); it != tagIndex_.cend(); ++it) {
      // Only days in the stored form count; anything else another program wrote is no day.
      if (!Tkdmod::IstDatumText(it.key().toStdString())) continue;
      const QDate d = QDate::fromString(it.key(), Qt::ISODate);
      if (d.isValid()) tageSortiert_.push_back(d.toJulianDay());
    }
    std::ranges::sort(tageSortiert_);
  }
  const qint64 j = von.toJulianDay();
  if (richtung < 0) {
    // lower_bound finds the first day not before von, so the day before it is the last one
    // earlier; with days 10, 20, 30 and von 20 this gives 10.
    const auto it = std::ranges::lower_bound(tageSortiert_, j);
    return it == tageSortiert_.begin() ? QDate() : QDate::fromJulianDay(*std::prev(it));
  }
  // upper_bound skips von itself; with days 10, 20, 30 and von 20 this gives 30.
  const auto it = std::ranges::upper_bound(tageSortiert_, j);
  return it == tageSortiert_.end() ? QDate() : QDate::fromJulianDay(*it);
}

void TTagesSpeicher::Zeige(TAnzeige& anzeige) {
  const TEintrag* e = cursor_ ? cursor_->Aktuell() : nullptr;
  if (!e) return;
  anzeige.zeilen = ZerlegeText(e->ereignis);
  // The editor's category position is 0-based, the stored category 1-based.
  anzeige.kategoriePos = e->kategorie - 1;
  tagAktIndex_ = e->index;
  // TagesPos and tagAktIndex_ change only here, and only when there is a current entry.
  TagesPos = cursor_->Position();
}

// Returns false when the row is gone or differs in date, category or text. It throws when the read
// fails or the row's values are out of range.
bool TTagesSpeicher::UnveraendertInDatei(const TEintrag& geladen) {
  QSqlQuery& q = kdmod->kalQry();
  Tkdmod::Ausfuehren(q,
                     QStringLiteral("SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM \"TAGEBUCH\" "
                                    "WHERE TAGINDEX = ?;"),
                     {geladen.index});
  bool gleich = false;
  if (q.next()) {
    const TEintrag jetzt = LeseEintrag(q, 0, 1, 2, 3);
    gleich = jetzt.datum == geladen.datum && jetzt.kategorie == geladen.kategorie &&
             jetzt.ereignis == geladen.ereignis;
  } else if (q.lastError().isValid()) {
    throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
  }
  q.finish();
  return gleich;
}

int TTagesSpeicher::AendereEintrag(int kategoriePos, const QString& editorText,
                                   bool textBearbeitet) {
  // Cleared first, so the flag only ever reports this call.
  anderswo_ = false;
  if (!kdmod->Kalender().isDBOpen()) return 0;
  QSqlDatabase db = kdmod->kalConn();
  try {
    if (!cursor_)
      throw EZfFehler(
          QCoreApplication::translate("tagesspeicher", "Es sind keine Tageseinträge geladen."));
    // No entry shown: nothing to change.
    if (!cursor_->HatAktuellen()) return 0;
    // Copied before the write, because the cursor is dropped afterwards.
    const TEintrag geladen = *cursor_->Aktuell();
    const QString text = KodiereText(MitCRLF(editorText));
    QSqlQuery& q = kdmod->kalQry();
    int index = 0;
    // The check and the update run inside the same Schreibe call, so they both act on the row as
    // the file holds it at that moment.
    kdmod->Kalender().Schreibe(db, q, TSchreibArt::Aenderung, [&](QSqlQuery& q) {
      if (!UnveraendertInDatei(geladen)) {
        anderswo_ = true;
        return;
      }
      // Numbers: the INT column made numbers of the quoted texts these once were, too.
      Tkdmod::Ausfuehren(q, SQLTagUpdate(), {kategoriePos + 1, text, geladen.index});
      // The index is set only when the update really ran; a row changed elsewhere leaves 0.
      index = geladen.index;
    });
    // The row stays as the other program left it; what the user wrote becomes an entry of
    // its own on the day it was written for.
    if (anderswo_ && textBearbeitet)
      index = int(FuegeEintragEin(kdmod->Kalender(), db, q, geladen.datum, kategoriePos + 1, text));
    // Only now: after a failure the entry stays current, so a second try can still store it.
    cursor_.reset();
    if (anderswo_) {
      // The file was changed by someone else, so the cached date map is dropped.
      VergissTagIndex();
      ZeigeInfo(textBearbeitet ? AnderswoGeaendertText()
                               : QCoreApplication::translate(
                                     "tagesspeicher",
                                     "Der Eintrag wurde inzwischen anderswo geändert oder "
                                     "gelöscht; der Tag wird neu angezeigt."));
    }
    return index;
  } catch (const EZfFehler& e) {
    // A failure never also reports a change made elsewhere.
    anderswo_ = false;
    Melde(QT_TRANSLATE_NOOP("tagesspeicher", "Fehler beim Ändern des Tageseintrages:"), e);
    return 0;
  }
}

int TTagesSpeicher::NeuerEintrag(const QDate& datum) {
  // Category position 0 stores category 1, with a fixed placeholder text.
  const int n = SpeichereNeu(datum, 0, QStringLiteral("Kalendereintrag"));
  return n;
}

int TTagesSpeicher::SpeichereNeu(const QDate& datum, int kategoriePos, const QString& editorText) {
  cursor_.reset();
  // Any loaded day and the cached date map are dropped before the insert.
  VergissTagIndex();
  anderswo_ = false;
  try {
    // One statement: the index is taken inside it, so another writer can never take it first.
    const int n =
        int(FuegeEintragEin(kdmod->Kalender(), kdmod->kalConn(), kdmod->kalQry(), DatumText(datum),
                            kategoriePos + 1, KodiereText(MitCRLF(editorText))));
    // The new index is the highest one now, so it becomes TagMaxIndex.
    kdmod->Kalender().setTagMaxIndex(n);
    return n;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("tagesspeicher", "Fehler beim Einfügen eines neuen Eintrages:"), e);
    return 0;
  }
}

bool TTagesSpeicher::LoescheEintrag() {
  VergissTagIndex();
  anderswo_ = false;
  QSqlDatabase db = kdmod->kalConn();
  try {
    if (!cursor_)
      throw EZfFehler(
          QCoreApplication::translate("tagesspeicher", "Es sind keine Tageseinträge geladen."));
    // With no current entry there is nothing to delete, and this counts as success.
    if (!cursor_->HatAktuellen()) return true;
    const TEintrag geladen = *cursor_->Aktuell();
    kdmod->Kalender().Schreibe(db, kdmod->kalQry(), TSchreibArt::Aenderung, [&](QSqlQuery& q) {
      if (UnveraendertInDatei(geladen))
        Tkdmod::Ausfuehren(q, SQLTagDelete(), {geladen.index});
      else
        anderswo_ = true;
    });
    // The cursor is dropped whether the row was deleted or left alone.
    cursor_.reset();
    if (anderswo_) {
      ZeigeInfo(QCoreApplication::translate("tagesspeicher",
                                            "Der Eintrag wurde inzwischen anderswo geändert oder "
                                            "gelöscht; er wurde nicht gelöscht."));
      // False here means the row was left as another program wrote it.
      return false;
    }
    return true;
  } catch (const EZfFehler& e) {
    anderswo_ = false;
    Melde(QT_TRANSLATE_NOOP("tagesspeicher", "Fehler beim Löschen eines Eintrages:"), e);
    return false;
  }
}

bool TTagesSpeicher::ErgaenzeIndexe(TFortschritt* f) {
  if (!kdmod->Kalender().isDBOpen()) return false;
  try {
    if (!Tkdmod::ErgaenzeZusatzIndexe(kdmod->kalConn(), kdmod->kalQry(), f)) return false;
    // Both caches are dropped, since date lookups now take the index path.
    tagIndex_.clear();
    VergissTagIndex();
    return true;
  } catch (const EZfFehler&) {
    // Only a help for reading, rolled back whole: tried again at the next open. A full disk
    // or a writer holding the file is told by the next write that matters.
    return false;
  }
}

bool TTagesSpeicher::VerbindeNeu() {
  if (!kdmod->Kalender().isDBOpen()) return false;
  VergissTagIndex();
  try {
    QSqlDatabase db = kdmod->kalConn();
    // An open transaction is rolled back before the new connection replaces the old one.
    if (db.isOpen() && Tkdmod::InTransaktion(db)) db.rollback();
    Tkdmod::VerbindeNeu(db, kdmod->kalQry());
    return true;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("tagesspeicher", "Fehler beim Öffnen des Kalenders:"), e);
    return false;
  }
}

void TTagesSpeicher::SchliesseKalender() {
  cursor_.reset();
  VergissTagIndex();
  if (kdmod) {
    kdmod->kalQry().finish();
    QSqlDatabase db = kdmod->kalConn();
    if (db.isOpen()) {
      // Anything written but not yet committed is discarded before the close.
      db.rollback();
      db.close();
    }
    // The category names stay: the dialogs read them while the calendar is closed.
    TOffenerKalender& k = kdmod->Kalender();
    k.setIsDBOpen(false);
    k.setTagMaxIndex(0);
    k.setKatMaxIndex(0);
  }
  tagSaetze_ = 0;
  tagAktIndex_ = 0;
  // The private days are marked as not loaded, so they are read again after the next open.
  if (datum_) datum_->setFTageLoaded(false);
  TagesPos = 0;
  TagesAnzahl = 0;
}

QPair<QString, QString> TTagesSpeicher::StatusTexte() const {
  QString name = QCoreApplication::translate("tagesspeicher", "nicht geöffnet");
  int anzahl = 0, index = 0;
  if (kdmod->Kalender().isDBOpen()) {
    name = optionen->DatenbankName();
    // Counts and the current index appear only when the calendar has a highest index other than 0.
    if (kdmod->Kalender().TagMaxIndex() != 0) {
      index = tagAktIndex_;
      anzahl = tagSaetze_;
    }
  }
  return {Formatiere(QCoreApplication::translate("tagesspeicher", "Kalender: %s, %d Einträge."),
                     {name, anzahl}),
          Formatiere(QCoreApplication::translate("tagesspeicher", "Eintrag %d von %d, Index: %d"),
                     {TagesPos, TagesAnzahl, index})};
}

// ---------------------------------------------------------------- editor steps

void TTagesSpeicher::Erster(TAnzeige& anzeige) {
  // Without a loaded day the editor steps change nothing.
  if (!cursor_) return;
  cursor_->Erster();
  Zeige(anzeige);
}

void TTagesSpeicher::Letzter(TAnzeige& anzeige) {
  if (!cursor_) return;
  cursor_->Letzter();
  Zeige(anzeige);
}

bool TTagesSpeicher::Naechster(TAnzeige& anzeige) {
  if (!cursor_) return false;
  cursor_->Naechster();
  // At the last entry Naechster sets eof_, so this returns false and anzeige stays as it was.
  if (cursor_->AmEnde() || !cursor_->HatAktuellen()) return false;
  Zeige(anzeige);
  return true;
}

bool TTagesSpeicher::Voriger(TAnzeige& anzeige) {
  if (!cursor_) return false;
  cursor_->Voriger();
  // At the first entry Voriger sets bof_, so this returns false and nothing new is shown.
  if (cursor_->AmAnfang() || !cursor_->HatAktuellen()) return false;
  Zeige(anzeige);
  return true;
}
