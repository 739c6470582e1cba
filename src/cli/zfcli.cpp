#include "cli/zfcli.h"

#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "core/ausgabe/eintragsausgabe.h"
#include "core/backup/sicherung.h"
#include "core/backup/sicherungsdienst.h"
#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqldump.h"
#include "core/calendarfile/sqltexte.h"
#include "core/dates/datumclass.h"
#include "core/kalender/kaldatmod.h"
#include "core/kalender/verschluesselung.h"
#include "core/krypto/kryptovfs.h"
#include "core/krypto/schluesselbund.h"
#include "core/search/suchbedingung.h"
#include "core/search/textindex.h"
#include "core/settings/dateizugang.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/textformen.h"
#include "core/settings/uhr.h"
#include "core/store/privatetage.h"
#include "core/store/tagesspeicher.h"
#include "core/sync/kalendersperre.h"
#include "core/sync/zusammenfuehren.h"

namespace {

constexpr int kErfolg = 0;
constexpr int kFehlgeschlagen = 1;
constexpr int kFalscherAufruf = 2;

QString Aufruf() {
  return QCoreApplication::translate(
      "zfcli",
      "Aufruf: zeitfalke-cli BEFEHL ...\n"
      "\n"
      "  neu KALENDER                     legt einen neuen Kalender an\n"
      "  export KALENDER DUMP [--kontakte-feiertage]\n"
      "                                   schreibt den Kalender als SQL-Dump, mit\n"
      "                                   --kontakte-feiertage nur Kontakte und\n"
      "                                   besondere Tage\n"
      "  import KALENDER DUMP [--ersetzen] [--trotzdem]\n"
      "                                   liest einen SQL-Dump in den Kalender ein; ein\n"
      "                                   Kalender mit Einträgen oder Kontakten wird\n"
      "                                   nur mit --ersetzen durch den Dump ersetzt\n"
      "  feiertage JAHR [--feste] [--bewegliche] [--private KALENDER]\n"
      "                                   Feier- und Gedenktage des Jahres; ohne\n"
      "                                   --feste und --bewegliche beide Arten\n"
      "  tag KALENDER DATUM               Feiertage und Einträge eines Tages\n"
      "  suchen KALENDER [--datum kleiner|gleich|groesser DATUM]\n"
      "         [--von DATUM --bis DATUM] [--kategorie N] [--text TEXT]\n"
      "                                   durchsucht alle Einträge\n"
      "  ausgabe KALENDER ZIEL --format markdown|text|html|json|csv [--einzeln]\n"
      "         [--ueberschreiben] [Suchkriterien wie bei suchen]\n"
      "                                   schreibt die Einträge lesbar in die Datei\n"
      "                                   ZIEL (- für die Standardausgabe), mit\n"
      "                                   --einzeln (markdown, text) eine Datei je Tag\n"
      "                                   im Ordner ZIEL; eine vorhandene Datei wird\n"
      "                                   nur mit --ueberschreiben ersetzt\n"
      "  eintrag KALENDER DATUM KATEGORIE TEXT [--trotzdem]\n"
      "                                   fügt einen Eintrag hinzu und gibt seinen\n"
      "                                   Index aus\n"
      "  sicherungen KALENDER             die Sicherungen des Kalenders, die neueste\n"
      "                                   zuerst: Datei, Zeitpunkt, Einträge, Kontakte,\n"
      "                                   Größe in Bytes, Anlass\n"
      "  sichern KALENDER                 sichert den Kalender jetzt und gibt die\n"
      "                                   Sicherung aus\n"
      "  wiederherstellen KALENDER SICHERUNG [--trotzdem]\n"
      "                                   ersetzt den Kalender durch die Sicherung (Pfad\n"
      "                                   oder Dateiname wie gelistet); der jetzige\n"
      "                                   Stand wird vorher gesichert\n"
      "  zusammenfuehren KALENDER KOPIE [--trotzdem]\n"
      "                                   übernimmt Einträge und Kontakte, die nur die\n"
      "                                   Kopie (etwa eine Konfliktkopie eines\n"
      "                                   Sync-Programms) hat, und legt die Kopie zu den\n"
      "                                   Sicherungen\n"
      "  verschluesseln KALENDER [--version3] [--sicherungen-loeschen] [--trotzdem]\n"
      "                                   verschlüsselt den Kalender mit einem neuen\n"
      "                                   Passwort und gibt den Wiederherstellungs-\n"
      "                                   schlüssel aus; --sicherungen-loeschen löscht\n"
      "                                   die unverschlüsselten Sicherungen von vorher\n"
      "  entschluesseln KALENDER [--trotzdem]\n"
      "                                   hebt die Verschlüsselung auf\n"
      "  passwort KALENDER [--neues-passwort-datei DATEI] [--trotzdem]\n"
      "                                   gibt dem Kalender und seinen Sicherungen ein\n"
      "                                   neues Passwort\n"
      "\n"
      "Ein verschlüsselter Kalender öffnet sich mit seinem Passwort, das am Terminal\n"
      "verdeckt abgefragt wird, mit --passwort-datei DATEI aus der ersten Zeile der\n"
      "Datei, oder mit --schluessel-datei DATEI durch den Wiederherstellungsschlüssel\n"
      "x'…' darin. Bei verschluesseln gibt --passwort-datei das neue Passwort an.\n"
      "Ohne diese beiden Optionen gilt zuerst das Passwort, das im Schlüsselbund des\n"
      "Desktops (Secret Service) für den Kalender gespeichert ist; passwort erneuert\n"
      "es dort, entschluesseln entfernt es.\n"
      "\n"
      "DATUM als JJJJ-MM-TT, KATEGORIE und N von 1 bis 22. Vor jedem import und vor\n"
      "einem eintrag, wenn die neueste Sicherung älter als eine Stunde ist, wird der\n"
      "Kalender gesichert. Befehle, die schreiben, sperren den Kalender (Datei\n"
      "KALENDER.lock); ist er anderswo zum Schreiben geöffnet, brechen sie ab, außer\n"
      "mit --trotzdem. Rückgabewert: 0 erledigt, 1 fehlgeschlagen, 2 falscher Aufruf.\n"
      "--help zeigt diesen Text.\n");
}

// A wrong command line; answered with the usage text and status 2.
struct EAufruf {
  QString text;
};
struct EHilfe {};

// The progress line on a terminal: each step on a line of its own, rewritten in place while it
// runs and ended with a line break when the next step or a message comes.
class TCliFortschritt final : public TFortschritt {
 public:
  explicit TCliFortschritt(QTextStream& f) : f_(f) {}
  ~TCliFortschritt() override { Schliesse(); }
  void Schliesse() {
    if (!offen_) return;
    f_ << '\n';
    f_.flush();
    offen_ = false;
    breite_ = 0;
  }

