#include "core/kalender/verschluesselung.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "core/backup/sicherung.h"
#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kalender.h"
#include "core/kalender/sqlzugriff.h"
#include "core/krypto/kryptovfs.h"
#include "core/search/textindex.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/teildatei.h"

namespace {
QString Tr(const char* text) {
  return QCoreApplication::translate("verschluesselung", text);
}

using THandle = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

THandle Oeffne(const QString& pfad, int flags) {
  sqlite3* h = nullptr;
  const int rc = KryptoVfs::Oeffne(pfad, &h, flags | SQLITE_OPEN_URI);
  THandle halter(h, sqlite3_close);
  if (rc != SQLITE_OK) throw EZfFehler(TSqlZugriff::FehlerText(h));
  sqlite3_busy_timeout(h, 5000);
  sqlite3_extended_result_codes(h, 1);
  return halter;
}

QString Wert(sqlite3* h, const char* sql) {
  sqlite3_stmt* s = nullptr;
  QString w;
  if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK)
    throw EZfFehler(TSqlZugriff::FehlerText(h));
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW)
    w = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw EZfFehler(TSqlZugriff::FehlerText(h));
  return w;
}

// The backup folder's calendar files: backups and kept conflict copies, not what a killed
// copy left under a hidden name.
QStringList KopienIm(const QString& kalender) {
  QStringList dateien;
  const QDir ordner(SicherungsOrdner(kalender));
  for (const QFileInfo& i : ordner.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name))
    if (!i.fileName().endsWith(QLatin1String("-journal")) && i.size() > 0)
      dateien << i.absoluteFilePath();
  return dateien;
}

bool Unverschluesselt(const QString& datei) {
  QFile f(datei);
  return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

}  // namespace

void SchreibeKalenderNeu(const QString& kalender, const std::shared_ptr<TKalenderGeheimnis>& neu,
                         TFortschritt* f) {
  const QFileInfo info(kalender);
  const QString pfad = info.absoluteFilePath();
  const QString teil = TeilName(info.absolutePath(), info.fileName());
  const auto raeume = [&teil] {
    KryptoVfs::Setze(teil, nullptr);
    QFile::remove(teil);
    QFile::remove(teil + QStringLiteral("-journal"));
  };
  if (f)
    f->Beginne(neu ? Tr("Der Kalender wird verschlüsselt geschrieben …")
                   : Tr("Der Kalender wird unverschlüsselt geschrieben …"),
               0);
  try {
    TOffenerKalender::ErsetzeDatei(pfad, [&](sqlite3* gesperrt) {
      if (!gesperrt) throw EZfFehler(Tr("Die Datei %1 existiert nicht.").arg(kalender));
      KryptoVfs::Setze(teil, neu);
      {
        // Read beside the lock's handle, which holds the file for writers until the rename.
        const THandle quelle = Oeffne(pfad, SQLITE_OPEN_READONLY);
        // VACUUM INTO lays out the new file with the reserve asked for here (never less than the
        // old file's), and with the page size of the new format.
        if (neu) {
          const TSeitenFormat format = neu->ZuletztFormat().value_or(neu->NeuesFormat());
          // In this order: the pragma asks for no reserve.
          const QByteArray seite =
              "PRAGMA main.page_size = " + QByteArray::number(format.seitenGroesse) + ";";
          sqlite3_exec(quelle.get(), seite.constData(), nullptr, nullptr, nullptr);
          int reserve = format.reserve;
          sqlite3_file_control(quelle.get(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
        }
        if (f)
          sqlite3_progress_handler(
              quelle.get(), 1000,
              [](void* p) { return static_cast<TFortschritt*>(p)->MeldeSelten(0) ? 0 : 1; }, f);
        QUrl url = QUrl::fromLocalFile(teil);
        // A plain file names SQLite's own layer: it would get the source's otherwise.
        url.setQuery(neu ? KryptoVfs::UriTeil(teil)
                         : QStringLiteral("vfs=") +
                               QString::fromUtf8(sqlite3_vfs_find(nullptr)->zName));
        const QByteArray ziel = url.toString(QUrl::FullyEncoded).toUtf8();
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(quelle.get(), "VACUUM INTO ?;", -1, &s, nullptr);
        if (rc == SQLITE_OK)
          rc = sqlite3_bind_text(s, 1, ziel.constData(), int(ziel.size()), SQLITE_TRANSIENT);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (f && f->Abgebrochen())
          throw EAbgebrochen(Tr("Abgebrochen; der Kalender ist unverändert."));
        if (rc != SQLITE_DONE) throw EZfFehler(TSqlZugriff::FehlerText(quelle.get()));
      }
      {
        // Read back whole through the new secret before it replaces anything.
        const THandle kopie = Oeffne(teil, SQLITE_OPEN_READONLY);
        if (Wert(kopie.get(), "PRAGMA quick_check;") != QLatin1String("ok") ||
            Wert(kopie.get(), "PRAGMA application_id;") != QString::number(ProgrammID))
          throw EZfFehler(Tr("Die neue Datei ist nicht in Ordnung; der Kalender ist unverändert."));
      }
      if (!Synchronisiere(teil, false) ||
          ::rename(QFile::encodeName(teil).constData(), QFile::encodeName(pfad).constData()) != 0)
        throw EZfFehler(Tr("Die Datei %1 kann nicht ersetzt werden.").arg(kalender));
      KryptoVfs::Setze(pfad, neu);
      KryptoVfs::Setze(teil, nullptr);
    });
  } catch (const EZfFehler&) {
    raeume();
    throw;
  }
  Synchronisiere(info.absolutePath(), true);
  // The search index was made under the old key, or none: a plain one holds the words, and
  // the next is built under the new one.
  QFile::remove(TextIndex::IndexDatei(pfad));
  QFile::remove(TextIndex::ProtokollDatei(pfad));
}

QStringList UnverschluesselteSicherungen(const QString& kalender) {
  QStringList klar;
  for (const QString& d : KopienIm(kalender))
    if (Unverschluesselt(d)) klar << d;
  return klar;
}

int SchreibeSicherungenNeu(const QString& kalender, const std::shared_ptr<TKalenderGeheimnis>& alt,
                           TFortschritt* f) {
  const auto jetzt = KryptoVfs::Geheimnis(QFileInfo(kalender).absoluteFilePath());
  if (!jetzt || !alt) return 0;
  // The calendar's new key and salt, for every copy.
  const auto neu = jetzt->FuerKopie();
  int alte = 0;
  const QStringList kopien = KopienIm(kalender);
  for (const QString& d : kopien) {
    if (Unverschluesselt(d)) continue;
    if (f && f->Abgebrochen()) {
      ++alte;
      continue;
    }
    KryptoVfs::Setze(d, alt);
    try {
      SchreibeKalenderNeu(d, neu->FuerKopie(), f);
    } catch (const EZfFehler&) {
      // Another passphrase's copy, or one that cannot be written: it stays as it is.
      ++alte;
    }
    KryptoVfs::Setze(d, nullptr);
  }
  return alte;
}

bool Verschluesselt(QSqlDatabase db) {
  sqlite3* h = db.isOpen() ? TSqlZugriff::Handle(db) : nullptr;
  const char* datei = h ? sqlite3_db_filename(h, "main") : nullptr;
  return datei && *datei && KryptoVfs::Geheimnis(QString::fromUtf8(datei));
}

QString KlartextHinweis() {
  return Tr(
      "Der Kalender ist verschlüsselt, die Datei wird es nicht: Wer sie bekommt, kann die "
      "Einträge darin lesen.");
}
