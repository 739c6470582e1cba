#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <functional>

#include <sqlite3.h>

#include "core/backup/sicherung.h"
#include "core/backup/sicherungsdienst.h"
#include "core/kalender/verschluesselung.h"
#include "core/krypto/kryptovfs.h"
#include "core/settings/uhr.h"
#include "fortschrittprotokoll.h"
#include "fremdesjournal.h"
#include "testkalender.h"

namespace {
const QDateTime JETZT(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc());

// A calendar with two entries and the backups in a folder of the test's own.
struct TSicherungsKalender : TKalender {
  TSicherungsKalender() : altDaten(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", Pfad(QStringLiteral("daten")).toUtf8());
    Eintrag(QDate(2024, 5, 1), 2, QStringLiteral("eins"));
    Eintrag(QDate(2024, 5, 2), 3, QStringLiteral("zwei"));
    store.SchliesseKalender();
  }
  ~TSicherungsKalender() { qputenv("XDG_DATA_HOME", altDaten); }
  QStringList Reihen(const QString& datei) const {
    return Zeilen(datei, QStringLiteral("SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM "
                                        "TAGEBUCH ORDER BY TAGINDEX"));
  }
  void Aendere(const QString& sql) const {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("x"));
      db.setDatabaseName(Datei());
      if (!db.open() || !QSqlQuery(db).exec(sql)) qFatal("cannot change");
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("x"));
  }
  // Everything in the backup folder, hidden files too.
  QStringList Ordner() const {
    return QDir(SicherungsOrdner(Datei()))
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  QByteArray altDaten;
};

// Overwrites the middle of a file, as a broken disk or a torn sync does.
void Beschaedige(const QString& datei) {
  QFile f(datei);
  if (!f.open(QIODevice::ReadWrite)) qFatal("cannot open");
  f.seek(f.size() / 2);
  f.write(QByteArray(4096, '\x5a'));
}

// Grows the calendar past one step of a copy (1024 pages).
void Vergroessere(const TSicherungsKalender& k) {
  k.Aendere(QStringLiteral(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90) INSERT INTO "
      "TAGEBUCH SELECT 100 + i, '2024-05-03', 1, hex(zeroblob(50000)) FROM n"));
}

const QString SICHERN = QStringLiteral("Der Kalender wird gesichert …");
const QString PRUEFEN = QStringLiteral("Die Sicherung wird geprüft …");
const QString WIEDERHERSTELLEN = QStringLiteral("Der Kalender wird wiederhergestellt …");

int Modus(const QString& pfad) {
  struct stat st {};
  return ::lstat(QFile::encodeName(pfad).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QDateTime Lokal(const QString& text) {
  return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm"));
}

// Adds about `kb` KiB of text to the calendar (four entries of 1000 characters to a page).
void Fuelle(const TSicherungsKalender& k, int kb) {
  if (kb > 0)
    k.Aendere(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                             "i < %1) INSERT INTO TAGEBUCH SELECT (SELECT max(TAGINDEX) FROM "
                             "TAGEBUCH) + i, '2024-05-03', 1, printf('%.*c', 1000, 'x') FROM n")
                  .arg(kb));
}

QByteArray Inhalt(const QString& datei) {
  QFile f(datei);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The entries of an encrypted calendar as Reihen gives them, read through the file layer with
// the secret set for it; empty when it does not open.
QStringList VerschluesselteReihen(const QString& datei) {
  sqlite3* h = nullptr;
  QStringList r;
  sqlite3_stmt* s = nullptr;
  if (KryptoVfs::Oeffne(datei, &h, SQLITE_OPEN_READONLY) == SQLITE_OK &&
      sqlite3_prepare_v2(h,
                         "SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH ORDER BY "
                         "TAGINDEX",
                         -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) {
      QStringList spalten;
      for (int i = 0; i < 4; ++i)
        spalten << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
      r << spalten.join(QLatin1Char('|'));
    }
  sqlite3_finalize(s);
  sqlite3_close(h);
  return r;
}

QString Namen(const QList<TSicherung>& liste) {
  QStringList r;
  for (const TSicherung& s : liste) r << QFileInfo(s.datei).fileName();
  return r.join(QLatin1Char(' '));
}

// Runs `arbeit` in a child process whose writes stop at `grenze` bytes per file (0: no limit),
// failing with EFBIG as on a full disk since SIGXFSZ is ignored, and which, `ohneRoot`, has none
// of root's power over files; returns what `arbeit` returned.
QString ImKind(const std::function<QString()>& arbeit, rlim_t grenze, bool ohneRoot) {
  int rohr[2];
  if (::pipe(rohr) != 0) return QStringLiteral("pipe");
  const pid_t kind = ::fork();
  if (kind == 0) {
    ::close(rohr[0]);
    if (grenze) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit r{grenze, grenze};
      ::setrlimit(RLIMIT_FSIZE, &r);
    }
    if (ohneRoot) {
      __user_cap_header_struct kopf{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct daten[2]{};
      if (::syscall(SYS_capget, &kopf, daten) == 0) {
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
          daten[cap / 32].effective &= ~(1u << (cap % 32));
        ::syscall(SYS_capset, &kopf, daten);
      }
    }
    const QByteArray text = arbeit().toUtf8();
    for (qsizetype pos = 0; pos < text.size();) {
      const ssize_t n = ::write(rohr[1], text.constData() + pos, size_t(text.size() - pos));
      if (n <= 0) break;
      pos += n;
    }
    ::_exit(0);
  }
  ::close(rohr[1]);
  QByteArray r;
  char block[4096];
  for (ssize_t n; (n = ::read(rohr[0], block, sizeof block)) > 0;) r.append(block, n);
  ::close(rohr[0]);
  int status = 0;
  ::waitpid(kind, &status, 0);
  return QString::fromUtf8(r);
}
}  // namespace

class TestSicherung : public QObject {
  Q_OBJECT

 private slots:
  void kopieUndOrdner();
  void gleicherNameAndererOrdner();
  void rotation_data();
  void rotation();
  void rotationImOrdner();
  void beschaedigteQuelle();
  void ordnerNichtBeschreibbar();
  void keineGewoehnlicheDatei();
  void abgebrochenZaehltNicht();
  void vorbereitet_data();
  void vorbereitet();
  void vorbereitetImDienst();
  void wiederherstellen();
  void beschaedigtenWiederherstellen();
  void beschaedigtenVerschluesseltenWiederherstellen();
  void fremdesJournalNichtUeberschrieben();
  void rotationSchuetzt_data();
  void rotationSchuetzt();
  void gleicherStandKeineNeueKopie();
  void beschaedigteSicherungNichtEingespielt();
  void regelAusKonfiguration();
  void initTestCase() { TFortschritt::setTakt(0); }
  void sicherungMitFortschritt();
  void sicherungAbbrechen_data();
  void sicherungAbbrechen();
  void sicherungAusVerbindungAbbrechen();
  void wiederherstellenAbbrechen_data();
  void wiederherstellenAbbrechen();
  void kopieSpeichernAbbrechen();
  void ordnerNichtUnserer_data();
  void ordnerNichtUnserer();
  void fremdeDateienImOrdner();
  void dateirechteOhneUmask();
  void speicherplatz_data();
  void speicherplatz();
  void speicherplatzSchuetzt();
  void platzAusKonfiguration_data();
  void platzAusKonfiguration();
  void anlassImNamen_data();
  void anlassImNamen();
  void anlassJeGelegenheit();
  void kopieSpeichernSchreibfehler_data();
  void kopieSpeichernSchreibfehler();
  void verschluesselteKopien();
  void verschluesselteKopienFragen();
};

void TestSicherung::kopieUndOrdner() {
  TSicherungsKalender k;
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  QCOMPARE(QFileInfo(kopie).fileName(), QStringLiteral("2026-12-16_12-00-00-000.db"));
  QVERIFY(kopie.startsWith(k.Pfad(QStringLiteral("daten/quarzo/Zeitfalke/Sicherungen/k.db-"))));
  QCOMPARE(k.Reihen(kopie), k.Reihen(k.Datei()));
  QCOMPARE(PruefeKalender(kopie), QString());
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(SicherungsOrdner(k.Datei())).constData(), &st), 0);
  QCOMPARE(st.st_mode & 0777, 0700u);
  QCOMPARE(k.Ordner(), QStringList{"2026-12-16_12-00-00-000.db"});
  // Two in one millisecond (two programs) do not overwrite each other.
  ErstelleSicherung(k.Datei(), {}, JETZT);
  QCOMPARE(k.Ordner(), (QStringList{"2026-12-16_12-00-00-000-2.db", "2026-12-16_12-00-00-000.db"}));
  const QList<TSicherung> liste = ListeSicherungen(k.Datei());
  QCOMPARE(liste.size(), 2);
  QVERIFY(liste[0].datei.endsWith("-000-2.db"));  // the later of the two
  QCOMPARE(liste[0].eintraege, 2);
  QCOMPARE(liste[0].kontakte, 0);
  QCOMPARE(liste[0].zeit, JETZT);
  QCOMPARE(NeuesteSicherung(k.Datei()), JETZT);
}

