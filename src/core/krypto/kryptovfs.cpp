#include "core/krypto/kryptovfs.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "core/krypto/vorauslesen.h"

// ---------------------------------------------------------------- the secret

std::shared_ptr<TKalenderGeheimnis> TKalenderGeheimnis::AusPasswort(
    const QByteArray& passwort, std::optional<TSeitenFormat> format) {
  std::shared_ptr<TKalenderGeheimnis> g(new TKalenderGeheimnis);
  g->passwort_.assign(passwort.cbegin(), passwort.cend());
  g->format_ = format;
  return g;
}

std::shared_ptr<TKalenderGeheimnis> TKalenderGeheimnis::AusRohschluessel(
    const QByteArray& text, std::optional<TSeitenFormat> format) {
  static const QRegularExpression form(
      QStringLiteral(R"(^\s*[xX]'([0-9A-Fa-f]{64}|[0-9A-Fa-f]{96})'\s*$)"));
  const QRegularExpressionMatch m = form.match(QString::fromLatin1(text));
  if (!m.hasMatch()) return nullptr;
  QByteArray roh = QByteArray::fromHex(m.captured(1).toLatin1());
  std::shared_ptr<TKalenderGeheimnis> g(new TKalenderGeheimnis);
  g->rohschluessel_.assign(roh.cbegin(), roh.cbegin() + kSchluesselLaenge);
  if (roh.size() > kSchluesselLaenge) g->rohsalt_ = roh.mid(kSchluesselLaenge);
  g->format_ = format;
  KryptoVfs::Wische(roh);
  return g;
}

TKalenderGeheimnis::~TKalenderGeheimnis() {
  if (!passwort_.empty()) OPENSSL_cleanse(passwort_.data(), passwort_.size());
  if (!rohschluessel_.empty()) OPENSSL_cleanse(rohschluessel_.data(), rohschluessel_.size());
}

std::shared_ptr<const TSeitenSchluessel> TKalenderGeheimnis::Schluessel(
    const QByteArray& salt, const TSeitenFormat& format) {
  {
    const std::lock_guard sperre(m_);
    for (const auto& k : abgeleitet_)
      if (k->Salt() == salt && k->Format().sha512 == format.sha512 &&
          k->Format().seitenGroesse == format.seitenGroesse)
        return k;
  }
  // Outside the lock: PBKDF2 takes a while, and another file may be opened meanwhile.
  const QByteArray passwort(reinterpret_cast<const char*>(passwort_.data()),
                            qsizetype(passwort_.size()));
  auto k = std::make_shared<const TSeitenSchluessel>(
      rohschluessel_.empty()
          ? TSeitenSchluessel::AusPasswort(
                QByteArray::fromRawData(passwort.constData(), passwort.size()), salt, format)
          : TSeitenSchluessel::AusRohschluessel(
                QByteArray::fromRawData(reinterpret_cast<const char*>(rohschluessel_.data()),
                                        qsizetype(rohschluessel_.size())),
                salt, format));
  const std::lock_guard sperre(m_);
  abgeleitet_.push_back(k);
  return k;
}

void TKalenderGeheimnis::setZuletzt(std::shared_ptr<const TSeitenSchluessel> k) {
  const std::lock_guard sperre(m_);
  zuletzt_ = std::move(k);
}

std::shared_ptr<TKalenderGeheimnis> TKalenderGeheimnis::FuerKopie() const {
  std::shared_ptr<TKalenderGeheimnis> g(new TKalenderGeheimnis);
  const std::lock_guard sperre(m_);
  g->passwort_ = passwort_;
  g->rohschluessel_ = rohschluessel_;
  g->rohsalt_ = rohsalt_;
  g->format_ = format_;
  g->familie_ = familie_;
  g->abgeleitet_ = abgeleitet_;
  if (zuletzt_) {
    g->rohsalt_ = zuletzt_->Salt();
    g->format_ = zuletzt_->Format();
  }
  return g;
}

std::shared_ptr<TKalenderGeheimnis> TKalenderGeheimnis::FuerAbgeleitetes(const QByteArray& zweck) {
  const std::lock_guard sperre(m_);
  if (!zuletzt_) return nullptr;
  for (const TAbgeleitet& a : fuerAbgeleitetes_)
    if (a.zweck == zweck && a.von == zuletzt_) return a.geheimnis;
  QByteArray roh = zuletzt_->Ableitung(zweck);
  if (roh.isEmpty()) return nullptr;
  QByteArray hex = roh.toHex();
  QByteArray text = "x'" + hex + "'";
  auto g = AusRohschluessel(text, TSeitenFormat::Version4());
  KryptoVfs::Wische(roh);
  KryptoVfs::Wische(hex);
  KryptoVfs::Wische(text);
  std::erase_if(fuerAbgeleitetes_, [&zweck](const TAbgeleitet& a) { return a.zweck == zweck; });
  fuerAbgeleitetes_.push_back({zweck, zuletzt_, g});
  return g;
}

std::optional<TSeitenFormat> TKalenderGeheimnis::ZuletztFormat() const {
  const std::lock_guard sperre(m_);
  if (!zuletzt_) return std::nullopt;
  return zuletzt_->Format();
}

QByteArray TKalenderGeheimnis::Wiederherstellungsschluessel() const {
  const std::lock_guard sperre(m_);
  if (!zuletzt_) return {};
  return "x'" + zuletzt_->Rohschluessel().toHex() + zuletzt_->Salt().toHex() + "'";
}

