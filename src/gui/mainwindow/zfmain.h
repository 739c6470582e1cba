#pragma once

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <memory>

#include "core/backup/sicherungsdienst.h"
#include "core/dates/datumclass.h"
#include "core/store/tagesspeicher.h"
#include "gui/mainwindow/kalendersitzung.h"

namespace Ui {
class TzfMainForm;
}
class QAction;
class QActionGroup;
class QMenu;
class TRechtschreibung;
class TRechtschreibMarkierer;
class QPushButton;
class TDZeitfalke;
class TFeiertagsKuerzer;
class TDateiDialoge;
class TMeldungSink;
class TMeldungBoxSink;
class TOptionClass;
class TXMLPropStorage;
class TFortschritt;
class TEinzelKanal;
class TKalenderGeheimnis;

// The main window: calendar panel with the holidays of the chosen day, the entries of that
// day with their editor, the status strip with the calendar commands. What belongs to the
// open calendar (lock, watch, check, backups) is its session's (TKalenderSitzung): the window
// shows and dispatches.
class TzfMainForm : public QMainWindow, private TSitzungsFenster {
  Q_OBJECT

 public:
  // `dialoge` and `sink` stay owned by the caller; nullptr gives the real dialogs and boxes.
  explicit TzfMainForm(TDateiDialoge* dialoge = nullptr, TMeldungSink* sink = nullptr,
                       QWidget* parent = nullptr);
  ~TzfMainForm() override;

  TDZeitfalke* dzfal() const { return dzfal_; }
  TTagesSpeicher& Speicher() { return speicher_; }
  // The date object with the open calendar's private days: the label, the panel and the
  // holiday dialog read them.
  TDatumClass& Datum() { return datum_; }
  bool MemoGeaendert() const { return MemoGeaendert_; }
  // The year the panel shows: the holiday dialog starts with it, the private days' lines are
  // read with it.
  int AktJahr() const { return AktJahr_; }

  // Dialogs of later commands; each shows its dialog modally. Unset: the command only
  // does its own steps around the dialog.
  std::function<void()> ZeigeKontakte;
  std::function<void(int jahr)> ZeigeFeiertage;
  // The entry picked in the search dialog: its index (0: none) and its date.
  struct TSuchTreffer {
    int index = 0;
    QDate datum;
  };
  std::function<TSuchTreffer()> ZeigeSuchen;
  std::function<void(int seite)> ZeigeProgInfo;
  // Shows the copies of `kalender`; true when one replaced it.
  std::function<bool(const QString& kalender, const TSicherungsRegel& regel)> ZeigeSicherungen;
  TDateiDialoge* Dateidialoge() const { return dialoge_; }

  void ZeigeStatus(bool offen) override;
  // Stores the pending change and writes the configuration, as closing does, but leaves the
  // window open (the session manager may still cancel the logout). False when the change
  // could not be stored.
  bool SichereSitzung();
  // Opens a calendar named from outside (command line, second start) as the open command
  // does, storing a pending change first; while a modal dialog is shown, at its end.
  void OeffneVonAussen(const QString& datei);
  // Looks whether the open calendar was changed or replaced from outside, or its lock taken,
  // and if so shows it anew: a pending edit is stored first, against the file as it is now
  // (text whose entry changed meanwhile becomes an entry of its own). True when it was.
  // Runs when the window is activated, when the folder or file changes, and before writes.
  bool PruefeAussen();
  // Whether the open calendar is only read (chosen, not writable, or damaged).
  bool NurLesen() const;
  // Whether a long job (import, export, copy, indexes) is running on the window's behalf:
  // what arrives meanwhile (changes from outside, a calendar sent by a second start, the
  // finished check, closing) waits for its end.
  bool Arbeitet() const override { return laufendeArbeiten_ > 0; }
  // Whether the whole-file check of the open calendar has ended and what follows it (the
  // offer of a backup, the indexes of a sound file opened for writing) has run.
  bool Geprueft() const;
  // The automatic backups of this window's calendars.
  TSicherungsDienst& Sicherungen() { return *sicherungen_; }

