#include <stdio.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/kalender/verschluesselung.h"
#include "core/krypto/kryptovfs.h"
#include "core/search/suchbedingung.h"
#include "core/search/textindex.h"
#include "kontaktkalender.h"

Q_DECLARE_METATYPE(TextIndex::TGrund)

namespace {
using TextIndex::TGrund;

// Texts that tempt an index: case pairs beyond ASCII, wildcards, quotes, a NUL, broken
// UTF-8, characters of four bytes, a word at the very end of a long text.
const QStringList TEXTE{
    "INSERT INTO TAGEBUCH VALUES(1,'2022-07-23',5,'Überstunden im Büro')",
    "INSERT INTO TAGEBUCH VALUES(2,'2022-07-24',5,'ÜBERSTUNDEN')",
    "INSERT INTO TAGEBUCH VALUES(3,'2022-01-01',3,'Straße')",
    "INSERT INTO TAGEBUCH VALUES(4,'2022-12-31',3,'STRAẞE')",
    "INSERT INTO TAGEBUCH VALUES(5,'2021-03-01',1,'Ein Zaunkönig singt')",
    "INSERT INTO TAGEBUCH VALUES(6,'2021-03-02',1,'zaunkönig')",
    "INSERT INTO TAGEBUCH VALUES(7,'2023-05-05',2,'Peter''s \"Auto\"')",
    "INSERT INTO TAGEBUCH VALUES(8,'2023-05-06',2,'50% Rabatt für user_name')",
    "INSERT INTO TAGEBUCH VALUES(9,'2023-05-07',22,'a' || char(0) || 'b Nullzeichen')",
    "INSERT INTO TAGEBUCH VALUES(10,'2020-01-01',4,'ΣΊΣΥΦΟΣ und Kelvin \u212A')",
    "INSERT INTO TAGEBUCH VALUES(11,'2020-01-02',4,CAST(X'436166C32073' AS TEXT))",
    "INSERT INTO TAGEBUCH VALUES(12,'2020-01-03',4,'😀 Emoji 😀')",
    "INSERT INTO TAGEBUCH VALUES(13,'2020-01-04',4,'ab')",
    "INSERT INTO TAGEBUCH VALUES(14,'2020-01-05',4,'')",
    "INSERT INTO TAGEBUCH VALUES(15,'2020-01-06',4,replace(hex(zeroblob(3000)),'0','x') || "
    "'Zaunkönig')",
};

SuchKriterien Text(const QString& t) {
  SuchKriterien k;
  k.mitEreignis = true;
  k.EreignisText = t;
  return k;
}

// A calendar with those texts and a cache folder of its own; connections as the window
// opens them.
struct TIndexKalender : TKalender {
  TIndexKalender() {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    Schreibe(TEXTE);
    Oeffne(kdmod->kalConn(), kdmod->kalQry());
  }
  ~TIndexKalender() { qunsetenv("XDG_CACHE_HOME"); }
  void Oeffne(QSqlDatabase db, QSqlQuery& q) {
    try {
      Tkdmod::OeffneKalenderDatei(db, q, Datei());
    } catch (const EZfFehler& e) {
      qFatal("%s", qPrintable(e.text()));
    }
  }
  // The indexes a search finds, in its order: by the scan, or narrowed by the index.
  QStringList Suche(const SuchKriterien& k, bool mitIndex, TGrund* grund = nullptr) {
    QSqlDatabase db = kdmod->suchConn();
    if (!db.isOpen()) Oeffne(db, kdmod->suchQry());
    QStringList r;
    try {
      Tkdmod::BeginneLesen(db);
      TSuchBedingung b = BaueSuchBedingung(k);
      if (mitIndex) b = TextIndex::EngeEin(db, Datei(), b, grund);
      QSqlQuery q(db);
      Tkdmod::Ausfuehren(q, BaueSuchAnweisung(b), b.werte);
      while (q.next()) r << q.value(0).toString();
      q.finish();
      db.rollback();
    } catch (const EZfFehler& e) {
      qFatal("%s", qPrintable(e.text()));
    }
    return r;
  }
  void Baue() {
    QString fehler;
    if (!TextIndex::Baue(Datei(), nullptr, &fehler)) qFatal("not built: %s", qPrintable(fehler));
  }
  QTemporaryDir cache;
};

}  // namespace

