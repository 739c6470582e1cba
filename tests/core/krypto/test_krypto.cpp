#include <sqlite3.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
  QByteArray seite = roh.mid(2 * format.seitenGroesse, format.seitenGroesse);  // page 3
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

QTEST_GUILESS_MAIN(TestKrypto)
#include "test_krypto.moc"
