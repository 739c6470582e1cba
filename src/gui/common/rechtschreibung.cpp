/*
 * Checks spelling with Hunspell without blocking the window. A background thread owns the loaded
 * dictionary and works through a queue of jobs. The checker on the window's thread caches a
 * verdict for each word, gathers unknown words into batches for that thread and gets the answers
 * back as queued calls; each setSprache bumps a generation counter so that answers from the
 * previous dictionary are dropped. The highlighter asks Urteil about each checkable word of a
 * block and underlines the words judged wrong. Geaendert makes it re-highlight, which is how new
 * verdicts reach the screen.
 */
#include "gui/common/rechtschreibung.h"

#include <hunspell.hxx>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCharFormat>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "core/settings/dateizugang.h"
#include "core/settings/hintergrund.h"
#include "core/settings/meldung.h"
#include "core/settings/propstorage.h"

namespace {

// Once setSuchpfade has set it, it replaces the searched folders for every checker; while unset,
// Suchpfade looks the folders up on each call.
std::optional<QStringList> gesetztePfade;

// A look-up batch small enough that a popup asking for proposals never waits long.
constexpr int Stapel = 400;

// A personal list of a million long words stays below this; a larger file is no word list,
// and read whole it would hold the memory and the close.
constexpr qint64 kGroessteWortliste = qint64{32} * 1024 * 1024;

// Word-list paths whose load problem has already been reported. The set is shared by all checkers,
// so each path is reported once per process.
QSet<QString>& gemeldet() {
  static QSet<QString> s;
  return s;
}

}  // namespace

// What the look-up thread owns. The thread may outlive the checker (a dictionary takes
// seconds to load, and a close does not wait for it), so it reaches the checker only through
// `ziel`, which the checker clears when it goes.
struct TRechtschreibung::TKern {
  std::mutex m;  // the dictionary
  std::unique_ptr<Hunspell> h;
  // Selects how words are encoded for Hunspell: UTF-8 when the dictionary declares it, Latin-1
  // otherwise. It is set together with h under m.
  bool utf8 = true;
  std::string Kodiere(const QString& s) const {
    return utf8 ? s.toStdString() : s.toLatin1().toStdString();
  }
  QString Dekodiere(const std::string& s) const {
    return utf8 ? QString::fromStdString(s) : QString::fromLatin1(s.data(), qsizetype(s.size()));
  }

  std::mutex auftragSperre;
  std::condition_variable neuerAuftrag;
  // Jobs run one at a time, in order, on the look-up thread. Each job receives the core, so it
  // reaches the dictionary without touching the checker.
  std::deque<std::function<void(TKern&)>> auftraege;
  // Set by the checker's destructor. The worker stops before its next job, and a word-list load
  // stops between lines.
  std::atomic<bool> ende = false;

  std::mutex zielSperre;
  TRechtschreibung* ziel = nullptr;

  void Gib(std::function<void(TKern&)> auftrag) {
    {
      const std::lock_guard sperre(auftragSperre);
      auftraege.push_back(std::move(auftrag));
    }
    neuerAuftrag.notify_one();
  }
  // Runs `antwort` on the checker's thread, unless the checker is gone by then.
  void Antworte(std::function<void(TRechtschreibung*)> antwort) {
    // Holding zielSperre across the post keeps the destructor from clearing ziel in between. The
    // posted call uses ziel as its context object, so Qt drops it if the checker is deleted before
    // it runs.
    const std::lock_guard sperre(zielSperre);
    if (ziel == nullptr) return;
    QMetaObject::invokeMethod(
        ziel, [z = ziel, antwort = std::move(antwort)] { antwort(z); }, Qt::QueuedConnection);
  }
  void Arbeite() {
    for (;;) {
      std::function<void(TKern&)> auftrag;
      {
        std::unique_lock sperre(auftragSperre);
        // Waking on ende as well as on new work lets the destructor end an idle thread; ende takes
        // precedence over jobs still queued.
        neuerAuftrag.wait(sperre, [this] { return ende || !auftraege.empty(); });
        if (ende) return;
        auftrag = std::move(auftraege.front());
        auftraege.pop_front();
      }
      // The job runs outside auftragSperre, so new jobs can be queued while a slow one, such as a
      // dictionary load, is running.
      auftrag(*this);
    }
  }
};