void TestSicherung::gleicherNameAndererOrdner() {
  TSicherungsKalender k;
  QDir().mkpath(k.Pfad(QStringLiteral("b")));
  QVERIFY(QFile::copy(k.Datei(), k.Pfad(QStringLiteral("b/k.db"))));
  QVERIFY(SicherungsOrdner(k.Datei()) != SicherungsOrdner(k.Pfad(QStringLiteral("b/k.db"))));
  // The same file by another path is the same calendar.
  QVERIFY(QFile::link(k.Datei(), k.Pfad(QStringLiteral("verweis.db"))));
  QCOMPARE(SicherungsOrdner(k.Pfad(QStringLiteral("verweis.db"))), SicherungsOrdner(k.Datei()));
  QCOMPARE(SicherungsOrdner(k.Pfad(QStringLiteral("b/../k.db"))), SicherungsOrdner(k.Datei()));
}

// Times newest first; which are kept with 2 newest, 3 days, 2 weeks, 2 months, now being
// Wednesday 2026-12-16 12:00 local time.
void TestSicherung::rotation_data() {
  QTest::addColumn<QStringList>("zeiten");
  QTest::addColumn<QString>("behalten");
  QTest::newRow("keine") << QStringList{} << "";
  QTest::newRow("nur die neueste") << QStringList{"2020-01-01 10:00"} << "1";
  QTest::newRow("viele an einem Tag")
      << QStringList{"2026-12-16 11:00", "2026-12-16 10:00", "2026-12-16 09:00", "2026-12-16 08:00"}
      << "1100";
  QTest::newRow("je Tag die neueste")
      << QStringList{"2026-12-16 11:00", "2026-12-16 10:00", "2026-12-16 09:00", "2026-12-15 23:00",
                     "2026-12-15 01:00", "2026-12-14 12:00", "2026-12-13 12:00"}
      // 13th is a Sunday: outside the 3 days, but the newest of last week.
      << "1101011";
  QTest::newRow("Wochen und Monate")
      << QStringList{"2026-12-16 11:00", "2026-12-16 10:00", "2026-12-16 09:00",
                     "2026-12-09 12:00", "2026-12-08 12:00", "2026-12-01 12:00",
                     "2026-11-20 12:00", "2026-11-02 12:00", "2026-10-01 12:00"}
      // Week of the 9th: newest kept; 1st is two weeks back (week 2 of 2 is the 7th–13th);
      // November's newest is the 20th; October is the third month back.
      << "110100100";
  QTest::newRow("Uhr zurückgestellt: Kopie aus der Zukunft")
      << QStringList{"2027-01-05 10:00", "2026-12-16 10:00", "2026-12-10 10:00", "2026-12-09 10:00"}
      << "1110";
}

void TestSicherung::rotation() {
  QFETCH(QStringList, zeiten);
  QFETCH(QString, behalten);
  QList<QDateTime> t;
  for (const QString& z : zeiten) t << Lokal(z);
  const QList<bool> b =
      ZuBehalten(t, {true, 2, 3, 2, 2}, Lokal(QStringLiteral("2026-12-16 12:00")));
  QString r;
  for (bool x : b) r += x ? QLatin1Char('1') : QLatin1Char('0');
  QCOMPARE(r, behalten);
}

// The folder after many copies: the rule's set, and the newest always.
void TestSicherung::rotationImOrdner() {
  TSicherungsKalender k;
  for (int i = 0; i < 40; ++i) ErstelleSicherung(k.Datei(), {true, 3, 0, 0, 0}, JETZT.addSecs(i));
  QCOMPARE(k.Ordner(), (QStringList{"2026-12-16_12-00-37-000.db", "2026-12-16_12-00-38-000.db",
                                    "2026-12-16_12-00-39-000.db"}));
  ErstelleSicherung(k.Datei(), {true, 0, 0, 0, 0}, JETZT.addSecs(50));
  QCOMPARE(k.Ordner(), QStringList{"2026-12-16_12-00-50-000.db"});
}

void TestSicherung::beschaedigteQuelle() {
  TSicherungsKalender k;
  ErstelleSicherung(k.Datei(), {}, JETZT);
  // Big enough that the damage hits table pages, not free space.
  k.Aendere(
      QStringLiteral("INSERT INTO TAGEBUCH SELECT TAGINDEX + 10, DATUM, KATEGORIE, "
                     "printf('%.3000c', 'x') FROM TAGEBUCH"));
  for (int i = 0; i < 5; ++i)
    k.Aendere(
        QStringLiteral("INSERT INTO TAGEBUCH SELECT TAGINDEX + (SELECT max(TAGINDEX) FROM "
                       "TAGEBUCH), DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH"));
  Beschaedige(k.Datei());
  QVERIFY(!PruefeKalender(k.Datei()).isEmpty());
  try {
    ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(60));
    QFAIL("a damaged copy was counted");
  } catch (const EZfFehler& e) {
    QVERIFY2(e.text().contains(QStringLiteral("ist fehlgeschlagen")), qPrintable(e.text()));
  }
  // The good copy stays, nothing half-made beside it.
  QCOMPARE(k.Ordner(), QStringList{"2026-12-16_12-00-00-000.db"});
}

void TestSicherung::ordnerNichtBeschreibbar() {
  TSicherungsKalender k;
  // The data folder lies below a file: it can never be made.
  QFile sperre(k.Pfad(QStringLiteral("datei")));
  QVERIFY(sperre.open(QIODevice::WriteOnly));
  qputenv("XDG_DATA_HOME", k.Pfad(QStringLiteral("datei/unten")).toUtf8());
  const QByteArray vorher = Pruefsumme(k.Datei());
  try {
    ErstelleSicherung(k.Datei(), {}, JETZT);
    QFAIL("no error");
  } catch (const EZfFehler& e) {
    QVERIFY2(e.text().startsWith(
                 QStringLiteral("Die Sicherung des Kalenders in „") +
                 k.Pfad(QStringLiteral("datei/unten/quarzo/Zeitfalke/Sicherungen/k.db-"))),
             qPrintable(e.text()));
  }
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
}

// A pipe is no calendar: refused by name, never waited on.
void TestSicherung::keineGewoehnlicheDatei() {
  TSicherungsKalender k;
  const QString pipe = k.Pfad(QStringLiteral("rohr.db"));
  QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  try {
    ErstelleSicherung(pipe, {}, JETZT);
    QFAIL("no error");
  } catch (const EZfFehler& e) {
    QVERIFY2(e.text().endsWith(QStringLiteral("„") + pipe +
                               QStringLiteral("“ ist keine gewöhnliche Datei.")),
             qPrintable(e.text()));
  }
}