bool TKalenderGeheimnis::GleicherSchluessel(TKalenderGeheimnis& anderes) const {
  std::shared_ptr<const TSeitenSchluessel> z;
  {
    const std::lock_guard sperre(m_);
    z = zuletzt_;
  }
  if (!z) return false;
  const auto k = anderes.Schluessel(z->Salt(), z->Format());
  return k && k->Gleich(*z);
}

QList<TSeitenFormat> TKalenderGeheimnis::Formate() const {
  if (format_) return {*format_};
  return {TSeitenFormat::Version4(), TSeitenFormat::Version3()};
}

TSeitenFormat TKalenderGeheimnis::NeuesFormat() const {
  return format_.value_or(TSeitenFormat::Version4());
}

QByteArray TKalenderGeheimnis::NeuesSalt() const {
  if (rohsalt_.size() == kSaltLaenge) return rohsalt_;
  QByteArray salt(kSaltLaenge, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltLaenge) != 1) return {};
  return salt;
}

// ---------------------------------------------------------------- the registry

namespace {
QMutex registerSperre;
struct TEintrag {
  int id = 0;
  std::shared_ptr<TKalenderGeheimnis> geheimnis;
};
QHash<QString, TEintrag> nachPfad;
std::map<int, std::shared_ptr<TKalenderGeheimnis>> nachId;
int naechsteId = 0;

std::shared_ptr<TKalenderGeheimnis> NachId(const char* id) {
  if (!id) return nullptr;
  const QMutexLocker sperre(&registerSperre);
  const auto it = nachId.find(std::atoi(id));
  return it == nachId.end() ? nullptr : it->second;
}

constexpr char kParameter[] = "zfgeheimnis";

// The key each open main file was opened with, by SQLite's name for it: its journal is
// written with the same, whatever else the secret opened since.
std::mutex schluesselSperre;
std::map<std::string, std::weak_ptr<const TSeitenSchluessel>> schluesselNachDatei;
}  // namespace

// ---------------------------------------------------------------- the file layer