 protected:
  bool Zeige(const QString& text, qint64 getan, qint64 gesamt) override {
    if (text != text_) {
      Schliesse();
      text_ = text;
    }
    const QString zeile = FortschrittsZeile(text, getan, gesamt);
    // Blanks over what a longer line before left.
    f_ << '\r' << zeile.leftJustified(breite_);
    f_.flush();
    breite_ = std::max(breite_, zeile.size());
    offen_ = true;
    return true;
  }

 private:
  QTextStream& f_;
  QString text_;
  qsizetype breite_ = 0;
  bool offen_ = false;
};

// The progress of the running command; none when standard error is no terminal.
TCliFortschritt* fortschritt = nullptr;

// Messages of the core go to the error stream as the program would show them, CR LF as a line
// break. Questions are answered with Nein: nobody is there to confirm.
class TCliSink final : public TMeldungSink {
 public:
  explicit TCliSink(QTextStream& f) : f_(f) {}
  bool Zeige(TMeldungArt art, const QString& titel, const QString& text) override {
    Q_UNUSED(titel);
    if (fortschritt) fortschritt->Schliesse();
    QString t = text;
    t.replace(CRLF, QStringLiteral("\n"));
    f_ << t << '\n';
    f_.flush();
    if (art == TMeldungArt::Fehler) fehler = true;
    return false;
  }
  bool fehler = false;

 private:
  QTextStream& f_;
};

// Passes errors on as notes: they are told, but do not fail the command.
class TWarnSink final : public TMeldungSink {
 public:
  explicit TWarnSink(TMeldungSink* ziel) : ziel_(ziel) {}
  bool Zeige(TMeldungArt art, const QString& titel, const QString& text) override {
    return ziel_ && ziel_->Zeige(art == TMeldungArt::Fehler ? TMeldungArt::Info : art, titel, text);
  }

 private:
  TMeldungSink* ziel_;
};

// The tool's backups around writes (see VorDemSchreiben below).
class TWerkzeugPolitik final : public TSchreibPolitik {
 public:
  void VorDemSchreiben(const QString& kalender, TSchreibArt art) override;
};

// The settings object, the message sink and the data module for one command, reachable
// through the globals.
class TUmgebung {
 public:
  explicit TUmgebung(TMeldungSink& sink) : vorher_(MeldungSink()) {
    optionen = &opt_;
    setMeldungSink(&sink);
    kdmod = &mod_;
    mod_.Kalender().setPolitik(&politik_);
  }
  ~TUmgebung() {
    kdmod = nullptr;
    optionen = nullptr;
    setMeldungSink(vorher_);
  }
  Q_DISABLE_COPY_MOVE(TUmgebung)

 private:
  TMeldungSink* vorher_;
  TOptionClass opt_;
  TWerkzeugPolitik politik_;
  Tkdmod mod_;
};

// ---------------------------------------------------------------- command line

struct TArgumente {
  QStringList positionen;
  QHash<QString, QStringList> optionen;
  bool Hat(const QString& name) const { return optionen.contains(name); }
  QStringList Werte(const QString& name) const { return optionen.value(name); }
};

// `erlaubt` maps each option of the command to the number of values it takes. "--" ends the
// options, so a text may begin with "--".
TArgumente Zerlege(const QStringList& args, const QHash<QString, int>& erlaubt, int positionen) {
  TArgumente r;
  bool nurPositionen = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (nurPositionen || !a.startsWith(QStringLiteral("--")) || a.size() == 2) {
      if (!nurPositionen && a == QStringLiteral("--")) {
        nurPositionen = true;
        continue;
      }
      r.positionen << a;
      continue;
    }
    if (a == QStringLiteral("--help")) throw EHilfe{};
    if (!erlaubt.contains(a))
      throw EAufruf{QCoreApplication::translate("zfcli", "Unbekannte Option „%1“.").arg(a)};
    if (r.optionen.contains(a))
      throw EAufruf{
          QCoreApplication::translate("zfcli", "Die Option „%1“ ist doppelt angegeben.").arg(a)};
    const int n = erlaubt.value(a);
    if (i + n >= args.size())
      throw EAufruf{QCoreApplication::translate("zfcli", "Der Option „%1“ fehlt ein Wert.").arg(a)};
    r.optionen.insert(a, args.mid(i + 1, n));
    i += n;
  }
  if (r.positionen.size() != positionen)
    throw EAufruf{QCoreApplication::translate("zfcli", "Falsche Anzahl von Argumenten.")};
  return r;
}

QDate LiesDatum(const QString& s) {
  const auto ziffern = [&s](qsizetype von, qsizetype n) {
    int z = 0;
    for (qsizetype i = von; i < von + n; ++i) {
      const char16_t c = s.at(i).unicode();
      if (c < u'0' || c > u'9') return -1;
      z = z * 10 + (c - u'0');
    }
    return z;
  };
  if (s.size() == 10 && s.at(4) == QLatin1Char('-') && s.at(7) == QLatin1Char('-')) {
    const int jahr = ziffern(0, 4), monat = ziffern(5, 2), tag = ziffern(8, 2);
    if (jahr >= 1 && monat > 0 && tag > 0 && QDate::isValid(jahr, monat, tag))
      return QDate(jahr, monat, tag);
  }
  throw EAufruf{
      QCoreApplication::translate("zfcli", "„%1“ ist kein gültiges Datum (JJJJ-MM-TT).").arg(s)};
}

int LiesKategorie(const QString& s) {
  bool ok = false;
  const int k = s.toInt(&ok, 10);
  if (!ok || k < 1 || k > 22 || s.size() > 2 || !s.at(0).isDigit())
    throw EAufruf{
        QCoreApplication::translate("zfcli", "„%1“ ist keine Kategorie: erlaubt sind 1 bis 22.")
            .arg(s)};
  return k;
}

// The calendar to work on, in the two settings the store opens.
void SetzeKalender(const QString& pfad) {
  const QFileInfo info(pfad);
  optionen->setDatenbankVerz(info.absolutePath() + QLatin1Char('/'));
  optionen->setDatenbankName(info.fileName());
}

QString KalenderDatei() {
  return optionen->DatenbankVerz() + optionen->DatenbankName();
}

// A write checks the whole file before it writes. A command that only reads checks what it
// cheaply can (identity, schema, index ranges): the whole check reads every page, which would
// double the time of an export or a search and make a look at one day read the whole file; a
// damaged page such a command reads fails it all the same, and an export of what can still be
// read is the way out of a damaged calendar.
enum class TPruefart { Vorher, Leicht };

bool Oeffne(TTagesSpeicher& s, TPruefart art = TPruefart::Vorher) {
  if (!s.OeffneKalender()) return false;
  try {
    Tkdmod::PruefeDatei(kdmod->kalQry(), art == TPruefart::Vorher);
    return true;
  } catch (const EZfFehler& e) {
    s.SchliesseKalender();
    ZeigeFehler(QCoreApplication::translate("zfmain", "Fehler beim Öffnen des Kalenders:") + CRLF +
                e.text());
    return false;
  }
}

// ---------------------------------------------------------------- secrets