class TestTextIndex : public QObject {
  Q_OBJECT

 private slots:
  void gleichWieOhne_data();
  void gleichWieOhne();
  void eigeneCommits();
  void fremdeAenderung_data();
  void fremdeAenderung();
  void bau();
  void verschluesselt();
  void ordnerNichtUnserer_data();
  void ordnerNichtUnserer();
};

// Every pattern finds through the index exactly what the scan finds, in the same order.
void TestTextIndex::gleichWieOhne_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<TGrund>("grund");
  QTest::addColumn<QStringList>("indizes");
  const auto zeile = [](const char* name, const QString& t, TGrund g, const QStringList& i) {
    QTest::newRow(name) << t << g << i;
  };
  const TGrund ja = TGrund::Genutzt, nein = TGrund::KeinMuster;
  zeile("Umlaut klein", "über", ja, {"1", "2"});
  zeile("Umlaut gross", "ÜBERSTUNDEN", ja, {"1", "2"});
  zeile("Eszett", "straße", ja, {"3", "4"});
  zeile("grosses Eszett", "STRAẞE", ja, {"3", "4"});
  zeile("Eszett ist kein ss", "strasse", ja, {});
  zeile("Wort", "zaunkönig", ja, {"15", "5", "6"});
  zeile("Wort gross", "ZAUNKÖNIG", ja, {"15", "5", "6"});
  zeile("Apostroph", "Peter's", ja, {"7"});
  zeile("Anführungszeichen", "\"Auto\"", ja, {"7"});
  zeile("Prozent mitten im Muster", "50% Rab", ja, {"8"});
  zeile("Unterstrich mitten im Muster", "ser_nam", ja, {"8"});
  zeile("kurze Stücke zwischen Platzhaltern", "ab%tt", nein, {"8"});
  zeile("Prozent allein", "%", nein,
        {"10", "11", "12", "13", "14", "15", "5", "6", "3", "1", "2", "4", "7", "8", "9"});
  zeile("Unterstrich allein", "_", nein,
        {"10", "11", "12", "13", "15", "5", "6", "3", "1", "2", "4", "7", "8", "9"});
  zeile("zwei Zeichen", "ab", nein, {"13", "8"});
  zeile("nach dem Nullzeichen", "b Nullz", ja, {"9"});
  zeile("Schluss-Sigma", "σίσυφος", ja, {"10"});
  zeile("Kelvinzeichen", "VIN K", ja, {"10"});
  zeile("kaputtes UTF-8", "Caf\uFFFD s", ja, {"11"});
  zeile("Emoji", "😀 Emo", ja, {"12"});
  zeile("SQL im Text", "x' OR '1'='1", ja, {});
}

void TestTextIndex::gleichWieOhne() {
  QFETCH(QString, text);
  QFETCH(TGrund, grund);
  QFETCH(QStringList, indizes);
  TIndexKalender kal;
  const QByteArray vorher = Pruefsumme(kal.Datei());
  kal.Baue();
  // Nothing about the index is in the calendar.
  QCOMPARE(Pruefsumme(kal.Datei()), vorher);
  QVERIFY(
      QFileInfo(TextIndex::IndexDatei(kal.Datei())).absolutePath().startsWith(kal.cache.path()));
  TGrund g = TGrund::Veraltet;
  QCOMPARE(kal.Suche(Text(text), false), indizes);
  QCOMPARE(kal.Suche(Text(text), true, &g), indizes);
  QCOMPARE(g, grund);
}

