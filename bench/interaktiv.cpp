// The window's interactive actions, measured in a process of their own through the real main
// window, dialogs and models (offscreen): the time from the call to the result a user sees.
// Prints one line per action: its key, a tab and the milliseconds of each round.
#include "interaktiv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "core/kalender/kaldatmod.h"
#include "core/krypto/kryptovfs.h"
#include "core/search/textindex.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "gui/common/dateidialoge.h"
#include "gui/dialogs/dlgcontacts.h"
#include "gui/dialogs/dlgsearchdb.h"
#include "gui/mainwindow/zfmain.h"
#include "gui/panel/dzeitfalke.h"

namespace {

class TFesteDatei : public TDateiDialoge {
 public:
  QString datei;
  QString Oeffnen(QWidget*, const QString&, const QString&, const QString&, const QString&,
                  const QString&) override {
    return datei;
  }
  QString Speichern(QWidget*, const QString&, const QString&, const QString&, const QString&,
                    const QString&) override {
    return {};
  }
};

template <class T = QWidget>
T* Teil(const QWidget* w, const char* name) {
  T* t = w->findChild<T*>(QLatin1StringView(name));
  if (!t) qFatal("no child %s", name);
  return t;
}

double Ms(const QElapsedTimer& t) {
  return double(t.nsecsElapsed()) / 1e6;
}

// Resident memory as the kernel counts it (`feld` VmRSS), or only the private part (RssAnon:
// without the pages of the mapped calendar file, which the page cache holds anyway).
long RssKiB(const char* feld = "VmRSS:") {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& z : f.readAll().split('\n'))
    if (z.startsWith(feld))
      return z.mid(qsizetype(std::strlen(feld))).trimmed().split(' ').value(0).toLong();
  return 0;
}

// The grid's first screenful, as the view asks for it when it paints.
void LeseErsteZeilen(QTableView* g) {
  auto* m = g->model();
  const int n = std::min(m->rowCount(), 30);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < m->columnCount(); ++c) m->data(m->index(r, c));
}

// Accepts the modal question that the next call shows (the target category).
void NimmNaechsteFrage() {
  QTimer::singleShot(0, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
  });
}

// The first open for writing: once its check has passed, the window adds its indexes and,
// when the text index is not current, builds that in the background; measured once they are.
double WarteAufIndex(const QString& kalender) {
  QElapsedTimer warte;
  warte.start();
  while (!Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn())) && warte.elapsed() < 300000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  while (!TextIndex::Aktuell(kalender) && warte.elapsed() < 3600000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    TextIndex::WarteAufBau();
  }
  return Ms(warte);
}

}  // namespace

