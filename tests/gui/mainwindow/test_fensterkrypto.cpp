#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <deque>
#include <functional>

#include "core/backup/sicherung.h"
#include "core/kalender/verschluesselung.h"
#include "core/krypto/kryptovfs.h"
#include "core/krypto/schluesselbund.h"
#include "fortschrittklick.h"
#include "fremdesjournal.h"
#include "pdftext.h"
#include "testfenster.h"

namespace {
const QByteArray MARKE = QByteArrayLiteral("Zaunkönigsnest");

// Answers the program's modal dialogs in the order they come, each by the step queued for its
// objectName, from the event loop while the program waits in the dialog's exec().
class TDialogSkript final : public QObject {
 public:
  TDialogSkript() {
    connect(&uhr_, &QTimer::timeout, this, &TDialogSkript::Schaue);
    uhr_.start(5);
  }
  void Dann(const QString& name, std::function<void(QDialog*)> tu) {
    schritte_.push_back({name, std::move(tu)});
  }
  bool Fertig() const { return schritte_.empty(); }
  QStringList fremde;  // dialogs no step was queued for

 private:
  void Schaue() {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d || !d->isVisible() || d->objectName().isEmpty() ||
        d->objectName() == QLatin1String("dlgFortschritt"))
      return;
    if (schritte_.empty() || schritte_.front().name != d->objectName()) {
      fremde << d->objectName();
      d->reject();
      return;
    }
    const auto tu = std::move(schritte_.front().tu);
    schritte_.pop_front();
    tu(d);
    // A step that left its dialog open has failed; the test must not hang on it.
    if (d->isVisible()) d->reject();
  }

  struct TSchritt {
    QString name;
    std::function<void(QDialog*)> tu;
  };
  std::deque<TSchritt> schritte_;
  QTimer uhr_;
};

