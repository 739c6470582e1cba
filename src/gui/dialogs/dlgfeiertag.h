#pragma once

#include <QDialog>
#include <QFont>
#include <QStringList>
#include <functional>
#include <memory>

namespace Ui {
class TDlgFTage;
}
class QKeyEvent;
class QPrinter;
class TDatumClass;
class TListenDruck;
class TXMLPropStorage;

// The printer choice, print set-up and font dialogs of the holiday dialog, behind one
// interface so tests answer them.
class TDruckDialoge {
 public:
  virtual ~TDruckDialoge() = default;
  // Names of the installed printers.
  virtual QStringList Druckernamen() = 0;
  // Makes the named printer the one in use.
  virtual void WaehleDrucker(QPrinter& drucker, const QString& name) = 0;
  // The print preview of the job `zeichne` draws; the user prints or saves a PDF from it.
  // False when nothing was drawn (the preview closed at once).
  virtual bool Vorschau(QWidget* eltern, QPrinter& drucker,
                        const std::function<void(QPrinter&)>& zeichne) = 0;
  // `schrift` comes in as the last choice; false when the user cancels.
  virtual bool SchriftWaehlen(QWidget* eltern, QFont& schrift) = 0;
};

// The real dialogs.
class TQtDruckDialoge final : public TDruckDialoge {
 public:
  QStringList Druckernamen() override;
  void WaehleDrucker(QPrinter& drucker, const QString& name) override;
  bool Vorschau(QWidget* eltern, QPrinter& drucker,
                const std::function<void(QPrinter&)>& zeichne) override;
  bool SchriftWaehlen(QWidget* eltern, QFont& schrift) override;
};

// Lists the holidays and memorial days of one year and prints the list. Created once after
// the main window (it needs the settings object and its configuration file) and shown
// modally with exec() any number of times, each time with the year the window shows.
class TDlgFTage : public QDialog {
  Q_OBJECT

 public:
  // `datum` holds the private days the list adds (the main window's date object); it and
  // `dialoge` stay owned by the caller. Without `dialoge` the real dialogs.
  explicit TDlgFTage(TDatumClass& datum, TDruckDialoge* dialoge = nullptr,
                     QWidget* parent = nullptr);
  ~TDlgFTage() override;

  // The year the next showing starts with (the one the main window's panel shows); 0:
  // today's.
  void setAktJahr(int jahr) { AktJahr_ = jahr; }
  int DlgJahr() const { return DlgJahr_; }
  TListenDruck* ListenDruck() const { return ListenDruck_; }

  // Handlers (public so tests reach the same code).
  void btnCalcClick();
  void btnBackClick();
  void btnDruckenClick();
  void cb_SelectPrtChange(int position);
  // True when the key was Enter: it computes and goes no further.
  bool teJahrKeyDown(const QKeyEvent* e);

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 public Q_SLOTS:
  // Every way of closing ends here; it writes the remembered state.
  void done(int r) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose();
  void ZeigeAnzahl(int anzahl);
  // Throws EZfFehler for a refused year; the count is set either way.
  void Berechne();

  std::unique_ptr<Ui::TDlgFTage> ui;
  TDatumClass& datum_;
  std::unique_ptr<TQtDruckDialoge> eigeneDialoge_;
  TDruckDialoge* dialoge_ = nullptr;
  std::unique_ptr<TXMLPropStorage> xmlFeiertage_;
  std::unique_ptr<QPrinter> drucker_;
  TListenDruck* ListenDruck_ = nullptr;
  QStringList druckernamen_;
  QFont druckSchrift_;
  int AktJahr_ = 0;
  int DlgJahr_ = 0;
};