// Where the secrets of encrypted calendars come from; never the command line itself, which
// every user of the computer can read.
struct TSchluesselQuellen {
  QString passwortDatei, schluesselDatei;
  QTextStream* fehler = nullptr;
  int versuche = 0;
  // The files whose passphrase was taken from the desktop's keyring, each once.
  QStringList ausSchluesselbund;
  bool zuletztSchluesselbund = false;
};
TSchluesselQuellen quellen;

// The first line of a small regular file, without its line end.
std::optional<QByteArray> ErsteZeile(const QString& datei) {
  QString grund;
  TLesbar art = TLesbar::Ja;
  std::optional<QByteArray> inhalt = LeseGanz(datei, qint64{64} * 1024, &grund, &art);
  if (!inhalt) {
    ZeigeFehler(
        art == TLesbar::Fehlt
            ? QCoreApplication::translate("zfcli", "Die Datei „%1“ gibt es nicht.").arg(datei)
            : grund);
    return std::nullopt;
  }
  qsizetype ende = inhalt->indexOf('\n');
  if (ende < 0) ende = inhalt->size();
  if (ende > 0 && inhalt->at(ende - 1) == '\r') --ende;
  QByteArray zeile(inhalt->constData(), ende);
  KryptoVfs::Wische(*inhalt);
  return zeile;
}

// A line from the terminal, not shown while it is typed; nullopt without a terminal.
std::optional<QByteArray> LiesVerdeckt(const QString& frage) {
  if (::isatty(STDIN_FILENO) == 0 || !quellen.fehler) return std::nullopt;
  *quellen.fehler << frage;
  quellen.fehler->flush();
  termios alt{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &alt) == 0;
  if (terminal) {
    termios ohneEcho = alt;
    ohneEcho.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &ohneEcho);
  }
  QByteArray zeile;
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') zeile += c;
  c = 0;
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &alt);
  *quellen.fehler << '\n';
  quellen.fehler->flush();
  return zeile;
}

std::shared_ptr<TKalenderGeheimnis> CliFrage(const QString& pfad, bool nochmal) {
  if (!quellen.schluesselDatei.isEmpty()) {
    if (nochmal) return nullptr;
    std::optional<QByteArray> zeile = ErsteZeile(quellen.schluesselDatei);
    if (!zeile) return nullptr;
    auto g = TKalenderGeheimnis::AusRohschluessel(*zeile);
    KryptoVfs::Wische(*zeile);
    if (!g)
      ZeigeFehler(QCoreApplication::translate(
                      "zfcli",
                      "„%1“ enthält keinen Wiederherstellungsschlüssel der Form x'…' mit 64 "
                      "oder 96 Hex-Ziffern.")
                      .arg(quellen.schluesselDatei));
    return g;
  }
  if (!quellen.passwortDatei.isEmpty()) {
    if (nochmal) return nullptr;
    std::optional<QByteArray> zeile = ErsteZeile(quellen.passwortDatei);
    if (!zeile) return nullptr;
    auto g = TKalenderGeheimnis::AusPasswort(*zeile);
    KryptoVfs::Wische(*zeile);
    return g;
  }
  // The keyring before the terminal, so that a stored passphrase needs no typing; a wrong one
  // there leads to the terminal as any wrong one does.
  if (!nochmal && !quellen.ausSchluesselbund.contains(pfad)) {
    if (auto g = Schluesselbund::Geheimnis(pfad)) {
      quellen.ausSchluesselbund << pfad;
      quellen.zuletztSchluesselbund = true;
      return g;
    }
  }
  if (nochmal && quellen.zuletztSchluesselbund)
    ZeigeInfo(QCoreApplication::translate(
                  "zfcli", "Das im Schlüsselbund gespeicherte Passwort für „%1“ ist falsch.")
                  .arg(pfad));
  const bool falsch = nochmal && !quellen.zuletztSchluesselbund;
  quellen.zuletztSchluesselbund = false;
  // Three tries at the terminal, as a login allows.
  if (++quellen.versuche > 3) return nullptr;
  std::optional<QByteArray> zeile = LiesVerdeckt(
      (falsch ? QCoreApplication::translate("zfcli", "Das Passwort ist falsch. ") : QString()) +
      QCoreApplication::translate("zfcli", "Passwort für „%1“: ").arg(pfad));
  if (!zeile || zeile->isEmpty()) return nullptr;
  auto g = TKalenderGeheimnis::AusPasswort(*zeile);
  KryptoVfs::Wische(*zeile);
  return g;
}

// A new passphrase: the first line of `datei`, or typed twice at the terminal.
std::optional<QByteArray> NeuesPasswort(const QString& datei) {
  std::optional<QByteArray> a;
  if (!datei.isEmpty()) {
    a = ErsteZeile(datei);
    if (!a) return std::nullopt;
  } else {
    a = LiesVerdeckt(QCoreApplication::translate("zfcli", "Neues Passwort: "));
    if (!a) {
      ZeigeFehler(QCoreApplication::translate(
          "zfcli", "Das neue Passwort wird am Terminal abgefragt oder mit einer Datei angegeben."));
      return std::nullopt;
    }
    std::optional<QByteArray> b =
        LiesVerdeckt(QCoreApplication::translate("zfcli", "Neues Passwort noch einmal: "));
    const bool gleich = b && *a == *b;
    if (b) KryptoVfs::Wische(*b);
    if (!gleich) {
      KryptoVfs::Wische(*a);
      ZeigeFehler(QCoreApplication::translate("zfcli", "Die beiden Eingaben sind verschieden."));
      return std::nullopt;
    }
  }
  if (a->isEmpty()) {
    ZeigeFehler(QCoreApplication::translate("zfcli", "Ein leeres Passwort schützt nichts."));
    return std::nullopt;
  }
  return a;
}

// ---------------------------------------------------------------- lock

const QString TROTZDEM = QStringLiteral("--trotzdem");

// Takes the calendar's lock for a command that writes. Held elsewhere, the command stops,
// unless the user said --trotzdem: then another computer's lock is taken over (a live
// program of this computer keeps its own, and the command writes beside it).
bool Sperre(TKalenderSperre& sperre, bool trotzdem) {
  switch (sperre.Nimm()) {
    case TKalenderSperre::TErgebnis::Genommen:
      return true;
    case TKalenderSperre::TErgebnis::Unmoeglich:
      if (trotzdem) return true;
      ZeigeFehler(sperre.Fehler() + CRLF +
                  QCoreApplication::translate(
                      "zfcli", "Mit --trotzdem wird der Kalender ohne Sperre geändert."));
      return false;
    case TKalenderSperre::TErgebnis::Belegt:
      break;
  }
  if (trotzdem) {
    sperre.Uebernimm();
    return true;
  }
  ZeigeFehler(
      TKalenderSperre::InhaberText(sperre.Kalender(), sperre.Inhaber()) + CRLF +
      QCoreApplication::translate(
          "zfcli",
          "Es wurde nichts geändert. Mit --trotzdem wird er trotzdem geändert; Änderungen, die "
          "dort noch nicht gespeichert sind, können dann verloren gehen."));
  return false;
}

// ---------------------------------------------------------------- backups