// What our own connections write keeps the index current: new and changed texts are found,
// a contact, a category or an index of the window's changes nothing; a transaction rolled
// back leaves no trace.
void TestTextIndex::eigeneCommits() {
  TIndexKalender kal;
  kal.Baue();
  QSqlDatabase db = kdmod->kalConn();
  QSqlQuery& q = kdmod->kalQry();
  try {
    FuegeEintragEin(kdmod->Kalender(), db, q, "2024-02-02", 3, "Neuer Zaunkönig");
    SchreibeEinzeln(db, q, "UPDATE TAGEBUCH SET EREIGNIS = ? WHERE TAGINDEX = 13",
                    {"ZAUNKÖNIG und ab"});
    {
      TextIndex::TTexteBleiben texte;
      SchreibeEinzeln(db, q, "UPDATE TAGEBUCH SET KATEGORIE = 9 WHERE TAGINDEX = 5");
    }
    // The window's own indexes: a change of the file without a text.
    QVERIFY(Tkdmod::ErgaenzeZusatzIndexe(db, q));
    SchreibeEinzeln(db, q, "DELETE FROM TAGEBUCH WHERE TAGINDEX = 6");
    SchreibeEinzeln(
        db, q,
        "INSERT INTO KONTAKTE(KONINDEX, KNAME, KVORN, KKATEG) VALUES(1, 'Zaunkönig', '', 1)");
    // On the search connection, as the bulk changes of the search dialog write.
    kal.Oeffne(kdmod->suchConn(), kdmod->suchQry());
    SchreibeEinzeln(kdmod->suchConn(), kdmod->suchQry(),
                    "UPDATE TAGEBUCH SET EREIGNIS = 'noch ein zaunkönig' WHERE TAGINDEX = 1");
    // Rolled back at the door: the index keeps the text it had.
    try {
      kdmod->Kalender().Schreibe(db, q, TSchreibArt::Aenderung, [](QSqlQuery& q) {
        Tkdmod::Ausfuehren(
            q, "UPDATE TAGEBUCH SET EREIGNIS = 'zaunkönig verworfen' WHERE TAGINDEX = 2");
        throw EZfFehler(QStringLiteral("verworfen"));
      });
    } catch (const EZfFehler&) {
    }
  } catch (const EZfFehler& e) {
    QFAIL(qPrintable(e.text()));
  }
  QVERIFY(TextIndex::Aktuell(kal.Datei()));
  TGrund g = TGrund::Veraltet;
  const QStringList erwartet{"13", "15", "5", "1", "16"};
  QCOMPARE(kal.Suche(Text("zaunkönig"), false), erwartet);
  QCOMPARE(kal.Suche(Text("zaunkönig"), true, &g), erwartet);
  QCOMPARE(g, TGrund::Genutzt);
  // The log of those commits is outside the calendar too.
  QVERIFY(QFileInfo::exists(TextIndex::ProtokollDatei(kal.Datei())));
  QVERIFY(TextIndex::ProtokollDatei(kal.Datei()).startsWith(kal.cache.path()));
}

// A change the index cannot know of: the search reads every entry until it is built again,
// and finds the same.
void TestTextIndex::fremdeAenderung_data() {
  QTest::addColumn<int>("art");
  QTest::newRow("anderes Programm schreibt") << 0;
  QTest::newRow("andere Datei an ihre Stelle") << 1;
  QTest::newRow("Datei an Ort und Stelle überschrieben") << 2;
  QTest::newRow("anderes Programm schreibt im WAL-Modus") << 3;
}

