#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/backup/sicherung.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/uhr.h"
#include "fortschrittklick.h"
#include "gui/common/dateidialoge.h"
#include "gui/dialogs/dlgsicherungen.h"
#include "gui/mainwindow/programm.h"
#include "gui/mainwindow/zfmain.h"
#include "guitest.h"
#include "testumgebung.h"

namespace {
const QDate MAI1(2024, 5, 1);

// The program as it runs, with scripted file dialogs and message boxes, its configuration and
// its backups in folders of their own, and a calendar a.db with one entry typed in.
struct TProgramm {
  TProgramm() : altKonfig(qgetenv("XDG_CONFIG_HOME")), altDaten(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_CONFIG_HOME", Pfad("cfg").toUtf8());
    qputenv("XDG_DATA_HOME", Pfad("daten").toUtf8());
    SetzeUhr(QDateTime(MAI1, QTime(13, 45)));
    p = std::make_unique<TZeitfalkeProgramm>(&dialoge, &sink);
    w = &p->zfMainForm();
    ZeigeAktiv(w);
  }
  ~TProgramm() {
    p.reset();
    SetzeUhr(QDateTime());
    qputenv("XDG_CONFIG_HOME", altKonfig);
    qputenv("XDG_DATA_HOME", altDaten);
  }
  QString Pfad(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  QPlainTextEdit* Editor() const { return Teil<QPlainTextEdit>(w, "mem_Tageseintrag"); }
  void Tippe(const QString& text) {
    Editor()->setFocus(Qt::MouseFocusReason);
    Editor()->moveCursor(QTextCursor::End);
    TastenText(Editor(), text);
    Teil(w, "bbt_DBOpen")->setFocus(Qt::TabFocusReason);
  }
  void Befehl(const char* name) { w->findChild<QAction*>(QLatin1StringView(name))->trigger(); }
  // Runs the backup command; `im` acts in the shown dialog, which must close at its end.
  void Sicherungen(const std::function<void(TdlgSicherungen&)>& im) {
    TdlgSicherungen& d = p->dlgSicherungen();
    bool gezeigt = false;
    // Waiting for a copy lets timers run before the dialog shows: act once it is there.
    QTimer warte;
    warte.setInterval(5);
    QObject::connect(&warte, &QTimer::timeout, &d, [&] {
      if (!d.isVisible()) return;
      warte.stop();
      gezeigt = d.isModal();
      im(d);
      if (d.isVisible()) d.reject();
    });
    warte.start();
    Befehl("acliSicherungen");
    QVERIFY(gezeigt);
  }
  QStringList Zeilen(const TdlgSicherungen& d) const {
    QStringList r;
    const auto* t = Teil<QTableWidget>(&d, "tabSicherungen");
    for (int i = 0; i < t->rowCount(); ++i) {
      QStringList z;
      for (int s : {0, 2, 3}) z << t->item(i, s)->text();
      r << z.join('|');
    }
    return r;
  }

  QTemporaryDir dir;
  QByteArray altKonfig, altDaten;
  TSkriptDateiDialoge dialoge;
  TAufzeichnungSink sink;
  std::unique_ptr<TZeitfalkeProgramm> p;
  TzfMainForm* w = nullptr;
};

QString Lokal(int stunde, int minute) {
  return QDateTime(MAI1, QTime(stunde, minute)).toString("dd.MM.yyyy, HH:mm:ss");
}
}  // namespace

class TestDlgSicherungen : public QObject {
  Q_OBJECT

