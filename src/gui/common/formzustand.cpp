#include "gui/common/formzustand.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QWidget>

#include "core/settings/optionclass.h"
#include "core/settings/propstorage.h"
#include "gui/common/farben.h"

namespace {
QString Checked(const QAbstractButton* b) {
  return b->objectName() + QStringLiteral(".Checked");
}
}  // namespace

void LeseFormZustand(TXMLPropStorage& xml, QWidget* form, const QList<QAbstractButton*>& knoepfe) {
  xml.Restore();
  const int b = xml.ReadInteger(QStringLiteral("Width"), form->width());
  const int h = xml.ReadInteger(QStringLiteral("Height"), form->height());
  const int l = xml.ReadInteger(QStringLiteral("Left"), form->x());
  const int t = xml.ReadInteger(QStringLiteral("Top"), form->y());
  form->resize(b, h);
  form->move(l, t);
  for (QAbstractButton* k : knoepfe) {
    const QString wert = xml.ReadString(Checked(k));
    if (wert.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) k->setChecked(true);
    if (wert.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) k->setChecked(false);
  }
}

bool SchreibeFormZustand(TXMLPropStorage& xml, const QWidget* form,
                         const QList<QAbstractButton*>& knoepfe) {
  xml.WriteInteger(QStringLiteral("Left"), form->x());
  xml.WriteInteger(QStringLiteral("Top"), form->y());
  xml.WriteInteger(QStringLiteral("Width"), form->width());
  xml.WriteInteger(QStringLiteral("Height"), form->height());
  for (const QAbstractButton* k : knoepfe) xml.WriteString(Checked(k), Wahrheit(k->isChecked()));
  try {
    xml.Save();
    return true;
  } catch (const EZfFehler& f) {
    optionen->ZeigeFehler(
        QCoreApplication::translate("formzustand", "Fehler beim Speichern der Einstellungen:") +
        CRLF + f.text());
    return false;
  }
}
