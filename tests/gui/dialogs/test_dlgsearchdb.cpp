#include <sqlite3.h>
#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/backup/sicherung.h"
#include "core/calendarfile/sqltexte.h"
#include "core/kalender/verschluesselung.h"
#include "core/krypto/kryptovfs.h"
#include "core/search/textindex.h"
#include "core/settings/propstorage.h"
#include "core/settings/textformen.h"
#include "core/settings/uhr.h"
#include "fortschrittklick.h"
#include "gui/common/dateidialoge.h"
#include "gui/common/farben.h"
#include "gui/dialogs/dlgsearchdb.h"
#include "gui/dialogs/eintragsdruck.h"
#include "gui/mainwindow/programm.h"
#include "gui/mainwindow/zfmain.h"
#include "gui/panel/dzeitfalke.h"
#include "guitest.h"
#include "kontaktkalender.h"
#include "pdftext.h"

namespace {
const QDate NULLDATUM(1899, 12, 30);
const QString NICHTS = "Eintrag 0 von 0, Index: 0";

// Dates of the entries, by TAGINDEX.
const QMap<int, QDate> DATUM{{1, {2022, 7, 23}}, {2, {2022, 7, 23}}, {3, {2021, 3, 1}},
                             {4, {2023, 1, 1}},  {5, {2023, 6, 30}}, {6, NULLDATUM},
                             {7, {1850, 5, 17}}};

// The dialog on a real calendar privat.db with seven entries, shown as the program shows it.
struct TSuche : TKalender {
  TSuche() {
    SetzeUhr(QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    Schreibe({"INSERT INTO TAGEBUCH VALUES(1,'2022-07-23',5,'Peter''s Geburtstag')",
              "INSERT INTO TAGEBUCH VALUES(2,'2022-07-23',2,'Arzt\\nBlutwerte')",
              "INSERT INTO TAGEBUCH VALUES(3,'2021-03-01',5,'Zahnarzt')",
              "INSERT INTO TAGEBUCH VALUES(4,'2023-01-01',3,'50% Rabatt')",
              "INSERT INTO TAGEBUCH VALUES(5,'2023-06-30',3,'500 Euro')",
              "INSERT INTO TAGEBUCH VALUES(6,'1899-12-30',1,'Nulltag')",
              "INSERT INTO TAGEBUCH VALUES(7,'1850-05-17',22,'Urgroßvater geboren')"});
  }
  ~TSuche() {
    d.reset();
    SetzeUhr(QDateTime());
  }
  void Zeige() {
    if (!d) d = std::make_unique<TDlgSuchen>();
    ZeigeAktiv(d.get());
  }
  template <class T = QWidget>
  T* Teil(const char* name) const {
    return ::Teil<T>(d.get(), name);
  }
  QTableView* Raster() const { return Teil<QTableView>("dbgSuchen"); }
  QLineEdit* Text() const { return Teil<QLineEdit>("tfEreignis"); }
  QString Label() const { return Teil<QLabel>("lbSatzAnzahl")->text(); }
  void Klick(const char* name) const {
    QTest::mouseClick(Teil<QAbstractButton>(name), Qt::LeftButton);
  }
  void Schalte(const char* box, bool an) const {
    if (Teil<QCheckBox>(box)->isChecked() != an) Klick(box);
  }
  void Tippe(const QString& text) const {
    Text()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(Text(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Text(), Qt::Key_Delete);
    TastenText(Text(), text);
  }
  void SucheText(const QString& text) const {
    Schalte("chbSuEreignis", true);
    Tippe(text);
    QTest::keyClick(Text(), Qt::Key_Return);
  }
  // The TAGINDEX column of the grid, top to bottom, as far as the grid has fetched.
  QStringList Indizes() const {
    QStringList r;
    const QAbstractItemModel* m = Raster()->model();
    for (int i = 0; i < m->rowCount(); ++i) r << m->index(i, 0).data().toString();
    return r;
  }
  void Zeile(int zeile) const {
    QTableView* g = Raster();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                      g->visualRect(g->model()->index(zeile, 1)).center());
  }
  QStringList Tagebuch() const {
    return Db("SELECT TAGINDEX, KATEGORIE FROM TAGEBUCH ORDER BY TAGINDEX");
  }
  QStringList Infos() const { return u.sink.Texte(TMeldungArt::Info); }
  QStringList Fragen() const { return u.sink.Texte(TMeldungArt::Frage); }
  // What the category question showed, and how it was answered.
  struct TKategorieFrage {
    bool gezeigt = false;
    int vorschlag = -2;
    QString frage, gewaehlt, abbrechen;
  };
  // Answers the category question the next action opens: clicks row `zeile`, then OK; with
  // -1, Abbrechen.
  void AntworteKategorie(int zeile, TKategorieFrage& a) const {
    QTimer::singleShot(0, d.get(), [this, zeile, &a] {
      auto* w = d->findChild<QDialog*>("dlgZielKategorie");
      if (!w || !w->isVisible()) return;
      a.gezeigt = true;
      auto* liste = ::Teil<QListWidget>(w, "libKategorien");
      auto* knoepfe = ::Teil<QDialogButtonBox>(w, "bbxAntwort");
      a.vorschlag = liste->currentRow();
      a.frage = ::Teil<QLabel>(w, "labFrage")->text();
      a.abbrechen = knoepfe->button(QDialogButtonBox::Cancel)->text();
      if (zeile < 0) {
        QTest::mouseClick(knoepfe->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        return;
      }
      QTest::mouseClick(liste->viewport(), Qt::LeftButton, {},
                        liste->visualItemRect(liste->item(zeile)).center());
      a.gewaehlt = ::Teil<QLabel>(w, "labFrage")->text();
      QTest::mouseClick(knoepfe->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
  }

  std::unique_ptr<TDlgSuchen> d;
};

// The program as it runs, with its window, dialogs and a new calendar of three entries.
struct TProgramm {
  QTemporaryDir dir;
  TSkriptDateiDialoge dialoge;
  TAufzeichnungSink sink;
  std::unique_ptr<TZeitfalkeProgramm> programm;
  TzfMainForm* w = nullptr;
  TDlgSuchen* suchen = nullptr;
  QString datei;
  TProgramm() {
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").toUtf8());
    SetzeUhr(QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    programm = std::make_unique<TZeitfalkeProgramm>(&dialoge, &sink);
    w = &programm->zfMainForm();
    suchen = &programm->DlgSuchen();
    w->show();
    datei = dir.path() + "/privat.db";
    dialoge.NaechsteDatei(datei);
    QTest::mouseClick(Teil<QPushButton>(w, "bbt_DBNeu"), Qt::LeftButton);
    for (int i = 0; i < 3; ++i)
      QTest::mouseClick(Teil<QPushButton>(w, "bbt_AddEntry"), Qt::LeftButton);
  }
  ~TProgramm() {
    programm.reset();
    SetzeUhr(QDateTime());
  }
};
}  // namespace

class TestDlgSuchen : public QObject {
  Q_OBJECT

 private slots:
  void zugang();
  void ersteAnzeige();
  void beschriftungen_data();
  void beschriftungen();
  void freigabe_data();
  void freigabe();
  void suchen_data();
  void suchen();
  void datumGetippt();
  void rasterZeigt();
  void folgtZeile();
  void suchfehler();
  void nichtGeoeffnet_data();
  void nichtGeoeffnet();
  void loeschen_data();
  void loeschen();
  void nurLesen();
  void ersetztVorDemLoeschen();
  void loeschFehlerBleibtVerworfen();
  void fremderSchreiberBeiErgebnis();
  void mitSuchindex();
  void kategorie_data();
  void kategorie();
  void massenaenderungAbbrechen_data();
  void massenaenderungAbbrechen();
  void massenaenderungGebunden_data();
  void massenaenderungGebunden();
  void beginFehlgeschlagen_data();
  void beginFehlgeschlagen();
  void hilfe();
  void drucken();
  void exportieren();
  void exportEndung_data();
  void exportEndung();
  void konfiguration();
  void grosserKalender();
  void verschluesselt();
  void ausDemHauptfenster();
  void beendenWaehrendMassenaenderung();
  void sicherungVorbereitet_data();
  void sicherungVorbereitet();
};

void TestDlgSuchen::ersteAnzeige() {
  TSuche f;
  f.Zeige();
  QCOMPARE(f.d->windowTitle(), QStringLiteral("Zeitfalke — Tagebuch durchsuchen"));
  QCOMPARE(f.d->size(), QSize(664, 448));
  QCOMPARE(f.d->pos(), QPoint(50, 50));
  QCOMPARE(f.Teil("panOben")->height(), 160);
  QCOMPARE(f.Teil("panUnten")->height(), 42);
  QVERIFY(f.d->isModal());
  QVERIFY(f.d->SuchOffen());
  QVERIFY(f.u.mod->suchConn().isOpen());
  QCOMPARE(f.Label(), NICHTS);
  QVERIFY(f.u.sink.meldungen.isEmpty());

  // Design-time states: only the text criterion, "kleiner als", both dates today.
  QVERIFY(f.Teil<QCheckBox>("chbSuEreignis")->isChecked());
  QVERIFY(!f.Teil<QCheckBox>("chbSuDatum")->isChecked());
  QVERIFY(!f.Teil<QCheckBox>("chbSuKatego")->isChecked());
  QVERIFY(f.Teil<QRadioButton>("rabKleiner")->isChecked());
  QCOMPARE(f.Teil<QDateEdit>("dccDatumVon")->date(), QDate(2024, 5, 1));
  QCOMPARE(f.Teil<QDateEdit>("dccDatumBis")->date(), QDate(2024, 5, 1));
  QVERIFY(f.Teil<QDateEdit>("dccDatumVon")->calendarPopup());
  QCOMPARE(QApplication::focusWidget(), f.Text());

  auto* kategorie = f.Teil<QComboBox>("cobKategorie");
  QCOMPARE(kategorie->count(), 22);
  QCOMPARE(kategorie->currentIndex(), 0);
  QCOMPARE(kategorie->itemText(21), QStringLiteral("Besondere Tage"));
  QCOMPARE(kategorie->maxVisibleItems(), 22);
  QVERIFY(!kategorie->isEditable());

  for (const char* n : {"chbSuDatum", "chbSuKatego", "chbSuEreignis", "rabKleiner", "rabGleich",
                        "rabGroesser", "rabVonBis"})
    QCOMPARE(f.Teil(n)->palette().color(f.Teil(n)->backgroundRole()), CREME);
  // Cream while it takes input; switched off it looks so (the criteria boxes are off at first).
  for (const char* n : {"cobKategorie", "tfEreignis", "dbgSuchen", "dccDatumVon"}) {
    QCOMPARE(f.Teil(n)->palette().color(QPalette::Active, QPalette::Base), CREME);
    QCOMPARE(f.Teil(n)->palette().color(QPalette::Base) == CREME, f.Teil(n)->isEnabled());
  }
  QVERIFY(!f.Teil("cobKategorie")->isEnabled());

  QTableView* g = f.Raster();
  QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
  QCOMPARE(g->selectionBehavior(), QAbstractItemView::SelectRows);
  QVERIFY(g->horizontalHeader()->sectionsMovable());
  QVERIFY(g->showGrid());
  QVERIFY(g->verticalHeader()->isVisible());
  QCOMPARE(g->palette().color(QPalette::Inactive, QPalette::Highlight),
           g->palette().color(QPalette::Active, QPalette::Highlight));

  // The buttons lie left to right in the order of the bottom panel.
  const char* knoepfe[] = {"btnSuchen",      "btnDelete", "btnChgKat", "btnDrucken",
                           "btnExportieren", "btnHilfe",  "btnBack"};
  for (int i = 1; i < 7; ++i)
    QVERIFY2(f.Teil(knoepfe[i - 1])->x() < f.Teil(knoepfe[i])->x(), knoepfe[i]);
  QCOMPARE(f.Teil("lbSatzAnzahl")->geometry().right(), g->geometry().right());
}

void TestDlgSuchen::beschriftungen_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("hinweis");
  const auto zeile = [](const char* name, const char* text, const char* hinweis = "") {
    QTest::newRow(name) << QString(name) << QString(text) << QString(hinweis);
  };
  zeile("grbSuchNach", "Suchen nach...");
  zeile("grbSuchDatum", "Gesuchtes Datum...");
  zeile("chbSuDatum", "...Datum");
  zeile("chbSuKatego", "...Kategorie");
  zeile("chbSuEreignis", "...Ereignis");
  zeile("rabKleiner", "...kleiner als");
  zeile("rabGleich", "...gleich wie");
  zeile("rabGroesser", "...größer als");
  zeile("rabVonBis", "...von ...bis");
  zeile("lbVon", "Von...");
  zeile("lbBis", "...bis");
  zeile("lbKategorie", "Kategorie");
  zeile("lbEreignis", "Ereignis enthält Text...");
  zeile("btnSuchen", "&Suchen", "... beginnen");
  zeile("btnDelete", "&Löschen", "... aller gefundenen Einträge");
  zeile("btnChgKat", "&Kategorie", "... in allen gefundenen Einträgen ersetzen");
  zeile("btnDrucken", "&Drucken", "... aller gefundenen Einträge");
  zeile("btnHilfe", "Hilfe", "... zum Suchen");
  zeile("btnBack", "Beenden", "... und selektierten Datensatz übergeben");
}

void TestDlgSuchen::beschriftungen() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QString, hinweis);
  TSuche f;
  f.Zeige();
  QVERIFY(!text.isEmpty());
  PruefeBeschriftung(f.d.get(), name, text, hinweis);
}

// Which controls the criteria switches enable; driven by clicks.
void TestDlgSuchen::freigabe_data() {
  QTest::addColumn<bool>("datum");
  QTest::addColumn<QString>("radio");
  QTest::addColumn<bool>("kategorie");
  QTest::addColumn<bool>("ereignis");
  QTest::addColumn<QStringList>("aktiv");
  const QStringList immer{"btnSuchen", "btnHilfe", "btnBack"};
  const QStringList radios{"rabKleiner", "rabGleich", "rabGroesser", "rabVonBis"};
  QTest::newRow("nichts") << false << "rabVonBis" << false << false << immer;
  QTest::newRow("Datum") << true << "rabGleich" << false << false
                         << immer + radios + QStringList{"dccDatumVon"};
  QTest::newRow("Datum von bis") << true << "rabVonBis" << false << false
                                 << immer + radios + QStringList{"dccDatumVon", "dccDatumBis"};
  QTest::newRow("Kategorie und Ereignis")
      << false << "rabKleiner" << true << true << immer + QStringList{"cobKategorie", "tfEreignis"};
}

void TestDlgSuchen::freigabe() {
  QFETCH(bool, datum);
  QFETCH(QString, radio);
  QFETCH(bool, kategorie);
  QFETCH(bool, ereignis);
  QFETCH(QStringList, aktiv);
  TSuche f;
  f.Zeige();
  // The radio button is chosen while the date criterion is on, then the switches are set.
  f.Schalte("chbSuDatum", true);
  f.Klick(qPrintable(radio));
  f.Schalte("chbSuDatum", datum);
  f.Schalte("chbSuKatego", kategorie);
  f.Schalte("chbSuEreignis", false);
  f.Schalte("chbSuEreignis", ereignis);
  QStringList gefunden;
  for (const char* n : {"rabKleiner", "rabGleich", "rabGroesser", "rabVonBis", "dccDatumVon",
                        "dccDatumBis", "cobKategorie", "tfEreignis", "btnSuchen", "btnDelete",
                        "btnChgKat", "btnDrucken", "btnHilfe", "btnBack"})
    if (f.Teil(n)->isEnabled()) gefunden << n;
  aktiv.sort();
  gefunden.sort();
  QCOMPARE(gefunden, aktiv);
  if (ereignis) QCOMPARE(QApplication::focusWidget(), f.Text());
}

void TestDlgSuchen::suchen_data() {
  QTest::addColumn<QString>("vergleich");  // empty: no date criterion
  QTest::addColumn<QDate>("von");          // invalid: cleared by the user
  QTest::addColumn<QDate>("bis");
  QTest::addColumn<int>("kategorie");  // 0: no category criterion
  QTest::addColumn<QString>("text");   // null: no text criterion
  QTest::addColumn<QStringList>("indizes");
  const QDate d0723(2022, 7, 23), keins;

  QTest::newRow("kein Kriterium, ungeordnet")
      << "" << keins << keins << 0 << QString() << QStringList{"1", "2", "3", "4", "5", "6", "7"};
  QTest::newRow("Ereignis ohne Text")
      << "" << keins << keins << 0 << "" << QStringList{"1", "2", "3", "4", "5", "6", "7"};
  QTest::newRow("kleiner") << "rabKleiner" << d0723 << keins << 0 << QString()
                           << QStringList{"7", "6", "3"};
  QTest::newRow("gleich, nach Kategorie")
      << "rabGleich" << d0723 << keins << 0 << QString() << QStringList{"2", "1"};
  QTest::newRow("groesser") << "rabGroesser" << d0723 << keins << 0 << QString()
                            << QStringList{"4", "5"};
  QTest::newRow("von bis mit Grenzen und Kategorie")
      << "rabVonBis" << QDate(2023, 1, 1) << QDate(2023, 6, 30) << 3 << QString()
      << QStringList{"4", "5"};
  QTest::newRow("von nach bis") << "rabVonBis" << QDate(2023, 6, 30) << QDate(2023, 1, 1) << 0
                                << QString() << QStringList{};
  QTest::newRow("geleertes Datum")
      << "rabGleich" << keins << keins << 0 << QString() << QStringList{"6"};
  QTest::newRow("Kategorie und Text") << "" << keins << keins << 5 << "ARZT" << QStringList{"3"};
  QTest::newRow("Apostroph") << "" << keins << keins << 0 << "Peter's" << QStringList{"1"};
  QTest::newRow("Prozent als Platzhalter")
      << "" << keins << keins << 0 << "50%" << QStringList{"4", "5"};
  QTest::newRow("Umlaut") << "" << keins << keins << 0 << "großvater" << QStringList{"7"};
  QTest::newRow("Groß und klein jenseits von ASCII")
      << "" << keins << keins << 0 << "URGROẞ" << QStringList{"7"};
  QTest::newRow("nichts gefunden") << "" << keins << keins << 0 << "x' OR '1'='1" << QStringList{};
}

void TestDlgSuchen::suchen() {
  QFETCH(QString, vergleich);
  QFETCH(QDate, von);
  QFETCH(QDate, bis);
  QFETCH(int, kategorie);
  QFETCH(QString, text);
  QFETCH(QStringList, indizes);
  TSuche f;
  f.Zeige();
  // A search that finds something first, so the result must replace it.
  f.SucheText("e");
  QVERIFY(f.d->SuchAnzahl() > 0);

  f.Schalte("chbSuDatum", !vergleich.isEmpty());
  if (!vergleich.isEmpty()) {
    f.Klick(qPrintable(vergleich));
    auto* dccVon = f.Teil<QDateEdit>("dccDatumVon");
    if (von.isValid()) {
      dccVon->setDate(von);
    } else {
      // Cleared as a person does it: select all, delete.
      dccVon->setFocus(Qt::MouseFocusReason);
      QTest::keyClick(dccVon, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(dccVon, Qt::Key_Delete);
      QCOMPARE(dccVon->text().trimmed(), QString());
    }
    if (bis.isValid()) f.Teil<QDateEdit>("dccDatumBis")->setDate(bis);
  }
  f.Schalte("chbSuKatego", kategorie > 0);
  if (kategorie > 0) f.Teil<QComboBox>("cobKategorie")->setCurrentIndex(kategorie - 1);
  f.Schalte("chbSuEreignis", !text.isNull());
  if (!text.isNull()) {
    // Enter in the text field searches, and only that.
    f.Tippe(text);
    QTest::keyClick(f.Text(), Qt::Key_Return);
    QVERIFY(f.d->isVisible());
  } else {
    f.Klick("btnSuchen");
  }

  QCOMPARE(f.Indizes(), indizes);
  QCOMPARE(f.d->SuchAnzahl(), indizes.size());
  QVERIFY(f.u.sink.meldungen.isEmpty());
  const int erster = indizes.isEmpty() ? 0 : indizes[0].toInt();
  QCOMPARE(f.d->SuchIndex(), erster);
  QCOMPARE(f.d->SuchDatum(), erster ? DATUM[erster] : NULLDATUM);
  QCOMPARE(f.d->aktSrchRecord(), erster ? 1 : 0);
  QCOMPARE(f.Label(), Formatiere("Eintrag %d von %d, Index: %d",
                                 {erster ? 1 : 0, int(indizes.size()), erster}));
  for (const char* n : {"btnDelete", "btnChgKat", "btnDrucken"})
    QCOMPARE(f.Teil(n)->isEnabled(), erster > 0);
  if (erster) QCOMPARE(f.Raster()->selectionModel()->selectedRows().value(0).row(), 0);
}

// A search date typed with dots and a two-digit year finds that day; what is no date is
// refused and the hits shown stay.
void TestDlgSuchen::datumGetippt() {
  TSuche f;
  f.Zeige();
  f.Schalte("chbSuDatum", true);
  f.Klick("rabGleich");
  auto* von = f.Teil<QDateEdit>("dccDatumVon");
  von->setFocus(Qt::TabFocusReason);
  TastenText(von, "23.7.22");
  f.Klick("btnSuchen");
  QCOMPARE(f.Indizes(), (QStringList{"2", "1"}));
  QVERIFY(f.u.sink.meldungen.isEmpty());

  von->setFocus(Qt::TabFocusReason);
  TastenText(von, "31.6.23");
  f.Klick("btnSuchen");
  QCOMPARE(f.u.sink.Texte(TMeldungArt::Fehler).size(), 1);
  QVERIFY(f.u.sink.Texte(TMeldungArt::Fehler)
              .constFirst()
              .startsWith("„31.6.23“ ist kein gültiges Datum."));
  QCOMPARE(f.Indizes(), (QStringList{"2", "1"}));
  QVERIFY(von->hasFocus());
}

void TestDlgSuchen::rasterZeigt() {
  TSuche f;
  f.Schreibe({"INSERT INTO TAGEBUCH VALUES(8,'2022-07-23',22,'Blutwerte neu')",
              "INSERT INTO TAGEBUCH VALUES(9,'2022-07-23',0,'Blutwerte alt')"});
  f.Zeige();
  f.SucheText("Blutwerte");
  const QAbstractItemModel* m = f.Raster()->model();
  QCOMPARE(m->columnCount(), 4);
  QStringList titel, werte;
  for (int c = 0; c < 4; ++c) {
    titel << m->headerData(c, Qt::Horizontal).toString();
    werte << m->index(1, c).data().toString();
  }
  QCOMPARE(titel, (QStringList{"TAGINDEX", "DATUM", "KATEGORIE", "EREIGNIS"}));
  QCOMPARE(werte, (QStringList{"2", "23.07.2022", "Arzt", "Arzt ¶ Blutwerte"}));
  // Shown by name, kept and ordered by number; a number without a name shows as stored.
  QStringList kategorien, nummern;
  for (int r = 0; r < 3; ++r) {
    kategorien << m->index(r, 2).data().toString();
    nummern << m->index(r, 2).data(Qt::EditRole).toString();
  }
  QCOMPARE(kategorien, (QStringList{"0", "Arzt", Kategorienamen()[21]}));
  QCOMPARE(nummern, (QStringList{"0", "2", "22"}));
  const QFontMetrics fm(f.Raster()->font());
  for (const QString& k : Kategorienamen())
    QVERIFY2(f.Raster()->columnWidth(2) >= fm.horizontalAdvance(k), qPrintable(k));
  m = f.Raster()->model();
  QCOMPARE(m->index(1, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("Arzt\nBlutwerte"));
  // Read-only: no edit starts, even when asked for.
  QVERIFY(!(m->flags(m->index(0, 3)) & Qt::ItemIsEditable));
  QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
  f.Raster()->edit(m->index(0, 3));
  QCOMPARE(f.Raster()->findChild<QLineEdit*>(), nullptr);
}

// The current row is what the dialog hands back, whichever way the dialog is closed.
void TestDlgSuchen::folgtZeile() {
  TSuche f;
  f.Zeige();
  f.Schalte("chbSuEreignis", false);
  f.Klick("btnSuchen");
  f.Zeile(2);
  QCOMPARE(f.d->SuchIndex(), 3);
  QCOMPARE(f.d->SuchDatum(), QDate(2021, 3, 1));
  QCOMPARE(f.d->aktSrchRecord(), 3);
  QCOMPARE(f.Label(), QStringLiteral("Eintrag 3 von 7, Index: 3"));
  QTest::keyClick(f.Raster(), Qt::Key_Down);
  QCOMPARE(f.Label(), QStringLiteral("Eintrag 4 von 7, Index: 4"));
  QTest::keyClick(f.Raster(), Qt::Key_End, Qt::ControlModifier);
  QCOMPARE(f.Label(), QStringLiteral("Eintrag 7 von 7, Index: 7"));
  QCOMPARE(f.d->SuchDatum(), QDate(1850, 5, 17));
  f.Klick("btnBack");
  QVERIFY(!f.d->isVisible());
  QVERIFY(!f.u.mod->suchConn().isOpen());
  QCOMPARE(f.d->SuchIndex(), 7);
  QCOMPARE(f.d->SuchDatum(), QDate(1850, 5, 17));

  // Shown again: the criteria stay, the result and the hand-back start empty.
  f.Zeige();
  QVERIFY(f.u.mod->suchConn().isOpen());
  QVERIFY(!f.Teil<QCheckBox>("chbSuEreignis")->isChecked());
  QCOMPARE(f.Indizes(), QStringList{});
  QCOMPARE(f.Label(), NICHTS);
  QCOMPARE(f.d->SuchIndex(), 0);
  QCOMPARE(QApplication::focusWidget(), f.Teil("btnSuchen"));

  // A search without results hands back nothing, though the one before had a current row.
  f.SucheText("Arzt");
  f.Zeile(1);
  QCOMPARE(f.d->SuchIndex(), 2);
  f.SucheText("nirgends");
  QCOMPARE(f.Label(), NICHTS);
  f.d->close();  // the close box
  QVERIFY(!f.u.mod->suchConn().isOpen());
  QCOMPARE(f.d->SuchIndex(), 0);
  QCOMPARE(f.d->SuchDatum(), NULLDATUM);
}

void TestDlgSuchen::suchfehler() {
  TSuche f;
  f.Schreibe({"DROP TABLE TAGEBUCH"});
  f.Zeige();
  QVERIFY(f.d->SuchOffen());
  f.SucheText("Arzt");
  QCOMPARE(f.Fehler(),
           QStringList{"Fehler beim Laden der Suchergebnisse:" + CRLF + "no such table: TAGEBUCH"});
  QVERIFY(f.d->isVisible());
  QCOMPARE(f.Indizes(), QStringList{});
  QCOMPARE(f.d->SuchIndex(), 0);
  // Nothing found, so the bulk delete finds nothing to delete and reports nothing.
  f.u.sink.NaechsteAntwort(true);
  f.d->btnDeleteClick();
  QCOMPARE(f.Fehler().size(), 1);
  QCOMPARE(f.Label(), NICHTS);
  QVERIFY(!f.Teil("btnDelete")->isEnabled());
}

void TestDlgSuchen::nichtGeoeffnet_data() {
  QTest::addColumn<QString>("datei");
  QTest::addColumn<QString>("fehler");  // after the prefix; {D} stands for the path
  QTest::newRow("fehlt") << "fehlt.db"
                         << "Die Datei {D} existiert nicht.";
  QTest::newRow("fremde Datenbank") << "fremd.db"
                                    << "Der Kalender stammt nicht von Zeitfalke.";
  QTest::newRow("keine Datenbank")
      << "text.db"
      << "Die Datei ist beschädigt oder kein Kalender. Nehmen Sie eine Sicherung oder "
         "importieren Sie einen SQL-Dump in einen neuen Kalender. (file is not a database)";
}

void TestDlgSuchen::nichtGeoeffnet() {
  QFETCH(QString, datei);
  QFETCH(QString, fehler);
  TSuche f;
  const QString pfad = f.u.Pfad(datei);
  if (datei == "fremd.db") {
    QCOMPARE(Fremd(pfad, {"CREATE TABLE TAGEBUCH(TAGINDEX INTEGER PRIMARY KEY, DATUM, KATEGORIE, "
                          "EREIGNIS)"}),
             QString());
  } else if (datei == "text.db") {
    QFile t(pfad);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write(QByteArray(2048, 'x'));
  }
  f.u.opt->setDatenbankName(datei);
  f.Zeige();
  QCOMPARE(f.Fehler(), QStringList{"Fehler beim Öffnen des Kalenders:" + CRLF +
                                   QString(fehler).replace("{D}", pfad)});
  QVERIFY(!f.d->SuchOffen());
  QVERIFY(!f.u.mod->suchConn().isOpen());
  f.Klick("btnSuchen");
  QTest::keyClick(f.Text(), Qt::Key_Return);
  QVERIFY(f.d->isVisible());
  QCOMPARE(f.Fehler().size(), 1);
  QCOMPARE(f.Label(), NICHTS);
  for (const char* n : {"btnDelete", "btnChgKat", "btnDrucken"}) QVERIFY(!f.Teil(n)->isEnabled());
  QVERIFY(f.Teil("btnSuchen")->isEnabled());
  QCOMPARE(QFileInfo::exists(pfad), datei != "fehlt.db");

  // The next showing on a calendar works.
  f.d->close();
  f.u.opt->setDatenbankName("privat.db");
  f.Zeige();
  QVERIFY(f.d->SuchOffen());
  f.SucheText("Arzt");
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
}

void TestDlgSuchen::loeschen_data() {
  QTest::addColumn<bool>("ja");
  QTest::newRow("Nein") << false;
  QTest::newRow("Ja") << true;
}

void TestDlgSuchen::loeschen() {
  QFETCH(bool, ja);
  TSuche f;
  f.Zeige();
  f.SucheText("arzt");
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  // The criteria change after the search; the found entries are what is deleted.
  f.Tippe("");
  const QByteArray vorher = Pruefsumme(f.Datei());
  f.u.sink.NaechsteAntwort(ja);
  f.Klick("btnDelete");
  QCOMPARE(f.Fragen(), QStringList{"2 gefundene Einträge löschen?"});
  QVERIFY(f.Fehler().isEmpty());
  if (!ja) {
    QCOMPARE(Pruefsumme(f.Datei()), vorher);
    QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
    QCOMPARE(f.Label(), QStringLiteral("Eintrag 1 von 2, Index: 3"));
    QVERIFY(f.Teil("btnDelete")->isEnabled());
    return;
  }
  // Committed while the dialog is still open.
  QCOMPARE(f.Tagebuch(), (QStringList{"1|5", "4|3", "5|3", "6|1", "7|22"}));
  QCOMPARE(f.Indizes(), QStringList{});
  QCOMPARE(f.Label(), NICHTS);
  QCOMPARE(f.d->SuchIndex(), 0);
  QCOMPARE(f.d->SuchDatum(), NULLDATUM);
  for (const char* n : {"btnDelete", "btnChgKat", "btnDrucken"}) QVERIFY(!f.Teil(n)->isEnabled());
  f.Klick("btnBack");
  QCOMPARE(f.d->SuchIndex(), 0);
  QCOMPARE(f.Tagebuch(), (QStringList{"1|5", "4|3", "5|3", "6|1", "7|22"}));
}

// Opened read-only: searched and printed, never changed.
void TestDlgSuchen::nurLesen() {
  TSuche f;
  kdmod->Kalender().setNurLesen(true);
  const QByteArray vorher = Pruefsumme(f.Datei());
  f.Zeige();
  f.SucheText("arzt");
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  QVERIFY(f.Teil("btnDrucken")->isEnabled());
  QVERIFY(!f.Teil("btnDelete")->isEnabled());
  QVERIFY(!f.Teil("btnChgKat")->isEnabled());
  f.Klick("btnBack");
  QCOMPARE(Pruefsumme(f.Datei()), vorher);
}

// The other computer's file was renamed over the calendar while results are shown: the same
// conditions would hit other entries there, unseen. Nothing is deleted; the search shows the
// new file.
void TestDlgSuchen::ersetztVorDemLoeschen() {
  TSuche f;
  f.Zeige();
  f.SucheText("arzt");
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  const QString dort = f.u.Pfad("dort.db");
  QVERIFY(QFile::copy(f.Datei(), dort));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dort");
    db.setDatabaseName(dort);
    QVERIFY(db.open());
    QVERIFY(QSqlQuery(db).exec("INSERT INTO TAGEBUCH VALUES(8,'2024-01-01',2,'Tierarzt')"));
    db.close();
  }
  QSqlDatabase::removeDatabase("dort");
  QVERIFY(::rename(QFile::encodeName(dort).constData(), QFile::encodeName(f.Datei()).constData()) ==
          0);
  const QByteArray vorher = Pruefsumme(f.Datei());
  f.u.sink.NaechsteAntwort(true);
  f.Klick("btnDelete");
  QCOMPARE(Pruefsumme(f.Datei()), vorher);
  QCOMPARE(f.Fehler().size(), 1);
  QVERIFY2(f.Fehler()[0].contains("anderswo ersetzt; es wurde nichts geändert"),
           qPrintable(f.Fehler()[0]));
  QCOMPARE(f.Indizes(), (QStringList{"3", "2", "8"}));
}

// A delete that fails half-way leaves nothing behind that a later commit could carry into the
// file.
// While found entries are shown, no other program can renumber or change them: the bulk
// delete acts on exactly the rows the grid shows, and the other writer gets through after.
void TestDlgSuchen::fremderSchreiberBeiErgebnis() {
  TSuche f;
  f.Zeige();
  f.SucheText("arzt");
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  const auto fremd = [&f] {
    return Fremd(f.Datei(), {"UPDATE TAGEBUCH SET TAGINDEX = TAGINDEX + 10"},
                 "QSQLITE_BUSY_TIMEOUT=0");
  };
  const QByteArray vorher = Pruefsumme(f.Datei());
  const QString gesperrt = fremd();
  QVERIFY2(gesperrt.contains("locked"), qPrintable(gesperrt));
  QCOMPARE(Pruefsumme(f.Datei()), vorher);
  f.u.sink.NaechsteAntwort(true);
  f.Klick("btnDelete");
  QCOMPARE(f.Tagebuch(), (QStringList{"1|5", "4|3", "5|3", "6|1", "7|22"}));
  f.Klick("btnBack");
  QCOMPARE(fremd(), QString());
  QCOMPARE(f.Tagebuch(), (QStringList{"11|5", "14|3", "15|3", "16|1", "17|22"}));
  QVERIFY(f.Fehler().isEmpty());
}

// With the text index current the dialog finds and deletes the same entries, and its own
// change keeps the index current; what another program wrote is found by reading every entry
// until the index, rebuilt beside the dialog, has it.
void TestDlgSuchen::mitSuchindex() {
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
  const auto mitIndex = [](const TSuche& f) {
    return Zeilen(f.Datei(), "SELECT 1").size() == 1 &&
           QSqlQuery(f.u.mod->suchConn()).exec("SELECT count(*) FROM temp.ZF_KANDIDAT");
  };
  {
    TSuche f;
    QVERIFY(TextIndex::Baue(f.Datei()));
    f.Zeige();
    f.SucheText("ARZT");
    QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
    QCOMPARE(f.Label(), QStringLiteral("Eintrag 1 von 2, Index: 3"));
    QVERIFY(mitIndex(f));
    f.u.sink.NaechsteAntwort(true);
    f.Klick("btnDelete");
    QCOMPARE(f.Tagebuch(), (QStringList{"1|5", "4|3", "5|3", "6|1", "7|22"}));
    QVERIFY(TextIndex::Aktuell(f.Datei()));
    // A category change with its progress counting rows: the index's own hook still sees them.
    f.SucheText("euro");
    TSuche::TKategorieFrage a;
    f.AntworteKategorie(9, a);
    f.Klick("btnChgKat");
    QCOMPARE(f.Tagebuch(), (QStringList{"1|5", "4|3", "5|10", "6|1", "7|22"}));
    QVERIFY(TextIndex::Aktuell(f.Datei()));
    f.Klick("btnBack");

    f.Schreibe({"INSERT INTO TAGEBUCH VALUES(8,'2024-01-02',4,'Beim Augenarzt')"});
    QVERIFY(!TextIndex::Aktuell(f.Datei()));
    f.d.reset();
    f.Zeige();
    f.SucheText("arzt");
    QCOMPARE(f.Indizes(), QStringList{"8"});
    QVERIFY(!mitIndex(f));
    TextIndex::WarteAufBau();
    QVERIFY(TextIndex::Aktuell(f.Datei()));
    f.SucheText("arzt");
    QCOMPARE(f.Indizes(), QStringList{"8"});
    QVERIFY(mitIndex(f));
    QVERIFY(f.Fehler().isEmpty());
  }
  qunsetenv("XDG_CACHE_HOME");
}

void TestDlgSuchen::loeschFehlerBleibtVerworfen() {
  TSuche f;
  f.Schreibe(
      {"CREATE TRIGGER sperre BEFORE DELETE ON TAGEBUCH WHEN OLD.TAGINDEX = 3 "
       "BEGIN SELECT RAISE(FAIL, 'gesperrt'); END"});
  f.Zeige();
  f.SucheText("arzt");
  f.u.sink.NaechsteAntwort(true);
  f.Klick("btnDelete");
  QCOMPARE(f.Fehler(), QStringList{"Fehler beim Löschen der Suchergebnisse:" + CRLF + "gesperrt"});
  // The grid shows the entries that are still there.
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  QCOMPARE(f.Label(), QStringLiteral("Eintrag 1 von 2, Index: 3"));

  f.SucheText("Peter");
  f.u.sink.NaechsteAntwort(true);
  f.Klick("btnDelete");
  QCOMPARE(f.Fehler().size(), 1);
  f.Klick("btnBack");
  QCOMPARE(f.Tagebuch(), (QStringList{"2|2", "3|5", "4|3", "5|3", "6|1", "7|22"}));
}

void TestDlgSuchen::kategorie_data() {
  QTest::addColumn<bool>("ja");
  QTest::addColumn<bool>("sperre");
  QTest::addColumn<QStringList>("tagebuch");
  QTest::addColumn<QStringList>("fehler");
  const QStringList alt{"1|5", "2|2", "3|5", "4|3", "5|3", "6|1", "7|22"};
  QTest::newRow("Abbrechen") << false << false << alt << QStringList{};
  QTest::newRow("Ämter") << true << false
                         << QStringList{"1|5", "2|4", "3|4", "4|3", "5|3", "6|1", "7|22"}
                         << QStringList{};
  QTest::newRow("Fehler") << true << true << alt
                          << QStringList{"Fehler beim Ändern der Kategorie:" + CRLF + "gesperrt"};
}

// The question names the count and the category, starting on the one the (switched off)
// category box shows; the category chosen in it is set on every found entry.
void TestDlgSuchen::kategorie() {
  QFETCH(bool, ja);
  QFETCH(bool, sperre);
  QFETCH(QStringList, tagebuch);
  QFETCH(QStringList, fehler);
  TSuche f;
  if (sperre)
    f.Schreibe(
        {"CREATE TRIGGER sperre BEFORE UPDATE ON TAGEBUCH WHEN OLD.TAGINDEX = 3 "
         "BEGIN SELECT RAISE(FAIL, 'gesperrt'); END"});
  f.Zeige();
  f.SucheText("arzt");
  f.Schalte("chbSuKatego", false);
  f.Teil<QComboBox>("cobKategorie")->setCurrentIndex(9);
  QVERIFY(!f.Teil("cobKategorie")->isEnabled());
  TSuche::TKategorieFrage a;
  f.AntworteKategorie(ja ? 3 : -1, a);
  f.Klick("btnChgKat");
  QVERIFY(a.gezeigt);
  QCOMPARE(a.vorschlag, 9);
  QCOMPARE(a.frage, "2 gefundene Einträge in die Kategorie " + Kategorienamen()[9] + " ändern?");
  QCOMPARE(a.abbrechen, QStringLiteral("Abbrechen"));
  if (ja)
    QCOMPARE(a.gewaehlt, QStringLiteral("2 gefundene Einträge in die Kategorie Ämter ändern?"));
  QVERIFY(f.Fragen().isEmpty());
  QCOMPARE(f.Fehler(), fehler);
  QCOMPARE(f.Tagebuch(), tagebuch);
  // The found entries stay listed, as the file now holds them.
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  const QAbstractItemModel* m = f.Raster()->model();
  QCOMPARE(m->index(0, 2).data(Qt::EditRole).toString(), tagebuch[2].section('|', 1));
  QCOMPARE(f.Label(), QStringLiteral("Eintrag 1 von 2, Index: 3"));
  f.Klick("btnBack");
  QCOMPARE(f.Tagebuch(), tagebuch);
}

void TestDlgSuchen::massenaenderungAbbrechen_data() {
  QTest::addColumn<bool>("loeschen");  // else: category 4
  QTest::addColumn<QString>("text");
  QTest::newRow("delete") << true << QStringLiteral("Die Einträge werden gelöscht …");
  QTest::newRow("category") << false << QStringLiteral("Die Kategorie wird geändert …");
}

// "Abbrechen" of the progress dialog rolls the one statement back: nothing changed, the found
// entries still listed, the next change goes through.
void TestDlgSuchen::massenaenderungAbbrechen() {
  QFETCH(bool, loeschen);
  QFETCH(QString, text);
  TSuche f;
  f.Zeige();
  f.SucheText("arzt");
  const QByteArray vorher = Pruefsumme(f.Datei());
  const QStringList tagebuch = f.Tagebuch();
  TSuche::TKategorieFrage a;
  {
    TFortschrittsKlick klick(text);
    if (loeschen)
      f.u.sink.NaechsteAntwort(true);
    else
      f.AntworteKategorie(3, a);
    f.Klick(loeschen ? "btnDelete" : "btnChgKat");
    QVERIFY(klick.gesehen);
    QCOMPARE(klick.knopf, QStringLiteral("Abbrechen"));
    QCOMPARE(klick.eltern, f.d.get());
    QCOMPARE(klick.modalitaet, Qt::WindowModal);
  }
  QCOMPARE(f.Infos(), QStringList{"Die Änderung wurde abgebrochen; es wurde nichts geändert."});
  QVERIFY(f.Fehler().isEmpty());
  QCOMPARE(Pruefsumme(f.Datei()), vorher);
  QCOMPARE(f.Tagebuch(), tagebuch);
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  // Not stopped, it changes them.
  if (loeschen)
    f.u.sink.NaechsteAntwort(true);
  else
    f.AntworteKategorie(3, a);
  f.Klick(loeschen ? "btnDelete" : "btnChgKat");
  const QStringList danach = loeschen
                                 ? QStringList{"1|5", "4|3", "5|3", "6|1", "7|22"}
                                 : QStringList{"1|5", "2|4", "3|4", "4|3", "5|3", "6|1", "7|22"};
  QCOMPARE(f.Tagebuch(), danach);
  f.Klick("btnBack");
}

// The bulk actions bind the values the search bound: a text that once ended the quoted literal
// early still changes exactly the entries that were found.
void TestDlgSuchen::massenaenderungGebunden_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("loeschen");  // else: category 10
  QTest::addColumn<QStringList>("indizes");
  QTest::addColumn<QStringList>("tagebuch");
  const QString nul(QChar(0)), hoch(QChar(0xD800));
  const QString mitNul = "arzt" + nul + "' OR '1'='1";
  const QString mitSurrogat = "x" + hoch + "' OR '1'='1";
  const QStringList alle{"1|5", "2|2", "3|5", "4|3", "5|3", "6|1", "7|22", "8|4"};
  // SQLite's LIKE ends the pattern at a NUL: the text before it is searched.
  QTest::newRow("Nullzeichen, löschen") << mitNul << true << QStringList{"3", "2"}
                                        << QStringList{"1|5", "4|3", "5|3", "6|1", "7|22", "8|4"};
  QTest::newRow("Nullzeichen, Kategorie")
      << mitNul << false << QStringList{"3", "2"}
      << QStringList{"1|5", "2|10", "3|10", "4|3", "5|3", "6|1", "7|22", "8|4"};
  // The lone surrogate is bound as U+FFFD, as the program stores it.
  QTest::newRow("Surrogat vor Apostroph, löschen")
      << mitSurrogat << true << QStringList{"8"} << alle.mid(0, 7);
  QTest::newRow("Surrogat vor Apostroph, Kategorie")
      << mitSurrogat << false << QStringList{"8"}
      << QStringList{"1|5", "2|2", "3|5", "4|3", "5|3", "6|1", "7|22", "8|10"};
}

void TestDlgSuchen::massenaenderungGebunden() {
  QFETCH(QString, text);
  QFETCH(bool, loeschen);
  QFETCH(QStringList, indizes);
  QFETCH(QStringList, tagebuch);
  TSuche f;
  f.Schreibe({"INSERT INTO TAGEBUCH VALUES(8,'2024-01-01',4,'x\uFFFD'' OR ''1''=''1')"});
  f.Zeige();
  f.Schalte("chbSuEreignis", true);
  f.Text()->setText(text);
  QCOMPARE(f.Text()->text(), text);
  f.Klick("btnSuchen");
  QCOMPARE(f.Indizes(), indizes);
  TSuche::TKategorieFrage a;
  if (loeschen)
    f.u.sink.NaechsteAntwort(true);
  else
    f.AntworteKategorie(9, a);
  f.Klick(loeschen ? "btnDelete" : "btnChgKat");
  QCOMPARE(a.gezeigt, !loeschen);
  QVERIFY(f.Fehler().isEmpty());
  QCOMPARE(f.Tagebuch(), tagebuch);
  f.Klick("btnBack");
  QCOMPARE(f.Tagebuch(), tagebuch);
}

namespace {
int KeinBegin(void*, int code, const char* a1, const char*, const char*, const char*) {
  return code == SQLITE_TRANSACTION && qstrcmp(a1, "BEGIN") == 0 ? SQLITE_DENY : SQLITE_OK;
}
}  // namespace

// Every bulk change begins its own write at the calendar's door, and a BEGIN that fails is a
// failure of that action: nothing is written outside one.
void TestDlgSuchen::beginFehlgeschlagen_data() {
  QTest::addColumn<bool>("loeschen");
  QTest::addColumn<QString>("fehler");
  QTest::newRow("löschen") << true << "Fehler beim Löschen der Suchergebnisse:";
  QTest::newRow("Kategorie") << false << "Fehler beim Ändern der Kategorie:";
}

void TestDlgSuchen::beginFehlgeschlagen() {
  QFETCH(bool, loeschen);
  QFETCH(QString, fehler);
  TSuche f;
  f.Zeige();
  f.SucheText("arzt");
  const QStringList vorher = f.Tagebuch();
  sqlite3* h = Tkdmod::Handle(f.u.mod->suchConn());
  QVERIFY(h);
  sqlite3_set_authorizer(h, &KeinBegin, nullptr);
  TSuche::TKategorieFrage b;
  if (loeschen)
    f.u.sink.NaechsteAntwort(true);
  else
    f.AntworteKategorie(0, b);
  f.Klick(loeschen ? "btnDelete" : "btnChgKat");
  QCOMPARE(b.gezeigt, !loeschen);
  QCOMPARE(f.Fehler(), QStringList{fehler + CRLF + "not authorized"});
  QCOMPARE(f.Tagebuch(), vorher);
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  // Allowed again, the same change goes through.
  sqlite3_set_authorizer(h, nullptr, nullptr);
  f.u.sink.Leeren();
  TSuche::TKategorieFrage a;
  f.AntworteKategorie(9, a);
  f.Klick("btnChgKat");
  QVERIFY(a.gezeigt);
  QVERIFY(f.Fehler().isEmpty());
  QCOMPARE(f.Tagebuch(), (QStringList{"1|5", "2|10", "3|10", "4|3", "5|3", "6|1", "7|22"}));
  f.Klick("btnBack");
  QCOMPARE(f.Tagebuch(), (QStringList{"1|5", "2|10", "3|10", "4|3", "5|3", "6|1", "7|22"}));
}

void TestDlgSuchen::hilfe() {
  TSuche f;
  f.Zeige();
  f.SucheText("arzt");
  f.Zeile(1);
  const QByteArray vorher = Pruefsumme(f.Datei());
  f.Klick("btnHilfe");
  QCOMPARE(f.u.sink.meldungen.size(), 1);
  // Real help: the fields, the wildcards, the bulk changes.
  const QString hilfe = f.Infos().value(0);
  for (const char* teil : {"„...Datum“", "„...Kategorie“", "„...Ereignis“", "% für beliebig viele",
                           "_ für genau eines", "Doppelklick", "„Löschen“", "„Kategorie“"})
    QVERIFY2(hilfe.contains(QString::fromUtf8(teil)), teil);
  QCOMPARE(f.Label(), QStringLiteral("Eintrag 2 von 2, Index: 2"));
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  QVERIFY(f.d->isVisible());
  f.Klick("btnBack");
  QCOMPARE(Pruefsumme(f.Datei()), vorher);
}

// "Drucken" prints exactly the found entries over several pages: every page with the header
// and its page number, long texts wrapped, no entry torn over a page break, no day heading
// alone at the bottom of a page.
void TestDlgSuchen::drucken() {
  TSuche f;
  QStringList sql;
  const QString fuell =
      "Ein langer Text, der über die ganze Breite der Seite reicht und umbrochen werden muss, "
      "damit er innerhalb der Ränder bleibt.";
  int n = 100;
  for (int tag = 1; tag <= 12; ++tag)
    for (int k = 1; k <= 5; ++k, ++n)
      sql << QString("INSERT INTO TAGEBUCH VALUES(%1,'2024-12-%2',%3,'Lang%1 %4\\n%4 Ende%1')")
                 .arg(n)
                 .arg(tag + 12, 2, 10, QChar('0'))
                 .arg(k)
                 .arg(fuell);
  f.Schreibe(sql);
  f.Zeige();
  f.SucheText("lang");
  QCOMPARE(f.d->SuchAnzahl(), 60);
  const QString pdf = f.u.Pfad("suche.pdf");
  TPdfVorschau vorschau(pdf);
  const QByteArray vorher = Pruefsumme(f.Datei());
  f.Klick("btnDrucken");
  QCOMPARE(vorschau.gezeigt, 1);
  QCOMPARE(f.u.sink.meldungen.size(), 0);
  QCOMPARE(Pruefsumme(f.Datei()), vorher);

  const QStringList seiten = PdfSeiten(pdf);
  QVERIFY2(seiten.size() >= 3, qPrintable(QString::number(seiten.size())));
  QSet<int> gesehen;
  QString ganz;
  for (int s = 0; s < seiten.size(); ++s) {
    const QStringList z = PdfZeilen(seiten[s]);
    QCOMPARE(z.first(), QString("Zeitfalke — privat.db — 60 gefundene Einträge"));
    QCOMPARE(z.last(), QString("Seite %1 von %2").arg(s + 1).arg(seiten.size()));
    // The last printed row above the footer is never a day's heading or holiday.
    const QString unten = z.at(z.size() - 2);
    QVERIFY2(!unten.contains("Dezember 2024") && unten != "Heiligabend", qPrintable(unten));
    for (int e = 100; e < 160; ++e) {
      const bool anfang = seiten[s].contains(QString("Lang%1 ").arg(e));
      const bool ende = seiten[s].contains(QString("Ende%1").arg(e));
      QCOMPARE(ende, anfang);  // whole on this page, or not on it at all
      if (anfang) gesehen << e;
    }
    ganz += seiten[s];
  }
  QCOMPARE(gesehen.size(), 60);
  QVERIFY(!ganz.contains("Zahnarzt"));  // not found, not printed
  // Day headings in the order of the days, each with its holidays.
  QVERIFY(ganz.indexOf("Freitag, 13. Dezember 2024") < ganz.indexOf("Dienstag, 24. Dezember 2024"));
  QVERIFY(ganz.contains("Dienstag, 24. Dezember 2024\nHeiligabend\n"));
  // The category stands before the entry, and the long line is wrapped: its end is on a row
  // of its own.
  QVERIFY(ganz.contains("Arbeit: Lang100 Ein langer Text"));
  for (const QString& zeile : ganz.split('\n'))
    QVERIFY2(!(zeile.contains("Lang") && zeile.contains("Ränder bleibt.")), qPrintable(zeile));
}

// "Exportieren" writes the found entries, in the format and to the file chosen.
void TestDlgSuchen::exportieren() {
  TSuche f;
  f.Zeige();
  QVERIFY(!f.Teil("btnExportieren")->isEnabled());
  f.SucheText("arzt");
  QVERIFY(f.Teil("btnExportieren")->isEnabled());
  const QString ziel = f.u.Pfad("gefunden.json");
  bool gezeigt = false;
  QTimer::singleShot(0, f.d.get(), [&] {
    auto* w = f.d->findChild<QDialog*>("DlgAusgabe");
    if (!w || !w->isVisible()) return;
    gezeigt = true;
    QCOMPARE(::Teil<QLabel>(w, "lbWas")->text(), QString("die 2 gefundenen Einträge der Suche"));
    ::Teil<QComboBox>(w, "cobFormat")->setCurrentIndex(3);
    auto* edi = ::Teil<QLineEdit>(w, "ediZiel");
    edi->clear();
    QTest::keyClicks(edi, ziel);
    QTest::mouseClick(::Teil<QPushButton>(w, "btnExportieren"), Qt::LeftButton);
  });
  f.Klick("btnExportieren");
  QVERIFY(gezeigt);
  QCOMPARE(f.Infos(), QStringList{"Die Einträge sind exportiert nach „" + ziel + "“."});
  QFile d(ziel);
  QVERIFY(d.open(QIODevice::ReadOnly));
  const QByteArray json = d.readAll();
  QVERIFY2(json.startsWith("[\n{\"index\":3,\"datum\":\"2021-03-01\""), json.constData());
  QVERIFY(
      json.contains("{\"index\":2,\"datum\":\"2022-07-23\",\"kategorie\":2,"
                    "\"kategorieName\":\"Arzt\",\"text\":\"Arzt\\nBlutwerte\"}"));
  QCOMPARE(json.count("\"index\""), 2);
}

void TestDlgSuchen::exportEndung_data() {
  QTest::addColumn<int>("format");  // 0 Markdown, 1 Text, 2 HTML, 3 JSON, 4 CSV
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("wahl");       // -1: not asked
  QTest::addColumn<QString>("datei");  // empty: nothing written
  QTest::newRow("andere Endung, die des Formats") << 0 << "privat.csv" << 0 << "privat.md";
  QTest::newRow("andere Endung, wie getippt") << 0 << "privat.csv" << 1 << "privat.csv";
  QTest::newRow("andere Endung, abgebrochen") << 0 << "privat.csv" << 2 << "";
  QTest::newRow("ohne Endung") << 0 << "privat" << -1 << "privat.md";
  QTest::newRow("Punkt am Ende") << 3 << "privat." << -1 << "privat.json";
  QTest::newRow("Punkt im Namen") << 2 << "bericht 1.5" << -1 << "bericht 1.5.html";
  QTest::newRow("passende Endung") << 4 << "privat.csv" << -1 << "privat.csv";
  QTest::newRow("passende Endung, groß") << 1 << "privat.TXT" << -1 << "privat.TXT";
}

// The file's extension follows the format chosen: added when missing, asked about when it is
// another format's.
void TestDlgSuchen::exportEndung() {
  QFETCH(int, format);
  QFETCH(QString, name);
  QFETCH(int, wahl);
  QFETCH(QString, datei);
  TSuche f;
  f.Zeige();
  f.SucheText("arzt");
  if (wahl >= 0) f.u.sink.NaechsteWahl(wahl);
  bool offen = false;
  QTimer::singleShot(0, f.d.get(), [&] {
    auto* w = f.d->findChild<QDialog*>("DlgAusgabe");
    if (!w || !w->isVisible()) return;
    ::Teil<QComboBox>(w, "cobFormat")->setCurrentIndex(format);
    auto* edi = ::Teil<QLineEdit>(w, "ediZiel");
    edi->clear();
    QTest::keyClicks(edi, f.u.Pfad(name));
    QTest::mouseClick(::Teil<QPushButton>(w, "btnExportieren"), Qt::LeftButton);
    offen = w->isVisible();
    if (offen) {
      QCOMPARE(edi->text(), f.u.Pfad(name));
      ::Teil<QPushButton>(w, "btnAbbrechen")->click();
    }
  });
  f.Klick("btnExportieren");
  QCOMPARE(f.Fragen(),
           wahl < 0 ? QStringList()
                    : QStringList{"Die Datei „privat.csv“ endet auf „.csv“, das gewählte Format "
                                  "ist aber Markdown („.md“)."});
  QCOMPARE(offen, datei.isEmpty());
  QDir ordner(f.u.dir.path());
  QStringList geschrieben = ordner.entryList(QDir::Files);
  geschrieben.removeAll("privat.db");
  geschrieben.removeAll("Zeitfalke.xml");
  QCOMPARE(geschrieben, datei.isEmpty() ? QStringList() : QStringList{datei});
  if (!datei.isEmpty())
    QCOMPARE(f.Infos(),
             QStringList{"Die Einträge sind exportiert nach „" + f.u.Pfad(datei) + "“."});
}

void TestDlgSuchen::konfiguration() {
  TSuche f;
  f.Zeige();
  f.Schalte("chbSuDatum", true);
  f.Klick("rabVonBis");
  f.Schalte("chbSuKatego", true);
  f.Schalte("chbSuEreignis", false);
  f.d->resize(700, 500);
  f.d->move(120, 90);
  f.Klick("btnBack");
  TXMLPropStorage xml(QStringLiteral("Suchen"));
  xml.setFileName(f.u.Pfad("Zeitfalke.xml"));
  QVERIFY(xml.Restore());
  QCOMPARE(xml.ReadInteger("Width", 0), 700);
  QCOMPARE(xml.ReadInteger("Height", 0), 500);
  QVERIFY(xml.HatWert("Left"));
  QVERIFY(xml.HatWert("Top"));
  const QStringList an{"chbSuDatum", "chbSuKatego", "rabVonBis"};
  for (const char* n : {"chbSuEreignis", "chbSuDatum", "chbSuKatego", "rabGleich", "rabGroesser",
                        "rabKleiner", "rabVonBis"})
    QCOMPARE(xml.ReadString(n + QString(".Checked")),
             an.contains(n) ? QString("True") : QString("False"));

  f.d.reset();
  f.Zeige();
  QCOMPARE(f.d->size(), QSize(700, 500));
  QCOMPARE(f.d->pos(), QPoint(xml.ReadInteger("Left", 0), xml.ReadInteger("Top", 0)));
  QVERIFY(f.Teil<QCheckBox>("chbSuDatum")->isChecked());
  QVERIFY(f.Teil<QCheckBox>("chbSuKatego")->isChecked());
  QVERIFY(!f.Teil<QCheckBox>("chbSuEreignis")->isChecked());
  QVERIFY(f.Teil<QRadioButton>("rabVonBis")->isChecked());
  QVERIFY(f.Teil("dccDatumBis")->isEnabled());
  QVERIFY(!f.Text()->isEnabled());
  QCOMPARE(QApplication::focusWidget(), f.Teil("btnSuchen"));
}

// A calendar of 100,000 entries with long texts: the engine counts, the grid fetches only what
// it shows, and the bulk delete is one statement.
void TestDlgSuchen::grosserKalender() {
  TSuche f;
  f.Schreibe(
      {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
       "INSERT INTO TAGEBUCH SELECT i + 100, printf('%04d-%02d-%02d', 2000 + i % 20, "
       "1 + i % 12, 1 + i % 28), 1 + i % 22, 'Eintrag ' || i || ' ' || "
       "replace(hex(zeroblob(200)), '0', 'x') FROM n"});
  f.Zeige();
  f.Schalte("chbSuEreignis", false);
  f.Klick("btnSuchen");
  QCOMPARE(f.d->SuchAnzahl(), 100007);
  QCOMPARE(f.Label(), QStringLiteral("Eintrag 1 von 100007, Index: 1"));
  QVERIFY(f.Raster()->model()->rowCount() < 1000);
  QTest::keyClick(f.Raster(), Qt::Key_PageDown);
  QVERIFY(f.d->aktSrchRecord() > 1);

  f.SucheText("Eintrag 9999");  // 9999 and 99990 to 99999
  QCOMPARE(f.d->SuchAnzahl(), 11);
  f.u.sink.NaechsteAntwort(true);
  f.Klick("btnDelete");
  QVERIFY(f.Fehler().isEmpty());
  QCOMPARE(f.Db("SELECT count(*) FROM TAGEBUCH"), QStringList{"99996"});
  QCOMPARE(f.Db("SELECT count(*) FROM TAGEBUCH WHERE EREIGNIS LIKE '%Eintrag 9999%'"),
           QStringList{"0"});
}

void TestDlgSuchen::ausDemHauptfenster() {
  // Wired as the program runs: the main window closes its calendar, shows the dialog
  // modally, then goes to the handed-back entry.
  TProgramm p;
  Tkdmod& mod = p.programm->datenmodul();
  TzfMainForm* w = p.w;
  TDlgSuchen& DlgSuchen = *p.suchen;
  const QString& datei = p.datei;
  TAufzeichnungSink& sink = p.sink;
  QVERIFY(mod.kalConn().isOpen());
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dazu");
    db.setDatabaseName(datei);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(
        q.exec("UPDATE TAGEBUCH SET DATUM = '2019-02-28', EREIGNIS = 'Umzug\\nKisten' "
               "WHERE TAGINDEX = 2"));
  }
  QSqlDatabase::removeDatabase("dazu");

  bool kalenderRuht = false, modal = false;
  QTimer::singleShot(0, &DlgSuchen, [&] {
    // The window's connection stays open, idle: it holds no lock while the dialog writes.
    kalenderRuht = mod.kalConn().isOpen() && !Tkdmod::InTransaktion(mod.kalConn());
    modal = DlgSuchen.isModal() && DlgSuchen.isVisible();
    QLineEdit* text = Teil<QLineEdit>(&DlgSuchen, "tfEreignis");
    text->setFocus(Qt::MouseFocusReason);
    TastenText(text, "umzug");
    QTest::keyClick(text, Qt::Key_Return);
    QTest::mouseClick(Teil<QPushButton>(&DlgSuchen, "btnBack"), Qt::LeftButton);
  });
  QTest::mouseClick(Teil<QPushButton>(w, "bbt_Suchen"), Qt::LeftButton);
  QVERIFY(kalenderRuht);
  QVERIFY(modal);
  QVERIFY(!mod.suchConn().isOpen());
  QVERIFY(mod.kalConn().isOpen());
  QCOMPARE(w->dzfal()->KalDatum(), QDate(2019, 2, 28));
  QCOMPARE(Teil<QPlainTextEdit>(w, "mem_Tageseintrag")->toPlainText(),
           QStringLiteral("Umzug\nKisten"));
  QCOMPARE(Teil<QLabel>(w, "lab_AktKalEintrag")->text(),
           QStringLiteral("Eintrag 1 von 1, Index: 2"));

  // Nothing found: the panel's date stays and its first entry is shown.
  QTimer::singleShot(0, &DlgSuchen, [&] {
    QTest::keyClick(Teil<QLineEdit>(&DlgSuchen, "tfEreignis"), Qt::Key_X);
    QTest::keyClick(Teil<QLineEdit>(&DlgSuchen, "tfEreignis"), Qt::Key_Return);
    DlgSuchen.close();
  });
  w->dzfal()->setKalDatum(QDate(2024, 5, 1));
  QTest::mouseClick(Teil<QPushButton>(w, "bbt_Suchen"), Qt::LeftButton);
  QCOMPARE(w->dzfal()->KalDatum(), QDate(2024, 5, 1));
  QCOMPARE(Teil<QLabel>(w, "lab_AktKalEintrag")->text(),
           QStringLiteral("Eintrag 1 von 2, Index: 1"));
  QVERIFY(sink.meldungen.isEmpty());

  // A double-click on a hit goes to its day, as "Beenden" does.
  bool geschlossen = false;
  QTimer::singleShot(0, &DlgSuchen, [&] {
    QLineEdit* text = Teil<QLineEdit>(&DlgSuchen, "tfEreignis");
    text->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    TastenText(text, "umzug");
    QTest::keyClick(text, Qt::Key_Return);
    QTableView* g = Teil<QTableView>(&DlgSuchen, "dbgSuchen");
    const QPoint mitte = g->visualRect(g->model()->index(0, 1)).center();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, mitte);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, mitte);
    geschlossen = !DlgSuchen.isVisible();
    if (!geschlossen) DlgSuchen.close();
  });
  QTest::mouseClick(Teil<QPushButton>(w, "bbt_Suchen"), Qt::LeftButton);
  QVERIFY(geschlossen);
  QCOMPARE(w->dzfal()->KalDatum(), QDate(2019, 2, 28));
  QCOMPARE(Teil<QLabel>(w, "lab_AktKalEintrag")->text(),
           QStringLiteral("Eintrag 1 von 1, Index: 2"));
  QVERIFY(sink.meldungen.isEmpty());
  p.programm.reset();
  QVERIFY(!kdmod);
}

