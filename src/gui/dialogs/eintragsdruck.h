#pragma once

#include <QDate>
#include <QFont>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "core/search/suchbedingung.h"

class QPrinter;
class QWidget;
class TDruckLeinwand;

// The print preview every print of the program goes through, behind one interface so tests
// answer it: the real one is Qt's QPrintPreviewDialog, from which the user prints or saves a
// PDF.
class TDruckVorschau {
 public:
  virtual ~TDruckVorschau() = default;
  // `zeichne` draws the whole job on the printer it is given, as often as the preview asks.
  virtual void Zeige(QWidget* eltern, QPrinter& drucker,
                     const std::function<void(QPrinter&)>& zeichne) = 0;
};

class TQtDruckVorschau final : public TDruckVorschau {
 public:
  void Zeige(QWidget* eltern, QPrinter& drucker,
             const std::function<void(QPrinter&)>& zeichne) override;
};

// The preview in use: the real one unless a test set another (nullptr gives the real one back).
TDruckVorschau& DruckVorschau();
void setDruckVorschau(TDruckVorschau* vorschau);

// One day as it is printed.
struct TDruckTag {
  QString kopf;  // "Mittwoch, 16. Dezember 2026"
  QStringList feiertage;
  struct TEintrag {
    QString kategorie, text;  // text with LF between its lines
  };
  QList<TEintrag> eintraege;
};

// Reads the entries of `b` from an open connection into days, in the search's order. Throws
// EZfFehler.
QList<TDruckTag> LadeDruckTage(QSqlDatabase db, const TSuchBedingung& b);

// Prints days of entries as the list printer prints lines: a red header with a rule, a footer
// rule with "Seite n von N", at the list printer's line height. Each day has a bold heading
// with its holidays in italics under it; each entry starts with its category in bold, and
// long lines are wrapped within the margins, further rows indented. An entry is not split
// over two pages when it fits on one, and a day's heading never stands alone at the bottom of
// a page.
class TEintragsDruck {
 public:
  void setTage(const QList<TDruckTag>& tage) { tage_ = tage; }
  void setHeader(const QString& h) { header_ = h; }
  void setDruckFont(const QFont& f) { schrift_ = f; }
  void setRaender(int links, int oben, int rechts, int unten) {
    links_ = links;
    oben_ = oben;
    rechts_ = rechts;
    unten_ = unten;
  }
  // `fortschritt(seite, seiten)` before each page; false stops the job. A failure or a stop
  // aborts the job; a failure is shown with ZeigeFehler. True when the job was finished.
  bool Drucken(TDruckLeinwand& leinwand, const std::function<bool(int, int)>& fortschritt = {});

  int FSeitenZahl() const { return static_cast<int>(seiten_.size()); }
  int FZeilenProSeite() const { return proSeite_; }

 private:
  enum class TArt { Kopf, Feiertag, Eintrag, Fortsetzung, Leer };
  struct TReihe {
    TArt art;
    QString fett, text;
  };
  QList<TReihe> Reihen(TDruckLeinwand& l, const TDruckTag::TEintrag& e);
  void Setze(TDruckLeinwand& l);
  void DruckeSeite(TDruckLeinwand& l, int seite);

  QList<TDruckTag> tage_;
  QString header_;
  QFont schrift_;
  int links_ = 0, oben_ = 0, rechts_ = 0, unten_ = 0;
  int breite_ = 0, hoehe_ = 0, zeile_ = 0, proSeite_ = 0, einzug_ = 0;
  QList<QList<TReihe>> seiten_;
};

// Asks for the first and last day of a range ("Zeitraum drucken"), both preset to `tag`.
// Nothing when cancelled; a first day after the last one is swapped.
std::optional<std::pair<QDate, QDate>> FrageZeitraum(QWidget* eltern, const QDate& tag);

// Prints the entries of `b` from the open connection `db`: the preview first, from which the
// user prints or saves a PDF, and a progress window with "Abbrechen" while a long job is
// drawn. `bereich` names what is printed in the header. Failures are shown with ZeigeFehler.
void DruckeEintraege(QWidget* eltern, QSqlDatabase db, const TSuchBedingung& b,
                     const QString& bereich);
