/*
 * Merges a sync client's conflict copy into the open calendar without changing or deleting
 * anything already there. FindeKonfliktkopien lists files beside the calendar whose names follow
 * the conflict-copy patterns and that IstKalender accepts by their application id and user
 * version. FuehreZusammen makes sure the copy is another file and a calendar of this program,
 * attaches it read-only as schema "kopie", and inside one guarded write checks its tables, columns
 * and entries before Uebernimm inserts the rows only the copy holds into TAGEBUCH and KONTAKTE.
 * The attachment is detached on success and on every exception, which is then rethrown.
 */
#include "core/sync/zusammenfuehren.h"
#include "core/krypto/kryptovfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QUrl>
#include <algorithm>

#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/meldung.h"

namespace {

bool IstKalender(const QString& datei) {
  sqlite3* h = nullptr;
  bool ok = false;
  if (KryptoVfs::Oeffne(datei, &h, SQLITE_OPEN_READONLY) == SQLITE_OK) {
    const auto zahl = [h](const char* sql) {
      sqlite3_stmt* s = nullptr;
      qint64 z = -1;
      if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        z = sqlite3_column_int64(s, 0);
      sqlite3_finalize(s);
      return z;
    };
    ok = zahl("PRAGMA application_id;") == qint64(ProgrammID) &&
         zahl("PRAGMA user_version;") == qint64(NutzerID);
  }
  // Also reached when the open failed, so a handle the open may have set is still closed.
  sqlite3_close(h);
  return ok;
}

// The copy's columns as they are compared: every one but the index, NULL equal to NULL.
const char* const KONTAKTSPALTEN[] = {"KNAME",  "KVORN",   "KKATEG", "KGEB",    "KNOTIZ",
                                      "KFEMME", "KPRIVAT", "KTEL",   "KFUNK",   "KMAIL",
                                      "KWEB",   "KPLZ",    "KORT",   "KSTRASSE"};

QString SpalteFehlt(const QString& tabelle, const QString& spalte) {
  return QCoreApplication::translate("zusammenfuehren",
                                     "Der Tabelle %1 der Kopie fehlt die Spalte %2: Die Kopie ist "
                                     "anders aufgebaut als der Kalender.")
      .arg(tabelle, spalte);
}

QString TabelleFehlt(const QString& tabelle) {
  return QCoreApplication::translate(
             "zusammenfuehren",
             "Der Kopie fehlt die Tabelle %1: Die Kopie ist anders aufgebaut als der Kalender.")
      .arg(tabelle);
}

QString OhneWert(const QString& tabelle, const QString& spalte) {
  return QCoreApplication::translate("zusammenfuehren",
                                     "In der Tabelle %1 der Kopie hat eine Zeile keinen Wert in "
                                     "der Spalte %2, die der Kalender verlangt.")
      .arg(tabelle, spalte);
}

// Why the copy's rows of `tabelle` could not be taken, in German: SQLite names a missing
// column or a value the calendar requires only in English.
QString KopieFehler(const QSqlError& e, const QString& tabelle) {
  // SQLite's English messages are recognised by their start; the optional "word." part drops a
  // qualifier, so "no such column: k.KTEL" reports KTEL. Anything else falls back to the general
  // message with the database text.
  const QString t = e.databaseText();
  static const QRegularExpression spalte(QStringLiteral("^no such column: (?:\\w+\\.)?(\\w+)"));
  static const QRegularExpression tabelleFehlt(QStringLiteral("^no such table: "));
  static const QRegularExpression ohneWert(
      QStringLiteral("^NOT NULL constraint failed: (?:\\w+\\.)?(\\w+)"));
  if (const auto m = spalte.match(t); m.hasMatch()) return SpalteFehlt(tabelle, m.captured(1));
  if (tabelleFehlt.match(t).hasMatch()) return TabelleFehlt(tabelle);
  if (const auto m = ohneWert.match(t); m.hasMatch()) return OhneWert(tabelle, m.captured(1));
  return QCoreApplication::translate("zusammenfuehren",
                                     "Die Tabelle %1 der Kopie kann nicht übernommen werden: %2")
      .arg(tabelle, Tkdmod::FehlerText(e));
}

// A prepared statement on the raw connection, finalized however the check ends.
struct TLeser {
  // A failed prepare finalizes whatever was set and throws the connection's message; the
  // destructor finalizes on every other exit, including exceptions thrown by the caller while
  // stepping.
  TLeser(sqlite3* h, const char* sql) {
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      st = nullptr;
      throw EZfFehler(Tkdmod::FehlerText(h));
    }
  }
  ~TLeser() { sqlite3_finalize(st); }
  Q_DISABLE_COPY_MOVE(TLeser)
  sqlite3_stmt* st = nullptr;
};