QPushButton* Ok(QDialog* d) {
  return d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

void Feld(QDialog* d, const char* name, const QString& text) {
  auto* f = ::Teil<QLineEdit>(d, name);
  f->clear();
  QTest::keyClicks(f, text);
}

// The passphrase asked twice, as a person types it.
std::function<void(QDialog*)> NeuesPasswort(const QString& pw, const QString& bisher = {}) {
  return [pw, bisher](QDialog* d) {
    if (!bisher.isNull()) Feld(d, "edt_Passwort", bisher);
    Feld(d, "edt_Neu", pw);
    Feld(d, "edt_Wiederholung", pw + QLatin1Char('x'));
    QVERIFY(!Ok(d)->isEnabled());
    QCOMPARE(::Teil<QLabel>(d, "lab_Fehler")->text(),
             QStringLiteral("Die beiden neuen Passwörter stimmen nicht überein."));
    Feld(d, "edt_Wiederholung", pw);
    QVERIFY(Ok(d)->isEnabled());
    QTest::mouseClick(Ok(d), Qt::LeftButton);
  };
}

std::function<void(QDialog*)> Passwort(const QString& pw, bool schluessel = false,
                                       QString* fehler = nullptr) {
  return [=](QDialog* d) {
    if (fehler) *fehler = ::Teil<QLabel>(d, "lab_Fehler")->text();
    if (schluessel) ::Teil<QCheckBox>(d, "chk_Schluessel")->setChecked(true);
    Feld(d, "edt_Passwort", pw);
    QTest::mouseClick(Ok(d), Qt::LeftButton);
  };
}

// Reads the recovery key off the dialog and closes it.
std::function<void(QDialog*)> Schluessel(QString* key) {
  return [key](QDialog* d) {
    *key = ::Teil<QPlainTextEdit>(d, "edt_Schluessel")->toPlainText();
    QTest::mouseClick(::Teil<QPushButton>(d, "btn_Fertig"), Qt::LeftButton);
  };
}

// The count of entries of an encrypted file opened with `geheimnis`, or -1; leaves nothing
// registered that the window holds.
qint64 Eintraege(const QString& datei, const std::shared_ptr<TKalenderGeheimnis>& geheimnis) {
  const auto vorher = KryptoVfs::Geheimnis(datei);
  KryptoVfs::Setze(datei, geheimnis);
  sqlite3* h = nullptr;
  qint64 n = -1;
  if (KryptoVfs::Oeffne(datei, &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT count(*) FROM TAGEBUCH", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(h);
  KryptoVfs::Setze(datei, vorher);
  return n;
}

QByteArray Lies(const QString& datei) {
  QFile f(datei);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Klartext(const QString& datei) {
  return Lies(datei).startsWith(QByteArray("SQLite format 3\0", 16));
}

// Files below `ordner` that hold `marke`.
QStringList MitMarke(const QString& ordner, const QByteArray& marke) {
  QStringList r;
  QDirIterator it(ordner, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString d = it.next();
    if (Lies(d).contains(marke)) r << d;
  }
  return r;
}

// The first page of a table or index of the encrypted calendar, read with its secret.
int Wurzel(const QString& datei, const char* name) {
  sqlite3* h = nullptr;
  sqlite3_stmt* s = nullptr;
  int seite = -1;
  if (KryptoVfs::Oeffne(datei, &h, SQLITE_OPEN_READONLY) == SQLITE_OK &&
      sqlite3_prepare_v2(h, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &s, nullptr) ==
          SQLITE_OK &&
      sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    seite = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(h);
  return seite;
}

void SchreibeDatei(const QString& datei, const QByteArray& inhalt) {
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(inhalt), inhalt.size());
}

QAction* Aktion(const TFenster& f, const char* name) {
  return f.w->findChild<QAction*>(QLatin1StringView(name));
}

// "Neu verschlüsselt…" with the passphrase `pw`, its recovery key taken as read.
void NeuVerschluesselt(TFenster& f, const QString& datei, const QString& pw) {
  TDialogSkript skript;
  skript.Dann(QStringLiteral("dlgPasswort"), NeuesPasswort(pw));
  skript.Dann(QStringLiteral("dlgWiederherstellung"), [](QDialog* d) { d->accept(); });
  f.dialoge.NaechsteDatei(datei);
  Aktion(f, "acliNewCryptDB")->trigger();
  QVERIFY(skript.Fertig());
}

// The entry typed into the shown day and stored.
void Schreibe(TFenster& f, const QString& text) {
  f.Klick("bbt_AddEntry");
  f.Editor()->setFocus(Qt::MouseFocusReason);
  f.Editor()->selectAll();
  TastenText(f.Editor(), text);
  f.Klick("bbt_SaveEntry");
}
}  // namespace

class TestFensterKrypto : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();
  void neuVerschluesselt();
  void umwandelnUndZurueck();
  void umwandelnAbbrechen();
  void klartextWarnung();
  void vonAussen();
  void sicherungenEinmalGefragt();
  void schluesselbund();
  void beschaedigt_data();
  void beschaedigt();

 private:
  QByteArray altDaten_, altCache_;
};

void TestFensterKrypto::init() {
  altDaten_ = qgetenv("XDG_DATA_HOME");
  altCache_ = qgetenv("XDG_CACHE_HOME");
}

void TestFensterKrypto::cleanup() {
  qputenv("XDG_DATA_HOME", altDaten_);
  qputenv("XDG_CACHE_HOME", altCache_);
  KryptoVfs::VergissAlle();
}

// "Neu verschlüsselt…": the passphrase twice, the recovery key once (printed), entries written
// encrypted, and the calendar opened again with a wrong passphrase, then its recovery key.
void TestFensterKrypto::neuVerschluesselt() {
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  qputenv("XDG_CACHE_HOME", f.Pfad(QStringLiteral("cache")).toUtf8());
  const QString datei = f.Pfad(QStringLiteral("geheim.db"));
  const QString pdf = f.Pfad(QStringLiteral("schluessel.pdf"));
  TPdfVorschau vorschau(pdf);
  QString key;
  {
    TDialogSkript skript;
    skript.Dann(QStringLiteral("dlgPasswort"), NeuesPasswort(QStringLiteral("Sommer am See")));
    skript.Dann(QStringLiteral("dlgWiederherstellung"), [&](QDialog* d) {
      QTest::mouseClick(::Teil<QPushButton>(d, "btn_Drucken"), Qt::LeftButton);
      Schluessel (&key)(d);
    });
    f.dialoge.NaechsteDatei(datei);
    Aktion(f, "acliNewCryptDB")->trigger();
    QVERIFY(skript.Fertig());
    QVERIFY(skript.fremde.isEmpty());
  }
  QVERIFY2(QRegularExpression(QStringLiteral("^x'[0-9a-f]{96}'$")).match(key).hasMatch(),
           qPrintable(key));
  // The printed key, typed back without its line breaks, is the key.
  const QStringList gedruckt = PdfZeilen(PdfSeiten(pdf).value(0));
  QCOMPARE(vorschau.gezeigt, 1);
  QCOMPARE(gedruckt.mid(1, 4).join(QString()), key);
  QVERIFY(f.Editor()->isEnabled());
  QVERIFY(Aktion(f, "acliPasswort")->isEnabled());
  QVERIFY(!Aktion(f, "acliVerschluesseln")->isEnabled());

  Schreibe(f, QString::fromUtf8(MARKE));
  QCOMPARE(Eintraege(datei, TKalenderGeheimnis::AusPasswort("Sommer am See")), 1);
  QVERIFY(!Klartext(datei));
  f.w->acliCloseDBExecute();
  QCOMPARE(MitMarke(f.dir.path(), MARKE), QStringList());

  // A wrong passphrase is asked again, saying so; the recovery key opens it.
  {
    TDialogSkript skript;
    QString hinweis;
    skript.Dann(QStringLiteral("dlgPasswort"), Passwort(QStringLiteral("Winter")));
    skript.Dann(QStringLiteral("dlgPasswort"), Passwort(key, true, &hinweis));
    f.dialoge.NaechsteDatei(datei);
    f.Klick("bbt_DBOpen");
    QVERIFY(skript.Fertig());
    QCOMPARE(hinweis,
             QStringLiteral("Das Passwort oder der Wiederherstellungsschlüssel ist falsch."));
  }
  QCOMPARE(f.Editor()->toPlainText(), QString::fromUtf8(MARKE));
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
  f.w->acliCloseDBExecute();

  // Cancelled, nothing opens and the message says why.
  {
    TDialogSkript skript;
    skript.Dann(QStringLiteral("dlgPasswort"), [](QDialog* d) { d->reject(); });
    f.dialoge.NaechsteDatei(datei);
    f.Klick("bbt_DBOpen");
    QVERIFY(skript.Fertig());
  }
  QVERIFY(!f.Editor()->isEnabled());
  QCOMPARE(f.sink.Texte(TMeldungArt::Fehler).size(), 1);
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler)[0].contains(QStringLiteral("ist verschlüsselt")));
  QCOMPARE(MitMarke(f.dir.path(), MARKE), QStringList());
}

