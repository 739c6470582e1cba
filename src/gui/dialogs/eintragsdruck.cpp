/*
 * Prints calendar entries. LadeDruckTage groups the search's entries into days; TEintragsDruck
 * turns the days into pages of typed rows and draws them on a TDruckLeinwand; FrageZeitraum asks
 * for a date range; DruckeEintraege joins loading, layout and preview. Drucken measures paper and
 * font on the canvas, derives width, line height, rows per page and indent, then Setze fills
 * seiten_ and DruckeSeite draws one page from it, so FSeitenZahl means something only after
 * Drucken. The preview is reached through DruckVorschau(), a global pointer a test can set, with
 * the real preview as a function-local static.
 */
#include "gui/dialogs/eintragsdruck.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/ausgabe/eintragsausgabe.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/textformen.h"
#include "gui/common/leerdatum.h"
#include "gui/dialogs/listendruck.h"

// ---------------------------------------------------------------- preview

void TQtDruckVorschau::Zeige(QWidget* eltern, QPrinter& drucker,
                             const std::function<void(QPrinter&)>& zeichne) {
  // The printer stays the caller's; the preview emits paintRequested whenever it needs the pages
  // again, and each time zeichne draws the whole job.
  QPrintPreviewDialog dlg(&drucker, eltern);
  dlg.setWindowTitle(ProgShrtName() +
                     QCoreApplication::translate("eintragsdruck", " — Druckvorschau"));
  // Capturing zeichne by reference holds because exec blocks until the dialog is closed.
  QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                   [&zeichne](QPrinter* p) { zeichne(*p); });
  dlg.exec();
}

namespace {
TDruckVorschau* gesetzteVorschau = nullptr;
}  // namespace

TDruckVorschau& DruckVorschau() {
  static TQtDruckVorschau echt;
  return gesetzteVorschau ? *gesetzteVorschau : echt;
}

// Not owned: the caller keeps it alive until it sets nullptr again.
void setDruckVorschau(TDruckVorschau* vorschau) {
  gesetzteVorschau = vorschau;
}

// ---------------------------------------------------------------- data

QList<TDruckTag> LadeDruckTage(QSqlDatabase db, const TSuchBedingung& b) {
  QList<TDruckTag> tage;
  TEintragsLeser leser(db, b);
  TAusgabeEintrag e;
  QByteArray tag;
  // A new day starts whenever the raw date differs from the previous entry's, so entries of one
  // date must arrive next to each other, as the search's order gives them.
  while (leser.Naechster(e)) {
    if (tage.isEmpty() || e.datum != tag) {
      tag = e.datum;
      // An unreadable date is printed as its raw text.
      const QDate d = AusgabeDatum(tag);
      tage.append(
          {d.isValid() ? TagesUeberschrift(d) : QString::fromUtf8(tag), leser.Feiertage(d), {}});
    }
    tage.last().eintraege.append({QString::fromUtf8(e.kategorieName), QString::fromUtf8(e.text)});
  }
  return tage;
}

// ---------------------------------------------------------------- layout

namespace {
// Rounds in the current rounding mode, ties to even by default: 2.5 gives 2, 3.5 gives 4.
int nint(double x) {
  return static_cast<int>(std::nearbyint(x));
}
}  // namespace

QList<TEintragsDruck::TReihe> TEintragsDruck::Reihen(TDruckLeinwand& l,
                                                     const TDruckTag::TEintrag& e) {
  QFont fett = schrift_;
  fett.setBold(true);
  l.SetzeSchrift(fett);
  const QString kat = e.kategorie + QStringLiteral(": ");
  // The category takes at most half the width, so a long name still leaves room for text.
  const int katBreite = std::min(l.TextBreite(kat), breite_ / 2);
  l.SetzeSchrift(schrift_);
  QList<TReihe> r;
  const QStringList zeilen = e.text.split(QLatin1Char('\n'));
  for (qsizetype z = 0; z < zeilen.size(); ++z) {
    const bool erste = z == 0;
    // Only the first row of the first line sits after the category; every other row, later lines
    // included, is indented by einzug_. Text "a\nb" gives an Eintrag row and a Fortsetzung row.
    const QStringList teile =
        BrichUm(l, zeilen[z], breite_ - (erste ? katBreite : einzug_), breite_ - einzug_);
    for (qsizetype i = 0; i < teile.size(); ++i)
      r.append({erste && i == 0 ? TArt::Eintrag : TArt::Fortsetzung,
                erste && i == 0 ? kat : QString(), teile[i]});
  }
  return r;
}

