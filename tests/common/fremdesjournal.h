#pragma once

#include <sqlite3.h>

#include <QFile>
#include <QString>
#include <QTest>

#include "core/krypto/kryptovfs.h"

// Puts beside `journal`'s calendar the hot journal of the encrypted calendar `andere` (same
// passphrase): a transaction of it left open with its pages spilled, as a crash leaves it.
inline void FremdesHeissesJournal(const QString& andere, const QString& journal) {
  sqlite3* h = nullptr;
  QCOMPARE(KryptoVfs::Oeffne(andere, &h, SQLITE_OPEN_READWRITE), SQLITE_OK);
  QCOMPARE(sqlite3_exec(h,
                        "PRAGMA cache_size = 1; BEGIN; UPDATE TAGEBUCH SET EREIGNIS = 'x' || "
                        "EREIGNIS; CREATE TABLE y(a); INSERT INTO y SELECT randomblob(3000) "
                        "FROM CATEGORY;",
                        nullptr, nullptr, nullptr),
           SQLITE_OK);
  QVERIFY(QFile::copy(andere + QStringLiteral("-journal"), journal));
  sqlite3_close(h);
}