TRechtschreibung::TRechtschreibung(QObject* parent)
    : QObject(parent), kern_(std::make_shared<TKern>()) {
  // The core is shared with the thread's lambda, so it lives until both the checker and the thread
  // have let go of it.
  kern_->ziel = this;
  faden_ = std::make_unique<THintergrundFaden>(
      "zf-rechtschr", [k = kern_](const std::atomic<bool>&) { k->Arbeite(); });
}

TRechtschreibung::~TRechtschreibung() {
  {
    // Clearing ziel first means no answer is posted after this point.
    const std::lock_guard sperre(kern_->zielSperre);
    kern_->ziel = nullptr;
  }
  {
    // Jobs not yet started are dropped along with setting ende.
    const std::lock_guard sperre(kern_->auftragSperre);
    kern_->ende = true;
    kern_->auftraege.clear();
  }
  kern_->neuerAuftrag.notify_all();
  // A dictionary still loading finishes on its own; the thread ends after it.
  faden_->LasseLos();
}

QStringList TRechtschreibung::Suchpfade() {
  if (gesetztePfade) return *gesetztePfade;
  QStringList p =
      QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("hunspell"),
                                QStandardPaths::LocateDirectory);
  // The fixed system folders are appended after the standard paths, and only when they exist and
  // were not already found.
  for (const QString& fest :
       {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/local/share/hunspell")})
    if (!p.contains(fest) && QFileInfo(fest).isDir()) p << fest;
  return p;
}

void TRechtschreibung::setSuchpfade(const QStringList& pfade) {
  gesetztePfade = pfade;
}

QStringList TRechtschreibung::Sprachen() {
  QStringList s;
  for (const QString& ordner : Suchpfade()) {
    const QDir d(ordner);
    // A language counts only when its .aff and .dic are in the same folder; a name found in an
    // earlier folder is not listed twice.
    for (const QFileInfo& aff : d.entryInfoList({QStringLiteral("*.aff")}, QDir::Files)) {
      const QString name = aff.completeBaseName();
      if (!s.contains(name) && QFileInfo(d.filePath(name + QStringLiteral(".dic"))).isFile())
        s << name;
    }
  }
  // de_DE comes first, then other names starting with de, then the rest, each group
  // alphabetically; e.g. en_GB, de_AT, de_DE sorts to de_DE, de_AT, en_GB.
  const auto rang = [](const QString& n) {
    if (n == QLatin1String("de_DE")) return 0;
    return n.startsWith(QLatin1String("de")) ? 1 : 2;
  };
  std::ranges::sort(s, [&rang](const QString& a, const QString& b) {
    return std::pair(rang(a), a) < std::pair(rang(b), b);
  });
  return s;
}

QString TRechtschreibung::SprachName(const QString& sprache) {
  const QLocale l(sprache);
  // A name QLocale cannot read gives the C locale and is shown as it was given.
  if (l.language() == QLocale::C) return sprache;
  QString n = l.nativeLanguageName();
  if (!n.isEmpty()) n[0] = n[0].toUpper();
  const QString land = l.nativeTerritoryName();
  return land.isEmpty() ? n : n + QStringLiteral(" (") + land + QLatin1Char(')');
}

QString TRechtschreibung::WoerterbuchDatei() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/quarzo/Zeitfalke/woerterbuch.dic");
}

bool TRechtschreibung::Pruefbar(const QString& wort) {
  // Single characters, words containing any digit and words without a lower-case letter are
  // skipped; e.g. "Haus" is checked, while "EU", "A4" and "x" are not.
  if (wort.size() < 2) return false;
  bool klein = false;
  for (const QChar c : wort) {
    if (c.isDigit()) return false;
    if (c.isLower()) klein = true;
  }
  return klein;  // all capitals: an abbreviation
}