  // Handlers (public so tests and menus reach the same code).
  void acliOpenDBExecute();
  void acliCloseDBExecute();
  void acliNewDBExecute();
  void acliExportDBExecute();
  void mms_ExportKontakteClick();
  void acliAusgabeExecute();
  void acliTagDruckenExecute();
  void acliZeitraumDruckenExecute();
  void acliImportDBExecute();
  void acliSicherungenExecute();
  // A new calendar that is encrypted from its first page on.
  void acliNewCryptDBExecute();
  // The open calendar written anew: encrypted, with a new passphrase, or plain again.
  void acliVerschluesselnExecute();
  void acliPasswortExecute();
  void acliEntschluesselnExecute();
  void acliFindDBExecute();
  void acliKontakteExecute();
  void acliFeiertageExecute();
  void acliHilfeExecute();
  void acliInfoExecute();
  void acliExitExecute();
  // Jumps to the nearest earlier or later day that has entries.
  void acliVorigerTagExecute();
  void acliNaechsterTagExecute();
  void mms_RechtschreibungClick(bool an);
  TRechtschreibung* Rechtschreibung() const { return rechtschreibung_; }
  void dzfalChange();
  void mem_TageseintragChange();
  void mem_TageseintragExit();
  void bbt_PrevEntryClick();
  void bbt_NextEntryClick();
  void bbt_SaveEntryClick();
  void bbt_AddEntryClick();
  void bbt_DelEntryClick();
  void chb_KategorieSelect(int position);
  void RooServerMessage();

 Q_SIGNALS:
  // A second start's knock has been dealt with: the window came to the front, and a calendar
  // the start named is open, refused, or waits for the dialog or job in the way.
  void AnklopfenErledigt();

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose();
  QAction* NeueAktion(const char* name, const QString& text, const QString& hint,
                      const QKeySequence& taste, int bild, void (TzfMainForm::*handler)());
  void VerbindeKnopf(QPushButton* knopf, QAction* aktion, const QString& hint = QString());
  // Loads the categories and puts them into the box, position 0 chosen.
  void LadeKategorien();
  // After a calendar was opened, created or imported (`offen`: it worked): categories,
  // counts, private days, the wanted entry of the shown day and the holiday label.
  void ZeigeGeoeffnet(bool offen, int wunschIndex) override;
  void ZeigeHinweis(const QString& text) override;
  // The session of the calendar named by the settings, made when there is none.
  TKalenderSitzung& Sitzung();
  // Shows a dialog that works on a connection of its own while the window's connection stays
  // open and writes nothing; afterwards only what changed meanwhile is read again (nothing
  // when the file is as it was), and the day with `wunschIndex()` (0: the first entry).
  void MitDialog(const std::function<void()>& zeige, const std::function<int()>& wunschIndex);
  void OeffneDatei(const QString& datei);
  void OeffneWartenden();
  // What a second start sent over the channel: the window comes to the front, and a calendar
  // it names is opened.
  void Angeklopft(const QByteArray& nachricht);
  void LadeTag(int wunschIndex) override;
  void ZeigeAnzeige(const TAnzeige& a);
  void SetzeEditor(const QStringList& zeilen);
  void FaerbeEditor(bool geaendert);
  void ZeigeFeiertagsText() override;
  void LiesPrivateTage() override;
  // Reloads the private days when one of `kategorien` is theirs (the last category).
  void LadePrivateTageNeu(std::initializer_list<int> kategorien);
  // Stores a pending change of the editor first, as leaving it does. False when that failed:
  // the command must then leave the editor's text alone.
  bool SichereAenderung();
  // Runs a command that may replace the editor's text only when the pending change could be
  // stored; shows the status afterwards either way.
  void NachSicherung(const std::function<void()>& befehl);
  void Exportiere(bool nurKontakte);
  // Asks before an import replaces a calendar that holds entries or contacts.
  bool ImportBestaetigt();
  static QString Ordner(const QString& datei);
  static QString AktuellerKalender() { return TKalenderSitzung::AktuellerKalender(); }
  // The calendar is left (closed, another opened, the end): its session goes.
  void VerlasseKalender();
  void WarteAufKopie(const std::function<void()>& kopie) override;
  std::unique_ptr<TFortschritt> NeuerFortschritt(const QString& text, bool abbrechbar) override;
  // Long jobs (TArbeit); at the end of the last one, what waited for it runs.
  void BeginneArbeit() override;
  void EndeArbeit() override;
  void NachArbeit();
  // The panel's marks of the shown month: days with entries, private special days.
  void ZeigeMarken();
  void SpringeZuTag(int richtung);
  // The passphrase of an encrypted calendar met without one (KryptoVfs's asker).
  std::shared_ptr<TKalenderGeheimnis> FrageGeheimnis(const QString& pfad, bool nochmal);
  // The file a new calendar is to get, asked in the save dialog; empty when cancelled or when
  // it exists (that is said).
  QString NeueDatei(const QString& titel);
  // Creates the calendar `datei` (encrypted with `geheimnis` when given) and shows it.
  bool LegeAn(const QString& datei, const std::shared_ptr<TKalenderGeheimnis>& geheimnis);
  // Writes the open calendar anew with `neu` (null: plain), with progress and "Abbrechen",
  // and shows it again; false when it stayed as it was.
  bool SchreibeNeu(const std::shared_ptr<TKalenderGeheimnis>& neu);
  // The open calendar's recovery key, shown once.
  void ZeigeWiederherstellung(bool neuesPasswort);
  // After encrypting: the plain copies in the backup folder, offered for deletion.
  void BieteLoeschenAn();
  // The passphrase the user asked to keep in the desktop's keyring, stored once the calendar
  // it opened is shown; dropped otherwise.
  void MerkeImSchluesselbund();
  // Keeps the passphrase for MerkeImSchluesselbund; an empty `pfad` drops the one kept.
  void MerkeSpaeter(const QString& pfad, const QByteArray& passwort);
  QString merkenPfad_;
  QByteArray merkenPasswort_;
  // The folder whose file the user just declined to open: its other files (the backups a list
  // reads one by one) are not asked for until the window is back in its event loop.
  QString abgelehntIn_;

