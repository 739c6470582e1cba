#include <sqlite3.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include "core/krypto/kryptovfs.h"
#include "core/krypto/seitenschutz.h"

// The page format against files another implementation wrote, and what the format promises:
// a fresh IV per write, and no damaged, moved or foreign page read as if it were good.
class TestKrypto : public QObject {
  Q_OBJECT

 private slots:
  void testvektoren_data();
  void testvektoren();
  void verschluesselnUndZurueck();
  void veraenderteSeiten_data();
  void veraenderteSeiten();
  void dateischichtLiestTestvektoren_data();
  void dateischichtLiestTestvektoren();
  void falscherSchluessel();
  void neueDatei_data();
  void neueDatei();
  void heissesJournal_data();
  void heissesJournal();
  void vonAndererImplementierung();
  void beschaedigt_data();
  void beschaedigt();
  void vorausGelesen();

 private:
  static QByteArray Lies(const QString& name) {
    QFile f(QStringLiteral(ZF_KRYPTO_DATEN "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

namespace {
// The shell's list output of the rows, the form the vectors' checksum is given for.
QByteArray Zeilen(sqlite3* h) {
  QByteArray aus;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h, "SELECT * FROM t1 ORDER BY rowid;", -1, &s, nullptr) != SQLITE_OK)
    return {};
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      if (i) aus += '|';
      aus += reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    }
    aus += '\n';
  }
  sqlite3_finalize(s);
  return aus;
}

// Opens `pfad` through the file layer with `g` (a plain connection without one).
sqlite3* Oeffne(const QString& pfad, std::shared_ptr<TKalenderGeheimnis> g,
                int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, int* rc = nullptr) {
  KryptoVfs::Setze(pfad, std::move(g));
  QUrl url = QUrl::fromLocalFile(pfad);
  url.setQuery(KryptoVfs::UriTeil(pfad));
  sqlite3* h = nullptr;
  const int r = sqlite3_open_v2(url.toString(QUrl::FullyEncoded).toUtf8().constData(), &h,
                                flags | SQLITE_OPEN_URI, nullptr);
  if (rc) *rc = r;
  if (r != SQLITE_OK) {
    sqlite3_close(h);
    return nullptr;
  }
  return h;
}

int Fuehre(sqlite3* h, const char* sql) {
  return sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
}

QByteArray Inhalt(const QString& pfad) {
  QFile f(pfad);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The marker of the entries written: it must never reach the disk in the clear.
constexpr char kMarke[] = "Zwetschgenkuchen";

// A calendar-like file of `zeilen` rows, each with the marker, in the format of `g`.
bool LegeAn(const QString& pfad, const std::shared_ptr<TKalenderGeheimnis>& g,
            const TSeitenFormat& format, int zeilen) {
  sqlite3* h = Oeffne(pfad, g);
  if (!h) return false;
  int reserve = format.reserve;
  const QByteArray seite = "PRAGMA page_size = " + QByteArray::number(format.seitenGroesse) + ";";
  const bool ok =
      Fuehre(h, seite.constData()) == SQLITE_OK &&
      sqlite3_file_control(h, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve) == SQLITE_OK &&
      // A small cache: pages reach the new file before its first page does.
      Fuehre(h, "PRAGMA cache_size = 10;") == SQLITE_OK &&
      Fuehre(h, "CREATE TABLE t(id INTEGER PRIMARY KEY, text TEXT);") == SQLITE_OK &&
      Fuehre(h, QByteArray("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < " +
                           QByteArray::number(zeilen) +
                           ") INSERT INTO t SELECT i, 'Eintrag ' || i || ' " + kMarke +
                           " ' || hex(randomblob(40)) FROM n;")
                    .constData()) == SQLITE_OK &&
      Fuehre(h, "CREATE INDEX t_text ON t(text);") == SQLITE_OK;
  sqlite3_close(h);
  return ok;
}

// The Debian package of the other implementation, version 3 format only.
QString AndereImplementierung() {
  return QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
}

// Runs SQL in the other implementation on `pfad` after keying it; its output.
QByteArray Andere(const QString& pfad, const QByteArray& passwort, const QByteArray& sql) {
  QProcess p;
  p.start(AndereImplementierung(), {QStringLiteral("-batch"), pfad});
  if (!p.waitForStarted()) return "nicht gestartet";
  p.write("PRAGMA key = '" + passwort + "';\n" + sql + "\n");
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) return "hängt";
  return p.readAllStandardOutput() + p.readAllStandardError();
}

// Where the page images lie that a playback of the rollback journal reads, in its order:
// after each header, a sector long, as many records as it counts.
QList<qsizetype> Bilder(const QByteArray& journal, qsizetype seite) {
  static const QByteArray magie = QByteArray::fromHex("d9d505f920a163d7");
  QList<qsizetype> r;
  const qsizetype sektor = qFromBigEndian<quint32>(journal.constData() + 20);
  for (qsizetype kopf = 0; kopf + 28 <= journal.size() && journal.mid(kopf, 8) == magie;) {
    const quint32 n = qFromBigEndian<quint32>(journal.constData() + kopf + 8);
    qsizetype satz = kopf + sektor;
    for (quint32 i = 0; i < n && satz + seite + 8 <= journal.size(); ++i, satz += seite + 8)
      r << satz + 4;
    kopf = (satz + sektor - 1) / sektor * sektor;
  }
  return r;
}

QString Einzeln(sqlite3* h, const char* sql) {
  sqlite3_stmt* s = nullptr;
  QString t;
  if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    t = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  return t;
}
}  // namespace

