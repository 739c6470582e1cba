/*
 * Derives a calendar's two keys (PBKDF2 from the passphrase, or a raw key) and seals or opens
 * single pages: AES-256-CBC over the page's data region, then an HMAC over the ciphertext, the IV
 * and the page number, both stored in the reserve at the page's end. The library contexts with the
 * keys already set are pooled per key in TKontexte. TLeihe lends a set to one call at a time,
 * Bereit sets it up when it is new, and the set goes back to the pool on success. A set that
 * failed is freed instead of being pooled.
 */
#include "core/krypto/seitenschutz.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// Fifteen characters plus the terminating zero make exactly kSaltLaenge bytes, so all 16 salt
// bytes of page 1 are overwritten with the full SQLite header magic, its trailing zero included.
const char kSqliteMagie[kSaltLaenge + 1] = "SQLite format 3";

const EVP_MD* Hash(const TSeitenFormat& f) {
  return f.sha512 ? EVP_sha512() : EVP_sha1();
}

// Writes kSchluesselLaenge (32) bytes into `aus`; only OpenSSL's success value 1 counts as true.
bool Pbkdf2(const void* passwort, int laenge, const QByteArray& salt, int iterationen,
            const EVP_MD* hash, unsigned char* aus) {
  return PKCS5_PBKDF2_HMAC(static_cast<const char*>(passwort), laenge,
                           reinterpret_cast<const unsigned char*>(salt.constData()),
                           int(salt.size()), iterationen, hash, kSchluesselLaenge, aus) == 1;
}

// AES-256-CBC without padding over whole blocks, on a context whose key is set; false when the
// library refused.
bool Aes(EVP_CIPHER_CTX* ctx, const unsigned char* iv, unsigned char* daten, int laenge) {
  int n = 0, rest = 0;
  // The key and the direction stay as Bereit set them: only the IV is given, which restarts CBC,
  // and -1 keeps the direction. Padding is off, so `laenge` must be a multiple of 16; for example
  // 4096 - 80 = 4016 = 251 blocks, or 4000 on page 1. The check n + rest == laenge confirms every
  // byte was processed.
  return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) == 1 &&
         EVP_CipherUpdate(ctx, daten, &n, daten, laenge) == 1 &&
         EVP_CipherFinal_ex(ctx, daten + n, &rest) == 1 && n + rest == laenge;
}

}  // namespace

// What one page needs of the library, the keys set up.
struct TSeitenSchluessel::TSatz {
  EVP_MAC_CTX* mac = nullptr;
  EVP_CIPHER_CTX* verschluesseln = nullptr;
  EVP_CIPHER_CTX* entschluesseln = nullptr;
  // The library wipes the keys it holds when it frees them.
  void Frei() {
    EVP_MAC_CTX_free(mac);
    EVP_CIPHER_CTX_free(verschluesseln);
    EVP_CIPHER_CTX_free(entschluesseln);
    mac = nullptr;
    verschluesseln = entschluesseln = nullptr;
  }
};

// Sets at hand for the pages of one key; several threads may read with the same key at once.
struct TSeitenSchluessel::TKontexte {
  std::mutex m;
  // Sets not lent out at the moment; TLeihe keeps this at no more than 8.
  std::vector<TSatz> frei;
  TKontexte() = default;
  TKontexte(const TKontexte&) = delete;
  TKontexte& operator=(const TKontexte&) = delete;
  ~TKontexte() {
    for (TSatz& s : frei) s.Frei();
  }
};

