/*
 * Computes the dates of 16 fixed and 20 movable holidays for the years 1 to 9999, and merges them
 * with the private days of the calendar into the text of one day, a day mask for one month and the
 * lines of a whole year. Dates are worked out as day numbers 1..365+L from 1 January: TagNummer
 * turns a month and day into one, and MonatVonTagNummer and TagVonTagNummer turn one back through
 * a year shifted to start on 1 March. Private days are held either as full sorted lines
 * (setFTageSorted) or as sorted "MM-DD" keys plus a reader that fetches lines only when asked
 * (setFTageDaten); BerechneFeiertage turns the second form into the first the first time a whole
 * year is listed. Private days count only while fTageLoaded_ is set. An invalid date or an unknown
 * holiday number throws EZfFehler.
 */
#include "core/dates/datumclass.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>

#include "core/settings/meldung.h"
#include "core/settings/programmtexte.h"
#include "core/settings/textformen.h"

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
// Days from Easter Sunday for numbers 16..25, in table order: Rosenmontag −48, Aschermittwoch −46,
// Gründonnerstag −3, Karfreitag −2, Ostersonntag 0, Ostermontag 1, Himmelfahrt 39, Pfingstsonntag
// 49, Pfingstmontag 50, Fronleichnam 60.
constexpr std::array<int, 10> OsterAbstand = {-48, -46, -3, -2, 0, 1, 39, 49, 50, 60};
// Days from the fourth Advent for numbers 26..32: the four Advents 0, −7, −14, −21, then
// Volkstrauertag −35, Buß- und Bettag −32 (the Wednesday before Totensonntag) and Totensonntag
// −28.
constexpr std::array<int, 7> AdventAbstand = {0, -7, -14, -21, -35, -32, -28};
// The value Wochentag returns for a Sunday: for 2022 day 359 (25 December) it gives 518 mod 7 = 0,
// and that day was a Sunday.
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
  // Zero padding lets the lines sort by date as plain text: year 2022 and 17 April give
  // "2022-04-17: " followed by the text.
  return Formatiere(QStringLiteral("%.4d-%.2d-%.2d: %s"), {d.year(), d.month(), d.day(), text});
}

// The stored form keeps inner line breaks as the two characters backslash n; one line of the
// list shows them as blanks.
QString PrivatText(const QString& gespeichert) {
  // With this, "Arzt\nZahn  " (backslash and n stored literally) becomes "Arzt Zahn"; only
  // trailing whitespace is cut, leading whitespace stays.
  QString t = gespeichert;
  t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
  qsizetype ende = t.size();
  while (ende > 0 && t.at(ende - 1).isSpace()) --ende;
  t.truncate(ende);
  return t;
}

// DATUM as stored: "YYYY-MM-DD".
QDate GespeichertesDatum(const QString& text) {
  // The shape is checked first so that "2022-7-23" or letters are refused instead of being half
  // parsed by toInt; year 0000 is refused below.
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

// The result keeps the "MM-DD, " prefix; callers drop its seven characters with mid(7).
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
  // Gives 0 or 1 so callers can add it to a day count directly.
  return ((jahr % 4 == 0 && jahr % 100 != 0) || jahr % 400 == 0) ? 1 : 0;
}

// t is 0 for January and February and 1 from March on, so later months lose 2 days (February taken
// as 30) and regain 1 in a leap year. 1 March 2022: (611·5)/20 = 152, 152 − 91 + 1 − 2 = 60; in a
// leap year 61.
int TDatumClass::TagNummer(int jahr, int monat, int tag) {
  const int t = (monat + 10) / 13;
  const int l = IstSchaltjahr(jahr);
  return (611 * (monat + 2)) / 20 - 91 + tag - 2 * t + l * t;
}

// The sum is linear in tagNr, so a day number below 1 or past the year's end still gets a weekday;
// Rest keeps the result in 0..6.
int TDatumClass::Wochentag(int jahr, int tagNr) {
  const int c = (jahr - 1) / 100;
  const int r = (jahr - 1) % 100;
  return Rest(tagNr + 28 + r + r / 4 + c / 4 + 5 * c, 7);
}

namespace {
// Shifts a day number onto a year of 367 days laid out from 1 March, where the month
// formula is exact.
int VerschobeneTagNummer(int jahr, int tagNr) {
  // From March on the day number is raised by 2 − L, so 1 March is always 62, and 91 is added: 1
  // January becomes 92, 1 March 153.
  const int l = TDatumClass::IstSchaltjahr(jahr);
  int n = tagNr;
  if (n > 59 + l) n = n + 2 - l;
  return n + 91;
}
}  // namespace

// 1 March: 20·153/611 = 5, minus 2 gives month 3; 1 January: 20·92/611 = 3, minus 2 gives 1.
int TDatumClass::MonatVonTagNummer(int jahr, int tagNr) {
  return (20 * VerschobeneTagNummer(jahr, tagNr)) / 611 - 2;
}

int TDatumClass::TagVonTagNummer(int jahr, int tagNr) {
  const int monat = MonatVonTagNummer(jahr, tagNr);
  return VerschobeneTagNummer(jahr, tagNr) - (611 * (monat + 2)) / 20;
}