 private slots:
  void listeUndWiederherstellen();
  void alsKopieSpeichern();
  void ohneOffenenKalender();
  void keineSicherung();
  void schreibgeschuetzt();
  void wiederherstellenAbbrechen();
  void anlassUndPlatz();
  void ueberDemFenster();
};

// Opened read-only because another computer holds it: replacing it is a write like any other.
void TestDlgSicherungen::schreibgeschuetzt() {
  TProgramm f;
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  QTest::mouseClick(Teil<QPushButton>(f.w, "bbt_DBNeu"), Qt::LeftButton);
  f.Tippe("eins");
  f.Befehl("acliCloseDB");
  ErstelleSicherung(f.Pfad("a.db"), {}, QDateTime(MAI1, QTime(15, 0)));
  {
    QFile sperre(f.Pfad("a.db.lock"));
    QVERIFY(sperre.open(QIODevice::WriteOnly));
    sperre.write("4711\nzeitfalke\nlaptop\n0123\n0000\n");
  }
  f.sink.NaechsteWahl(0);
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  f.Befehl("acliOpenDB");
  QVERIFY(f.w->NurLesen());
  const QByteArray vorher = Pruefsumme(f.Pfad("a.db"));
  f.Sicherungen([&](TdlgSicherungen& d) {
    QVERIFY(!f.Zeilen(d).isEmpty());
    QVERIFY(Teil<QPushButton>(&d, "btnKopie")->isEnabled());
    QVERIFY(!Teil<QPushButton>(&d, "btnWiederherstellen")->isEnabled());
    QTest::keyClick(Teil<QTableWidget>(&d, "tabSicherungen"), Qt::Key_Return);
  });
  QCOMPARE(Pruefsumme(f.Pfad("a.db")), vorher);
}

void TestDlgSicherungen::listeUndWiederherstellen() {
  TProgramm f;
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  QTest::mouseClick(Teil<QPushButton>(f.w, "bbt_DBNeu"), Qt::LeftButton);
  f.Tippe("eins");  // first write: a copy of the empty calendar
  SetzeUhr(QDateTime(MAI1, QTime(14, 0)));
  f.Befehl("acliCloseDB");  // left after writing: a copy with "eins"
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  f.Befehl("acliOpenDB");
  SetzeUhr(QDateTime(MAI1, QTime(14, 30)));
  f.Tippe(" und zwei");  // not the first write of the run: no copy
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins und zwei"));

  QStringList liste;
  QString frage;
  f.sink.NaechsteAntwort(true);
  f.Sicherungen([&](TdlgSicherungen& d) {
    liste = f.Zeilen(d);
    QCOMPARE(d.windowTitle(), QStringLiteral("Zeitfalke — Sicherungen"));
    auto* t = Teil<QTableWidget>(&d, "tabSicherungen");
    QCOMPARE(t->currentRow(), 0);
    t->setFocus();
    QTest::keyClick(t, Qt::Key_Down);
    QTest::keyClick(t, Qt::Key_Up);
    QTest::mouseClick(Teil<QPushButton>(&d, "btnWiederherstellen"), Qt::LeftButton);
    QVERIFY(!d.isVisible());
  });
  QCOMPARE(liste, (QStringList{Lokal(14, 0) + "|1|0", Lokal(13, 45) + "|0|0"}));
  QCOMPARE(f.sink.Texte(TMeldungArt::Frage),
           QStringList{"Den Kalender „a.db“ durch die Sicherung vom " + Lokal(14, 0) +
                       " (1 Einträge, 0 Kontakte) ersetzen?\r\nDer jetzige Stand wird vorher "
                       "selbst gesichert."});
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
  // Reopened on the restored state, the day shown again.
  QVERIFY(f.p->datenmodul().kalConn().isOpen());
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins"));
  QCOMPARE(Teil<QLabel>(f.w, "lab_CalName")->text(), QStringLiteral("Kalender: a.db, 1 Einträge."));
  // The state replaced was kept first.
  const QList<TSicherung> danach = ListeSicherungen(f.Pfad("a.db"));
  QCOMPARE(danach.size(), 3);
  QCOMPARE(Zeilen(danach[0].datei, "SELECT EREIGNIS FROM TAGEBUCH"), QStringList{"eins und zwei"});
  QCOMPARE(danach[0].anlass, TSicherungsAnlass::Wiederherstellen);
}

// Stopped while the copy is written back: the calendar as it was, the dialog still open.
void TestDlgSicherungen::wiederherstellenAbbrechen() {
  TProgramm f;
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  QTest::mouseClick(Teil<QPushButton>(f.w, "bbt_DBNeu"), Qt::LeftButton);
  f.Tippe("eins");
  f.Tippe(" zwei");
  const QByteArray vorher = Pruefsumme(f.Pfad("a.db"));
  bool offen = false;
  QWidget* eltern = nullptr;
  QString knopf;
  f.sink.NaechsteAntwort(true);
  f.Sicherungen([&](TdlgSicherungen& d) {
    TFortschrittsKlick klick(QStringLiteral("Der Kalender wird wiederhergestellt …"));
    QTest::mouseClick(Teil<QPushButton>(&d, "btnWiederherstellen"), Qt::LeftButton);
    QVERIFY(klick.gesehen);
    eltern = klick.eltern;
    knopf = klick.knopf;
    offen = d.isVisible();
  });
  QCOMPARE(eltern, &f.p->dlgSicherungen());
  QCOMPARE(knopf, QStringLiteral("Abbrechen"));
  QVERIFY(offen);
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{"Die Wiederherstellung wurde abgebrochen; der Kalender ist unverändert."});
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
  QCOMPARE(Pruefsumme(f.Pfad("a.db")), vorher);
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins zwei"));
  for (const QString& n : QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden))
    QVERIFY2(!n.endsWith(".teil"), qPrintable(n));
}

