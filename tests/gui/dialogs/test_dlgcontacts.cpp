/*
 * Drives the contacts dialog through Qt Test with mouse clicks, typed keys and focus changes, on
 * top of a calendar fixture, and then checks the widgets, the status label, the stored rows and
 * the recorded messages. TDialog wraps that fixture. Its constructor pins the clock to noon on 1
 * May 2024, its destructor destroys the dialog before unpinning, and Zeige builds the dialog
 * lazily and shows it. Each slot builds its own TDialog, so nothing carries over between tests,
 * and every data-driven slot reads the rows of its _data function through QFETCH. Only
 * ausDemHauptfenster builds the whole program, to check how the main window hands the database to
 * the modal dialog.
 */
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include "core/settings/propstorage.h"
#include "core/settings/textformen.h"
#include "core/settings/uhr.h"
#include "gui/common/dateidialoge.h"
#include "gui/common/farben.h"
#include "gui/dialogs/dlgcontacts.h"
#include "gui/mainwindow/programm.h"
#include "gui/mainwindow/zfmain.h"
#include "guitest.h"
#include "kontaktkalender.h"

namespace {

// Collects the item texts in row order, so a comparison checks the sort order as well as the
// content.
QStringList Eintraege(const QListWidget* l) {
  QStringList r;
  for (int i = 0; i < l->count(); ++i) r << l->item(i)->text();
  return r;
}

// The dialog on a real calendar privat.db, shown as the program shows it.
struct TDialog : TKalender {
  // The birthday calendar test expects May 2024 to be shown, which holds only because of this
  // pinned time.
  TDialog() { SetzeUhr(QDateTime(QDate(2024, 5, 1), QTime(12, 0))); }
  ~TDialog() {
    // Reset explicitly so that the dialog's teardown runs before the clock is unpinned; as a plain
    // member, d would only go after the destructor body had run.
    d.reset();
    SetzeUhr(QDateTime());
  }
  void Zeige() {
    // Reuses an existing dialog, so a test may build d itself before showing it, or show the same
    // instance again after closing it; to get a fresh instance, reset d first.
    if (!d) d = std::make_unique<TdlgKontakte>();
    ZeigeAktiv(d.get());
  }
  template <class T = QWidget>
  T* Teil(const char* name) const {
    // Looks the child up by object name below the dialog; T defaults to QWidget for checks that
    // need only enabled state, palette or geometry.
    return ::Teil<T>(d.get(), name);
  }
  QLineEdit* Edit(const char* name) const { return Teil<QLineEdit>(name); }
  QListWidget* Liste() const { return Teil<QListWidget>("libNamen"); }
  QDateEdit* Geburtstag() const { return Teil<QDateEdit>("dtpBorn"); }
  // The status label holds the file name, the counts and the current index in one text.
  QString Status() const { return Teil<QLabel>("lab_KontName")->text(); }
  void Klick(const char* knopf) const {
    QTest::mouseClick(Teil<QPushButton>(knopf), Qt::LeftButton);
  }
  // Replaces a field's text as a person does: click in, select all, type.
  void Tippe(const char* feld, const QString& text) const {
    QWidget* w = Teil(feld);
    w->setFocus(Qt::MouseFocusReason);
    // Ctrl+A selects the whole old content, so the typed text replaces it instead of being
    // inserted.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    TastenText(w, text);
  }
  void Waehle(const QString& eintrag) const {
    const QList<QListWidgetItem*> treffer = Liste()->findItems(eintrag, Qt::MatchExactly);
    // qFatal aborts the whole test run, not just this slot, so a misspelt entry cannot pass
    // silently.
    if (treffer.isEmpty()) qFatal("no entry %s", qPrintable(eintrag));
    // Takes the first exact match; for rows with equal texts, use WaehleZeile with the row number
    // instead.
    WaehleZeile(Liste()->row(treffer[0]));
  }
  void WaehleZeile(int zeile) const {
    // Clicks the centre of the item's rectangle in viewport coordinates, so selection goes through
    // the same mouse path a user takes.
    QTest::mouseClick(Liste()->viewport(), Qt::LeftButton, {},
                      Liste()->visualItemRect(Liste()->item(zeile)).center());
  }
  // The one highlighted row's text; empty when not exactly one row is highlighted.
  QString Markiert() const {
    const QList<QListWidgetItem*> m = Liste()->selectedItems();
    // Example: with two rows highlighted, or none, this returns an empty QString.
    return m.size() == 1 ? m[0]->text() : QString();
  }

  // Owned dialog; null until Zeige runs or a test assigns it.
  std::unique_ptr<TdlgKontakte> d;
};
}  // namespace

class TestDlgKontakte : public QObject {
  Q_OBJECT

 private slots:
  void zugang();
  void leererKalender();
  void beschriftungen_data();
  void beschriftungen();
  void anordnung();
  void hinzufuegenTippenSpeichern();
  void anschauenSchreibtNichts();
  void nurLesen();
  void verlassenSpeichertErst_data();
  void verlassenSpeichertErst();
  void wechselNachFehlschlag();
  void leeresBuchGetippt_data();
  void leeresBuchGetippt();
  void loeschen();
  void markierungNachUmsortieren_data();
  void markierungNachUmsortieren();
  void gleicheListentexte();
  void nichtGeoeffnet();
  void geburtstagLeeren();
  void geburtstagGetippt_data();
  void geburtstagGetippt();
  void konfiguration();
  void ausDemHauptfenster();
};