namespace {
sqlite3_vfs* unten = nullptr;  // SQLite's own

quint32 Lies32(const unsigned char* p) {
  return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}
void Schreibe32(unsigned char* p, quint32 v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// SQLite's checksum of a journal record: the header's nonce plus every 200th byte of the page
// image, from its end towards its start.
quint32 JournalSumme(quint32 nonce, const unsigned char* bild, int groesse) {
  quint32 summe = nonce;
  for (int i = groesse - 200; i > 0; i -= 200) summe += bild[i];
  return summe;
}

const unsigned char kJournalMagie[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

enum class TArt { Haupt, Journal, Speicher };

// What a file of the layer keeps besides SQLite's own file below it.
struct TZustand {
  TArt art = TArt::Speicher;
  std::shared_ptr<const TSeitenSchluessel> schluessel;
  std::vector<unsigned char> puffer;  // one page
  // The main file: whether its pages have room for IV and HMAC (header byte 20). A new file
  // may get other pages before its first (a transaction larger than the cache); its first
  // page is checked when it comes, and refused, with the transaction, without that room.
  bool reserveGeprueft = false;
  bool neu = false;
  // The main file: its lock, and the pages read ahead while it holds at least SHARED.
  int sperre = SQLITE_LOCK_NONE;
  std::unique_ptr<TVorauslesen> voraus;
  // The journal: the nonce of the header the records belong to, and the checksums to give in
  // place of those SQLite writes or reads next.
  quint32 nonce = 0;
  std::map<sqlite3_int64, quint32> summen;
  // In memory.
  std::vector<unsigned char> inhalt;
};

struct TDatei {
  sqlite3_file basis;
  TZustand* z;
  sqlite3_file* unten;  // null for a file in memory
};

TDatei* Datei(sqlite3_file* f) {
  return reinterpret_cast<TDatei*>(f);
}

// Reads one whole page of the main file and decrypts it into `ziel`.
int LiesSeite(TDatei* d, quint32 nummer, unsigned char* ziel) {
  const TSeitenFormat& f = d->z->schluessel->Format();
  const sqlite3_int64 ab = sqlite3_int64(nummer - 1) * f.seitenGroesse;
  if (nummer > 1 && d->z->voraus && d->z->sperre >= SQLITE_LOCK_SHARED &&
      d->z->voraus->Lies(
          nummer, ziel,
          [d](unsigned char* z, int menge, qint64 von) {
            return d->unten->pMethods->xRead(d->unten, z, menge, von) == SQLITE_OK;
          },
          [d, &f] {
            sqlite3_int64 groesse = 0;
            return d->unten->pMethods->xFileSize(d->unten, &groesse) == SQLITE_OK
                       ? quint32(groesse / f.seitenGroesse)
                       : 0u;
          }))
    return SQLITE_OK;
  int rc = d->unten->pMethods->xRead(d->unten, ziel, f.seitenGroesse, ab);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    sqlite3_int64 groesse = 0;
    if (d->unten->pMethods->xFileSize(d->unten, &groesse) == SQLITE_OK && groesse <= ab)
      return SQLITE_IOERR_SHORT_READ;  // past the end: SQLite takes it as an empty page
    std::memset(ziel, 0, std::size_t(f.seitenGroesse));
    return SQLITE_IOERR_DATA;  // a cut-off page
  }
  if (rc != SQLITE_OK) return rc;
  if (!d->z->schluessel->Entschluessele(ziel, nummer)) {
    std::memset(ziel, 0, std::size_t(f.seitenGroesse));
    return SQLITE_IOERR_DATA;
  }
  if (nummer == 1) d->z->reserveGeprueft = ziel[20] >= f.reserve;
  return SQLITE_OK;
}

int HauptLies(TDatei* d, void* aus, int menge, sqlite3_int64 ab) {
  const int p = d->z->schluessel->Format().seitenGroesse;
  auto* ziel = static_cast<unsigned char*>(aus);
  if (menge == p && ab % p == 0) return LiesSeite(d, quint32(ab / p + 1), ziel);
  // Part of a page: the header at the open, the change counter before each transaction.
  bool kurz = false;
  while (menge > 0) {
    const quint32 nummer = quint32(ab / p + 1);
    const int versatz = int(ab % p);
    const int teil = std::min(menge, p - versatz);
    const int rc = LiesSeite(d, nummer, d->z->puffer.data());
    if (rc == SQLITE_IOERR_SHORT_READ) {
      std::memset(ziel, 0, std::size_t(teil));
      kurz = true;
    } else if (rc != SQLITE_OK) {
      return rc;
    } else {
      std::memcpy(ziel, d->z->puffer.data() + versatz, std::size_t(teil));
    }
    ziel += teil;
    ab += teil;
    menge -= teil;
  }
  return kurz ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int HauptSchreib(TDatei* d, const void* daten, int menge, sqlite3_int64 ab) {
  if (d->z->voraus) d->z->voraus->Vergiss();
  const TSeitenFormat& f = d->z->schluessel->Format();
  const int p = f.seitenGroesse;
  // SQLite writes the pages of a database whole; anything else would need a page read first.
  if (menge != p || ab % p != 0) return SQLITE_IOERR_WRITE;
  const auto nummer = quint32(ab / p + 1);
  unsigned char* seite = d->z->puffer.data();
  std::memcpy(seite, daten, std::size_t(p));
  if (nummer == 1) {
    // Never a page whose end holds data that the IV and HMAC would overwrite.
    const int groesse = (seite[16] << 8 | seite[17]) == 1 ? 65536 : (seite[16] << 8 | seite[17]);
    if (groesse != p || seite[20] < f.reserve) return SQLITE_IOERR_WRITE;
    d->z->reserveGeprueft = true;
  } else if (!d->z->reserveGeprueft && !d->z->neu) {
    return SQLITE_IOERR_WRITE;
  }
  if (!d->z->schluessel->Verschluessele(seite, nummer)) return SQLITE_IOERR_WRITE;
  return d->unten->pMethods->xWrite(d->unten, seite, p, ab);
}

// The journal: [header][records of page number, page image, checksum] and perhaps more
// headers with records after them. Headers and records start at multiples of 8, so a page
// image is the only write or read of a page's size that starts 4 bytes after such a point.
bool IstBild(const TZustand* z, int menge, sqlite3_int64 ab) {
  return menge == z->schluessel->Format().seitenGroesse && ab % 8 == 4;
}

int JournalSchreib(TDatei* d, const void* daten, int menge, sqlite3_int64 ab) {
  TZustand* z = d->z;
  const auto* p = static_cast<const unsigned char*>(daten);
  if (IstBild(z, menge, ab)) {
    unsigned char nr[4];
    int rc = d->unten->pMethods->xRead(d->unten, nr, 4, ab - 4);
    if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_WRITE : rc;
    const quint32 nummer = Lies32(nr);
    unsigned char* bild = z->puffer.data();
    std::memcpy(bild, p, std::size_t(menge));
    if (!z->schluessel->Verschluessele(bild, nummer)) return SQLITE_IOERR_WRITE;
    // Rolling back copies the image into the file as it is, so its checksum is over the
    // encrypted bytes; the one SQLite is about to write is over the plain ones.
    z->summen[ab + menge] = JournalSumme(z->nonce, bild, menge);
    return d->unten->pMethods->xWrite(d->unten, bild, menge, ab);
  }
  if (menge == 4) {
    const auto it = z->summen.find(ab);
    if (it != z->summen.end()) {
      unsigned char summe[4];
      Schreibe32(summe, it->second);
      z->summen.erase(it);
      return d->unten->pMethods->xWrite(d->unten, summe, 4, ab);
    }
  } else if (menge >= 28 && ab % 8 == 0) {
    z->nonce = Lies32(p + 12);  // a header: the records after it are summed with its nonce
  }
  return d->unten->pMethods->xWrite(d->unten, daten, menge, ab);
}

int JournalLies(TDatei* d, void* aus, int menge, sqlite3_int64 ab) {
  TZustand* z = d->z;
  auto* p = static_cast<unsigned char*>(aus);
  if (menge == 4) {
    const auto it = z->summen.find(ab);
    if (it != z->summen.end()) {
      Schreibe32(p, it->second);
      z->summen.erase(it);
      return SQLITE_OK;
    }
  }
  int rc = d->unten->pMethods->xRead(d->unten, aus, menge, ab);
  if (rc != SQLITE_OK) return rc;
  if (menge == 8 && ab % 8 == 0 && std::memcmp(p, kJournalMagie, 8) == 0) {
    unsigned char nonce[4];
    if (d->unten->pMethods->xRead(d->unten, nonce, 4, ab + 12) == SQLITE_OK)
      z->nonce = Lies32(nonce);
    return SQLITE_OK;
  }
  if (!IstBild(z, menge, ab)) return SQLITE_OK;
  unsigned char nr[4], gespeichert[4];
  if (d->unten->pMethods->xRead(d->unten, nr, 4, ab - 4) != SQLITE_OK ||
      d->unten->pMethods->xRead(d->unten, gespeichert, 4, ab + menge) != SQLITE_OK)
    return SQLITE_OK;  // a record cut off: SQLite stops at it on its own
  // A record whose checksum does not match was torn by a crash: SQLite sees the same and
  // ends the playback there.
  if (Lies32(gespeichert) != JournalSumme(z->nonce, p, menge)) return SQLITE_OK;
  // Whole, but not of this file's key: another file's journal, or damage.
  if (!z->schluessel->Entschluessele(p, Lies32(nr))) return SQLITE_IOERR_DATA;
  z->summen[ab + menge] = JournalSumme(z->nonce, p, menge);
  return SQLITE_OK;
}

// A journal left behind that SQLite is about to roll back: refused when a record SQLite would
// play back was not written with this file's key (the journal of another calendar, or damage),
// before SQLite cuts the file to the size that journal names or writes a page back. Refused
// half way through, the file would be left neither in its old state nor in its new one.
// The walk is SQLite's: after each header, a sector long, as many records as it counts, up to
// a record cut off or torn by the crash (its checksum fails; SQLite ends there too) or to a
// header that is none.
bool JournalPasst(TDatei* d, sqlite3_int64 groesse) {
  const int p = d->z->schluessel->Format().seitenGroesse;
  unsigned char kopf[28];
  if (groesse < 28 || d->unten->pMethods->xRead(d->unten, kopf, 28, 0) != SQLITE_OK ||
      std::memcmp(kopf, kJournalMagie, 8) != 0)
    return true;  // not one SQLite plays back
  if (Lies32(kopf + 24) != quint32(p)) return false;
  // Only the first header names the sector; SQLite refuses a journal without a sound one.
  const sqlite3_int64 sektor = Lies32(kopf + 20);
  if (sektor < 32 || sektor > 65536 || (sektor & (sektor - 1)) != 0) return true;
  std::vector<unsigned char> satz(std::size_t(p) + 8);
  unsigned char* bild = satz.data() + 4;
  bool passt = true, ende = false;
  for (sqlite3_int64 ab = 0; passt && !ende && ab + 28 <= groesse;) {
    if (d->unten->pMethods->xRead(d->unten, kopf, 28, ab) != SQLITE_OK ||
        std::memcmp(kopf, kJournalMagie, 8) != 0)
      break;
    const quint32 nonce = Lies32(kopf + 12);
    sqlite3_int64 pos = ab + sektor;
    quint32 anzahl = Lies32(kopf + 8);
    if (anzahl == 0xffffffff) anzahl = quint32((groesse - pos) / (p + 8));
    for (quint32 i = 0; i < anzahl; ++i, pos += p + 8) {
      ende = pos + p + 8 > groesse ||
             d->unten->pMethods->xRead(d->unten, satz.data(), int(satz.size()), pos) != SQLITE_OK ||
             Lies32(satz.data()) == 0 || Lies32(bild + p) != JournalSumme(nonce, bild, p);
      if (ende) break;
      passt = d->z->schluessel->Entschluessele(bild, Lies32(satz.data()));
      if (!passt) break;
    }
    ab = (pos + sektor - 1) / sektor * sektor;
  }
  OPENSSL_cleanse(satz.data(), satz.size());
  return passt;
}

// ---- io methods

int xClose(sqlite3_file* f) {
  TDatei* d = Datei(f);
  int rc = SQLITE_OK;
  if (d->unten) rc = d->unten->pMethods ? d->unten->pMethods->xClose(d->unten) : SQLITE_OK;
  if (d->z) {
    d->z->voraus.reset();
    if (!d->z->puffer.empty()) OPENSSL_cleanse(d->z->puffer.data(), d->z->puffer.size());
    if (!d->z->inhalt.empty()) OPENSSL_cleanse(d->z->inhalt.data(), d->z->inhalt.size());
    delete d->z;
    d->z = nullptr;
  }
  return rc;
}

int xRead(sqlite3_file* f, void* aus, int menge, sqlite3_int64 ab) {
  TDatei* d = Datei(f);
  switch (d->z->art) {
    case TArt::Haupt:
      return HauptLies(d, aus, menge, ab);
    case TArt::Journal:
      return JournalLies(d, aus, menge, ab);
    case TArt::Speicher: {
      const auto& inhalt = d->z->inhalt;
      const sqlite3_int64 da =
          std::clamp<sqlite3_int64>(sqlite3_int64(inhalt.size()) - ab, 0, menge);
      if (da > 0) std::memcpy(aus, inhalt.data() + ab, std::size_t(da));
      if (da < menge) {
        std::memset(static_cast<char*>(aus) + da, 0, std::size_t(menge - da));
        return SQLITE_IOERR_SHORT_READ;
      }
      return SQLITE_OK;
    }
  }
  return SQLITE_IOERR_READ;
}

int xWrite(sqlite3_file* f, const void* daten, int menge, sqlite3_int64 ab) {
  TDatei* d = Datei(f);
  switch (d->z->art) {
    case TArt::Haupt:
      return HauptSchreib(d, daten, menge, ab);
    case TArt::Journal:
      return JournalSchreib(d, daten, menge, ab);
    case TArt::Speicher: {
      auto& inhalt = d->z->inhalt;
      try {
        if (std::size_t(ab + menge) > inhalt.size()) inhalt.resize(std::size_t(ab + menge));
      } catch (const std::bad_alloc&) {
        return SQLITE_FULL;
      }
      std::memcpy(inhalt.data() + ab, daten, std::size_t(menge));
      return SQLITE_OK;
    }
  }
  return SQLITE_IOERR_WRITE;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 groesse) {
  TDatei* d = Datei(f);
  if (d->z->voraus) d->z->voraus->Vergiss();
  if (d->unten) return d->unten->pMethods->xTruncate(d->unten, groesse);
  if (std::size_t(groesse) < d->z->inhalt.size()) d->z->inhalt.resize(std::size_t(groesse));
  return SQLITE_OK;
}

int xSync(sqlite3_file* f, int flags) {
  TDatei* d = Datei(f);
  return d->unten ? d->unten->pMethods->xSync(d->unten, flags) : SQLITE_OK;
}

int xFileSize(sqlite3_file* f, sqlite3_int64* groesse) {
  TDatei* d = Datei(f);
  if (d->unten) return d->unten->pMethods->xFileSize(d->unten, groesse);
  *groesse = sqlite3_int64(d->z->inhalt.size());
  return SQLITE_OK;
}

int xLock(sqlite3_file* f, int stufe) {
  TDatei* d = Datei(f);
  if (!d->unten) return SQLITE_OK;
  const int rc = d->unten->pMethods->xLock(d->unten, stufe);
  if (rc == SQLITE_OK) d->z->sperre = std::max(d->z->sperre, stufe);
  return rc;
}

int xUnlock(sqlite3_file* f, int stufe) {
  TDatei* d = Datei(f);
  if (!d->unten) return SQLITE_OK;
  // Without a lock anyone may change the file: what was read ahead is of the past then. Even
  // when the call fails, it is not known which lock is still held.
  if (stufe < SQLITE_LOCK_SHARED && d->z->voraus) d->z->voraus->Vergiss();
  const int rc = d->unten->pMethods->xUnlock(d->unten, stufe);
  d->z->sperre = rc == SQLITE_OK ? std::min(d->z->sperre, stufe) : SQLITE_LOCK_NONE;
  return rc;
}

int xCheckReservedLock(sqlite3_file* f, int* aus) {
  TDatei* d = Datei(f);
  if (d->unten) return d->unten->pMethods->xCheckReservedLock(d->unten, aus);
  *aus = 0;
  return SQLITE_OK;
}

int xFileControl(sqlite3_file* f, int op, void* arg) {
  TDatei* d = Datei(f);
  if (op == SQLITE_FCNTL_VFSNAME && d->unten) {
    *static_cast<char**>(arg) = sqlite3_mprintf("%s", KryptoVfs::kName);
    return SQLITE_OK;
  }
  if (op == KryptoVfs::kUntereDatei) {
    if (!d->unten) return SQLITE_NOTFOUND;
    *static_cast<sqlite3_file**>(arg) = d->unten;
    return SQLITE_OK;
  }
  return d->unten ? d->unten->pMethods->xFileControl(d->unten, op, arg) : SQLITE_NOTFOUND;
}

int xSectorSize(sqlite3_file* f) {
  TDatei* d = Datei(f);
  return d->unten ? d->unten->pMethods->xSectorSize(d->unten) : 4096;
}

int xDeviceCharacteristics(sqlite3_file* f) {
  TDatei* d = Datei(f);
  // No batch-atomic writes: every page goes through xWrite, where it is encrypted.
  return d->unten
             ? d->unten->pMethods->xDeviceCharacteristics(d->unten) & ~SQLITE_IOCAP_BATCH_ATOMIC
             : 0;
}

// Version 1: no shared memory (so never WAL, which the program does not use) and no memory
// mapping, which would hand SQLite the encrypted bytes.
const sqlite3_io_methods kMethoden = {1,
                                      xClose,
                                      xRead,
                                      xWrite,
                                      xTruncate,
                                      xSync,
                                      xFileSize,
                                      xLock,
                                      xUnlock,
                                      xCheckReservedLock,
                                      xFileControl,
                                      xSectorSize,
                                      xDeviceCharacteristics,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};

// Finds the key of an existing file: the salt from its start, then page 1 (or page 2, should
// a crash have torn page 1) checked in each format. SQLITE_OK with the key set, SQLITE_NOTADB
// for a plain database or a wrong secret (told through the secret), or an I/O error.
int FindeSchluessel(TDatei* d, TKalenderGeheimnis& g, sqlite3_int64 groesse) {
  unsigned char salt[kSaltLaenge];
  int rc = d->unten->pMethods->xRead(d->unten, salt, kSaltLaenge, 0);
  if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_NOTADB : rc;
  if (std::memcmp(salt, "SQLite format 3", kSaltLaenge) == 0) {
    g.setBefund(TKalenderGeheimnis::TBefund::Unverschluesselt);
    return SQLITE_NOTADB;
  }
  const QByteArray saltBytes(reinterpret_cast<const char*>(salt), kSaltLaenge);
  const auto versuche = [&]() -> std::shared_ptr<const TSeitenSchluessel> {
    for (const TSeitenFormat& f : g.Formate()) {
      if (groesse < f.seitenGroesse) continue;
      std::vector<unsigned char> seite(std::size_t(f.seitenGroesse));
      auto k = g.Schluessel(saltBytes, f);
      for (quint32 nr = 1; nr <= 2 && sqlite3_int64(nr) * f.seitenGroesse <= groesse; ++nr) {
        if (d->unten->pMethods->xRead(d->unten, seite.data(), f.seitenGroesse,
                                      sqlite3_int64(nr - 1) * f.seitenGroesse) != SQLITE_OK)
          continue;
        const bool ok = k->Entschluessele(seite.data(), nr);
        OPENSSL_cleanse(seite.data(), seite.size());
        if (ok) return k;
      }
    }
    return nullptr;
  };
  auto k = versuche();
  if (!k) {
    // Read while a writer of another process rewrote the page? Under a shared lock again.
    int lock = SQLITE_BUSY;
    for (int i = 0;
         i < 200 && (lock = d->unten->pMethods->xLock(d->unten, SQLITE_LOCK_SHARED)) == SQLITE_BUSY;
         ++i)
      unten->xSleep(unten, 10000);
    if (lock == SQLITE_OK) {
      k = versuche();
      d->unten->pMethods->xUnlock(d->unten, SQLITE_LOCK_NONE);
    }
  }
  if (!k) {
    g.setBefund(TKalenderGeheimnis::TBefund::Falsch);
    return SQLITE_NOTADB;
  }
  d->z->schluessel = std::move(k);
  return SQLITE_OK;
}

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* ausFlags) {
  TDatei* d = Datei(f);
  d->basis.pMethods = nullptr;
  d->unten = nullptr;
  d->z = new (std::nothrow) TZustand;
  if (!d->z) return SQLITE_NOMEM;
  const auto scheitere = [d](int rc) {
    if (d->unten && d->unten->pMethods) d->unten->pMethods->xClose(d->unten);
    delete d->z;
    d->z = nullptr;
    d->basis.pMethods = nullptr;
    return rc;
  };
  const bool haupt = flags & SQLITE_OPEN_MAIN_DB;
  const bool journal = flags & SQLITE_OPEN_MAIN_JOURNAL;
  if (!haupt && !journal) {
    // Temporary tables, sorting, statement journals: calendar content that never needs disk.
    d->z->art = TArt::Speicher;
    d->basis.pMethods = &kMethoden;
    if (ausFlags) *ausFlags = flags;
    return SQLITE_OK;
  }
  const auto g = NachId(sqlite3_uri_parameter(name, kParameter));
  if (!g) return scheitere(SQLITE_CANTOPEN);
  d->unten = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(d) + sizeof(TDatei));
  d->unten->pMethods = nullptr;
  int rc = unten->xOpen(unten, name, d->unten, flags, ausFlags);
  if (rc != SQLITE_OK) return scheitere(rc);
  d->z->art = haupt ? TArt::Haupt : TArt::Journal;
  if (journal) {
    {
      const std::lock_guard sperre(schluesselSperre);
      const auto it = schluesselNachDatei.find(sqlite3_filename_database(name));
      if (it != schluesselNachDatei.end()) d->z->schluessel = it->second.lock();
    }
    if (!d->z->schluessel) return scheitere(SQLITE_CANTOPEN);
    sqlite3_int64 groesse = 0;
    if (d->unten->pMethods->xFileSize(d->unten, &groesse) == SQLITE_OK && groesse > 0 &&
        !JournalPasst(d, groesse))
      return scheitere(SQLITE_IOERR_DATA);
  } else {
    sqlite3_int64 groesse = 0;
    rc = d->unten->pMethods->xFileSize(d->unten, &groesse);
    if (rc != SQLITE_OK) return scheitere(rc);
    if (groesse == 0) {
      const QByteArray salt = g->NeuesSalt();
      if (salt.size() != kSaltLaenge) return scheitere(SQLITE_CANTOPEN);
      d->z->schluessel = g->Schluessel(salt, g->NeuesFormat());
      d->z->neu = true;
    } else if ((rc = FindeSchluessel(d, *g, groesse)) != SQLITE_OK) {
      return scheitere(rc);
    }
    g->setBefund(TKalenderGeheimnis::TBefund::Ok);
    g->setZuletzt(d->z->schluessel);
    const std::lock_guard sperre(schluesselSperre);
    schluesselNachDatei[name] = d->z->schluessel;
    // Entries of files long closed go when they are met.
    std::erase_if(schluesselNachDatei, [](const auto& e) { return e.second.expired(); });
  }
  d->z->puffer.resize(std::size_t(d->z->schluessel->Format().seitenGroesse));
  // Reading ahead needs a second core to gain anything.
  if (haupt && std::thread::hardware_concurrency() > 1)
    d->z->voraus = std::make_unique<TVorauslesen>(d->z->schluessel);
  d->basis.pMethods = &kMethoden;
  return SQLITE_OK;
}

int xDelete(sqlite3_vfs*, const char* name, int sync) {
  return unten->xDelete(unten, name, sync);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* aus) {
  return unten->xAccess(unten, name, flags, aus);
}
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* aus) {
  return unten->xFullPathname(unten, name, n, aus);
}
void* xDlOpen(sqlite3_vfs*, const char* name) {
  return unten->xDlOpen(unten, name);
}
void xDlError(sqlite3_vfs*, int n, char* aus) {
  unten->xDlError(unten, n, aus);
}
void (*xDlSym(sqlite3_vfs*, void* h, const char* name))() {
  return unten->xDlSym(unten, h, name);
}
void xDlClose(sqlite3_vfs*, void* h) {
  unten->xDlClose(unten, h);
}
int xRandomness(sqlite3_vfs*, int n, char* aus) {
  return unten->xRandomness(unten, n, aus);
}
int xSleep(sqlite3_vfs*, int us) {
  return unten->xSleep(unten, us);
}
int xCurrentTime(sqlite3_vfs*, double* aus) {
  return unten->xCurrentTime(unten, aus);
}
int xGetLastError(sqlite3_vfs*, int n, char* aus) {
  return unten->xGetLastError ? unten->xGetLastError(unten, n, aus) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* aus) {
  return unten->xCurrentTimeInt64(unten, aus);
}

