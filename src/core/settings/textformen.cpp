/*
 * Converts between the program's text forms: the stored one-line form of editor text, DD.MM.YYYY
 * input dates, YYYY-MM-DD statement dates, quoted SQL literals and C-style format texts. It also
 * keeps a case-insensitively sorted list without duplicates. KodiereText and ZerlegeText are a
 * pair, MitCRLF prepares editor text for KodiereText, and DatumText is built on Formatiere.
 * Malformed dates and too few format values end in EZfFehler.
 */
#include "core/settings/textformen.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>

#include "core/settings/meldung.h"

// ---------------------------------------------------------------- sorted list

bool TSortierteListe::Add(const QString& zeile) {
  const auto kleiner = [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  };
  // A binary search finds the first line not below the new one; only that line can be its
  // case-blind twin. With [apfel, Birne], adding APFEL stops here and returns false.
  auto it = std::lower_bound(zeilen_.begin(), zeilen_.end(), zeile, kleiner);
  if (it != zeilen_.end() && QString::compare(*it, zeile, Qt::CaseInsensitive) == 0) return false;
  zeilen_.insert(it, zeile);
  return true;
}

void TSortierteListe::Assign(const QStringList& zeilen) {
  // Sorted once, not inserted one by one: thousands of lines would move the list each time.
  // Among lines equal but for case the first one given stays, as with Add.
  const auto kleiner = [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  };
  zeilen_ = zeilen;
  // The stable sort keeps lines that are equal but for case in their given order, and unique then
  // keeps the first of each run.
  std::stable_sort(zeilen_.begin(), zeilen_.end(), kleiner);
  zeilen_.erase(std::unique(zeilen_.begin(), zeilen_.end(),
                            [](const QString& a, const QString& b) {
                              return QString::compare(a, b, Qt::CaseInsensitive) == 0;
                            }),
                zeilen_.end());
}

// ---------------------------------------------------------------- text operations

QString KodiereText(const QString& text) {
  qsizetype ende = text.size();
  while (ende > 0 && text.at(ende - 1).unicode() < 33) --ende;
  QString s = text.left(ende);
  if (!s.contains(CRLF)) return s;
  QString r;
  r.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    // Only a CR directly followed by LF becomes the marker; a lone CR or LF is kept as it is.
    if (s.at(i) == QLatin1Char('\r') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n')) {
      r += QStringLiteral("\\n");
      ++i;
    } else {
      r += s.at(i);
    }
  }
  return r;
}

QStringList ZerlegeText(const QString& text) {
  QStringList zeilen;
  const QString marke = QStringLiteral("\\n");
  qsizetype start = 0;
  for (qsizetype p; (p = text.indexOf(marke, start)) >= 0; start = p + 2)
    zeilen << text.mid(start, p - start);
  // A trailing marker adds no empty last line, and an empty text gives no lines. For example, a,
  // marker, marker, b gives a, an empty line and b.
  if (start < text.size()) zeilen << text.mid(start);
  return zeilen;
}

QDate TextZuDatum(const QString& text) {
  const auto fehler = [&text]() {
    return EZfFehler(
        QCoreApplication::translate("optionclass", "„%1“ ist kein gültiges Datum.").arg(text));
  };
  if (text.size() < 10) throw fehler();
  const auto zahl = [&](qsizetype von, qsizetype laenge) {
    const QString teil = text.mid(von, laenge);
    for (const QChar c : teil)
      if (!c.isDigit() || c.unicode() > 127) throw fehler();
    return teil.toInt();
  };
  const int tag = zahl(0, 2);
  const int monat = zahl(3, 2);
  const int jahr = zahl(6, 4);
  const QDate d(jahr, monat, tag);
  // QDate rejects impossible days such as 31.02.2024, and year 0000 is refused as well.
  if (jahr < 1 || !d.isValid()) throw fehler();
  return d;
}

// ---------------------------------------------------------------- format texts

QString Formatiere(const QString& format, std::initializer_list<TFormatWert> werte) {
  QString r;
  r.reserve(format.size() + 32);
  auto wert = werte.begin();
  const auto naechster = [&]() -> const TFormatWert& {
    if (wert == werte.end()) throw EZfFehler(QStringLiteral("Formatiere: zu wenige Werte"));
    return *wert++;
  };
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c != QLatin1Char('%') || i + 1 >= format.size()) {
      r += c;
      continue;
    }
    qsizetype j = i + 1;
    if (format.at(j) == QLatin1Char('%')) {
      r += c;
      i = j;
      continue;
    }
    int stellen = 0;
    if (format.at(j) == QLatin1Char('.')) {
      ++j;
      while (j < format.size() && format.at(j).isDigit())
        stellen = stellen * 10 + format.at(j++).digitValue();
    }
    // A % or %.N at the very end of the format is copied unchanged and ends the scan.
    if (j >= format.size()) {
      r += format.mid(i);
      break;
    }
    const QChar art = format.at(j);
    const TFormatWert& w = naechster();
    if (art == QLatin1Char('d')) {
      // The magnitude is padded and the sign added afterwards, so %.3d of -5 gives -005. A text
      // value is read as a number, which gives 0 when it is none.
      QString z = QString::number(w.istZahl ? std::llabs(w.zahl) : w.text.toLongLong());
      if (z.size() < stellen) z = QString(stellen - z.size(), QLatin1Char('0')) + z;
      if (w.istZahl && w.zahl < 0) z.prepend(QLatin1Char('-'));
      r += z;
    } else if (art == QLatin1Char('s')) {
      r += w.istZahl ? QString::number(w.zahl) : w.text;
    } else {
      r += format.mid(i, j - i + 1);
    }
    i = j;
  }
  return r;
}

QString MitCRLF(const QString& text) {
  QString t = text;
  // Existing CR LF pairs are first collapsed to LF, so the second step does not turn them into CR
  // CR LF.
  t.replace(CRLF, QStringLiteral("\n"));
  t.replace(QLatin1Char('\n'), CRLF);
  return t;
}

QString Quoted(const QString& s) {
  QString r = s;
  r.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + r + QLatin1Char('\'');
}

QString DatumText(const QDate& d) {
  return Formatiere(QStringLiteral("%.4d-%.2d-%.2d"), {d.year(), d.month(), d.day()});
}
