#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <initializer_list>

// The text forms the stores, the dump, the tool and the windows share: the stored form of an
// entry, the date and literal texts of the statements, and the C-style format texts.

// A string list kept sorted, without duplicates, compared without regard to case.
class TSortierteListe {
 public:
  // Returns false when an equal line (ignoring case) is already present.
  bool Add(const QString& zeile);
  void Clear() { zeilen_.clear(); }
  qsizetype Count() const { return zeilen_.size(); }
  const QString& operator[](qsizetype i) const { return zeilen_[i]; }
  const QStringList& Zeilen() const { return zeilen_; }
  void Assign(const QStringList& zeilen);

 private:
  QStringList zeilen_;
};

// The stored form of an editor's text: trailing blanks and line breaks cut off, every inner
// CR LF as the two characters backslash and n.
QString KodiereText(const QString& text);
// A stored text back into the editor's lines.
QStringList ZerlegeText(const QString& text);
// DD.MM.YYYY; throws EZfFehler when the text is no valid date.
QDate TextZuDatum(const QString& text);

// One value for Formatiere: a text for %s or a whole number for %d / %.Nd.
struct TFormatWert {
  TFormatWert(const QString& s) : text(s), istZahl(false) {}
  TFormatWert(const char16_t* s) : text(QString::fromUtf16(s)), istZahl(false) {}
  TFormatWert(long long z) : zahl(z), istZahl(true) {}
  TFormatWert(int z) : zahl(z), istZahl(true) {}
  TFormatWert(unsigned z) : zahl(z), istZahl(true) {}
  QString text;
  long long zahl = 0;
  bool istZahl;
};
// Fills the program's C-style format texts: %s, %d, %.Nd and %% are the conversions used.
QString Formatiere(const QString& format, std::initializer_list<TFormatWert> werte);
// An editor's text with every line break as CR LF, the form KodiereText expects.
QString MitCRLF(const QString& text);
// A quoted SQL literal: single quotes around, inner single quotes doubled.
QString Quoted(const QString& s);
// The date text YYYY-MM-DD of the statements and columns.
QString DatumText(const QDate& d);