void TestKrypto::testvektoren_data() {
  QTest::addColumn<QString>("datei");
  QTest::addColumn<bool>("version4");
  QTest::newRow("Version 4") << "sqlcipher-4.0-testkey.db" << true;
  QTest::newRow("Version 3") << "sqlcipher-3.0-testkey.db" << false;
}

// Every page decrypts with the passphrase, and the pages together are the database the
// vectors describe, read by plain SQLite.
void TestKrypto::testvektoren() {
  QFETCH(QString, datei);
  QFETCH(bool, version4);
  const TSeitenFormat format = version4 ? TSeitenFormat::Version4() : TSeitenFormat::Version3();
  const QByteArray roh = Lies(datei);
  QVERIFY(!roh.isEmpty());
  QCOMPARE(roh.size() % format.seitenGroesse, 0);
  const TSeitenSchluessel k =
      TSeitenSchluessel::AusPasswort("testkey", roh.left(kSaltLaenge), format);
  QByteArray klar;
  for (qsizetype i = 0; i < roh.size() / format.seitenGroesse; ++i) {
    QByteArray seite = roh.mid(i * format.seitenGroesse, format.seitenGroesse);
    QVERIFY2(k.Entschluessele(seite, quint32(i + 1)), qPrintable(QString::number(i + 1)));
    klar += seite;
  }
  QVERIFY(klar.startsWith("SQLite format 3"));
  QCOMPARE(int(quint8(klar[20])), format.reserve);

  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("klar.db"));
  QFile f(pfad);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(klar), klar.size());
  f.close();
  sqlite3* h = nullptr;
  QCOMPARE(sqlite3_open_v2(pfad.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr),
           SQLITE_OK);
  QCOMPARE(Einzeln(h, "PRAGMA integrity_check;"), QStringLiteral("ok"));
  QCOMPARE(Einzeln(h, "SELECT count(*) FROM t1;"), QStringLiteral("78536"));
  QCOMPARE(QCryptographicHash::hash(Zeilen(h), QCryptographicHash::Sha256).toHex(),
           QByteArray("f87862656d3a12e3814090c7ff367793212da5ce2c25ceb7e8675fea60e8c0d8"));
  sqlite3_close(h);

  // A wrong passphrase opens no page.
  const TSeitenSchluessel falsch =
      TSeitenSchluessel::AusPasswort("Testkey", roh.left(kSaltLaenge), format);
  QByteArray seite = roh.left(format.seitenGroesse);
  QVERIFY(!falsch.Entschluessele(seite, 1));
  QCOMPARE(seite, roh.left(format.seitenGroesse));
}

