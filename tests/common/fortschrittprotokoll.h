#pragma once

#include <QList>
#include <QString>

#include "core/settings/fortschritt.h"

// Records every state a job shows and stops it where the test says: in the step `schritt`
// (any step when empty), once `anteil` of its total is done, or at the first report of a step
// whose total is not known; in any case not before `nachMeldungen` reports of the step.
class TFortschrittsProtokoll final : public TFortschritt {
 public:
  struct TStand {
    QString text;
    qint64 getan, gesamt;
  };
  QList<TStand> staende;
  QString schritt;
  double anteil = 2;  // never
  qsizetype nachMeldungen = 0;

  // The states of one step, in order.
  QList<TStand> Von(const QString& text) const {
    QList<TStand> r;
    for (const TStand& s : staende)
      if (s.text == text) r << s;
    return r;
  }
  // Whether the step never went back and ended at its total.
  bool Vollstaendig(const QString& text) const {
    const QList<TStand> s = Von(text);
    if (s.isEmpty()) return false;
    for (qsizetype i = 1; i < s.size(); ++i)
      if (s[i].getan < s[i - 1].getan || s[i].gesamt != s[0].gesamt) return false;
    return s.last().gesamt > 0 && s.last().getan == s.last().gesamt;
  }

 protected:
  bool Zeige(const QString& text, qint64 getan, qint64 gesamt) override {
    staende.append({text, getan, gesamt});
    if (!schritt.isEmpty() && text != schritt) return true;
    if (anteil > 1 || Von(text).size() <= nachMeldungen) return true;
    const bool halt = gesamt <= 0 || double(getan) >= anteil * double(gesamt);
    return !halt;
  }
};
