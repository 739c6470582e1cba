/*
 * Lays out a list of text lines on printed pages and draws them through an abstract canvas;
 * TQtDruckLeinwand is the Qt printer version of that canvas. TListenDruck::Drucken first measures
 * the sheet and one line through the canvas. It then wraps every list line into rows with BrichUm,
 * splits the rows into pages in zeilen_ and seitenAnfang_, and draws page after page with
 * DruckeSeite, asking for a new page between them. TQtDruckLeinwand starts its QPainter only with
 * the first drawing call and ends or aborts it when the job ends. A failure after measuring aborts
 * the job and is shown as an error message.
 */
#include "gui/dialogs/listendruck.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/settings/meldung.h"
#include "core/settings/textformen.h"

namespace {
// Nearest integer, a half going to the even neighbour (the default rounding mode).
int nint(double x) {
  // Example: 55.5 gives 56 and 54.5 gives 54.
  return static_cast<int>(std::nearbyint(x));
}
}  // namespace

// ---------------------------------------------------------------- printer canvas

TQtDruckLeinwand::TQtDruckLeinwand(QPrinter& drucker) : drucker_(drucker) {}

TQtDruckLeinwand::~TQtDruckLeinwand() {
  // A painter still running here belongs to a job that was started but never ended or aborted.
  if (maler_.isActive()) maler_.end();
}

void TQtDruckLeinwand::SetzeTitel(const QString& titel) {
  drucker_.setDocName(titel);
}

void TQtDruckLeinwand::BeginneDruck() {
  // Full-page mode puts the origin at the sheet corner, which matches PapierGroesse reporting the
  // whole paperRect.
  drucker_.setFullPage(true);
}

QPainter& TQtDruckLeinwand::Maler() {
  // The painter begins on the first call and is reused afterwards; the font stored before that is
  // applied here.
  if (maler_.isActive()) return maler_;
  if (!maler_.begin(&drucker_)) {
    if (drucker_.outputFormat() == QPrinter::PdfFormat)
      throw EZfFehler(
          QCoreApplication::translate("listendruck", "Die PDF-Datei „%1“ lässt sich nicht anlegen.")
              .arg(drucker_.outputFileName()));
    throw EZfFehler(
        QCoreApplication::translate("listendruck", "Der Drucker „%1“ nimmt den Auftrag nicht an.")
            .arg(drucker_.printerName()));
  }
  maler_.setFont(schrift_);
  // Width 0 is Qt's cosmetic pen, one device pixel at any resolution, and Linie draws with it.
  maler_.setPen(QPen(Qt::black, 0));
  return maler_;
}

void TQtDruckLeinwand::NeueSeite() {
  // Starts the job first if nothing has been drawn yet, so the page break goes to a printer with
  // an active painter.
  Maler();
  if (!drucker_.newPage())
    throw EZfFehler(
        QCoreApplication::translate("listendruck", "Eine neue Seite lässt sich nicht beginnen."));
}

void TQtDruckLeinwand::BeendeDruck() {
  // Without an active painter nothing was drawn, so an empty list ends without sending a sheet.
  if (maler_.isActive() && !maler_.end())
    throw EZfFehler(QCoreApplication::translate("listendruck",
                                                "Der Druckauftrag lässt sich nicht abschließen."));
}

void TQtDruckLeinwand::BrecheAb() {
  if (!maler_.isActive()) return;
  const bool abgebrochen = drucker_.abort();
  maler_.end();
  // Qt's PDF output cannot abort; a half-written list must not look like a finished one.
  if (!abgebrochen && drucker_.outputFormat() == QPrinter::PdfFormat)
    QFile::remove(drucker_.outputFileName());
}

void TQtDruckLeinwand::SetzeSchrift(const QFont& schrift) {
  schrift_ = schrift;
  // Before the painter starts, only the stored font changes; Maler applies it when it begins.
  if (maler_.isActive()) maler_.setFont(schrift_);
}

void TQtDruckLeinwand::TextAus(int x, int y, const QString& text) {
  QPainter& m = Maler();
  // save/restore keeps the text colour out of the pen, so Linie still draws in black after the red
  // header.
  m.save();
  m.setPen(farbe_);
  // drawText expects the baseline; adding the ascent turns the caller's top edge into it.
  m.drawText(x, y + m.fontMetrics().ascent(), text);
  m.restore();
}

int TQtDruckLeinwand::TextHoehe(const QString& text) {
  // The metrics of the printer itself, also before the painter has started.
  return QFontMetrics(schrift_, &drucker_).boundingRect(text).height();
}

int TQtDruckLeinwand::TextBreite(const QString& text) {
  return QFontMetrics(schrift_, &drucker_).horizontalAdvance(text);
}

