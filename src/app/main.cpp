#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "dates/datumclass.h"
#include "dates/dzeitfalke.h"
#include "settings/meldungbox.h"
#include "settings/optionclass.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TOptionClass opt;
  optionen = &opt;
  TMeldungBoxSink sink;
  opt.setMeldungSink(&sink);
  QWidget w;
  w.setWindowTitle(TOptionClass::ProgShrtName());
  w.resize(1221, 744);
  sink.setEltern(&w);

  // Until the main window takes over: the panel with the holiday text of its date beneath.
  auto* dzfal = new TDZeitfalke(&w);
  dzfal->setObjectName(QStringLiteral("dzfal"));
  dzfal->setGeometry(7, 22, 241, 208);
  auto* lab_Feiertag = new QLabel(&w);
  lab_Feiertag->setObjectName(QStringLiteral("lab_Feiertag"));
  lab_Feiertag->setGeometry(7, 238, 241, 120);
  lab_Feiertag->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lab_Feiertag->setWordWrap(true);
  QFont fett = lab_Feiertag->font();
  fett.setBold(true);
  lab_Feiertag->setFont(fett);
  QPalette rot = lab_Feiertag->palette();
  rot.setColor(QPalette::WindowText, Qt::red);
  lab_Feiertag->setPalette(rot);
  const auto dzfalChange = [&opt, dzfal, lab_Feiertag]() {
    opt.setAktJahr(dzfal->KalDatum().year());
    lab_Feiertag->setText(
        FeiertagsText(dzfal->KalDatum()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  };
  QObject::connect(dzfal, &TDZeitfalke::OnChange, lab_Feiertag, dzfalChange);
  dzfalChange();

  w.show();
  const int rc = app.exec();
  optionen = nullptr;
  return rc;
}