QList<std::pair<int, int>> TRechtschreibung::Woerter(const QString& text) {
  static const QRegularExpression auslassen(
      QStringLiteral(
          R"re((?:\b(?:[a-z][a-z0-9+.-]*://|www\.)\S+)|(?:[^\s@<>()"']+@[^\s@<>()"']+\.[^\s@<>()"']+))re"),
      QRegularExpression::CaseInsensitiveOption);
  // A word is a run of letters, marks and digits; apostrophe-joined letter parts stay in it, so
  // "geht's" is one word.
  static const QRegularExpression wort(
      QStringLiteral(R"([\p{L}\p{M}\p{N}]+(?:['’][\p{L}\p{M}]+)*)"));
  QList<std::pair<int, int>> r;
  int pos = 0;
  // Searches the stretch from pos up to bis and shifts each match start back to its position in
  // the whole text.
  auto nimm = [&](int bis) {
    for (auto it = wort.globalMatch(text.mid(pos, bis - pos)); it.hasNext();) {
      const auto m = it.next();
      if (Pruefbar(m.captured()))
        r.append(std::pair(pos + int(m.capturedStart()), int(m.capturedLength())));
    }
  };
  // Each skipped span closes the stretch before it, and pos jumps past the span; the final call
  // covers the text after the last one.
  for (auto it = auslassen.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    nimm(int(m.capturedStart()));
    pos = int(m.capturedEnd());
  }
  nimm(int(text.size()));
  return r;
}

void TRechtschreibung::setSprache(const QString& sprache) {
  QString aff, dic;
  for (const QString& ordner : Suchpfade()) {
    const QDir d(ordner);
    if (QFileInfo(d.filePath(sprache + QStringLiteral(".aff"))).isFile() &&
        QFileInfo(d.filePath(sprache + QStringLiteral(".dic"))).isFile()) {
      aff = d.filePath(sprache + QStringLiteral(".aff"));
      dic = d.filePath(sprache + QStringLiteral(".dic"));
      break;
    }
  }
  // When no folder holds both files, sprache_ stays empty and checking is off; the job still runs
  // and clears the dictionary.
  sprache_ = aff.isEmpty() ? QString() : sprache;
  // The new generation makes Ergebnis drop any batch still out for the old dictionary. The cleared
  // caches make every word be asked again.
  ++generation_;
  urteile_.clear();
  wartend_.clear();
  gefragt_.clear();
  const QString eigene = WoerterbuchDatei();
  // The new Hunspell is built and filled on the look-up thread and swapped in under m only at the
  // end, so Vorschlaege meanwhile still uses the old one.
  kern_->Gib([aff, dic, eigene](TKern& k) {
    std::unique_ptr<Hunspell> h;
    if (!aff.isEmpty()) {
      h = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                     QFile::encodeName(dic).constData());
      const bool utf8 = h->get_dict_encoding() == "UTF-8";
      QString grund;
      TLesbar art = TLesbar::Ja;
      const QByteArray liste =
          LeseGanz(eigene, kGroessteWortliste, &grund, &art).value_or(QByteArray());
      // A missing list is normal and passes silently. Any other failure is reported once, and the
      // dictionary loads without the personal words.
      if (art != TLesbar::Ja && art != TLesbar::Fehlt)
        k.Antworte([grund](TRechtschreibung* z) { z->MeldeEinmal(grund); });
      for (qsizetype von = 0; von < liste.size();) {
        // A close does not wait for the rest of a long list.
        if (k.ende) return;
        qsizetype bis = liste.indexOf('\n', von);
        if (bis < 0) bis = liste.size();
        // The list holds one UTF-8 word per line; surrounding blanks are trimmed and empty lines
        // are skipped.
        const QString w = QString::fromUtf8(liste.constData() + von, bis - von).trimmed();
        if (!w.isEmpty()) h->add(utf8 ? w.toStdString() : w.toLatin1().toStdString());
        von = bis + 1;
      }
    }
    const std::lock_guard sperre(k.m);
    // Without a dictionary, utf8 stays true and every word counts as right (see Schicke).
    k.utf8 = !h || h->get_dict_encoding() == "UTF-8";
    k.h = std::move(h);
  });
  // Clearing unterwegs_ lets a new batch go out at once; the answer to the old batch is dropped by
  // its generation.
  unterwegs_ = false;
  Q_EMIT Geaendert();
}

// Returns 1 when the word is right or not checked, 0 when it is wrong, and -1 while its verdict is
// pending. Each word is queued only once, through gefragt_. A zero-time timer gathers all the
// words asked during the current pass into one batch.
int TRechtschreibung::Urteil(const QString& wort) {
  if (sprache_.isEmpty() || ignoriert_.contains(wort)) return 1;
  const auto it = urteile_.constFind(wort);
  if (it != urteile_.cend()) return *it ? 1 : 0;
  if (!gefragt_.contains(wort)) {
    gefragt_.insert(wort);
    wartend_.append(wort);
    if (!geplant_ && !unterwegs_) {
      geplant_ = true;
      QTimer::singleShot(0, this, &TRechtschreibung::Schicke);
    }
  }
  return -1;
}