// SIGTERM while the dialog deletes: the signal handler closes the top dialog (the progress,
// which stops the delete) and then the window. The window waits until the search dialog could
// close after the rollback; nothing is deleted.
void TestDlgSuchen::beendenWaehrendMassenaenderung() {
  TProgramm p;
  TzfMainForm* w = p.w;
  TDlgSuchen& DlgSuchen = *p.suchen;
  const QString& datei = p.datei;
  TAufzeichnungSink& sink = p.sink;
  TFortschritt::setTakt(0);
  TFortschrittsDialog::setVerzoegerung(0);
  bool signal = false;
  QTimer schau;
  QObject::connect(&schau, &QTimer::timeout, &DlgSuchen, [&] {
    auto* d = DlgSuchen.findChild<QProgressDialog*>("dlgFortschritt");
    if (!d || !d->isVisible() || d->labelText() != "Die Einträge werden gelöscht …") return;
    schau.stop();
    signal = true;
    // What the signal handler does.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != w) modal->close();
    QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
  });
  QTimer::singleShot(0, &DlgSuchen, [&] {
    QTest::mouseClick(Teil<QPushButton>(&DlgSuchen, "btnSuchen"), Qt::LeftButton);
    sink.NaechsteAntwort(true);
    schau.start(0);
    QTest::mouseClick(Teil<QPushButton>(&DlgSuchen, "btnDelete"), Qt::LeftButton);
  });
  QTest::mouseClick(Teil<QPushButton>(w, "bbt_Suchen"), Qt::LeftButton);
  QVERIFY(signal);
  QTRY_VERIFY(!w->isVisible());
  QVERIFY(!DlgSuchen.isVisible());
  QCOMPARE(sink.Texte(TMeldungArt::Info),
           QStringList{"Die Änderung wurde abgebrochen; es wurde nichts geändert."});
  QCOMPARE(Zeilen(datei, "SELECT count(*) FROM TAGEBUCH"), QStringList{"3"});
  TFortschritt::setTakt(50);
  TFortschrittsDialog::setVerzoegerung(400);
}

