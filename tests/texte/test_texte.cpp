/*
 * Runs lupdate over the program's sources once, in initTestCase, and parses the resulting .ts XML
 * into a flat list of context/text/comment-flag entries plus the captured stderr. Every later slot
 * only inspects that list or that text, so initTestCase must run first and succeed. The slots
 * check that lupdate printed no warnings, that sample texts sit under their expected context, that
 * no context outside KONTEXTE appears, that no context name turns up as a text and no message
 * carries a comment, and that no context/text pair repeats. ZF_LUPDATE and ZF_QUELLEN must be
 * macros expanding to string literals.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// Every user-visible text must reach a translator's catalogue: lupdate reads only literal
// texts in tr/translate/QT_TRANSLATE_NOOP, so a text behind a wrapper of our own is lost, and a
// two-argument tr() of our own is read as (text, comment) with the class as context.
class TestTexte : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void ohneWarnungen();
  void bekannteTexte_data();
  void bekannteTexte();
  void nurGefragteKontexte();
  void keinKontextAlsText();
  void keinTextDoppelt();

 private:
  // One <message> of the catalogue: kontext comes from the enclosing context's <name>, and
  // mitKommentar is set once the message holds any <comment> element.
  struct TNachricht {
    QString kontext, text;
    bool mitKommentar = false;
  };
  QTemporaryDir ordner_;
  QString warnungen_;
  QList<TNachricht> nachrichten_;
};

namespace {

// The contexts the program asks at run time: the unit names, and the form classes whose
// generated code translates the .ui texts.
const QStringList KONTEXTE = {
    "datumclass",         "dlgcontacts",   "dlgfeiertag",     "dlgproginfo",    "dlgsearchdb",
    "dzeitfalke",         "formzustand",   "kaldatmod",       "main",           "listendruck",
    "meldungbox",         "optionclass",   "sicherung",       "dlgsicherungen", "TdlgSicherungen",
    "rechtschreibung",    "sqldump",       "zfcli",           "zfmain",         "TDlgFTage",
    "TDlgSuchen",         "TdlgKontakte",  "TdlgProgramInfo", "TzfMainForm",    "eintragsausgabe",
    "eintragsdruck",      "dlgausgabe",    "TDlgAusgabe",     "kalendersperre", "zusammenfuehren",
    "fortschrittsdialog", "leerdatum",     "kalenderdatei",   "tagesspeicher",  "kontaktspeicher",
    "propstorage",        "kalender",      "kalendersitzung", "privatetage",    "verschluesselung",
    "dlgpasswort",        "schluesselbund"};

// The text of <source>; lupdate writes a control character such as CR as <byte value="xd"/>.
QString Quelltext(QXmlStreamReader& r) {
  QString text;
  // Keeps reading until the </source> end tag; other end tags, such as the one closing <byte>, do
  // not stop the loop.
  while (r.readNext() != QXmlStreamReader::EndElement || r.name() != u"source") {
    if (r.isCharacters()) text += r.text();
    if (r.isStartElement() && r.name() == u"byte")
      text += QChar(r.attributes().value(QLatin1StringView("value")).mid(1).toUShort(nullptr, 16));
    // Stops on truncated or broken XML, where no </source> would ever come.
    if (r.atEnd()) break;
  }
  return text;
}

}  // namespace

void TestTexte::initTestCase() {
  QVERIFY(ordner_.isValid());
  const QString katalog = ordner_.filePath("zeitfalke.ts");
  QProcess p;
  p.start(QStringLiteral(ZF_LUPDATE),
          {"-silent", "-locations", "none", QStringLiteral(ZF_QUELLEN), "-ts", katalog});
  // Waits up to 120 seconds; errorString then tells whether the start failed or the wait timed
  // out.
  QVERIFY2(p.waitForFinished(120000), qPrintable(p.errorString()));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  // With -silent, whatever remains on stderr is kept for ohneWarnungen to treat as warnings.
  warnungen_ = QString::fromLocal8Bit(p.readAllStandardError());
  QVERIFY2(p.exitCode() == 0, qPrintable(warnungen_));

  QFile f(katalog);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QXmlStreamReader r(&f);
  QString kontext;
  while (!r.atEnd()) {
    if (r.readNext() != QXmlStreamReader::StartElement) continue;
    if (r.name() == u"name") {
      // A context's <name> comes before its messages, so kontext holds the right context for each
      // message appended after it.
      kontext = r.readElementText();
    } else if (r.name() == u"message") {
      nachrichten_.append({kontext, QString()});
    } else if (r.name() == u"source") {
      // Relies on each <source> lying inside the <message> appended just before; Quelltext
      // consumes everything through </source>, so the outer loop resumes after it.
      nachrichten_.last().text = Quelltext(r);
    } else if (r.name() == u"comment") {
      // Any comment counts, because a two-argument tr() of the program's own is read by lupdate as
      // text plus comment.
      nachrichten_.last().mitKommentar = true;
    }
  }
  QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
  // An empty list means lupdate found no texts at all, for example because ZF_QUELLEN points to
  // the wrong place.
  QVERIFY(!nachrichten_.isEmpty());
}

// "Class 'X' lacks Q_OBJECT macro" and the like: a tr() lupdate cannot place.
void TestTexte::ohneWarnungen() {
  QVERIFY2(warnungen_.trimmed().isEmpty(), qPrintable(warnungen_));
}

void TestTexte::bekannteTexte_data() {
  QTest::addColumn<QString>("kontext");
  QTest::addColumn<QString>("text");
  // One or two texts of each unit, named after the unit that asks for them.
  const struct {
    const char* einheit;
    const char* kontext;
    const char* text;
  } faelle[] = {
      {"optionclass", "optionclass", "Fehler beim Erzeugen des Config-Verzeichnisses."},
      {"optionclass, Titel", "optionclass", " — Fehler"},
      {"optionclass, Filter", "optionclass", "SQL-Dump|*.sql|alle Dateien|*.*"},
      {"propstorage", "optionclass", "Das Wurzelelement CONFIG fehlt."},
      {"kaldatmod", "kaldatmod", "Kein Dateiname angegeben."},
      {"kalenderdatei", "kalenderdatei", "Fehler beim Anlegen eines neuen Kalenders:"},
      {"sqldump", "sqldump", "Diese Anweisung gehört nicht in einen SQL-Dump."},
      {"sqldump, Import", "sqldump", "Fehler beim Importieren des Kalenders."},
      {"tagesspeicher", "tagesspeicher", "Kalender: %s, %d Einträge."},
      {"tagesspeicher, Präfix", "tagesspeicher", "Fehler beim Laden der Tageseinträge:"},
      {"kontaktspeicher", "kontaktspeicher", "Kontakte: %s, %d von %d Einträgen, Index: %d."},
      {"kontaktspeicher, Präfix", "kontaktspeicher", "Fehler beim Update:\r\n"},
      {"datumclass", "datumclass", "Unbekannter Feiertag."},
      {"privatetage", "privatetage", "Fehler beim Laden der Feiertage"},
      {"datumclass, Feiertag", "datumclass", "12-24, Heiligabend"},
      {"datumclass, Jahr", "datumclass", "Vor 1583 funktionieren die Berechnungen nicht."},
      {"zfcli", "zfcli", "Unbekannter Befehl „%1“."},
      {"zfcli, suchen", "dlgsearchdb", "Fehler beim Laden der Suchergebnisse:"},
      {"zfmain", "zfmain", "... eines Kalenders"},
      {"zfmain, Knopftabelle", "zfmain", "nächster"},
      {"kalendersitzung", "kalendersitzung", "Trotzdem öffnen"},
      {"dzeitfalke", "dzeitfalke", "den heutigen Tag einstellen"},
      {"dlgsearchdb", "dlgsearchdb", "%1 gefundene Einträge löschen?"},
      {"dlgcontacts", "dlgcontacts", " — Kontakte"},
      {"dlgcontacts, Beschriftungen", "dlgcontacts", "Straße"},
      {"dlgfeiertag", "dlgfeiertag", "Feier- und Gedenktage des Jahres %d"},
      {"dlgproginfo", "dlgproginfo", " — über das Programm"},
      {"listendruck", "listendruck", "Seite %d von %d"},
      {"meldungbox", "meldungbox", "&Nein"},
      {"formzustand", "formzustand", "Fehler beim Speichern der Einstellungen:"},
      {"zfmain.ui", "TzfMainForm", "Tageseinträge"},
      {"dlgsearchdb.ui", "TDlgSuchen", "&Suchen"},
  };
  for (const auto& f : faelle)
    QTest::newRow(f.einheit) << QString::fromUtf8(f.kontext) << QString::fromUtf8(f.text);
}

void TestTexte::bekannteTexte() {
  QFETCH(QString, kontext);
  QFETCH(QString, text);
  // A linear search in which any entry matching both context and text passes the row.
  for (const TNachricht& n : std::as_const(nachrichten_))
    if (n.kontext == kontext && n.text == text) return;
  QFAIL(qPrintable(QStringLiteral("fehlt: %1 / %2").arg(kontext, text)));
}

void TestTexte::nurGefragteKontexte() {
  QStringList fremd;
  for (const TNachricht& n : std::as_const(nachrichten_))
    if (!KONTEXTE.contains(n.kontext) && !fremd.contains(n.kontext)) fremd << n.kontext;
  QVERIFY2(fremd.isEmpty(), qPrintable(fremd.join(", ")));
}

// A context read as text, or a text read as a comment: a tr(kontext, text) lupdate misread.
void TestTexte::keinKontextAlsText() {
  QStringList falsch;
  for (const TNachricht& n : std::as_const(nachrichten_))
    if (KONTEXTE.contains(n.text) || n.mitKommentar) falsch << n.kontext + " / " + n.text;
  QVERIFY2(falsch.isEmpty(), qPrintable(falsch.join(", ")));
}

void TestTexte::keinTextDoppelt() {
  QSet<QString> gesehen;
  QStringList doppelt;
  for (const TNachricht& n : std::as_const(nachrichten_)) {
    // The NUL separator keeps pairs such as ("ab", "c") and ("a", "bc") from producing the same
    // key.
    const QString schluessel = n.kontext + QChar(0) + n.text;
    // One entry per extra occurrence: a pair seen three times is reported twice.
    if (gesehen.contains(schluessel)) doppelt << n.kontext + " / " + n.text;
    gesehen.insert(schluessel);
  }
  QVERIFY2(doppelt.isEmpty(), qPrintable(doppelt.join(", ")));
}

QTEST_GUILESS_MAIN(TestTexte)
#include "test_texte.moc"
