#pragma once

#include <QElapsedTimer>
#include <memory>

#include "core/settings/fortschritt.h"

class QProgressDialog;
class QWidget;

// Shows a long job's progress in a QProgressDialog, window-modal over `eltern`, that appears
// only when the job takes longer than a moment; while the job reports, the windows keep
// painting. With `abbrechbar` its "Abbrechen" (or Escape, or closing it) stops the job;
// without, it has no button and cannot be closed. Events that reach the windows meanwhile
// must not touch the connection the job works on: the caller keeps its handlers waiting.
// While it lives, every message box of the program first hides it and keeps it from showing,
// so a message during the job is on top and takes the input.
class TFortschrittsDialog final : public TFortschritt {
 public:
  TFortschrittsDialog(QWidget* eltern, const QString& text, bool abbrechbar);
  ~TFortschrittsDialog() override;

  QProgressDialog* Dialog() const;
  // Milliseconds before the dialog appears (tests set 0).
  static void setVerzoegerung(int ms);

 protected:
  bool Zeige(const QString& text, qint64 getan, qint64 gesamt) override;

 private:
  class TDialog;
  class TMeldungZuerst;
  std::unique_ptr<TDialog> dlg_;
  std::unique_ptr<TMeldungZuerst> meldung_;
  bool abbrechbar_;
  QElapsedTimer uhr_;
};