// A copy whose program was killed keeps its hidden name: never listed, never restored, gone
// with the first rotation a day later.
void TestSicherung::abgebrochenZaehltNicht() {
  TSicherungsKalender k;
  ErstelleSicherung(k.Datei(), {}, JETZT);
  const QString ordner = SicherungsOrdner(k.Datei());
  const QString rest = ordner + QStringLiteral("/.sicherung-99-abc.teil");
  QVERIFY(QFile::copy(k.Datei(), rest));
  QFile f(rest);
  QVERIFY(f.open(QIODevice::ReadWrite));
  QVERIFY(f.resize(f.size() / 2));
  QVERIFY(f.setFileTime(JETZT.addDays(-2), QFileDevice::FileModificationTime));
  f.close();
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 1);
  ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(1));
  QVERIFY(!QFile::exists(rest));
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 2);
}

// A copy made ahead runs only when a core would idle otherwise: beside other tests it can take
// long.
constexpr int kBeiLast = 120000;

// A copy made ahead counts only while the calendar is in the state it copied; else it goes.
void TestSicherung::vorbereitet_data() {
  QTest::addColumn<QString>("danach");
  QTest::addColumn<bool>("genommen");
  QTest::newRow("unverändert") << QString() << true;
  QTest::newRow("anderswo geschrieben")
      << "INSERT INTO TAGEBUCH VALUES (9, '2024-05-09', 1, 'x')" << false;
  QTest::newRow("gleicher Inhalt, andere Datei") << "ersetzt" << false;
}

void TestSicherung::vorbereitet() {
  QFETCH(QString, danach);
  QFETCH(bool, genommen);
  TSicherungsKalender k;
  const QStringList vorher = k.Reihen(k.Datei());
  const TVorbereiteteSicherung v = BereiteSicherungVor(k.Datei(), JETZT);
  // Hidden until taken, and flushed already.
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 0);
  QCOMPARE(k.Ordner(), QStringList{QFileInfo(v.datei).fileName()});
  QCOMPARE(k.Reihen(v.datei), vorher);
  struct stat teil {};
  QCOMPARE(::stat(QFile::encodeName(v.datei).constData(), &teil), 0);
  if (danach == QLatin1String("ersetzt")) {
    QVERIFY(QFile::copy(k.Datei(), k.Pfad(QStringLiteral("neu.db"))));
    QVERIFY(QFile::remove(k.Datei()));
    QVERIFY(QFile::rename(k.Pfad(QStringLiteral("neu.db")), k.Datei()));
  } else if (!danach.isEmpty()) {
    k.Aendere(danach);
  }
  const QString neu = UebernimmSicherung(v, k.Datei(), {}, JETZT.addSecs(60));
  QVERIFY(!QFile::exists(v.datei));
  if (!genommen) {
    QCOMPARE(neu, QString());
    QCOMPARE(k.Ordner(), QStringList{});
    return;
  }
  // The very file, named for the time it was made.
  QCOMPARE(QFileInfo(neu).fileName(), QStringLiteral("2026-12-16_12-00-00-000.db"));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(neu).constData(), &st), 0);
  QCOMPARE(st.st_ino, teil.st_ino);
  QCOMPARE(k.Ordner(), QStringList{QFileInfo(neu).fileName()});
  QCOMPARE(k.Reihen(neu), vorher);
}

// The service takes a copy made ahead for the write it was made for; stopped, or of a state
// that is gone, it leaves nothing behind, and the write gets a fresh copy.
void TestSicherung::vorbereitetImDienst() {
  TSicherungsKalender k;
  Vergroessere(k);
  TSicherungsDienst dienst({});
  dienst.BereiteVor(k.Datei());
  dienst.VerwirfVorbereitung(k.Datei());
  // A stopped copy may not have begun yet: it ends on its own, and nothing of it stays.
  QTRY_VERIFY_WITH_TIMEOUT(dienst.Aufgeraeumt(), kBeiLast);
  QCOMPARE(k.Ordner(), QStringList{});
  dienst.BereiteVor(k.Datei());
  QTRY_VERIFY_WITH_TIMEOUT(dienst.VorbereitungFertig(k.Datei()), kBeiLast);
  const QStringList vorbereitet = k.Ordner();
  QCOMPARE(vorbereitet.size(), 1);
  dienst.VorDemSchreiben(k.Datei(), TSicherungsAnlass::VieleEintraege);
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 1);
  QCOMPARE(ListeSicherungen(k.Datei())[0].anlass, TSicherungsAnlass::VieleEintraege);
  QCOMPARE(k.Ordner().size(), 1);
  // Written by another program after the copy was made: not that state any more.
  dienst.BereiteVor(k.Datei());
  QTRY_VERIFY_WITH_TIMEOUT(dienst.VorbereitungFertig(k.Datei()), kBeiLast);
  k.Aendere(QStringLiteral("INSERT INTO TAGEBUCH VALUES (9, '2024-05-09', 1, 'neu')"));
  dienst.VorDemSchreiben(k.Datei(), TSicherungsAnlass::VieleEintraege);
  const QList<TSicherung> liste = ListeSicherungen(k.Datei());
  QCOMPARE(liste.size(), 2);
  QCOMPARE(k.Reihen(liste[0].datei), k.Reihen(k.Datei()));
  QCOMPARE(k.Ordner().size(), 2);
  // A write before it is done gets a fresh copy; the one made ahead goes.
  k.Aendere(QStringLiteral("INSERT INTO TAGEBUCH VALUES (10, '2024-05-10', 1, 'noch eins')"));
  dienst.BereiteVor(k.Datei());
  dienst.VorDemSchreiben(k.Datei(), TSicherungsAnlass::VieleEintraege);
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 3);
  QTRY_VERIFY_WITH_TIMEOUT(dienst.Aufgeraeumt(), kBeiLast);
  QCOMPARE(k.Ordner().size(), 3);
}

void TestSicherung::wiederherstellen() {
  TSicherungsKalender k;
  const QStringList vorher = k.Reihen(k.Datei());
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  k.Aendere(QStringLiteral("DELETE FROM TAGEBUCH WHERE TAGINDEX = 1"));
  const QStringList geaendert = k.Reihen(k.Datei());
  QVERIFY(::chmod(QFile::encodeName(k.Datei()).constData(), 0640) == 0);
  StelleWiederHer(k.Datei(), kopie, {}, JETZT.addSecs(60));
  QCOMPARE(k.Reihen(k.Datei()), vorher);
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(k.Datei()).constData(), &st), 0);
  QCOMPARE(st.st_mode & 0777, 0640u);
  // The replaced state was kept first.
  const QList<TSicherung> liste = ListeSicherungen(k.Datei());
  QCOMPARE(liste.size(), 2);
  QCOMPARE(k.Reihen(liste[0].datei), geaendert);
  QVERIFY(!QDir(k.dir.path()).entryList(QDir::Hidden | QDir::Files).join(' ').contains(".teil"));
}

// The rotation a copy triggers never deletes that copy, even beside one named in the future
// (a clock set back, a copy from another computer), nor the copy a restore brings back.
void TestSicherung::rotationSchuetzt_data() {
  QTest::addColumn<bool>("zukunft");
  QTest::addColumn<bool>("wiederherstellen");
  QTest::newRow("copy beside one from the future") << true << false;
  QTest::newRow("restore of the only copy kept") << false << true;
  QTest::newRow("restore beside one from the future") << true << true;
}