int Interaktiv(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList a = QCoreApplication::arguments();
  // zfbench --interaktiv CALENDAR SEARCHWORD RUNS [WRITABLE-COPY | --erstes]
  //   [--schluessel-datei FILE]
  // --erstes: only the first open for writing, once per calendar (the window's indexes, the
  // text index); the measures run in a process of their own after it, as at every later start.
  const QString kal = a.value(2), wort = a.value(3);
  const bool erstes = a.value(5) == QStringLiteral("--erstes");
  const QString kopie = erstes ? QString() : a.value(5);
  const int laeufe = std::max(1, a.value(4).toInt());
  QTextStream aus(stdout);
  std::map<QString, std::vector<double>> mess;

  TAufzeichnungSink sink;
  TFesteDatei dateien;
  dateien.datei = kal;
  Tkdmod mod;
  kdmod = &mod;
  auto w = std::make_unique<TzfMainForm>(&dateien, &sink);
  // An encrypted calendar: its recovery key answers the window's question at every open, as the
  // user would type it.
  if (a.value(6) == QStringLiteral("--schluessel-datei")) {
    QFile f(a.value(7));
    if (!f.open(QIODevice::ReadOnly)) qFatal("no key file");
    const QByteArray schluessel = f.readLine().trimmed();
    KryptoVfs::setFrage([schluessel](const QString&, bool nochmal) {
      return nochmal ? nullptr : TKalenderGeheimnis::AusRohschluessel(schluessel);
    });
  }
  w->show();
  QCoreApplication::processEvents();
  // Children of the window, as the program makes them; they go with it.
  TDlgSuchen& suchen = *new TDlgSuchen(w.get());
  TdlgKontakte& kontakte = *new TdlgKontakte(w.get());

  QElapsedTimer t;
  if (erstes) {
    t.start();
    w->acliOpenDBExecute();
    const double ms = Ms(t);
    if (!kdmod->Kalender().isDBOpen()) qFatal("the calendar did not open");
    aus << "erstes-oeffnen-bis-index\t" << WarteAufIndex(kal) + ms << '\n';
    aus << "rss-erstes\t" << double(RssKiB()) / 1024.0 << '\n';
    w->acliCloseDBExecute();
    aus.flush();
    w.reset();
    kdmod = nullptr;
    return 0;
  }
  // Open and close; the first round fills caches and is not counted.
  for (int i = 0; i <= laeufe; ++i) {
    t.start();
    w->acliOpenDBExecute();
    const double ms = Ms(t);
    if (!kdmod->Kalender().isDBOpen()) qFatal("the calendar did not open");
    if (i > 0) mess[QStringLiteral("oeffnen")].push_back(ms);
    // A calendar not opened for writing before gets its indexes now.
    if (i == 0) WarteAufIndex(kal);
    if (i == laeufe) break;
    w->acliCloseDBExecute();
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  mess[QStringLiteral("rss")].push_back(double(RssKiB()) / 1024.0);
  mess[QStringLiteral("rss-anon")].push_back(double(RssKiB("RssAnon:")) / 1024.0);

  TDZeitfalke* panel = w->dzfal();
  QDate d(2010, 3, 1);
  for (int i = 0; i < 10 * laeufe; ++i) {
    d = d.addDays(1);
    t.start();
    panel->setKalDatum(d);
    w->dzfalChange();
    mess[QStringLiteral("tag")].push_back(Ms(t));
  }
  for (int i = 0; i < 10 * laeufe; ++i) {
    d = d.addMonths(1);
    t.start();
    panel->setKalDatum(d);
    w->dzfalChange();
    mess[QStringLiteral("monat")].push_back(Ms(t));
  }

  // A dialog: opened by its command, `innen` done while it shows, closed by Zurück.
  double zu0 = 0;
  QElapsedTimer zu;
  const auto dialog = [&](QDialog& dlg, std::function<void()>& zeige, const QString& name,
                          const std::function<void()>& innen, const std::function<void()>& befehl) {
    zeige = [&] {
      dlg.show();
      mess[name + QStringLiteral("-auf")].push_back(Ms(t));
      if (innen) innen();
      zu.start();
      dlg.done(QDialog::Rejected);
    };
    t.start();
    befehl();
    zu0 = Ms(zu);
    mess[name + QStringLiteral("-zu")].push_back(zu0);
  };

  // The search hands back its current row, as the program's wiring does: the window goes there.
  std::function<void()> zeigeDlgSuchen;
  w->ZeigeSuchen = [&] {
    if (zeigeDlgSuchen) zeigeDlgSuchen();
    return TzfMainForm::TSuchTreffer{suchen.SuchIndex(), suchen.SuchDatum()};
  };

  QTableView* grid = Teil<QTableView>(&suchen, "dbgSuchen");
  QLabel* status = Teil<QLabel>(&suchen, "lbSatzAnzahl");
  const auto kriterien = [&](bool datum, bool kategorie, bool text) {
    Teil<QCheckBox>(&suchen, "chbSuDatum")->setChecked(datum);
    Teil<QCheckBox>(&suchen, "chbSuKatego")->setChecked(kategorie);
    Teil<QCheckBox>(&suchen, "chbSuEreignis")->setChecked(text);
  };
  const auto suche = [&](const QString& name) {
    QElapsedTimer s;
    s.start();
    Teil<QPushButton>(&suchen, "btnSuchen")->click();
    LeseErsteZeilen(grid);
    mess[name].push_back(Ms(s));
    if (status->text().isEmpty()) qFatal("no search status");
  };
  for (int i = 0; i < laeufe; ++i) {
    dialog(suchen, zeigeDlgSuchen, QStringLiteral("suchen"), nullptr,
           [&] { w->acliFindDBExecute(); });
    dialog(
        suchen, zeigeDlgSuchen, QStringLiteral("suchen-text"),
        [&] {
          kriterien(false, false, true);
          Teil<QLineEdit>(&suchen, "tfEreignis")->setText(wort);
          suche(QStringLiteral("textsuche"));
          kriterien(false, false, false);
          suche(QStringLiteral("allesuche"));
        },
        [&] { w->acliFindDBExecute(); });
    dialog(kontakte, w->ZeigeKontakte, QStringLiteral("kontakte"), nullptr,
           [&] { w->acliKontakteExecute(); });
  }
  aus << "treffer\t" << status->text() << '\n';
  mess[QStringLiteral("rss-danach")].push_back(double(RssKiB()) / 1024.0);
  mess[QStringLiteral("rss-anon-danach")].push_back(double(RssKiB("RssAnon:")) / 1024.0);

  // Bulk changes on a copy: a first change makes the backup the settings ask for; then a
  // different 1% each round (the search word, category 22, a range of days).
  if (!kopie.isEmpty()) {
    w->acliCloseDBExecute();
    dateien.datei = kopie;
    w->acliOpenDBExecute();
    if (!kdmod->Kalender().isDBOpen()) qFatal("the copy did not open");
    WarteAufIndex(kopie);
    // The backup before a bulk change is timed on its own: the change itself is the rest.
    double sicherung = 0;
    struct TZeitPolitik final : TSchreibPolitik {
      TSchreibPolitik* vorher = nullptr;
      double* sicherung = nullptr;
      void VorDemSchreiben(const QString& k, TSchreibArt art) override {
        QElapsedTimer s;
        s.start();
        if (vorher) vorher->VorDemSchreiben(k, art);
        *sicherung += Ms(s);
      }
      void Vorbereiten(const QString& k, bool bald) override {
        if (vorher) vorher->Vorbereiten(k, bald);
      }
      void VorDemNeuverbinden(const QString& k, sqlite3* h) override {
        if (vorher) vorher->VorDemNeuverbinden(k, h);
      }
    } zeit;
    zeit.vorher = kdmod->Kalender().Politik();
    zeit.sicherung = &sicherung;
    kdmod->Kalender().setPolitik(&zeit);
    // The user reads the hits before the click (`lesen`): the backup is made meanwhile, and
    // how long that takes is what the reading must last for the click to find it done.
    const auto massen = [&](const QString& name, const std::function<void()>& setze, bool loeschen,
                            bool lesen = true) {
      dialog(
          suchen, zeigeDlgSuchen, name + QStringLiteral("-dlg"),
          [&] {
            setze();
            QElapsedTimer s;
            s.start();
            suche(name + QStringLiteral("-suche"));
            if (lesen) {
              while (!w->Sicherungen().VorbereitungFertig(kopie)) {
                QCoreApplication::processEvents();
                QThread::msleep(1);
              }
              mess[name + QStringLiteral("-vorbereitung")].push_back(Ms(s));
            }
            s.start();
            sicherung = 0;
            if (loeschen) {
              sink.NaechsteAntwort(true);
              Teil<QPushButton>(&suchen, "btnDelete")->click();
            } else {
              NimmNaechsteFrage();
              Teil<QPushButton>(&suchen, "btnChgKat")->click();
            }
            const double ganz = Ms(s);
            mess[name].push_back(ganz);
            mess[name + QStringLiteral("-sicherung")].push_back(sicherung);
            mess[name + QStringLiteral("-ohne-sicherung")].push_back(ganz - sicherung);
          },
          [&] { w->acliFindDBExecute(); });
    };
    const auto text = [&] {
      kriterien(false, false, true);
      Teil<QLineEdit>(&suchen, "tfEreignis")->setText(wort);
    };
    const auto kat22 = [&] {
      kriterien(false, true, false);
      Teil<QComboBox>(&suchen, "cobKategorie")->setCurrentIndex(21);
    };
    const auto tage = [&] {
      kriterien(true, false, false);
      Teil<QRadioButton>(&suchen, "rabVonBis")->setChecked(true);
      Teil<QDateEdit>(&suchen, "dccDatumVon")->setDate(QDate(2001, 1, 1));
      Teil<QDateEdit>(&suchen, "dccDatumBis")->setDate(QDate(2001, 4, 19));
    };
    massen(QStringLiteral("aufwaermen"), text, false);
    for (int i = 0; i < laeufe; ++i) massen(QStringLiteral("kategorie"), text, false);
    // Clicked at once, before a copy is made ahead: the click makes the backup then.
    for (int i = 0; i < 3; ++i) massen(QStringLiteral("sofort"), text, false, false);
    massen(QStringLiteral("loeschen"), text, true);
    massen(QStringLiteral("loeschen"), kat22, true);
    massen(QStringLiteral("loeschen"), tage, true);
    kdmod->Kalender().setPolitik(zeit.vorher);
  }
  w->acliCloseDBExecute();
  for (const auto& [k, v] : mess) {
    aus << k << '\t';
    for (double x : v) aus << x << ' ';
    aus << '\n';
  }
  aus.flush();
  w.reset();
  kdmod = nullptr;
  return 0;
}
