#include "core/settings/optionclass.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "core/settings/dateizugang.h"
#include "core/settings/propstorage.h"

TOptionClass* optionen = nullptr;

namespace {
}  // namespace

// ---------------------------------------------------------------- sorted list

bool TSortierteListe::Add(const QString& zeile) {
  const auto kleiner = [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  };
  auto it = std::lower_bound(zeilen_.begin(), zeilen_.end(), zeile, kleiner);
  if (it != zeilen_.end() && QString::compare(*it, zeile, Qt::CaseInsensitive) == 0) return false;
  zeilen_.insert(it, zeile);
  return true;
}

void TSortierteListe::Assign(const QStringList& zeilen) {
  // Sorted once, not inserted one by one: thousands of lines would move the list each time.
  // Among lines equal but for case the first one given stays, as with Add.
  const auto kleiner = [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  };
  zeilen_ = zeilen;
  std::stable_sort(zeilen_.begin(), zeilen_.end(), kleiner);
  zeilen_.erase(std::unique(zeilen_.begin(), zeilen_.end(),
                            [](const QString& a, const QString& b) {
                              return QString::compare(a, b, Qt::CaseInsensitive) == 0;
                            }),
                zeilen_.end());
}

// ---------------------------------------------------------------- object

TOptionClass::TOptionClass() = default;
TOptionClass::~TOptionClass() = default;

QString TOptionClass::ProgVersion() {
  return QCoreApplication::translate("optionclass", " vom %1")
      .arg(QDate::fromString(QStringLiteral(ZF_FREIGABE), Qt::ISODate)
               .toString(QStringLiteral("dd.MM.yyyy")));
}

QString TOptionClass::ProgErstellt() {
#if defined(__clang__)
  const QString c = QStringLiteral("Clang ") + QLatin1StringView(__clang_version__);
#elif defined(__GNUC__)
  const QString c =
      QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#else
  const QString c = QStringLiteral("C++");
#endif
  return c + QStringLiteral(" 64-Bit");
}

QString TOptionClass::ProgHilfe1() {
  return QStringLiteral("Qt ") + QLatin1StringView(QT_VERSION_STR) + QStringLiteral(" 64-Bit");
}

QString TOptionClass::ProgHilfe2() {
  return QStringLiteral("SQLite ") + QLatin1StringView(sqlite3_libversion());
}

QString TOptionClass::ProgDesc() {
  return QCoreApplication::translate(
      "optionclass",
      "Ein Kalender als Tagebuch\r\nmit eigener Kalenderkomponente\r\n"
      "und umfangreichen Suchfunktionen.");
}

QString TOptionClass::NotYetProgrammed() {
  return QCoreApplication::translate("optionclass", "Noch nicht programmiert.");
}

QString TOptionClass::ErrMaxIdx() {
  return QCoreApplication::translate("optionclass", "Fehler beim Laden des höchsten Index:");
}

// ---------------------------------------------------------------- configuration location

QString TOptionClass::RoamingAusLokal(const QString& lokal) {
  const qsizetype p = lokal.indexOf(QStringLiteral("Local"));
  if (p < 0) return lokal;
  // Cut from the separator in front of "Local".
  return lokal.left(std::max<qsizetype>(p - 1, 0)) + QStringLiteral("\\Roaming\\quarzo\\Zeitfalke");
}

QString TOptionClass::KonfigOrdner() {
#ifdef Q_OS_WIN
  QString lokal = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  lokal = QDir::toNativeSeparators(lokal) + QLatin1Char('\\');
  return RoamingAusLokal(lokal);
#else
  QString basis = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (basis.isEmpty() || !QDir::isAbsolutePath(basis))
    basis = QDir::homePath() + QStringLiteral("/.config");
  return QDir::cleanPath(basis + QStringLiteral("/quarzo/Zeitfalke"));
#endif
}

QString TOptionClass::AppRoaming() const {
  QString ordner = KonfigOrdner();
#ifdef Q_OS_WIN
  const QFileInfo info(ordner);
  if (info.isDir()) return ordner;
  if (!info.exists() && QDir().mkpath(ordner)) return ordner;
  ZeigeFehler(QCoreApplication::translate("optionclass",
                                          "Fehler beim Erzeugen des Config-Verzeichnisses."));
  return QString();
#else
  // quarzo/Zeitfalke are ours: for the user alone, and never a link to elsewhere.
  try {
    LegeEigenenOrdnerAn(ordner, 2);
    return ordner;
  } catch (const EZfFehler& e) {
    ZeigeFehler(QCoreApplication::translate("optionclass",
                                            "Fehler beim Erzeugen des Config-Verzeichnisses.") +
                CRLF + e.text());
    return QString();
  }
#endif
}

QString TOptionClass::KonfigPfad(const QString& ordner) {
  if (ordner.isEmpty()) return QString();
  QString p = ordner;
  if (!p.endsWith(QDir::separator()) && !p.endsWith(QLatin1Char('/'))) p += QDir::separator();
  return p + ProgKonfigName();
}

// ---------------------------------------------------------------- messages

void TOptionClass::ZeigeInfo(const QString& text) const {
  TStderrSink fallback;
  (sink_ ? sink_ : &fallback)->Zeige(TMeldungArt::Info, ProgShrtName(), text);
}

void TOptionClass::ZeigeFehler(const QString& text, const QString& details) const {
  TStderrSink fallback;
  (sink_ ? sink_ : &fallback)
      ->ZeigeMitDetails(TMeldungArt::Fehler,
                        ProgShrtName() + QCoreApplication::translate("optionclass", " — Fehler"),
                        text, details);
}

