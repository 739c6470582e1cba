/*
 * Builds the passphrase dialog and the recovery key dialog in code, without a form file. The
 * passphrase dialog creates only the fields its kind needs. Opening and changing get the present
 * passphrase with a switch to a recovery key, encrypting and changing get the new passphrase
 * twice, and a remember box appears when the keyring is offered. Every keystroke reruns Pruefe,
 * which enables OK and sets the error line; done turns the accepted text into a secret and copies,
 * and the fields are overwritten on close. The recovery key dialog shows one key read-only and can
 * print it through a preview in fixed-width pieces.
 */
#include "gui/dialogs/dlgpasswort.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/krypto/kryptovfs.h"
#include "core/settings/programmtexte.h"
#include "gui/common/bilder.h"
#include "gui/common/farben.h"
#include "gui/dialogs/eintragsdruck.h"

namespace {
// All texts of both dialogs translate in the context dlgpasswort, which the marked constants below
// share.
QString Tr(const char* text) {
  return QCoreApplication::translate("dlgpasswort", text);
}

// Only marked for extraction here; Tr translates them where they are shown, so the language in
// force at that moment applies.
const char* const WARNUNG_ANDERE = QT_TRANSLATE_NOOP(
    "dlgpasswort",
    "Verschlüsselt kann nur noch öffnen, wer das Passwort oder den Wiederherstellungsschlüssel "
    "hat: Zeitfalke und Programme für SQLCipher-4-Dateien. Programme, die nur gewöhnliche "
    "SQLite-Dateien lesen, können den Kalender dann nicht mehr öffnen.");
const char* const WARNUNG_VERLOREN = QT_TRANSLATE_NOOP(
    "dlgpasswort",
    "Ohne Passwort und ohne Wiederherstellungsschlüssel kann niemand das Tagebuch je wieder "
    "lesen, auch Zeitfalke nicht.");

QLineEdit* Feld(QWidget* eltern, const char* name, const QString& zugang) {
  auto* f = new QLineEdit(eltern);
  f->setObjectName(QLatin1StringView(name));
  f->setEchoMode(QLineEdit::Password);
  f->setAccessibleName(zugang);
  // No completion or history may keep what is typed here.
  f->setAttribute(Qt::WA_InputMethodEnabled, false);
  return f;
}

QLabel* Text(QWidget* eltern, const QString& text) {
  auto* l = new QLabel(text, eltern);
  l->setWordWrap(true);
  return l;
}

// Overwrites what a field holds before Qt frees it.
void Leere(QLineEdit* f) {
  // Each dialog kind lacks some fields, so null pointers are passed in and skipped.
  if (!f) return;
  // Writes as many spaces as the text has characters before clearing.
  f->setText(QString(f->text().size(), QLatin1Char(' ')));
  f->clear();
}
}  // namespace