// Every control has a name a screen reader can say; Tab goes through the form as it is laid out.
void TestDlgSuchen::zugang() {
  TSuche t;
  t.Zeige();
  QWidget* form = t.d.get();
  QCOMPARE(OhneNamen(form), QStringList());
  // With the three conditions ticked every field is reachable. The radio buttons are one
  // stop (the arrow keys choose among them), a date edit one stop per part of the date.
  for (const char* n : {"chbSuDatum", "chbSuKatego", "chbSuEreignis"}) t.Schalte(n, true);
  t.Klick("rabVonBis");
  QCOMPARE(OhneNamen(form), QStringList());
  QCOMPARE(
      TabFolge(::Teil(form, "chbSuDatum")),
      (QStringList{"chbSuDatum", "chbSuKatego", "chbSuEreignis", "rabVonBis", "dccDatumVon",
                   "dccDatumVon", "dccDatumVon", "dccDatumBis", "dccDatumBis", "dccDatumBis",
                   "cobKategorie", "tfEreignis", "dbgSuchen", "btnSuchen", "btnHilfe", "btnBack"}));
}

// A copy made ahead runs only when a core would idle otherwise: beside other tests it can take
// long.
constexpr int kBeiLast = 120000;

// The backup a bulk change needs is made while the hits are shown; the click takes that very
// file, whether it is done already or not. Nothing of it stays when no change followed.
void TestDlgSuchen::sicherungVorbereitet_data() {
  QTest::addColumn<bool>("gelesen");
  QTest::addColumn<bool>("loeschen");
  QTest::newRow("gelesen, dann gelöscht") << true << true;
  QTest::newRow("sofort gelöscht") << false << true;
  QTest::newRow("nur gesucht") << true << false;
}