// The same plain page written twice gives two different ciphertexts; both read back to it.
void TestKrypto::verschluesselnUndZurueck() {
  const TSeitenFormat format = TSeitenFormat::Version4();
  const QByteArray salt(kSaltLaenge, 's');
  const TSeitenSchluessel k =
      TSeitenSchluessel::AusRohschluessel(QByteArray(kSchluesselLaenge, 'k'), salt, format);
  for (const quint32 nummer : {1u, 7u}) {
    QByteArray klar(format.seitenGroesse, '\0');
    if (nummer == 1) klar.replace(0, 16, QByteArray("SQLite format 3\0", 16));
    for (int i = 16; i < format.seitenGroesse - format.reserve; ++i) klar[i] = char(i * 7);
    QByteArray a = klar, b = klar;
    QVERIFY(k.Verschluessele(a, nummer));
    QVERIFY(k.Verschluessele(b, nummer));
    QVERIFY(a != b);
    QVERIFY(a.mid(16, 64) != klar.mid(16, 64));
    if (nummer == 1) QCOMPARE(a.left(kSaltLaenge), salt);
    QVERIFY(k.Entschluessele(a, nummer));
    QCOMPARE(a.left(format.seitenGroesse - format.reserve),
             klar.left(format.seitenGroesse - format.reserve));
  }
}

void TestKrypto::veraenderteSeiten_data() {
  QTest::addColumn<QString>("art");
  QTest::newRow("ein Bit im Inhalt") << "bit";
  QTest::newRow("ein Bit im IV") << "iv";
  QTest::newRow("ein Bit in der Prüfsumme") << "hmac";
  QTest::newRow("an anderer Stelle") << "stelle";
  QTest::newRow("gekürzt") << "kurz";
}

// A page of the version 4 vector, changed: never decrypted, never changed by the attempt.
void TestKrypto::veraenderteSeiten() {
  QFETCH(QString, art);
  const TSeitenFormat format = TSeitenFormat::Version4();
  const QByteArray roh = Lies(QStringLiteral("sqlcipher-4.0-testkey.db"));
  const TSeitenSchluessel k =
      TSeitenSchluessel::AusPasswort("testkey", roh.left(kSaltLaenge), format);
  QByteArray seite = roh.mid(qsizetype{2} * format.seitenGroesse, format.seitenGroesse);  // page 3
  quint32 nummer = 3;
  const int ende = format.seitenGroesse - format.reserve;
  if (art == "bit") seite[100] = char(seite[100] ^ 0x01);
  if (art == "iv") seite[ende + 3] = char(seite[ende + 3] ^ 0x80);
  if (art == "hmac") seite[ende + kIvLaenge + 5] = char(seite[ende + kIvLaenge + 5] ^ 0x10);
  if (art == "stelle") nummer = 4;
  if (art == "kurz") seite.chop(1);
  const QByteArray vorher = seite;
  QVERIFY(!k.Entschluessele(seite, nummer));
  QCOMPARE(seite, vorher);
}

void TestKrypto::dateischichtLiestTestvektoren_data() {
  testvektoren_data();
}

// Through the file layer, as any connection of the program reads a calendar: SQLite itself
// checks the file and reads the rows; reading changes no byte.
void TestKrypto::dateischichtLiestTestvektoren() {
  QFETCH(QString, datei);
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("v.db"));
  QVERIFY(QFile::copy(QStringLiteral(ZF_KRYPTO_DATEN "/") + datei, pfad));
  const QByteArray vorher = Inhalt(pfad);
  const auto g = TKalenderGeheimnis::AusPasswort("testkey");
  sqlite3* h = Oeffne(pfad, g, SQLITE_OPEN_READWRITE);
  QVERIFY(h);
  QCOMPARE(g->Befund(), TKalenderGeheimnis::TBefund::Ok);
  QCOMPARE(Einzeln(h, "PRAGMA integrity_check;"), QStringLiteral("ok"));
  QCOMPARE(Einzeln(h, "SELECT count(*) FROM t1;"), QStringLiteral("78536"));
  QCOMPARE(QCryptographicHash::hash(Zeilen(h), QCryptographicHash::Sha256).toHex(),
           QByteArray("f87862656d3a12e3814090c7ff367793212da5ce2c25ceb7e8675fea60e8c0d8"));
  sqlite3_close(h);
  KryptoVfs::Setze(pfad, nullptr);
  QCOMPARE(Inhalt(pfad), vorher);
}

