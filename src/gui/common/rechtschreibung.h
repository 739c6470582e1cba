#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <memory>
#include <utility>

class THintergrundFaden;

// Spell checking with the installed Hunspell dictionaries. The dictionary is loaded and the
// words are looked up on a thread of their own; the editor asks only the verdicts already
// known, so typing and showing an entry never wait for the dictionary.
class TRechtschreibung final : public QObject {
  Q_OBJECT

 public:
  explicit TRechtschreibung(QObject* parent = nullptr);
  ~TRechtschreibung() override;
  Q_DISABLE_COPY_MOVE(TRechtschreibung)

  // The folders searched for NAME.aff + NAME.dic. Tests point them at a folder of their own.
  static QStringList Suchpfade();
  static void setSuchpfade(const QStringList& pfade);
  // The installed dictionaries: de_DE first, then the other German ones, then the rest.
  static QStringList Sprachen();
  // "Deutsch (Deutschland)" for de_DE, as the language calls itself.
  static QString SprachName(const QString& sprache);
  // The personal word list: UTF-8, one word a line. Read only when it is a plain file of at
  // most 32 MiB.
  static QString WoerterbuchDatei();
  // Words with digits, all-caps abbreviations and single letters are not checked.
  static bool Pruefbar(const QString& wort);
  // The words of a text worth checking, as start and length; URLs and e-mail addresses are
  // left out whole.
  static QList<std::pair<int, int>> Woerter(const QString& text);

  // Loads `sprache` in the background; an unknown or empty name checks nothing.
  void setSprache(const QString& sprache);
  QString Sprache() const { return sprache_; }
  // 1 known, 0 unknown, -1 not yet looked up (it is then asked for in the background).
  int Urteil(const QString& wort);
  // Up to `hoechstens` proposals; waits for a look-up under way.
  QStringList Vorschlaege(const QString& wort, int hoechstens = 7);
  // Adds the word to the personal list and the loaded dictionary. Throws EZfFehler when the
  // list cannot be written; then nothing changed.
  void NimmAuf(const QString& wort);
  // Counts the word as known until the program ends.
  void Ignoriere(const QString& wort);
  // Waits until every word asked for so far has its verdict (tests, benchmark).
  bool WarteAufUrteile(int ms = 10000);

 Q_SIGNALS:
  // Verdicts arrived or the dictionary changed: what is underlined may be other now.
  void Geaendert();
  // The personal word list was skipped (a FIFO, a device, far too large): said once a run.
  void Hinweis(const QString& text);

 private:
  struct TKern;
  void Schicke();
  void Ergebnis(quint64 generation, const QStringList& woerter, const QList<bool>& richtig);
  void MeldeEinmal(const QString& grund);

  std::shared_ptr<TKern> kern_;
  std::unique_ptr<THintergrundFaden> faden_;
  QString sprache_;
  quint64 generation_ = 0;
  QHash<QString, bool> urteile_;
  QSet<QString> ignoriert_;
  QStringList wartend_;
  QSet<QString> gefragt_;
  bool unterwegs_ = false;
  bool geplant_ = false;
};

// Underlines the words the dictionary does not know with a red wave.
class TRechtschreibMarkierer final : public QSyntaxHighlighter {
 public:
  TRechtschreibMarkierer(QTextDocument* dokument, TRechtschreibung* pruefer);
  void setAktiv(bool aktiv);
  bool Aktiv() const { return aktiv_; }
  // True while the underlining is redrawn on its own: the editor reports that as a change of
  // its text, which it is not.
  bool Faerbt() const { return faerbt_; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  void Neu();
  TRechtschreibung* pruefer_;
  bool aktiv_ = false;
  bool faerbt_ = false;
};

// The choice of the "Rechtschreibung" node of the configuration file.
struct TRechtschreibWahl {
  bool aktiv = true;
  QString sprache;  // empty: the first installed
};
TRechtschreibWahl LeseRechtschreibWahl(const QString& konfigDatei);
// Throws EZfFehler when the file cannot be written.
void SchreibeRechtschreibWahl(const QString& konfigDatei, const TRechtschreibWahl& wahl);
