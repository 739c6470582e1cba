#pragma once

#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "gui/dialogs/eintragsdruck.h"

// Printing into PDF files and reading them back with poppler-utils.

// Points the printer at a PDF file instead of a device.
inline void DruckeInPdf(QPrinter& drucker, const QString& datei) {
  drucker.setOutputFormat(QPrinter::PdfFormat);
  drucker.setOutputFileName(datei);
}

// The text of every page (pdftotext puts a form feed after each page). Empty on failure.
inline QStringList PdfSeiten(const QString& datei) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"),
          {QStringLiteral("-enc"), QStringLiteral("UTF-8"), datei, QStringLiteral("-")});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  // Compatibility form undoes the ligatures the PDF's fonts use ("ﬁ" -> "fi").
  QStringList seiten = QString::fromUtf8(p.readAllStandardOutput())
                           .normalized(QString::NormalizationForm_KC)
                           .split(QLatin1Char('\f'));
  if (!seiten.isEmpty() && seiten.last().trimmed().isEmpty()) seiten.removeLast();
  return seiten;
}

// The non-empty lines of one page's text.
inline QStringList PdfZeilen(const QString& seite) {
  QStringList r;
  for (const QString& z : seite.split(QLatin1Char('\n')))
    if (!z.trimmed().isEmpty()) r << z.trimmed();
  return r;
}

// Top left corner (in points) of the first word `wort` on page `seite` (1-based); (-1, -1)
// when it is not there.
inline QPointF PdfWortOrt(const QString& datei, int seite, const QString& wort) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"),
          {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(seite),
           QStringLiteral("-l"), QString::number(seite), datei, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {-1, -1};
  static const QRegularExpression re(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
  auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
  while (it.hasNext()) {
    const auto m = it.next();
    if (m.captured(3) == wort) return {m.captured(1).toDouble(), m.captured(2).toDouble()};
  }
  return {-1, -1};
}

// Every word of page `seite` (1-based) with its box in points, in reading order.
inline QList<QPair<QString, QRectF>> PdfWoerter(const QString& datei, int seite) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"),
          {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(seite),
           QStringLiteral("-l"), QString::number(seite), datei, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {};
  static const QRegularExpression re(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  QList<QPair<QString, QRectF>> r;
  auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
  while (it.hasNext()) {
    const auto m = it.next();
    r.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                    QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
  }
  return r;
}

// Page `seite` rendered at `dpi`; a null image on failure.
inline QImage PdfBild(const QString& datei, int seite, int dpi) {
  QTemporaryDir dir;
  const QString basis = dir.path() + QStringLiteral("/seite");
  QProcess p;
  p.start(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(seite),
           QStringLiteral("-l"), QString::number(seite), QStringLiteral("-png"),
           QStringLiteral("-singlefile"), datei, basis});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QImage(basis + QStringLiteral(".png"));
}

// The print preview answered by printing into a PDF file, as its "save as PDF" does; in place
// for as long as the object lives.
struct TPdfVorschau final : TDruckVorschau {
  explicit TPdfVorschau(QString d) : datei(std::move(d)) { setDruckVorschau(this); }
  ~TPdfVorschau() override { setDruckVorschau(nullptr); }
  void Zeige(QWidget*, QPrinter& drucker, const std::function<void(QPrinter&)>& zeichne) override {
    ++gezeigt;
    DruckeInPdf(drucker, datei);
    zeichne(drucker);
  }
  QString datei;
  int gezeigt = 0;
};