// A wrong passphrase, a wrong recovery key and a plain file are told apart, and nothing is
// written to the file by the attempt.
void TestKrypto::falscherSchluessel() {
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("v.db"));
  QVERIFY(QFile::copy(QStringLiteral(ZF_KRYPTO_DATEN "/sqlcipher-4.0-testkey.db"), pfad));
  const QByteArray vorher = Inhalt(pfad);
  for (const auto& g : {TKalenderGeheimnis::AusPasswort("Testkey"),
                        TKalenderGeheimnis::AusRohschluessel("x'" + QByteArray(64, 'a') + "'")}) {
    int rc = 0;
    QVERIFY(!Oeffne(pfad, g, SQLITE_OPEN_READWRITE, &rc));
    QCOMPARE(rc, SQLITE_NOTADB);
    QCOMPARE(g->Befund(), TKalenderGeheimnis::TBefund::Falsch);
  }
  QCOMPARE(Inhalt(pfad), vorher);

  const QString klar = dir.filePath(QStringLiteral("klar.db"));
  sqlite3* h = nullptr;
  QCOMPARE(sqlite3_open(klar.toUtf8().constData(), &h), SQLITE_OK);
  QCOMPARE(Fuehre(h, "CREATE TABLE t(a);"), SQLITE_OK);
  sqlite3_close(h);
  const auto g = TKalenderGeheimnis::AusPasswort("egal");
  QVERIFY(!Oeffne(klar, g, SQLITE_OPEN_READWRITE));
  QCOMPARE(g->Befund(), TKalenderGeheimnis::TBefund::Unverschluesselt);

  QVERIFY(!TKalenderGeheimnis::AusRohschluessel("x'abc'"));
  QVERIFY(!TKalenderGeheimnis::AusRohschluessel("testkey"));
  KryptoVfs::Setze(pfad, nullptr);
  KryptoVfs::Setze(klar, nullptr);
}

void TestKrypto::neueDatei_data() {
  QTest::addColumn<bool>("version4");
  QTest::newRow("Version 4") << true;
  QTest::newRow("Version 3") << false;
}

// A file written through the layer: no marker in its bytes, every page decrypts with the
// passphrase alone (the format, not the layer, is what another program reads), and the other
// implementation opens the version 3 file.
void TestKrypto::neueDatei() {
  QFETCH(bool, version4);
  const TSeitenFormat format = version4 ? TSeitenFormat::Version4() : TSeitenFormat::Version3();
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("neu.db"));
  QVERIFY(LegeAn(pfad, TKalenderGeheimnis::AusPasswort("geheim", format), format, 3000));
  const QByteArray roh = Inhalt(pfad);
  QVERIFY(roh.size() > qsizetype{20} * format.seitenGroesse);
  QCOMPARE(roh.size() % format.seitenGroesse, 0);
  QVERIFY(!roh.contains(kMarke));
  QVERIFY(!roh.startsWith("SQLite format 3"));
  QVERIFY(!QFileInfo::exists(pfad + QStringLiteral("-journal")));

  const TSeitenSchluessel k =
      TSeitenSchluessel::AusPasswort("geheim", roh.left(kSaltLaenge), format);
  QByteArray klar;
  for (qsizetype i = 0; i < roh.size() / format.seitenGroesse; ++i) {
    QByteArray seite = roh.mid(i * format.seitenGroesse, format.seitenGroesse);
    QVERIFY(k.Entschluessele(seite, quint32(i + 1)));
    klar += seite;
  }
  const QString kopie = dir.filePath(QStringLiteral("klar.db"));
  QFile f(kopie);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(klar) == klar.size());
  f.close();
  sqlite3* h = nullptr;
  QCOMPARE(sqlite3_open_v2(kopie.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr),
           SQLITE_OK);
  QCOMPARE(Einzeln(h, "PRAGMA integrity_check;"), QStringLiteral("ok"));
  QCOMPARE(Einzeln(h, "SELECT count(*) FROM t WHERE text LIKE '%Zwetschgenkuchen%';"),
           QStringLiteral("3000"));
  sqlite3_close(h);

  // Read back through the layer, without saying the format.
  h = Oeffne(pfad, TKalenderGeheimnis::AusPasswort("geheim"), SQLITE_OPEN_READWRITE);
  QVERIFY(h);
  QCOMPARE(Einzeln(h, "PRAGMA integrity_check;"), QStringLiteral("ok"));
  QCOMPARE(Einzeln(h, "SELECT count(*) FROM t;"), QStringLiteral("3000"));
  sqlite3_close(h);
  KryptoVfs::Setze(pfad, nullptr);

  if (version4) return;
  if (AndereImplementierung().isEmpty()) QSKIP("sqlcipher is not installed");
  QCOMPARE(Andere(pfad, "geheim", "PRAGMA integrity_check; SELECT count(*) FROM t;"),
           QByteArray("ok\n3000\n"));
}