sqlite3_vfs kVfs{};

void Registriere() {
  static std::once_flag einmal;
  std::call_once(einmal, [] {
    unten = sqlite3_vfs_find(nullptr);
    kVfs.iVersion = 2;
    kVfs.szOsFile = int(sizeof(TDatei)) + unten->szOsFile;
    kVfs.mxPathname = unten->mxPathname;
    kVfs.zName = KryptoVfs::kName;
    kVfs.xOpen = xOpen;
    kVfs.xDelete = xDelete;
    kVfs.xAccess = xAccess;
    kVfs.xFullPathname = xFullPathname;
    kVfs.xDlOpen = xDlOpen;
    kVfs.xDlError = xDlError;
    kVfs.xDlSym = xDlSym;
    kVfs.xDlClose = xDlClose;
    kVfs.xRandomness = xRandomness;
    kVfs.xSleep = xSleep;
    kVfs.xCurrentTime = xCurrentTime;
    kVfs.xGetLastError = xGetLastError;
    kVfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    sqlite3_vfs_register(&kVfs, 0);
  });
}
}  // namespace

namespace {
QString Normal(const QString& pfad) {
  return QFileInfo(pfad).absoluteFilePath();
}
KryptoVfs::TFrage frage;
}  // namespace

void KryptoVfs::Setze(const QString& pfad, std::shared_ptr<TKalenderGeheimnis> geheimnis) {
  const QString normal = Normal(pfad);
  const QMutexLocker sperre(&registerSperre);
  if (const auto it = nachPfad.constFind(normal); it != nachPfad.cend()) {
    nachId.erase(it->id);
    nachPfad.erase(it);
  }
  if (!geheimnis) return;
  const int id = ++naechsteId;
  nachId[id] = geheimnis;
  nachPfad.insert(normal, {id, std::move(geheimnis)});
}