void TestDlgSicherungen::alsKopieSpeichern() {
  TProgramm f;
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  QTest::mouseClick(Teil<QPushButton>(f.w, "bbt_DBNeu"), Qt::LeftButton);
  f.Tippe("eins");
  f.Tippe(" zwei");
  const QByteArray kalender = Pruefsumme(f.Pfad("a.db"));
  f.dialoge.NaechsteDatei(f.Pfad("alt.db"));
  f.Sicherungen([&](TdlgSicherungen& d) {
    QTest::mouseClick(Teil<QPushButton>(&d, "btnKopie"), Qt::LeftButton);
  });
  QCOMPARE(f.dialoge.aufrufe.last().name, QStringLiteral("a 2024_05_01 13_45.db"));
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{"Die Sicherung wurde als „" + f.Pfad("alt.db") + "“ gespeichert."});
  QCOMPARE(PruefeKalender(f.Pfad("alt.db")), QString());
  QCOMPARE(Zeilen(f.Pfad("alt.db"), "SELECT count(*) FROM TAGEBUCH"), QStringList{"0"});
  QCOMPARE(Pruefsumme(f.Pfad("a.db")), kalender);
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins zwei"));
}

// Without an open calendar, the user picks whose backups to see; a restore opens it.
void TestDlgSicherungen::ohneOffenenKalender() {
  TProgramm f;
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  QTest::mouseClick(Teil<QPushButton>(f.w, "bbt_DBNeu"), Qt::LeftButton);
  f.Tippe("eins");
  f.Befehl("acliCloseDB");
  QTRY_COMPARE(ListeSicherungen(f.Pfad("a.db")).size(), 2);
  // Broken meanwhile: the restore still works and keeps the broken file.
  QFile kaputt(f.Pfad("a.db"));
  QVERIFY(kaputt.open(QIODevice::WriteOnly | QIODevice::Truncate));
  kaputt.write(QByteArray(5000, 'x'));
  kaputt.close();
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  f.sink.NaechsteAntwort(true);
  f.Sicherungen([&](TdlgSicherungen& d) {
    QCOMPARE(d.Sicherungen().size(), 2);
    QTest::mouseClick(Teil<QPushButton>(&d, "btnWiederherstellen"), Qt::LeftButton);
  });
  QCOMPARE(f.dialoge.aufrufe.last().titel,
           QStringLiteral("Zeitfalke — Sicherungen welches Kalenders?"));
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins"));
  QVERIFY(QDir(SicherungsOrdner(f.Pfad("a.db"))).entryList({"*.beschaedigt"}).size() == 1);
}

void TestDlgSicherungen::keineSicherung() {
  TProgramm f;
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  QTest::mouseClick(Teil<QPushButton>(f.w, "bbt_DBNeu"), Qt::LeftButton);
  f.Sicherungen([&](TdlgSicherungen& d) {
    QCOMPARE(Teil<QLabel>(&d, "labKalender")->text(),
             "Vom Kalender „" + f.Pfad("a.db") + "“ gibt es noch keine Sicherung.");
    QVERIFY(!Teil<QPushButton>(&d, "btnWiederherstellen")->isEnabled());
    QVERIFY(!Teil<QPushButton>(&d, "btnKopie")->isEnabled());
  });
  QVERIFY(f.sink.meldungen.isEmpty());
}

