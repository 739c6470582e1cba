#pragma once

#include "core/settings/meldung.h"

class QWidget;

// The program's message boxes: CR LF shown as a line break, German buttons.
class TMeldungBoxSink : public TMeldungSink {
 public:
  bool Zeige(TMeldungArt art, const QString& titel, const QString& text) override;
  bool ZeigeMitDetails(TMeldungArt art, const QString& titel, const QString& text,
                       const QString& details) override;
  // `standard` is the default button and also the answer to Escape.
  int Waehle(const QString& titel, const QString& text, const QStringList& knoepfe,
             int standard) override;
  // Parent of the boxes when no window of the program is active (a modal dialog or the active
  // window come first); nullptr gives application-modal boxes without parent.
  void setEltern(QWidget* w) { eltern_ = w; }

 private:
  QWidget* eltern_ = nullptr;
};
