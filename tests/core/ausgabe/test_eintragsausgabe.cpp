/*
 * Exports the nine entries of a fresh calendar in every output format and reads each file back
 * with an independent parser, so the tests check content rather than layout. Fuelle writes awkward
 * texts straight into TAGEBUCH, and Exportiere builds one TAusgabeAuftrag and hands it to
 * ExportiereEintraege on the global module's connection. Reihenfolge derives the expected entry
 * order from the case table itself. The CSV, HTML and Markdown files are parsed by
 * /usr/bin/python3 scripts that print JSON. Further tests cover search criteria, refusal to
 * overwrite, one file per day and an empty calendar.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QTest>

#include "core/ausgabe/eintragsausgabe.h"
#include "core/calendarfile/sqldump.h"
#include "core/calendarfile/sqltexte.h"
#include "core/settings/textformen.h"
#include "testkalender.h"

// These declarations let QTest::addColumn and QFETCH carry the two types as row data.
Q_DECLARE_METATYPE(SuchKriterien)
Q_DECLARE_METATYPE(TAusgabeFormat)

namespace {

// Texts as the editor gives them (LF between lines) that trip up one format or another.
struct TFall {
  // ISO date text; its fixed width means a plain string comparison in Reihenfolge also sorts by
  // date.
  const char* datum;
  // 1-based category number; rundreise looks up its name as Kategorienamen()[kategorie - 1].
  int kategorie;
  QString text;
};
// The list's position plus one is the TAGEBUCH index that Fuelle gives each case, so case 0 is
// entry 1.
const QList<TFall>& Faelle() {
  static const QList<TFall> f{
      {"2026-12-24", 3, "Er sagte \"Hallo\" und 'tschüss'"},
      {"2026-12-24", 1, "Zeile eins\nZeile zwei\nZeile drei"},
      {"2026-12-16", 22, "Geburtstag von Änne Größ"},
      {"2026-12-16", 5, "Emoji 😀🎉 und ♥ im Text"},
      {"2026-12-16", 7, "<script>alert('x')</script> & <b>fett</b> &amp;"},
      {"2027-01-01", 2, "Komma, Semikolon; \"Anführung\" und\nUmbruch, am Ende;"},
      {"2027-01-01", 4, "Steuer\x01zeichen\tTab und \x1f Ende"},
      {"2027-01-01", 9,
       "# keine Überschrift\n- keine Liste\n1. keine Nummer\n> kein Zitat\n*nicht kursiv* "
       "_auch nicht_ `kein Code` [kein](link) \\ Backslash"},
      {"1999-03-04", 12,
       "Eine Zeile, die so lang ist, dass sie auf keinem Blatt in eine Zeile "
       "passt, sondern umbrochen werden muss, damit man sie noch lesen kann."},
  };
  return f;
}

struct TGelesen {
  QStringList tage, feiertage;
  QList<QPair<QString, QString>> eintraege;  // category name, text
};

// Runs Debian's python3 with a script; its standard output as JSON.
QJsonDocument Python(const QString& skript, const QStringList& args) {
  // A failed or timed-out run only prints a warning; the JSON of empty output is a null document,
  // so the test's later comparisons are what fail.
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PYTHONIOENCODING", "utf-8");
  p.setProcessEnvironment(env);
  p.start("/usr/bin/python3", QStringList{"-c", skript} + args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    qWarning("python3: %s", p.readAllStandardError().constData());
  return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// HTML as a browser's parser reads it: day headings, holidays, entries with <br> as a line
// break, and the number of script elements.
const char* const kHtmlLeser = R"(
import sys, json, html.parser
class P(html.parser.HTMLParser):
    def __init__(s):
        super().__init__(convert_charrefs=True)
        s.tage, s.feier, s.eintr, s.skripte = [], [], [], 0
        s.in_h2 = s.in_p = False; s.em = None; s.kat = None; s.buf = ''; s.nach_br = False
    def handle_starttag(s, tag, attrs):
        if tag == 'script': s.skripte += 1
        if tag == 'h2': s.in_h2 = True; s.buf = ''
        if tag == 'p': s.in_p = True; s.buf = ''; s.kat = None
        if tag == 'em': s.em = ''
        if tag == 'strong': s.buf = ''
        if tag == 'br': s.buf += '\n'; s.nach_br = True
    def handle_startendtag(s, tag, attrs): s.handle_starttag(tag, attrs)
    def handle_endtag(s, tag):
        if tag == 'h2': s.tage.append(s.buf); s.in_h2 = False
        if tag == 'em': s.feier.append(s.em); s.em = None
        if tag == 'strong' and s.in_p: s.kat = s.buf; s.buf = ''
        if tag == 'p':
            if s.kat is not None: s.eintr.append([s.kat, s.buf])
            s.in_p = False
    def handle_data(s, d):
        if s.nach_br and d.startswith('\n'): d = d[1:]
        s.nach_br = False
        if s.em is not None: s.em += d
        s.buf += d
text = open(sys.argv[1], encoding='utf-8').read()
if sys.argv[2] == 'markdown':
    import markdown
    text = markdown.markdown(text)
p = P(); p.feed(text); p.close()
print(json.dumps({'tage': p.tage, 'feiertage': p.feier, 'eintraege': p.eintr, 'skripte': p.skripte}))
)";

// utf-8-sig drops the byte-order mark before the header row, and newline='' lets csv.reader keep
// line breaks inside quoted fields.
const char* const kCsvLeser = R"(
import sys, json, csv
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    print(json.dumps(list(csv.reader(f))))
)";

// Returns an empty string when the file cannot be opened, so a missing export shows up as a
// content mismatch.
QString Datei(const QString& pfad) {
  QFile f(pfad);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class TestEintragsAusgabe : public QObject {
  Q_OBJECT

 private slots:
  void rundreise_data();
  void rundreise();
  void auswahl_data();
  void auswahl();
  void ueberschreibtNurAufWunsch();
  void einDateiJeTag();
  void leererKalender_data();
  void leererKalender();

 private:
  // A calendar with the tricky texts; indices 1.. in table order.
  void Fuelle(TKalender& k) {
    QSqlQuery& q = kdmod->kalQry();
    int i = 0;
    for (const TFall& f : Faelle()) {
      // Each text goes through MitCRLF and then KodiereText before it is bound, so the export must
      // undo both to match what rundreise expects.
      q.prepare("INSERT INTO TAGEBUCH VALUES(?,?,?,?)");
      q.addBindValue(++i);
      q.addBindValue(QString::fromLatin1(f.datum));
      q.addBindValue(f.kategorie);
      q.addBindValue(KodiereText(MitCRLF(f.text)));
      QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // Releases the statement on the connection that the export then reads through.
    q.finish();
    Q_UNUSED(k);
  }
  // The cases in the export's order: date, category, index.
  static QList<int> Reihenfolge() {
    QList<int> r;
    for (int i = 0; i < Faelle().size(); ++i) r << i;
    // Stable sort by date text, then category; ties keep table order. Example: both 2026-12-24
    // cases have categories 3 and 1, so case 1 (index 2) comes before case 0 (index 1), as in
    // auswahl's expected 9, 4, 5, 3, 2, 1, 6, 7, 8.
    std::stable_sort(r.begin(), r.end(), [](int a, int b) {
      const TFall &x = Faelle()[a], &y = Faelle()[b];
      const int c = qstrcmp(x.datum, y.datum);
      return c != 0 ? c < 0 : x.kategorie < y.kategorie;
    });
    return r;
  }
  static bool Exportiere(const QString& ziel, TAusgabeFormat f, const SuchKriterien& k = {},
                         bool einzeln = false, bool ueberschreiben = false) {
    TAusgabeAuftrag a;
    a.format = f;
    a.kriterien = k;
    a.ziel = ziel;
    a.einzeln = einzeln;
    a.ueberschreiben = ueberschreiben;
    // The Markdown tests expect this title as the file's first heading, "# Zeitfalke — k.db".
    a.titel = "Zeitfalke — k.db";
    return ExportiereEintraege(kdmod->kalConn(), a);
  }
  // A missing "index" key counts as 0, and an unreadable file gives an empty list.
  static QList<int> JsonIndizes(const QString& datei) {
    QList<int> r;
    for (const QJsonValue& v : QJsonDocument::fromJson(Datei(datei).toUtf8()).array())
      r << v.toObject().value("index").toInt();
    return r;
  }
};

void TestEintragsAusgabe::rundreise_data() {
  QTest::addColumn<TAusgabeFormat>("format");
  QTest::newRow("markdown") << TAusgabeFormat::Markdown;
  QTest::newRow("text") << TAusgabeFormat::Text;
  QTest::newRow("html") << TAusgabeFormat::Html;
  QTest::newRow("json") << TAusgabeFormat::Json;
  QTest::newRow("csv") << TAusgabeFormat::Csv;
}

// Every format read back with a parser of its own gives the entries as they were typed, in
// the search's order; the calendar is not touched.
void TestEintragsAusgabe::rundreise() {
  QFETCH(TAusgabeFormat, format);
  TKalender k;
  Fuelle(k);
  // The calendar's SHA-256 is taken before the export so the later comparison shows the file was
  // not changed.
  const QByteArray vorher = Pruefsumme(k.Datei());
  const QString ziel = k.Pfad("aus." + AusgabeEndung(format));
  QVERIFY(Exportiere(ziel, format));
  QVERIFY(k.sink.Texte(TMeldungArt::Fehler).isEmpty());
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  // Hidden files are included, so no file matching *.teil may remain in the folder after a
  // successful export.
  QCOMPARE(QDir(k.dir.path()).entryList({"*.teil"}, QDir::Files | QDir::Hidden), QStringList());

  const QStringList namen = Kategorienamen();
  QList<QPair<QString, QString>> soll;
  QList<int> indizes;
  // soll and indizes follow the export order, each case carrying its 1-based table index.
  for (const int i : Reihenfolge()) {
    soll << qMakePair(namen[Faelle()[i].kategorie - 1], Faelle()[i].text);
    indizes << i + 1;
  }
  const QStringList tage{"Donnerstag, 4. März 1999", "Mittwoch, 16. Dezember 2026",
                         "Donnerstag, 24. Dezember 2026", "Freitag, 1. Januar 2027"};

  QList<QPair<QString, QString>> ist;
  switch (format) {
    case TAusgabeFormat::Json: {
      QJsonParseError fehler;
      const QJsonDocument d = QJsonDocument::fromJson(Datei(ziel).toUtf8(), &fehler);
      QCOMPARE(fehler.error, QJsonParseError::NoError);
      QList<int> ix;
      for (const QJsonValue& v : d.array()) {
        const QJsonObject o = v.toObject();
        // QJsonObject::keys() returns its keys sorted, so this checks that each object has exactly
        // these five keys.
        QCOMPARE(o.keys(), (QStringList{"datum", "index", "kategorie", "kategorieName", "text"}));
        ist << qMakePair(o.value("kategorieName").toString(), o.value("text").toString());
        ix << o.value("index").toInt();
        // The exported index leads back to its case (index minus one) to check its date and
        // category.
        QCOMPARE(o.value("datum").toString(), QString(Faelle()[ix.back() - 1].datum));
        QCOMPARE(o.value("kategorie").toInt(), Faelle()[ix.back() - 1].kategorie);
      }
      QCOMPARE(ix, indizes);
      break;
    }
    case TAusgabeFormat::Csv: {
      const QJsonArray zeilen = Python(kCsvLeser, {ziel}).array();
      // One header row plus one row per case.
      QCOMPARE(zeilen.size(), Faelle().size() + 1);
      QCOMPARE(zeilen[0].toVariant().toStringList(),
               (QStringList{"index", "datum", "kategorie", "kategorieName", "text"}));
      for (qsizetype z = 1; z < zeilen.size(); ++z) {
        const QStringList felder = zeilen[z].toVariant().toStringList();
        QCOMPARE(felder.size(), 5);
        QCOMPARE(felder[0].toInt(), indizes[z - 1]);
        QCOMPARE(felder[1], QString(Faelle()[indizes[z - 1] - 1].datum));
        ist << qMakePair(felder[3], felder[4]);
      }
      {
        // The byte-order mark tells a spreadsheet that the file is UTF-8.
        QFile f(ziel);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(3), QByteArray("\xEF\xBB\xBF"));
      }
      break;
    }
    case TAusgabeFormat::Html:
    case TAusgabeFormat::Markdown: {
      // For Markdown the script first converts the file with the markdown module, so both formats
      // are checked as a browser would see the resulting HTML.
      const QJsonObject o = Python(kHtmlLeser, {ziel, AusgabeFormatName(format)}).object();
      // Zero script elements shows that the "<script>" text of one case was escaped rather than
      // written as markup.
      QCOMPARE(o.value("skripte").toInt(), 0);
      QCOMPARE(o.value("tage").toVariant().toStringList(), tage);
      QCOMPARE(
          o.value("feiertage").toVariant().toStringList(),
          (QStringList{"Geburtstag von Änne Größ (2026).", "Heiligabend", "Feiertag: Neujahr"}));
      for (const QJsonValue& v : o.value("eintraege").toArray()) {
        const QStringList e = v.toVariant().toStringList();
        // The parser takes the category as the <strong> text and the entry as what follows it, so
        // the expected form is "<strong>Name:</strong> text"; the colon and the single blank are
        // stripped before comparing.
        QVERIFY2(e[0].endsWith(':'), qPrintable(e[0]));
        QVERIFY2(e[1].startsWith(' '), qPrintable(e[1]));
        ist << qMakePair(e[0].chopped(1), e[1].mid(1));
      }
      if (format == TAusgabeFormat::Markdown)
        QVERIFY(Datei(ziel).contains("\n## Mittwoch, 16. Dezember 2026\n"));
      break;
    }
    case TAusgabeFormat::Text: {
      // The layout read by hand: a heading underlined with dashes, holidays in brackets, each
      // entry "Kategorie: text" with further lines indented by two blanks.
      const QStringList zeilen = Datei(ziel).split('\n');
      QStringList gefundeneTage;
      for (qsizetype z = 0; z < zeilen.size(); ++z) {
        const QString& s = zeilen[z];
        // A heading is a non-empty line followed by as many dashes as it has characters, e.g.
        // "Freitag, 1. Januar 2027" (23 characters) above 23 dashes.
        if (z + 1 < zeilen.size() && !s.isEmpty() && zeilen[z + 1] == QString(s.size(), '-')) {
          gefundeneTage << s;
          ++z;
          continue;
        }
        const qsizetype doppel = s.indexOf(": ");
        // Indented lines, bracketed holiday lines and lines without a known category before ": "
        // are skipped, so the "Komma, Semikolon; …" text cannot be read as an entry.
        if (s.isEmpty() || s.startsWith(' ') || s.startsWith('(') || doppel < 0 ||
            !namen.contains(s.left(doppel)))
          continue;
        QString text = s.mid(doppel + 2);
        // Continuation lines begin with two blanks; dropping them and joining with LF restores
        // "Zeile eins\nZeile zwei\nZeile drei".
        while (z + 1 < zeilen.size() && zeilen[z + 1].startsWith("  "))
          text += '\n' + zeilen[++z].mid(2);
        ist << qMakePair(s.left(doppel), text);
      }
      QCOMPARE(gefundeneTage, tage);
      QVERIFY(Datei(ziel).contains("\n(Heiligabend)\n"));
      break;
    }
  }
  QCOMPARE(ist.size(), soll.size());
  // Comparing pair by pair shows the first differing name or text rather than just two unequal
  // lists.
  for (qsizetype i = 0; i < soll.size(); ++i) {
    QCOMPARE(ist[i].first, soll[i].first);
    QCOMPARE(ist[i].second, soll[i].second);
  }
}

void TestEintragsAusgabe::auswahl_data() {
  QTest::addColumn<SuchKriterien>("kriterien");
  QTest::addColumn<QList<int>>("indizes");
  SuchKriterien alle;
  QTest::newRow("alle") << alle << QList<int>{9, 4, 5, 3, 2, 1, 6, 7, 8};
  SuchKriterien zeitraum;
  zeitraum.mitDatum = true;
  zeitraum.Vergleich = DatumVergleich::VonBis;
  zeitraum.DatumVon = QDate(2026, 12, 16);
  zeitraum.DatumBis = QDate(2026, 12, 24);
  // Both 2026-12-16 and 2026-12-24 are included, so the two bounds are inclusive.
  QTest::newRow("zeitraum, beide Grenzen") << zeitraum << QList<int>{4, 5, 3, 2, 1};
  SuchKriterien kategorie;
  kategorie.mitKategorie = true;
  kategorie.KategorieNr = 22;
  QTest::newRow("eine kategorie") << kategorie << QList<int>{3};
  SuchKriterien text = zeitraum;
  text.mitEreignis = true;
  text.EreignisText = "ZEILE";
  // "ZEILE" matches "Zeile eins…" despite the different case; case 9 ("Eine Zeile, …") also
  // contains the word but lies outside the date range.
  QTest::newRow("zeitraum und text") << text << QList<int>{2};
  SuchKriterien nichts;
  nichts.mitEreignis = true;
  nichts.EreignisText = "gibt es nicht";
  QTest::newRow("nichts gefunden") << nichts << QList<int>{};
}

// The criteria of the search choose exactly its entries.
void TestEintragsAusgabe::auswahl() {
  QFETCH(SuchKriterien, kriterien);
  QFETCH(QList<int>, indizes);
  TKalender k;
  Fuelle(k);
  QVERIFY(Exportiere(k.Pfad("a.json"), TAusgabeFormat::Json, kriterien));
  QCOMPARE(JsonIndizes(k.Pfad("a.json")), indizes);
}

void TestEintragsAusgabe::ueberschreibtNurAufWunsch() {
  TKalender k;
  Fuelle(k);
  const QString ziel = k.Pfad("a.md");
  {
    QFile f(ziel);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("alt");
  }
  // Without the overwrite flag an existing file stays as it is, and the export fails with exactly
  // one error message.
  QVERIFY(!Exportiere(ziel, TAusgabeFormat::Markdown));
  QCOMPARE(Datei(ziel), QString("alt"));
  QCOMPARE(k.sink.Texte(TMeldungArt::Fehler),
           QStringList{"Fehler beim Exportieren der Einträge.\r\nDie Datei „" + ziel +
                       "“ existiert schon. Es wurde nichts geschrieben."});
  QVERIFY(Exportiere(ziel, TAusgabeFormat::Markdown, {}, false, true));
  QVERIFY(Datei(ziel).startsWith("# Zeitfalke — k.db\n"));
  // A folder is never replaced by a file.
  QVERIFY(QDir().mkdir(k.Pfad("ordner")));
  // Even with the overwrite flag, a folder named as the target makes the export fail and stays a
  // folder.
  QVERIFY(!Exportiere(k.Pfad("ordner"), TAusgabeFormat::Json, {}, false, true));
  QVERIFY(QFileInfo(k.Pfad("ordner")).isDir());
  QCOMPARE(QDir(k.dir.path()).entryList({"*.teil"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestEintragsAusgabe::einDateiJeTag() {
  TKalender k;
  Fuelle(k);
  const QString ordner = k.Pfad("tage");
  QVERIFY(Exportiere(ordner, TAusgabeFormat::Markdown, {}, true));
  QCOMPARE(QDir(ordner).entryList(QDir::Files | QDir::Hidden, QDir::Name),
           (QStringList{"1999-03-04.md", "2026-12-16.md", "2026-12-24.md", "2027-01-01.md"}));
  const QString tag = Datei(ordner + "/2026-12-24.md");
  // The holiday is in italics and ends with two blanks, which is a Markdown line break; the
  // entry's lines are joined the same way.
  QVERIFY(tag.contains("\n## Donnerstag, 24. Dezember 2026\n\n*Heiligabend*  \n"));
  QVERIFY(tag.contains("**Arbeit:** Zeile eins  \nZeile zwei  \nZeile drei\n"));
  QVERIFY(!tag.contains("16. Dezember"));

  // One day file there already: nothing is written, not even the others.
  QFile::remove(ordner + "/2026-12-16.md");
  QFile::remove(ordner + "/1999-03-04.md");
  {
    QFile f(ordner + "/2027-01-01.md");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("eigen");
  }
  // One existing day file makes the whole export fail: the two removed files are not written
  // again, and the existing one keeps its text.
  QVERIFY(!Exportiere(ordner, TAusgabeFormat::Markdown, {}, true));
  QVERIFY(k.sink.Texte(TMeldungArt::Fehler).value(0).contains("existiert schon"));
  QCOMPARE(QDir(ordner).entryList(QDir::Files | QDir::Hidden, QDir::Name),
           (QStringList{"2026-12-24.md", "2027-01-01.md"}));
  QCOMPARE(Datei(ordner + "/2027-01-01.md"), QString("eigen"));
  QVERIFY(Exportiere(ordner, TAusgabeFormat::Markdown, {}, true, true));
  QCOMPARE(QDir(ordner).entryList(QDir::Files | QDir::Hidden).size(), 4);
  QVERIFY(Datei(ordner + "/2027-01-01.md").contains("## Freitag, 1. Januar 2027"));

  // Only formats a person reads day by day.
  k.sink.Leeren();
  QVERIFY(!Exportiere(k.Pfad("j"), TAusgabeFormat::Json, {}, true));
  QCOMPARE(k.sink.Texte(TMeldungArt::Fehler),
           QStringList{"Fehler beim Exportieren der Einträge.\r\nEine Datei je Tag gibt es nur "
                       "für Markdown und Text."});
  // A refused per-day export leaves neither a file nor a folder at the target.
  QVERIFY(!QFileInfo::exists(k.Pfad("j")));
}

void TestEintragsAusgabe::leererKalender_data() {
  QTest::addColumn<TAusgabeFormat>("format");
  QTest::addColumn<QString>("inhalt");
  QTest::newRow("json") << TAusgabeFormat::Json << "[]\n";
  QTest::newRow("csv") << TAusgabeFormat::Csv << "index,datum,kategorie,kategorieName,text\r\n";
  QTest::newRow("markdown") << TAusgabeFormat::Markdown << "# Zeitfalke — k.db\n\n";
}

// No Fuelle here, so the calendar has no entries and only each format's frame is written.
void TestEintragsAusgabe::leererKalender() {
  QFETCH(TAusgabeFormat, format);
  QFETCH(QString, inhalt);
  TKalender k;
  QVERIFY(Exportiere(k.Pfad("leer"), format));
  QCOMPARE(Datei(k.Pfad("leer")), inhalt);
}

QTEST_GUILESS_MAIN(TestEintragsAusgabe)
#include "test_eintragsausgabe.moc"