void TestTextIndex::fremdeAenderung() {
  QFETCH(int, art);
  TIndexKalender kal;
  kdmod->kalQry().finish();
  kdmod->kalConn().close();
  const QString kopie = kal.u.Pfad("kopie.db");
  QVERIFY(QFile::copy(kal.Datei(), kopie));
  kal.Baue();
  QVERIFY(TextIndex::Aktuell(kal.Datei()));
  const QString neu = "INSERT INTO TAGEBUCH VALUES(20,'2024-01-01',1,'fremder Zaunkönig')";
  switch (art) {
    case 0:
      kal.Schreibe({neu});
      break;
    case 1: {
      // The same bytes in another file, renamed over it as sync clients do.
      const QString ersatz = kal.u.Pfad("ersatz.db");
      QVERIFY(QFile::copy(kal.Datei(), ersatz));
      QCOMPARE(::rename(QFile::encodeName(ersatz).constData(),
                        QFile::encodeName(kal.Datei()).constData()),
               0);
      break;
    }
    case 2: {
      // Another state copied into the file in place by a program that is not SQLite, with
      // the change counter the index was made at.
      QFile f(kal.Datei());
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QByteArray alt = f.readAll();
      f.close();
      kal.Schreibe({neu});
      QVERIFY(f.open(QIODevice::ReadOnly));
      QByteArray anders = f.readAll();
      f.close();
      anders.replace(24, 4, alt.mid(24, 4));
      anders.replace(92, 4, alt.mid(92, 4));
      QVERIFY(f.open(QIODevice::ReadWrite));
      QCOMPARE(f.write(anders), anders.size());
      f.close();
      break;
    }
    case 3:
      kal.Schreibe({"PRAGMA journal_mode = WAL", neu});
      break;
  }
  QVERIFY(!TextIndex::Aktuell(kal.Datei()));
  TGrund g = TGrund::Genutzt;
  const QStringList ohne = kal.Suche(Text("zaunkönig"), false);
  QCOMPARE(kal.Suche(Text("zaunkönig"), true, &g), ohne);
  QCOMPARE(g, TGrund::Veraltet);
  QCOMPARE(ohne.contains("20"), art != 1);
  kdmod->suchQry().finish();
  kdmod->suchConn().close();
  if (art == 3) kal.Schreibe({"PRAGMA journal_mode = DELETE"});
  kal.Baue();
  QVERIFY(TextIndex::Aktuell(kal.Datei()));
  QCOMPARE(kal.Suche(Text("zaunkönig"), true, &g), ohne);
  QCOMPARE(g, TGrund::Genutzt);
}

// In the background; stopped, it leaves the index it had and nothing half-made.
void TestTextIndex::bau() {
  TIndexKalender kal;
  std::atomic<bool> halt = true;
  QVERIFY(!TextIndex::Baue(kal.Datei(), &halt));
  const QDir ordner(QFileInfo(TextIndex::IndexDatei(kal.Datei())).absolutePath());
  QCOMPARE(ordner.entryList(QDir::Files | QDir::Hidden), QStringList());
  TextIndex::StarteBau(kal.Datei());
  TextIndex::WarteAufBau();
  QVERIFY(TextIndex::Aktuell(kal.Datei()));
  QCOMPARE(QFileInfo(TextIndex::IndexDatei(kal.Datei())).permissions() &
               (QFileDevice::ReadOther | QFileDevice::ReadGroup),
           QFileDevice::Permissions());
  const QByteArray gebaut = Pruefsumme(TextIndex::IndexDatei(kal.Datei()));
  QVERIFY(!TextIndex::Baue(kal.Datei(), &halt));
  QCOMPARE(Pruefsumme(TextIndex::IndexDatei(kal.Datei())), gebaut);
  QCOMPARE(ordner.entryList(QDir::Files | QDir::Hidden).size(), 1);
  // Current: a second start builds nothing.
  TextIndex::StarteBau(kal.Datei());
  TextIndex::WarteAufBau();
  QCOMPARE(Pruefsumme(TextIndex::IndexDatei(kal.Datei())), gebaut);
}

