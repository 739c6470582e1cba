/*
 * Icons from the resources: il_Commands loads each numbered picture once into a static cache, so 7
 * gives bild07.svg.
 */
#include "gui/common/bilder.h"

#include <QHash>

QIcon il_Commands(int nummer) {
  static QHash<int, QIcon> cache;
  auto it = cache.find(nummer);
  if (it == cache.end())
    it = cache.insert(
        nummer, QIcon(QStringLiteral(":/bilder/bild%1.svg").arg(nummer, 2, 10, QLatin1Char('0'))));
  return *it;
}

QIcon ProgrammIcon() {
  return QIcon(QStringLiteral(":/zeitfalke.svg"));
}
