/*
 * Implements the file dialogs behind TDateiDialoge. TQtDateiDialoge shows real QFileDialogs, while
 * TSkriptDateiDialoge answers from a queue filled by NaechsteDatei and records each call. Both
 * pass the chosen name through MitEndung, which adds the default extension to a name that has
 * none. Filters arrive as pairs of description and pattern separated by '|' and become Qt name
 * filters. The save dialog remembers the last saved file name and suggests it when the caller
 * gives none.
 */
#include "gui/common/dateidialoge.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
// With no remembered folder the dialog starts at home, not wherever the program was started.
QString StartOrdner(const QString& ordner) {
  return ordner.isEmpty() ? QDir::homePath() : ordner;
}
}  // namespace

QString TDateiDialoge::MitEndung(const QString& datei, const QString& vorgabeEndung,
                                 bool vorhandeneBleibt) {
  // An empty name (a cancelled dialog) or no default extension leaves nothing to add.
  if (datei.isEmpty() || vorgabeEndung.isEmpty()) return datei;
  const QFileInfo info(datei);
  // A name with any extension stays as it is: "a.txt" with ".db" is unchanged. When opening, an
  // existing file without an extension stays too. Otherwise "notiz" becomes "notiz.db".
  if (!info.suffix().isEmpty() || (vorhandeneBleibt && info.exists())) return datei;
  // "name." has no extension either, but no second dot.
  return datei.endsWith(QLatin1Char('.')) ? datei + vorgabeEndung.mid(1) : datei + vorgabeEndung;
}

QStringList TQtDateiDialoge::QtFilter(const QString& filter) {
  const QStringList teile = filter.split(QLatin1Char('|'));
  QStringList r;
  // Takes pieces in pairs of description and pattern; an unpaired last piece is dropped, so
  // "A|*.a|B" gives only "A (*.a)".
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
  // Qt wants the suffix without its dot, so ".db" becomes "db".
  if (!vorgabeEndung.isEmpty()) d.setDefaultSuffix(vorgabeEndung.mid(1));
  if (!name.isEmpty()) d.selectFile(name);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  // A desktop's own dialog may ignore the default suffix.
  return MitEndung(d.selectedFiles().first(), vorgabeEndung, true);
}

QString TQtDateiDialoge::Speichern(QWidget* eltern, const QString& titel, const QString& filter,
                                   const QString& ordner, const QString& name,
                                   const QString& vorgabeEndung) {
  QFileDialog d(eltern, titel, StartOrdner(ordner));
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setFileMode(QFileDialog::AnyFile);
  d.setNameFilters(QtFilter(filter));
  if (!vorgabeEndung.isEmpty()) d.setDefaultSuffix(vorgabeEndung.mid(1));
  // The program asks itself when a file exists; the dialog must not ask first.
  d.setOption(QFileDialog::DontConfirmOverwrite);
  const QString vorschlag = name.isEmpty() ? letzterSpeichername_ : name;
  if (!vorschlag.isEmpty()) d.selectFile(vorschlag);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  QString datei = MitEndung(d.selectedFiles().first(), vorgabeEndung, false);
  // Only the file name is kept, not its folder, so the next call without a name suggests it inside
  // whatever folder that call passes.
  letzterSpeichername_ = QFileInfo(datei).fileName();
  return datei;
}

QString TSkriptDateiDialoge::Antwort() {
  // An empty queue answers like a cancelled dialog; MitEndung passes the empty string on
  // unchanged.
  if (antworten_.empty()) return QString();
  QString a = antworten_.front();
  antworten_.pop_front();
  return a;
}

QString TSkriptDateiDialoge::Oeffnen(QWidget*, const QString& titel, const QString& filter,
                                     const QString& ordner, const QString& name,
                                     const QString& vorgabeEndung) {
  // The call is recorded before the answer is taken, so a cancelled one also appears in aufrufe.
  aufrufe.append({true, titel, filter, ordner, name});
  return MitEndung(Antwort(), vorgabeEndung, true);
}

QString TSkriptDateiDialoge::Speichern(QWidget*, const QString& titel, const QString& filter,
                                       const QString& ordner, const QString& name,
                                       const QString& vorgabeEndung) {
  aufrufe.append({false, titel, filter, ordner, name});
  return MitEndung(Antwort(), vorgabeEndung, false);
}