void TQtDruckLeinwand::Linie(int x1, int y1, int x2, int y2) {
  Maler().drawLine(x1, y1, x2, y2);
}

QSize TQtDruckLeinwand::PapierGroesse() {
  return drucker_.paperRect(QPrinter::DevicePixel).size().toSize();
}

// ---------------------------------------------------------------- list printer

TListenDruck::TListenDruck(QObject* owner) : QObject(owner) {}

int TListenDruck::ZeilenProSeite() const {
  if (fZeilenHoehe_ <= 0) return 0;
  // Example: sheet height 3508 and line height 60 give 3508/60 − 3 = 55.47, rounded to 55, or 47
  // with the header. Margins of 200 and 200 leave 3108; 3108/60 = 51 by integer division, minus 4
  // is 47, so the result is 47.
  int l = nint(static_cast<double>(fPapierHoehe_) / fZeilenHoehe_ - 3);
  if (drawHeader_) l -= 8;
  // The count above looks at the sheet only; with a small line height against wide margins
  // it lets the lines run over the footer or into the bottom margin. Never more than the
  // space between the margins holds (header, rule, footer rule and page text take four).
  const int passt = fDruckHoehe_ / fZeilenHoehe_ - (drawHeader_ ? 4 : 0);
  return std::min(l, passt);
}

void TListenDruck::Drucken(TDruckLeinwand& leinwand) {
  leinwand.SetzeSchrift(druckFont_);
  leinwand.SetzeTitel(header_);
  leinwand.BeginneDruck();
  const QSize papier = leinwand.PapierGroesse();
  fPapierBreite_ = papier.width();
  fPapierHoehe_ = papier.height();
  fDruckBreite_ = fPapierBreite_ - (leftMargin_ + rightMargin_);
  fDruckHoehe_ = fPapierHoehe_ - (topMargin_ + bottomMargin_);
  fZeilenZahl_ = static_cast<int>(druckListe_.size());
  // Example: a capital I 50 pixels high gives a line height of 60.
  fZeilenHoehe_ = nint(1.2 * std::abs(leinwand.TextHoehe(QStringLiteral("I"))));
  fZeilenProSeite_ = ZeilenProSeite();
  // DruckeSeite continues from fNaechsteZeile_, so it is reset for every job.
  fSeitenZahl_ = 0;
  fNaechsteZeile_ = 0;
  zeilen_.clear();
  seitenAnfang_.clear();

  // Failures from here on abort the job; those raised by the setup above reach the caller.
  try {
    if (fZeilenZahl_ > 0) {
      // Checked only when there is something to print, so an empty list never fails for lack of
      // room.
      if (fZeilenProSeite_ <= 0 || fDruckBreite_ <= 0)
        throw EZfFehler(QCoreApplication::translate(
            "listendruck",
            "Auf eine Seite passt keine Zeile: Die Schrift ist zu groß oder die "
            "Ränder sind zu breit."));
      Umbrechen(leinwand);
      // From here on the count means printed rows, continuation rows included.
      fZeilenZahl_ = static_cast<int>(zeilen_.size());
      fSeitenZahl_ = static_cast<int>(seitenAnfang_.size());
    }
    for (int seite = 1; seite <= fSeitenZahl_; ++seite) {
      DruckeSeite(leinwand, seite);
      // A new page comes only between pages, so no blank sheet follows the last one.
      if (seite < fSeitenZahl_) leinwand.NeueSeite();
    }
    leinwand.BeendeDruck();
    return;
  } catch (const EZfFehler& f) {
    fDruckText_ = f.text();
  } catch (const std::exception& f) {
    fDruckText_ = QString::fromLocal8Bit(f.what());
  }
  leinwand.BrecheAb();
  ZeigeFehler(QCoreApplication::translate("listendruck", "Fehler beim Drucker:") + CRLF +
              fDruckText_);
}