// The rule of the program's configuration file, read only. A damaged file is told but keeps
// the defaults and fails nothing: the command's own work does not depend on it.
TSicherungsRegel LeseRegel() {
  struct TZurueck {
    TMeldungSink* sink = MeldungSink();
    ~TZurueck() { setMeldungSink(sink); }
  } zurueck;
  TWarnSink warnung(zurueck.sink);
  setMeldungSink(&warnung);
  return LeseSicherungsRegel(TOptionClass::KonfigPfad(TOptionClass::KonfigOrdner()));
}

// Copies the checked calendar before it is written: before a big change (an import, a merge)
// every time, else when the newest copy is an hour old, so a script adding many entries does
// not copy it for each. A copy that cannot be made is told, and the entry is written; a big
// change is refused then, as a restore is.
void TWerkzeugPolitik::VorDemSchreiben(const QString&, TSchreibArt art) {
  const bool immer = IstGross(art);
  const TSicherungsRegel regel = LeseRegel();
  if (!regel.aktiv) return;
  const QString kalender = KalenderDatei();
  const QDateTime jetzt = Jetzt();
  if (!immer) {
    const QDateTime neueste = NeuesteSicherung(kalender);
    // One from the future (the clock was set back) is no reason to skip.
    if (neueste.isValid() && neueste <= jetzt && neueste.secsTo(jetzt) < 3600) return;
  }
  const auto schliessen = qScopeGuard([] {
    if (fortschritt) fortschritt->Schliesse();
  });
  try {
    ErstelleSicherung(kalender, regel, jetzt, fortschritt, {}, true, AnlassVor(art));
  } catch (const EZfFehler& e) {
    if (immer) throw EZfFehler(e.text() + CRLF + KeinWechselOhneSicherung());
    ZeigeInfo(
        QCoreApplication::translate("zfcli", "Warnung: %1\r\nDer Kalender wird trotzdem geändert.")
            .arg(e.text()));
  }
}

// Before a big change: its copy, or the reason there is none.
bool SichereVorGrossem(TSchreibArt art) {
  try {
    kdmod->Kalender().Sichere(art);
    return true;
  } catch (const EZfFehler& e) {
    ZeigeFehler(e.text());
    return false;
  }
}

// ---------------------------------------------------------------- commands

bool Neu(const QStringList& args, QTextStream&) {
  const TArgumente a = Zerlege(args, {}, 1);
  SetzeKalender(a.positionen[0]);
  if (QFileInfo::exists(KalenderDatei())) {
    ZeigeFehler(QCoreApplication::translate("zfmain", "Dieser Kalender existiert schon!"));
    return false;
  }
  const bool ok = ErzeugeKalender();
  TTagesSpeicher().SchliesseKalender();
  return ok;
}

// Before an encrypted calendar's entries go into a plain file: said on stderr, as nobody is
// there to confirm.
void WarneVorKlartext() {
  if (Verschluesselt(kdmod->kalConn()))
    ZeigeInfo(QCoreApplication::translate("zfcli", "Hinweis: ") + KlartextHinweis());
}

bool Export(const QStringList& args, QTextStream&) {
  const QString nurKontakte = QStringLiteral("--kontakte-feiertage");
  const TArgumente a = Zerlege(args, {{nurKontakte, 0}}, 2);
  SetzeKalender(a.positionen[0]);
  TTagesSpeicher s;
  if (!Oeffne(s, TPruefart::Leicht)) return false;
  WarneVorKlartext();
  const bool ok = a.Hat(nurKontakte) ? ExportKontakteFeiertage(a.positionen[1], fortschritt)
                                     : ExportKalender(a.positionen[1], fortschritt);
  s.SchliesseKalender();
  return ok;
}

bool Import(const QStringList& args, QTextStream&) {
  const QString ersetzen = QStringLiteral("--ersetzen");
  const TArgumente a = Zerlege(args, {{ersetzen, 0}, {TROTZDEM, 0}}, 2);
  SetzeKalender(a.positionen[0]);
  TKalenderSperre sperre(KalenderDatei());
  if (!Sperre(sperre, a.Hat(TROTZDEM))) return false;
  TTagesSpeicher s;
  if (!Oeffne(s)) return false;
  // The dump replaces the whole calendar; nobody is there to confirm losing its content.
  const TKalenderInhalt inhalt = ZaehleInhalt();
  if (!inhalt.Leer() && !a.Hat(ersetzen)) {
    ZeigeFehler(
        QCoreApplication::translate(
            "zfcli",
            "Der Kalender „%1“ ist nicht leer: %2 Einträge und %3 Kontakte gingen verloren, "
            "wenn sie nicht im Dump stehen. Mit --ersetzen wird er trotzdem durch den Dump "
            "ersetzt.")
            .arg(KalenderDatei(), QString::number(inhalt.eintraege),
                 QString::number(inhalt.kontakte)));
    s.SchliesseKalender();
    return false;
  }
  if (!SichereVorGrossem(TSchreibArt::Import)) {
    s.SchliesseKalender();
    return false;
  }
  const bool ok = ImportDump(a.positionen[1], fortschritt);
  s.SchliesseKalender();
  return ok;
}

// Opens the calendar with categories and private days loaded, as the main window does.
bool OeffneMitPrivatenTagen(TTagesSpeicher& s, TDatumClass& datum, int jahr) {
  if (!Oeffne(s, TPruefart::Leicht)) return false;
  s.LadeKategorien();
  datum.setFTageLoaded(LadePrivateTage(datum, jahr));
  return true;
}

bool Feiertage(const QStringList& args, QTextStream& aus) {
  const QString feste = QStringLiteral("--feste"), bewegliche = QStringLiteral("--bewegliche"),
                privat = QStringLiteral("--private");
  const TArgumente a = Zerlege(args, {{feste, 0}, {bewegliche, 0}, {privat, 1}}, 1);
  const int jahr = PruefeJahr(a.positionen[0]);
  bool mitFesten = a.Hat(feste), mitBeweglichen = a.Hat(bewegliche);
  if (!mitFesten && !mitBeweglichen) mitFesten = mitBeweglichen = true;
  TDatumClass datum;
  TTagesSpeicher s(&datum);
  if (a.Hat(privat)) {
    SetzeKalender(a.Werte(privat).constFirst());
    if (!OeffneMitPrivatenTagen(s, datum, jahr)) return false;
  }
  TSortierteListe liste;
  datum.BerechneFeiertage(jahr, mitFesten, mitBeweglichen, a.Hat(privat), liste);
  s.SchliesseKalender();
  for (const QString& z : liste.Zeilen()) aus << z << '\n';
  return true;
}

QString KategorieName(int nr) {
  const QStringList& namen = kdmod->Kalender().Kategorie();
  return nr >= 1 && nr <= namen.size() ? namen[nr - 1] : QString::number(nr);
}