// On a calendar with no contacts the dialog must still open its connection, show 0 of 0, leave
// every editor usable and record no message.
void TestDlgKontakte::leererKalender() {
  TDialog f;
  // Built but not shown yet, so the status can be read before the contacts are loaded.
  f.d = std::make_unique<TdlgKontakte>();
  QCOMPARE(f.Status(), QStringLiteral("Kontakte: nicht geladen, 0 von 0 Einträgen."));
  f.Zeige();
  QCOMPARE(f.d->windowTitle(), QStringLiteral("Zeitfalke — Kontakte"));
  QCOMPARE(f.Status(), QStringLiteral("Kontakte: privat.db, 0 von 0 Einträgen, Index: 0."));
  QVERIFY(!f.Teil("btnUpdate")->isEnabled());
  QVERIFY(!f.Teil("btnDelete")->isEnabled());
  // Editors stay enabled even with nothing selected, so a user can type into an empty book (see
  // leeresBuchGetippt).
  for (const char* n : {"btnHinzuf", "btnBack", "libNamen", "ediName", "ediVornam", "chbFrau",
                        "chbPrivat", "cobKategorie", "dtpBorn", "ediTelefon", "ediFunk",
                        "ediStreet", "ediPLZ", "ediOrt", "ediMail", "ediWeb", "memNote"})
    QVERIFY2(f.Teil(n)->isEnabled(), n);
  QCOMPARE(f.Liste()->count(), 0);
  auto* kategorie = f.Teil<QComboBox>("cobKategorie");
  QCOMPARE(kategorie->count(), 22);
  QCOMPARE(kategorie->currentIndex(), -1);
  QCOMPARE(kategorie->maxVisibleItems(), 22);
  // Compared trimmed, so only whitespace may remain in the empty date edit.
  QCOMPARE(f.Geburtstag()->text().trimmed(), QString());
  QCOMPARE(QApplication::focusWidget(), f.Liste());
  for (const char* n : {"libNamen", "ediName", "memNote", "cobKategorie", "dtpBorn"})
    QCOMPARE(f.Teil(n)->palette().color(QPalette::Base), CREME);
  QVERIFY(f.u.sink.meldungen.isEmpty());
  QVERIFY(f.u.mod->konConn().isOpen());
}

// One row per control: object name, expected caption (empty for icon-only buttons) and expected
// hint.
void TestDlgKontakte::beschriftungen_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");  // the control's caption or that of its label
  QTest::addColumn<QString>("hint");
  QTest::newRow("ediName") << "ediName"
                           << "Name"
                           << "";
  QTest::newRow("ediVornam") << "ediVornam"
                             << "Vorname"
                             << "";
  QTest::newRow("dtpBorn") << "dtpBorn"
                           << "Geburtstag"
                           << "Geburtstag";
  QTest::newRow("ediTelefon") << "ediTelefon"
                              << "Telefon"
                              << "";
  QTest::newRow("ediFunk") << "ediFunk"
                           << "Funk"
                           << "";
  QTest::newRow("ediMail") << "ediMail"
                           << "EMail"
                           << "";
  QTest::newRow("ediWeb") << "ediWeb"
                          << "Web"
                          << "";
  QTest::newRow("ediPLZ") << "ediPLZ"
                          << "PLZ"
                          << "";
  QTest::newRow("ediOrt") << "ediOrt"
                          << "Ort"
                          << "";
  QTest::newRow("ediStreet") << "ediStreet"
                             << "Straße"
                             << "";
  QTest::newRow("chbFrau") << "chbFrau"
                           << "Frau"
                           << "";
  QTest::newRow("chbPrivat") << "chbPrivat"
                             << "Privat"
                             << "";
  QTest::newRow("btnHinzuf") << "btnHinzuf"
                             << ""
                             << "... neuer Kontakt";
  QTest::newRow("btnUpdate") << "btnUpdate"
                             << ""
                             << "... speichern Kontakt";
  QTest::newRow("btnDelete") << "btnDelete"
                             << ""
                             << "... löschen Kontakt";
  QTest::newRow("btnBack") << "btnBack"
                           << "&Schließen"
                           << "Kontakte beenden";
}

void TestDlgKontakte::beschriftungen() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QString, hint);
  TDialog f;
  f.Zeige();
  PruefeBeschriftung(f.d.get(), name, text, hint);
  // Only push buttons must carry an icon; findChild returns null for other kinds, so the check is
  // skipped for them.
  if (auto* k = f.d->findChild<QPushButton*>(name)) QVERIFY(!k->icon().isNull());
}

