#pragma once

#include <QDialog>
#include <memory>

#include "core/backup/sicherung.h"

namespace Ui {
class TdlgSicherungen;
}
class TDateiDialoge;
class TXMLPropStorage;

// The automatic copies of one calendar, newest first, with why each was made and the space they
// take: one can replace the calendar or be saved as a file of its own, and a copy can be made
// by hand.
class TdlgSicherungen : public QDialog {
  Q_OBJECT

 public:
  // `dialoge` (the file dialogs) stays owned by the caller.
  explicit TdlgSicherungen(TDateiDialoge* dialoge, QWidget* parent = nullptr);
  ~TdlgSicherungen() override;

  // The calendar whose copies are shown next; the rule its restore keeps.
  void setKalender(const QString& kalender, const TSicherungsRegel& regel);
  // Whether the last showing replaced the calendar.
  bool Wiederhergestellt() const { return wiederhergestellt_; }
  const QList<TSicherung>& Sicherungen() const { return sicherungen_; }

  void btnWiederherstellenClick();
  void btnKopieClick();
  void btnSichernClick();

  // Each showing opens centred over the window it belongs to.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void FuelleListe();
  const TSicherung* Gewaehlt() const;

  std::unique_ptr<Ui::TdlgSicherungen> ui;
  std::unique_ptr<TXMLPropStorage> xml_;
  TDateiDialoge* dialoge_;
  QString kalender_;
  TSicherungsRegel regel_;
  QList<TSicherung> sicherungen_;
  bool wiederhergestellt_ = false;
};