// An encrypted calendar's index and log are encrypted under a key derived from the calendar's:
// the search finds the same through them, no word reaches the cache, and an index made under
// an earlier passphrase is not read but built again.
void TestTextIndex::verschluesselt() {
  TIndexKalender kal;
  const auto schliesse = [] {
    kdmod->kalQry().finish();
    kdmod->kalConn().close();
    kdmod->suchQry().finish();
    kdmod->suchConn().close();
  };
  schliesse();
  try {
    SchreibeKalenderNeu(kal.Datei(), TKalenderGeheimnis::AusPasswort("Amsel im Flieder"));
  } catch (const EZfFehler& e) {
    QFAIL(qPrintable(e.text()));
  }
  kal.Oeffne(kdmod->kalConn(), kdmod->kalQry());
  kal.Baue();
  QVERIFY(TextIndex::Aktuell(kal.Datei()));
  try {
    FuegeEintragEin(kdmod->Kalender(), kdmod->kalConn(), kdmod->kalQry(), "2024-02-02", 3,
                    "Noch ein Zaunkönig");
  } catch (const EZfFehler& e) {
    QFAIL(qPrintable(e.text()));
  }
  QVERIFY(TextIndex::Aktuell(kal.Datei()));
  const QStringList erwartet{"15", "5", "6", "16"};
  TGrund g = TGrund::Veraltet;
  QCOMPARE(kal.Suche(Text("zaunkönig"), false), erwartet);
  QCOMPARE(kal.Suche(Text("zaunkönig"), true, &g), erwartet);
  QCOMPARE(g, TGrund::Genutzt);
  const QString index = TextIndex::IndexDatei(kal.Datei());
  const QStringList dateien{index, TextIndex::ProtokollDatei(kal.Datei())};
  for (const QString& d : dateien) {
    QFile f(d);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(d));
    const QByteArray bytes = f.readAll();
    QVERIFY2(!bytes.startsWith("SQLite format 3"), qPrintable(d));
    for (const char* wort : {"Zaunk", "zaunk", "ZAUNK", "Flieder"})
      QVERIFY2(!bytes.contains(wort), qPrintable(d));
  }
  const QByteArray alt = Pruefsumme(index);
  QFile altesIndex(index);
  QVERIFY(altesIndex.open(QIODevice::ReadOnly));
  const QByteArray altBytes = altesIndex.readAll();
  altesIndex.close();

  // A new passphrase: the index of the old key, put back, is of no use and not trusted.
  schliesse();
  try {
    SchreibeKalenderNeu(kal.Datei(), TKalenderGeheimnis::AusPasswort("Drossel"));
  } catch (const EZfFehler& e) {
    QFAIL(qPrintable(e.text()));
  }
  QVERIFY(!QFileInfo::exists(index));
  QFile zurueck(index);
  QVERIFY(zurueck.open(QIODevice::WriteOnly));
  QCOMPARE(zurueck.write(altBytes), altBytes.size());
  zurueck.close();
  kal.Oeffne(kdmod->kalConn(), kdmod->kalQry());
  QVERIFY(!TextIndex::Aktuell(kal.Datei()));
  QCOMPARE(kal.Suche(Text("zaunkönig"), true, &g), erwartet);
  QCOMPARE(g, TGrund::Veraltet);
  kal.Baue();
  QVERIFY(Pruefsumme(index) != alt);
  QCOMPARE(kal.Suche(Text("zaunkönig"), true, &g), erwartet);
  QCOMPARE(g, TGrund::Genutzt);
  schliesse();
  KryptoVfs::VergissAlle();
}

void TestTextIndex::ordnerNichtUnserer_data() {
  QTest::addColumn<QString>("verweis");  // which of our cache folders is a link
  QTest::newRow("quarzo") << "quarzo";
  QTest::newRow("Zeitfalke") << "quarzo/Zeitfalke";
}

// The index holds the diary's text. With a link in place of our cache folder, pointing to a
// folder open to all, it was written there and that folder kept its mode 1777; now nothing is
// written and the search reads every entry as without an index.
void TestTextIndex::ordnerNichtUnserer() {
  QFETCH(QString, verweis);
  TIndexKalender kal;
  const QString fremd = kal.u.Pfad(QStringLiteral("fremd"));
  QVERIFY(QDir().mkpath(fremd));
  QCOMPARE(::chmod(QFile::encodeName(fremd).constData(), 01777), 0);
  const QString link = kal.cache.path() + '/' + verweis;
  QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
  QVERIFY(QFile::link(fremd, link));
  QString fehler;
  QVERIFY(!TextIndex::Baue(kal.Datei(), nullptr, &fehler));
  QVERIFY2(fehler.startsWith("Der Ordner „" + link + "“ ist ein symbolischer Verweis."),
           qPrintable(fehler));
  TextIndex::StarteBau(kal.Datei());
  TextIndex::WarteAufBau();
  QVERIFY(QDir(fremd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(fremd).constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), 01777);
  TGrund g = TGrund::Genutzt;
  QCOMPARE(kal.Suche(Text("zaunkönig"), true, &g), (QStringList{"15", "5", "6"}));
  QCOMPARE(g, TGrund::Veraltet);
}

QTEST_GUILESS_MAIN(TestTextIndex)
#include "test_textindex.moc"