void TestKrypto::heissesJournal_data() {
  neueDatei_data();
}

// The state a crash in the middle of a commit leaves: pages of the transaction already in
// the file, the old ones in the journal. The journal holds no plaintext, and the next open
// rolls it back, here and in the other implementation.
void TestKrypto::heissesJournal() {
  QFETCH(bool, version4);
  const TSeitenFormat format = version4 ? TSeitenFormat::Version4() : TSeitenFormat::Version3();
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("k.db"));
  const auto g = TKalenderGeheimnis::AusPasswort("geheim", format);
  QVERIFY(LegeAn(pfad, g, format, 3000));
  sqlite3* h = Oeffne(pfad, g);
  QVERIFY(h);
  const QString summe = Einzeln(h, "SELECT sum(length(text)) || '/' || count(*) FROM t;");
  // A small cache spills changed pages into the file before the commit.
  QCOMPARE(Fuehre(h, "PRAGMA cache_size = 5; BEGIN; UPDATE t SET text = 'neu' || text;"),
           SQLITE_OK);
  const QByteArray journal = Inhalt(pfad + QStringLiteral("-journal"));
  QVERIFY(journal.size() > qsizetype{10} * format.seitenGroesse);
  QVERIFY(!journal.contains(kMarke));
  const QByteArray datei = Inhalt(pfad);
  const QStringList kopien{dir.filePath(QStringLiteral("a.db")),
                           dir.filePath(QStringLiteral("b.db"))};
  for (const QString& k : kopien) {
    QFile d(k), j(k + QStringLiteral("-journal"));
    QVERIFY(d.open(QIODevice::WriteOnly) && d.write(datei) == datei.size());
    QVERIFY(j.open(QIODevice::WriteOnly) && j.write(journal) == journal.size());
  }
  QCOMPARE(Fuehre(h, "ROLLBACK;"), SQLITE_OK);
  sqlite3_close(h);
  KryptoVfs::Setze(pfad, nullptr);

  h = Oeffne(kopien[0], TKalenderGeheimnis::AusPasswort("geheim"), SQLITE_OPEN_READWRITE);
  QVERIFY(h);
  QCOMPARE(Einzeln(h, "PRAGMA integrity_check;"), QStringLiteral("ok"));
  QCOMPARE(Einzeln(h, "SELECT sum(length(text)) || '/' || count(*) FROM t;"), summe);
  sqlite3_close(h);
  KryptoVfs::Setze(kopien[0], nullptr);
  QVERIFY(!QFileInfo::exists(kopien[0] + QStringLiteral("-journal")));
  QVERIFY(!Inhalt(kopien[0]).contains(kMarke));

  if (version4) return;
  if (AndereImplementierung().isEmpty()) QSKIP("sqlcipher is not installed");
  QCOMPARE(Andere(kopien[1], "geheim",
                  "PRAGMA integrity_check; SELECT sum(length(text)) || '/' || count(*) FROM t;"),
           "ok\n" + summe.toUtf8() + '\n');
  QVERIFY(!QFileInfo::exists(kopien[1] + QStringLiteral("-journal")));
}

// A file the other implementation wrote opens through the layer with its passphrase.
void TestKrypto::vonAndererImplementierung() {
  if (AndereImplementierung().isEmpty()) QSKIP("sqlcipher is not installed");
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("fremd.db"));
  QCOMPARE(Andere(pfad, "anders",
                  "CREATE TABLE t(a, b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                  "FROM n WHERE i < 2000) INSERT INTO t SELECT i, 'Zeile ' || i FROM n;"),
           QByteArray());
  sqlite3* h = Oeffne(pfad, TKalenderGeheimnis::AusPasswort("anders"), SQLITE_OPEN_READWRITE);
  QVERIFY(h);
  QCOMPARE(Einzeln(h, "PRAGMA integrity_check;"), QStringLiteral("ok"));
  QCOMPARE(Einzeln(h, "SELECT b FROM t WHERE a = 1234;"), QStringLiteral("Zeile 1234"));
  // And written here, read there again.
  QCOMPARE(Fuehre(h, "UPDATE t SET b = 'hier' WHERE a = 7;"), SQLITE_OK);
  sqlite3_close(h);
  KryptoVfs::Setze(pfad, nullptr);
  QCOMPARE(Andere(pfad, "anders", "SELECT b FROM t WHERE a = 7;"), QByteArray("hier\n"));
}

