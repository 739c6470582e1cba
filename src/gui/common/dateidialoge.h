#pragma once

#include <QString>
#include <QStringList>
#include <deque>

class QWidget;

// The open and save dialogs of the main window, behind one interface so tests answer them.
// Filters come in the program's form "Beschreibung|*.ext|...". An empty result: cancelled.
class TDateiDialoge {
 public:
  virtual ~TDateiDialoge() = default;
  // `vorgabeEndung` (".db") is added to a typed name without extension.
  virtual QString Oeffnen(QWidget* eltern, const QString& titel, const QString& filter,
                          const QString& ordner, const QString& name,
                          const QString& vorgabeEndung) = 0;
  // An empty `name` keeps what the dialog held from its last use. `vorgabeEndung` as above.
  virtual QString Speichern(QWidget* eltern, const QString& titel, const QString& filter,
                            const QString& ordner, const QString& name,
                            const QString& vorgabeEndung) = 0;
  // `datei` with `vorgabeEndung` (".db") added when its name has no extension. When opening
  // (`vorhandeneBleibt`), a file that exists under the typed name is taken as it is.
  static QString MitEndung(const QString& datei, const QString& vorgabeEndung,
                           bool vorhandeneBleibt);
};

// The real dialogs.
class TQtDateiDialoge : public TDateiDialoge {
 public:
  QString Oeffnen(QWidget* eltern, const QString& titel, const QString& filter,
                  const QString& ordner, const QString& name,
                  const QString& vorgabeEndung) override;
  QString Speichern(QWidget* eltern, const QString& titel, const QString& filter,
                    const QString& ordner, const QString& name,
                    const QString& vorgabeEndung) override;
  // "Zeitfalke|*.db|alle Dateien|*.*" -> "Zeitfalke (*.db);;alle Dateien (*.*)"
  static QStringList QtFilter(const QString& filter);

 private:
  QString letzterSpeichername_;
};

// Scripted answers for tests; records what each dialog was shown with.
class TSkriptDateiDialoge : public TDateiDialoge {
 public:
  struct Aufruf {
    bool oeffnen;
    QString titel, filter, ordner, name;
  };
  void NaechsteDatei(const QString& pfad) { antworten_.push_back(pfad); }
  QString Oeffnen(QWidget*, const QString& titel, const QString& filter, const QString& ordner,
                  const QString& name, const QString& vorgabeEndung) override;
  QString Speichern(QWidget*, const QString& titel, const QString& filter, const QString& ordner,
                    const QString& name, const QString& vorgabeEndung) override;
  QList<Aufruf> aufrufe;

 private:
  QString Antwort();
  std::deque<QString> antworten_;
};