QString Spalte(sqlite3_stmt* st, int i) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  // A NULL value comes back as the text "NULL", so messages about the copy still name it.
  return t ? QString::fromUtf8(t, sqlite3_column_bytes(st, i)) : QStringLiteral("NULL");
}

// The copy's table must be a plain table with plain columns of these names: reading a view (an
// endless recursive one hangs), a virtual table or a computed column runs what the copy
// defines, not just its data.
void PruefeTabelle(sqlite3* h, const QString& tabelle, const QStringList& spalten) {
  {
    // Table names in SQLite ignore case, so the lookup does too; no row means the table is
    // missing.
    TLeser s(h, "SELECT type, sql FROM kopie.sqlite_schema WHERE name = ?1 COLLATE NOCASE;");
    const QByteArray name = tabelle.toUtf8();
    sqlite3_bind_text(s.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s.st);
    if (rc == SQLITE_DONE) throw EZfFehler(TabelleFehlt(tabelle));
    if (rc != SQLITE_ROW) throw EZfFehler(Tkdmod::FehlerText(h));
    const QString art = Spalte(s.st, 0);
    // A view, trigger or index of that name fails the type test, and a virtual table fails the
    // CREATE VIRTUAL test.
    if (art != u"table" || Spalte(s.st, 1).startsWith(u"CREATE VIRTUAL", Qt::CaseInsensitive))
      throw EZfFehler(QCoreApplication::translate(
                          "zusammenfuehren",
                          "In der Kopie ist %1 keine gewöhnliche Tabelle: Die Kopie ist anders "
                          "aufgebaut als der Kalender.")
                          .arg(tabelle));
  }
  // Every required column starts as missing and is crossed off when found; columns the calendar
  // does not need are passed over even when hidden or computed.
  QStringList fehlen = spalten;
  TLeser s(h, "SELECT name, hidden FROM pragma_table_xinfo(?1, 'kopie');");
  const QByteArray name = tabelle.toUtf8();
  sqlite3_bind_text(s.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    const QString spalte = Spalte(s.st, 0);
    const auto it = std::find_if(fehlen.begin(), fehlen.end(), [&spalte](const QString& f) {
      return f.compare(spalte, Qt::CaseInsensitive) == 0;
    });
    if (it == fehlen.end()) continue;
    // A nonzero hidden flag marks a hidden or generated column, which is refused.
    if (sqlite3_column_int(s.st, 1) != 0)
      throw EZfFehler(QCoreApplication::translate(
                          "zusammenfuehren",
                          "Die Spalte %2 der Tabelle %1 der Kopie wird berechnet: Die Kopie ist "
                          "anders aufgebaut als der Kalender.")
                          .arg(tabelle, spalte));
    fehlen.erase(it);
  }
  if (rc != SQLITE_DONE) throw EZfFehler(Tkdmod::FehlerText(h));
  // Only the first column still missing is named.
  if (!fehlen.isEmpty()) throw EZfFehler(SpalteFehlt(tabelle, fehlen.first()));
}

// The copy's entries as the dump import takes rows: a category 1 to 22 and a real date, both
// stored as such; the first that is not is named with its index. The calendar's own export
// would otherwise no longer import.
void PruefeEintraege(sqlite3* h) {
  TLeser s(h, "SELECT TAGINDEX, KATEGORIE, DATUM, EREIGNIS FROM kopie.\"TAGEBUCH\";");
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    static const char* const SPALTEN[] = {"TAGINDEX", "KATEGORIE", "DATUM", "EREIGNIS"};
    // Starts at 1: category, date and text must not be NULL, while the index is only used to name
    // the entry.
    for (int i = 1; i < 4; ++i)
      if (sqlite3_column_type(s.st, i) == SQLITE_NULL)
        throw EZfFehler(OhneWert(QStringLiteral("TAGEBUCH"), QLatin1StringView(SPALTEN[i])));
    QString fehler;
    const sqlite3_int64 kat = sqlite3_column_int64(s.st, 1);
    const auto* datum = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 2));
    // The storage type counts, not just the value: a category stored as the text '5' converts to 5
    // but still fails, since the dump import would not take it.
    if (sqlite3_column_type(s.st, 1) != SQLITE_INTEGER || kat < 1 || kat > 22)
      fehler = Tkdmod::KategorieFehler(Spalte(s.st, 1));
    else if (sqlite3_column_type(s.st, 2) != SQLITE_TEXT ||
             !Tkdmod::IstDatumText(
                 std::string_view(datum, std::size_t(sqlite3_column_bytes(s.st, 2)))))
      fehler = Tkdmod::KeinDatumFehler(Spalte(s.st, 2));
    if (!fehler.isEmpty())
      throw EZfFehler(QCoreApplication::translate("zusammenfuehren",
                                                  "Eintrag %1 der Kopie: %2 Es wurde nichts "
                                                  "übernommen.")
                          .arg(Spalte(s.st, 0), fehler));
  }
  if (rc != SQLITE_DONE) throw EZfFehler(Tkdmod::FehlerText(h));
}