void TEintragsDruck::Setze(TDruckLeinwand& l) {
  // Rebuilt from scratch, since the preview may lay out the job again on another page setup.
  seiten_.clear();
  QList<TReihe> seite;
  const auto neueSeite = [&] {
    while (!seite.isEmpty() && seite.last().art == TArt::Leer) seite.removeLast();
    if (!seite.isEmpty()) seiten_.append(seite);
    seite.clear();
  };
  // Rows of a block that is longer than a page run on over the next pages.
  const auto fuege = [&](const QList<TReihe>& block) {
    for (const TReihe& r : block) {
      if (seite.size() >= proSeite_) neueSeite();
      // A blank separator row never opens a page.
      if (seite.isEmpty() && r.art == TArt::Leer) continue;
      seite.append(r);
    }
  };
  QFont fett = schrift_;
  fett.setBold(true);
  for (const TDruckTag& tag : std::as_const(tage_)) {
    QList<TReihe> kopf;
    // The blank row only separates days sharing a page.
    if (!seite.isEmpty()) kopf.append({TArt::Leer, {}, {}});
    l.SetzeSchrift(fett);
    for (const QString& t : BrichUm(l, tag.kopf, breite_, breite_ - einzug_))
      kopf.append({TArt::Kopf, {}, t});
    l.SetzeSchrift(schrift_);
    for (const QString& f : tag.feiertage)
      for (const QString& t : BrichUm(l, f, breite_, breite_ - einzug_))
        kopf.append({TArt::Feiertag, {}, t});
    QList<QList<TReihe>> eintraege;
    for (const TDruckTag::TEintrag& e : tag.eintraege) eintraege.append(Reihen(l, e));

    // The heading goes with (the start of) its first entry, never alone at the bottom.
    const qsizetype ersterTeil =
        eintraege.isEmpty() ? 0
                            : std::min<qsizetype>(eintraege.first().size(),
                                                  std::max<qsizetype>(1, proSeite_ - kopf.size()));
    if (!seite.isEmpty() && seite.size() + kopf.size() + ersterTeil > proSeite_) {
      neueSeite();
      // The heading starts with a blank row here because the page was not empty, so removing the
      // first row is exactly that blank.
      kopf.removeFirst();  // no blank row at the top of a page
    }
    fuege(kopf);
    for (const QList<TReihe>& e : std::as_const(eintraege)) {
      // An entry moves to a new page only when it fits on one; a longer one starts here and runs
      // on through fuege.
      if (!seite.isEmpty() && seite.size() + e.size() > proSeite_ && e.size() <= proSeite_)
        neueSeite();
      fuege(e);
    }
  }
  // Stores the last, unfinished page.
  neueSeite();
}