void TestSicherung::rotationSchuetzt() {
  QFETCH(bool, zukunft);
  QFETCH(bool, wiederherstellen);
  TSicherungsKalender k;
  const TSicherungsRegel nurEine{true, 1, 0, 0, 0};
  const QString alt = ErstelleSicherung(k.Datei(), nurEine, JETZT);
  const QStringList vorher = k.Reihen(alt);
  const QString spaeter = SicherungsOrdner(k.Datei()) + "/2099-01-01_00-00-00-000.db";
  if (zukunft) QVERIFY(QFile::copy(alt, spaeter));
  k.Aendere(QStringLiteral("DELETE FROM TAGEBUCH WHERE TAGINDEX = 1"));
  const QStringList geaendert = k.Reihen(k.Datei());
  if (!wiederherstellen) {
    const QString neu = ErstelleSicherung(k.Datei(), nurEine, JETZT.addSecs(60));
    QVERIFY(QFile::exists(neu));
    QCOMPARE(k.Reihen(neu), geaendert);
    // Counted as made now, the one from the future is older than the copy just made.
    QCOMPARE(k.Ordner(), QStringList{QFileInfo(neu).fileName()});
    return;
  }
  // Ten failed attempts before, each with its safety copy, do not push it out either.
  for (int i = 1; i <= 10; ++i) {
    StelleWiederHer(k.Datei(), alt, nurEine, JETZT.addSecs(qint64{60} * i));
    QVERIFY2(QFile::exists(alt), qPrintable(QString::number(i)));
    QCOMPARE(k.Reihen(k.Datei()), vorher);
    k.Aendere(QStringLiteral("DELETE FROM TAGEBUCH WHERE TAGINDEX = 2"));
  }
}

// A copy the program makes on its own is not made again when nothing changed since the newest:
// each run copies before its first write and at its close, and the next run's first copy would
// push the older states out of the ten kept.
void TestSicherung::gleicherStandKeineNeueKopie() {
  TSicherungsKalender k;
  const QString erste = ErstelleSicherung(k.Datei(), {}, JETZT, nullptr, {}, true);
  QCOMPARE(ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(60), nullptr, {}, true), erste);
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 1);
  // Asked for by the user: made.
  const QString zweite = ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(120));
  QVERIFY(zweite != erste);
  QCOMPARE(ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(180), nullptr, {}, true), zweite);
  // Written since, by anyone: a new copy.
  k.Aendere(QStringLiteral("DELETE FROM TAGEBUCH WHERE TAGINDEX = 1"));
  const QString dritte = ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(240), nullptr, {}, true);
  QVERIFY(dritte != zweite);
  QCOMPARE(k.Reihen(dritte), k.Reihen(k.Datei()));
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 3);
}

void TestSicherung::beschaedigtenWiederherstellen() {
  TSicherungsKalender k;
  const QStringList vorher = k.Reihen(k.Datei());
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  QFile f(k.Datei());
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray("SQLite format 3") + QByteArray(3000, '\0'));
  f.close();
  const QByteArray kaputt = Pruefsumme(k.Datei());
  StelleWiederHer(k.Datei(), kopie, {}, JETZT.addSecs(60));
  QCOMPARE(k.Reihen(k.Datei()), vorher);
  QCOMPARE(Pruefsumme(SicherungsOrdner(k.Datei()) +
                      QStringLiteral("/2026-12-16_12-01-00-000.beschaedigt")),
           kaputt);
}

// The damaged state of an encrypted calendar is kept as its bytes on disk, the damaged page
// among them, never decrypted; the backup put in its place opens with the passphrase.
void TestSicherung::beschaedigtenVerschluesseltenWiederherstellen() {
  TSicherungsKalender k;
  const QByteArray marke = QByteArrayLiteral("Holunderbluete");
  k.Aendere(QStringLiteral("UPDATE TAGEBUCH SET EREIGNIS = EREIGNIS || ' Holunderbluete'"));
  const QStringList vorher = k.Reihen(k.Datei());
  SchreibeKalenderNeu(k.Datei(), TKalenderGeheimnis::AusPasswort("pw"));
  QCOMPARE(VerschluesselteReihen(k.Datei()), vorher);
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  // One bit of the page of the entries.
  QByteArray kaputt = Inhalt(k.Datei());
  QVERIFY(!kaputt.contains(marke));
  kaputt[4096 + 1000] = char(kaputt[4096 + 1000] ^ 0x10);
  {
    QFile f(k.Datei());
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(kaputt) == kaputt.size());
  }
  QVERIFY(!PruefeKalender(k.Datei()).isEmpty());
  try {
    StelleWiederHer(k.Datei(), kopie, {}, JETZT.addSecs(60));
  } catch (const EZfFehler& e) {
    QFAIL(qPrintable(e.text()));
  }
  const QByteArray bewahrt =
      Inhalt(SicherungsOrdner(k.Datei()) + QStringLiteral("/2026-12-16_12-01-00-000.beschaedigt"));
  QCOMPARE(bewahrt.size(), kaputt.size());
  QVERIFY(bewahrt == kaputt);
  KryptoVfs::VergissAlle();
  KryptoVfs::Setze(k.Datei(), TKalenderGeheimnis::AusPasswort("pw"));
  QCOMPARE(VerschluesselteReihen(k.Datei()), vorher);
  QCOMPARE(PruefeKalender(k.Datei()), QString());
  KryptoVfs::VergissAlle();
}

// A journal of another encrypted calendar beside this one, which the file layer refuses: the
// restore says so and leaves both files and the backups as they were.
void TestSicherung::fremdesJournalNichtUeberschrieben() {
  TSicherungsKalender k;
  const QString andere = k.Pfad(QStringLiteral("b.db"));
  QVERIFY(QFile::copy(k.Datei(), andere));
  SchreibeKalenderNeu(andere, TKalenderGeheimnis::AusPasswort("pw"));
  SchreibeKalenderNeu(k.Datei(), TKalenderGeheimnis::AusPasswort("pw"));
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  const QString journal = k.Datei() + QStringLiteral("-journal");
  FremdesHeissesJournal(andere, journal);
  if (QTest::currentTestFailed()) return;
  const QByteArray kalender = Inhalt(k.Datei());
  const QByteArray fremd = Inhalt(journal);
  const QStringList ordner = k.Ordner();
  QString fehler;
  try {
    StelleWiederHer(k.Datei(), kopie, {}, JETZT.addSecs(60));
  } catch (const EZfFehler& e) {
    fehler = e.text();
  }
  QVERIFY2(fehler.startsWith(QStringLiteral("Der Kalender wurde nicht wiederhergestellt.\r\nNeben "
                                            "dem Kalender liegt das Journal „") +
                             journal + QStringLiteral("“, das nicht zu ihm gehört")),
           qPrintable(fehler));
  QVERIFY(Inhalt(k.Datei()) == kalender);
  QVERIFY(Inhalt(journal) == fremd);
  QCOMPARE(k.Ordner(), ordner);
  KryptoVfs::VergissAlle();
}

void TestSicherung::beschaedigteSicherungNichtEingespielt() {
  TSicherungsKalender k;
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  Beschaedige(kopie);
  QFile f(kopie);
  QVERIFY(f.open(QIODevice::ReadWrite));
  f.seek(100);
  f.write(QByteArray(1000, '\x33'));
  f.close();
  const QByteArray vorher = Pruefsumme(k.Datei());
  QVERIFY_THROWS_EXCEPTION(EZfFehler, StelleWiederHer(k.Datei(), kopie, {}, JETZT.addSecs(60)));
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
}

void TestSicherung::regelAusKonfiguration() {
  TSicherungsKalender k;
  const QString konfig = k.Pfad(QStringLiteral("Zeitfalke.xml"));
  QCOMPARE(LeseSicherungsRegel(konfig), TSicherungsRegel{});
  QVERIFY(!QFile::exists(konfig));
  // The defaults are written where the user finds them.
  ErgaenzeSicherungsRegel(konfig, {});
  QFile f(konfig);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  f.close();
  QVERIFY2(text.contains("Aktiv=\"True\"") && text.contains("Monate=\"12\""), text.constData());
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(
      "<?xml version=\"1.0\"?>\n<CONFIG>\n  <Sicherung Aktiv=\"False\" Anzahl=\"3\" "
      "Tage=\"-4\" Wochen=\"x\" Monate=\"24\"/>\n</CONFIG>\n");
  f.close();
  QCOMPARE(LeseSicherungsRegel(konfig), (TSicherungsRegel{false, 3, 0, 5, 24}));
}

