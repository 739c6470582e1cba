#pragma once

#include <QDialog>
#include <QSqlDatabase>
#include <memory>
#include <optional>

#include "core/ausgabe/eintragsausgabe.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class TDateiDialoge;
namespace Ui {
class TDlgAusgabe;
}

// "Einträge exportieren": format, what (all, a date range, one category, or the entries a
// search found) and the target file or folder; the choices are remembered in the
// configuration file under "Ausgabe". Writes through the core's writers on the connection it
// is given; never replaces a file without asking.
class TDlgAusgabe : public QDialog {
  Q_OBJECT

 public:
  // `gefunden`: the condition of a search shown; then only those entries are offered.
  TDlgAusgabe(QSqlDatabase db, TDateiDialoge* dateien,
              std::optional<TSuchBedingung> gefunden = std::nullopt, int anzahl = 0,
              QWidget* parent = nullptr);
  ~TDlgAusgabe() override;

  // The order as the controls give it.
  TAusgabeAuftrag Auftrag() const;
  void btnZielClick();
  // Asks before replacing, writes, and closes on success.
  void btnExportierenClick();

 private:
  void SetzeStatus();
  void PasseZielAn();
  // The file's extension follows the format: added when it has none, asked about when it is
  // another format's. False when the user went back to the dialog.
  bool PasseEndungAn(TAusgabeAuftrag& a);
  void Merke() const;

  std::unique_ptr<Ui::TDlgAusgabe> ui;
  QSqlDatabase db_;
  TDateiDialoge* dateien_;
  std::optional<TSuchBedingung> gefunden_;
  QComboBox* cobFormat_;
  QCheckBox* chbEinzeln_;
  QRadioButton *rabAlle_, *rabZeitraum_;
  QDateEdit *dccVon_, *dccBis_;
  QCheckBox* chbKategorie_;
  QComboBox* cobKategorie_;
  QLineEdit* ediZiel_;
  QLabel* lbWas_;
};