// A plain calendar encrypted (its plain backups deleted on request), its passphrase changed
// (the old one asked first, the backups following the new one), and made plain again.
void TestFensterKrypto::umwandelnUndZurueck() {
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  qputenv("XDG_CACHE_HOME", f.Pfad(QStringLiteral("cache")).toUtf8());
  const QString datei = f.Pfad(QStringLiteral("a.db"));
  f.NeuMitText(QStringLiteral("a.db"), QString::fromUtf8(MARKE));
  f.Klick("bbt_SaveEntry");
  ErstelleSicherung(datei, TSicherungsRegel{}, QDateTime::currentDateTimeUtc());
  QVERIFY(!UnverschluesselteSicherungen(datei).isEmpty());

  QString key;
  {
    TDialogSkript skript;
    skript.Dann(QStringLiteral("dlgPasswort"), NeuesPasswort(QStringLiteral("alt")));
    skript.Dann(QStringLiteral("dlgWiederherstellung"), Schluessel(&key));
    f.sink.NaechsteAntwort(true);
    Aktion(f, "acliVerschluesseln")->trigger();
    QVERIFY(skript.Fertig());
  }
  QVERIFY(!Klartext(datei));
  QCOMPARE(f.Editor()->toPlainText(), QString::fromUtf8(MARKE));
  QVERIFY(f.sink.Texte(TMeldungArt::Frage).value(0).contains(QStringLiteral("unverschlüsselte")));
  QVERIFY(UnverschluesselteSicherungen(datei).isEmpty());
  QCOMPARE(Eintraege(datei, TKalenderGeheimnis::AusRohschluessel(key.toLatin1())), 1);
  QCOMPARE(MitMarke(f.dir.path(), MARKE), QStringList());

  // A copy made now is encrypted with the calendar.
  const QString kopie =
      ErstelleSicherung(datei, TSicherungsRegel{}, QDateTime::currentDateTimeUtc().addSecs(60));
  QCOMPARE(Eintraege(kopie, TKalenderGeheimnis::AusPasswort("alt")), 1);

  QString neuerKey, hinweis;
  {
    TDialogSkript skript;
    skript.Dann(QStringLiteral("dlgPasswort"),
                NeuesPasswort(QStringLiteral("neu"), QStringLiteral("falsch")));
    skript.Dann(QStringLiteral("dlgPasswort"), [&](QDialog* d) {
      hinweis = ::Teil<QLabel>(d, "lab_Fehler")->text();
      NeuesPasswort(QStringLiteral("neu"), QStringLiteral("alt"))(d);
    });
    skript.Dann(QStringLiteral("dlgWiederherstellung"), Schluessel(&neuerKey));
    Aktion(f, "acliPasswort")->trigger();
    QVERIFY(skript.Fertig());
  }
  QCOMPARE(hinweis,
           QStringLiteral("Das Passwort oder der Wiederherstellungsschlüssel ist falsch."));
  QVERIFY(neuerKey != key);
  for (const QString& d : {datei, kopie}) {
    QCOMPARE(Eintraege(d, TKalenderGeheimnis::AusPasswort("neu")), 1);
    QCOMPARE(Eintraege(d, TKalenderGeheimnis::AusPasswort("alt")), -1);
    QCOMPARE(Eintraege(d, TKalenderGeheimnis::AusRohschluessel(key.toLatin1())), -1);
    QCOMPARE(Eintraege(d, TKalenderGeheimnis::AusRohschluessel(neuerKey.toLatin1())), 1);
  }
  QCOMPARE(f.Editor()->toPlainText(), QString::fromUtf8(MARKE));

  // Back to plain, after the warning.
  f.sink.NaechsteWahl(0);
  Aktion(f, "acliEntschluesseln")->trigger();
  QVERIFY(Klartext(datei));
  QCOMPARE(Zeilen(datei, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QString::fromUtf8(MARKE)});
  QVERIFY(Aktion(f, "acliVerschluesseln")->isEnabled());
  QVERIFY(!Aktion(f, "acliPasswort")->isEnabled());
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
}