// A set lent to one page; back to the key's sets when it goes, unless it failed on the way.
class TSeitenSchluessel::TLeihe {
 public:
  // Takes the last free set under the lock. When none is free, satz_ stays empty (null pointers),
  // and Bereit builds it later, outside the lock.
  TLeihe(std::mutex& m, std::vector<TSatz>& frei) : m_(m), frei_(frei) {
    const std::lock_guard sperre(m_);
    if (!frei_.empty()) {
      satz_ = frei_.back();
      frei_.pop_back();
    }
  }
  ~TLeihe() {
    // A set marked failed, or never set up, is freed rather than pooled, so a context in an
    // unknown state is never lent again.
    if (!zurueck_ || !satz_.mac) {
      satz_.Frei();
      return;
    }
    const std::lock_guard sperre(m_);
    // Beyond 8 sets, the sets of extra concurrent callers are freed when they return.
    if (frei_.size() < 8) {
      frei_.push_back(satz_);
      return;
    }
    satz_.Frei();
  }
  TLeihe(const TLeihe&) = delete;
  TLeihe& operator=(const TLeihe&) = delete;
  TSatz& Satz() { return satz_; }
  void Gescheitert() { zurueck_ = false; }

 private:
  std::mutex& m_;
  std::vector<TSatz>& frei_;
  TSatz satz_;
  bool zurueck_ = true;
};

TSeitenSchluessel::TSeitenSchluessel(const TSeitenFormat& format, const QByteArray& salt)
    : format_(format), salt_(salt), kontexte_(std::make_unique<TKontexte>()) {}

// The pool moves along with its contexts, whose keys are already set. The source's key arrays are
// wiped and its kontexte_ is null, so the moved-from object cannot handle pages.
TSeitenSchluessel::TSeitenSchluessel(TSeitenSchluessel&& o) noexcept
    : format_(o.format_), salt_(o.salt_), kontexte_(std::move(o.kontexte_)) {
  std::memcpy(schluessel_, o.schluessel_, sizeof schluessel_);
  std::memcpy(hmacSchluessel_, o.hmacSchluessel_, sizeof hmacSchluessel_);
  OPENSSL_cleanse(o.schluessel_, sizeof o.schluessel_);
  OPENSSL_cleanse(o.hmacSchluessel_, sizeof o.hmacSchluessel_);
}

TSeitenSchluessel::~TSeitenSchluessel() {
  OPENSSL_cleanse(schluessel_, sizeof schluessel_);
  OPENSSL_cleanse(hmacSchluessel_, sizeof hmacSchluessel_);
}

TSeitenSchluessel TSeitenSchluessel::AusPasswort(const QByteArray& passwort, const QByteArray& salt,
                                                 const TSeitenFormat& format) {
  TSeitenSchluessel k(format, salt);
  // Straight into the object: no other copy of the key is left behind in memory.
  if (salt.size() == kSaltLaenge && Pbkdf2(passwort.constData(), int(passwort.size()), salt,
                                           format.iterationen, Hash(format), k.schluessel_))
    k.LeiteHmacSchluesselAb();
  return k;
}

TSeitenSchluessel TSeitenSchluessel::AusRohschluessel(const QByteArray& schluessel,
                                                      const QByteArray& salt,
                                                      const TSeitenFormat& format) {
  TSeitenSchluessel k(format, salt);
  // A key of the wrong length stays all zeros: no page's HMAC will match it.
  if (schluessel.size() != kSchluesselLaenge || salt.size() != kSaltLaenge) return k;
  std::memcpy(k.schluessel_, schluessel.constData(), kSchluesselLaenge);
  k.LeiteHmacSchluesselAb();
  return k;
}

void TSeitenSchluessel::LeiteHmacSchluesselAb() {
  // The HMAC key comes from PBKDF2 with 2 iterations over the encryption key, using the salt with
  // each byte XORed with 0x3a. On failure the encryption key is wiped as well, so no half-derived
  // pair remains.
  QByteArray hmacSalt = salt_;
  for (char& c : hmacSalt) c = char(c ^ 0x3a);
  if (!Pbkdf2(schluessel_, kSchluesselLaenge, hmacSalt, 2, Hash(format_), hmacSchluessel_))
    OPENSSL_cleanse(schluessel_, sizeof schluessel_);
}

