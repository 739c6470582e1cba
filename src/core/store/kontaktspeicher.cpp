/*
 * Keeps the contacts of the open calendar file in memory and writes each change back through the
 * shared data module. Opening connects to and checks the file; Aktualisiere then reads the highest
 * index, the count and all rows, and selects the first. The current contact is tracked three ways
 * at once: list position, file index and 1-based record number. Changes run inside a calendar
 * write that first compares the file row with what was loaded, so an edit made meanwhile by
 * another program is neither overwritten nor deleted. Every operation reloads afterwards and shows
 * failures in a message box instead of throwing.
 */
#include "core/store/kontaktspeicher.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <limits>

#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/textformen.h"

namespace {
// Stored in KGEB when a contact has no birthday; reading maps it back to an invalid date.
const QDate NULLDATUM(1899, 12, 30);

QString WhereKlausel() {
  return QStringLiteral(" WHERE KONINDEX = ?;");
}
QString NeuerName() {
  return QStringLiteral("Aaaah ein neuer Name");
}
QString FehlerEinfuegen() {
  return QCoreApplication::translate("kontaktspeicher", "Fehler beim Einfügen:\r\n");
}
QString FehlerUpdate() {
  return QCoreApplication::translate("kontaktspeicher", "Fehler beim Update:\r\n");
}
QString FehlerLoeschen() {
  return QCoreApplication::translate("kontaktspeicher", "Fehler beim Löschen:\r\n");
}

QDate GeburtstagAus(const QVariant& v) {
  if (v.isNull()) return {};
  const QDate d = QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd"));
  // Only the first ten characters count, so a stored time part is ignored. For example, 1980-05-17
  // gives that day and 1899-12-30 gives none.
  return d == NULLDATUM ? QDate() : d;
}

QString GeburtstagText(const QDate& d) {
  return DatumText(d.isValid() ? d : NULLDATUM);
}

TKontakt LeseZeile(const QSqlQuery& q, const QSqlRecord& rec) {
  const auto text = [&](const char* spalte) {
    return q.value(rec.indexOf(QLatin1StringView(spalte))).toString();
  };
  const auto zahl = [&](const char* spalte) {
    return q.value(rec.indexOf(QLatin1StringView(spalte))).toLongLong();
  };
  // 64-bit in the file: a value out of range is named or shown as none, never cut to another.
  const qint64 index = q.value(rec.indexOf(QStringLiteral("KONINDEX"))).toLongLong();
  // Valid indexes run from 1 to the int maximum; 0 or a negative value aborts the whole load.
  if (index < 1 || index > std::numeric_limits<int>::max())
    throw EZfFehler(
        QCoreApplication::translate(
            "kontaktspeicher", "Der Kalender enthält einen Kontakt mit dem ungültigen Index %1.")
            .arg(index));
  const qint64 kategorie = q.value(rec.indexOf(QStringLiteral("KKATEG"))).toLongLong();
  TKontakt k;
  k.index = int(index);
  TKontaktWerte& w = k.werte;
  w.name = text("KNAME");
  w.vorname = text("KVORN");
  w.kategoriePos =
      kategorie >= 1 && kategorie <= std::numeric_limits<int>::max() ? int(kategorie - 1) : -1;
  w.geburtstag = GeburtstagAus(q.value(rec.indexOf(QStringLiteral("KGEB"))));
  // Turns the stored one-line note back into lines joined with LF.
  w.notiz = ZerlegeText(text("KNOTIZ")).join(QLatin1Char('\n'));
  w.frau = zahl("KFEMME") != 0;
  w.privat = zahl("KPRIVAT") != 0;
  w.telefon = text("KTEL");
  w.funk = text("KFUNK");
  w.mail = text("KMAIL");
  w.web = text("KWEB");
  w.plz = text("KPLZ");
  w.ort = text("KORT");
  w.strasse = text("KSTRASSE");
  return k;
}

// Inside an open write: whether the contact's row still holds what was loaded.
bool UnveraendertInDatei(QSqlQuery& q, const TKontakt& geladen) {
  // Reads the row fresh inside the write, so the comparison sees the file as it is now.
  Tkdmod::Ausfuehren(q, QStringLiteral("SELECT * FROM \"KONTAKTE\" WHERE KONINDEX = ?;"),
                     {geladen.index});
  bool gleich = false;
  // A row that is gone counts as changed; only a failing read throws.
  if (q.next())
    gleich = LeseZeile(q, q.record()).werte == geladen.werte;
  else if (q.lastError().isValid())
    throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
  q.finish();
  return gleich;
}

// The next free KONINDEX, read inside the write.
int NaechsterIndex(QSqlQuery& q) {
  const qint64 hoechster =
      Tkdmod::LeseZahl(q, QStringLiteral("SELECT coalesce(max(KONINDEX), 0) FROM \"KONTAKTE\";"));
  if (hoechster >= std::numeric_limits<int>::max())
    throw EZfFehler(
        QCoreApplication::translate("kontaktspeicher", "Es ist kein freier Index mehr übrig."));
  return int(hoechster + 1);
}

// Texts bind as texts, never NULL, even when empty; the birthday stays a text in the DATE
// column, as its quoted literal did.
QVariantList Spaltenwerte(const TKontaktWerte& w) {
  // Values bind by position in this order. The category goes back to 1-based, so -1 becomes 0, and
  // the note is stored with CR LF turned into the backslash-n marker.
  return {w.name,
          w.vorname,
          w.kategoriePos + 1,
          GeburtstagText(w.geburtstag),
          KodiereText(MitCRLF(w.notiz)),
          w.frau ? 1 : 0,
          w.privat ? 1 : 0,
          w.telefon,
          w.funk,
          w.mail,
          w.web,
          w.plz,
          w.ort,
          w.strasse};
}

}  // namespace