// At most Stapel words go in a batch, and only one batch is out at a time; e.g. 1000 waiting words
// go as 400, 400 and 200, each sent from the Ergebnis of the one before.
void TRechtschreibung::Schicke() {
  geplant_ = false;
  if (unterwegs_ || wartend_.isEmpty()) return;
  const QStringList stapel = wartend_.mid(0, Stapel);
  wartend_.remove(0, stapel.size());
  unterwegs_ = true;
  kern_->Gib([stapel, g = generation_](TKern& k) {
    QList<bool> richtig;
    richtig.reserve(stapel.size());
    {
      const std::lock_guard sperre(k.m);
      // Without a dictionary every word counts as right.
      for (const QString& w : stapel) richtig.append(!k.h || k.h->spell(k.Kodiere(w)));
    }
    k.Antworte([g, stapel, richtig](TRechtschreibung* z) { z->Ergebnis(g, stapel, richtig); });
  });
}

void TRechtschreibung::Ergebnis(quint64 generation, const QStringList& woerter,
                                const QList<bool>& richtig) {
  if (generation != generation_) return;  // from the dictionary before
  unterwegs_ = false;
  for (qsizetype i = 0; i < woerter.size(); ++i) urteile_.insert(woerter[i], richtig[i]);
  if (!wartend_.isEmpty()) Schicke();
  // Only a batch with a wrong word needs a re-highlight, since right and pending words look the
  // same.
  if (std::ranges::find(richtig, false) != richtig.end()) Q_EMIT Geaendert();
}

