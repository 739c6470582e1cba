#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TKalenderGeheimnis;

// Asks for the secrets of an encrypted calendar. Oeffnen: the passphrase of a calendar (or its
// recovery key) as it opens. Neu: a new passphrase, typed twice, for a calendar that is to be
// encrypted. Aendern: the present passphrase or recovery key, then a new one twice. The typed
// texts are overwritten when the dialog closes.
class TDlgPasswort final : public QDialog {
  Q_OBJECT

 public:
  enum class TArt { Oeffnen, Neu, Aendern };
  // `nochmal`: the last one was wrong. `merkenAnbieten`: the desktop's keyring can keep it.
  TDlgPasswort(TArt art, const QString& kalender, bool nochmal, bool merkenAnbieten,
               QWidget* eltern);
  ~TDlgPasswort() override;
  Q_DISABLE_COPY_MOVE(TDlgPasswort)

  // What was typed into the first field: the passphrase, or the recovery key as a secret.
  // Null when the dialog was cancelled.
  std::shared_ptr<TKalenderGeheimnis> Geheimnis() const { return geheimnis_; }
  // The new passphrase (Neu, Aendern); the caller wipes it (KryptoVfs::Wische).
  QByteArray NeuesPasswort() const { return neu_; }
  // The passphrase typed to open the calendar, for the keyring; empty for a recovery key.
  QByteArray Passwort() const { return passwort_; }
  bool Merken() const;

  void done(int r) override;

 private:
  void Pruefe();
  void Wische();

  TArt art_;
  QLabel* lab_Passwort = nullptr;
  QLineEdit* edt_Passwort = nullptr;
  QCheckBox* chk_Schluessel = nullptr;
  QLineEdit* edt_Neu = nullptr;
  QLineEdit* edt_Wiederholung = nullptr;
  QCheckBox* chk_Merken = nullptr;
  QLabel* lab_Fehler;
  QDialogButtonBox* knoepfe_;
  std::shared_ptr<TKalenderGeheimnis> geheimnis_;
  QByteArray neu_;
  QByteArray passwort_;
};

// Shows the recovery key of a calendar just encrypted, once, with a warning and "Drucken".
class TDlgWiederherstellung final : public QDialog {
  Q_OBJECT

 public:
  // `neuesPasswort`: the calendar was encrypted before and got a new passphrase.
  TDlgWiederherstellung(const QString& kalender, const QByteArray& schluessel, bool neuesPasswort,
                        QWidget* eltern);
  ~TDlgWiederherstellung() override;
  Q_DISABLE_COPY_MOVE(TDlgWiederherstellung)

 private:
  void Drucke();

  QString kalender_;
  QPlainTextEdit* edt_Schluessel;
};