// "Abbrechen" while a larger calendar is written anew leaves it as it was, open and plain.
void TestFensterKrypto::umwandelnAbbrechen() {
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  const QString datei = f.Pfad(QStringLiteral("a.db"));
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("erster"));
  f.Klick("bbt_SaveEntry");
  f.w->acliCloseDBExecute();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuell"));
    db.setDatabaseName(datei);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO TAGEBUCH (TAGINDEX, DATUM, KATEGORIE, EREIGNIS) SELECT i + 1, "
        "'2024-05-01', 1, printf('Eintrag %d mit etwas Text', i) FROM n")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("fuell"));
  f.dialoge.NaechsteDatei(datei);
  f.Klick("bbt_DBOpen");
  const QByteArray vorher = Lies(datei);
  {
    TDialogSkript skript;
    skript.Dann(QStringLiteral("dlgPasswort"), NeuesPasswort(QStringLiteral("pw")));
    const TFortschrittsKlick klick(QStringLiteral("Der Kalender wird verschlüsselt geschrieben …"));
    Aktion(f, "acliVerschluesseln")->trigger();
    QVERIFY(klick.gesehen);
    QVERIFY(skript.Fertig());
  }
  QCOMPARE(Lies(datei), vorher);
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{QStringLiteral("Abgebrochen; der Kalender ist unverändert.")});
  QVERIFY(f.Editor()->isEnabled());
  QVERIFY(Aktion(f, "acliVerschluesseln")->isEnabled());
  QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
           (QStringList{QStringLiteral("a.db"), QStringLiteral("a.db.lock")}));
}