QString KonListenText(const QString& name, const QString& vorname) {
  // For example, ("Muster", "Eva") gives "Muster, Eva"; when one part is empty, only the other is
  // shown.
  if (name.isEmpty()) return vorname;
  if (vorname.isEmpty()) return name;
  return name + QStringLiteral(", ") + vorname;
}

const TKontakt* TKontaktSpeicher::Aktuell() const {
  // Null when nothing is selected or the position lies outside the list.
  return aktPos_ >= 0 && aktPos_ < kontakte_.size() ? &kontakte_[aktPos_] : nullptr;
}

void TKontaktSpeicher::SetzeAktuell(qsizetype pos) {
  aktPos_ = pos;
  // pos must lie inside the list; the record number kept here is 1-based.
  konAktIndex_ = kontakte_[pos].index;
  konAktSatz_ = int(pos + 1);
}

void TKontaktSpeicher::Leere() {
  kontakte_.clear();
  aktPos_ = -1;
  konAktIndex_ = 0;
  konAktSatz_ = 0;
}

bool TKontaktSpeicher::OeffneKontakte() {
  // Reopening closes first, which also clears the loaded list.
  if (konOffen_) SchliesseKontakte();
  QSqlDatabase db = kdmod->konConn();
  try {
    Tkdmod::OeffneKalenderDatei(db, kdmod->konQry(),
                                optionen->DatenbankVerz() + optionen->DatenbankName());
    konOffen_ = true;
  } catch (const EZfFehler& e) {
    // Not a usable calendar: nothing stays open, and nothing is written to it.
    SchliesseKontakte();
    ZeigeFehler(e.text());
  }
  // Runs even after a failure: with the file closed, it sets every count to 0 and leaves no row.
  Aktualisiere();
  return konOffen_;
}

void TKontaktSpeicher::SchliesseKontakte() {
  Leere();
  // Also works when no data module exists.
  if (kdmod) {
    kdmod->konQry().finish();
    QSqlDatabase db = kdmod->konConn();
    if (db.isOpen()) {
      db.rollback();  // nothing is pending: every change was committed
      db.close();
    }
  }
  konOffen_ = false;
  konMaxIndex_ = 0;
  konAnzSatz_ = 0;
}