// Strictly before: when tagNr already is that weekday the second branch steps back a full week. 25
// December 2022 is a Sunday, so this gives 352, 18 December, the fourth Advent of 2022.
int TDatumClass::WochentagVor(int jahr, int tagNr, int wochentag) {
  const int w = Wochentag(jahr, tagNr);
  return w > wochentag ? tagNr - w + wochentag : tagNr - w - 7 + wochentag;
}

// n ends as the day of Easter counted from 1 March (32 is 1 April), then 59 + L turns it into a
// day number. For 2022: g = 9, c = 21, x = 3, z = 1, d = 2514, e = 27, n = 17 → 47 → 48, so 17
// April, day 107.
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
  // The explicit year range keeps QDate from accepting year 0, negative years or years past 9999.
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
  // Only 16..25 have an entry in OsterAbstand; anything else would read outside it.
  if (nr < 16 || nr > 25) Unbekannt();
  return DatumVonTagNummer(jahr, OsterTagNummer(jahr) + OsterAbstand[nr - 16]);
}

QDate TDatumClass::AdventDatum(int jahr, int nr) {
  if (nr < 26 || nr > 32) Unbekannt();
  // The fourth Advent is the Sunday strictly before 25 December, so a Christmas on a Sunday puts
  // it a week earlier.
  const int a4 = WochentagVor(jahr, TagNummer(jahr, 12, 25), Sonntag);
  return DatumVonTagNummer(jahr, a4 + AdventAbstand[nr - 26]);
}

QDate TDatumClass::FestesDatum(int jahr, int nr) {
  if (nr < 0 || nr >= ErsterBeweglicher) Unbekannt();
  // Only the first five untranslated characters are read: "12-24, Heiligabend" gives month 12, day
  // 24.
  const QString text = QString::fromLatin1(Feiertagstexte[nr], 5);
  return BaueDatum(jahr, text.mid(0, 2).toInt(), text.mid(3, 2).toInt());
}

QDate TDatumClass::MuttertagDatum(int jahr) {
  // The Sunday before 1 May plus 14 is the second Sunday of May (2022: 24 April + 14 = 8 May);
  // when it falls on Pfingstsonntag (Easter + 49) it moves a week earlier.
  int m = WochentagVor(jahr, TagNummer(jahr, 5, 1), Sonntag) + 14;
  if (m == OsterTagNummer(jahr) + 49) m -= 7;
  return DatumVonTagNummer(jahr, m);
}

QDate TDatumClass::SommerzeitDatum(int jahr, int nr) {
  // Number 34 takes the last Sunday of March (before 1 April); every other number takes the last
  // Sunday of October.
  const int vor = nr == 34 ? TagNummer(jahr, 4, 1) : TagNummer(jahr, 11, 1);
  return DatumVonTagNummer(jahr, WochentagVor(jahr, vor, Sonntag));
}

// Any number outside 0..35 reaches Unbekannt, which throws, so no value is returned after it.
QDate TDatumClass::FeiertagDatum(int jahr, int nr) {
  if (nr >= 16 && nr <= 25) return OsterDatum(jahr, nr);
  if (nr >= 26 && nr <= 32) return AdventDatum(jahr, nr);
  if (nr >= 0 && nr <= 15) return FestesDatum(jahr, nr);
  if (nr == 33) return MuttertagDatum(jahr);
  if (nr == 34 || nr == 35) return SommerzeitDatum(jahr, nr);
  Unbekannt();
}

namespace {
// Month and day as the private days' lines carry them.
QString MonatTag(const QDate& d) {
  return Formatiere(QStringLiteral("%.2d-%.2d"), {d.month(), d.day()});
}
}  // namespace

// ---------------------------------------------------------------- private days

QString PrivatZeile(int jahr, const QString& datum, const QString& text) {
  // The stored DATUM supplies month and day, the asked year goes in first and the stored year
  // last, in the argument order PrivateTage() expects.
  const QDate d = GespeichertesDatum(datum);
  return Formatiere(PrivateTage(), {jahr, Formatiere(QStringLiteral("%.2d"), {d.month()}),
                                    Formatiere(QStringLiteral("%.2d"), {d.day()}), PrivatText(text),
                                    Formatiere(QStringLiteral("%.4d"), {d.year()})});
}

QString PrivatMonatTag(const QString& datum) {
  return MonatTag(GespeichertesDatum(datum));
}

// Switches to full-line mode: the lines are kept in TSortierteListe order and the keys and reader
// of the other mode are dropped.
void TDatumClass::setFTageSorted(const QStringList& zeilen) {
  TSortierteListe liste;
  liste.Assign(zeilen);
  fTageSorted_ = liste.Zeilen();
  fTageDaten_.clear();
  leser_ = {};
  fTageNurDaten_ = false;
}