// The SQL dump and the readable export of an encrypted calendar say that their file is not.
void TestFensterKrypto::klartextWarnung() {
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  NeuVerschluesselt(f, f.Pfad(QStringLiteral("g.db")), QStringLiteral("pw"));
  const auto dateiDialoge = f.dialoge.aufrufe.size();
  Aktion(f, "acliExportDB")->trigger();
  QCOMPARE(f.sink.Texte(TMeldungArt::Frage),
           QStringList{KlartextHinweis() + "\r\nTrotzdem als SQL-Dump exportieren?"});
  // "Nein": not even the file is asked for.
  QCOMPARE(f.dialoge.aufrufe.size(), dateiDialoge);

  TDialogSkript skript;
  QString hinweis;
  skript.Dann(QStringLiteral("DlgAusgabe"), [&](QDialog* d) {
    auto* l = ::Teil<QLabel>(d, "lbKlartext");
    if (l->isVisible()) hinweis = l->text();
    d->reject();
  });
  Aktion(f, "acliAusgabe")->trigger();
  QVERIFY(skript.Fertig());
  QCOMPARE(hinweis, KlartextHinweis());
}

// An encrypted calendar sent from outside (the command line, a second start) is recognised by
// trying it and asked for once; "Abbrechen" asks no more.
void TestFensterKrypto::vonAussen() {
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  const QString datei = f.Pfad(QStringLiteral("g.db"));
  NeuVerschluesselt(f, datei, QStringLiteral("pw"));
  f.w->acliCloseDBExecute();
  for (const bool abbrechen : {false, true}) {
    TDialogSkript skript;
    if (abbrechen)
      skript.Dann(QStringLiteral("dlgPasswort"), [](QDialog* d) { d->reject(); });
    else
      skript.Dann(QStringLiteral("dlgPasswort"), Passwort(QStringLiteral("pw")));
    f.w->OeffneVonAussen(datei);
    QVERIFY(skript.Fertig());
    QCOMPARE(skript.fremde, QStringList());
    QCOMPARE(f.Editor()->isEnabled(), !abbrechen);
    f.w->acliCloseDBExecute();
  }
  QCOMPARE(f.sink.Texte(TMeldungArt::Fehler).size(), 1);
}