bool TSeitenSchluessel::Hmac(const unsigned char* daten, int laenge, const unsigned char* iv,
                             quint32 nummer, unsigned char* aus) const {
  // The page number is fixed as little-endian whatever the host's byte order; for example, page
  // 258 becomes 02 01 00 00.
  const unsigned char nr[4] = {
      static_cast<unsigned char>(nummer), static_cast<unsigned char>(nummer >> 8),
      static_cast<unsigned char>(nummer >> 16), static_cast<unsigned char>(nummer >> 24)};
  // Each call borrows its own set, so concurrent threads never share a context.
  TLeihe leihe(kontexte_->m, kontexte_->frei);
  if (!Bereit(leihe.Satz())) {
    leihe.Gescheitert();
    return false;
  }
  EVP_MAC_CTX* ctx = leihe.Satz().mac;
  std::size_t n = 0;
  // Without a key the context starts over with the one it was set up with.
  const bool ok =
      EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1 &&
      EVP_MAC_update(ctx, daten, std::size_t(laenge)) == 1 &&
      EVP_MAC_update(ctx, iv, kIvLaenge) == 1 && EVP_MAC_update(ctx, nr, sizeof nr) == 1 &&
      EVP_MAC_final(ctx, aus, &n, EVP_MAX_MD_SIZE) == 1 && n == std::size_t(format_.hmacLaenge);
  // A wrong length (64 for SHA-512, 20 for SHA-1) also counts as failure, and the set is then
  // discarded.
  if (!ok) leihe.Gescheitert();
  return ok;
}

bool TSeitenSchluessel::Aes(bool verschluesseln, const unsigned char* iv, unsigned char* daten,
                            int laenge) const {
  TLeihe leihe(kontexte_->m, kontexte_->frei);
  if (!Bereit(leihe.Satz())) {
    leihe.Gescheitert();
    return false;
  }
  const bool ok = ::Aes(verschluesseln ? leihe.Satz().verschluesseln : leihe.Satz().entschluesseln,
                        iv, daten, laenge);
  if (!ok) leihe.Gescheitert();
  return ok;
}

