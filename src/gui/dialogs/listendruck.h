#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QStringList>

class QPrinter;

// What the list printer needs from a printer: the job, its canvas and the paper. All values
// are device pixels with the origin at the top left corner of the sheet. Operations that
// fail throw EZfFehler.
class TDruckLeinwand {
 public:
  virtual ~TDruckLeinwand() = default;
  virtual void SetzeTitel(const QString& titel) = 0;
  virtual void BeginneDruck() = 0;
  virtual void NeueSeite() = 0;
  virtual void BeendeDruck() = 0;
  virtual void BrecheAb() = 0;
  virtual void SetzeSchrift(const QFont& schrift) = 0;
  virtual void SetzeTextFarbe(const QColor& farbe) = 0;
  // (x, y) is the left and top edge of the text.
  virtual void TextAus(int x, int y, const QString& text) = 0;
  virtual int TextHoehe(const QString& text) = 0;
  virtual int TextBreite(const QString& text) = 0;
  // Always in the canvas pen: black, one pixel.
  virtual void Linie(int x1, int y1, int x2, int y2) = 0;
  // The whole sheet, not only its printable area.
  virtual QSize PapierGroesse() = 0;
};

// A row of text cut at blanks into rows no wider than `erste` (the first) and `weitere` (the
// rest); a word wider than a row is cut where it must. Never empty.
QStringList BrichUm(TDruckLeinwand& leinwand, const QString& zeile, int erste, int weitere);

// The canvas of a real printer (or of Qt's PDF output). The painter starts with the first
// drawing, so a job that draws nothing sends no blank sheet. The printer is switched to
// full-page coordinates, so margins count from the paper edge.
class TQtDruckLeinwand final : public TDruckLeinwand {
 public:
  explicit TQtDruckLeinwand(QPrinter& drucker);
  ~TQtDruckLeinwand() override;
  Q_DISABLE_COPY_MOVE(TQtDruckLeinwand)

  void SetzeTitel(const QString& titel) override;
  void BeginneDruck() override;
  void NeueSeite() override;
  void BeendeDruck() override;
  void BrecheAb() override;
  void SetzeSchrift(const QFont& schrift) override;
  void SetzeTextFarbe(const QColor& farbe) override { farbe_ = farbe; }
  void TextAus(int x, int y, const QString& text) override;
  int TextHoehe(const QString& text) override;
  int TextBreite(const QString& text) override;
  void Linie(int x1, int y1, int x2, int y2) override;
  QSize PapierGroesse() override;

 private:
  QPainter& Maler();

  QPrinter& drucker_;
  QPainter maler_;
  QFont schrift_;
  QColor farbe_ = Qt::black;
};

// Prints a list of lines over as many pages as needed: optional red header with a rule,
// the lines at a fixed line height, optional footer rule with "Seite n von m". A line wider
// than the space between the side margins is wrapped at blanks (inside a word only when the
// word alone is too wide), its continuation rows indented and kept on the page of its first
// row when they fit on one page. Knows nothing about what the lines are.
class TListenDruck : public QObject {
  Q_OBJECT

 public:
  explicit TListenDruck(QObject* owner);
  Q_DISABLE_COPY_MOVE(TListenDruck)

  QStringList DruckListe() const { return druckListe_; }
  void setDruckListe(const QStringList& liste) { druckListe_ = liste; }
  QFont DruckFont() const { return druckFont_; }
  void setDruckFont(const QFont& schrift) { druckFont_ = schrift; }
  bool DrawHeader() const { return drawHeader_; }
  void setDrawHeader(bool b) { drawHeader_ = b; }
  QString Header() const { return header_; }
  void setHeader(const QString& s) { header_ = s; }
  int TopMargin() const { return topMargin_; }
  void setTopMargin(int p) { topMargin_ = p; }
  int LeftMargin() const { return leftMargin_; }
  void setLeftMargin(int p) { leftMargin_ = p; }
  int RightMargin() const { return rightMargin_; }
  void setRightMargin(int p) { rightMargin_ = p; }
  int BottomMargin() const { return bottomMargin_; }
  void setBottomMargin(int p) { bottomMargin_ = p; }

  // Prints DruckListe on `leinwand`. A failure while beginning the job or measuring reaches
  // the caller as EZfFehler; one while drawing or ending aborts the job and is shown with
  // ZeigeFehler. A page too small for one line is such a drawing failure.
  void Drucken(TDruckLeinwand& leinwand);

  // The layout of the last job.
  int FPapierBreite() const { return fPapierBreite_; }
  int FPapierHoehe() const { return fPapierHoehe_; }
  int FDruckBreite() const { return fDruckBreite_; }
  int FDruckHoehe() const { return fDruckHoehe_; }
  int FZeilenHoehe() const { return fZeilenHoehe_; }
  int FZeilenProSeite() const { return fZeilenProSeite_; }
  // Printed rows, continuation rows included.
  int FZeilenZahl() const { return fZeilenZahl_; }
  int FSeitenZahl() const { return fSeitenZahl_; }

 private:
  int ZeilenProSeite() const;
  // The rows of one list line within the print width.
  QStringList Umbrechen(TDruckLeinwand& leinwand, const QString& zeile) const;
  // Fills zeilen_ and seitenAnfang_ from the list.
  void Umbrechen(TDruckLeinwand& leinwand);
  void DruckeSeite(TDruckLeinwand& leinwand, int seite);

  struct TDruckZeile {
    QString text;
    bool fortsetzung = false;
  };
  QList<TDruckZeile> zeilen_;
  // Index into zeilen_ of the first row of each page.
  QList<int> seitenAnfang_;
  int einzug_ = 0;

  QStringList druckListe_;
  QFont druckFont_;
  bool drawHeader_ = false;
  QString header_;
  int fPapierBreite_ = 0, fPapierHoehe_ = 0;
  int leftMargin_ = 0, rightMargin_ = 0, topMargin_ = 0, bottomMargin_ = 0;
  int fDruckBreite_ = 0, fDruckHoehe_ = 0, fZeilenHoehe_ = 0, fZeilenProSeite_ = 0;
  int fZeilenZahl_ = 0, fSeitenZahl_ = 0, fNaechsteZeile_ = 0;
  QString fDruckText_;
};
