// Build-time tool: renders an SVG into square PNGs of the given sizes.
// svgpng SVG GROESSE:PNG ...
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  // mid(1) drops the program's own name.
  const QStringList args = QGuiApplication::arguments().mid(1);
  if (args.size() < 2) {
    std::fputs("Aufruf: svgpng SVG GROESSE:PNG ...\n", stderr);
    // Status 2 means a wrong call; status 1 means an unreadable SVG or a file that cannot be
    // written.
    return 2;
  }
  QSvgRenderer svg(args[0]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "svgpng: %s ist kein lesbares SVG\n", qPrintable(args[0]));
    return 1;
  }
  for (const QString& ziel : args.mid(1)) {
    // "64:icons/a.png" gives size 64 and file "icons/a.png". A missing colon gives -1 and is
    // rejected below.
    const qsizetype doppelpunkt = ziel.indexOf(QLatin1Char(':'));
    bool ok = false;
    const int groesse = ziel.left(doppelpunkt).toInt(&ok);
    if (doppelpunkt < 0 || !ok || groesse <= 0) {
      std::fprintf(stderr, "svgpng: „%s“ ist nicht GROESSE:PNG\n", qPrintable(ziel));
      return 2;
    }
    QImage bild(groesse, groesse, QImage::Format_ARGB32_Premultiplied);
    // The image's memory starts unset, so it is cleared to transparent before drawing.
    bild.fill(Qt::transparent);
    QPainter maler(&bild);
    maler.setRenderHint(QPainter::Antialiasing);
    // Draws the whole SVG into the full square.
    svg.render(&maler);
    // Ends painting before the image is saved.
    maler.end();
    const QString datei = ziel.mid(doppelpunkt + 1);
    // Creates the target's folder first, so nested paths need no prior mkdir.
    if (!QDir().mkpath(QFileInfo(datei).absolutePath()) || !bild.save(datei, "PNG")) {
      std::fprintf(stderr, "svgpng: %s lässt sich nicht schreiben\n", qPrintable(datei));
      return 1;
    }
  }
  return 0;
}