bool TSeitenSchluessel::Bereit(TSatz& s) const {
  // A set taken from the pool is already keyed; only a fresh, empty one is built here.
  if (s.mac) return true;
  // Looked up once for the whole program.
  static const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(
      EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
  // OSSL_PARAM_construct_utf8_string takes a writable char pointer, hence this copy; the length 0
  // lets the library measure the string itself.
  char hashName[16];
  std::strncpy(hashName, format_.sha512 ? "SHA512" : "SHA1", sizeof hashName);
  const OSSL_PARAM parameter[] = {OSSL_PARAM_construct_utf8_string("digest", hashName, 0),
                                  OSSL_PARAM_construct_end()};
  // If the HMAC fetch ever failed, the static pointer stays null for the rest of the program, and
  // every set then fails here.
  s.mac = mac ? EVP_MAC_CTX_new(mac.get()) : nullptr;
  s.verschluesseln = EVP_CIPHER_CTX_new();
  s.entschluesseln = EVP_CIPHER_CTX_new();
  const auto aes = [&](EVP_CIPHER_CTX* c, int richtung) {
    return c &&
           EVP_CipherInit_ex(c, EVP_aes_256_cbc(), nullptr, schluessel_, nullptr, richtung) == 1 &&
           EVP_CIPHER_CTX_set_padding(c, 0) == 1;
  };
  if (s.mac && EVP_MAC_init(s.mac, hmacSchluessel_, kSchluesselLaenge, parameter) == 1 &&
      aes(s.verschluesseln, 1) && aes(s.entschluesseln, 0))
    return true;
  // Frees the partly built contexts and leaves the pointers null, so TLeihe frees the set rather
  // than pooling it.
  s.Frei();
  return false;
}

bool TSeitenSchluessel::Entschluessele(unsigned char* seite, quint32 nummer) const {
  const TSeitenFormat& f = format_;
  // Pages are numbered from 1; 0 is refused.
  if (nummer == 0) return false;
  // Page 1's first 16 bytes are the clear salt, so they are outside both the cipher and the HMAC.
  const int anfang = nummer == 1 ? kSaltLaenge : 0;
  // For version 4, the data ends at 4016, the IV takes bytes 4016 to 4031 and the HMAC bytes 4032
  // to 4095. For version 3, the IV takes bytes 976 to 991 and the 20 HMAC bytes end at 1011.
  const int ende = f.seitenGroesse - f.reserve;
  const unsigned char* iv = seite + ende;
  unsigned char soll[EVP_MAX_MD_SIZE];
  // The HMAC is checked, in constant time, before anything is decrypted, so a page that fails the
  // check is left untouched.
  if (!Hmac(seite + anfang, ende - anfang, iv, nummer, soll) ||
      CRYPTO_memcmp(soll, iv + kIvLaenge, std::size_t(f.hmacLaenge)) != 0)
    return false;
  unsigned char ivKopie[kIvLaenge];
  std::memcpy(ivKopie, iv, kIvLaenge);
  if (!Aes(false, ivKopie, seite + anfang, ende - anfang)) return false;
  // Restores the header magic in place of the salt only after decryption has succeeded.
  if (nummer == 1) std::memcpy(seite, kSqliteMagie, kSaltLaenge);
  return true;
}

bool TSeitenSchluessel::Entschluessele(QByteArray& seite, quint32 nummer) const {
  if (seite.size() != format_.seitenGroesse) return false;
  // Works on a detached copy, so a failure leaves the caller's bytes, and any buffer sharing them,
  // as they were.
  QByteArray klar = seite;
  klar.detach();
  if (!Entschluessele(reinterpret_cast<unsigned char*>(klar.data()), nummer)) return false;
  seite = klar;
  return true;
}

bool TSeitenSchluessel::Verschluessele(unsigned char* seite, quint32 nummer) const {
  const TSeitenFormat& f = format_;
  unsigned char* p = seite;
  if (nummer == 0) return false;
  const int anfang = nummer == 1 ? kSaltLaenge : 0;
  const int ende = f.seitenGroesse - f.reserve;
  // The whole reserve random first; the IV is its start, the HMAC goes after it.
  if (RAND_bytes(p + ende, f.reserve) != 1) return false;
  unsigned char iv[kIvLaenge];
  std::memcpy(iv, p + ende, kIvLaenge);
  // Encryption comes first; the salt is written afterwards into page 1's 16 skipped bytes, and the
  // HMAC must follow both, because it covers the ciphertext.
  if (!Aes(true, iv, p + anfang, ende - anfang)) return false;
  if (nummer == 1) std::memcpy(p, salt_.constData(), kSaltLaenge);
  unsigned char mac[EVP_MAX_MD_SIZE];
  if (!Hmac(p + anfang, ende - anfang, p + ende, nummer, mac)) return false;
  std::memcpy(p + ende + kIvLaenge, mac, std::size_t(f.hmacLaenge));
  return true;
}

bool TSeitenSchluessel::Verschluessele(QByteArray& seite, quint32 nummer) const {
  if (seite.size() != format_.seitenGroesse) return false;
  // The non-const data() detaches a shared QByteArray before the in-place write.
  return Verschluessele(reinterpret_cast<unsigned char*>(seite.data()), nummer);
}

// HMAC-SHA512 yields 64 bytes; the first 48 become a 32-byte key followed by a 16-byte salt. The
// HMAC key is not used, and an empty array means failure.
QByteArray TSeitenSchluessel::Ableitung(const QByteArray& zweck) const {
  unsigned char aus[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!HMAC(EVP_sha512(), schluessel_, kSchluesselLaenge,
            reinterpret_cast<const unsigned char*>(zweck.constData()), std::size_t(zweck.size()),
            aus, &n) ||
      n < kSchluesselLaenge + kSaltLaenge)
    return {};
  QByteArray ergebnis(reinterpret_cast<const char*>(aus), kSchluesselLaenge + kSaltLaenge);
  OPENSSL_cleanse(aus, sizeof aus);
  return ergebnis;
}

bool TSeitenSchluessel::Gleich(const TSeitenSchluessel& o) const {
  // Only the encryption key is compared, so keys with different salts but the same raw key count
  // as equal.
  return CRYPTO_memcmp(schluessel_, o.schluessel_, kSchluesselLaenge) == 0;
}
