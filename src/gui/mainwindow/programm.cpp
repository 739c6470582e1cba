/*
 * Builds the program's object graph and wires the main window's show-commands to the dialogs. The
 * constructor makes the data module, publishes it through the shared `kdmod` pointer, builds the
 * window, then builds each dialog as the window's child and sets the matching window callback.
 * Each callback captures only a raw dialog pointer. The destructor frees the module, then clears
 * every callback, so no command of the window can reach a dialog while the members are destroyed.
 */
#include "gui/mainwindow/programm.h"

#include "core/kalender/kaldatmod.h"
#include "gui/dialogs/dlgcontacts.h"
#include "gui/dialogs/dlgfeiertag.h"
#include "gui/dialogs/dlgproginfo.h"
#include "gui/dialogs/dlgsearchdb.h"
#include "gui/dialogs/dlgsicherungen.h"
#include "gui/mainwindow/zfmain.h"

TZeitfalkeProgramm::TZeitfalkeProgramm(TDateiDialoge* dateien, TMeldungSink* sink,
                                       TDruckDialoge* druck) {
  // The data module before the main window, whose calendar sessions give its calendar their
  // write policy; then the window: the dialogs read the settings object it makes.
  datenmodul_ = std::make_unique<Tkdmod>();
  // The rest of the program reaches the module through `kdmod`; it is cleared in the destructor
  // only while it still points here.
  kdmod = datenmodul_.get();
  zfMainForm_ = std::make_unique<TzfMainForm>(dateien, sink);
  TzfMainForm* w = zfMainForm_.get();
  DlgFTage_ = std::make_unique<TDlgFTage>(w->Datum(), druck, w);
  // Captures the raw dialog pointer: valid while `DlgFTage_` lives, which the destructor
  // guarantees by clearing this callback first.
  w->ZeigeFeiertage = [d = DlgFTage_.get()](int jahr) {
    d->setAktJahr(jahr);
    d->exec();
  };
  dlgProgramInfo_ = std::make_unique<TdlgProgramInfo>(w);
  w->ZeigeProgInfo = [d = dlgProgramInfo_.get()](int seite) {
    d->ZeigeSeite(seite);
    d->exec();
  };
  DlgSuchen_ = std::make_unique<TDlgSuchen>(w);
  DlgSuchen_->setDateiDialoge(w->Dateidialoge());
  w->ZeigeSuchen = [d = DlgSuchen_.get()] {
    d->exec();
    // The window gets both the chosen index and its date; an index of 0 or less means no hit (see
    // the search command).
    return TzfMainForm::TSuchTreffer{d->SuchIndex(), d->SuchDatum()};
  };
  dlgKontakte_ = std::make_unique<TdlgKontakte>(w);
  w->ZeigeKontakte = [d = dlgKontakte_.get()] { d->exec(); };
  dlgSicherungen_ = std::make_unique<TdlgSicherungen>(w->Dateidialoge(), w);
  w->ZeigeSicherungen = [d = dlgSicherungen_.get()](const QString& kalender,
                                                    const TSicherungsRegel& regel) {
    d->setKalender(kalender, regel);
    d->exec();
    // True when the dialog restored a backup; the window then treats the file as a new one.
    return d->Wiederhergestellt();
  };
}

TZeitfalkeProgramm::~TZeitfalkeProgramm() {
  if (kdmod == datenmodul_.get()) kdmod = nullptr;
  datenmodul_.reset();
  // The window's commands must not reach the dialogs while they go.
  zfMainForm_->ZeigeFeiertage = nullptr;
  zfMainForm_->ZeigeSuchen = nullptr;
  zfMainForm_->ZeigeKontakte = nullptr;
  zfMainForm_->ZeigeProgInfo = nullptr;
  zfMainForm_->ZeigeSicherungen = nullptr;
}