int TKontaktSpeicher::LeseKonMaxIndex() {
  if (!konOffen_) return 0;
  try {
    QSqlQuery& q = kdmod->konQry();
    Tkdmod::Ausfuehren(q, SQLKonMaxIdx());
    if (!q.next()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    const qint64 max = q.value(QStringLiteral("maxIndex")).toLongLong();
    q.finish();
    // Clamped into int range, so an oversized stored index cannot wrap.
    return int(std::clamp<qint64>(max, 0, std::numeric_limits<int>::max()));
  } catch (const EZfFehler& e) {
    kdmod->konQry().finish();
    ZeigeFehler(ErrMaxIdx() + CRLF + e.text());
    return 0;
  }
}

int TKontaktSpeicher::ZaehleKontakte() {
  if (!konOffen_) return 0;
  QSqlQuery& q = kdmod->konQry();
  Tkdmod::Ausfuehren(q, SQLKonEntries());
  int n = 0;
  while (q.next()) ++n;
  const QSqlError fehler = q.lastError();
  q.finish();
  if (fehler.isValid()) throw EZfFehler(Tkdmod::FehlerText(fehler));
  return n;
}

bool TKontaktSpeicher::LadeKonListe() {
  Leere();
  if (konOffen_) {
    QSqlQuery& q = kdmod->konQry();
    Tkdmod::Ausfuehren(q, SQLKonEntries());
    const QSqlRecord rec = q.record();
    QList<TKontakt> zeilen;
    while (q.next()) zeilen.append(LeseZeile(q, rec));
    const QSqlError fehler = q.lastError();
    q.finish();
    if (fehler.isValid()) throw EZfFehler(Tkdmod::FehlerText(fehler));
    kontakte_ = std::move(zeilen);
  }
  if (kontakte_.isEmpty()) {
    konAnzSatz_ = 0;
    return false;
  }
  // Selects the first row; false means the file holds no contacts.
  SetzeAktuell(0);
  return true;
}

void TKontaktSpeicher::Aktualisiere() {
  // The max index reports its own error and gives 0, while the count and the list share one
  // handler.
  konMaxIndex_ = LeseKonMaxIndex();
  try {
    konAnzSatz_ = ZaehleKontakte();
    LadeKonListe();
  } catch (const EZfFehler& e) {
    // Nothing half-loaded stays behind: no row, so no save or delete can hit a stale one.
    kdmod->konQry().finish();
    Leere();
    konAnzSatz_ = 0;
    ZeigeFehler(e.text());
  }
}

int TKontaktSpeicher::FindeKontakt(const QString& text) {
  // The entry is compared whole: splitting it at ", " cannot tell "Name, Vorname" from a name
  // that itself holds ", ", and a first name alone would also match "Other, Vorname".
  for (qsizetype i = 0; i < kontakte_.size(); ++i) {
    const TKontaktWerte& w = kontakte_[i].werte;
    // For example, the entry "Muster, Eva" matches only the contact whose name is Muster and whose
    // first name is Eva.
    if (KonListenText(w.name, w.vorname) == text) {
      SetzeAktuell(i);
      // Returns the file index of the match, or 0 when none matches; the selection changes only on
      // a match.
      return konAktIndex_;
    }
  }
  return 0;
}

bool TKontaktSpeicher::WaehleKontakt(int index) {
  for (qsizetype i = 0; i < kontakte_.size(); ++i) {
    if (kontakte_[i].index == index) {
      SetzeAktuell(i);
      return true;
    }
  }
  return false;
}

int TKontaktSpeicher::NeuerKontakt() {
  // Counted even when the insert fails, so each attempt gets a placeholder name not used before in
  // this run.
  ++konNeuZaehler_;
  int neu = 0;
  try {
    if (!konOffen_)
      throw EZfFehler(
          QCoreApplication::translate("kontaktspeicher", "Die Kontakte sind nicht geöffnet."));
    // The index comes from the file inside the write: another program may have added some.
    kdmod->Kalender().Schreibe(
        kdmod->konConn(), kdmod->konQry(), TSchreibArt::Aenderung, [&](QSqlQuery& q) {
          neu = NaechsterIndex(q);
          Tkdmod::Ausfuehren(q, SQLKonInsert(),
                             {neu, QString(NeuerName() + QString::number(konNeuZaehler_)), 1});
        });
  } catch (const EZfFehler& e) {
    ZeigeFehler(FehlerEinfuegen() + e.text());
    return 0;
  }
  Aktualisiere();
  // Shown at once, wherever it sorts: the user fills in the fields of the new contact.
  WaehleKontakt(neu);
  return neu;
}

int TKontaktSpeicher::AendereKontakt(const TKontaktWerte& w) {
  anderswo_ = false;
  int index = 0;
  try {
    const TKontakt* k = Aktuell();
    if (!konOffen_ || !k)
      throw EZfFehler(
          QCoreApplication::translate("kontaktspeicher", "Es ist kein Kontakt ausgewählt."));
    const TKontakt geladen = *k;
    // Decided before the write: whether the user changed anything compared with what was loaded.
    const bool bearbeitet = w != geladen.werte;
    kdmod->Kalender().Schreibe(
        kdmod->konConn(), kdmod->konQry(), TSchreibArt::Aenderung, [&](QSqlQuery& q) {
          // If the row is unchanged in the file, the user's values overwrite it under the same
          // index.
          if (UnveraendertInDatei(q, geladen)) {
            Tkdmod::Ausfuehren(q, SQLKonUpdate() + WhereKlausel(),
                               Spaltenwerte(w) << geladen.index);
            index = geladen.index;
            return;
          }
          // Changed or removed by another program meanwhile: that row stays as it is now, and
          // what the user typed is kept as a contact of its own.
          anderswo_ = true;
          // If nothing was typed and the file row differs, nothing is written and index stays 0.
          if (!bearbeitet) return;
          index = NaechsterIndex(q);
          // Saved as a new contact under the next free index, which is bound first, followed by
          // the column values.
          Tkdmod::Ausfuehren(q, SQLKonExport(), QVariantList{index} << Spaltenwerte(w));
        });
  } catch (const EZfFehler& e) {
    anderswo_ = false;
    ZeigeFehler(FehlerUpdate() + e.text());
    return 0;
  }
  // Reloading selects the first row; only a contact saved as new is selected again below.
  Aktualisiere();
  if (anderswo_) {
    if (index != 0) WaehleKontakt(index);
    ZeigeInfo(
        index != 0
            ? QCoreApplication::translate("kontaktspeicher",
                                          "Der Kontakt wurde inzwischen anderswo geändert; Ihre "
                                          "Angaben wurden als neuer Kontakt gespeichert.")
            : QCoreApplication::translate("kontaktspeicher",
                                          "Der Kontakt wurde inzwischen anderswo geändert oder "
                                          "gelöscht; die Kontakte werden neu angezeigt."));
  }
  // The index written to, or 0 on error or when nothing was saved.
  return index;
}

bool TKontaktSpeicher::LoescheKontakt() {
  anderswo_ = false;
  // Declining the question returns false without touching the file.
  if (!FrageJaNein(
          QCoreApplication::translate("kontaktspeicher", "Diesen Eintrag wirklich löschen?")))
    return false;
  try {
    const TKontakt* k = Aktuell();
    if (!konOffen_ || !k)
      throw EZfFehler(
          QCoreApplication::translate("kontaktspeicher", "Es ist kein Kontakt ausgewählt."));
    const TKontakt geladen = *k;
    kdmod->Kalender().Schreibe(kdmod->konConn(), kdmod->konQry(), TSchreibArt::Aenderung,
                               [&](QSqlQuery& q) {
                                 // Deletes only when the file row still matches what was loaded;
                                 // otherwise the row stays.
                                 if (UnveraendertInDatei(q, geladen))
                                   Tkdmod::Ausfuehren(q, SQLKonDelete(), {geladen.index});
                                 else
                                   anderswo_ = true;
                               });
  } catch (const EZfFehler& e) {
    ZeigeFehler(FehlerLoeschen() + e.text());
    return false;
  }
  Aktualisiere();
  if (anderswo_) {
    ZeigeInfo(QCoreApplication::translate(
        "kontaktspeicher",
        "Der Kontakt wurde inzwischen anderswo geändert oder gelöscht; er wurde nicht gelöscht."));
    // Also false when the row had changed meanwhile, so the caller knows nothing was deleted.
    return false;
  }
  return true;
}

QString TKontaktSpeicher::StatusText() const {
  // For example, 10 contacts with the third selected and index 42 give "…, 3 von 10 Einträgen,
  // Index: 42."
  return Formatiere(QCoreApplication::translate("kontaktspeicher",
                                                "Kontakte: %s, %d von %d Einträgen, Index: %d."),
                    {konOffen_ ? optionen->DatenbankName()
                               : QCoreApplication::translate("kontaktspeicher", "nicht geöffnet"),
                     konAktSatz_, konAnzSatz_, konAktIndex_});
}