// ---------------------------------------------------------------- progress and stopping

void TestSicherung::sicherungMitFortschritt() {
  TSicherungsKalender k;
  Vergroessere(k);
  TFortschrittsProtokoll f;
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT, &f);
  // The pages of the calendar, in several steps, up to the last.
  QVERIFY(f.Vollstaendig(SICHERN));
  QCOMPARE(f.Von(SICHERN).last().gesamt,
           Zeilen(k.Datei(), QStringLiteral("PRAGMA page_count")).value(0).toLongLong());
  QVERIFY(f.Von(SICHERN).size() > 2);
  QCOMPARE(k.Reihen(kopie), k.Reihen(k.Datei()));
}

void TestSicherung::sicherungAbbrechen_data() {
  QTest::addColumn<QString>("schritt");
  QTest::addColumn<double>("anteil");
  QTest::newRow("before the first page") << SICHERN << 0.0;
  QTest::newRow("half-way") << SICHERN << 0.5;
  QTest::newRow("after the last page") << SICHERN << 1.0;
}

void TestSicherung::sicherungAbbrechen() {
  QFETCH(QString, schritt);
  QFETCH(double, anteil);
  TSicherungsKalender k;
  Vergroessere(k);
  ErstelleSicherung(k.Datei(), {}, JETZT);
  const QStringList vorher = k.Ordner();
  const QByteArray kalender = Pruefsumme(k.Datei());
  TFortschrittsProtokoll f;
  f.schritt = schritt;
  f.anteil = anteil;
  QVERIFY_THROWS_EXCEPTION(EAbgebrochen, ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(60), &f));
  // Nothing half-made, nothing rotated away, the calendar untouched.
  QCOMPARE(k.Ordner(), vorher);
  QCOMPARE(Pruefsumme(k.Datei()), kalender);
  ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(120));
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 2);
}

