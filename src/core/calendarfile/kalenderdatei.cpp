#include "core/calendarfile/kalenderdatei.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kaldatmod.h"
#include "core/krypto/kryptovfs.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"

bool ErzeugeKalender() {
  const QString datei = optionen->DatenbankVerz() + optionen->DatenbankName();
  const bool gabEsSchon = QFileInfo::exists(datei);
  QSqlDatabase db = kdmod->kalConn();
  try {
    Tkdmod::Verbinde(db, datei, true);
    QStringList anweisungen{NutzerPragma(), ProgramPragma(), SQLTagDrop(),   SQLKatDrop(),
                            SQLKonDrop(),   SQLTagCreate(),  SQLKatCreate(), SQLKonCreate(),
                            SQLTagIndex(),  SQLKatIndex(),   SQLKonIndex()};
    anweisungen << SQLKatInsert();
    QSqlQuery& q = kdmod->kalQry();
    for (const QString& sql : std::as_const(anweisungen))
      TOffenerKalender::SchreibeInNeuen(db, q,
                                        [&sql](QSqlQuery& q) { Tkdmod::Ausfuehren(q, sql); });
    return true;
  } catch (const EZfFehler& e) {
    kdmod->kalQry().finish();
    if (db.isOpen()) {
      // A calendar that was there before keeps every statement that was committed in full.
      try {
        Tkdmod::Verwirf(db);
      } catch (const EZfFehler&) {
        // Its journal stays beside it and restores it at the next open.
      }
      db.close();
    }
    // A half-made calendar would look like a calendar without being one.
    if (!gabEsSchon) {
      QFile::remove(datei);
      QFile::remove(datei + QStringLiteral("-journal"));
    }
    ZeigeFehler(
        QCoreApplication::translate("kalenderdatei", "Fehler beim Anlegen eines neuen Kalenders:") +
        CRLF + e.text());
    return false;
  }
}

QString WarumKeinKalender(const QString& datei) {
  const auto tr = [](const char* text) {
    return QCoreApplication::translate("kalenderdatei", text);
  };
  const QFileInfo info(datei);
  if (!info.exists()) return tr(QT_TRANSLATE_NOOP("kalenderdatei", "Die Datei gibt es nicht."));
  if (info.isDir())
    return tr(QT_TRANSLATE_NOOP("kalenderdatei", "Das ist ein Ordner, keine Datei."));
  // A pipe or a device would block the read.
  if (!info.isFile())
    return tr(QT_TRANSLATE_NOOP("kalenderdatei", "Das ist keine gewöhnliche Datei."));
  if (info.size() == 0)
    return tr(QT_TRANSLATE_NOOP("kalenderdatei",
                                "Die Datei ist leer, also kein Kalender von Zeitfalke."));
  sqlite3* h = nullptr;
  // Not asked here: an encrypted file is let through, and its open asks once.
  int rc = KryptoVfs::Oeffne(info.absoluteFilePath(), &h, SQLITE_OPEN_READONLY, false);
  qint64 werte[2] = {-1, -1};
  const char* const abfragen[2] = {"PRAGMA application_id;", "PRAGMA user_version;"};
  for (int i = 0; i < 2 && rc == SQLITE_OK; ++i) {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(h, abfragen[i], -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        werte[i] = sqlite3_column_int64(s, 0);
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(h);
  switch (rc & 0xFF) {
    case SQLITE_OK:
      break;
    case SQLITE_NOTADB:
      // Perhaps encrypted: the open asks for its passphrase, and tells a wrong one.
      if (KryptoVfs::Geheimnis(datei) || KryptoVfs::VielleichtVerschluesselt(datei)) return {};
      return tr(QT_TRANSLATE_NOOP(
          "kalenderdatei",
          "Die Datei ist keine SQLite-Datenbank, also kein Kalender von Zeitfalke."));
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return Tkdmod::SqliteFehlerText(rc, QString());
    default:
      // Busy, a journal only a writer may roll back: the open decides and says why.
      return {};
  }
  if (werte[0] != qint64(ProgrammID) || werte[1] != qint64(NutzerID))
    return tr(QT_TRANSLATE_NOOP(
        "kalenderdatei",
        "Die Datei ist eine SQLite-Datenbank eines anderen Programms, kein Kalender von "
        "Zeitfalke."));
  return {};
}

namespace {
// SQLite's check stops after this many problems.
constexpr int kHoechstensProbleme = 100;

// The problems `sql` (a quick_check) reports, without SQLite's heading; nullopt when it cannot
// run. A page of an encrypted calendar that cannot be decrypted is reported, and may then end
// the check with an error: what it found until then stands.
std::optional<QStringList> Probleme(sqlite3* h, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK) return std::nullopt;
  QStringList r;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    // The heading may share its row with the first problem.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    for (const QString& zeile : text.split(u'\n', Qt::SkipEmptyParts))
      if (zeile != QLatin1String("ok") && !zeile.startsWith(QLatin1String("*** in database")))
        r << zeile;
  }
  const bool entschluesselung = sqlite3_extended_errcode(h) == SQLITE_IOERR_DATA;
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE && !(entschluesselung && !r.isEmpty())) return std::nullopt;
  return r;
}

