#include "gui/common/fortschrittsdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <atomic>

#include "core/settings/optionclass.h"

namespace {
std::atomic<int> verzoegerung{400};
}  // namespace

// Without a button nothing may close it: the job it stands for goes on.
class TFortschrittsDialog::TDialog final : public QProgressDialog {
 public:
  TDialog(QWidget* eltern, bool abbrechbar) : QProgressDialog(eltern), abbrechbar_(abbrechbar) {}

  void reject() override {
    if (abbrechbar_) QProgressDialog::reject();
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (abbrechbar_)
      QProgressDialog::closeEvent(e);
    else
      e->ignore();
  }

 private:
  bool abbrechbar_;
};

TFortschrittsDialog::TFortschrittsDialog(QWidget* eltern, const QString& text, bool abbrechbar)
    : dlg_(std::make_unique<TDialog>(eltern, abbrechbar)), abbrechbar_(abbrechbar) {
  dlg_->setObjectName(QStringLiteral("dlgFortschritt"));
  dlg_->setWindowTitle(TOptionClass::ProgShrtName());
  dlg_->setWindowModality(Qt::WindowModal);
  dlg_->setAutoClose(false);
  dlg_->setAutoReset(false);
  dlg_->setLabelText(text);
  if (abbrechbar)
    dlg_->setCancelButtonText(QCoreApplication::translate("fortschrittsdialog", "Abbrechen"));
  else
    dlg_->setCancelButton(nullptr);
  dlg_->setRange(0, 0);
  // "42 %", as German sets it.
  if (auto* balken = dlg_->findChild<QProgressBar*>()) balken->setFormat(QStringLiteral("%p %"));
  dlg_->setMinimumDuration(verzoegerung.load());
  // QProgressDialog starts its own timer at construction; it shows itself only from setValue.
  dlg_->reset();
  uhr_.start();
}

TFortschrittsDialog::~TFortschrittsDialog() {
  dlg_->hide();
}

QProgressDialog* TFortschrittsDialog::Dialog() const {
  return dlg_.get();
}

void TFortschrittsDialog::setVerzoegerung(int ms) {
  verzoegerung = std::max(0, ms);
}

bool TFortschrittsDialog::Zeige(const QString& text, qint64 getan, qint64 gesamt) {
  if (!text.isEmpty() && dlg_->labelText() != text) dlg_->setLabelText(text);
  // Per mille: the bar's int range holds any file size that way.
  if (gesamt > 0) {
    if (dlg_->maximum() != 1000) dlg_->setRange(0, 1000);
    dlg_->setValue(int(std::min<qint64>(1000, getan * 1000 / gesamt)));
  } else if (dlg_->maximum() != 0) {
    dlg_->setRange(0, 0);
  }
  if (!dlg_->isVisible() && uhr_.elapsed() >= dlg_->minimumDuration()) dlg_->show();
  // Once it is shown it blocks its window; before, what the user does waits for the job.
  QCoreApplication::processEvents(dlg_->isVisible() ? QEventLoop::AllEvents
                                                    : QEventLoop::ExcludeUserInputEvents);
  return !abbrechbar_ || !dlg_->wasCanceled();
}