// Keeps the event loop running until every word is judged or `ms` have passed, so the queued
// answers can arrive. Returns true when nothing is out or waiting.
bool TRechtschreibung::WarteAufUrteile(int ms) {
  const QDeadlineTimer frist(ms);
  while ((unterwegs_ || geplant_ || !wartend_.isEmpty()) && !frist.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return !unterwegs_ && wartend_.isEmpty();
}

// Runs Hunspell's suggest on the calling thread under m, so it waits while a batch or a dictionary
// swap holds the lock. Only the first `hoechstens` proposals are kept.
QStringList TRechtschreibung::Vorschlaege(const QString& wort, int hoechstens) {
  if (sprache_.isEmpty()) return {};
  QStringList r;
  const std::lock_guard sperre(kern_->m);
  if (!kern_->h) return {};
  for (const std::string& s : kern_->h->suggest(kern_->Kodiere(wort))) {
    if (r.size() >= hoechstens) break;
    r << kern_->Dekodiere(s);
  }
  return r;
}

// Reports a problem only once for each word-list path during the process's run.
void TRechtschreibung::MeldeEinmal(const QString& grund) {
  const QString datei = WoerterbuchDatei();
  if (gemeldet().contains(datei)) return;
  gemeldet().insert(datei);
  Q_EMIT Hinweis(QCoreApplication::translate(
                     "rechtschreibung",
                     "Die persönliche Wortliste wird nicht geladen: %1 Ihre Wörter gelten bis "
                     "dahin als unbekannt.")
                     .arg(grund));
}

// Rewrites the whole list with the word appended. QSaveFile leaves the old file in place when
// writing fails, and every failure is thrown as EZfFehler with its reason.
void TRechtschreibung::NimmAuf(const QString& wort) {
  const QString datei = WoerterbuchDatei();
  QString grund;
  TLesbar art = TLesbar::Ja;
  // Read on the window's thread: a FIFO or a device there must not block it.
  QByteArray inhalt = LeseGanz(datei, kGroessteWortliste, &grund, &art).value_or(QByteArray());
  if (art != TLesbar::Ja && art != TLesbar::Fehlt)
    throw EZfFehler(
        QCoreApplication::translate("rechtschreibung", "Das Wort wurde nicht aufgenommen: %1")
            .arg(grund));
  // A last line without a line end gets one, so the new word starts a line of its own.
  if (!inhalt.isEmpty() && !inhalt.endsWith('\n')) inhalt += '\n';
  inhalt += wort.toUtf8() + '\n';
  try {
    LegeEigenenOrdnerAn(QFileInfo(datei).absolutePath(), 2);
  } catch (const EZfFehler& e) {
    throw EZfFehler(QCoreApplication::translate("rechtschreibung",
                                                "Das Wörterbuch „%1“ kann nicht geschrieben "
                                                "werden: %2")
                        .arg(datei, e.text()));
  }
  QSaveFile neu(datei);
  if (!neu.open(QIODevice::WriteOnly) ||
      !neu.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      neu.write(inhalt) != inhalt.size() || !neu.commit())
    throw EZfFehler(QCoreApplication::translate("rechtschreibung",
                                                "Das Wörterbuch „%1“ kann nicht geschrieben "
                                                "werden: %2")
                        .arg(datei, neu.errorString()));
  {
    const std::lock_guard sperre(kern_->m);
    // The running dictionary learns the word at once and the cache marks it right, so its
    // underline goes away without a reload.
    if (kern_->h) kern_->h->add(kern_->Kodiere(wort));
  }
  urteile_.insert(wort, true);
  Q_EMIT Geaendert();
}

void TRechtschreibung::Ignoriere(const QString& wort) {
  // Ignored words count as right for this checker only; they are not written anywhere, and
  // setSprache leaves them in place.
  ignoriert_.insert(wort);
  Q_EMIT Geaendert();
}

// ---------------------------------------------------------------- underlining

TRechtschreibMarkierer::TRechtschreibMarkierer(QTextDocument* dokument, TRechtschreibung* pruefer)
    : QSyntaxHighlighter(dokument), pruefer_(pruefer) {
  // Only an active highlighter re-runs when the checker reports a change.
  connect(pruefer_, &TRechtschreibung::Geaendert, this, [this] {
    if (aktiv_) Neu();
  });
}

void TRechtschreibMarkierer::setAktiv(bool aktiv) {
  if (aktiv == aktiv_) return;
  aktiv_ = aktiv;
  Neu();
}

void TRechtschreibMarkierer::Neu() {
  // faerbt_ stays true while rehighlight runs and then gets its previous value back, which also
  // holds when calls nest.
  const bool vorher = std::exchange(faerbt_, true);
  rehighlight();
  faerbt_ = vorher;
}

void TRechtschreibMarkierer::highlightBlock(const QString& text) {
  // With no language set, nothing is underlined.
  if (!aktiv_ || pruefer_->Sprache().isEmpty()) return;
  QTextCharFormat falsch;
  falsch.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  falsch.setUnderlineColor(Qt::red);
  // Pending words (-1) stay plain; they get their underline from the re-highlight that follows a
  // batch with a wrong word.
  for (const auto& [start, laenge] : TRechtschreibung::Woerter(text))
    if (pruefer_->Urteil(text.mid(start, laenge)) == 0) setFormat(start, laenge, falsch);
}

// ---------------------------------------------------------------- configuration

TRechtschreibWahl LeseRechtschreibWahl(const QString& konfigDatei) {
  TRechtschreibWahl w;
  // The defaults stay in place when there is no file name or the file cannot be read.
  if (konfigDatei.isEmpty()) return w;
  TXMLPropStorage xml(QStringLiteral("Rechtschreibung"));
  xml.setFileName(konfigDatei);
  if (!xml.Restore()) return w;
  // Any value other than False, in any letter case, counts as on, an empty value included.
  w.aktiv = xml.ReadString(QStringLiteral("Aktiv"))
                .compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
  w.sprache = xml.ReadString(QStringLiteral("Sprache"));
  return w;
}

void SchreibeRechtschreibWahl(const QString& konfigDatei, const TRechtschreibWahl& wahl) {
  if (konfigDatei.isEmpty()) return;
  TXMLPropStorage xml(QStringLiteral("Rechtschreibung"));
  xml.setFileName(konfigDatei);
  // The file is read first, and these two entries are written over what it holds.
  xml.Restore();
  xml.WriteString(QStringLiteral("Aktiv"),
                  wahl.aktiv ? QStringLiteral("True") : QStringLiteral("False"));
  xml.WriteString(QStringLiteral("Sprache"), wahl.sprache);
  xml.Save();
}
