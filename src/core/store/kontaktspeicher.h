#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QtGlobal>

// What the fields of the contacts dialog hold for one contact.
struct TKontaktWerte {
  QString name, vorname;
  int kategoriePos = -1;  // position in the category chooser, -1 = none
  QDate geburtstag;       // null = empty birthday edit
  QString notiz;          // the memo's text, lines joined by '\n'
  bool frau = false, privat = false;
  QString telefon, funk, mail, web, plz, ort, strasse;

  bool operator==(const TKontaktWerte&) const = default;
};

// One row of KONTAKTE as read.
struct TKontakt {
  int index = 0;
  TKontaktWerte werte;
};

// The list entry of a contact: "Name, Vorname", the one that is not empty, or empty text.
QString KonListenText(const QString& name, const QString& vorname);

// The contact table of the open calendar on the data module's contacts connection, without
// any widget: the dialog passes in what its fields hold and shows what comes back. Every
// change is one statement, committed at once, followed by the refresh (highest index, number
// of contacts, all rows in KNAME, KVORN order). The rows stay loaded and one of them is the
// current contact: the one the dialog shows and that saving and deleting act on.
class TKontaktSpeicher {
 public:
  TKontaktSpeicher() = default;
  Q_DISABLE_COPY_MOVE(TKontaktSpeicher)

  // Connects to DatenbankVerz + DatenbankName (never creating it), checks the calendar
  // identity and loads the contacts. Returns whether the store is open.
  bool OeffneKontakte();
  void SchliesseKontakte();

  // Highest KONINDEX, 0 when there is none or on failure (shown as ErrMaxIdx).
  int LeseKonMaxIndex();
  // Number of contacts; 0 when closed. Throws EZfFehler.
  int ZaehleKontakte();
  // Reloads the rows; the first becomes current. Returns whether there is one. Throws EZfFehler.
  bool LadeKonListe();
  // The current contact becomes the first whose list entry equals `text` exactly; returns its
  // KONINDEX, or 0 with the current contact unchanged when none matches.
  int FindeKontakt(const QString& text);
  // The contact with this KONINDEX becomes current; false (nothing changed) when absent.
  bool WaehleKontakt(int index);

  // Inserts "Aaaah ein neuer Name<n>" in category 1 and makes it current. Returns the new
  // KONINDEX, 0 on failure (shown; rows and current contact stay as they were).
  int NeuerKontakt();
  // Writes `werte` into the current contact. Returns its KONINDEX, 0 on failure (shown; the
  // current contact stays, so a second try still reaches it). On success the first contact
  // is current.
  int AendereKontakt(const TKontaktWerte& werte);
  // Asks first; deletes the current contact. On success the first contact is current.
  bool LoescheKontakt();
  // Both write only the row as it was loaded. When another program has changed or removed it
  // since, that row is left alone, the user is told, the rows are reloaded and this is true;
  // edited fields are then kept as a new contact (current, its index returned).
  bool AnderswoGeaendert() const { return anderswo_; }

  // "Kontakte: <file>, <pos> von <anzahl> Einträgen, Index: <index>."
  QString StatusText() const;

  const QList<TKontakt>& Kontakte() const { return kontakte_; }
  const TKontakt* Aktuell() const;
  bool KonOffen() const { return konOffen_; }
  int KonAktIndex() const { return konAktIndex_; }
  int KonAktSatz() const { return konAktSatz_; }
  int KonNeuZaehler() const { return konNeuZaehler_; }
  // As of the last refresh: the highest KONINDEX and the number of contacts; 0 when closed.
  int KonMaxIndex() const { return konMaxIndex_; }
  int KonAnzSatz() const { return konAnzSatz_; }

 private:
  // The refresh after a change; failures are reported, never thrown.
  void Aktualisiere();
  void SetzeAktuell(qsizetype pos);
  void Leere();

  QList<TKontakt> kontakte_;
  qsizetype aktPos_ = -1;
  bool konOffen_ = false;
  int konAktIndex_ = 0;
  int konAktSatz_ = 0;
  int konNeuZaehler_ = 0;
  int konMaxIndex_ = 0;
  int konAnzSatz_ = 0;
  bool anderswo_ = false;
};