bool Tag(const QStringList& args, QTextStream& aus) {
  const TArgumente a = Zerlege(args, {}, 2);
  const QDate datum = LiesDatum(a.positionen[1]);
  SetzeKalender(a.positionen[0]);
  TDatumClass tage;
  TTagesSpeicher s(&tage);
  if (!Oeffne(s, TPruefart::Leicht)) return false;
  s.LadeKategorien();
  // One pass for the day and the private days, without a map of every date.
  QList<TEintrag> eintraege;
  try {
    QList<QPair<QString, QString>> privat;
    eintraege = TTagesSpeicher::LeseTag(datum, &privat);
    tage.setFTageLoaded(tage.SetzePrivateTage(datum.year(), privat));
  } catch (const EZfFehler& e) {
    s.SchliesseKalender();
    ZeigeFehler(QCoreApplication::translate("zfmain", "Fehler beim Laden der Tageseinträge:") +
                CRLF + e.text());
    return false;
  }
  QString feiertage = tage.FeiertagsText(datum);
  if (!feiertage.isEmpty()) aus << feiertage.replace(CRLF, QStringLiteral("\n")) << '\n';
  for (const TEintrag& e : eintraege)
    aus << e.index << '\t' << KategorieName(e.kategorie) << '\t' << e.ereignis << '\n';
  s.SchliesseKalender();
  return true;
}

// The search criteria of suchen and ausgabe.
const QHash<QString, int> kSuchOptionen{{QStringLiteral("--datum"), 2},
                                        {QStringLiteral("--von"), 1},
                                        {QStringLiteral("--bis"), 1},
                                        {QStringLiteral("--kategorie"), 1},
                                        {QStringLiteral("--text"), 1}};

SuchKriterien LiesSuchKriterien(const TArgumente& a) {
  const QString datum = QStringLiteral("--datum"), von = QStringLiteral("--von"),
                bis = QStringLiteral("--bis"), kategorie = QStringLiteral("--kategorie"),
                text = QStringLiteral("--text");
  SuchKriterien k;
  if (a.Hat(von) != a.Hat(bis))
    throw EAufruf{QCoreApplication::translate("zfcli", "--von und --bis gehören zusammen.")};
  if (a.Hat(datum) && a.Hat(von))
    throw EAufruf{
        QCoreApplication::translate("zfcli", "--datum und --von/--bis schließen einander aus.")};
  if (a.Hat(datum)) {
    const QStringList w = a.Werte(datum);
    static const QHash<QString, DatumVergleich> arten{
        {QStringLiteral("kleiner"), DatumVergleich::Kleiner},
        {QStringLiteral("gleich"), DatumVergleich::Gleich},
        {QStringLiteral("groesser"), DatumVergleich::Groesser}};
    if (!arten.contains(w[0]))
      throw EAufruf{
          QCoreApplication::translate("zfcli", "„%1“: erlaubt sind kleiner, gleich und groesser.")
              .arg(w[0])};
    k.mitDatum = true;
    k.Vergleich = arten.value(w[0]);
    k.DatumVon = LiesDatum(w[1]);
  } else if (a.Hat(von)) {
    k.mitDatum = true;
    k.Vergleich = DatumVergleich::VonBis;
    k.DatumVon = LiesDatum(a.Werte(von).constFirst());
    k.DatumBis = LiesDatum(a.Werte(bis).constFirst());
  }
  if (a.Hat(kategorie)) {
    k.mitKategorie = true;
    k.KategorieNr = LiesKategorie(a.Werte(kategorie).constFirst());
  }
  if (a.Hat(text)) {
    k.mitEreignis = true;
    k.EreignisText = a.Werte(text).constFirst();
  }
  return k;
}

bool Suchen(const QStringList& args, QTextStream& aus) {
  const TArgumente a = Zerlege(args, kSuchOptionen, 1);
  const SuchKriterien k = LiesSuchKriterien(a);

  SetzeKalender(a.positionen[0]);
  // The identity check of an open, then the search on the same connection: one open only.
  TTagesSpeicher s;
  if (!Oeffne(s, TPruefart::Leicht)) return false;
  QSqlQuery& q = kdmod->kalQry();
  bool ok = true;
  try {
    q.setForwardOnly(true);  // read once, front to back: no row cache needed
    // The search index outside the calendar narrows the text search when it is current;
    // the tool never builds it (the window does, in the background).
    const TSuchBedingung b =
        TextIndex::EngeEin(kdmod->kalConn(), KalenderDatei(), BaueSuchBedingung(k));
    Tkdmod::Ausfuehren(q, BaueSuchAnweisung(b), b.werte);
    const QSqlRecord rec = q.record();
    const int spalten[] = {int(rec.indexOf(TagColIndex())), int(rec.indexOf(TagColDatum())),
                           int(rec.indexOf(TagColKategorie())), int(rec.indexOf(TagColEreignis()))};
    while (q.next()) {
      aus << q.value(spalten[0]).toString() << '\t' << q.value(spalten[1]).toString() << '\t'
          << q.value(spalten[2]).toString() << '\t' << q.value(spalten[3]).toString() << '\n';
    }
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
  } catch (const EZfFehler& e) {
    ZeigeFehler(
        QCoreApplication::translate("dlgsearchdb", "Fehler beim Laden der Suchergebnisse:") + CRLF +
        e.text());
    ok = false;
  }
  q.finish();
  // Only read: the read transaction of the search ends without a write.
  if (Tkdmod::InTransaktion(kdmod->kalConn())) kdmod->kalConn().rollback();
  s.SchliesseKalender();
  return ok;
}

// Hands whole blocks of UTF-8 to a text stream (standard output, or a string in the tests).
class TStromGeraet final : public QIODevice {
 public:
  explicit TStromGeraet(QTextStream& aus) : aus_(aus) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* daten, qint64 n) override {
    aus_ << QString::fromUtf8(daten, n);
    aus_.flush();
    return aus_.status() == QTextStream::Ok ? n : -1;
  }

 private:
  QTextStream& aus_;
};