// The backups of a closed encrypted calendar are read one by one: the passphrase is asked
// once for all of them, and after "Abbrechen" not again for each.
void TestFensterKrypto::sicherungenEinmalGefragt() {
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  const QString datei = f.Pfad(QStringLiteral("g.db"));
  NeuVerschluesselt(f, datei, QStringLiteral("pw"));
  Schreibe(f, QStringLiteral("eins"));
  for (int i = 1; i <= 3; ++i)
    ErstelleSicherung(datei, TSicherungsRegel{}, QDateTime::currentDateTimeUtc().addSecs(60 * i));
  f.w->acliCloseDBExecute();
  QList<qint64> eintraege;
  f.w->ZeigeSicherungen = [&eintraege](const QString& kalender, const TSicherungsRegel&) {
    eintraege.clear();
    for (const TSicherung& s : ListeSicherungen(kalender)) eintraege << s.eintraege;
    return false;
  };
  for (const bool abbrechen : {true, false}) {
    TDialogSkript skript;
    if (abbrechen)
      skript.Dann(QStringLiteral("dlgPasswort"), [](QDialog* d) { d->reject(); });
    else
      skript.Dann(QStringLiteral("dlgPasswort"), Passwort(QStringLiteral("pw")));
    f.dialoge.NaechsteDatei(datei);
    Aktion(f, "acliSicherungen")->trigger();
    QVERIFY(skript.Fertig());
    QCOMPARE(skript.fremde, QStringList());
    // Without the passphrase none is known as a good copy; with it, every one is read.
    QCOMPARE(eintraege.isEmpty(), abbrechen);
    if (!abbrechen) QVERIFY(eintraege.size() >= 3 && !eintraege.contains(-1));
    // Back in the event loop, the next look asks again.
    QTest::qWait(0);
    f.w->acliCloseDBExecute();
  }
}

// "Passwort im Schlüsselbund merken": the passphrase goes into the desktop's keyring, the next
// open takes it from there without asking, a new passphrase replaces it, and decrypting
// removes it. Runs beside a keyring of its own (test_fensterkrypto_schluesselbund).
void TestFensterKrypto::schluesselbund() {
  if (!Schluesselbund::Erreichbar()) QSKIP("needs a Secret Service; see the keyring test entry");
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  const QString datei = f.Pfad(QStringLiteral("g.db"));
  const auto gemerkt = [&] { return Schluesselbund::Lies(datei).value_or("(keins)"); };
  {
    TDialogSkript skript;
    skript.Dann(QStringLiteral("dlgPasswort"), [](QDialog* d) {
      ::Teil<QCheckBox>(d, "chk_Merken")->setChecked(true);
      NeuesPasswort(QStringLiteral("Sommer am See"))(d);
    });
    skript.Dann(QStringLiteral("dlgWiederherstellung"), [](QDialog* d) { d->accept(); });
    f.dialoge.NaechsteDatei(datei);
    Aktion(f, "acliNewCryptDB")->trigger();
    QVERIFY(skript.Fertig());
  }
  QCOMPARE(gemerkt(), QByteArray("Sommer am See"));
  f.w->acliCloseDBExecute();
  {
    TDialogSkript skript;
    f.dialoge.NaechsteDatei(datei);
    f.Klick("bbt_DBOpen");
    QCOMPARE(skript.fremde, QStringList());
  }
  QVERIFY(f.Editor()->isEnabled());
  {
    TDialogSkript skript;
    skript.Dann(QStringLiteral("dlgPasswort"),
                NeuesPasswort(QStringLiteral("Winter"), QStringLiteral("Sommer am See")));
    skript.Dann(QStringLiteral("dlgWiederherstellung"), [](QDialog* d) { d->accept(); });
    Aktion(f, "acliPasswort")->trigger();
    QVERIFY(skript.Fertig());
  }
  QCOMPARE(gemerkt(), QByteArray("Winter"));
  f.sink.NaechsteWahl(0);
  Aktion(f, "acliEntschluesseln")->trigger();
  QVERIFY(Klartext(datei));
  QCOMPARE(gemerkt(), QByteArray("(keins)"));
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
}