void TestDlgKontakte::anordnung() {
  TDialog f;
  f.Zeige();
  // Uses the vertical middle of each control in dialog coordinates, so controls of different
  // heights in one row compare by their centres.
  const auto oben = [&f](const char* n) {
    QWidget* w = f.Teil(n);
    return w->mapTo(f.d.get(), QPoint(0, w->height() / 2)).y();
  };
  const auto links = [&f](const char* n) { return f.Teil(n)->mapTo(f.d.get(), QPoint()).x(); };
  // Rows from top to bottom, fields of one row side by side, left to right.
  const QList<QList<const char*>> reihen = {{"ediName", "ediVornam"},
                                            {"chbFrau", "chbPrivat", "cobKategorie", "dtpBorn"},
                                            {"ediTelefon", "ediFunk"},
                                            {"ediStreet"},
                                            {"ediPLZ", "ediOrt"},
                                            {"ediMail"},
                                            {"ediWeb"},
                                            {"memNote"}};
  int vorige = -1;
  for (const auto& reihe : reihen) {
    // Each row's first control must lie below the first control of the row before it.
    QVERIFY2(oben(reihe[0]) > vorige, reihe[0]);
    for (qsizetype i = 1; i < reihe.size(); ++i) {
      // Controls of one row may differ in centre by at most 4 pixels.
      QVERIFY2(qAbs(oben(reihe[i]) - oben(reihe[0])) <= 4, reihe[i]);
      QVERIFY2(links(reihe[i]) > links(reihe[i - 1]), reihe[i]);
    }
    vorige = oben(reihe[0]);
  }
  // The editors must start to the right of the name list's right edge.
  QVERIFY(links("ediName") > links("libNamen") + f.Liste()->width());
  QCOMPARE(f.Teil("panNamenliste")->width(), 172);
  QCOMPARE(f.Teil("panUnten")->height(), 50);
  QVERIFY(links("lab_KontName") < links("btnHinzuf"));
  QVERIFY(links("btnHinzuf") < links("btnUpdate"));
  QVERIFY(links("btnUpdate") < links("btnDelete"));
  QVERIFY(links("btnDelete") < links("btnBack"));
  // The memo takes the height the window grows by, the list keeps its width.
  const int memo = f.Teil("memNote")->height();
  f.d->resize(f.d->width() + 100, f.d->height() + 100);
  // Lets the event loop apply the resize to the layout before the heights are read.
  QTest::qWait(0);
  // Example: a memo 200 pixels high must be 300 after the window grows by 100.
  QCOMPARE(f.Teil("memNote")->height(), memo + 100);
  QCOMPARE(f.Teil("panNamenliste")->width(), 172);
}

// Adds a contact, types every kind of field as a user would, saves, and checks the stored row and
// the redisplay.
void TestDlgKontakte::hinzufuegenTippenSpeichern() {
  TDialog f;
  f.Zeige();
  f.Klick("btnHinzuf");
  // Adding creates the placeholder name at once and shows it as the only entry.
  QCOMPARE(Eintraege(f.Liste()), QStringList{"Aaaah ein neuer Name1"});
  QCOMPARE(f.Edit("ediName")->text(), QStringLiteral("Aaaah ein neuer Name1"));
  QCOMPARE(f.Status(), QStringLiteral("Kontakte: privat.db, 1 von 1 Einträgen, Index: 1."));
  QVERIFY(f.Teil("btnUpdate")->isEnabled());
  // Adding alone does not count as an unsaved change.
  QVERIFY(!f.d->Geaendert());

  f.Tippe("ediName", "Müller");
  f.Tippe("ediVornam", "Hans");
  f.Tippe("cobKategorie", "Ämter");
  f.Teil("dtpBorn")->setFocus(Qt::MouseFocusReason);
  // Digits only; the date edit's sections supply the dots, so 31051970 reads 31.05.1970.
  TastenText(f.Geburtstag(), "31051970");
  QTest::mouseClick(f.Teil<QCheckBox>("chbFrau"), Qt::LeftButton);
  f.Tippe("memNote", "Erste Zeile\nzweite Zeile  \n");
  f.Tippe("ediStreet", "Hauptstraße 1");
  f.Tippe("ediOrt", "O'Berg");
  // Return in a line edit must not press the add button; the list still holds only one contact
  // afterwards.
  QTest::keyClick(f.Edit("ediOrt"), Qt::Key_Return);  // no default button adds a contact
  QVERIFY(f.d->Geaendert());
  f.Klick("btnUpdate");
  QVERIFY(f.Fehler().isEmpty());
  // The memo is stored without its trailing spaces and its final newline, and the apostrophe in
  // O'Berg appears doubled as in an SQL literal.
  QCOMPARE(f.Reihen(), QStringList{"1|'Müller'|'Hans'|4|'1970-05-31'|'Erste Zeile\\nzweite Zeile'|"
                                   "1|0|''|''|''|''|''|'O''Berg'|'Hauptstraße 1'"});
  // The list shows "Name, Vorname" once both are set.
  QCOMPARE(Eintraege(f.Liste()), QStringList{"Müller, Hans"});
  QCOMPARE(f.Liste()->currentItem()->text(), QStringLiteral("Müller, Hans"));
  QCOMPARE(f.Geburtstag()->text(), QStringLiteral("31.05.1970"));
  QCOMPARE(f.Teil<QComboBox>("cobKategorie")->currentText(), QStringLiteral("Ämter"));
  QCOMPARE(f.Teil<QPlainTextEdit>("memNote")->toPlainText(),
           QStringLiteral("Erste Zeile\nzweite Zeile"));
  // A successful save clears the unsaved-change flag.
  QVERIFY(!f.d->Geaendert());
}

