#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

class TSeitenSchluessel;

// Reading ahead in an encrypted file that is read page after page, forwards (an export, a search
// that reads every entry) or backwards (the tree walk of a whole-file check): checking a page's
// HMAC costs several times what SQLite does with the page, so the next pages are read in one go and
// checked and decrypted on a helper thread while SQLite works on this one, and by the reader itself
// where it gets there first. Nothing waits on the helper for longer than a page takes: a page it
// holds for longer is read and decrypted anew here.
//
// What was read ahead is valid only as long as the file cannot change: the owner drops it
// (Vergiss) on every write and truncation of its own and whenever its lock falls below SHARED.
// One owner thread at a time, as SQLite uses a file.
class TVorauslesen {
 public:
  // Reads `menge` bytes at `ab` of the file as stored; false when it could not.
  using TLeser = std::function<bool(unsigned char* ziel, int menge, qint64 ab)>;
  // The number of whole pages in the file.
  using TSeiten = std::function<quint32()>;

  explicit TVorauslesen(std::shared_ptr<const TSeitenSchluessel> schluessel);
  ~TVorauslesen();
  TVorauslesen(const TVorauslesen&) = delete;
  TVorauslesen& operator=(const TVorauslesen&) = delete;

  // Page `nummer` decrypted into `ziel` when it was read ahead and sound: true. False: the
  // caller reads it itself (not read ahead, or its seal failed, which the caller then reports).
  // `lies` reads ahead when the reads run on, no further than `seiten`.
  bool Lies(quint32 nummer, unsigned char* ziel, const TLeser& lies, const TSeiten& seiten);
  void Vergiss();

  // The pages read ahead, shared with the helper thread.
  struct TRing;

 private:
  // Reads pages von..bis ahead, as many as fit, starting at the reader's end of the range.
  void LadeNach(quint32 von, quint32 bis, bool vorwaerts, const TLeser& lies);

  std::shared_ptr<const TSeitenSchluessel> schluessel_;
  std::shared_ptr<TRing> ring_;
  // A run of pages read one after the other: its last page, its length, its direction.
  struct TLauf {
    quint32 letzte = 0;
    int folge = 0;
    bool vorwaerts = true;
  };
  TLauf lauf_, neu_;       // the run read ahead for, and one that may take over
  quint32 vorausBis_ = 0;  // the highest page read ahead in a forward run
  quint32 vorausAb_ = 0;   // the lowest in a backward run
};