QStringList BrichUm(TDruckLeinwand& leinwand, const QString& zeile, int erste, int weitere) {
  QStringList teile;
  QString rest = zeile;
  // A width below 1 is raised to 1, so each pass cuts at least one character and the loop ends.
  int breite = std::max(erste, 1);
  while (leinwand.TextBreite(rest) > breite) {
    qsizetype schnitt = -1;
    // The search starts at index 1 so a leading blank never gives an empty row; the last blank
    // whose left part still fits wins. Example: "aaa bbb ccc" where only "aaa bbb" fits is cut at
    // 7 into "aaa bbb" and "ccc".
    for (qsizetype i = rest.indexOf(QLatin1Char(' '), 1); i > 0;
         i = rest.indexOf(QLatin1Char(' '), i + 1)) {
      if (leinwand.TextBreite(rest.left(i)) > breite) break;
      schnitt = i;
    }
    if (schnitt < 0) {
      // One word wider than the row: as many characters as fit, at least one.
      schnitt = 1;
      while (schnitt < rest.size() && leinwand.TextBreite(rest.left(schnitt + 1)) <= breite)
        ++schnitt;
    }
    // Trailing blanks are dropped but one character stays, so a row made only of blanks does not
    // vanish.
    QString vorn = rest.left(schnitt);
    while (vorn.size() > 1 && vorn.endsWith(QLatin1Char(' '))) vorn.chop(1);
    teile << vorn;
    rest = rest.mid(schnitt);
    while (rest.startsWith(QLatin1Char(' '))) rest.remove(0, 1);
    breite = std::max(weitere, 1);
  }
  // An empty input line still yields one empty row, so it keeps its place in the list.
  if (!rest.isEmpty() || teile.isEmpty()) teile << rest;
  return teile;
}

QStringList TListenDruck::Umbrechen(TDruckLeinwand& leinwand, const QString& zeile) const {
  // Continuation rows lose the indent from their width, so, drawn indented, they end at the same
  // right edge.
  return BrichUm(leinwand, zeile, fDruckBreite_, fDruckBreite_ - einzug_);
}

void TListenDruck::Umbrechen(TDruckLeinwand& leinwand) {
  // The indent is at most half the print width, so continuation rows keep at least half of it.
  einzug_ = std::min(leinwand.TextBreite(QStringLiteral("MM")), fDruckBreite_ / 2);
  int aufSeite = 0;
  for (const QString& zeile : std::as_const(druckListe_)) {
    const QStringList teile = Umbrechen(leinwand, zeile);
    const int n = static_cast<int>(teile.size());
    // A wrapped line that fits on a page is not torn apart by a page break.
    if (seitenAnfang_.isEmpty() ||
        (aufSeite > 0 && aufSeite + n > fZeilenProSeite_ && n <= fZeilenProSeite_)) {
      // Example: 10 rows per page, 8 used and a line of 3 rows: 11 > 10 and 3 ≤ 10, so the page
      // closes early. A line of 12 rows gets no early break and fills the page.
      seitenAnfang_ << static_cast<int>(zeilen_.size());
      aufSeite = 0;
    }
    for (int i = 0; i < n; ++i) {
      // Only a line with more rows than a page holds reaches this.
      if (aufSeite == fZeilenProSeite_) {
        seitenAnfang_ << static_cast<int>(zeilen_.size());
        aufSeite = 0;
      }
      zeilen_.append({teile.at(i), i > 0});
      ++aufSeite;
    }
  }
}

void TListenDruck::DruckeSeite(TDruckLeinwand& leinwand, int seite) {
  int y = topMargin_;
  const int rechts = leftMargin_ + fDruckBreite_;
  if (drawHeader_) {
    leinwand.SetzeTextFarbe(QColor(255, 0, 0));
    leinwand.TextAus(leftMargin_, y, header_);
    y += fZeilenHoehe_;
    // The header takes two line heights: the text, then the rule through the middle of the second.
    leinwand.Linie(leftMargin_, y + fZeilenHoehe_ / 2, rechts, y + fZeilenHoehe_ / 2);
    y += fZeilenHoehe_;
  }
  leinwand.SetzeTextFarbe(QColor(0, 0, 0));
  // seite is one-based and seitenAnfang_ zero-based, so at(seite) is the first row of the next
  // page.
  const int ende = seite < seitenAnfang_.size() ? seitenAnfang_.at(seite) : fZeilenZahl_;
  // fNaechsteZeile_ carries over from the previous page, so pages must be drawn in order 1, 2, …
  for (; fNaechsteZeile_ < ende; ++fNaechsteZeile_) {
    const TDruckZeile& z = zeilen_.at(fNaechsteZeile_);
    fDruckText_ = z.text;
    leinwand.TextAus(leftMargin_ + (z.fortsetzung ? einzug_ : 0), y, fDruckText_);
    y += fZeilenHoehe_;
  }
  if (drawHeader_) {
    // The footer sits at the bottom of the print area: the rule in the second-to-last line height,
    // the page text in the last.
    y = fDruckHoehe_ + topMargin_ - 2 * fZeilenHoehe_;
    leinwand.Linie(leftMargin_, y + fZeilenHoehe_ / 2, rechts, y + fZeilenHoehe_ / 2);
    y += fZeilenHoehe_;
    fDruckText_ = Formatiere(QCoreApplication::translate("listendruck", "Seite %d von %d"),
                             {seite, fSeitenZahl_});
    leinwand.TextAus(leftMargin_, y, fDruckText_);
  }
}