bool TEintragsDruck::Drucken(TDruckLeinwand& l, const std::function<bool(int, int)>& fortschritt) {
  l.SetzeSchrift(schrift_);
  l.SetzeTitel(header_);
  l.BeginneDruck();
  const QSize papier = l.PapierGroesse();
  breite_ = papier.width() - (links_ + rechts_);
  hoehe_ = papier.height() - (oben_ + unten_);
  // Line height is 1.2 times the height of "I"; abs keeps it positive whatever sign the canvas
  // reports.
  zeile_ = nint(1.2 * std::abs(l.TextHoehe(QStringLiteral("I"))));
  // As the list printer counts: header, rule, footer rule and page text take four rows.
  proSeite_ = zeile_ > 0
                  ? std::min(nint(double(papier.height()) / zeile_ - 3) - 8, hoehe_ / zeile_ - 4)
                  : 0;
  // The indent is the width of "MM", at most half the text width and never negative.
  einzug_ = std::min(l.TextBreite(QStringLiteral("MM")), std::max(breite_ / 2, 0));
  QString fehler;
  try {
    // Checked only when there are days; no days give zero pages and a finished job.
    if (!tage_.isEmpty() && (proSeite_ <= 0 || breite_ <= 0))
      throw EZfFehler(QCoreApplication::translate(
          "listendruck",
          "Auf eine Seite passt keine Zeile: Die Schrift ist zu groß oder die "
          "Ränder sind zu breit."));
    Setze(l);
    for (int s = 1; s <= FSeitenZahl(); ++s) {
      // A false answer aborts the canvas and returns false without a message.
      if (fortschritt && !fortschritt(s, FSeitenZahl())) {
        l.BrecheAb();
        return false;
      }
      DruckeSeite(l, s);
      // NeueSeite only between pages, so no blank page follows the last.
      if (s < FSeitenZahl()) l.NeueSeite();
    }
    l.BeendeDruck();
    return true;
  } catch (const EZfFehler& f) {
    fehler = f.text();
  } catch (const std::exception& f) {
    fehler = QString::fromLocal8Bit(f.what());
  }
  // The canvas is aborted before the error is shown.
  l.BrecheAb();
  ZeigeFehler(QCoreApplication::translate("listendruck", "Fehler beim Drucker:") + CRLF + fehler);
  return false;
}

void TEintragsDruck::DruckeSeite(TDruckLeinwand& l, int seite) {
  int y = oben_;
  const int rechts = links_ + breite_;
  QFont fett = schrift_, kursiv = schrift_;
  fett.setBold(true);
  kursiv.setItalic(true);
  l.SetzeSchrift(schrift_);
  l.SetzeTextFarbe(QColor(255, 0, 0));
  l.TextAus(links_, y, header_);
  y += zeile_;
  // The rule sits half a row below the header line's position.
  l.Linie(links_, y + zeile_ / 2, rechts, y + zeile_ / 2);
  y += zeile_;
  l.SetzeTextFarbe(QColor(0, 0, 0));
  for (const TReihe& r : std::as_const(seiten_.at(seite - 1))) {
    switch (r.art) {
      case TArt::Kopf:
        l.SetzeSchrift(fett);
        l.TextAus(links_, y, r.text);
        break;
      case TArt::Feiertag:
        l.SetzeSchrift(kursiv);
        l.TextAus(links_, y, r.text);
        break;
      case TArt::Eintrag: {
        l.SetzeSchrift(fett);
        // The same capped width as in Reihen, so the text starts where the wrapping assumed.
        const int b = std::min(l.TextBreite(r.fett), breite_ / 2);
        l.TextAus(links_, y, r.fett);
        l.SetzeSchrift(schrift_);
        l.TextAus(links_ + b, y, r.text);
        break;
      }
      case TArt::Fortsetzung:
        l.SetzeSchrift(schrift_);
        l.TextAus(links_ + einzug_, y, r.text);
        break;
      case TArt::Leer:
        break;
    }
    y += zeile_;
  }
  l.SetzeSchrift(schrift_);
  // The footer goes from the bottom margin, whatever the page holds: the rule two rows above it,
  // the page text on the last row.
  y = hoehe_ + oben_ - 2 * zeile_;
  l.Linie(links_, y + zeile_ / 2, rechts, y + zeile_ / 2);
  y += zeile_;
  l.TextAus(links_, y,
            Formatiere(QCoreApplication::translate("listendruck", "Seite %d von %d"),
                       {seite, FSeitenZahl()}));
}

// ---------------------------------------------------------------- range