void TestDlgSuchen::sicherungVorbereitet() {
  QFETCH(bool, gelesen);
  QFETCH(bool, loeschen);
  TProgramm p;
  const QString ordner = SicherungsOrdner(p.datei);
  const auto versteckte = [&ordner] {
    return QDir(ordner).entryInfoList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
  };
  const qsizetype vorher = ListeSicherungen(p.datei).size();
  QVERIFY(vorher > 0);  // the one before the first write of the run
  QFileInfoList vorbereitet;
  ino_t inode = 0;
  QTimer::singleShot(0, p.suchen, [&] {
    Teil<QCheckBox>(p.suchen, "chbSuEreignis")->setChecked(false);
    QTest::mouseClick(Teil<QPushButton>(p.suchen, "btnSuchen"), Qt::LeftButton);
    if (gelesen) {
      QTRY_VERIFY_WITH_TIMEOUT(p.w->Sicherungen().VorbereitungFertig(p.datei), kBeiLast);
      vorbereitet = versteckte();
      struct stat st {};
      if (vorbereitet.size() == 1 &&
          ::stat(QFile::encodeName(vorbereitet[0].absoluteFilePath()).constData(), &st) == 0)
        inode = st.st_ino;
    }
    if (loeschen) {
      p.sink.NaechsteAntwort(true);
      QTest::mouseClick(Teil<QPushButton>(p.suchen, "btnDelete"), Qt::LeftButton);
    }
    QTest::mouseClick(Teil<QPushButton>(p.suchen, "btnBack"), Qt::LeftButton);
  });
  QTest::mouseClick(Teil<QPushButton>(p.w, "bbt_Suchen"), Qt::LeftButton);
  QCOMPARE(p.sink.Texte(TMeldungArt::Fehler), QStringList{});
  QCOMPARE(Zeilen(p.datei, "SELECT count(*) FROM TAGEBUCH"), QStringList{loeschen ? "0" : "3"});
  QTRY_COMPARE(versteckte(), QFileInfoList{});
  const QList<TSicherung> danach = ListeSicherungen(p.datei);
  if (gelesen) {
    QCOMPARE(vorbereitet.size(), 1);
    QVERIFY(vorbereitet[0].fileName().endsWith(".teil"));
  }
  if (!loeschen) {
    QCOMPARE(danach.size(), vorher);
    return;
  }
  QCOMPARE(danach.size(), vorher + 1);
  QCOMPARE(Zeilen(danach[0].datei, "SELECT count(*) FROM TAGEBUCH"), QStringList{"3"});
  QCOMPARE(danach[0].anlass, TSicherungsAnlass::VieleEintraege);
  if (gelesen) {
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(danach[0].datei).constData(), &st), 0);
    QCOMPARE(st.st_ino, inode);
  }
}