// Inserts the rows only the copy holds, numbered on from `max`; returns how many.
qint64 Uebernimm(QSqlQuery& q, const QString& tabelle, const QString& schluessel,
                 const QStringList& spalten) {
  // New keys continue from the calendar's highest key, 0 for an empty table, in the copy's key
  // order: with max 40 the copy's new rows get 41, 42 and so on.
  const qint64 max = Tkdmod::LeseZahl(
      q, QStringLiteral("SELECT coalesce(max(%1), 0) FROM main.\"%2\";").arg(schluessel, tabelle));
  QStringList gleich;
  // IS makes NULL match NULL, which = would not.
  for (const QString& s : spalten) gleich << QStringLiteral("m.%1 IS k.%1").arg(s);
  const QString liste = spalten.join(u", ");
  const QString kListe = QStringLiteral("k.") + spalten.join(u", k.");
  // The n-th row of a kind in the copy is new when the calendar has fewer than n of it.
  const QString sql =
      QStringLiteral(
          "INSERT INTO main.\"%1\" (%2, %3) "
          "SELECT ? + row_number() OVER (ORDER BY k.%2), %4 FROM "
          "(SELECT *, row_number() OVER (PARTITION BY %3 ORDER BY %2) AS zf_n "
          "FROM kopie.\"%1\") AS k "
          "LEFT JOIN (SELECT %3, count(*) AS zf_c FROM main.\"%1\" GROUP BY %3) AS m ON %5 "
          "WHERE k.zf_n > coalesce(m.zf_c, 0);")
          .arg(tabelle, schluessel, liste, kListe, gleich.join(u" AND "));
  try {
    // The generic failure is replaced by a German reason taken from the query's last error.
    Tkdmod::Ausfuehren(q, sql, {max});
  } catch (const EZfFehler&) {
    throw EZfFehler(KopieFehler(q.lastError(), tabelle));
  }
  // The row count is read before finish(), which releases the query.
  const qint64 n = q.numRowsAffected();
  q.finish();
  // Checked from the count after the insert; the exception ends the surrounding write with the
  // rows inside it.
  if (max + n > Tkdmod::MaxIndex)
    throw EZfFehler(QCoreApplication::translate(
        "zusammenfuehren",
        "Im Kalender ist kein Platz mehr für neue Indexe; es wurde nichts übernommen."));
  return n;
}

}  // namespace

