#pragma once

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/settings/fortschritt.h"
#include "gui/common/fortschrittsdialog.h"

// While it lives, progress dialogs appear at once and every report goes through. It looks for
// the progress dialog of a long job while the job runs (its reports let timers run) and, at the
// first one shown with `text` (any when empty), records what it shows and clicks its button.
class TFortschrittsKlick final : public QObject {
 public:
  explicit TFortschrittsKlick(const QString& text = QString(), bool klicken = true)
      : text_(text), klicken_(klicken) {
    TFortschritt::setTakt(0);
    TFortschrittsDialog::setVerzoegerung(0);
    connect(&uhr_, &QTimer::timeout, this, &TFortschrittsKlick::Schaue);
    uhr_.start(0);
  }
  ~TFortschrittsKlick() override {
    TFortschritt::setTakt(50);
    TFortschrittsDialog::setVerzoegerung(400);
  }

  bool gesehen = false;
  QString label, knopf;
  QWidget* eltern = nullptr;
  Qt::WindowModality modalitaet = Qt::NonModal;

 private:
  void Schaue() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QProgressDialog*>(w);
      if (!d || !d->isVisible() || d->objectName() != QStringLiteral("dlgFortschritt")) continue;
      if (!text_.isEmpty() && d->labelText() != text_) continue;
      gesehen = true;
      label = d->labelText();
      eltern = d->parentWidget();
      modalitaet = d->windowModality();
      auto* b = d->findChild<QPushButton*>();
      knopf = b ? b->text() : QString();
      uhr_.stop();
      if (klicken_ && b) QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  }

  QString text_;
  bool klicken_;
  QTimer uhr_;
};