void KryptoVfs::VergissAlle() {
  const QMutexLocker sperre(&registerSperre);
  nachPfad.clear();
  nachId.clear();
}

std::shared_ptr<TKalenderGeheimnis> KryptoVfs::Geheimnis(const QString& pfad) {
  const QMutexLocker sperre(&registerSperre);
  return nachPfad.value(Normal(pfad)).geheimnis;
}

QString KryptoVfs::UriTeil(const QString& pfad) {
  int id = 0;
  {
    const QMutexLocker sperre(&registerSperre);
    id = nachPfad.value(Normal(pfad)).id;
  }
  if (id == 0) return {};
  Registriere();
  return QStringLiteral("vfs=%1&%2=%3")
      .arg(QLatin1StringView(kName), QLatin1StringView(kParameter))
      .arg(id);
}

void KryptoVfs::Wische(QByteArray& geheim) {
  if (!geheim.isEmpty() && !geheim.isDetached()) {
    geheim.clear();  // shared: only the last holder may wipe
    return;
  }
  if (!geheim.isEmpty()) OPENSSL_cleanse(geheim.data(), std::size_t(geheim.size()));
  geheim.clear();
}

namespace {
// Sets `g` for the file when a read-only open through it finds the key. The trial names the
// secret by its id only: until it is known to fit, no other open of the file (a journal, a
// look at the path) may find it.
bool SetzeWennPasst(const QString& pfad, const std::shared_ptr<TKalenderGeheimnis>& g) {
  int id = 0;
  {
    const QMutexLocker sperre(&registerSperre);
    id = ++naechsteId;
    nachId[id] = g;
  }
  Registriere();
  QUrl url = QUrl::fromLocalFile(Normal(pfad));
  url.setQuery(QStringLiteral("mode=ro&vfs=%1&%2=%3")
                   .arg(QLatin1StringView(KryptoVfs::kName), QLatin1StringView(kParameter))
                   .arg(id));
  sqlite3* h = nullptr;
  sqlite3_open_v2(url.toString(QUrl::FullyEncoded).toUtf8().constData(), &h,
                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  sqlite3_close(h);
  {
    const QMutexLocker sperre(&registerSperre);
    nachId.erase(id);
  }
  if (g->Befund() != TKalenderGeheimnis::TBefund::Ok) return false;
  KryptoVfs::Setze(pfad, g);
  return true;
}

// A regular file of whole pages without SQLite's header: perhaps an encrypted calendar. The
// header is read through SQLite's own file layer (a descriptor of ours closed on a file that a
// connection of this process holds would drop that connection's locks), and without a
// connection, which would roll back or refuse a hot journal first.
bool KeineKlareDatenbank(const QString& pfad) {
  if (!KryptoVfs::VielleichtVerschluesselt(pfad)) return false;
  sqlite3_vfs* v = sqlite3_vfs_find(nullptr);
  std::vector<std::byte> speicher(std::size_t(v->szOsFile));
  auto* f = reinterpret_cast<sqlite3_file*>(speicher.data());
  const QByteArray name = QFile::encodeName(pfad);
  int aus = 0;
  if (v->xOpen(v, name.constData(), f, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &aus) !=
      SQLITE_OK)
    return false;
  char kopf[16] = {};
  const int rc = f->pMethods->xRead(f, kopf, int(sizeof kopf), 0);
  f->pMethods->xClose(f);
  return rc == SQLITE_OK && std::memcmp(kopf, "SQLite format 3", sizeof kopf) != 0;
}
}  // namespace

namespace {
// The secrets a file was tried with in vain, as long as the file stays as it was: the rotation
// of backups looks at every copy in the folder after every backup, and a copy under another
// passphrase would cost a key derivation each time.
struct TFehlversuch {
  QString pfad;
  struct stat st {};
  std::weak_ptr<const char> familie;
  qsizetype seite = 0;
};
std::vector<TFehlversuch> fehlversuche;  // under registerSperre

bool Gleich(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool Dieselbe(const std::weak_ptr<const char>& a, const std::weak_ptr<const char>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

std::shared_ptr<TKalenderGeheimnis> KryptoVfs::Probiere(const QString& pfad) {
  // One of each family and format: its copies open what it opens.
  const auto seite = [](const TKalenderGeheimnis& g) {
    const QList<TSeitenFormat> f = g.Formate();
    return f.size() > 1 ? qsizetype(0) : qsizetype(f.first().seitenGroesse);
  };
  std::vector<std::shared_ptr<TKalenderGeheimnis>> bekannt;
  struct stat st {};
  const bool da = ::stat(QFile::encodeName(Normal(pfad)).constData(), &st) == 0;
  {
    const QMutexLocker sperre(&registerSperre);
    for (const auto& eintrag : nachId) {
      const std::shared_ptr<TKalenderGeheimnis>& g = eintrag.second;
      const bool doppelt = std::any_of(bekannt.begin(), bekannt.end(), [&](const auto& b) {
        return Dieselbe(b->Familie(), g->Familie()) && seite(*b) == seite(*g);
      });
      const bool vergeblich =
          da && std::any_of(fehlversuche.begin(), fehlversuche.end(), [&](const TFehlversuch& f) {
            return f.pfad == Normal(pfad) && Gleich(f.st, st) &&
                   Dieselbe(f.familie, g->Familie()) && f.seite == seite(*g);
          });
      if (!doppelt && !vergeblich) bekannt.push_back(g);
    }
  }
  if (bekannt.empty() || !KeineKlareDatenbank(pfad)) return nullptr;
  for (const auto& g : bekannt) {
    auto kopie = g->FuerKopie();
    if (SetzeWennPasst(pfad, kopie)) return kopie;
    if (!da) continue;
    const QMutexLocker sperre(&registerSperre);
    std::erase_if(fehlversuche, [](const TFehlversuch& f) { return f.familie.expired(); });
    if (fehlversuche.size() >= 1000) fehlversuche.clear();
    fehlversuche.push_back({Normal(pfad), st, g->Familie(), seite(*g)});
  }
  return nullptr;
}

KryptoVfs::TSchluessel KryptoVfs::Beschaffe(const QString& pfad) {
  if (Geheimnis(pfad) || Probiere(pfad)) return TSchluessel::Gesetzt;
  if (!KannFragen() || !QCoreApplication::instance() ||
      QThread::currentThread() != QCoreApplication::instance()->thread() ||
      !KeineKlareDatenbank(pfad))
    return TSchluessel::Ohne;
  for (bool nochmal = false;; nochmal = true) {
    const auto g = Frage(pfad, nochmal);
    if (!g) return nochmal ? TSchluessel::Falsch : TSchluessel::Abgelehnt;
    if (SetzeWennPasst(pfad, g)) return TSchluessel::Gesetzt;
    // Not a wrong key (a damaged first page, say): the open says what it finds.
    if (g->Befund() != TKalenderGeheimnis::TBefund::Falsch) {
      Setze(pfad, g);
      return TSchluessel::Gesetzt;
    }
  }
}

int KryptoVfs::Oeffne(const QString& pfad, sqlite3** h, int flags, bool fragen) {
  if (fragen)
    Beschaffe(pfad);
  else if (!Geheimnis(pfad))
    Probiere(pfad);
  const QString teil = UriTeil(pfad);
  if (teil.isEmpty())
    return sqlite3_open_v2(QFile::encodeName(pfad).constData(), h, flags, nullptr);
  QUrl url = QUrl::fromLocalFile(QFileInfo(pfad).absoluteFilePath());
  url.setQuery(teil);
  const int rc = sqlite3_open_v2(url.toString(QUrl::FullyEncoded).toUtf8().constData(), h,
                                 flags | SQLITE_OPEN_URI, nullptr);
  if (rc == SQLITE_OK) RichteEin(*h, pfad);
  return rc;
}

void KryptoVfs::RichteEin(sqlite3* h, const QString& pfad) {
  const auto g = Geheimnis(pfad);
  if (!g || !h) return;
  // Only a file without pages yet takes them: an existing one keeps its own layout.
  const TSeitenFormat f = g->ZuletztFormat().value_or(g->NeuesFormat());
  // In this order: the pragma asks for no reserve.
  const QByteArray seite = "PRAGMA main.page_size = " + QByteArray::number(f.seitenGroesse) + ";";
  sqlite3_exec(h, seite.constData(), nullptr, nullptr, nullptr);
  int reserve = f.reserve;
  sqlite3_file_control(h, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
}

bool KryptoVfs::VielleichtVerschluesselt(const QString& pfad) {
  struct stat st = {};
  return ::stat(QFile::encodeName(pfad).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size >= 1024 && st.st_size % 512 == 0;
}

void KryptoVfs::setFrage(TFrage f) {
  frage = std::move(f);
}

bool KryptoVfs::KannFragen() {
  return bool(frage);
}

std::shared_ptr<TKalenderGeheimnis> KryptoVfs::Frage(const QString& pfad, bool nochmal) {
  return frage ? frage(pfad, nochmal) : nullptr;
}