// stat follows symbolic links, so a link to the calendar counts as the same file, as does a hard
// link; either path failing gives false.
bool DieselbeDatei(const QString& a, const QString& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

QStringList FindeKonfliktkopien(const QString& kalender) {
  const QFileInfo info(kalender);
  const QString name = info.fileName();
  // The suffix is what follows the last dot: for "privat.db" the stem is "privat" and the ending
  // ".db", so "privat (laptop's conflicted copy).db" and "privat.sync-conflict-abc.db" match.
  const QString endung = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  const QString stamm = name.left(name.size() - endung.size());
  // Both parts are escaped, so dots or brackets in the calendar's name match only themselves.
  const QString s = QRegularExpression::escape(stamm), e = QRegularExpression::escape(endung);
  const QRegularExpression muster(
      QStringLiteral("^(?:%1 \\(.*conflicted copy.*\\)|%1\\.sync-conflict-.*)%2$").arg(s, e),
      QRegularExpression::CaseInsensitiveOption);
  QStringList r;
  const QDir ordner = info.absoluteDir();
  // Hidden files are included as well, and the result comes sorted by name.
  for (const QFileInfo& i : ordner.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
    // The calendar's own name would match neither pattern anyway; skipping it also avoids opening
    // it a second time.
    if (i.fileName() == name || !muster.match(i.fileName()).hasMatch()) continue;
    if (IstKalender(i.absoluteFilePath())) r << i.absoluteFilePath();
  }
  return r;
}

TZusammenfuehrung FuehreZusammen(QSqlDatabase db, QSqlQuery& q, const QString& kopie) {
  const QFileInfo info(kopie);
  // Rejects a missing path, and a directory too.
  if (!info.isFile())
    throw EZfFehler(
        QCoreApplication::translate("zusammenfuehren", "Die Kopie „%1“ gibt es nicht.").arg(kopie));
  // Checked by path before the copy is opened: attached, the calendar would wait on its own
  // lock and the user would be told of another program.
  if (const char* kalender = sqlite3_db_filename(Tkdmod::Handle(db), "main");
      kalender && DieselbeDatei(QFile::decodeName(kalender), info.absoluteFilePath()))
    throw EZfFehler(QCoreApplication::translate("zusammenfuehren",
                                                "„%1“ ist der Kalender selbst, nur unter einem "
                                                "anderen Namen; es gibt nichts zusammenzuführen.")
                        .arg(kopie));
  if (!IstKalender(info.absoluteFilePath()))
    throw EZfFehler(
        QCoreApplication::translate("zusammenfuehren", "„%1“ ist kein Kalender von Zeitfalke.")
            .arg(kopie));
  // Refused before anything is attached, so a read-only calendar is left untouched.
  if (kdmod->Kalender().NurLesen()) throw EZfFehler(Tkdmod::NurLesenText());
  // Attached outside the transaction (SQLite's rule), so on the file at the path now.
  if (Tkdmod::Ersetzt(db)) Tkdmod::VerbindeNeu(db, q);
  QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  // An encrypted copy is read through the layer, with the secret its check above found.
  const QString krypto = KryptoVfs::UriTeil(info.absoluteFilePath());
  // mode=ro keeps SQLite from writing to the copy; an encrypted copy's URI part is appended after
  // it.
  url.setQuery(krypto.isEmpty() ? QStringLiteral("mode=ro") : QStringLiteral("mode=ro&") + krypto);
  // The URI is bound as a parameter, so a path containing quotes cannot break the statement.
  Tkdmod::Ausfuehren(q, QStringLiteral("ATTACH DATABASE ? AS kopie;"),
                     {url.toString(QUrl::FullyEncoded)});
  q.finish();
  TZusammenfuehrung z;
  // From here on the copy is attached, so every way out has to detach it.
  try {
    QStringList kontakt;
    for (const char* s : KONTAKTSPALTEN) kontakt << QLatin1StringView(s);
    // Checked under the write lock: the copy may be written to until then as well.
    kdmod->Kalender().Schreibe(db, q, TSchreibArt::Gesichert, [&](QSqlQuery& q) {
      sqlite3* h = Tkdmod::Handle(db);
      PruefeTabelle(h, QStringLiteral("TAGEBUCH"),
                    {QStringLiteral("TAGINDEX"), QStringLiteral("DATUM"),
                     QStringLiteral("KATEGORIE"), QStringLiteral("EREIGNIS")});
      PruefeTabelle(h, QStringLiteral("KONTAKTE"),
                    QStringList{QStringLiteral("KONINDEX")} + kontakt);
      PruefeEintraege(h);
      z.eintraege = Uebernimm(
          q, QStringLiteral("TAGEBUCH"), QStringLiteral("TAGINDEX"),
          {QStringLiteral("DATUM"), QStringLiteral("KATEGORIE"), QStringLiteral("EREIGNIS")});
      z.kontakte = Uebernimm(q, QStringLiteral("KONTAKTE"), QStringLiteral("KONINDEX"), kontakt);
    });
  } catch (...) {
    // The query is finished before DETACH, since an unfinished statement on the copy would keep
    // the detach from going through.
    q.finish();
    // A connection that was closed meanwhile has nothing left to detach.
    if (db.isOpen()) {
      q.exec(QStringLiteral("DETACH DATABASE kopie;"));
      q.finish();
    }
    throw;
  }
  // On success a failed detach throws like any other statement error.
  Tkdmod::Ausfuehren(q, QStringLiteral("DETACH DATABASE kopie;"));
  q.finish();
  return z;
}

QString ZusammenfuehrungText(const TZusammenfuehrung& z, const QString& kopie) {
  // Each count goes in by its own arg, so the file name fills %1 and the two counts fill %2 and
  // %3.
  return QCoreApplication::translate(
             "zusammenfuehren",
             "Aus „%1“ übernommen: %2 Einträge und %3 Kontakte. Im Kalender wurde nichts "
             "geändert oder gelöscht.")
      .arg(QFileInfo(kopie).fileName())
      .arg(z.eintraege)
      .arg(z.kontakte);
}
