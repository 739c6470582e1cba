#include "gui/common/dateidialoge.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
// With no remembered folder the dialog starts at home, not wherever the program was started.
QString StartOrdner(const QString& ordner) { return ordner.isEmpty() ? QDir::homePath() : ordner; }
}  // namespace

QStringList TQtDateiDialoge::QtFilter(const QString& filter) {
  const QStringList teile = filter.split(QLatin1Char('|'));
  QStringList r;
  for (qsizetype i = 0; i + 1 < teile.size(); i += 2)
    r << teile[i] + QStringLiteral(" (") + teile[i + 1] + QLatin1Char(')');
  return r;
}

QString TQtDateiDialoge::Oeffnen(QWidget* eltern, const QString& titel, const QString& filter,
                                 const QString& ordner, const QString& name,
                                 const QString& vorgabeEndung) {
  QFileDialog d(eltern, titel, StartOrdner(ordner));
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setFileMode(QFileDialog::AnyFile);  // a typed new name is passed on as typed
  d.setNameFilters(QtFilter(filter));
  if (!vorgabeEndung.isEmpty()) d.setDefaultSuffix(vorgabeEndung.mid(1));
  if (!name.isEmpty()) d.selectFile(name);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return d.selectedFiles().first();
}

QString TQtDateiDialoge::Speichern(QWidget* eltern, const QString& titel, const QString& filter,
                                   const QString& ordner, const QString& name) {
  QFileDialog d(eltern, titel, StartOrdner(ordner));
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setFileMode(QFileDialog::AnyFile);
  d.setNameFilters(QtFilter(filter));
  // The program asks itself when a file exists; the dialog must not ask first.
  d.setOption(QFileDialog::DontConfirmOverwrite);
  const QString vorschlag = name.isEmpty() ? letzterSpeichername_ : name;
  if (!vorschlag.isEmpty()) d.selectFile(vorschlag);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  const QString datei = d.selectedFiles().first();
  letzterSpeichername_ = QFileInfo(datei).fileName();
  return datei;
}

QString TSkriptDateiDialoge::Antwort() {
  if (antworten_.empty()) return QString();
  QString a = antworten_.front();
  antworten_.pop_front();
  return a;
}

QString TSkriptDateiDialoge::Oeffnen(QWidget*, const QString& titel, const QString& filter,
                                     const QString& ordner, const QString& name,
                                     const QString& vorgabeEndung) {
  aufrufe.append({true, titel, filter, ordner, name});
  QString a = Antwort();
  if (!a.isEmpty() && !vorgabeEndung.isEmpty() && QFileInfo(a).suffix().isEmpty())
    a += vorgabeEndung;
  return a;
}

QString TSkriptDateiDialoge::Speichern(QWidget*, const QString& titel, const QString& filter,
                                       const QString& ordner, const QString& name) {
  aufrufe.append({false, titel, filter, ordner, name});
  return Antwort();
}
