#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TdlgProgramInfo;
}

// The two values the about page shows from the program's version information.
struct TVersionInfo {
  QString FileVersion;
  QString LegalCopyright;
};

// About the program and a short help, on two pages.
class TdlgProgramInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TdlgProgramInfo(QWidget* parent = nullptr);
  ~TdlgProgramInfo() override;

  // Chooses the page the next showing starts on: 0 "Programm", 1 "Eine kurze Hilfe".
  void ZeigeSeite(int seite);
  bool VersionGelesen() const { return VersionGelesen_; }
  // Where the version values come from; throws EZfFehler when they cannot be read.
  // Replaceable for tests; the program's own values are compiled in.
  std::function<TVersionInfo()> LeseVersion;
  static TVersionInfo EigeneVersion();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  void LeseVersionInfo();

  std::unique_ptr<Ui::TdlgProgramInfo> ui;
  bool VersionGelesen_ = false;
};