// An encrypted calendar's search index is encrypted as well: the search finds through it what
// the plain one finds, a change of the found entries goes through and keeps it current, and the
// index is no file that SQLite reads without the key.
void TestDlgSuchen::verschluesselt() {
  TSuche f;
  SchreibeKalenderNeu(f.Datei(), TKalenderGeheimnis::AusPasswort("pw"));
  f.Zeige();
  TextIndex::StarteBau(f.Datei());
  TextIndex::WarteAufBau();
  QVERIFY(TextIndex::Aktuell(f.Datei()));
  f.SucheText("arzt");
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  f.SucheText("euro");
  QCOMPARE(f.Indizes(), QStringList{"5"});
  f.SucheText("arzt");
  TSuche::TKategorieFrage a;
  f.AntworteKategorie(3, a);
  f.Klick("btnChgKat");
  QVERIFY(a.gezeigt);
  QCOMPARE(f.Fehler(), QStringList());
  QCOMPARE(f.Indizes(), (QStringList{"3", "2"}));
  QCOMPARE(f.Raster()->model()->index(0, 2).data(Qt::EditRole).toString(), QStringLiteral("4"));
  QVERIFY(TextIndex::Aktuell(f.Datei()));
  QFile index(TextIndex::IndexDatei(f.Datei()));
  QVERIFY(index.open(QIODevice::ReadOnly));
  QVERIFY(!index.read(16).startsWith("SQLite format 3"));
  f.d.reset();
  KryptoVfs::VergissAlle();
}

QTEST_MAIN(TestDlgSuchen)
#include "test_dlgsearchdb.moc"
