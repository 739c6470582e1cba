#pragma once

#include <QColor>
#include <QDate>
#include <QFrame>
#include <utility>

class QLabel;
class QPushButton;
class QSpacerItem;
class TKalenderGitter;
class TKalenderZeichner;
class TDatumClass;

// The calendar navigation panel: one month as 7 weekday columns by 6 week rows below a
// header row, month and year stepping, the selected date, its ISO week and its day number,
// and a button for today. Every change of the selected date raises OnChange once, and so
// does a change of MondayFirst (the month is laid out anew); an unchanged date or a refused
// cell raises nothing.
class TDZeitfalke : public QFrame {
  Q_OBJECT
  Q_PROPERTY(bool MondayFirst READ MondayFirst WRITE setMondayFirst)
  Q_PROPERTY(QColor HeaderColor READ HeaderColor WRITE setHeaderColor)
  Q_PROPERTY(QColor HeaderFontColor READ HeaderFontColor WRITE setHeaderFontColor)
  Q_PROPERTY(QColor DateColor READ DateColor WRITE setDateColor)
  Q_PROPERTY(QColor DateFontColor READ DateFontColor WRITE setDateFontColor)
  Q_PROPERTY(QColor WeekEndColor READ WeekEndColor WRITE setWeekEndColor)
  Q_PROPERTY(QColor WeekEndFontColor READ WeekEndFontColor WRITE setWeekEndFontColor)
  Q_PROPERTY(QColor MarkColor READ MarkColor WRITE setMarkColor)
  Q_PROPERTY(QDate KalDatum READ KalDatum WRITE setKalDatum)

 public:
  // Starts on today's date (the program's clock); the first layout notifies nobody.
  explicit TDZeitfalke(QWidget* owner = nullptr);
  ~TDZeitfalke() override;
  Q_DISABLE_COPY_MOVE(TDZeitfalke)

  // At least the base size, larger where the parts need more for the panel's font; never
  // smaller than 214 by 184.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The size the owner wants the panel at when its parts need less.
  void setGrundGroesse(const QSize& s);

  bool MondayFirst() const { return mondayFirst_; }
  void setMondayFirst(bool b);
  QColor HeaderColor() const { return headerColor_; }
  void setHeaderColor(const QColor& c) { SetzeFarbe(headerColor_, c); }
  QColor HeaderFontColor() const { return headerFontColor_; }
  void setHeaderFontColor(const QColor& c) { SetzeFarbe(headerFontColor_, c); }
  QColor DateColor() const { return dateColor_; }
  void setDateColor(const QColor& c) { SetzeFarbe(dateColor_, c); }
  QColor DateFontColor() const { return dateFontColor_; }
  void setDateFontColor(const QColor& c) { SetzeFarbe(dateFontColor_, c); }
  QColor WeekEndColor() const { return weekEndColor_; }
  void setWeekEndColor(const QColor& c) { SetzeFarbe(weekEndColor_, c); }
  QColor WeekEndFontColor() const { return weekEndFontColor_; }
  void setWeekEndFontColor(const QColor& c) { SetzeFarbe(weekEndFontColor_, c); }

  // The dot under a day with a private special day.
  QColor MarkColor() const { return markColor_; }
  void setMarkColor(const QColor& c) { SetzeFarbe(markColor_, c); }

  // Marks of the month of `monat`: the number of entries per day (index 0 is the 1st; days
  // with entries are drawn bold) and the days with a private special day (bit 0 is the 1st).
  // Marks of another month than the shown one are kept until that month is shown; an empty
  // list clears them.
  void SetzeMarken(const QDate& monat, const QList<int>& eintraege, quint32 besondere);
  int Eintraege(const QDate& tag) const;
  bool Besonders(const QDate& tag) const;
  // What a screen reader says for a day: weekday, date, holidays and entries.
  QString TagesText(const QDate& tag) const;
  // The date object whose private days the day texts name (the main window's); it stays owned
  // by the caller. Without one, only the built-in holidays.
  void setPrivateTage(const TDatumClass* datum) { datum_ = datum; }

  QDate KalDatum() const { return kalDatum_; }
  // An equal date changes nothing; a date outside the years 1 to 9999 is ignored.
  void setKalDatum(const QDate& d);

  // The layout of the shown month (grid row 0 is the header row).
  int FFirstCol() const { return fFirstCol_; }
  int FDaysInMonth() const { return fDaysInMonth_; }
  int FPrevStart() const { return fPrevStart_; }
  int FNextRow() const { return fNextRow_; }
  int FNextCol() const { return fNextCol_; }

 Q_SIGNALS:
  void OnChange(QObject* Sender);

 protected:
  void changeEvent(QEvent* e) override;

 private:
  friend class TKalenderGitter;
  friend class TKalenderZeichner;
  friend class TTagesZelle;

  void UpdateCalendar();
  void UpdateLabels();
  // Only days of the shown month can be selected.
  bool ZelleWaehlbar(int row, int col) const;
  // Background and text colour of one grid cell.
  std::pair<QColor, QColor> ZellFarben(int row, int col) const;
  void ZeigeAuswahl();
  // The day a grid cell shows; invalid for the header and the neighbouring months' days.
  QDate ZellDatum(int row, int col) const;
  // Tells assistive technology which day is selected now.
  void MeldeTag();
  void SetzeFarbe(QColor& feld, const QColor& c);
  // Moves the date by whole months and years, cutting the day to the new month's length.
  void Schritt(int monate, int jahre);

  void sgr_KalenderSelectCell(int row, int col);
  void bbt_YearPrevClick() { Schritt(0, -1); }
  void bbt_MonthPrevClick() { Schritt(-1, 0); }
  void bbt_MonthNextClick() { Schritt(1, 0); }
  void bbt_YearNextClick() { Schritt(0, 1); }
  void btn_TodayClick();

  QPushButton* bbt_YearPrev_ = nullptr;
  QPushButton* bbt_MonthPrev_ = nullptr;
  QLabel* lab_AktDat_ = nullptr;
  QPushButton* bbt_MonthNext_ = nullptr;
  QPushButton* bbt_YearNext_ = nullptr;
  TKalenderGitter* sgr_Kalender_ = nullptr;
  QLabel* lab_KW_ = nullptr;
  QLabel* lab_TNum_ = nullptr;
  QPushButton* btn_Today_ = nullptr;
  QSpacerItem* luecke_ = nullptr;
  QSize grundGroesse_{214, 184};

  bool mondayFirst_ = true;
  QColor headerColor_{159, 200, 240};
  QColor headerFontColor_{Qt::black};
  QColor dateColor_{Qt::white};
  QColor dateFontColor_{0, 0, 128};
  QColor weekEndColor_{218, 254, 252};
  QColor weekEndFontColor_{255, 0, 0};
  QColor markColor_{255, 0, 0};
  // Silver and white on a light desktop, from the palette on a dark one.
  QColor auswahlGrund_, auswahlText_, fremderTag_;
  QDate markenMonat_;
  QList<int> markenEintraege_;
  quint32 markenBesondere_ = 0;
  const TDatumClass* datum_ = nullptr;
  QDate kalDatum_;
  int fFirstCol_ = 0, fDaysInMonth_ = 0, fPrevStart_ = 0, fNextRow_ = 0, fNextCol_ = 0;
  // Set while the program itself moves the grid's selection.
  bool auswahlDurchProgramm_ = false;
};