// Each copy says why it was made, the dialog what all of them take; a copy made by hand joins
// the list at once.
void TestDlgSicherungen::anlassUndPlatz() {
  TProgramm f;
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  QTest::mouseClick(Teil<QPushButton>(f.w, "bbt_DBNeu"), Qt::LeftButton);
  f.Tippe("eins");
  SetzeUhr(QDateTime(MAI1, QTime(14, 0)));
  f.Befehl("acliCloseDB");
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  f.Befehl("acliOpenDB");
  SetzeUhr(QDateTime(MAI1, QTime(14, 30)));
  const auto anlaesse = [](const TdlgSicherungen& d) {
    QStringList r;
    const auto* t = Teil<QTableWidget>(&d, "tabSicherungen");
    for (int i = 0; i < t->rowCount(); ++i) r << t->item(i, 4)->text();
    return r;
  };
  const auto platz = [&f](int anzahl) -> QString {
    qint64 summe = 0;
    for (const TSicherung& s : ListeSicherungen(f.Pfad("a.db"))) summe += QFileInfo(s.datei).size();
    return QString::number(anzahl) + " Sicherungen, zusammen " + DatenGroesse(summe) +
           "; höchstens 4,0 GB werden behalten, die neueste Sicherung immer.";
  };
  QStringList vorher, nachher, zeilen;
  QString platzVorher, platzNachher;
  f.Sicherungen([&](TdlgSicherungen& d) {
    vorher = anlaesse(d);
    platzVorher = Teil<QLabel>(&d, "labPlatz")->text();
    QTest::mouseClick(Teil<QPushButton>(&d, "btnSichern"), Qt::LeftButton);
    nachher = anlaesse(d);
    zeilen = f.Zeilen(d);
    platzNachher = Teil<QLabel>(&d, "labPlatz")->text();
  });
  QVERIFY(f.sink.meldungen.isEmpty());
  QCOMPARE(vorher, (QStringList{"beim Schließen", "vor dem Schreiben"}));
  QCOMPARE(platzVorher.left(2), QStringLiteral("2 "));
  QCOMPARE(nachher, (QStringList{"von Hand", "beim Schließen", "vor dem Schreiben"}));
  QCOMPARE(zeilen.value(0), Lokal(14, 30) + "|1|0");
  QCOMPARE(platzNachher, platz(3));
  QCOMPARE(DatenGroesse(3 * 1024 * 1024 / 2), QStringLiteral("1,5 MB"));
}

// The dialog opens centred over the main window, not where it was last time (at first the
// screen's corner), also after the user moved it and in the next run; its size is kept.
void TestDlgSicherungen::ueberDemFenster() {
  TProgramm f;
  f.dialoge.NaechsteDatei(f.Pfad("a.db"));
  QTest::mouseClick(Teil<QPushButton>(f.w, "bbt_DBNeu"), Qt::LeftButton);
  // Shows the dialog over the window placed at `fenster`; where it opened and how large.
  struct TGezeigt {
    QRect rahmen, haupt;
    QSize groesse;
  };
  const auto zeige = [&f](const QPoint& fenster) {
    f.w->move(fenster);
    TGezeigt g;
    f.Sicherungen([&](TdlgSicherungen& d) {
      g.rahmen = d.frameGeometry();
      g.haupt = f.w->frameGeometry();
      g.groesse = d.size();
      // Moved away and made smaller by the user before it closes.
      d.move(0, 0);
      d.resize(500, 320);
    });
    return g;
  };
  const auto mittig = [](const TGezeigt& g) {
    const QPoint abstand = g.rahmen.center() - g.haupt.center();
    return std::abs(abstand.x()) <= 1 && std::abs(abstand.y()) <= 1;
  };
  TGezeigt g = zeige(QPoint(300, 200));
  QVERIFY(g.haupt.topLeft() != QPoint(0, 0));
  QVERIFY2(mittig(g), qPrintable(QDebug::toString(g.rahmen) + QDebug::toString(g.haupt)));
  g = zeige(QPoint(500, 320));
  QVERIFY2(mittig(g), qPrintable(QDebug::toString(g.rahmen) + QDebug::toString(g.haupt)));
  QCOMPARE(g.groesse, QSize(500, 320));
  // The next run reads the place and size stored at the close: only the size counts.
  f.p.reset();
  f.p = std::make_unique<TZeitfalkeProgramm>(&f.dialoge, &f.sink);
  f.w = &f.p->zfMainForm();
  ZeigeAktiv(f.w);
  if (!kdmod->Kalender().isDBOpen()) {
    f.dialoge.NaechsteDatei(f.Pfad("a.db"));
    f.Befehl("acliOpenDB");
  }
  g = zeige(QPoint(120, 90));
  QVERIFY2(mittig(g), qPrintable(QDebug::toString(g.rahmen) + QDebug::toString(g.haupt)));
  QCOMPARE(g.groesse, QSize(500, 320));
}

QTEST_MAIN(TestDlgSicherungen)
#include "test_dlgsicherungen.moc"