void TestFensterKrypto::beschaedigt_data() {
  QTest::addColumn<QString>("art");
  QTest::newRow("ein Bit in einer Seite") << "bit";
  QTest::newRow("ein Bit in der Seite der Einträge") << "eintraege";
  QTest::newRow("zwei Seiten vertauscht") << "getauscht";
  QTest::newRow("mitten in einer Seite gekürzt") << "gekuerzt";
  QTest::newRow("Journal eines anderen Kalenders") << "journal";
}

// An encrypted calendar changed behind the program's back is found damaged when it is opened,
// as a plain one: shown read-only with the damage named in German, its newest backup offered
// and, accepted, put in its place. A journal of another calendar beside it is refused with a
// German reason. No byte of the calendar changes before the restore, and no byte of an entry
// ever reaches the disk in the clear.
void TestFensterKrypto::beschaedigt() {
  QFETCH(QString, art);
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  qputenv("XDG_CACHE_HOME", f.Pfad(QStringLiteral("cache")).toUtf8());
  const QString datei = f.Pfad(QStringLiteral("a.db"));
  const QString andere = f.Pfad(QStringLiteral("b.db"));
  f.NeuMitText(QStringLiteral("a.db"), QString::fromUtf8(MARKE));
  f.Klick("bbt_SaveEntry");
  f.w->acliCloseDBExecute();
  QVERIFY(QFile::copy(datei, andere));
  // Each with a salt and so a key of its own, under the same passphrase.
  SchreibeKalenderNeu(andere, TKalenderGeheimnis::AusPasswort("pw"));
  SchreibeKalenderNeu(datei, TKalenderGeheimnis::AusPasswort("pw"));
  // Only encrypted backups: the plain ones made before it was encrypted go.
  QVERIFY(QDir(SicherungsOrdner(datei)).removeRecursively());
  ErstelleSicherung(datei, TSicherungsRegel{}, QDateTime::currentDateTimeUtc());

  const qsizetype p = TSeitenFormat::Version4().seitenGroesse;
  QByteArray roh = Lies(datei);
  const auto kippe = [&](int seite) {
    roh[(seite - 1) * p + p / 2] = char(roh[(seite - 1) * p + p / 2] ^ 0x08);
  };
  // The contacts' pages: the day's entries still load.
  const int kontakte = Wurzel(datei, "KONTAKTE");
  const int konindex = Wurzel(datei, "KONINDEX");
  QVERIFY(kontakte > 1 && konindex > 1);
  if (art == "bit") kippe(konindex);
  if (art == "eintraege") kippe(Wurzel(datei, "TAGEBUCH"));
  if (art == "getauscht") {
    const QByteArray a = roh.mid((kontakte - 1) * p, p);
    roh.replace((kontakte - 1) * p, p, roh.mid((konindex - 1) * p, p));
    roh.replace((konindex - 1) * p, p, a);
  }
  if (art == "gekuerzt") {
    QCOMPARE(roh.size() / p, qsizetype(konindex));
    roh.chop(p / 2);
  }
  SchreibeDatei(datei, roh);
  const QString journal = datei + QStringLiteral("-journal");
  if (art == "journal") {
    FremdesHeissesJournal(andere, journal);
    if (QTest::currentTestFailed()) return;
  }
  const QByteArray kaputt = Lies(datei);
  const QByteArray fremdesJournal = Lies(journal);

  // A secret set for the file: the window asks for none.
  KryptoVfs::VergissAlle();
  KryptoVfs::Setze(datei, TKalenderGeheimnis::AusPasswort("pw"));
  TDialogSkript skript;
  const auto oeffne = [&](bool ja) {
    f.sink.Leeren();
    f.sink.NaechsteAntwort(ja);
    f.dialoge.NaechsteDatei(datei);
    f.Klick("bbt_DBOpen");
  };
  oeffne(false);
  if (art == "journal") {
    QCOMPARE(f.sink.Texte(TMeldungArt::Fehler),
             QStringList{
                 QStringLiteral("Fehler beim Öffnen des Kalenders:\r\nNeben dem Kalender "
                                "liegt das Journal „") +
                 journal +
                 QStringLiteral("“, das nicht zu ihm gehört: Es ist mit einem anderen Schlüssel "
                                "verschlüsselt (das Journal eines anderen Kalenders) oder "
                                "beschädigt. Zeitfalke liest und schreibt den Kalender nicht, "
                                "solange es dort liegt, und hat weder ihn noch das Journal "
                                "verändert. Verschieben Sie das Journal in einen anderen Ordner, "
                                "ohne es zu löschen, und öffnen Sie den Kalender dann erneut; er "
                                "wird dabei ganz geprüft.")});
    QCOMPARE(f.sink.meldungen.size(), 1);
    QVERIFY(!f.Editor()->isEnabled());
    QCOMPARE(Lies(datei), kaputt);
    QCOMPARE(Lies(journal), fremdesJournal);
    QVERIFY(skript.fremde.isEmpty());
    return;
  }
  QTRY_VERIFY_WITH_TIMEOUT(!f.sink.Texte(TMeldungArt::Frage).isEmpty(), ZF_GEDULD_MS);
  // Entries that cannot be read are called damaged, not a failing disk.
  for (const QString& fehler : f.sink.Texte(TMeldungArt::Fehler))
    QVERIFY2(art == "eintraege" && fehler.contains(QStringLiteral(
                                       "Die Datei ist beschädigt oder wurde verändert: Ein Teil "
                                       "von ihr lässt sich nicht entschlüsseln.")),
             qPrintable(fehler));
  const QString frage = f.sink.Texte(TMeldungArt::Frage).constFirst();
  QVERIFY2(frage.startsWith(
               QStringLiteral("Der Kalender „a.db“ ist beschädigt. Die Prüfung der Datei fand ")) &&
               frage.contains(QStringLiteral(
                   "\r\n- davon Seiten, die sich nicht entschlüsseln lassen (verändert oder "
                   "beschädigt): ")) &&
               frage.contains(QStringLiteral("Soll die neueste Sicherung vom ")),
           qPrintable(frage));
  for (const char* englisch : {"page", "error", "disk", "tree", "database"})
    QVERIFY2(!frage.contains(QLatin1StringView(englisch), Qt::CaseInsensitive), qPrintable(frage));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 1 Einträge. Beschädigt, schreibgeschützt."));
  QVERIFY(f.Editor()->isReadOnly());
  QCOMPARE(f.Editor()->toPlainText(), art == "eintraege" ? QString() : QString::fromUtf8(MARKE));
  QCOMPARE(Lies(datei), kaputt);

  // Opened again and the backup taken: the damaged state is kept as its encrypted bytes.
  oeffne(true);
  QTRY_VERIFY_WITH_TIMEOUT(!f.sink.Texte(TMeldungArt::Frage).isEmpty(), ZF_GEDULD_MS);
  QTRY_COMPARE_WITH_TIMEOUT(f.Status(), QStringLiteral("Kalender: a.db, 1 Einträge."),
                            ZF_GEDULD_MS);
  QCOMPARE(f.Editor()->toPlainText(), QString::fromUtf8(MARKE));
  QVERIFY(!f.Editor()->isReadOnly());
  const QStringList bewahrt =
      QDir(SicherungsOrdner(datei)).entryList({QStringLiteral("*.beschaedigt")}, QDir::Files);
  QCOMPARE(bewahrt.size(), 1);
  QVERIFY(Lies(SicherungsOrdner(datei) + QLatin1Char('/') + bewahrt[0]) == kaputt);
  f.w->acliCloseDBExecute();
  QCOMPARE(Eintraege(datei, TKalenderGeheimnis::AusPasswort("pw")), 1);
  QCOMPARE(MitMarke(f.dir.path(), MARKE), QStringList());
  QVERIFY(skript.fremde.isEmpty());
}

QTEST_MAIN(TestFensterKrypto)
#include "test_fensterkrypto.moc"