// The state a connection still reads is copied, then checked; stopped in either, no file.
void TestSicherung::sicherungAusVerbindungAbbrechen() {
  TSicherungsKalender k;
  Vergroessere(k);
  sqlite3* h = nullptr;
  QCOMPARE(
      sqlite3_open_v2(QFile::encodeName(k.Datei()).constData(), &h, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  for (const QString& schritt : {SICHERN, PRUEFEN}) {
    TFortschrittsProtokoll f;
    f.schritt = schritt;
    f.anteil = 0.5;
    QVERIFY_THROWS_EXCEPTION(EAbgebrochen, ErstelleSicherungAus(h, k.Datei(), {}, JETZT, &f));
    QVERIFY(!f.Von(schritt).isEmpty());
    QCOMPARE(k.Ordner(), QStringList());
  }
  TFortschrittsProtokoll f;
  const QString kopie = ErstelleSicherungAus(h, k.Datei(), {}, JETZT, &f);
  QVERIFY(f.Vollstaendig(SICHERN));
  QVERIFY(!f.Von(PRUEFEN).isEmpty());
  QCOMPARE(k.Reihen(kopie), k.Reihen(k.Datei()));
  sqlite3_close(h);
}

void TestSicherung::wiederherstellenAbbrechen_data() {
  QTest::addColumn<QString>("schritt");
  QTest::addColumn<double>("anteil");
  QTest::addColumn<int>("sicherungenDanach");
  QTest::newRow("while the backup is checked") << PRUEFEN << 0.0 << 1;
  QTest::newRow("while the current state is kept") << SICHERN << 0.5 << 1;
  // The copy of the current state is finished then, a good copy like any other.
  QTest::newRow("after the last byte") << WIEDERHERSTELLEN << 1.0 << 2;
}

void TestSicherung::wiederherstellenAbbrechen() {
  QFETCH(QString, schritt);
  QFETCH(double, anteil);
  QFETCH(int, sicherungenDanach);
  TSicherungsKalender k;
  Vergroessere(k);
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  k.Aendere(QStringLiteral("DELETE FROM TAGEBUCH WHERE TAGINDEX = 1"));
  const QByteArray vorher = Pruefsumme(k.Datei());
  const QStringList neben = QDir(k.dir.path()).entryList(QDir::Files | QDir::Hidden);
  TFortschrittsProtokoll f;
  f.schritt = schritt;
  f.anteil = anteil;
  try {
    StelleWiederHer(k.Datei(), kopie, {}, JETZT.addSecs(60), &f);
    QFAIL("not stopped");
  } catch (const EAbgebrochen& e) {
    QCOMPARE(
        e.text(),
        QStringLiteral("Die Wiederherstellung wurde abgebrochen; der Kalender ist unverändert."));
  }
  QVERIFY(!f.Von(schritt).isEmpty());
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  QCOMPARE(QDir(k.dir.path()).entryList(QDir::Files | QDir::Hidden), neben);
  QCOMPARE(ListeSicherungen(k.Datei()).size(), sicherungenDanach);
  for (const QString& datei : k.Ordner()) QVERIFY2(!datei.startsWith('.'), qPrintable(datei));
}

void TestSicherung::kopieSpeichernAbbrechen() {
  TSicherungsKalender k;
  Vergroessere(k);
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  const QString ziel = k.Pfad(QStringLiteral("ziel.db"));
  QFile alt(ziel);
  QVERIFY(alt.open(QIODevice::WriteOnly));
  alt.write("alt");
  alt.close();
  const QStringList neben = QDir(k.dir.path()).entryList(QDir::Files | QDir::Hidden);
  TFortschrittsProtokoll f;
  f.anteil = 0.5;
  QVERIFY_THROWS_EXCEPTION(EAbgebrochen, SpeichereKopie(kopie, ziel, &f));
  QCOMPARE(QDir(k.dir.path()).entryList(QDir::Files | QDir::Hidden), neben);
  QVERIFY(alt.open(QIODevice::ReadOnly));
  QCOMPARE(alt.readAll(), QByteArray("alt"));
  alt.close();
  TFortschrittsProtokoll ganz;
  SpeichereKopie(kopie, ziel, &ganz);
  QVERIFY(ganz.Vollstaendig(ganz.staende.value(0).text));
  QCOMPARE(Pruefsumme(ziel), Pruefsumme(kopie));
}

void TestSicherung::ordnerNichtUnserer_data() {
  QTest::addColumn<QString>("verweis");  // which of our folders is a link, below the data folder
  QTest::newRow("Sicherungen") << "quarzo/Zeitfalke/Sicherungen";
  QTest::newRow("Ordner des Kalenders") << "";
}

// A link in place of one of our folders is refused with a clear reason. Followed, the folder
// it points to (another user's, say) got mode 0700 and its backup-named files were rotated
// away, as root too.
void TestSicherung::ordnerNichtUnserer() {
  QFETCH(QString, verweis);
  TSicherungsKalender k;
  const QString daten = k.Pfad(QStringLiteral("daten"));
  if (verweis.isEmpty()) verweis = QDir(daten).relativeFilePath(SicherungsOrdner(k.Datei()));
  const QString fremd = k.Pfad(QStringLiteral("fremd"));
  QVERIFY(QDir().mkpath(fremd));
  const QString alt = fremd + QStringLiteral("/2020-01-01_00-00-00-000.db");
  QVERIFY(QFile::copy(k.Datei(), alt));
  QCOMPARE(::chmod(QFile::encodeName(fremd).constData(), 01777), 0);
  QVERIFY(QDir().mkpath(QFileInfo(daten + '/' + verweis).absolutePath()));
  QVERIFY(QFile::link(fremd, daten + '/' + verweis));
  const QByteArray vorher = Pruefsumme(alt);
  try {
    ErstelleSicherung(k.Datei(), {true, 0, 0, 0, 0}, JETZT);
    QFAIL("a copy was made through the link");
  } catch (const EZfFehler& e) {
    QVERIFY2(e.text().contains("Der Ordner „" + daten + '/' + verweis +
                               "“ ist ein symbolischer Verweis."),
             qPrintable(e.text()));
  }
  QCOMPARE(Modus(fremd), 01777);
  QCOMPARE(Pruefsumme(alt), vorher);
  QCOMPARE(QDir(fremd).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{"2020-01-01_00-00-00-000.db"});
  // Nor is anything there listed as a copy to restore.
  QVERIFY(ListeSicherungen(k.Datei()).isEmpty());
  QVERIFY(!NeuesteSicherung(k.Datei()).isValid());
}

// What else lies in the folder with a name like a copy's is no copy: neither listed (it showed
// with "?") nor counted nor deleted by the rotation; a future-dated one no longer pushes the
// real copies out.
void TestSicherung::fremdeDateienImOrdner() {
  TSicherungsKalender k;
  const QString erste = ErstelleSicherung(k.Datei(), {}, JETZT);
  const QString ordner = SicherungsOrdner(k.Datei());
  const auto datei = [&ordner](const QString& name, const QByteArray& inhalt) {
    QFile f(ordner + '/' + name);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write");
    f.write(inhalt);
  };
  datei("2030-01-01_00-00-00-000.db", "kein Kalender");
  datei("2026-12-16_12-30-00-000-kopie.db", "");
  QVERIFY(QFile::copy(erste, ordner + "/2026-12-16_12-40-00-000-kopie.db"));
  QVERIFY(QFile::link(k.Datei(), ordner + "/2026-12-16_12-50-00-000.db"));
  QCOMPARE(::mkfifo(QFile::encodeName(ordner + "/2026-12-16_12-55-00-000.db").constData(), 0600),
           0);
  {
    // A database of another program.
    sqlite3* h = nullptr;
    QCOMPARE(
        sqlite3_open(QFile::encodeName(ordner + "/2026-12-16_12-45-00-000.db").constData(), &h),
        SQLITE_OK);
    sqlite3_exec(h, "CREATE TABLE TAGEBUCH(x); PRAGMA user_version = 7;", nullptr, nullptr,
                 nullptr);
    sqlite3_close(h);
  }
  const QStringList fremde{"2026-12-16_12-30-00-000-kopie.db", "2026-12-16_12-40-00-000-kopie.db",
                           "2026-12-16_12-45-00-000.db",       "2026-12-16_12-50-00-000.db",
                           "2026-12-16_12-55-00-000.db",       "2030-01-01_00-00-00-000.db"};
  const QString zweite = ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(1));
  QList<TSicherung> liste = ListeSicherungen(k.Datei());
  QCOMPARE(liste.size(), 2);
  QCOMPARE(liste[0].datei, zweite);
  QCOMPARE(liste[1].datei, erste);
  QCOMPARE(NeuesteSicherung(k.Datei()), JETZT.addSecs(1));
  // Only one is kept: the newest copy, never a stranger in its place; the strangers stay.
  const QString dritte = ErstelleSicherung(k.Datei(), {true, 1, 0, 0, 0}, JETZT.addSecs(2));
  liste = ListeSicherungen(k.Datei());
  QCOMPARE(liste.size(), 1);
  QCOMPARE(liste[0].datei, dritte);
  QStringList da = k.Ordner();
  da.removeOne(QFileInfo(dritte).fileName());
  QCOMPARE(da, fremde);
  QCOMPARE(k.Reihen(k.Datei()).size(), 2);
}

// With the umask 000 our folders and copies still are the user's alone, and a calendar
// restored or saved to a new file gets a new calendar's mode (0644 less the umask), one
// replacing a file keeps that file's mode.
void TestSicherung::dateirechteOhneUmask() {
  TSicherungsKalender k;
  const mode_t maske = ::umask(0);
  const QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  const QString neu = k.Pfad(QStringLiteral("neu.db"));
  StelleWiederHer(neu, kopie, {}, JETZT.addSecs(1));
  const QString gespeichert = k.Pfad(QStringLiteral("gespeichert.db"));
  SpeichereKopie(kopie, gespeichert);
  const QString privat = k.Pfad(QStringLiteral("privat.db"));
  SpeichereKopie(kopie, privat);
  QCOMPARE(::chmod(QFile::encodeName(privat).constData(), 0600), 0);
  SpeichereKopie(kopie, privat);
  ::umask(maske);
  for (QString o = SicherungsOrdner(k.Datei()); o != k.Pfad(QStringLiteral("daten"));
       o = QFileInfo(o).path())
    QVERIFY2(Modus(o) == 0700, qPrintable(o));
  QCOMPARE(Modus(kopie), 0600);
  QCOMPARE(Modus(neu), 0644);
  QCOMPARE(k.Reihen(neu), k.Reihen(k.Datei()));
  QCOMPARE(Modus(gespeichert), 0644);
  QCOMPARE(Modus(privat), 0600);
}

// ---------------------------------------------------------------- space

// Copies made one a second, each after the calendar grew by the KiB given (0: unchanged); which
// are kept, newest first, under the rule's count and space.
void TestSicherung::speicherplatz_data() {
  QTest::addColumn<QList<int>>("wachstum");
  QTest::addColumn<int>("anzahl");
  QTest::addColumn<int>("maxMB");
  QTest::addColumn<QString>("behalten");
  // About 280 KiB each: three fit into 1 MiB, four do not; the oldest go.
  QTest::newRow("Platz vor Regel") << QList<int>{250, 0, 0, 0, 0} << 10 << 1 << "11100";
  QTest::newRow("Regel vor Platz") << QList<int>{250, 0, 0, 0, 0} << 2 << 1 << "11000";
  QTest::newRow("Platz reicht") << QList<int>{250, 0, 0, 0, 0} << 10 << 2 << "11111";
  // The newest stays whatever it takes; nothing older fits beside it.
  QTest::newRow("neueste allein zu groß") << QList<int>{0, 0, 0, 1100} << 10 << 1 << "1000";
  QTest::newRow("0 ist die Vorgabe") << QList<int>{250, 0, 0, 0, 0} << 10 << 0 << "11111";
}

void TestSicherung::speicherplatz() {
  QFETCH(QList<int>, wachstum);
  QFETCH(int, anzahl);
  QFETCH(int, maxMB);
  QFETCH(QString, behalten);
  TSicherungsKalender k;
  const TSicherungsRegel regel{true, anzahl, 0, 0, 0, maxMB};
  QStringList kopien;
  for (int i = 0; i < wachstum.size(); ++i) {
    Fuelle(k, wachstum[i]);
    kopien.prepend(QFileInfo(ErstelleSicherung(k.Datei(), regel, JETZT.addSecs(i))).fileName());
  }
  QStringList erwartet;
  for (int i = 0; i < kopien.size(); ++i)
    if (behalten[i] == QLatin1Char('1')) erwartet << kopien[i];
  QCOMPARE(Namen(ListeSicherungen(k.Datei())), erwartet.join(QLatin1Char(' ')));
}

// A restore keeps the copy it brings back and the copy of the state it replaces, however little
// space is left: the older copies between them go.
void TestSicherung::speicherplatzSchuetzt() {
  TSicherungsKalender k;
  const TSicherungsRegel regel{true, 10, 0, 0, 0, 1};
  Fuelle(k, 250);
  const QString a = ErstelleSicherung(k.Datei(), regel, JETZT);
  const QString b = ErstelleSicherung(k.Datei(), regel, JETZT.addSecs(1));
  const QString c = ErstelleSicherung(k.Datei(), regel, JETZT.addSecs(2));
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 3);
  k.Aendere(QStringLiteral("DELETE FROM TAGEBUCH WHERE TAGINDEX = 1"));
  StelleWiederHer(k.Datei(), a, regel, JETZT.addSecs(3));
  const QList<TSicherung> liste = ListeSicherungen(k.Datei());
  QCOMPARE(liste.size(), 3);
  QCOMPARE(liste[0].anlass, TSicherungsAnlass::Wiederherstellen);
  QCOMPARE(liste[1].datei, c);
  QCOMPARE(liste[2].datei, a);
  QVERIFY(!QFile::exists(b));
}