// How many of SQLite's lines name a page that could not be read because it failed the
// encryption's check: "… unable to get the page. error code=8202".
qsizetype NichtEntschluesselt(const QStringList& probleme) {
  static const QRegularExpression code(QStringLiteral("error code=(\\d+)"));
  return std::count_if(probleme.cbegin(), probleme.cend(), [](const QString& zeile) {
    const QRegularExpressionMatch m = code.match(zeile);
    return m.hasMatch() && m.captured(1).toInt() == SQLITE_IOERR_DATA;
  });
}

QString Anzahl(qsizetype n) {
  return n >= kHoechstensProbleme
             ? QCoreApplication::translate("kalenderdatei", "mindestens %1").arg(n)
             : QString::number(n);
}
}  // namespace

TSchadensbericht BeschreibeSchaden(const QString& datei, const std::atomic<bool>* abbruch) {
  TSchadensbericht bericht;
  sqlite3* h = nullptr;
  if (KryptoVfs::Oeffne(datei, &h, SQLITE_OPEN_READONLY) != SQLITE_OK) {
    sqlite3_close(h);
    return bericht;
  }
  if (abbruch)
    sqlite3_progress_handler(
        h, 10000, [](void* a) { return static_cast<const std::atomic<bool>*>(a)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(abbruch));
  const std::optional<QStringList> alle = Probleme(h, "PRAGMA quick_check;");
  if (!alle || alle->isEmpty()) {
    sqlite3_close(h);
    return bericht;
  }
  // The calendar's own tables by name, each checked with its indexes; what is left lies
  // elsewhere in the file (free pages, pages nobody uses).
  struct TTabelle {
    const char* name;
    const char* pruefung;
    const char* bedeutung;
  };
  static const TTabelle tabellen[] = {{"TAGEBUCH", "PRAGMA quick_check(TAGEBUCH);",
                                       QT_TRANSLATE_NOOP("kalenderdatei", "die Tageseinträge")},
                                      {"KONTAKTE", "PRAGMA quick_check(KONTAKTE);",
                                       QT_TRANSLATE_NOOP("kalenderdatei", "die Kontakte")},
                                      {"CATEGORY", "PRAGMA quick_check(CATEGORY);",
                                       QT_TRANSLATE_NOOP("kalenderdatei", "die Kategorien")}};
  QStringList zeilen;
  qsizetype zugeordnet = 0;
  for (const TTabelle& t : tabellen) {
    const std::optional<QStringList> p = Probleme(h, t.pruefung);
    if (!p || p->isEmpty()) continue;
    zugeordnet += p->size();
    zeilen << QCoreApplication::translate("kalenderdatei", "- Tabelle %1 (%2): %3")
                  .arg(QLatin1StringView(t.name),
                       QCoreApplication::translate("kalenderdatei", t.bedeutung),
                       Anzahl(p->size()));
  }
  sqlite3_close(h);
  if (abbruch && abbruch->load()) return bericht;
  // Cut off at the limit, the whole count says nothing about the rest.
  if (alle->size() > zugeordnet && alle->size() < kHoechstensProbleme)
    zeilen << QCoreApplication::translate("kalenderdatei", "- außerhalb dieser Tabellen: %1")
                  .arg(alle->size() - zugeordnet);
  if (const qsizetype n = NichtEntschluesselt(*alle); n > 0)
    zeilen << QCoreApplication::translate(
                  "kalenderdatei",
                  "- davon Seiten, die sich nicht entschlüsseln lassen (verändert oder "
                  "beschädigt): %1")
                  .arg(Anzahl(n));
  bericht.zusammenfassung =
      QCoreApplication::translate("kalenderdatei", "Die Prüfung der Datei fand %1 Fehler:")
          .arg(Anzahl(alle->size())) +
      CRLF + zeilen.join(CRLF);
  bericht.einzelheiten = alle->join(u'\n');
  return bericht;
}