  // Fills the spell-checking menu with the installed dictionaries and starts the chosen one.
  void RichteRechtschreibungEin();
  void WaehleSprache(const QString& sprache);
  // Proposals and word-list items of the editor's popup menu for the word at `p`.
  void RechtschreibMenue(QMenu& menue, const QPoint& p);

  std::unique_ptr<Ui::TzfMainForm> ui;
  std::unique_ptr<TOptionClass> optionen_;
  std::unique_ptr<TMeldungBoxSink> boxSink_;
  // The sink the window set, and the one it gives back when it goes.
  TMeldungSink* sink_ = nullptr;
  TMeldungSink* vorherSink_ = nullptr;
  std::unique_ptr<TDateiDialoge> eigeneDialoge_;
  std::unique_ptr<TXMLPropStorage> xmlMainForm_;
  std::unique_ptr<TSicherungsDienst> sicherungen_;
  TDateiDialoge* dialoge_ = nullptr;
  TDZeitfalke* dzfal_ = nullptr;
  TFeiertagsKuerzer* feiertagsKuerzer_ = nullptr;
  TEinzelKanal* RooServer_ = nullptr;
  QString wartenderKalender_;
  // The dialog the calendar sent from outside waits for; watched for its end.
  QPointer<QWidget> dialogImWeg_;
  TDatumClass datum_;
  TTagesSpeicher speicher_{&datum_};
  int AktJahr_ = 0;
  bool MemoIgnorieren_ = true;
  bool MemoGeaendert_ = false;
  bool speichertGerade_ = false;
  bool ersteAnzeige_ = true;
  // The open calendar's; dropped when it is left.
  std::unique_ptr<TKalenderSitzung> sitzung_;
  bool pruefeAussen_ = false;
  int laufendeArbeiten_ = 0;
  // What arrived during a long job and runs after it.
  bool aussenWartet_ = false, schliessenWartet_ = false;

  QAction *acliOpenDB, *acliCloseDB, *acliNewDB, *acliExportDB, *acliImportDB, *acliSicherungen,
      *acliExit, *acliFindDB, *acliFeiertage, *acliKontakte, *acliHilfe, *acliInfo,
      *mms_ExportKontakte;
  QAction *pum_Kopieren, *pum_Ausschneiden, *pum_Einfuegen;
  QAction *acliAusgabe, *acliTagDrucken, *acliZeitraumDrucken;
  QAction *acliVorigerTag, *acliNaechsterTag;
  QAction *acliNewCryptDB, *acliVerschluesseln, *acliPasswort, *acliEntschluesseln;
  TRechtschreibung* rechtschreibung_ = nullptr;
  TRechtschreibMarkierer* markierer_ = nullptr;
  QMenu* mm_Rechtschreibung = nullptr;
  QAction* mms_RechtschreibungPruefen = nullptr;
  QActionGroup* sprachen_ = nullptr;
};