void TestSicherung::platzAusKonfiguration_data() {
  QTest::addColumn<QByteArray>("knoten");
  QTest::addColumn<int>("maxMB");
  QTest::addColumn<QByteArray>("danach");  // the node after the rule was completed
  const QByteArray ohne = R"(<Sicherung Aktiv="True" Anzahl="3"/>)";
  QTest::newRow("fehlt") << ohne << 4096
                         << QByteArray(R"(<Sicherung Aktiv="True" Anzahl="3" MaxMB="4096"/>)");
  QTest::newRow("gesetzt") << QByteArray(R"(<Sicherung Aktiv="True" MaxMB="200"/>)") << 200
                           << QByteArray(R"(<Sicherung Aktiv="True" MaxMB="200"/>)");
  QTest::newRow("0") << QByteArray(R"(<Sicherung Aktiv="True" MaxMB="0"/>)") << 4096
                     << QByteArray(R"(<Sicherung Aktiv="True" MaxMB="0"/>)");
  QTest::newRow("negativ") << QByteArray(R"(<Sicherung MaxMB="-5"/>)") << 4096 << QByteArray();
  QTest::newRow("keine Zahl") << QByteArray(R"(<Sicherung MaxMB="viel"/>)") << 4096 << QByteArray();
  QTest::newRow("zu groß") << QByteArray(R"(<Sicherung MaxMB="99999999"/>)") << 1024 * 1024
                           << QByteArray();
}

// The space is read from the node "Sicherung" beside the counts, and a rule written before it
// existed gets it added, the rest untouched, so the user finds it there.
void TestSicherung::platzAusKonfiguration() {
  QFETCH(QByteArray, knoten);
  QFETCH(int, maxMB);
  QFETCH(QByteArray, danach);
  TSicherungsKalender k;
  const QString konfig = k.Pfad(QStringLiteral("Zeitfalke.xml"));
  const auto schreibe = [&konfig](const QByteArray& text) {
    QFile f(konfig);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<?xml version=\"1.0\"?>\n<CONFIG>\n  " + text + "\n</CONFIG>\n");
  };
  schreibe(knoten);
  const TSicherungsRegel regel = LeseSicherungsRegel(konfig);
  QCOMPARE(regel.maxMB, maxMB);
  QCOMPARE(regel.MaxBytes(), qint64(maxMB) * 1024 * 1024);
  if (danach.isEmpty()) return;
  ErgaenzeSicherungsRegel(konfig, regel);
  QFile f(konfig);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll().simplified();
  QVERIFY2(text.contains(danach), text.constData());
  QCOMPARE(LeseSicherungsRegel(konfig), regel);
}

// ---------------------------------------------------------------- reasons

void TestSicherung::anlassImNamen_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("kopie");
  QTest::addColumn<QString>("anlass");
  QTest::newRow("ohne Anlass (alt)") << "2026-12-16_10-00-00-000.db" << true << "unbekannt";
  QTest::newRow("ohne Anlass, zweite") << "2026-12-16_10-00-00-000-2.db" << true << "unbekannt";
  QTest::newRow("mit Anlass") << "2026-12-16_10-00-00-000.schreiben.db" << true
                              << "vor dem Schreiben";
  QTest::newRow("mit Anlass, dritte")
      << "2026-12-16_10-00-00-000-3.vonhand.db" << true << "von Hand";
  QTest::newRow("fremder Zusatz") << "2026-12-16_10-00-00-000.kopie.db" << false << "";
  QTest::newRow("groß geschrieben") << "2026-12-16_10-00-00-000.Import.db" << false << "";
  QTest::newRow("Nummer nach dem Anlass") << "2026-12-16_10-00-00-000.import-2.db" << false << "";
  QTest::newRow("Nummer 1") << "2026-12-16_10-00-00-000-1.import.db" << false << "";
  QTest::newRow("leerer Anlass") << "2026-12-16_10-00-00-000..db" << false << "";
  QTest::newRow("zwei Anlässe") << "2026-12-16_10-00-00-000.import.schreiben.db" << false << "";
  QTest::newRow("versteckt") << ".2026-12-16_10-00-00-000.import.db" << false << "";
}

// Only names the program gives are copies: listed with their reason, and rotated; a copy made
// before reasons were kept is one as before.
void TestSicherung::anlassImNamen() {
  QFETCH(QString, name);
  QFETCH(bool, kopie);
  QFETCH(QString, anlass);
  TSicherungsKalender k;
  const QString pfad = SicherungsOrdner(k.Datei()) + QLatin1Char('/') + name;
  QVERIFY(QFile::rename(ErstelleSicherung(k.Datei(), {}, JETZT), pfad));
  const QList<TSicherung> liste = ListeSicherungen(k.Datei());
  QCOMPARE(liste.size(), kopie ? 1 : 0);
  if (kopie) {
    QCOMPARE(liste[0].datei, pfad);
    QCOMPARE(AnlassText(liste[0].anlass), anlass);
  }
  ErstelleSicherung(k.Datei(), {true, 0, 0, 0, 0}, JETZT.addSecs(1));
  QCOMPARE(QFile::exists(pfad), !kopie);
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 1);
}