void TestKrypto::beschaedigt_data() {
  QTest::addColumn<QString>("art");
  QTest::newRow("ein Bit in einer Seite") << "bit";
  QTest::newRow("ein Bit in einer Seite, die im Voraus gelesen wird") << "bitspaet";
  QTest::newRow("Seiten vertauscht") << "getauscht";
  QTest::newRow("Seiten vertauscht, die im Voraus gelesen werden") << "getauschtspaet";
  QTest::newRow("mitten in einer Seite gekürzt") << "gekuerzt";
  QTest::newRow("Journal einer anderen Datei") << "journal";
  QTest::newRow("Journal hinter seinem ersten Satz verändert") << "journalbit";
}

// Pages read ahead for a reader that reads one after the other are never given out once the file
// may have changed: after another connection's commit, or after the reader's own writes within
// its transaction. A plain copy in memory that gets the same statements says what is right.
void TestKrypto::vorausGelesen() {
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("k.db"));
  const auto g = TKalenderGeheimnis::AusPasswort("geheim");
  QVERIFY(LegeAn(pfad, g, TSeitenFormat::Version4(), 6000));
  sqlite3* a = Oeffne(pfad, g);
  // The second by the same secret: set again, it would be one the first does not know.
  sqlite3* b = nullptr;
  QUrl url = QUrl::fromLocalFile(pfad);
  url.setQuery(KryptoVfs::UriTeil(pfad));
  QCOMPARE(sqlite3_open_v2(url.toString(QUrl::FullyEncoded).toUtf8().constData(), &b,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr),
           SQLITE_OK);
  sqlite3_busy_timeout(b, 5000);
  sqlite3* ref = nullptr;
  QCOMPARE(sqlite3_open(":memory:", &ref), SQLITE_OK);
  sqlite3_backup* kopie = sqlite3_backup_init(ref, "main", a, "main");
  QVERIFY(kopie);
  QCOMPARE(sqlite3_backup_step(kopie, -1), SQLITE_DONE);
  sqlite3_backup_finish(kopie);
  // Tiny caches: every scan reads the file again.
  QCOMPARE(Fuehre(a, "PRAGMA cache_size = 2;"), SQLITE_OK);
  QCOMPARE(Fuehre(b, "PRAGMA cache_size = 2;"), SQLITE_OK);
  const auto stand = [](sqlite3* h) {
    QByteArray r;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h,
                           "SELECT count(*), sum(length(text)), total(id * length(text)), "
                           "max(text) FROM t;",
                           -1, &st, nullptr) != SQLITE_OK)
      return QByteArray("prepare");
    if (sqlite3_step(st) == SQLITE_ROW)
      for (int i = 0; i < 4; ++i)
        r += QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, i))) + '|';
    else
      r = sqlite3_errmsg(h);
    sqlite3_finalize(st);
    return r;
  };
  const auto beide = [&](sqlite3* h, const QByteArray& sql) {
    return Fuehre(h, sql.constData()) == SQLITE_OK && Fuehre(ref, sql.constData()) == SQLITE_OK;
  };
  for (int runde = 0; runde < 12; ++runde) {
    const QByteArray r = QByteArray::number(runde);
    QCOMPARE(stand(a), stand(ref));
    // Another connection commits: the reader's next scan sees it.
    QVERIFY(beide(b, "UPDATE t SET text = text || 'r" + r +
                         "' WHERE id % 7 = " + QByteArray::number(runde % 7) + ";"));
    QCOMPARE(stand(a), stand(ref));
    // Within the reader's own write transaction: before and after its own changes.
    QCOMPARE(Fuehre(a, "BEGIN;"), SQLITE_OK);
    QCOMPARE(stand(a), stand(ref));
    QVERIFY(beide(a, "DELETE FROM t WHERE id % 53 = " + r +
                         "; UPDATE t SET text = substr(text, 1, 30) WHERE id % 11 = " + r +
                         "; INSERT INTO t(text) SELECT 'neu " + r +
                         "' || text FROM t WHERE id % 97 = " + r + ";"));
    QCOMPARE(stand(a), stand(ref));
    QCOMPARE(Fuehre(a, "COMMIT;"), SQLITE_OK);
    QCOMPARE(stand(b), stand(ref));
  }
  sqlite3_close(a);
  sqlite3_close(b);
  sqlite3_close(ref);
  KryptoVfs::Setze(pfad, nullptr);
}

