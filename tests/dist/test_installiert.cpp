#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqltexte.h"
#include "core/store/tagesspeicher.h"
#include "testumgebung.h"

namespace {
const QString SHARE = QStringLiteral(ZF_WURZEL "/usr/share");
const QString TYP = QStringLiteral("application/x-zeitfalke-kalender");

// A plain SQLite file with these two header values.
void SQLiteDatei(const QString& datei, quint32 nutzer, quint32 programm) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("roh"));
    db.setDatabaseName(datei);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = %1;").arg(nutzer)));
    QVERIFY(q.exec(QStringLiteral("PRAGMA application_id = %1;").arg(programm)));
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE T(X);")));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("roh"));
}
}  // namespace

// What the install put around the programs, read as the desktop reads it.
class TestInstalliert : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void symbole_data();
  void symbole();
  void dateityp_data();
  void dateityp();
  void typ();

 private:
  QTemporaryDir daten_;
};

void TestInstalliert::initTestCase() {
  // The system's types and ours in one database, as update-mime-database builds it on
  // installation; the MIME database is read at its first use, after this.
  const QString packages = daten_.filePath(QStringLiteral("mime/packages"));
  QVERIFY(QDir().mkpath(packages));
  QVERIFY(QFile::copy(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"),
                      packages + QStringLiteral("/freedesktop.org.xml")));
  QVERIFY(QFile::copy(SHARE + QStringLiteral("/mime/packages/org.quarzo.Zeitfalke.xml"),
                      packages + QStringLiteral("/org.quarzo.Zeitfalke.xml")));
  qputenv("XDG_DATA_DIRS", daten_.path().toUtf8());
  qputenv("XDG_DATA_HOME", daten_.filePath(QStringLiteral("leer")).toUtf8());
  QCOMPARE(QProcess::execute(QStringLiteral("update-mime-database"),
                             {daten_.filePath(QStringLiteral("mime"))}),
           0);
}

void TestInstalliert::symbole_data() {
  QTest::addColumn<int>("groesse");
  for (int g : {16, 22, 24, 32, 48, 64, 128, 256}) QTest::addRow("%d", g) << g;
}

// Each PNG of the theme is the program's SVG, rendered at its size.
void TestInstalliert::symbole() {
  QFETCH(int, groesse);
  const QString svg =
      SHARE + QStringLiteral("/icons/hicolor/scalable/apps/org.quarzo.Zeitfalke.svg");
  QCOMPARE(Pruefsumme(svg), Pruefsumme(QStringLiteral(ZF_SVG)));
  const QImage png(
      SHARE + QStringLiteral("/icons/hicolor/%1x%1/apps/org.quarzo.Zeitfalke.png").arg(groesse));
  QCOMPARE(png.size(), QSize(groesse, groesse));
  QImage soll(groesse, groesse, QImage::Format_ARGB32_Premultiplied);
  soll.fill(Qt::transparent);
  QPainter maler(&soll);
  maler.setRenderHint(QPainter::Antialiasing);
  QSvgRenderer(svg).render(&maler);
  maler.end();
  QCOMPARE(png.convertToFormat(QImage::Format_ARGB32_Premultiplied), soll);
  QCOMPARE(qAlpha(png.pixel(groesse / 2, groesse / 2)), 255);  // not an empty picture
}

void TestInstalliert::dateityp_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("art");  // 0 calendar, 1 SQLite with other header values, 2 text
  QTest::addColumn<QString>("erwartet");
  QTest::newRow("Kalender") << "privat.db" << 0 << TYP;
  QTest::newRow("Kalender ohne Endung") << "privat" << 0 << TYP;
  QTest::newRow("Kalender, andere Endung") << "privat.kal" << 0 << TYP;
  QTest::newRow("anderes SQLite") << "fremd.db" << 1 << "application/vnd.sqlite3";
  QTest::newRow("Text") << "notizen.db" << 2 << "text/plain";
}

// A calendar is recognised by its content, whatever its name; other files named *.db are not
// taken for one.
void TestInstalliert::dateityp() {
  QFETCH(QString, name);
  QFETCH(int, art);
  QFETCH(QString, erwartet);
  TTestUmgebung u;
  const QString datei = u.Pfad(name);
  if (art == 0) {
    optionen->setDatenbankName(name);
    QVERIFY(ErzeugeKalender());
    TTagesSpeicher().SchliesseKalender();
  } else if (art == 1) {
    // The calendar's id as user version, beside it: the header field that counts is another.
    SQLiteDatei(datei, ProgrammID, 4711);
  } else {
    QFile f(datei);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Einkaufen: Brot, Milch\n");
  }
  QCOMPARE(QMimeDatabase().mimeTypeForFile(datei).name(), erwartet);
}

void TestInstalliert::typ() {
  const QMimeType t = QMimeDatabase().mimeTypeForName(TYP);
  QVERIFY(t.isValid());
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QCOMPARE(t.comment(), QStringLiteral("Zeitfalke-Kalender"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  QCOMPARE(t.comment(), QStringLiteral("Zeitfalke calendar"));
  // Tools for any SQLite file still offer to open a calendar.
  QVERIFY(t.inherits(QStringLiteral("application/vnd.sqlite3")));
  QCOMPARE(t.iconName(), QStringLiteral("org.quarzo.Zeitfalke"));
}

QTEST_MAIN(TestInstalliert)
#include "test_installiert.moc"