void TestDlgKontakte::anschauenSchreibtNichts() {
  TDialog f;
  // Contacts created with only names keep NULL in the other columns, which the query below relies
  // on.
  f.Kontakt(1, "Bauer", "");
  f.Kontakt(2, "Zander", "");
  f.Zeige();
  QCOMPARE(Eintraege(f.Liste()), (QStringList{"Bauer", "Zander"}));
  f.Waehle("Zander");
  QCOMPARE(f.Edit("ediName")->text(), QStringLiteral("Zander"));
  QCOMPARE(f.Status(), QStringLiteral("Kontakte: privat.db, 2 von 2 Einträgen, Index: 2."));
  f.Waehle("Bauer");
  f.Klick("btnBack");
  // A saved contact would hold '' where NULL is now.
  QCOMPARE(f.Db("SELECT count(*) FROM KONTAKTE WHERE KTEL IS NULL AND KNOTIZ IS NULL"),
           QStringList{"2"});
  QVERIFY(f.u.sink.meldungen.isEmpty());
}

// Opened read-only: every contact can be looked at, none changed or added.
void TestDlgKontakte::nurLesen() {
  TDialog f;
  f.Kontakt(1, "Bauer", "");
  kdmod->Kalender().setNurLesen(true);
  // The file's checksum before showing is compared after closing, so any write to the file fails
  // the test.
  const QByteArray vorher = Pruefsumme(f.Datei());
  f.Zeige();
  f.Waehle("Bauer");
  QCOMPARE(f.Edit("ediName")->text(), QStringLiteral("Bauer"));
  for (const char* n : {"btnHinzuf", "btnUpdate", "btnDelete"})
    QVERIFY2(!f.Teil(n)->isEnabled(), n);
  QVERIFY(f.Edit("ediName")->isReadOnly());
  f.Tippe("ediName", "Zander");
  // Typing into the read-only edit leaves the shown name unchanged.
  QCOMPARE(f.Edit("ediName")->text(), QStringLiteral("Bauer"));
  f.Klick("btnBack");
  QCOMPARE(Pruefsumme(f.Datei()), vorher);
  QVERIFY(f.u.sink.meldungen.isEmpty());
}

void TestDlgKontakte::wechselNachFehlschlag() {
  TDialog f;
  f.Kontakt(1, "Bauer", "");
  f.Kontakt(2, "Zander", "");
  // The trigger aborts every UPDATE on KONTAKTE, so the save on leaving Bauer fails with the text
  // 'gesperrt'.
  f.Schreibe(
      {"CREATE TRIGGER sperre BEFORE UPDATE ON KONTAKTE BEGIN "
       "SELECT RAISE(ABORT, 'gesperrt'); END"});
  f.Zeige();
  f.Tippe("ediTelefon", "555");
  f.Waehle("Zander");
  // The message joins its heading and the database text with \r\n.
  QCOMPARE(f.Fehler(), QStringList{"Fehler beim Update:\r\ngesperrt"});
  // What was typed stays, with its contact, for a second try.
  QCOMPARE(f.Edit("ediName")->text(), QStringLiteral("Bauer"));
  QCOMPARE(f.Edit("ediTelefon")->text(), QStringLiteral("555"));
  // The list stays on Bauer instead of moving to Zander.
  QCOMPARE(f.Liste()->currentItem()->text(), QStringLiteral("Bauer"));
  QVERIFY(f.d->Geaendert());
  f.Schreibe({"DROP TRIGGER sperre"});
  f.Klick("btnUpdate");
  // After the trigger is dropped, an explicit save stores 555 on contact 1 only.
  QCOMPARE(f.Db("SELECT KONINDEX, KTEL FROM KONTAKTE WHERE KTEL IS NOT NULL"),
           QStringList{"1|555"});
}

void TestDlgKontakte::verlassenSpeichertErst_data() {
  // weg picks the way of leaving an edited contact: 0 other contact, 1 add, 2 close button, 3
  // Escape, 4 close().
  QTest::addColumn<int>("weg");
  QTest::newRow("anderer Kontakt") << 0;
  QTest::newRow("Hinzufügen") << 1;
  QTest::newRow("Schließen-Knopf") << 2;
  QTest::newRow("Escape") << 3;
  QTest::newRow("Schließfeld") << 4;
}

void TestDlgKontakte::verlassenSpeichertErst() {
  QFETCH(int, weg);
  TDialog f;
  f.Kontakt(1, "Bauer", "");
  f.Kontakt(2, "Zander", "");
  f.Zeige();
  f.Tippe("ediOrt", "Köln");
  if (weg == 0) f.Waehle("Zander");
  if (weg == 1) f.Klick("btnHinzuf");
  if (weg == 2) f.Klick("btnBack");
  if (weg == 3) QTest::keyClick(f.Edit("ediOrt"), Qt::Key_Escape);
  if (weg == 4) f.d->close();
  // Whichever way is taken, Köln must reach contact 1 before the dialog moves on or closes.
  QCOMPARE(f.Db("SELECT KONINDEX, KORT FROM KONTAKTE WHERE KORT IS NOT NULL"),
           QStringList{"1|Köln"});
  QVERIFY(f.u.sink.meldungen.isEmpty());
  QVERIFY(!f.d->Geaendert());
  // Name expected on screen after leaving, indexed by weg; the empty entries belong to the closing
  // ways, which do not read it.
  const QString gezeigt = QStringList{"Zander", "Aaaah ein neuer Name1", "", "", ""}[weg];
  if (weg >= 2) {
    QVERIFY(!f.d->isVisible());
    // Closing the dialog also closes its contacts connection.
    QVERIFY(!f.u.mod->konConn().isOpen());
    // Shown again, the contact comes back from the file.
    f.Zeige();
    QCOMPARE(f.Edit("ediOrt")->text(), QStringLiteral("Köln"));
  } else {
    QCOMPARE(f.Edit("ediName")->text(), gezeigt);
    QCOMPARE(f.Liste()->currentItem()->text(), gezeigt);
    // The newly shown contact has its own, empty Ort.
    QCOMPARE(f.Edit("ediOrt")->text(), QString());
  }
}