TDlgPasswort::TDlgPasswort(TArt art, const QString& kalender, bool nochmal, bool merkenAnbieten,
                           QWidget* eltern)
    : QDialog(eltern), art_(art) {
  setObjectName(QStringLiteral("dlgPasswort"));
  setWindowIcon(ProgrammIcon());
  const QString name = QFileInfo(kalender).fileName();
  setWindowTitle(ProgShrtName() + (art == TArt::Oeffnen ? Tr(" — Passwort")
                                   : art == TArt::Neu   ? Tr(" — Kalender verschlüsseln")
                                                        : Tr(" — Passwort ändern")));
  auto* spalte = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  spalte->addWidget(
      Text(this, art == TArt::Oeffnen ? Tr("Der Kalender „%1“ ist verschlüsselt.").arg(name)
                 : art == TArt::Neu
                     ? Tr("Der Kalender „%1“ wird verschlüsselt. Das Passwort wird zweimal "
                          "eingegeben, damit sich kein Tippfehler einschleicht.")
                           .arg(name)
                     : Tr("Der Kalender „%1“ bekommt ein neues Passwort und damit einen neuen "
                          "Wiederherstellungsschlüssel.")
                           .arg(name)));
  spalte->addLayout(form);
  // Opening and changing need the present secret; only Neu starts without it.
  if (art != TArt::Neu) {
    edt_Passwort = Feld(this, "edt_Passwort",
                        art == TArt::Oeffnen ? Tr("Passwort") : Tr("Bisheriges Passwort"));
    lab_Passwort =
        new QLabel(art == TArt::Oeffnen ? Tr("&Passwort:") : Tr("&Bisheriges Passwort:"), this);
    lab_Passwort->setBuddy(edt_Passwort);
    form->addRow(lab_Passwort, edt_Passwort);
    chk_Schluessel = new QCheckBox(Tr("Stattdessen den &Wiederherstellungsschlüssel eingeben"));
    chk_Schluessel->setObjectName(QStringLiteral("chk_Schluessel"));
    form->addRow(QString(), chk_Schluessel);
    // A key of 99 characters is read off paper: shown as typed.
    connect(chk_Schluessel, &QCheckBox::toggled, this, [this](bool an) {
      edt_Passwort->setEchoMode(an ? QLineEdit::Normal : QLineEdit::Password);
      lab_Passwort->setText(an                      ? Tr("&Wiederherstellungsschlüssel:")
                            : art_ == TArt::Oeffnen ? Tr("&Passwort:")
                                                    : Tr("&Bisheriges Passwort:"));
      // Remembering is offered for a passphrase only, so the box greys out while the key is typed,
      // and Merken then returns false.
      if (chk_Merken) chk_Merken->setEnabled(!an);
      // The same text is now checked as the other kind of secret.
      Pruefe();
    });
    connect(edt_Passwort, &QLineEdit::textChanged, this, &TDlgPasswort::Pruefe);
  }
  // Neu and Aendern ask for the new passphrase twice; Oeffnen shows neither field.
  if (art != TArt::Oeffnen) {
    edt_Neu = Feld(this, "edt_Neu", Tr("Neues Passwort"));
    edt_Wiederholung = Feld(this, "edt_Wiederholung", Tr("Neues Passwort wiederholen"));
    form->addRow(Tr("&Neues Passwort:"), edt_Neu);
    form->addRow(Tr("Neues Passwort &wiederholen:"), edt_Wiederholung);
    connect(edt_Neu, &QLineEdit::textChanged, this, &TDlgPasswort::Pruefe);
    connect(edt_Wiederholung, &QLineEdit::textChanged, this, &TDlgPasswort::Pruefe);
  }
  // chk_Merken is created after the toggle handler above was connected; the handler checks it for
  // null at the moment it runs.
  if (merkenAnbieten) {
    chk_Merken = new QCheckBox(Tr("Passwort im Schlüsselbund &merken"), this);
    chk_Merken->setObjectName(QStringLiteral("chk_Merken"));
    chk_Merken->setToolTip(
        Tr("Der Schlüsselbund der Arbeitsumgebung bewahrt das Passwort auf; Zeitfalke fragt "
           "dann nicht mehr danach."));
    form->addRow(QString(), chk_Merken);
  }
  if (art == TArt::Neu) {
    auto* warnung = Text(this, Tr(WARNUNG_ANDERE) + QStringLiteral("\n\n") + Tr(WARNUNG_VERLOREN));
    warnung->setObjectName(QStringLiteral("lab_Warnung"));
    spalte->addWidget(warnung);
  }
  // The label is created in every case because Pruefe writes its messages there.
  lab_Fehler = Text(this, nochmal ? Tr("Das Passwort oder der Wiederherstellungsschlüssel ist "
                                       "falsch.")
                                  : QString());
  lab_Fehler->setObjectName(QStringLiteral("lab_Fehler"));
  QPalette rot = lab_Fehler->palette();
  // Drawn in the colour the program uses for holidays.
  rot.setColor(QPalette::WindowText, Farben().feiertag);
  lab_Fehler->setPalette(rot);
  spalte->addWidget(lab_Fehler);
  knoepfe_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  knoepfe_->button(QDialogButtonBox::Ok)
      ->setText(art == TArt::Oeffnen ? Tr("Öffnen")
                : art == TArt::Neu   ? Tr("Verschlüsseln")
                                     : Tr("Passwort ändern"));
  knoepfe_->button(QDialogButtonBox::Cancel)->setText(Tr("Abbrechen"));
  connect(knoepfe_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(knoepfe_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  spalte->addWidget(knoepfe_);
  setMinimumWidth(460);
  // The first run disables OK, since every shown field is still empty; it also leaves the nochmal
  // text in place, because nothing has been typed.
  Pruefe();
  (edt_Passwort ? edt_Passwort : edt_Neu)->setFocus();
}

TDlgPasswort::~TDlgPasswort() {
  // Covers destruction without done; neu_ and passwort_ are wiped too, so callers must take their
  // copies before deleting the dialog.
  Wische();
  KryptoVfs::Wische(neu_);
  KryptoVfs::Wische(passwort_);
}

bool TDlgPasswort::Merken() const {
  // False when no keyring was offered, when the box is unticked, or while the recovery key switch
  // has disabled it.
  return chk_Merken && chk_Merken->isEnabled() && chk_Merken->isChecked();
}

void TDlgPasswort::Pruefe() {
  QString fehler;
  bool gut = true;
  // chk_Schluessel exists whenever edt_Passwort does, because both are created together.
  if (edt_Passwort) {
    const bool schluessel = chk_Schluessel->isChecked();
    const QString t = edt_Passwort->text().trimmed();
    gut = !t.isEmpty();
    // A key must parse with AusRohschluessel before OK enables; surrounding spaces are trimmed,
    // and a passphrase only needs to be non-empty.
    if (schluessel && gut && !TKalenderGeheimnis::AusRohschluessel(t.toLatin1())) {
      gut = false;
      fehler =
          Tr("Ein Wiederherstellungsschlüssel hat die Form x'…' mit 64 oder 96 "
             "Hex-Ziffern.");
    }
  }
  if (edt_Neu) {
    const bool gleich = edt_Neu->text() == edt_Wiederholung->text();
    // The new pair needs a non-empty first entry and equal texts, on top of whatever the first
    // field decided.
    gut = gut && !edt_Neu->text().isEmpty() && gleich;
    // Example: new "abc" with the repeat empty gives no message yet and OK stays off; a repeat of
    // "ab" gives the mismatch message; an earlier key message takes precedence.
    if (!gleich && !edt_Wiederholung->text().isEmpty() && fehler.isEmpty())
      fehler = Tr("Die beiden neuen Passwörter stimmen nicht überein.");
  }
  // The note that the last one was wrong stays until something is typed.
  if (!fehler.isEmpty() || (edt_Passwort && !edt_Passwort->text().isEmpty()) ||
      (edt_Neu && !edt_Neu->text().isEmpty()))
    lab_Fehler->setText(fehler);
  knoepfe_->button(QDialogButtonBox::Ok)->setEnabled(gut);
}

void TDlgPasswort::done(int r) {
  // Only an accepted dialog yields secrets; a cancelled one leaves geheimnis_ null and the byte
  // arrays empty.
  if (r == Accepted) {
    if (edt_Passwort) {
      QByteArray t = edt_Passwort->text().trimmed().toUtf8();
      // The key path keeps no passphrase, so Passwort() stays empty for it.
      if (chk_Schluessel->isChecked()) {
        geheimnis_ = TKalenderGeheimnis::AusRohschluessel(t);
      } else {
        geheimnis_ = TKalenderGeheimnis::AusPasswort(t);
        passwort_ = t;
        // detach gives passwort_ a buffer of its own, not shared with t, which is wiped just
        // below.
        passwort_.detach();
      }
      KryptoVfs::Wische(t);
    }
    // The new passphrase is taken untrimmed, exactly as typed, unlike the first field.
    if (edt_Neu) neu_ = edt_Neu->text().toUtf8();
  }
  // Fields are overwritten on every close, accepted or not.
  Wische();
  QDialog::done(r);
}

void TDlgPasswort::Wische() {
  Leere(edt_Passwort);
  Leere(edt_Neu);
  Leere(edt_Wiederholung);
}

// ---------------------------------------------------------------- recovery key

TDlgWiederherstellung::TDlgWiederherstellung(const QString& kalender, const QByteArray& schluessel,
                                             bool neuesPasswort, QWidget* eltern)
    : QDialog(eltern), kalender_(QFileInfo(kalender).fileName()) {
  setObjectName(QStringLiteral("dlgWiederherstellung"));
  setWindowIcon(ProgrammIcon());
  setWindowTitle(ProgShrtName() + Tr(" — Wiederherstellungsschlüssel"));
  auto* spalte = new QVBoxLayout(this);
  spalte->addWidget(
      Text(this, (neuesPasswort ? Tr("Der Kalender „%1“ hat ein neues Passwort. Sein neuer "
                                     "Wiederherstellungsschlüssel ist:")
                                : Tr("Der Kalender „%1“ ist jetzt verschlüsselt. Sein "
                                     "Wiederherstellungsschlüssel ist:"))
                     .arg(kalender_)));
  // The key bytes are read as Latin-1 text.
  edt_Schluessel = new QPlainTextEdit(QString::fromLatin1(schluessel), this);
  edt_Schluessel->setObjectName(QStringLiteral("edt_Schluessel"));
  edt_Schluessel->setReadOnly(true);
  edt_Schluessel->setAccessibleName(Tr("Wiederherstellungsschlüssel"));
  // Broken anywhere on screen, copied whole.
  edt_Schluessel->setWordWrapMode(QTextOption::WrapAnywhere);
  edt_Schluessel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Four text lines plus 12 pixels of margin.
  edt_Schluessel->setFixedHeight(edt_Schluessel->fontMetrics().lineSpacing() * 4 + 12);
  edt_Schluessel->setTabChangesFocus(true);
  spalte->addWidget(edt_Schluessel);
  auto* warnung = Text(
      this,
      Tr("Mit ihm öffnet sich der Kalender, wenn das Passwort vergessen ist: in Zeitfalke statt "
         "des Passworts, und in jedem Programm für SQLCipher-4-Dateien. Drucken Sie ihn aus "
         "oder schreiben Sie ihn ab, und bewahren Sie ihn getrennt vom Rechner sicher auf. "
         "Zeitfalke zeigt ihn nur dieses eine Mal.") +
          QStringLiteral("\n\n") + Tr(WARNUNG_VERLOREN));
  warnung->setObjectName(QStringLiteral("lab_Warnung"));
  spalte->addWidget(warnung);
  auto* knoepfe = new QDialogButtonBox(this);
  auto* drucken = knoepfe->addButton(Tr("&Drucken"), QDialogButtonBox::ActionRole);
  drucken->setObjectName(QStringLiteral("btn_Drucken"));
  auto* fertig = knoepfe->addButton(Tr("&Aufbewahrt"), QDialogButtonBox::AcceptRole);
  fertig->setObjectName(QStringLiteral("btn_Fertig"));
  fertig->setToolTip(Tr("Der Schlüssel ist ausgedruckt oder abgeschrieben."));
  connect(drucken, &QPushButton::clicked, this, &TDlgWiederherstellung::Drucke);
  connect(knoepfe, &QDialogButtonBox::accepted, this, &QDialog::accept);
  spalte->addWidget(knoepfe);
  setMinimumWidth(520);
  drucken->setFocus();
}

TDlgWiederherstellung::~TDlgWiederherstellung() {
  // The same overwrite as Leere, for the key shown in the editor.
  const QString t = edt_Schluessel->toPlainText();
  edt_Schluessel->setPlainText(QString(t.size(), QLatin1Char(' ')));
  edt_Schluessel->clear();
}

void TDlgWiederherstellung::Drucke() {
  QPrinter drucker(QPrinter::HighResolution);
  drucker.setDocName(ProgShrtName() + Tr(" — Wiederherstellungsschlüssel"));
  const QString schluessel = edt_Schluessel->toPlainText();
  // Each run of the callback lays out the page from scratch from the captured key text.
  DruckVorschau().Zeige(this, drucker, [this, &schluessel](QPrinter& p) {
    QPainter maler(&p);
    // The page's printable size at origin 0,0; rest shrinks from the top as paragraphs are drawn.
    const QRect seite = p.pageLayout().paintRectPixels(p.resolution());
    const QRect r(0, 0, seite.width(), seite.height());
    QFont normal = font();
    normal.setPointSizeF(11);
    QFont fest = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fest.setPointSizeF(11);
    maler.setFont(normal);
    QRect rest = r;
    const auto absatz = [&](const QString& text, const QFont& schrift, int flags) {
      maler.setFont(schrift);
      const QRect b = maler.boundingRect(rest, flags, text);
      maler.drawText(rest, flags, text);
      // The next paragraph starts one blank line below the bottom of what was just drawn.
      rest.setTop(b.bottom() + QFontMetrics(schrift, &p).lineSpacing());
    };
    QFont titel = normal;
    titel.setBold(true);
    titel.setPointSizeF(14);
    absatz(Tr("Zeitfalke — Wiederherstellungsschlüssel des Kalenders „%1“").arg(kalender_), titel,
           Qt::TextWordWrap);
    // In four pieces on lines of their own, so that none is cut at the page's edge; typed
    // back without the line breaks.
    QStringList teile;
    // A key of 99 characters splits into pieces of 25, 25, 25 and 24; flags 0 below keeps each
    // piece unwrapped on its own line.
    for (qsizetype i = 0; i < schluessel.size(); i += 25) teile << schluessel.mid(i, 25);
    absatz(teile.join(QLatin1Char('\n')), fest, 0);
    absatz(Tr("Die Zeilen werden ohne Zeilenumbruch hintereinander eingegeben, mit x' am Anfang "
              "und ' am Ende."),
           normal, Qt::TextWordWrap);
    absatz(Tr(WARNUNG_VERLOREN), normal, Qt::TextWordWrap);
  });
}