// Damage is an error when the page is read, never content taken as good.
void TestKrypto::beschaedigt() {
  QFETCH(QString, art);
  const TSeitenFormat format = TSeitenFormat::Version4();
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("k.db"));
  const auto g = TKalenderGeheimnis::AusPasswort("geheim");
  QVERIFY(LegeAn(pfad, g, format, 3000));
  KryptoVfs::Setze(pfad, nullptr);
  QByteArray roh = Inhalt(pfad);
  const qsizetype p = format.seitenGroesse;
  // Late in a run of pages read one after the other: among those checked ahead of the reader.
  const qsizetype s = art.endsWith(QStringLiteral("spaet")) ? 60 : 5;
  QVERIFY(roh.size() > (s + 2) * p);
  if (art.startsWith(QStringLiteral("bit"))) roh[s * p + 300] = char(roh[s * p + 300] ^ 0x04);
  if (art.startsWith(QStringLiteral("getauscht"))) {
    const QByteArray a = roh.mid(s * p, p);
    roh.replace(s * p, p, roh.mid((s + 1) * p, p));
    roh.replace((s + 1) * p, p, a);
  }
  if (art == "gekuerzt") roh.chop(p / 2);
  QFile f(pfad);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(roh) == roh.size());
  f.close();
  if (art == "journal") {
    // The hot journal of another calendar under the same passphrase.
    const QString andere = dir.filePath(QStringLiteral("andere.db"));
    QVERIFY(LegeAn(andere, g, format, 3000));
    sqlite3* h = Oeffne(andere, g);
    QCOMPARE(Fuehre(h, "PRAGMA cache_size = 5; BEGIN; UPDATE t SET text = 'neu' || text;"),
             SQLITE_OK);
    QVERIFY(QFile::copy(andere + QStringLiteral("-journal"), pfad + QStringLiteral("-journal")));
    sqlite3_close(h);
    KryptoVfs::Setze(andere, nullptr);
  }
  if (art == "journalbit") {
    // The state a crash left, and in the journal's second page image a bit SQLite's checksum
    // does not look at: the first record is good, so the damage shows only further on.
    sqlite3* h = Oeffne(pfad, g);
    QCOMPARE(Fuehre(h, "PRAGMA cache_size = 5; BEGIN; UPDATE t SET text = 'neu' || text;"),
             SQLITE_OK);
    const QByteArray datei = Inhalt(pfad);
    QByteArray journal = Inhalt(pfad + QStringLiteral("-journal"));
    QCOMPARE(Fuehre(h, "ROLLBACK;"), SQLITE_OK);
    sqlite3_close(h);
    KryptoVfs::Setze(pfad, nullptr);
    const QList<qsizetype> bilder = Bilder(journal, p);
    QVERIFY(bilder.size() > 1);
    journal[bilder[1] + 1] = char(journal[bilder[1] + 1] ^ 0x01);
    QFile d(pfad), j(pfad + QStringLiteral("-journal"));
    QVERIFY(d.open(QIODevice::WriteOnly) && d.write(datei) == datei.size());
    QVERIFY(j.open(QIODevice::WriteOnly) && j.write(journal) == journal.size());
  }
  const QByteArray vorher = Inhalt(pfad);
  const QByteArray journalVorher = Inhalt(pfad + QStringLiteral("-journal"));
  int rc = SQLITE_OK;
  sqlite3* h = Oeffne(pfad, TKalenderGeheimnis::AusPasswort("geheim"), SQLITE_OPEN_READWRITE, &rc);
  QVERIFY(h);
  char* fehler = nullptr;
  rc = sqlite3_exec(h, "SELECT count(*), sum(length(text)) FROM t; PRAGMA integrity_check;",
                    nullptr, nullptr, &fehler);
  sqlite3_free(fehler);
  QCOMPARE(sqlite3_extended_errcode(h), SQLITE_IOERR_DATA);
  QVERIFY(rc != SQLITE_OK);
  sqlite3_close(h);
  KryptoVfs::Setze(pfad, nullptr);
  QVERIFY(Inhalt(pfad) == vorher);
  QVERIFY(Inhalt(pfad + QStringLiteral("-journal")) == journalVorher);
}

QTEST_GUILESS_MAIN(TestKrypto)
#include "test_krypto.moc"