void TestDlgKontakte::leeresBuchGetippt_data() {
  // getippt says whether a name is typed into the empty book, hinzufuegen whether it is left by
  // adding or by closing, and namen holds the KNAME rows expected afterwards.
  QTest::addColumn<bool>("getippt");
  QTest::addColumn<bool>("hinzufuegen");
  QTest::addColumn<QStringList>("namen");
  QTest::newRow("getippt, hinzufügen") << true << true << QStringList{"Müller"};
  QTest::newRow("getippt, schließen") << true << false << QStringList{"Müller"};
  QTest::newRow("nur Haken, schließen") << false << false << QStringList{};
  QTest::newRow("nur Haken, hinzufügen") << false << true << QStringList{"Aaaah ein neuer Name1"};
}

void TestDlgKontakte::leeresBuchGetippt() {
  QFETCH(bool, getippt);
  QFETCH(bool, hinzufuegen);
  QFETCH(QStringList, namen);
  TDialog f;
  f.Zeige();
  if (getippt) f.Tippe("ediName", "Müller");
  // A ticked box without a typed name stores nothing on closing; on adding, only the placeholder
  // is stored.
  QTest::mouseClick(f.Teil<QCheckBox>("chbFrau"), Qt::LeftButton);
  if (hinzufuegen)
    f.Klick("btnHinzuf");
  else
    f.Klick("btnBack");
  QCOMPARE(f.Db("SELECT KNAME FROM KONTAKTE"), namen);
  QVERIFY(f.Fehler().isEmpty());
  // The ticked box is stored together with the typed name.
  if (getippt) QCOMPARE(f.Db("SELECT KFEMME FROM KONTAKTE"), QStringList{"1"});
  if (hinzufuegen) QCOMPARE(Eintraege(f.Liste()), namen);
}

void TestDlgKontakte::loeschen() {
  TDialog f;
  f.Kontakt(1, "Bauer", "");
  f.Kontakt(2, "Zander", "");
  f.Zeige();
  f.Waehle("Zander");
  f.Tippe("ediOrt", "Köln");
  // Scripts the answer to the next question as no: nothing is deleted and the unsaved Köln stays
  // in the field.
  f.u.sink.NaechsteAntwort(false);
  f.Klick("btnDelete");
  QCOMPARE(f.u.sink.Texte(TMeldungArt::Frage), QStringList{"Diesen Eintrag wirklich löschen?"});
  QCOMPARE(f.Db("SELECT count(*) FROM KONTAKTE"), QStringList{"2"});
  QCOMPARE(f.Edit("ediOrt")->text(), QStringLiteral("Köln"));
  QVERIFY(f.d->Geaendert());
  f.u.sink.NaechsteAntwort(true);
  // Answered yes, Zander is deleted, Bauer is shown as the only contact, and the change flag is
  // cleared.
  f.Klick("btnDelete");
  QCOMPARE(f.Db("SELECT KNAME FROM KONTAKTE"), QStringList{"Bauer"});
  QCOMPARE(Eintraege(f.Liste()), QStringList{"Bauer"});
  QCOMPARE(f.Edit("ediName")->text(), QStringLiteral("Bauer"));
  QCOMPARE(f.Status(), QStringLiteral("Kontakte: privat.db, 1 von 1 Einträgen, Index: 1."));
  QVERIFY(!f.d->Geaendert());
  QVERIFY(f.Fehler().isEmpty());
}

void TestDlgKontakte::markierungNachUmsortieren_data() {
  QTest::addColumn<bool>("maus");
  QTest::newRow("Klick") << true;
  QTest::newRow("Pfeiltaste") << false;
}

