#include "gui/common/leerdatum.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>
#include <algorithm>
#include <array>

#include "core/settings/meldung.h"
#include "core/settings/uhr.h"

namespace {

const QString EINGABE_NAME = QStringLiteral("zf_datumeingabe");

// The order of day ('d'), month ('M') and year ('y') in a display format.
std::array<char, 3> Reihenfolge(const QString& format) {
  std::array<char, 3> folge{'d', 'M', 'y'};
  std::sort(folge.begin(), folge.end(), [&format](char a, char b) {
    return format.indexOf(QLatin1Char(a)) < format.indexOf(QLatin1Char(b));
  });
  return folge;
}

// Moves the focus on from `d` as Tab moves it from any other field.
void VerlasseFeld(QDateEdit* d, bool vor) {
  for (QWidget* w = vor ? d->nextInFocusChain() : d->previousInFocusChain(); w && w != d;
       w = vor ? w->nextInFocusChain() : w->previousInFocusChain())
    if (w->window() == d->window() && !d->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
      w->setFocus(vor ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
}

// Free typing into a date edit. Its own section editing reads "12.03.1950" as day 12, then
// (the section full) the dot as "next section" once more, and garbles the rest; while the user
// types, the line edit therefore takes the keys as a plain text field, cut off from the spin
// box (no validator, no signals), and the text is read once when it is taken.
class TDatumEingabe final : public QObject {
 public:
  explicit TDatumEingabe(QDateEdit* d) : QObject(d), d_(d) {
    setObjectName(EINGABE_NAME);
    zeile_ = d->findChild<QLineEdit*>();
    // A date set from outside (another contact shown, Up/Down) ends the typing.
    connect(d, &QDateEdit::dateChanged, this, [this] {
      if (tippt_ && !selbst_) Beende();
    });
    d->installEventFilter(this);
  }

  bool Tippt() const { return tippt_; }

  bool Uebernimm() {
    if (!tippt_) return true;
    if (const std::optional<QDate> datum = Gelesen()) {
      Beende();
      selbst_ = true;
      d_->setDate(*datum);
      selbst_ = false;
      return true;
    }
    ZeigeFehler(QCoreApplication::translate(
                    "leerdatum", "„%1“ ist kein gültiges Datum. Bitte so eingeben: %2 oder %3.")
                    .arg(zeile_->text().trimmed(), Beispiel(QDate(1950, 3, 12), true),
                         Beispiel(QDate(1950, 3, 1), false)));
    if (!d_->hasFocus()) d_->setFocus(Qt::OtherFocusReason);
    zeile_->selectAll();
    return false;
  }

 private:
  // A date in the field's order of day, month and year, as digits with its separator (a dot
  // when the field names the month).
  QString Beispiel(const QDate& datum, bool lang) const {
    const QString format = d_->displayFormat();
    QChar trenner = QLatin1Char('.');
    for (const QChar c : format)
      if (!c.isLetter()) {
        if (c != QLatin1Char(' ')) trenner = c;
        break;
      }
    if (format.contains(QStringLiteral("MMM"))) trenner = QLatin1Char('.');
    const std::array<char, 3> folge = Reihenfolge(format);
    QStringList teile;
    for (const char feld : folge)
      teile << (feld == 'd'   ? QString::number(datum.day()).rightJustified(lang ? 2 : 1, u'0')
                : feld == 'M' ? QString::number(datum.month()).rightJustified(lang ? 2 : 1, u'0')
                : lang        ? QString::number(datum.year())
                              : QString::number(datum.year() % 100).rightJustified(2, u'0'));
    return teile.join(trenner);
  }

  // The typed date when the edit can hold it (the empty edit's lowest value means "no date").
  std::optional<QDate> Gelesen() const {
    const bool leerErlaubt = !d_->specialValueText().isEmpty();
    const QDate bisher = leerErlaubt && d_->date() == d_->minimumDate() ? Heute() : d_->date();
    const std::optional<QDate> datum = LiesDatumsText(zeile_->text(), d_->displayFormat(), bisher);
    if (datum && *datum <= d_->maximumDate() &&
        (leerErlaubt ? *datum > d_->minimumDate() : *datum >= d_->minimumDate()))
      return datum;
    return std::nullopt;
  }

  void Beginne() {
    tippt_ = true;
    validator_ = zeile_->validator();
    zeile_->setValidator(nullptr);
    zeile_->blockSignals(true);
    zeile_->selectAll();
  }

  void Beende() {
    tippt_ = false;
    zeile_->blockSignals(false);
    zeile_->setValidator(validator_);
  }

  // Back to the date the edit holds.
  void Verwirf() {
    Beende();
    selbst_ = true;
    d_->setDate(d_->date());
    selbst_ = false;
    zeile_->selectAll();
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != d_ || !zeile_) return false;
    switch (e->type()) {
      case QEvent::KeyPress:
        return Taste(static_cast<QKeyEvent*>(e));
      case QEvent::FocusIn:
        if (!tippt_) return false;
        // The edit would select a section of a text that has none.
        QCoreApplication::sendEvent(zeile_, e);
        zeile_->selectAll();
        d_->update();
        return true;
      case QEvent::FocusOut: {
        if (!tippt_ || static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason) return false;
        if (Gelesen()) {
          Uebernimm();
          return false;
        }
        // No date: the text stays for the user to see and UebernimmDatum refuses it; the
        // edit would put the old date back.
        QCoreApplication::sendEvent(zeile_, e);
        d_->update();
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
        // The arrow opens the popup, the wheel steps: both on the typed date.
        return tippt_ && !Uebernimm();
      default:
        return false;
    }
  }

  bool Taste(QKeyEvent* k) {
    if (!tippt_) {
      if (d_->isReadOnly() || k->text().size() != 1 || !k->text().at(0).isDigit() ||
          (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
      const bool leer = zeile_->text().trimmed().isEmpty();
      const bool vorn =
          zeile_->hasSelectedText() ? zeile_->selectionStart() == 0 : zeile_->cursorPosition() == 0;
      if (!leer && !vorn) return false;
      Beginne();
    }
    const bool ohneStrgAlt = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    switch (k->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Taken, the key goes on to the edit and the dialog's default button.
        return !Uebernimm();
      case Qt::Key_Escape:
        Verwirf();
        return true;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        if (!ohneStrgAlt) return false;
        // Taken, Tab leaves the field rather than stepping to its month.
        if (Uebernimm())
          VerlasseFeld(d_, k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        return !Uebernimm();
      default:
        QCoreApplication::sendEvent(zeile_, k);
        return true;
    }
  }

  QDateEdit* d_;
  QLineEdit* zeile_ = nullptr;
  const QValidator* validator_ = nullptr;
  bool tippt_ = false;
  bool selbst_ = false;
};

TDatumEingabe* Eingabe(const QDateEdit* d) {
  return dynamic_cast<TDatumEingabe*>(
      d->findChild<QObject*>(EINGABE_NAME, Qt::FindDirectChildrenOnly));
}

}  // namespace

std::optional<QDate> LiesDatumsText(const QString& text, const QString& format,
                                    const QDate& bisher) {
  const std::array<char, 3> folge = Reihenfolge(format);
  static const QRegularExpression trenner(QStringLiteral("[./,\\-\\s]+"));
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  QStringList teile = t.split(trenner);
  if (teile.constLast().isEmpty()) teile.removeLast();
  for (const QString& s : std::as_const(teile))
    if (s.isEmpty() || std::any_of(s.begin(), s.end(), [](QChar c) {
          return c.unicode() < u'0' || c.unicode() > u'9';
        }))
      return std::nullopt;

  int tag = -1, monat = bisher.month(), jahr = bisher.year(), jahrStellen = 4;
  const auto setze = [&](char feld, const QString& s) {
    const int wert = s.toInt();
    if (feld == 'd')
      tag = s.size() <= 2 ? wert : -1;
    else if (feld == 'M')
      monat = s.size() <= 2 ? wert : -1;
    else {
      jahr = s.size() == 2 || s.size() == 4 ? wert : -1;
      jahrStellen = int(s.size());
    }
  };
  if (teile.size() == 1) {
    // Digits alone: the fields in their order, two digits each and the year two or four.
    const QString& s = teile[0];
    const qsizetype n = s.size();
    if (n <= 2) {
      setze('d', s);
    } else if (n == 4 || n == 6 || n == 8) {
      qsizetype pos = 0;
      for (char feld : folge) {
        if (feld == 'y' && n == 4) continue;
        const qsizetype breite = feld == 'y' ? n - 4 : 2;
        setze(feld, s.mid(pos, breite));
        pos += breite;
      }
    } else {
      return std::nullopt;
    }
  } else if (teile.size() == 2) {
    int i = 0;
    for (char feld : folge)
      if (feld != 'y') setze(feld, teile[i++]);
  } else if (teile.size() == 3) {
    for (int i = 0; i < 3; ++i) setze(folge[size_t(i)], teile[i]);
  } else {
    return std::nullopt;
  }
  if (tag < 0 || monat < 0 || jahr < 0) return std::nullopt;
  if (jahrStellen == 2) {
    const int von = Heute().year() - 80;
    jahr += von - von % 100;
    if (jahr < von) jahr += 100;
  }
  if (!QDate::isValid(jahr, monat, tag)) return std::nullopt;
  return QDate(jahr, monat, tag);
}

void RichteDatumEingabeEin(QDateEdit* d) {
  if (!Eingabe(d)) new TDatumEingabe(d);
}

bool UebernimmDatum(QDateEdit* d) {
  TDatumEingabe* e = Eingabe(d);
  return !e || e->Uebernimm();
}

void RichteLeerDatumEin(QDateEdit* d) {
  d->setDateRange(LEERDATUM, QDate(9999, 12, 31));
  d->setSpecialValueText(QStringLiteral(" "));
  RichteDatumEingabeEin(d);
}

bool LeerDatumEreignis(QDateEdit* d, QObject* o, QEvent* e) {
  const TDatumEingabe* eingabe = Eingabe(d);
  const bool leer = d->date() == LEERDATUM && !(eingabe && eingabe->Tippt());
  if (o == d->calendarWidget()) {
    if (e->type() == QEvent::Show && leer)
      d->calendarWidget()->setCurrentPage(Heute().year(), Heute().month());
    return false;
  }
  if (o != d || e->type() != QEvent::KeyPress) return false;
  const auto* k = static_cast<QKeyEvent*>(e);
  if (leer && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
      !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // Blank, the edit finds no section to step to and keeps the focus for ever: Tab leaves it
    // as it leaves any other field.
    VerlasseFeld(d, k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
    return true;
  } else if (leer && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
    d->setDate(Heute());
    return true;
  } else if (!leer && d->date() != LEERDATUM &&
             (k->key() == Qt::Key_Delete || k->key() == Qt::Key_Backspace)) {
    const QLineEdit* zeile = d->findChild<QLineEdit*>();
    if (zeile && zeile->selectedText() == zeile->text()) {
      d->setDate(LEERDATUM);
      return true;
    }
  }
  return false;
}