// Each way a copy comes about keeps its reason; a copy not made again because nothing changed
// keeps the one it has.
void TestSicherung::anlassJeGelegenheit() {
  TSicherungsKalender k;
  const auto neueste = [&k] { return ListeSicherungen(k.Datei()).value(0); };
  const QString hand =
      ErstelleSicherung(k.Datei(), {}, JETZT, nullptr, {}, false, TSicherungsAnlass::VonHand);
  QCOMPARE(QFileInfo(hand).fileName(), QStringLiteral("2026-12-16_12-00-00-000.vonhand.db"));
  k.Aendere(QStringLiteral("INSERT INTO TAGEBUCH VALUES (9, '2024-05-09', 1, 'x')"));
  // In the same millisecond with another reason: the next number, so it counts as the later.
  const QString schreiben =
      ErstelleSicherung(k.Datei(), {}, JETZT, nullptr, {}, true, TSicherungsAnlass::Schreiben);
  QCOMPARE(QFileInfo(schreiben).fileName(),
           QStringLiteral("2026-12-16_12-00-00-000-2.schreiben.db"));
  QCOMPARE(Namen(ListeSicherungen(k.Datei())),
           QStringLiteral("2026-12-16_12-00-00-000-2.schreiben.db "
                          "2026-12-16_12-00-00-000.vonhand.db"));
  QCOMPARE(ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(1), nullptr, {}, true,
                             TSicherungsAnlass::Import),
           schreiben);
  QCOMPARE(neueste().anlass, TSicherungsAnlass::Schreiben);

  k.Aendere(QStringLiteral("DELETE FROM TAGEBUCH WHERE TAGINDEX = 9"));
  StelleWiederHer(k.Datei(), schreiben, {}, JETZT.addSecs(60));
  QCOMPARE(neueste().anlass, TSicherungsAnlass::Wiederherstellen);

  sqlite3* h = nullptr;
  QCOMPARE(
      sqlite3_open_v2(QFile::encodeName(k.Datei()).constData(), &h, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  ErstelleSicherungAus(h, k.Datei(), {}, JETZT.addSecs(120));
  sqlite3_close(h);
  QCOMPARE(neueste().anlass, TSicherungsAnlass::VonAussenErsetzt);

  // The service, for the writes of a session.
  SetzeUhr(JETZT.addSecs(180).toLocalTime());
  {
    TSicherungsDienst dienst({});
    const auto schreibe = [&](TSicherungsAnlass anlass) {
      k.Aendere(QStringLiteral("UPDATE TAGEBUCH SET EREIGNIS = EREIGNIS || '!'"));
      dienst.VorDemSchreiben(k.Datei(), anlass);
    };
    schreibe(TSicherungsAnlass::Schreiben);
    QCOMPARE(neueste().anlass, TSicherungsAnlass::Schreiben);
    const int bisher = int(ListeSicherungen(k.Datei()).size());
    schreibe(TSicherungsAnlass::Schreiben);  // not the first write: no copy
    QCOMPARE(ListeSicherungen(k.Datei()).size(), bisher);
    schreibe(AnlassVor(TSchreibArt::Import));
    QCOMPARE(neueste().anlass, TSicherungsAnlass::Import);
    schreibe(AnlassVor(TSchreibArt::Zusammenfuehren));
    QCOMPARE(neueste().anlass, TSicherungsAnlass::Zusammenfuehren);
    k.Aendere(QStringLiteral("UPDATE TAGEBUCH SET EREIGNIS = EREIGNIS || '?'"));
    dienst.Verlassen(k.Datei());
    dienst.WarteAufAlle();
    QCOMPARE(neueste().anlass, TSicherungsAnlass::Schliessen);
    QCOMPARE(k.Reihen(neueste().datei), k.Reihen(k.Datei()));
  }
  SetzeUhr(QDateTime());
}

// ---------------------------------------------------------------- write errors

void TestSicherung::kopieSpeichernSchreibfehler_data() {
  QTest::addColumn<QString>("fall");
  QTest::addColumn<QString>("meldung");  // {Z}: the target, {S}: the copy
  QTest::newRow("Datei zu groß") << "voll"
                                 << "Die Kopie „{Z}“ kann nicht geschrieben werden: Die Datei "
                                    "wird größer, als das System einer Datei erlaubt.";
  QTest::newRow("Ordner schreibgeschützt")
      << "schreibgeschuetzt"
      << "Die Kopie „{Z}“ kann nicht geschrieben werden: Keine Berechtigung.";
  QTest::newRow("Ordner fehlt") << "fehlt"
                                << "Die Kopie „{Z}“ kann nicht geschrieben werden: Die Datei oder "
                                   "der Ordner existiert nicht.";
  QTest::newRow("Sicherung fehlt") << "quelle"
                                   << "Die Sicherung „{S}“ kann nicht gelesen werden: Die Datei "
                                      "oder der Ordner existiert nicht.";
}

// A copy saved where it cannot be written says why in German (Qt's English words, or "Unknown
// error", before), and leaves nothing behind.
void TestSicherung::kopieSpeichernSchreibfehler() {
  QFETCH(QString, fall);
  QFETCH(QString, meldung);
  TSicherungsKalender k;
  Vergroessere(k);
  QString kopie = ErstelleSicherung(k.Datei(), {}, JETZT);
  const QString ordner = k.Pfad(QStringLiteral("ziel"));
  QVERIFY(fall == QLatin1String("fehlt") || QDir().mkpath(ordner));
  const QString ziel = ordner + QStringLiteral("/kopie.db");
  if (fall == QLatin1String("quelle")) kopie = k.Pfad(QStringLiteral("weg.db"));
  if (fall == QLatin1String("schreibgeschuetzt"))
    QVERIFY(QFile::setPermissions(ordner, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  const QString text = ImKind(
      [&] {
        try {
          SpeichereKopie(kopie, ziel);
          return QStringLiteral("gespeichert");
        } catch (const EZfFehler& e) {
          return e.text();
        }
      },
      fall == QLatin1String("voll") ? rlim_t(QFileInfo(kopie).size() / 2) : 0,
      fall == QLatin1String("schreibgeschuetzt"));
  QFile::setPermissions(ordner,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QCOMPARE(
      text,
      QString(meldung).replace(QStringLiteral("{Z}"), ziel).replace(QStringLiteral("{S}"), kopie));
  QCOMPARE(QDir(ordner).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestSicherung)
// Every copy of an encrypted calendar is encrypted with its key: the backup, the copy made
// ahead of a bulk change, the state kept when another file replaced it, and a copy saved
// elsewhere. Each opens with the passphrase alone and holds no word of the entries.
void TestSicherung::verschluesselteKopien() {
  TSicherungsKalender k;
  k.Eintrag(QDate(2024, 5, 1), 3, QStringLiteral("Zaunkönigsnest"));
  k.store.SchliesseKalender();
  SchreibeKalenderNeu(k.Datei(), TKalenderGeheimnis::AusPasswort("pw"));
  QVERIFY(k.store.OeffneKalender());
  QStringList kopien{ErstelleSicherung(k.Datei(), {}, JETZT)};
  const TVorbereiteteSicherung vorher = BereiteSicherungVor(k.Datei(), JETZT.addSecs(1));
  kopien << vorher.datei;
  kopien << ErstelleSicherungAus(Tkdmod::Handle(kdmod->kalConn()), k.Datei(), {}, JETZT.addSecs(2));
  const QString gespeichert = k.Pfad(QStringLiteral("gespeichert.db"));
  SpeichereKopie(kopien.first(), gespeichert);
  kopien << gespeichert;
  k.store.SchliesseKalender();
  KryptoVfs::VergissAlle();
  for (const QString& d : std::as_const(kopien)) {
    QFile f(d);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(d));
    const QByteArray bytes = f.readAll();
    QVERIFY2(!bytes.startsWith("SQLite format 3"), qPrintable(d));
    QVERIFY2(!bytes.contains(QByteArray("Zaunkönigsnest")), qPrintable(d));
    KryptoVfs::Setze(d, TKalenderGeheimnis::AusPasswort("pw"));
    QVERIFY2(PruefeKalender(d).isEmpty(), qPrintable(d));
  }
  VerwirfSicherung(vorher);
  KryptoVfs::VergissAlle();
}

// The rotation and the look for the newest copy never ask for a passphrase: they run in the
// middle of a write, also over copies of an earlier file under another passphrase. The list
// the user asked to see asks once for all copies.
void TestSicherung::verschluesselteKopienFragen() {
  TSicherungsKalender k;
  k.store.SchliesseKalender();
  SchreibeKalenderNeu(k.Datei(), TKalenderGeheimnis::AusPasswort("pw"));
  for (int i = 0; i < 3; ++i) ErstelleSicherung(k.Datei(), {}, JETZT.addSecs(i));
  KryptoVfs::VergissAlle();
  int gefragt = 0;
  std::shared_ptr<TKalenderGeheimnis> antwort;
  KryptoVfs::setFrage([&](const QString&, bool) {
    ++gefragt;
    return antwort;
  });
  const auto weg = qScopeGuard([] {
    KryptoVfs::setFrage({});
    KryptoVfs::VergissAlle();
  });
  Rotiere(SicherungsOrdner(k.Datei()), {true, 1, 0, 0, 0}, JETZT.addSecs(10));
  QVERIFY(!NeuesteSicherung(k.Datei()).isValid());
  QCOMPARE(gefragt, 0);
  // Declined: none can be read, and none was deleted for it.
  QCOMPARE(ListeSicherungen(k.Datei()).size(), 0);
  QCOMPARE(gefragt, 1);
  QCOMPARE(QDir(SicherungsOrdner(k.Datei())).entryList({"*.db"}, QDir::Files).size(), 3);
  antwort = TKalenderGeheimnis::AusPasswort("pw");
  const QList<TSicherung> liste = ListeSicherungen(k.Datei());
  QCOMPARE(gefragt, 2);
  QCOMPARE(liste.size(), 3);
  for (const TSicherung& s : liste) QVERIFY(s.eintraege >= 0);
}

#include "test_sicherung.moc"
