#include "gui/common/fortschrittsdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <vector>

#include "core/settings/meldung.h"
#include "core/settings/programmtexte.h"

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

  // Also the dialog's own timer, which shows it a moment after the job's first report, must
  // not raise it over a message box.
  void setVisible(bool sichtbar) override {
    if (sichtbar && gesperrt > 0) return;
    QProgressDialog::setVisible(sichtbar);
  }

  int gesperrt = 0;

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

// Stands in front of the message sink while any job runs: the progress dialogs go away before
// any box and stay away while it is open; the job's next report shows them again.
class TFortschrittsDialog::TMeldungZuerst final {
 public:
  explicit TMeldungZuerst(TDialog* dlg) : dlg_(dlg) {
    if (lebende_.empty()) {
      vorher_ = MeldungSink();
      huelle_ = std::make_unique<THuelle>();
      setMeldungSink(huelle_.get());
    }
    lebende_.push_back(dlg_);
  }
  ~TMeldungZuerst() {
    std::erase(lebende_, dlg_);
    if (!lebende_.empty() || !huelle_) return;
    if (MeldungSink() == huelle_.get()) setMeldungSink(vorher_);
    huelle_.reset();
  }

 private:
  class THuelle final : public TMeldungSink {
   public:
    bool Zeige(TMeldungArt art, const QString& titel, const QString& text) override {
      const TSperre s;
      TStderrSink ersatz;
      return (vorher_ ? vorher_ : &ersatz)->Zeige(art, titel, text);
    }
    int Waehle(const QString& titel, const QString& text, const QStringList& knoepfe,
               int standard) override {
      const TSperre s;
      TStderrSink ersatz;
      return (vorher_ ? vorher_ : &ersatz)->Waehle(titel, text, knoepfe, standard);
    }
  };

  // Only the window's thread touches widgets; a job's thread never shows a box anyway.
  struct TSperre {
    TSperre() {
      if (QThread::currentThread() != qApp->thread()) return;
      gesperrt = lebende_;
      for (TDialog* d : gesperrt) {
        ++d->gesperrt;
        d->hide();
      }
    }
    ~TSperre() {
      for (TDialog* d : gesperrt)
        if (std::find(lebende_.begin(), lebende_.end(), d) != lebende_.end()) --d->gesperrt;
    }
    std::vector<TDialog*> gesperrt;
  };

  TDialog* dlg_;
  static inline std::vector<TDialog*> lebende_;
  static inline TMeldungSink* vorher_ = nullptr;
  static inline std::unique_ptr<THuelle> huelle_;
};

TFortschrittsDialog::TFortschrittsDialog(QWidget* eltern, const QString& text, bool abbrechbar)
    : dlg_(std::make_unique<TDialog>(eltern, abbrechbar)),
      meldung_(std::make_unique<TMeldungZuerst>(dlg_.get())),
      abbrechbar_(abbrechbar) {
  dlg_->setObjectName(QStringLiteral("dlgFortschritt"));
  dlg_->setWindowTitle(ProgShrtName());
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
  meldung_.reset();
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
