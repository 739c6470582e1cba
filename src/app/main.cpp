#include <QApplication>
#include <QWidget>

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
  w.show();
  const int rc = app.exec();
  optionen = nullptr;
  return rc;
}