void TDatumClass::setFTageDaten(const QStringList& monatTage, TPrivateZeilenLeser leser) {
  fTageSorted_.clear();
  fTageDaten_ = monatTage;
  // Sorted so FeiertagsText can find a day with binary_search.
  std::sort(fTageDaten_.begin(), fTageDaten_.end());
  leser_ = std::move(leser);
  fTageNurDaten_ = true;
}

bool TDatumClass::SetzePrivateTage(int jahr, const QList<QPair<QString, QString>>& tage) {
  QStringList zeilen;
  zeilen.reserve(tage.size());
  for (const auto& [datum, text] : tage) zeilen << PrivatZeile(jahr, datum, text);
  setFTageSorted(zeilen);
  // False when no day was given; the old lines are cleared even then.
  return !tage.isEmpty();
}

void TDatumClass::LeereFTage() {
  fTageSorted_.clear();
  fTageDaten_.clear();
  leser_ = {};
  fTageNurDaten_ = false;
}

// ---------------------------------------------------------------- texts and lists

QString TDatumClass::FeiertagsText(const QDate& datum) const {
  // A date outside 1..9999 gets an empty text instead of the exception FeiertagDatum would throw.
  // Movable days come first, then fixed days, then private days, joined by CRLF.
  if (!datum.isValid() || datum.year() < 1 || datum.year() > 9999) return {};
  QString r;
  const auto anhaengen = [&r](const QString& s) {
    if (!r.isEmpty()) r += CRLF;
    r += s;
  };
  const int y = datum.year();
  for (int nr = ErsterBeweglicher; nr <= LetzterBeweglicher; ++nr)
    if (FeiertagDatum(y, nr) == datum) anhaengen(BeweglicherTagText(nr));
  for (int nr = 0; nr < ErsterBeweglicher; ++nr)
    if (FeiertagDatum(y, nr) == datum) anhaengen(FesterTagText(nr).mid(7));
  if (fTageLoaded_) {
    // Month and day alone decide: the year of a line is the one current at loading time.
    const QString monatTag = MonatTag(datum);
    if (fTageNurDaten_) {
      // The lines are read only for a day that has one.
      if (leser_.amTag && std::binary_search(fTageDaten_.begin(), fTageDaten_.end(), monatTag))
        for (const QString& z : leser_.amTag(monatTag)) anhaengen(z.mid(12));
    } else {
      for (const QString& z : fTageSorted_)
        if (QStringView(z).mid(5, 5) == monatTag) anhaengen(z.mid(12));
    }
  }
  return r;
}

quint32 TDatumClass::PrivateTageImMonat(int jahr, int monat) const {
  // An impossible month makes erster invalid and the mask 0.
  const QDate erster(jahr, monat, 1);
  if (!fTageLoaded_ || !erster.isValid()) return 0;
  quint32 tage = 0;
  // "07-" is compared with the first three characters of a key like "07-23"; day 23 then sets bit
  // 22, and day 31 bit 30, all within 32 bits.
  const QString monatText = Formatiere(QStringLiteral("%.2d-"), {monat});
  const auto nimm = [&](QStringView monatTag) {
    if (monatTag.size() < 5 || monatTag.mid(0, 3) != monatText) return;
    bool ok = false;
    const int tag = monatTag.mid(3, 2).toInt(&ok);
    // 29 February falls on no day of a common year, as in the holiday text.
    if (ok && tag >= 1 && tag <= erster.daysInMonth()) tage |= 1u << (tag - 1);
  };
  if (fTageNurDaten_) {
    for (const QString& z : fTageDaten_) nimm(z);
  } else {
    for (const QString& z : fTageSorted_)
      if (z.size() >= 10) nimm(QStringView(z).mid(5, 5));
  }
  return tage;
}

bool TDatumClass::BerechneFeiertage(int jahr, bool feste, bool bewegliche, bool privat,
                                    TSortierteListe& liste) {
  BaueDatum(jahr, 1, 1);  // refuses a year outside 1..9999 before anything is added
  if (bewegliche)
    for (int nr = ErsterBeweglicher; nr <= LetzterBeweglicher; ++nr)
      liste.Add(Feiertagszeile(FeiertagDatum(jahr, nr), BeweglicherTagText(nr)));
  if (feste)
    for (int nr = 0; nr < ErsterBeweglicher; ++nr)
      liste.Add(Feiertagszeile(FeiertagDatum(jahr, nr), FesterTagText(nr).mid(7)));
  // True also when no private day is added: the holidays asked for are already in liste.
  if (!privat || !fTageLoaded_) return true;
  // The whole list is read from the calendar when it is first asked for, and kept.
  if (fTageNurDaten_) setFTageSorted(leser_.alle ? leser_.alle() : QStringList());
  // Four digits like the holiday lines, so a private line sorts among them in every year.
  const QString jahrText = Formatiere(QStringLiteral("%.4d"), {jahr});
  // The first four characters of each line are replaced by the asked year: "2021-07-23: …" listed
  // for 2024 becomes "2024-07-23: …".
  for (const QString& z : fTageSorted_) liste.Add(jahrText + z.mid(4));
  return true;
}

// Exactly four characters, read in base 10, and no year before 1583; each failure throws EZfFehler
// with its own message.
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
