#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

// The page format of an encrypted calendar (that of SQLCipher 4, version 3 for reading): every
// page encrypted on its own with AES-256-CBC under a fresh IV, and an HMAC over the ciphertext,
// the IV and the page number, both kept in the page's reserved bytes at its end. Page 1 keeps
// its first 16 bytes, the salt, in the clear.

struct TSeitenFormat {
  int seitenGroesse;  // bytes per page
  int reserve;        // IV + HMAC, rounded up to the AES block size
  int hmacLaenge;     // 64 (SHA-512) or 20 (SHA-1)
  int iterationen;    // of PBKDF2 for the key
  bool sha512;        // false: SHA-1 for PBKDF2 and HMAC
  static TSeitenFormat Version4() { return {4096, 80, 64, 256000, true}; }
  static TSeitenFormat Version3() { return {1024, 48, 20, 64000, false}; }
};

inline constexpr int kSaltLaenge = 16;
inline constexpr int kSchluesselLaenge = 32;
inline constexpr int kIvLaenge = 16;

// The two keys of a calendar. The memory is wiped when the object goes.
class TSeitenSchluessel {
 public:
  // From the passphrase and the file's salt (PBKDF2, the format's iterations); slow by design.
  static TSeitenSchluessel AusPasswort(const QByteArray& passwort, const QByteArray& salt,
                                       const TSeitenFormat& format);
  // From the raw encryption key (32 bytes) and the salt: only the HMAC key is derived.
  static TSeitenSchluessel AusRohschluessel(const QByteArray& schluessel, const QByteArray& salt,
                                            const TSeitenFormat& format);
  TSeitenSchluessel(const TSeitenSchluessel&) = delete;
  TSeitenSchluessel& operator=(const TSeitenSchluessel&) = delete;
  TSeitenSchluessel(TSeitenSchluessel&& o) noexcept;
  TSeitenSchluessel& operator=(TSeitenSchluessel&&) = delete;
  ~TSeitenSchluessel();

  const TSeitenFormat& Format() const { return format_; }
  const QByteArray& Salt() const { return salt_; }
  // The encryption key itself, for the recovery key the user keeps.
  QByteArray Rohschluessel() const {
    return QByteArray(reinterpret_cast<const char*>(schluessel_), kSchluesselLaenge);
  }

  // 48 bytes for another file made from this one's content (its search index): a raw key and
  // a salt, HMAC-SHA512 of `zweck` under this key, so they change with it and tell nothing of it.
  QByteArray Ableitung(const QByteArray& zweck) const;

  // The same encryption key, compared in constant time.
  bool Gleich(const TSeitenSchluessel& o) const;

  // Decrypts page `nummer` (1-based) of `seite` (one whole page as stored) in place, after its
  // HMAC matched; page 1 gets the SQLite header magic back in place of the salt. False, with
  // the page unchanged, when the HMAC does not match: a wrong key or a damaged or moved page.
  bool Entschluessele(QByteArray& seite, quint32 nummer) const;
  // Encrypts a plain page in place under a fresh random IV and seals it; page 1 gets the salt in
  // place of the header magic. False when no random bytes could be had.
  bool Verschluessele(QByteArray& seite, quint32 nummer) const;
  // The same on a page of Format().seitenGroesse bytes in memory of the caller.
  bool Entschluessele(unsigned char* seite, quint32 nummer) const;
  bool Verschluessele(unsigned char* seite, quint32 nummer) const;

 private:
  TSeitenSchluessel(const TSeitenFormat& format, const QByteArray& salt);
  // The HMAC key from the encryption key and the salt; on failure both stay unusable (zeros).
  void LeiteHmacSchluesselAb();
  // Into `aus` (room for the longest hash); false when the library refused.
  bool Hmac(const unsigned char* daten, int laenge, const unsigned char* iv, quint32 nummer,
            unsigned char* aus) const;
  // AES-256-CBC without padding over whole blocks; false when the library refused.
  bool Aes(bool verschluesseln, const unsigned char* iv, unsigned char* daten, int laenge) const;
  struct TSatz;
  class TLeihe;
  // Sets up the contexts of a fresh set with the keys; false, the set empty, when it failed.
  bool Bereit(TSatz& s) const;

  TSeitenFormat format_;
  QByteArray salt_;
  unsigned char schluessel_[kSchluesselLaenge] = {};
  unsigned char hmacSchluessel_[kSchluesselLaenge] = {};
  // The library's contexts with the keys set up once, lent to one page at a time: setting up
  // a key for every page cost a fifth of the time a page takes.
  struct TKontexte;
  std::unique_ptr<TKontexte> kontexte_;
};