bool TOptionClass::FrageJaNein(const QString& text, const QString& details) const {
  TStderrSink fallback;
  return (sink_ ? sink_ : &fallback)
      ->ZeigeMitDetails(TMeldungArt::Frage, ProgShrtName(), text, details);
}

int TOptionClass::Waehle(const QString& text, const QStringList& knoepfe, int standard) const {
  TStderrSink fallback;
  return (sink_ ? sink_ : &fallback)->Waehle(ProgShrtName(), text, knoepfe, standard);
}

// ---------------------------------------------------------------- text operations

QString TOptionClass::KodiereText(const QString& text) {
  qsizetype ende = text.size();
  while (ende > 0 && text.at(ende - 1).unicode() < 33) --ende;
  QString s = text.left(ende);
  if (!s.contains(CRLF)) return s;
  QString r;
  r.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s.at(i) == QLatin1Char('\r') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n')) {
      r += QStringLiteral("\\n");
      ++i;
    } else {
      r += s.at(i);
    }
  }
  return r;
}

QStringList TOptionClass::ZerlegeText(const QString& text) {
  QStringList zeilen;
  const QString marke = QStringLiteral("\\n");
  qsizetype start = 0;
  for (qsizetype p; (p = text.indexOf(marke, start)) >= 0; start = p + 2)
    zeilen << text.mid(start, p - start);
  if (start < text.size()) zeilen << text.mid(start);
  return zeilen;
}

QDate TOptionClass::TextZuDatum(const QString& text) {
  const auto fehler = [&text]() {
    return EZfFehler(
        QCoreApplication::translate("optionclass", "„%1“ ist kein gültiges Datum.").arg(text));
  };
  if (text.size() < 10) throw fehler();
  const auto zahl = [&](qsizetype von, qsizetype laenge) {
    const QString teil = text.mid(von, laenge);
    for (const QChar c : teil)
      if (!c.isDigit() || c.unicode() > 127) throw fehler();
    return teil.toInt();
  };
  const int tag = zahl(0, 2);
  const int monat = zahl(3, 2);
  const int jahr = zahl(6, 4);
  const QDate d(jahr, monat, tag);
  if (jahr < 1 || !d.isValid()) throw fehler();
  return d;
}

// ---------------------------------------------------------------- the four settings

void TOptionClass::LadeOptionen(const TXMLPropStorage& speicher) {
  try {
    setDatenbankVerz(speicher.ReadString(QStringLiteral("kalDirname")));
    setDatenbankName(speicher.ReadString(QStringLiteral("kalDatname")));
    setExportVerz(speicher.ReadString(QStringLiteral("dmpDirName")));
    const QString lib = speicher.ReadString(QStringLiteral("libSqlite"));
    if (!lib.isEmpty()) setSqlitelib(lib);
  } catch (const EZfFehler& e) {
    ZeigeFehler(QCoreApplication::translate("optionclass", "Fehler beim Laden der Einstellungen:") +
                CRLF + e.text());
  }
}

void TOptionClass::SpeichereOptionen(TXMLPropStorage& speicher) const {
  try {
    speicher.WriteString(QStringLiteral("libSqlite"), sqlitelib());
    speicher.WriteString(QStringLiteral("kalDirname"), DatenbankVerz());
    speicher.WriteString(QStringLiteral("kalDatname"), DatenbankName());
    speicher.WriteString(QStringLiteral("dmpDirName"), ExportVerz());
  } catch (const EZfFehler& e) {
    ZeigeFehler(
        QCoreApplication::translate("optionclass", "Fehler beim Speichern der Einstellungen:") +
        CRLF + e.text());
  }
}

// ---------------------------------------------------------------- helpers

QString Formatiere(const QString& format, std::initializer_list<TFormatWert> werte) {
  QString r;
  r.reserve(format.size() + 32);
  auto wert = werte.begin();
  const auto naechster = [&]() -> const TFormatWert& {
    if (wert == werte.end()) throw EZfFehler(QStringLiteral("Formatiere: zu wenige Werte"));
    return *wert++;
  };
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c != QLatin1Char('%') || i + 1 >= format.size()) {
      r += c;
      continue;
    }
    qsizetype j = i + 1;
    if (format.at(j) == QLatin1Char('%')) {
      r += c;
      i = j;
      continue;
    }
    int stellen = 0;
    if (format.at(j) == QLatin1Char('.')) {
      ++j;
      while (j < format.size() && format.at(j).isDigit())
        stellen = stellen * 10 + format.at(j++).digitValue();
    }
    if (j >= format.size()) {
      r += format.mid(i);
      break;
    }
    const QChar art = format.at(j);
    const TFormatWert& w = naechster();
    if (art == QLatin1Char('d')) {
      QString z = QString::number(w.istZahl ? std::llabs(w.zahl) : w.text.toLongLong());
      if (z.size() < stellen) z = QString(stellen - z.size(), QLatin1Char('0')) + z;
      if (w.istZahl && w.zahl < 0) z.prepend(QLatin1Char('-'));
      r += z;
    } else if (art == QLatin1Char('s')) {
      r += w.istZahl ? QString::number(w.zahl) : w.text;
    } else {
      r += format.mid(i, j - i + 1);
    }
    i = j;
  }
  return r;
}

QString MitCRLF(const QString& text) {
  QString t = text;
  t.replace(CRLF, QStringLiteral("\n"));
  t.replace(QLatin1Char('\n'), CRLF);
  return t;
}

QString Quoted(const QString& s) {
  QString r = s;
  r.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + r + QLatin1Char('\'');
}

QString DatumText(const QDate& d) {
  return Formatiere(QStringLiteral("%.4d-%.2d-%.2d"), {d.year(), d.month(), d.day()});
}