bool Ausgabe(const QStringList& args, QTextStream& aus) {
  const QString format = QStringLiteral("--format"), einzeln = QStringLiteral("--einzeln"),
                ueberschreiben = QStringLiteral("--ueberschreiben");
  QHash<QString, int> erlaubt = kSuchOptionen;
  erlaubt.insert(format, 1);
  erlaubt.insert(einzeln, 0);
  erlaubt.insert(ueberschreiben, 0);
  const TArgumente a = Zerlege(args, erlaubt, 2);
  if (!a.Hat(format)) throw EAufruf{QCoreApplication::translate("zfcli", "Es fehlt --format.")};
  const QString name = a.Werte(format).constFirst();
  const std::optional<TAusgabeFormat> f = AusgabeFormatVon(name);
  if (!f)
    throw EAufruf{QCoreApplication::translate(
                      "zfcli", "„%1“: erlaubt sind markdown, text, html, json und csv.")
                      .arg(name)};
  TAusgabeAuftrag auftrag;
  auftrag.format = *f;
  auftrag.kriterien = LiesSuchKriterien(a);
  auftrag.ziel = a.positionen[1];
  auftrag.einzeln = a.Hat(einzeln);
  auftrag.ueberschreiben = a.Hat(ueberschreiben);
  const bool aufStandard = auftrag.ziel == QStringLiteral("-");
  if (aufStandard && auftrag.einzeln)
    throw EAufruf{QCoreApplication::translate(
        "zfcli", "--einzeln braucht einen Ordner als ZIEL, nicht die Standardausgabe.")};
  if (auftrag.einzeln && !AusgabeEinzelnMoeglich(auftrag.format))
    throw EAufruf{
        QCoreApplication::translate("zfcli", "--einzeln gibt es nur für markdown und text.")};

  SetzeKalender(a.positionen[0]);
  auftrag.titel = ProgShrtName() + QStringLiteral(" — ") + optionen->DatenbankName();
  TTagesSpeicher s;
  if (!Oeffne(s, TPruefart::Leicht)) return false;
  WarneVorKlartext();
  kdmod->kalQry().finish();
  bool ok = true;
  if (aufStandard) {
    try {
      TStromGeraet geraet(aus);
      TEintragsLeser leser(kdmod->kalConn(), auftrag.kriterien);
      SchreibeAusgabe(geraet, auftrag.format, leser, auftrag.titel);
    } catch (const EZfFehler& e) {
      ZeigeFehler(
          QCoreApplication::translate("eintragsausgabe", "Fehler beim Exportieren der Einträge.") +
          CRLF + e.text());
      ok = false;
    } catch (const ESchreibFehler& e) {
      ZeigeFehler(
          QCoreApplication::translate("eintragsausgabe", "Fehler beim Exportieren der Einträge.") +
          CRLF + Tkdmod::DateiFehlerText(e.fehlernummer));
      ok = false;
    }
  } else {
    ok = ExportiereEintraege(kdmod->kalConn(), auftrag);
  }
  s.SchliesseKalender();
  return ok;
}

