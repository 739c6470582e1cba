#include "core/store/privatetage.h"

#include <sqlite3.h>

#include <QCoreApplication>

#include "core/calendarfile/sqltexte.h"
#include "core/dates/datumclass.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/arbeitsspeicher.h"
#include "core/settings/meldung.h"
#include "core/settings/textformen.h"

namespace {

// A column as the driver reads it: SQLite's own UTF-16, NULL as an empty text.
QString Spalte(sqlite3_stmt* s, int i) {
  const auto* p = static_cast<const QChar*>(sqlite3_column_text16(s, i));
  return p ? QString(p, sqlite3_column_bytes16(s, i) / 2) : QString();
}

void Melde(const EZfFehler& e) {
  ZeigeFehler(QCoreApplication::translate("privatetage", "Fehler beim Laden der Feiertage") + CRLF +
              e.text());
}

// Every private day with its line, read from the calendar; none when it is closed or could
// not be read (the user is told).
QStringList AlleZeilen(int jahr) {
  if (!kdmod || !kdmod->Kalender().isDBOpen()) return {};
  kdmod->kalQry().finish();
  // Straight from the engine into the lines: thousands of special days with long texts
  // would otherwise pass through a value object and a list of pairs each.
  sqlite3* h = Tkdmod::Handle(kdmod->kalConn());
  sqlite3_stmt* s = nullptr;
  try {
    if (!h) throw EZfFehler(QCoreApplication::translate("kaldatmod", "Kein Kalender geöffnet."));
    const QByteArray sql = SQLTagFeiertage().toUtf8();
    if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK)
      throw EZfFehler(Tkdmod::FehlerText(h));
    sqlite3_bind_int(s, 1, kdmod->Kalender().KatMaxIndex());
    const QByteArray datumSpalte = TagColDatum().toUtf8();
    const QByteArray textSpalte = TagColEreignis().toUtf8();
    int cDatum = -1, cText = -1;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      if (sqlite3_stricmp(sqlite3_column_name(s, i), datumSpalte.constData()) == 0) cDatum = i;
      if (sqlite3_stricmp(sqlite3_column_name(s, i), textSpalte.constData()) == 0) cText = i;
    }
    QStringList zeilen;
    int r;
    while ((r = sqlite3_step(s)) == SQLITE_ROW)
      zeilen << PrivatZeile(jahr, cDatum < 0 ? QString() : Spalte(s, cDatum),
                            cText < 0 ? QString() : Spalte(s, cText));
    if (r != SQLITE_DONE) throw EZfFehler(Tkdmod::FehlerText(h));
    sqlite3_finalize(s);
    return zeilen;
  } catch (const EZfFehler& e) {
    sqlite3_finalize(s);
    Melde(e);
    return {};
  }
}

// The lines of the private days on one month and day, read from the calendar; in the order
// and with the duplicates dropped as in the whole list.
QStringList ZeilenAm(int jahr, const QString& monatTag) {
  TSortierteListe tag;
  sqlite3* h = kdmod ? Tkdmod::Handle(kdmod->kalConn()) : nullptr;
  sqlite3_stmt* s = nullptr;
  if (h && sqlite3_prepare_v2(h,
                              "SELECT DATUM, EREIGNIS FROM TAGEBUCH WHERE KATEGORIE = ? AND "
                              "substr(DATUM, 6, 5) = ?;",
                              -1, &s, nullptr) == SQLITE_OK) {
    const QByteArray mt = monatTag.toUtf8();
    sqlite3_bind_int(s, 1, kdmod->Kalender().KatMaxIndex());
    sqlite3_bind_text(s, 2, mt.constData(), int(mt.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
      const QString datum = Spalte(s, 0);
      // A date the lines would not read as this day is not one of its private days; one that
      // another program wrote since the open and is no date at all is left out, not thrown
      // out of a paint.
      try {
        if (PrivatMonatTag(datum) == monatTag) tag.Add(PrivatZeile(jahr, datum, Spalte(s, 1)));
      } catch (const EZfFehler&) {
      }
    }
  }
  sqlite3_finalize(s);
  return tag.Zeilen();
}
}  // namespace

bool LadePrivateTage(TDatumClass& datum, int jahr) {
  const bool vielWeg = datum.FTageSorted().size() > 1000;
  datum.LeereFTage();
  if (vielWeg) GibArbeitsspeicherZurueck();
  if (!kdmod || !kdmod->Kalender().isDBOpen()) return false;
  kdmod->kalQry().finish();
  sqlite3* h = Tkdmod::Handle(kdmod->kalConn());
  // With the window's index on category and date the dates come from the index alone, and
  // the lines of a day are read when it is shown: thousands of private days with long texts
  // are not read at every open.
  if (!h || !Tkdmod::HatZusatzIndexe(h)) {
    datum.setFTageSorted(AlleZeilen(jahr));
    return !datum.FTageSorted().isEmpty();
  }
  sqlite3_stmt* s = nullptr;
  try {
    if (sqlite3_prepare_v2(h, "SELECT DATUM FROM TAGEBUCH WHERE KATEGORIE = ?;", -1, &s, nullptr) !=
        SQLITE_OK)
      throw EZfFehler(Tkdmod::FehlerText(h));
    sqlite3_bind_int(s, 1, kdmod->Kalender().KatMaxIndex());
    QStringList daten;
    int r;
    while ((r = sqlite3_step(s)) == SQLITE_ROW) daten << PrivatMonatTag(Spalte(s, 0));
    if (r != SQLITE_DONE) throw EZfFehler(Tkdmod::FehlerText(h));
    sqlite3_finalize(s);
    datum.setFTageDaten(daten,
                        {[jahr](const QString& monatTag) { return ZeilenAm(jahr, monatTag); },
                         [jahr] { return AlleZeilen(jahr); }});
    return !daten.isEmpty();
  } catch (const EZfFehler& e) {
    sqlite3_finalize(s);
    Melde(e);
    return false;
  }
}
