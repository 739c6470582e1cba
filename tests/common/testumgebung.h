#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/kalender/kaldatmod.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"

// The program-wide objects for one test: the settings object, a recording message sink (the
// one before comes back at the end) and the data module, all reachable through the globals, in
// a fresh temporary folder.
struct TTestUmgebung {
  TTestUmgebung() {
    opt = std::make_unique<TOptionClass>();
    optionen = opt.get();
    vorher = MeldungSink();
    setMeldungSink(&sink);
    mod = std::make_unique<Tkdmod>();
    kdmod = mod.get();
    opt->setDatenbankVerz(dir.path() + QLatin1Char('/'));
  }
  ~TTestUmgebung() {
    mod.reset();
    kdmod = nullptr;
    opt.reset();
    optionen = nullptr;
    setMeldungSink(vorher);
  }
  QString Pfad(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

  QTemporaryDir dir;
  TAufzeichnungSink sink;
  std::unique_ptr<TOptionClass> opt;
  std::unique_ptr<Tkdmod> mod;
  TMeldungSink* vorher = nullptr;
};

// One statement written through the open calendar's door, as the program's stores write.
inline void SchreibeEinzeln(QSqlDatabase db, QSqlQuery& q, const QString& sql,
                            const QVariantList& werte = {}) {
  kdmod->Kalender().Schreibe(db, q, TSchreibArt::Aenderung,
                             [&](QSqlQuery& q) { Tkdmod::Ausfuehren(q, sql, werte); });
}

inline QByteArray Pruefsumme(const QString& datei) {
  QFile f(datei);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Runs `sqls` in order on a connection of its own to `datei`, as another program does, and
// closes it again. The first failure ends the run and is returned (the driver's text when the
// file does not open); empty when every statement ran. `optionen` are the driver's connect
// options, e.g. "QSQLITE_BUSY_TIMEOUT=0": a lock held elsewhere fails at once.
inline QString Fremd(const QString& datei, const QStringList& sqls,
                     const QString& optionen = QString()) {
  const QString name = QStringLiteral("fremd");
  QString fehler;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(datei);
    db.setConnectOptions(optionen);
    if (!db.open()) {
      fehler = datei + QStringLiteral(": ") + db.lastError().text();
    } else {
      QSqlQuery q(db);
      for (const QString& sql : sqls) {
        if (!q.exec(sql)) {
          fehler = sql + QStringLiteral(": ") + q.lastError().text();
          break;
        }
      }
      q.finish();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return fehler;
}

// Runs one statement on a private connection to `datei` and returns the rows, columns joined
// by '|'. Independent of the program's own connections.
inline QStringList Zeilen(const QString& datei, const QString& sql) {
  QStringList r;
  const QString name = QStringLiteral("pruef");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(datei);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(sql)) {
        while (q.next()) {
          QStringList s;
          for (int i = 0; i < q.record().count(); ++i) s << q.value(i).toString();
          r << s.join(QLatin1Char('|'));
        }
      }
    }
  }
  QSqlDatabase::removeDatabase(name);
  return r;
}
