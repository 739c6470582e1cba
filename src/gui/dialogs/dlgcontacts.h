#pragma once

#include <QDialog>
#include <memory>

#include "core/store/kontaktspeicher.h"

namespace Ui {
class TdlgKontakte;
}
class QCalendarWidget;
class TXMLPropStorage;

// The address book of the open calendar: the names on the left, the shown contact's fields
// on the right, add, save, delete and close at the bottom. Shown modally while the main
// window's own calendar connection stays idle; works on the contacts connection.
class TdlgKontakte : public QDialog {
  Q_OBJECT

 public:
  // Needs the settings object (`optionen`); the data module is needed only while shown.
  explicit TdlgKontakte(QWidget* parent = nullptr);
  ~TdlgKontakte() override;

  TKontaktSpeicher& Speicher() { return speicher_; }
  // Whether the fields differ from what was last shown.
  bool Geaendert() const;

  // Handlers (public so tests reach the same code as the controls).
  void libNamenSelectionChange();
  void btnHinzufClick();
  void btnUpdateClick();
  void btnDeleteClick();
  void btnBackClick();

  // Every way of closing (button, close box, Escape) ends here.
  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose();
  void SetzeKonStatus(bool enabled);
  // The list from the store's rows and the current contact in the fields.
  void ZeigeStand();
  void FuelleListe();
  void ZeigeKontakt();
  void LeereKonFelder();
  // Selects the current contact's row by its key.
  void WaehleListenEintrag();
  void BehalteMarkierung();
  TKontaktWerte LeseFelder() const;
  // Stores what the user changed in the fields; false (fields untouched) when that failed.
  bool SichereAenderung();

  std::unique_ptr<Ui::TdlgKontakte> ui;
  std::unique_ptr<TXMLPropStorage> xmlKontakte_;
  TKontaktSpeicher speicher_;
  TKontaktWerte gezeigt_;
  QCalendarWidget* kalender_ = nullptr;
  bool schliesstGerade_ = false;
};
