#include "gui/common/meldungbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

bool TMeldungBoxSink::Zeige(TMeldungArt art, const QString& titel, const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Over the dialog the message belongs to, not over the main window behind it.
  QWidget* eltern = QApplication::activeModalWidget();
  if (!eltern) eltern = QApplication::activeWindow();
  if (!eltern) eltern = eltern_;
  QMessageBox box(eltern);
  box.setWindowTitle(titel);
  box.setText(t);
  box.setTextFormat(Qt::PlainText);
  switch (art) {
    case TMeldungArt::Info:
      box.setIcon(QMessageBox::Information);
      box.addButton(QCoreApplication::translate("meldungbox", "OK"), QMessageBox::AcceptRole);
      break;
    case TMeldungArt::Fehler:
      box.setIcon(QMessageBox::Critical);
      box.addButton(QCoreApplication::translate("meldungbox", "OK"), QMessageBox::AcceptRole);
      break;
    case TMeldungArt::Frage: {
      box.setIcon(QMessageBox::Question);
      QPushButton* ja =
          box.addButton(QCoreApplication::translate("meldungbox", "&Ja"), QMessageBox::YesRole);
      QPushButton* nein =
          box.addButton(QCoreApplication::translate("meldungbox", "&Nein"), QMessageBox::NoRole);
      box.setDefaultButton(nein);
      box.setEscapeButton(nein);
      box.exec();
      return box.clickedButton() == ja;
    }
  }
  box.exec();
  return true;
}