// Renaming Mueller to Zander re-sorts the list during the save that leaving him triggers; the
// click or the Down key must still land on Schmidt.
void TestDlgKontakte::markierungNachUmsortieren() {
  QFETCH(bool, maus);
  TDialog f;
  f.Kontakt(1, "Bauer", "");
  f.Kontakt(2, "Mueller", "");
  f.Kontakt(3, "Schmidt", "");
  f.Zeige();
  f.Waehle("Mueller");
  f.Tippe("ediName", "Zander");
  // Leaving Mueller stores him as Zander: the list re-sorts under the mouse.
  if (maus) {
    f.Waehle("Schmidt");
  } else {
    f.Liste()->setFocus(Qt::MouseFocusReason);
    // From Mueller in row 1, Down aims at Schmidt in row 2, which the re-sort moves to row 1.
    QTest::keyClick(f.Liste(), Qt::Key_Down);
  }
  QCOMPARE(Eintraege(f.Liste()), (QStringList{"Bauer", "Schmidt", "Zander"}));
  QCOMPARE(f.Edit("ediName")->text(), QStringLiteral("Schmidt"));
  QCOMPARE(f.Liste()->currentItem()->text(), QStringLiteral("Schmidt"));
  // The current item, the highlighted row and the editors must all agree on Schmidt.
  QCOMPARE(f.Markiert(), QStringLiteral("Schmidt"));
  f.u.sink.NaechsteAntwort(true);
  f.Klick("btnDelete");
  // Deleting after the re-sort removes Schmidt, not the record at his old row; Bauer keeps index 1
  // and Zander index 2.
  QCOMPARE(f.Db("SELECT KONINDEX, KNAME FROM KONTAKTE ORDER BY KONINDEX"),
           (QStringList{"1|Bauer", "2|Zander"}));
  // After the delete, the editors show whichever row is highlighted.
  QCOMPARE(f.Edit("ediName")->text(), f.Markiert());
  QVERIFY(f.Fehler().isEmpty());
}

// Two contacts render the same list text, so each row must map to its own record by row, not by
// text.
void TestDlgKontakte::gleicheListentexte() {
  TDialog f;
  f.Kontakt(1, "Meier, Karl", "Otto");
  f.Kontakt(2, "Meier", "Karl, Otto");
  f.Kontakt(3, "Anton", "");
  f.Zeige();
  QCOMPARE(Eintraege(f.Liste()), (QStringList{"Anton", "Meier, Karl, Otto", "Meier, Karl, Otto"}));
  QStringList namen;
  for (int zeile : {1, 2}) {
    f.WaehleZeile(zeile);
    QCOMPARE(f.Liste()->currentRow(), zeile);
    QCOMPARE(f.Liste()->row(f.Liste()->selectedItems().value(0)), zeile);
    namen << f.Edit("ediName")->text() + QLatin1Char('|') + f.Edit("ediVornam")->text();
  }
  namen.sort();
  // Sorting makes the comparison independent of which record is shown in which of the two rows.
  QCOMPARE(namen, (QStringList{"Meier, Karl|Otto", "Meier|Karl, Otto"}));
  f.WaehleZeile(2);
  const QString zweiter = f.Edit("ediVornam")->text();
  f.u.sink.NaechsteAntwort(true);
  f.Klick("btnDelete");
  // Deleting row 2 removes exactly the contact whose first name was shown for that row; the other
  // two remain.
  QCOMPARE(f.Db("SELECT count(*) FROM KONTAKTE WHERE KVORN = " + Quoted(zweiter)),
           QStringList{"0"});
  QCOMPARE(f.Db("SELECT count(*) FROM KONTAKTE"), QStringList{"2"});
  QVERIFY(f.Fehler().isEmpty());
}

void TestDlgKontakte::nichtGeoeffnet() {
  TDialog f;
  // Points the settings at fehlt.db, a file the fixture does not create.
  f.u.opt->setDatenbankName(QStringLiteral("fehlt.db"));
  f.Zeige();
  // Opening fails with exactly one error, and every control that needs a loaded book is disabled.
  QCOMPARE(f.Fehler().size(), 1);
  QCOMPARE(f.Status(), QStringLiteral("Kontakte: nicht geöffnet, 0 von 0 Einträgen, Index: 0."));
  for (const char* n : {"libNamen", "ediName", "chbFrau", "cobKategorie", "dtpBorn", "memNote",
                        "btnUpdate", "btnDelete"})
    QVERIFY2(!f.Teil(n)->isEnabled(), n);
  QVERIFY(f.Teil("btnHinzuf")->isEnabled());
  QVERIFY(f.Teil("btnBack")->isEnabled());
  f.Klick("btnBack");
  // Closing adds no second error and does not create the missing file.
  QCOMPARE(f.Fehler().size(), 1);
  QVERIFY(!QFile::exists(f.u.Pfad("fehlt.db")));
}