std::optional<std::pair<QDate, QDate>> FrageZeitraum(QWidget* eltern, const QDate& tag) {
  QDialog dlg(eltern);
  dlg.setObjectName(QStringLiteral("DlgZeitraum"));
  dlg.setWindowTitle(ProgShrtName() +
                     QCoreApplication::translate("eintragsdruck", " — Zeitraum drucken"));
  auto* form = new QFormLayout;
  QDateEdit* von = new QDateEdit(tag, &dlg);
  von->setObjectName(QStringLiteral("dccVon"));
  QDateEdit* bis = new QDateEdit(tag, &dlg);
  bis->setObjectName(QStringLiteral("dccBis"));
  for (QDateEdit* d : {von, bis}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    RichteDatumEingabeEin(d);
  }
  form->addRow(QCoreApplication::translate("eintragsdruck", "&Von:"), von);
  form->addRow(QCoreApplication::translate("eintragsdruck", "&Bis:"), bis);
  auto* knoepfe = new QDialogButtonBox(&dlg);
  knoepfe
      ->addButton(QCoreApplication::translate("eintragsdruck", "&Vorschau"),
                  QDialogButtonBox::AcceptRole)
      ->setObjectName(QStringLiteral("btnVorschau"));
  knoepfe
      ->addButton(QCoreApplication::translate("eintragsdruck", "Abbrechen"),
                  QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnAbbrechen"));
  QObject::connect(knoepfe, &QDialogButtonBox::accepted, &dlg, [&] {
    // The dialog closes only when both edits' typed text is taken as a date; otherwise it stays
    // open.
    if (UebernimmDatum(von) && UebernimmDatum(bis)) dlg.accept();
  });
  QObject::connect(knoepfe, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  auto* haupt = new QVBoxLayout(&dlg);
  haupt->addLayout(form);
  haupt->addWidget(knoepfe);
  // Wide enough for the title plus some room.
  dlg.setMinimumWidth(dlg.fontMetrics().horizontalAdvance(dlg.windowTitle()) + 120);
  von->setFocus();
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  // std::minmax puts the earlier date first, so a reversed range is swapped.
  return std::minmax(von->date(), bis->date());
}

// ---------------------------------------------------------------- the whole print

void DruckeEintraege(QWidget* eltern, QSqlDatabase db, const TSuchBedingung& b,
                     const QString& bereich) {
  QList<TDruckTag> tage;
  try {
    tage = LadeDruckTage(db, b);
  } catch (const EZfFehler& f) {
    ZeigeFehler(QCoreApplication::translate("eintragsdruck",
                                            "Fehler beim Laden der Einträge zum Drucken:") +
                CRLF + f.text());
    // A load failure shows the error and prints nothing.
    return;
  }
  // No entries: a note, and no preview opens.
  if (tage.isEmpty()) {
    ZeigeInfo(QCoreApplication::translate("eintragsdruck", "Es gibt keine Einträge zum Drucken."));
    return;
  }
  TEintragsDruck druck;
  druck.setTage(tage);
  druck.setHeader(ProgShrtName() + QStringLiteral(" — ") + optionen->DatenbankName() +
                  QStringLiteral(" — ") + bereich);
  QFont schrift = QApplication::font();
  schrift.setPointSize(10);
  druck.setDruckFont(schrift);
  QPrinter drucker(QPrinter::HighResolution);
  drucker.setPageSize(QPageSize(QPageSize::A4));
  // Two centimetres at the sides, one at the top and bottom, at the printer's resolution.
  const int cm = nint(drucker.resolution() / 2.54);
  druck.setRaender(2 * cm, cm, 2 * cm, cm);
  // The lambda runs each time the preview asks, and Drucken lays out again for that printer's page
  // setup.
  DruckVorschau().Zeige(eltern, drucker, [&](QPrinter& p) {
    // Long jobs show their progress and can be stopped; short ones draw without a window.
    QProgressDialog fortschritt(
        QCoreApplication::translate("eintragsdruck", "Die Seiten werden gezeichnet …"),
        QCoreApplication::translate("eintragsdruck", "Abbrechen"), 0, 1, eltern);
    fortschritt.setWindowTitle(ProgShrtName());
    fortschritt.setWindowModality(Qt::WindowModal);
    // The window appears only if drawing takes longer than 400 ms.
    fortschritt.setMinimumDuration(400);
    // With auto close and reset off, reaching the maximum neither hides nor resets it, and
    // wasCanceled stays readable.
    fortschritt.setAutoClose(false);
    fortschritt.setAutoReset(false);
    TQtDruckLeinwand leinwand(p);
    druck.Drucken(leinwand, [&](int seite, int seiten) {
      fortschritt.setMaximum(seiten);
      fortschritt.setValue(seite - 1);
      // Processing events between pages lets a click on "Abbrechen" arrive before the next page.
      QCoreApplication::processEvents();
      return !fortschritt.wasCanceled();
    });
  });
}