// An argument's lines split as an editor would: at CR LF, LF or a lone CR.
QString EditorText(QString text) {
  text.replace(CRLF, QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

bool Eintrag(const QStringList& args, QTextStream& aus) {
  const TArgumente a = Zerlege(args, {{TROTZDEM, 0}}, 4);
  const QDate datum = LiesDatum(a.positionen[1]);
  const int kategorie = LiesKategorie(a.positionen[2]);
  SetzeKalender(a.positionen[0]);
  TKalenderSperre sperre(KalenderDatei());
  if (!Sperre(sperre, a.Hat(TROTZDEM))) return false;
  TTagesSpeicher s;
  if (!Oeffne(s)) return false;
  // A calendar without its categories is no whole calendar: nothing is written into it.
  if (!s.LadeKategorien()) {
    s.SchliesseKalender();
    return false;
  }
  qint64 n = 0;
  try {
    n = FuegeEintragEin(kdmod->Kalender(), kdmod->kalConn(), kdmod->kalQry(), DatumText(datum),
                        kategorie, KodiereText(MitCRLF(EditorText(a.positionen[3]))));
  } catch (const EZfFehler& e) {
    s.SchliesseKalender();
    ZeigeFehler(
        QCoreApplication::translate("zfmain", "Fehler beim Einfügen eines neuen Eintrages:") +
        CRLF + e.text());
    return false;
  }
  s.SchliesseKalender();
  // Only now: the entry is in the file, whole.
  aus << n << '\n';
  return true;
}

bool Sicherungen(const QStringList& args, QTextStream& aus) {
  const TArgumente a = Zerlege(args, {}, 1);
  SetzeKalender(a.positionen[0]);
  const QFileInfo ordner(SicherungsOrdner(KalenderDatei()));
  // Silence must mean "none", never "could not look".
  if (ordner.exists() && (!ordner.isDir() || !ordner.isReadable() || !ordner.isExecutable())) {
    ZeigeFehler(QCoreApplication::translate("zfcli", "Der Ordner „%1“ kann nicht gelesen werden.")
                    .arg(ordner.filePath()));
    return false;
  }
  const auto zahl = [](qint64 n) { return n < 0 ? QStringLiteral("?") : QString::number(n); };
  for (const TSicherung& s : ListeSicherungen(KalenderDatei()))
    aus << s.datei << '\t' << s.zeit.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        << '\t' << zahl(s.eintraege) << '\t' << zahl(s.kontakte) << '\t' << s.groesse << '\t'
        << AnlassText(s.anlass) << '\n';
  return true;
}

bool Sichern(const QStringList& args, QTextStream& aus) {
  const TArgumente a = Zerlege(args, {}, 1);
  SetzeKalender(a.positionen[0]);
  try {
    const QString neu = ErstelleSicherung(KalenderDatei(), LeseRegel(), Jetzt(), fortschritt, {},
                                          false, TSicherungsAnlass::VonHand);
    if (fortschritt) fortschritt->Schliesse();
    aus << neu << '\n';
  } catch (const EZfFehler& e) {
    ZeigeFehler(e.text());
    return false;
  }
  return true;
}

bool Wiederherstellen(const QStringList& args, QTextStream&) {
  const TArgumente a = Zerlege(args, {{TROTZDEM, 0}}, 2);
  SetzeKalender(a.positionen[0]);
  const QString kalender = KalenderDatei();
  TKalenderSperre sperre(kalender);
  if (QFileInfo::exists(kalender) && !Sperre(sperre, a.Hat(TROTZDEM))) return false;
  QString sicherung = a.positionen[1];
  // A name as listed, without a folder, is one of the calendar's backups.
  const QString ordner = SicherungsOrdner(kalender);
  if (!sicherung.contains(QLatin1Char('/')) &&
      QFileInfo::exists(ordner + QLatin1Char('/') + sicherung))
    sicherung = ordner + QLatin1Char('/') + sicherung;
  const QFileInfo info(sicherung);
  QString fehler;
  if (!info.exists())
    fehler = QCoreApplication::translate("zfcli",
                                         "Die Sicherung „%1“ gibt es weder als Datei noch in „%2“.")
                 .arg(sicherung, ordner);
  else if (!info.isFile())
    fehler =
        QCoreApplication::translate("zfcli", "„%1“ ist keine gewöhnliche Datei.").arg(sicherung);
  if (!fehler.isEmpty()) {
    ZeigeFehler(
        QCoreApplication::translate("sicherung", "Der Kalender wurde nicht wiederhergestellt.") +
        CRLF + fehler);
    return false;
  }
  try {
    StelleWiederHer(kalender, info.absoluteFilePath(), LeseRegel(), Jetzt(), fortschritt);
  } catch (const EZfFehler& e) {
    ZeigeFehler(e.text());
    return false;
  }
  return true;
}

bool Zusammenfuehren(const QStringList& args, QTextStream& aus) {
  const TArgumente a = Zerlege(args, {{TROTZDEM, 0}}, 2);
  SetzeKalender(a.positionen[0]);
  const QString kalender = KalenderDatei();
  const QFileInfo kopie(a.positionen[1]);
  const QString praefix =
      QCoreApplication::translate("zfcli", "Die Kopie wurde nicht übernommen.") + CRLF;
  if (!kopie.isFile()) {
    ZeigeFehler(praefix +
                QCoreApplication::translate("zusammenfuehren", "Die Kopie „%1“ gibt es nicht.")
                    .arg(a.positionen[1]));
    return false;
  }
  // A hard link too: checked before anything opens either file.
  if (DieselbeDatei(kopie.absoluteFilePath(), kalender)) {
    ZeigeFehler(praefix +
                QCoreApplication::translate("zfcli", "Kalender und Kopie sind dieselbe Datei."));
    return false;
  }
  if (const QString grund = PruefeKalender(kopie.absoluteFilePath(), nullptr, true);
      !grund.isEmpty()) {
    ZeigeFehler(praefix + kopie.filePath() + QStringLiteral(": ") + grund);
    return false;
  }
  TKalenderSperre sperre(kalender);
  if (!Sperre(sperre, a.Hat(TROTZDEM))) return false;
  TTagesSpeicher s;
  if (!Oeffne(s)) return false;
  if (!SichereVorGrossem(TSchreibArt::Zusammenfuehren)) {
    s.SchliesseKalender();
    return false;
  }
  TZusammenfuehrung z;
  try {
    z = FuehreZusammen(kdmod->kalConn(), kdmod->kalQry(), kopie.absoluteFilePath());
  } catch (const EZfFehler& e) {
    s.SchliesseKalender();
    ZeigeFehler(praefix + e.text());
    return false;
  }
  s.SchliesseKalender();
  aus << ZusammenfuehrungText(z, kopie.filePath()) << '\n';
  // Merged is merged; a copy that cannot be moved is only told.
  try {
    aus << QCoreApplication::translate("zfcli", "Die Kopie liegt jetzt in „%1“.")
               .arg(VerwahreKonfliktkopie(kopie.absoluteFilePath(), kalender, Jetzt()))
        << '\n';
  } catch (const EZfFehler& e) {
    ZeigeInfo(QCoreApplication::translate("zfcli", "Warnung: %1").arg(e.text()));
  }
  return true;
}

// Opens the calendar once with every check, so that the conversion reads a sound file with the
// right secret, under the lock it then keeps.
bool PruefeVorUmwandlung(const QString& praefix) {
  TTagesSpeicher s;
  const bool ok = Oeffne(s);
  s.SchliesseKalender();
  if (!ok) ZeigeFehler(praefix);
  return ok;
}

bool Umwandeln(const QString& kalender, const std::shared_ptr<TKalenderGeheimnis>& neu,
               const QString& praefix) {
  try {
    SchreibeKalenderNeu(kalender, neu, fortschritt);
  } catch (const EZfFehler& e) {
    ZeigeFehler(praefix + CRLF + e.text());
    return false;
  }
  return true;
}

QString Wiederherstellungshinweis(const std::shared_ptr<TKalenderGeheimnis>& g) {
  return QCoreApplication::translate(
             "zfcli",
             "Wiederherstellungsschlüssel: %1\n"
             "Bewahren Sie ihn getrennt vom Kalender auf. Ohne Passwort und ohne diesen "
             "Schlüssel kann niemand das Tagebuch je wieder lesen, auch Sie nicht.")
      .arg(QString::fromLatin1(g->Wiederherstellungsschluessel()));
}

bool Verschluesseln(const QStringList& args, QTextStream& aus) {
  const QString version3 = QStringLiteral("--version3");
  const QString loeschen = QStringLiteral("--sicherungen-loeschen");
  const TArgumente a = Zerlege(args, {{TROTZDEM, 0}, {version3, 0}, {loeschen, 0}}, 1);
  SetzeKalender(a.positionen[0]);
  const QString kalender = KalenderDatei();
  const QString praefix =
      QCoreApplication::translate("zfcli", "Der Kalender wurde nicht verschlüsselt.");
  TKalenderSperre sperre(kalender);
  if (!Sperre(sperre, a.Hat(TROTZDEM))) return false;
  if (!PruefeVorUmwandlung(praefix)) return false;
  if (KryptoVfs::Geheimnis(kalender)) {
    ZeigeFehler(praefix + CRLF +
                QCoreApplication::translate("zfcli",
                                            "Er ist schon verschlüsselt; „passwort“ ändert sein "
                                            "Passwort."));
    return false;
  }
  ZeigeInfo(QCoreApplication::translate(
      "zfcli",
      "Hinweis: Programme, die nur unverschlüsselte SQLite-Dateien lesen, können den Kalender "
      "danach nicht mehr öffnen."));
  std::optional<QByteArray> passwort = NeuesPasswort(quellen.passwortDatei);
  if (!passwort) return false;
  const auto neu = TKalenderGeheimnis::AusPasswort(
      *passwort, a.Hat(version3) ? std::optional(TSeitenFormat::Version3()) : std::nullopt);
  KryptoVfs::Wische(*passwort);
  if (!Umwandeln(kalender, neu, praefix)) return false;
  aus << Wiederherstellungshinweis(neu) << '\n';
  // The copies made before hold the entries readable: deleted when asked for, else counted.
  const QStringList klar = UnverschluesselteSicherungen(kalender);
  if (klar.isEmpty()) return true;
  if (!a.Hat(loeschen)) {
    ZeigeInfo(QCoreApplication::translate(
                  "zfcli",
                  "Hinweis: Im Sicherungsordner %1 liegen unverschlüsselte Kopien des Kalenders "
                  "aus der Zeit davor (Anzahl: %2); wer sie bekommt, kann die Einträge lesen. "
                  "„verschluesseln“ mit --sicherungen-loeschen löscht sie.")
                  .arg(SicherungsOrdner(kalender))
                  .arg(klar.size()));
    return true;
  }
  bool ok = true;
  for (const QString& d : klar)
    if (!QFile::remove(d)) {
      ZeigeFehler(
          QCoreApplication::translate("zfcli", "„%1“ konnte nicht gelöscht werden.").arg(d));
      ok = false;
    }
  return ok;
}

bool Entschluesseln(const QStringList& args, QTextStream&) {
  const TArgumente a = Zerlege(args, {{TROTZDEM, 0}}, 1);
  SetzeKalender(a.positionen[0]);
  const QString kalender = KalenderDatei();
  const QString praefix =
      QCoreApplication::translate("zfcli", "Die Verschlüsselung wurde nicht aufgehoben.");
  TKalenderSperre sperre(kalender);
  if (!Sperre(sperre, a.Hat(TROTZDEM))) return false;
  if (!PruefeVorUmwandlung(praefix)) return false;
  if (!KryptoVfs::Geheimnis(kalender)) {
    ZeigeFehler(praefix + CRLF +
                QCoreApplication::translate("zfcli", "Der Kalender ist nicht verschlüsselt."));
    return false;
  }
  ZeigeInfo(QCoreApplication::translate(
      "zfcli", "Hinweis: Der Kalender liegt danach unverschlüsselt auf dem Datenträger."));
  if (!Umwandeln(kalender, nullptr, praefix)) return false;
  // A passphrase of a plain calendar is of no use to anyone.
  if (QString grund; !Schluesselbund::Vergiss(kalender, &grund))
    ZeigeInfo(QCoreApplication::translate("zfcli", "Warnung: %1").arg(grund));
  return true;
}

bool Passwort(const QStringList& args, QTextStream& aus) {
  const QString neuDatei = QStringLiteral("--neues-passwort-datei");
  const TArgumente a = Zerlege(args, {{TROTZDEM, 0}, {neuDatei, 1}}, 1);
  SetzeKalender(a.positionen[0]);
  const QString kalender = KalenderDatei();
  const QString praefix =
      QCoreApplication::translate("zfcli", "Das Passwort wurde nicht geändert.");
  TKalenderSperre sperre(kalender);
  if (!Sperre(sperre, a.Hat(TROTZDEM))) return false;
  if (!PruefeVorUmwandlung(praefix)) return false;
  const auto alt = KryptoVfs::Geheimnis(kalender);
  if (!alt) {
    ZeigeFehler(praefix + CRLF +
                QCoreApplication::translate("zfcli",
                                            "Der Kalender ist nicht verschlüsselt; "
                                            "„verschluesseln“ gibt ihm ein Passwort."));
    return false;
  }
  std::optional<QByteArray> passwort = NeuesPasswort(a.Werte(neuDatei).value(0));
  if (!passwort) return false;
  const auto wische = qScopeGuard([&passwort] { KryptoVfs::Wische(*passwort); });
  // A new salt too: the old recovery key no longer opens the calendar either.
  const auto neu = TKalenderGeheimnis::AusPasswort(*passwort, alt->ZuletztFormat());
  if (!Umwandeln(kalender, neu, praefix)) return false;
  aus << Wiederherstellungshinweis(neu) << '\n';
  // The copies follow, so that the old passphrase opens none of them.
  if (const int alte = SchreibeSicherungenNeu(kalender, alt, fortschritt); alte > 0)
    ZeigeInfo(QCoreApplication::translate("zfcli",
                                          "Hinweis: Ältere Sicherungen, die sich weiter nur mit "
                                          "einem früheren Passwort öffnen: %1, in %2.")
                  .arg(alte)
                  .arg(SicherungsOrdner(kalender)));
  // The keyring keeps the passphrase only where the user stored one; the old one opens nothing.
  if (QString grund; Schluesselbund::Gespeichert(kalender) &&
                     !Schluesselbund::Speichere(kalender, *passwort, &grund))
    ZeigeInfo(QCoreApplication::translate("zfcli", "Warnung: %1").arg(grund));
  return true;
}

using TBefehl = std::function<bool(const QStringList&, QTextStream&)>;

}  // namespace

QString FortschrittsZeile(const QString& text, qint64 getan, qint64 gesamt) {
  if (gesamt <= 0) return text;
  const qint64 prozent = std::clamp<qint64>(getan * 100 / gesamt, 0, 100);
  return text + QLatin1Char(' ') + QString::number(prozent) + QStringLiteral(" %");
}

int ZfCli(const QStringList& argumente, QTextStream& aus, QTextStream& fehler,
          bool mitFortschritt) {
  static const QHash<QString, TBefehl> befehle{
      {QStringLiteral("neu"), &Neu},
      {QStringLiteral("export"), &Export},
      {QStringLiteral("import"), &Import},
      {QStringLiteral("feiertage"), &Feiertage},
      {QStringLiteral("tag"), &Tag},
      {QStringLiteral("suchen"), &Suchen},
      {QStringLiteral("ausgabe"), &Ausgabe},
      {QStringLiteral("eintrag"), &Eintrag},
      {QStringLiteral("sicherungen"), &Sicherungen},
      {QStringLiteral("sichern"), &Sichern},
      {QStringLiteral("wiederherstellen"), &Wiederherstellen},
      {QStringLiteral("zusammenfuehren"), &Zusammenfuehren},
      {QStringLiteral("verschluesseln"), &Verschluesseln},
      {QStringLiteral("entschluesseln"), &Entschluesseln},
      {QStringLiteral("passwort"), &Passwort}};
  const auto falsch = [&](const QString& text) {
    fehler << text << "\n\n" << Aufruf();
    fehler.flush();
    return kFalscherAufruf;
  };
  // The secrets' files, anywhere before "--".
  QStringList argumenteOhne;
  quellen = TSchluesselQuellen{};
  quellen.fehler = &fehler;
  for (qsizetype i = 0; i < argumente.size(); ++i) {
    const QString& a = argumente[i];
    if (a == QStringLiteral("--")) {
      argumenteOhne << argumente.mid(i);
      break;
    }
    QString* ziel = a == QStringLiteral("--passwort-datei")     ? &quellen.passwortDatei
                    : a == QStringLiteral("--schluessel-datei") ? &quellen.schluesselDatei
                                                                : nullptr;
    if (!ziel) {
      argumenteOhne << a;
      continue;
    }
    if (i + 1 >= argumente.size())
      return falsch(QCoreApplication::translate("zfcli", "Der Option „%1“ fehlt ein Wert.").arg(a));
    *ziel = argumente[++i];
  }
  if (argumenteOhne.isEmpty())
    return falsch(QCoreApplication::translate("zfcli", "Es fehlt der Befehl."));
  const QString& name = argumenteOhne.constFirst();
  if (name == QStringLiteral("--help") || name == QStringLiteral("-h")) {
    aus << Aufruf();
    return kErfolg;
  }
  if (!befehle.contains(name))
    return falsch(QCoreApplication::translate("zfcli", "Unbekannter Befehl „%1“.").arg(name));

  TCliSink sink(fehler);
  TUmgebung umgebung(sink);
  // What killed copies, restores and index builds left behind.
  RaeumeSicherungsResteAuf();
  TextIndex::RaeumeResteAuf();
  std::unique_ptr<TCliFortschritt> zeile;
  if (mitFortschritt) zeile = std::make_unique<TCliFortschritt>(fehler);
  fortschritt = zeile.get();
  struct TEnde {
    ~TEnde() { fortschritt = nullptr; }
  } ende;
  KryptoVfs::setFrage(&CliFrage);
  // The secrets of this run are forgotten with it.
  const auto vergiss = qScopeGuard([] {
    KryptoVfs::setFrage({});
    KryptoVfs::VergissAlle();
    quellen = TSchluesselQuellen{};
  });
  bool ok = false;
  try {
    ok = befehle.value(name)(argumenteOhne.mid(1), aus);
  } catch (const EAufruf& a) {
    return falsch(a.text);
  } catch (const EHilfe&) {
    aus << Aufruf();
    return kErfolg;
  } catch (const std::exception& e) {
    // Running out of memory included: a German sentence and status 1, never a crash.
    ZeigeFehler(Tkdmod::AusnahmeText(e));
    ok = false;
  }
  aus.flush();
  return ok && !sink.fehler ? kErfolg : kFehlgeschlagen;
}