void TestDlgKontakte::geburtstagLeeren() {
  TDialog f;
  f.Kontakt(1, "Alt", "");
  f.Kontakt(2, "Bauer", "");
  // Birthdays are written straight into the database, bypassing the dialog.
  f.Schreibe({"UPDATE KONTAKTE SET KGEB = '1850-03-01' WHERE KONINDEX = 1",
              "UPDATE KONTAKTE SET KGEB = '1970-05-31' WHERE KONINDEX = 2"});
  f.Zeige();
  // A birthday before 1900 is shown and kept when other fields are saved.
  QCOMPARE(f.Geburtstag()->text(), QStringLiteral("01.03.1850"));
  f.Tippe("ediOrt", "Bonn");
  f.Klick("btnUpdate");
  // Saving another field writes the 1850 date back unchanged.
  QCOMPARE(f.Db("SELECT KGEB FROM KONTAKTE WHERE KONINDEX = 1"), QStringList{"1850-03-01"});

  f.Waehle("Bauer");
  QCOMPARE(f.Geburtstag()->text(), QStringLiteral("31.05.1970"));
  f.Geburtstag()->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(f.Geburtstag(), Qt::Key_A, Qt::ControlModifier);
  // Select all and Delete empties the date edit.
  QTest::keyClick(f.Geburtstag(), Qt::Key_Delete);
  QCOMPARE(f.Geburtstag()->text().trimmed(), QString());
  f.Klick("btnUpdate");
  // A cleared birthday is stored as 1899-12-30 and shown again as empty text.
  QCOMPARE(f.Db("SELECT KGEB FROM KONTAKTE WHERE KONINDEX = 2"), QStringList{"1899-12-30"});
  f.Waehle("Bauer");
  QCOMPARE(f.Geburtstag()->text().trimmed(), QString());
  QVERIFY(!f.d->Geaendert());
  // The empty edit's calendar opens on today's month, not on the empty value's.
  QTest::mouseClick(f.Geburtstag(), Qt::LeftButton, {},
                    QPoint(f.Geburtstag()->width() - 5, f.Geburtstag()->height() / 2));
  QCalendarWidget* kalender = f.Geburtstag()->calendarWidget();
  QVERIFY(QTest::qWaitForWindowExposed(kalender->window()));
  // The pinned clock makes today May 2024.
  QCOMPARE(kalender->yearShown(), 2024);
  QCOMPARE(kalender->monthShown(), 5);
  kalender->window()->close();
  QVERIFY(f.Fehler().isEmpty());
}

void TestDlgKontakte::geburtstagGetippt_data() {
  // A row either stores the typed date, as in 12.3.50 becoming 1950-03-12, or is refused, as
  // 31.02.1950 and the three-digit year 195 are.
  QTest::addColumn<QString>("vorher");  // stored KGEB, empty: NULL
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("gespeichert");  // empty: refused
  QTest::newRow("mit Punkten") << ""
                               << "12.03.1950"
                               << "1950-03-12";
  QTest::newRow("ohne Nullen") << ""
                               << "1.3.1950"
                               << "1950-03-01";
  QTest::newRow("Jahr zweistellig") << ""
                                    << "12.3.50"
                                    << "1950-03-12";
  QTest::newRow("über einen Geburtstag") << "1970-05-31"
                                         << "12.03.1950"
                                         << "1950-03-12";
  QTest::newRow("kein Tag") << ""
                            << "31.02.1950"
                            << "";
  QTest::newRow("kein Tag, über einen Geburtstag") << "1970-05-31"
                                                   << "31.02.1950"
                                                   << "";
  QTest::newRow("kein Datum") << ""
                              << "12.03.195"
                              << "";
}

// A birthday typed with dots is stored as that date; what is no date is refused with a
// message, stores nothing and stays in the field to be corrected.
void TestDlgKontakte::geburtstagGetippt() {
  QFETCH(QString, vorher);
  QFETCH(QString, text);
  QFETCH(QString, gespeichert);
  TDialog f;
  f.Kontakt(1, "Alt", "");
  if (!vorher.isEmpty()) f.Schreibe({"UPDATE KONTAKTE SET KGEB = '" + vorher + "'"});
  // The rows before typing are kept to show that a refused date changes nothing.
  const QStringList alt = f.Reihen();
  f.Zeige();
  f.Geburtstag()->setFocus(Qt::TabFocusReason);
  TastenText(f.Geburtstag(), text);
  f.Klick("btnUpdate");
  if (!gespeichert.isEmpty()) {
    QVERIFY(f.Fehler().isEmpty());
    QCOMPARE(f.Db("SELECT KGEB FROM KONTAKTE"), QStringList{gespeichert});
    // The field redisplays the stored date as dd.MM.yyyy; for example, 1.3.1950 comes back as
    // 01.03.1950.
    QCOMPARE(f.Geburtstag()->text(),
             QDate::fromString(gespeichert, Qt::ISODate).toString("dd.MM.yyyy"));
    return;
  }
  // The message quotes the typed text and gives both accepted forms.
  QCOMPARE(f.Fehler(), QStringList{"„" + text +
                                   "“ ist kein gültiges Datum. Bitte so eingeben: 12.03.1950 "
                                   "oder 1.3.50."});
  QCOMPARE(f.Reihen(), alt);
  QCOMPARE(f.Geburtstag()->text(), text);
  // Focus stays on the birthday field for the correction.
  QVERIFY(f.Geburtstag()->hasFocus());
  // Closing does not take it either: the dialog stays open to have it corrected.
  f.u.sink.Leeren();
  f.d->close();
  QCOMPARE(f.Fehler().size(), 1);
  QVERIFY(f.d->isVisible());
  QCOMPARE(f.Reihen(), alt);
}

