#pragma once

#include <memory>

class Tkdmod;
class TDateiDialoge;
class TDlgFTage;
class TDlgSuchen;
class TDruckDialoge;
class TdlgKontakte;
class TdlgProgramInfo;
class TdlgSicherungen;
class TMeldungSink;
class TzfMainForm;

// The program's windows wired together: the main window, the dialogs its commands show and
// the data module, made in this order and freed in the reverse one. main() runs exactly this,
// and the tests use it with scripted file, print and message seams (nullptr: the real ones).
class TZeitfalkeProgramm {
 public:
  explicit TZeitfalkeProgramm(TDateiDialoge* dateien = nullptr, TMeldungSink* sink = nullptr,
                              TDruckDialoge* druck = nullptr);
  ~TZeitfalkeProgramm();
  TZeitfalkeProgramm(const TZeitfalkeProgramm&) = delete;
  TZeitfalkeProgramm& operator=(const TZeitfalkeProgramm&) = delete;

  TzfMainForm& zfMainForm() const { return *zfMainForm_; }
  TDlgFTage& DlgFTage() const { return *DlgFTage_; }
  TdlgProgramInfo& dlgProgramInfo() const { return *dlgProgramInfo_; }
  TDlgSuchen& DlgSuchen() const { return *DlgSuchen_; }
  TdlgKontakte& dlgKontakte() const { return *dlgKontakte_; }
  TdlgSicherungen& dlgSicherungen() const { return *dlgSicherungen_; }
  Tkdmod& datenmodul() const { return *datenmodul_; }

 private:
  // Declared in creation order: the dialogs are children of the main window and must go
  // before it.
  std::unique_ptr<TzfMainForm> zfMainForm_;
  std::unique_ptr<TDlgFTage> DlgFTage_;
  std::unique_ptr<TdlgProgramInfo> dlgProgramInfo_;
  std::unique_ptr<TDlgSuchen> DlgSuchen_;
  std::unique_ptr<TdlgKontakte> dlgKontakte_;
  std::unique_ptr<TdlgSicherungen> dlgSicherungen_;
  std::unique_ptr<Tkdmod> datenmodul_;
};
