/*
 * Shows the program's messages as QMessageBox dialogs. Each call builds a box on the stack, fills
 * in the title and a plain text with CR LF turned into line breaks, and parents it over the active
 * modal dialog or window, falling back to the parent given to setEltern. It runs the box with exec
 * and turns the clicked button into the return value.
 */
#include "gui/common/meldungbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Over the dialog the message belongs to, not over the main window behind it.
QWidget* Eltern(QWidget* sonst) {
  // A modal dialog comes first, so the box sits over it. The active window is used only when there
  // is no modal dialog, and the setEltern fallback (possibly nullptr) only when there is neither.
  QWidget* eltern = QApplication::activeModalWidget();
  if (!eltern) eltern = QApplication::activeWindow();
  return eltern ? eltern : sonst;
}

void Fuelle(QMessageBox& box, const QString& titel, const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  box.setWindowTitle(titel);
  box.setText(t);
  // Plain text keeps markup-like characters in a message from being read as rich text.
  box.setTextFormat(Qt::PlainText);
}
}  // namespace

int TMeldungBoxSink::Waehle(const QString& titel, const QString& text, const QStringList& knoepfe,
                            int standard) {
  QMessageBox box(Eltern(eltern_));
  Fuelle(box, titel, text);
  box.setIcon(QMessageBox::Question);
  QList<QPushButton*> liste;
  for (const QString& k : knoepfe) liste << box.addButton(k, QMessageBox::ActionRole);
  // An index outside the list leaves Qt's own default and Escape handling in place.
  if (standard >= 0 && standard < liste.size()) {
    box.setDefaultButton(liste[standard]);
    box.setEscapeButton(liste[standard]);
  }
  box.exec();
  // No click on one of these buttons gives -1 from indexOf, so the caller gets `standard`; e.g.
  // three buttons, standard 1, no button clicked: the answer is 1.
  const int k = int(liste.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
  return k < 0 ? standard : k;
}

bool TMeldungBoxSink::Zeige(TMeldungArt art, const QString& titel, const QString& text) {
  return ZeigeMitDetails(art, titel, text, QString());
}

bool TMeldungBoxSink::ZeigeMitDetails(TMeldungArt art, const QString& titel, const QString& text,
                                      const QString& details) {
  QMessageBox box(Eltern(eltern_));
  Fuelle(box, titel, text);
  // Qt's German catalogue names the button "Details einblenden…".
  if (!details.isEmpty()) {
    QString d = details;
    d.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setDetailedText(d);
  }
  // Only Frage runs the box and returns inside the switch; Info and Fehler fall through to the
  // shared exec and answer true.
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
      // No is both the default and the Escape answer, so Return or Escape alone never confirms.
      box.setDefaultButton(nein);
      box.setEscapeButton(nein);
      box.exec();
      return box.clickedButton() == ja;
    }
  }
  box.exec();
  return true;
}