// Size, position and splitter sizes are saved to the Kontakte section of Zeitfalke.xml on closing
// and restored by a new dialog.
void TestDlgKontakte::konfiguration() {
  TDialog f;
  f.Zeige();
  f.d->resize(820, 610);
  f.d->move(120, 90);
  f.Teil<QSplitter>("spl_Kontakte")->setSizes({230, 590});
  f.Klick("btnBack");
  TXMLPropStorage xml(QStringLiteral("Kontakte"));
  xml.setFileName(f.u.Pfad("Zeitfalke.xml"));
  QVERIFY(xml.Restore());
  QCOMPARE(xml.ReadInteger("Width", 0), 820);
  QCOMPARE(xml.ReadInteger("Height", 0), 610);
  // The list panel's saved width is the first splitter size, 230.
  QCOMPARE(xml.ReadInteger("panNamenliste.Width", 0), 230);
  // Left and Top are only checked for presence here; below they are compared with the reopened
  // dialog's position, not with 120 and 90.
  QVERIFY(xml.HatWert("Left"));
  QVERIFY(xml.HatWert("Top"));

  // Destroys the dialog, so the next Zeige builds a new one that has to read its geometry back
  // from the file.
  f.d.reset();
  f.Zeige();
  QCOMPARE(f.d->size(), QSize(820, 610));
  QCOMPARE(f.Teil("panNamenliste")->width(), 230);
  QCOMPARE(f.d->x(), xml.ReadInteger("Left", 0));
  QCOMPARE(f.d->y(), xml.ReadInteger("Top", 0));
}

void TestDlgKontakte::ausDemHauptfenster() {
  // Wired as the program runs: the main window closes its calendar, shows the dialog
  // modally and opens the calendar again afterwards.
  QTemporaryDir dir;
  // Points the XDG configuration directory into the temporary directory, so the program's settings
  // stay out of the user's.
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").toUtf8());
  TSkriptDateiDialoge dialoge;
  TAufzeichnungSink sink;
  auto programm = std::make_unique<TZeitfalkeProgramm>(&dialoge, &sink);
  Tkdmod& mod = programm->datenmodul();
  TzfMainForm* w = &programm->zfMainForm();
  TdlgKontakte* dlgKontakte = &programm->dlgKontakte();
  w->show();
  // Scripts the path returned by the next file dialog; the click on bbt_DBNeu then uses it.
  dialoge.NaechsteDatei(dir.path() + "/privat.db");
  QTest::mouseClick(Teil<QPushButton>(w, "bbt_DBNeu"), Qt::LeftButton);

  bool kalenderRuht = false, modal = false;
  QString status;
  // Queued before the click that shows the dialog, the lambda runs once the event loop turns with
  // the dialog up; it records its findings in locals, which are checked after the click returns.
  QTimer::singleShot(0, dlgKontakte, [&] {
    // The window's connection stays open, idle: it holds no lock while the dialog writes.
    kalenderRuht = mod.kalConn().isOpen() && !Tkdmod::InTransaktion(mod.kalConn());
    modal = dlgKontakte->isModal() && dlgKontakte->isVisible();
    QTest::mouseClick(Teil<QPushButton>(dlgKontakte, "btnHinzuf"), Qt::LeftButton);
    QLineEdit* name = Teil<QLineEdit>(dlgKontakte, "ediName");
    name->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    TastenText(name, "Weiß");
    status = Teil<QLabel>(dlgKontakte, "lab_KontName")->text();
    QTest::mouseClick(Teil<QPushButton>(dlgKontakte, "btnBack"), Qt::LeftButton);
  });
  // Only returns after the lambda has closed the dialog through btnBack.
  QTest::mouseClick(Teil<QPushButton>(w, "bbt_Kontakte"), Qt::LeftButton);

  QVERIFY(kalenderRuht);
  QVERIFY(modal);
  QCOMPARE(status, QStringLiteral("Kontakte: privat.db, 1 von 1 Einträgen, Index: 1."));
  QVERIFY(!dlgKontakte->isVisible());
  // Afterwards the contacts connection is closed and the calendar connection open again.
  QVERIFY(!mod.konConn().isOpen());
  QVERIFY(mod.kalConn().isOpen());
  QCOMPARE(Teil<QLabel>(w, "lab_CalName")->text(),
           QStringLiteral("Kalender: privat.db, 0 Einträge."));
  // Reads the file directly to confirm that the name typed through the dialog was stored.
  QCOMPARE(Zeilen(dir.path() + "/privat.db", "SELECT KONINDEX, KNAME FROM KONTAKTE"),
           QStringList{"1|Weiß"});
  QVERIFY(sink.meldungen.isEmpty());
  programm.reset();
  // Destroying the program must also clear the global kdmod.
  QVERIFY(!kdmod);
}

// Every control has a name a screen reader can say; Tab goes through the form as it is laid out.
void TestDlgKontakte::zugang() {
  TDialog t;
  t.Zeige();
  QWidget* form = t.d.get();
  // OhneNamen must find no control without an accessible name.
  QCOMPARE(OhneNamen(form), QStringList());
  // The empty birthday no longer keeps the focus; the buttons that need a contact are off.
  QCOMPARE(TabFolge(::Teil(form, "libNamen")),
           (QStringList{"libNamen", "ediName", "ediVornam", "chbFrau", "chbPrivat", "cobKategorie",
                        "dtpBorn", "ediTelefon", "ediFunk", "ediStreet", "ediPLZ", "ediOrt",
                        "ediMail", "ediWeb", "memNote", "btnHinzuf", "btnBack"}));
  // Backwards too.
  ::Teil(form, "ediTelefon")->setFocus(Qt::TabFocusReason);
  // Backtab from ediTelefon goes to dtpBorn and then to cobKategorie, the reverse of the forward
  // order.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("dtpBorn"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cobKategorie"));
}

// QTEST_MAIN creates the QApplication and runs the private slots in their declared order.
QTEST_MAIN(TestDlgKontakte)
#include "test_dlgcontacts.moc"
