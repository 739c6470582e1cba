#include "core/dates/datumclass.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <array>

#include "core/kalender/kaldatmod.h"
#include "core/settings/optionclass.h"
#include "core/settings/speicher.h"

namespace {

// The fixed days carry their date in the "MM-DD, " prefix; FestesDatum reads it from this
// untranslated table, so a translation cannot move a holiday.
const std::array<const char*, 36> Feiertagstexte = {
    QT_TRANSLATE_NOOP("datumclass", "01-01, Feiertag: Neujahr"),
    QT_TRANSLATE_NOOP("datumclass", "01-06, Heilige Drei Könige (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "02-14, Valentinstag"),
    QT_TRANSLATE_NOOP("datumclass", "03-08, Internationaler Frauentag"),
    QT_TRANSLATE_NOOP("datumclass", "05-01, Feiertag: Erster Mai"),
    QT_TRANSLATE_NOOP("datumclass", "08-15, Mariae Himmelfahrt (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "10-02, Tag des Schutzengels."),
    QT_TRANSLATE_NOOP("datumclass", "10-03, Feiertag: Tag der Deutschen Einheit"),
    QT_TRANSLATE_NOOP("datumclass", "10-31, Reformationstag (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "11-01, Allerheiligen (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "12-06, Nikolaustag"),
    QT_TRANSLATE_NOOP("datumclass", "12-08, Mariae Empfängnis (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "12-24, Heiligabend"),
    QT_TRANSLATE_NOOP("datumclass", "12-25, Feiertag: Erster Weihnachtstag"),
    QT_TRANSLATE_NOOP("datumclass", "12-26, Feiertag: Zweiter Weihnachtstag"),
    QT_TRANSLATE_NOOP("datumclass", "12-31, Silvester"),
    QT_TRANSLATE_NOOP("datumclass", "Rosenmontag (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "Aschermittwoch (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "Gründonnerstag (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Karfreitag"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Ostersonntag"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Ostermontag"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Himmelfahrt"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Pfingstsonntag"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Pfingstmontag"),
    QT_TRANSLATE_NOOP("datumclass", "Fronleichnam (nicht Berlin)"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Vierter Advent"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Dritter Advent"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Zweiter Advent"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Erster Advent"),
    QT_TRANSLATE_NOOP("datumclass", "Volkstrauertag"),
    QT_TRANSLATE_NOOP("datumclass", "Buß- und Bettag (nur Sachsen)"),
    QT_TRANSLATE_NOOP("datumclass", "Feiertag: Totensonntag"),
    QT_TRANSLATE_NOOP("datumclass", "Muttertag"),
    QT_TRANSLATE_NOOP("datumclass", "Beginn der Sommerzeit (Uhren vorstellen)"),
    QT_TRANSLATE_NOOP("datumclass", "Ende der Sommerzeit (Uhren zurückstellen)"),
};

constexpr int ErsterBeweglicher = 16;
constexpr int LetzterBeweglicher = 35;
constexpr std::array<int, 10> OsterAbstand = {-48, -46, -3, -2, 0, 1, 39, 49, 50, 60};
constexpr std::array<int, 7> AdventAbstand = {0, -7, -14, -21, -35, -32, -28};
constexpr int Sonntag = 0;

// A remainder in 0..m-1 also for a negative dividend (the epact can go below zero).
int Rest(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

[[noreturn]] void Unbekannt() {
  throw EZfFehler(TDatumClass::UnbekannterFeiertag());
}

// The line of a year: "YYYY-MM-DD: text".
QString Feiertagszeile(const QDate& d, const QString& text) {
  return Formatiere(QStringLiteral("%.4d-%.2d-%.2d: %s"), {d.year(), d.month(), d.day(), text});
}

// The stored form keeps inner line breaks as the two characters backslash n; one line of the
// list shows them as blanks.
QString PrivatText(const QString& gespeichert) {
  QString t = gespeichert;
  t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
  qsizetype ende = t.size();
  while (ende > 0 && t.at(ende - 1).isSpace()) --ende;
  t.truncate(ende);
  return t;
}

// DATUM as stored: "YYYY-MM-DD".
QDate GespeichertesDatum(const QString& text) {
  bool gut = text.size() == 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-');
  for (const int i : {0, 1, 2, 3, 5, 6, 8, 9})
    gut = gut && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9';
  const QDate d =
      gut ? QDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt()) : QDate();
  if (!d.isValid() || d.year() < 1)
    throw EZfFehler(
        QCoreApplication::translate("datumclass", "Ungültiges Datum im Kalender: %1").arg(text));
  return d;
}
}  // namespace

// ---------------------------------------------------------------- texts

QString TDatumClass::UnbekannterFeiertag() {
  return QCoreApplication::translate("datumclass", "Unbekannter Feiertag.");
}

QString TDatumClass::FesterTagText(int nr) {
  return nr >= 0 && nr < ErsterBeweglicher
             ? QCoreApplication::translate("datumclass", Feiertagstexte[nr])
             : UnbekannterFeiertag();
}

QString TDatumClass::BeweglicherTagText(int nr) {
  return nr >= ErsterBeweglicher && nr <= LetzterBeweglicher
             ? QCoreApplication::translate("datumclass", Feiertagstexte[nr])
             : UnbekannterFeiertag();
}

// ---------------------------------------------------------------- day numbers

int TDatumClass::IstSchaltjahr(int jahr) {
  return ((jahr % 4 == 0 && jahr % 100 != 0) || jahr % 400 == 0) ? 1 : 0;
}

int TDatumClass::TagNummer(int jahr, int monat, int tag) {
  const int t = (monat + 10) / 13;
  const int l = IstSchaltjahr(jahr);
  return (611 * (monat + 2)) / 20 - 91 + tag - 2 * t + l * t;
}

int TDatumClass::Wochentag(int jahr, int tagNr) {
  const int c = (jahr - 1) / 100;
  const int r = (jahr - 1) % 100;
  return Rest(tagNr + 28 + r + r / 4 + c / 4 + 5 * c, 7);
}

namespace {
// Shifts a day number onto a year of 367 days laid out from 1 March, where the month
// formula is exact.
int VerschobeneTagNummer(int jahr, int tagNr) {
  const int l = TDatumClass::IstSchaltjahr(jahr);
  int n = tagNr;
  if (n > 59 + l) n = n + 2 - l;
  return n + 91;
}
}  // namespace

int TDatumClass::MonatVonTagNummer(int jahr, int tagNr) {
  return (20 * VerschobeneTagNummer(jahr, tagNr)) / 611 - 2;
}

int TDatumClass::TagVonTagNummer(int jahr, int tagNr) {
  const int monat = MonatVonTagNummer(jahr, tagNr);
  return VerschobeneTagNummer(jahr, tagNr) - (611 * (monat + 2)) / 20;
}

int TDatumClass::WochentagVor(int jahr, int tagNr, int wochentag) {
  const int w = Wochentag(jahr, tagNr);
  return w > wochentag ? tagNr - w + wochentag : tagNr - w - 7 + wochentag;
}

int TDatumClass::OsterTagNummer(int jahr) {
  const int g = jahr % 19 + 1;
  const int c = jahr / 100 + 1;
  const int x = (3 * c) / 4 - 12;
  const int z = (8 * c + 5) / 25 - 5;
  const int d = (5 * jahr) / 4 - x - 10;
  int e = Rest(11 * g + 20 + z - x, 30);
  if ((e == 25 && g > 11) || e == 24) ++e;
  int n = 44 - e;
  if (n < 21) n += 30;
  n = n + 7 - Rest(d + n, 7);
  return n + 59 + IstSchaltjahr(jahr);
}

// ---------------------------------------------------------------- dates

QDate TDatumClass::BaueDatum(int jahr, int monat, int tag) {
  const QDate d = jahr >= 1 && jahr <= 9999 ? QDate(jahr, monat, tag) : QDate();
  if (!d.isValid())
    throw EZfFehler(QCoreApplication::translate("datumclass",
                                                "Ungültiges Datum: Jahr %1, Monat "
                                                "%2, Tag %3. Möglich sind die Jahre "
                                                "1 bis 9999.")
                        .arg(jahr)
                        .arg(monat)
                        .arg(tag));
  return d;
}

QDate TDatumClass::DatumVonTagNummer(int jahr, int tagNr) {
  // Outside 1..365+L the month formula gives no meaningful day; let BaueDatum refuse it.
  if (tagNr < 1 || tagNr > 365 + IstSchaltjahr(jahr)) return BaueDatum(jahr, 0, tagNr);
  return BaueDatum(jahr, MonatVonTagNummer(jahr, tagNr), TagVonTagNummer(jahr, tagNr));
}

QDate TDatumClass::OsterDatum(int jahr, int nr) {
  if (nr < 16 || nr > 25) Unbekannt();
  return DatumVonTagNummer(jahr, OsterTagNummer(jahr) + OsterAbstand[nr - 16]);
}

QDate TDatumClass::AdventDatum(int jahr, int nr) {
  if (nr < 26 || nr > 32) Unbekannt();
  const int a4 = WochentagVor(jahr, TagNummer(jahr, 12, 25), Sonntag);
  return DatumVonTagNummer(jahr, a4 + AdventAbstand[nr - 26]);
}

QDate TDatumClass::FestesDatum(int jahr, int nr) {
  if (nr < 0 || nr >= ErsterBeweglicher) Unbekannt();
  const QString text = QString::fromLatin1(Feiertagstexte[nr], 5);
  return BaueDatum(jahr, text.mid(0, 2).toInt(), text.mid(3, 2).toInt());
}

QDate TDatumClass::MuttertagDatum(int jahr) {
  int m = WochentagVor(jahr, TagNummer(jahr, 5, 1), Sonntag) + 14;
  if (m == OsterTagNummer(jahr) + 49) m -= 7;
  return DatumVonTagNummer(jahr, m);
}

QDate TDatumClass::SommerzeitDatum(int jahr, int nr) {
  const int vor = nr == 34 ? TagNummer(jahr, 4, 1) : TagNummer(jahr, 11, 1);
  return DatumVonTagNummer(jahr, WochentagVor(jahr, vor, Sonntag));
}

QDate TDatumClass::FeiertagDatum(int jahr, int nr) {
  if (nr >= 16 && nr <= 25) return OsterDatum(jahr, nr);
  if (nr >= 26 && nr <= 32) return AdventDatum(jahr, nr);
  if (nr >= 0 && nr <= 15) return FestesDatum(jahr, nr);
  if (nr == 33) return MuttertagDatum(jahr);
  if (nr == 34 || nr == 35) return SommerzeitDatum(jahr, nr);
  Unbekannt();
}

// ---------------------------------------------------------------- texts and lists

namespace {
QStringList PrivateZeilenAm(int jahr, const QString& monatTag);

// Month and day as the private days' lines carry them.
QString MonatTag(const QDate& d) {
  return Formatiere(QStringLiteral("%.2d-%.2d"), {d.month(), d.day()});
}
}  // namespace

QString FeiertagsText(const QDate& datum) {
  if (!datum.isValid() || datum.year() < 1 || datum.year() > 9999) return {};
  QString r;
  const auto anhaengen = [&r](const QString& s) {
    if (!r.isEmpty()) r += CRLF;
    r += s;
  };
  const int y = datum.year();
  for (int nr = ErsterBeweglicher; nr <= LetzterBeweglicher; ++nr)
    if (TDatumClass::FeiertagDatum(y, nr) == datum) anhaengen(TDatumClass::BeweglicherTagText(nr));
  for (int nr = 0; nr < ErsterBeweglicher; ++nr)
    if (TDatumClass::FeiertagDatum(y, nr) == datum)
      anhaengen(TDatumClass::FesterTagText(nr).mid(7));
  if (optionen && optionen->FTageLoaded()) {
    // Month and day alone decide: the year of a line is the one current at loading time.
    const QString monatTag = MonatTag(datum);
    if (optionen->FTageNurDaten()) {
      const QStringList& daten = optionen->FTageDaten();
      if (std::binary_search(daten.begin(), daten.end(), monatTag))
        for (const QString& z : PrivateZeilenAm(y, monatTag)) anhaengen(z.mid(12));
    } else {
      const TSortierteListe& liste = optionen->FTageSorted();
      for (qsizetype i = 0; i < liste.Count(); ++i)
        if (QStringView(liste[i]).mid(5, 5) == monatTag) anhaengen(liste[i].mid(12));
    }
  }
  return r;
}

quint32 PrivateTageImMonat(int jahr, int monat) {
  const QDate erster(jahr, monat, 1);
  if (!optionen || !optionen->FTageLoaded() || !erster.isValid()) return 0;
  quint32 tage = 0;
  const QString monatText = Formatiere(QStringLiteral("%.2d-"), {monat});
  const auto nimm = [&](QStringView monatTag) {
    if (monatTag.size() < 5 || monatTag.mid(0, 3) != monatText) return;
    bool ok = false;
    const int tag = monatTag.mid(3, 2).toInt(&ok);
    // 29 February falls on no day of a common year, as in the holiday text.
    if (ok && tag >= 1 && tag <= erster.daysInMonth()) tage |= 1u << (tag - 1);
  };
  if (optionen->FTageNurDaten()) {
    for (const QString& z : optionen->FTageDaten()) nimm(z);
  } else {
    const TSortierteListe& liste = optionen->FTageSorted();
    for (qsizetype i = 0; i < liste.Count(); ++i)
      if (liste[i].size() >= 10) nimm(QStringView(liste[i]).mid(5, 5));
  }
  return tage;
}

namespace {
// One line of the private days as the holiday lists show it, with `jahr` in front.
QString PrivatZeile(int jahr, const QString& datum, const QString& text) {
  const QDate d = GespeichertesDatum(datum);
  return Formatiere(TOptionClass::PrivateTage(),
                    {jahr, Formatiere(QStringLiteral("%.2d"), {d.month()}),
                     Formatiere(QStringLiteral("%.2d"), {d.day()}), PrivatText(text),
                     Formatiere(QStringLiteral("%.4d"), {d.year()})});
}

// A column as the driver reads it: SQLite's own UTF-16, NULL as an empty text.
QString Spalte(sqlite3_stmt* s, int i) {
  const auto* p = static_cast<const QChar*>(sqlite3_column_text16(s, i));
  return p ? QString(p, sqlite3_column_bytes16(s, i) / 2) : QString();
}
}  // namespace

bool SetzePrivateTage(int jahr, const QList<QPair<QString, QString>>& tage) {
  QStringList zeilen;
  zeilen.reserve(tage.size());
  for (const auto& [datum, text] : tage) zeilen << PrivatZeile(jahr, datum, text);
  optionen->FTageDaten().clear();
  optionen->setFTageNurDaten(false);
  optionen->FTageSorted().Assign(zeilen);
  return !tage.isEmpty();
}

namespace {
// Every private day with its line, read from the calendar.
bool LadeAllePrivateTage(int jahr) {
  optionen->FTageSorted().Clear();
  optionen->setFTageNurDaten(false);
  if (!kdmod->Kalender().isDBOpen()) return false;
  kdmod->kalQry().finish();
  // Straight from the engine into the lines: thousands of special days with long texts
  // would otherwise pass through a value object and a list of pairs each.
  sqlite3* h = Tkdmod::Handle(kdmod->kalConn());
  sqlite3_stmt* s = nullptr;
  try {
    if (!h) throw EZfFehler(QCoreApplication::translate("kaldatmod", "Kein Kalender geöffnet."));
    const QByteArray sql = TOptionClass::SQLTagFeiertage().toUtf8();
    if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK)
      throw EZfFehler(Tkdmod::FehlerText(h));
    sqlite3_bind_int(s, 1, kdmod->Kalender().KatMaxIndex());
    const QByteArray datumSpalte = TOptionClass::TagColDatum().toUtf8();
    const QByteArray textSpalte = TOptionClass::TagColEreignis().toUtf8();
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
    optionen->FTageSorted().Assign(zeilen);
    return !zeilen.isEmpty();
  } catch (const EZfFehler& e) {
    sqlite3_finalize(s);
    optionen->ZeigeFehler(
        QCoreApplication::translate("datumclass", "Fehler beim Laden der Feiertage") + CRLF +
        e.text());
    return false;
  }
}

// Month and day of a stored date. Throws EZfFehler when it is no date.
QString MonatTag(const QString& datum) {
  return MonatTag(GespeichertesDatum(datum));
}

// The lines of the private days on one month and day, read from the calendar; in the order
// and with the duplicates dropped as in the whole list.
QStringList PrivateZeilenAm(int jahr, const QString& monatTag) {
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
        if (MonatTag(datum) == monatTag) tag.Add(PrivatZeile(jahr, datum, Spalte(s, 1)));
      } catch (const EZfFehler&) {
      }
    }
  }
  sqlite3_finalize(s);
  return tag.Zeilen();
}
}  // namespace

bool LadePrivateTage(int jahr) {
  const bool vielWeg = optionen->FTageSorted().Count() > 1000;
  optionen->FTageSorted().Clear();
  optionen->FTageDaten().clear();
  if (vielWeg) GibFreienSpeicherZurueck();
  optionen->setFTageNurDaten(false);
  if (!kdmod->Kalender().isDBOpen()) return false;
  kdmod->kalQry().finish();
  sqlite3* h = Tkdmod::Handle(kdmod->kalConn());
  // With the window's index on category and date the dates come from the index alone, and
  // the lines of a day are read when it is shown: thousands of private days with long texts
  // are not read at every open.
  if (!h || !Tkdmod::HatZusatzIndexe(h)) return LadeAllePrivateTage(jahr);
  sqlite3_stmt* s = nullptr;
  try {
    if (sqlite3_prepare_v2(h, "SELECT DATUM FROM TAGEBUCH WHERE KATEGORIE = ?;", -1, &s,
                           nullptr) != SQLITE_OK)
      throw EZfFehler(Tkdmod::FehlerText(h));
    sqlite3_bind_int(s, 1, kdmod->Kalender().KatMaxIndex());
    QStringList& daten = optionen->FTageDaten();
    int r;
    while ((r = sqlite3_step(s)) == SQLITE_ROW) daten << MonatTag(Spalte(s, 0));
    if (r != SQLITE_DONE) throw EZfFehler(Tkdmod::FehlerText(h));
    sqlite3_finalize(s);
    std::sort(daten.begin(), daten.end());
    optionen->setFTageNurDaten(true);
    return !daten.isEmpty();
  } catch (const EZfFehler& e) {
    sqlite3_finalize(s);
    optionen->FTageDaten().clear();
    optionen->ZeigeFehler(
        QCoreApplication::translate("datumclass", "Fehler beim Laden der Feiertage") + CRLF +
        e.text());
    return false;
  }
}

bool BerechneFeiertage(int jahr, bool feste, bool bewegliche, bool privat, TSortierteListe& liste) {
  TDatumClass::BaueDatum(jahr, 1, 1);  // refuses a year outside 1..9999 before anything is added
  if (bewegliche)
    for (int nr = ErsterBeweglicher; nr <= LetzterBeweglicher; ++nr)
      liste.Add(Feiertagszeile(TDatumClass::FeiertagDatum(jahr, nr),
                               TDatumClass::BeweglicherTagText(nr)));
  if (feste)
    for (int nr = 0; nr < ErsterBeweglicher; ++nr)
      liste.Add(Feiertagszeile(TDatumClass::FeiertagDatum(jahr, nr),
                               TDatumClass::FesterTagText(nr).mid(7)));
  // The whole list is read from the calendar when it is first asked for.
  if (privat && optionen && optionen->FTageLoaded() && optionen->FTageNurDaten())
    LadeAllePrivateTage(jahr);
  if (privat && optionen && optionen->FTageLoaded()) {
    // Four digits like the holiday lines, so a private line sorts among them in every year.
    const QString jahrText = Formatiere(QStringLiteral("%.4d"), {jahr});
    const TSortierteListe& tage = optionen->FTageSorted();
    for (qsizetype i = 0; i < tage.Count(); ++i) liste.Add(jahrText + tage[i].mid(4));
  }
  return true;
}

int PruefeJahr(const QString& text) {
  if (text.size() != 4)
    throw EZfFehler(
        QCoreApplication::translate("datumclass", "Das Jahr muss aus vier Ziffern bestehen."));
  bool ok = false;
  const int jahr = text.toInt(&ok, 10);
  if (!ok)
    throw EZfFehler(
        QCoreApplication::translate("datumclass", "„%1“ ist keine gültige Jahreszahl.").arg(text));
  if (jahr < 1583)
    throw EZfFehler(QCoreApplication::translate("datumclass",
                                                "Vor 1583 funktionieren die Berechnungen nicht."));
  return jahr;
}
