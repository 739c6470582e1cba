#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <stdexcept>

// A failure that carries its message text; each user-level operation catches it at its
// boundary and reports "prefix" CR LF text through ZeigeFehler.
class EZfFehler : public std::runtime_error {
 public:
  explicit EZfFehler(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const noexcept { return text_; }

 private:
  QString text_;
};

// The line break of stored texts, dumps and message texts ("prefix" CRLF "reason").
inline const QString CRLF = QStringLiteral("\r\n");

enum class TMeldungArt { Info, Fehler, Frage };

// Where the program's message boxes go: a real box in the program, stderr in the
// command-line tool, a recorder with scripted answers in tests.
class TMeldungSink {
 public:
  virtual ~TMeldungSink() = default;
  // Returns the answer for Frage (true = Ja); ignored otherwise.
  virtual bool Zeige(TMeldungArt art, const QString& titel, const QString& text) = 0;
  // The same with `details` (long, technical) behind a "Details" button where there is one;
  // elsewhere they follow the text.
  virtual bool ZeigeMitDetails(TMeldungArt art, const QString& titel, const QString& text,
                               const QString& details) {
    return Zeige(art, titel, details.isEmpty() ? text : text + CRLF + CRLF + details);
  }
  // A question with its own answers; returns the position of the chosen one. Without a person
  // to ask, the text is shown and `standard` (the safe answer) taken.
  virtual int Waehle(const QString& titel, const QString& text, const QStringList& knoepfe,
                     int standard) {
    Q_UNUSED(knoepfe);
    Zeige(TMeldungArt::Info, titel, text);
    return standard;
  }
};

// Writes every message to stderr; answers questions with "Nein" so nothing destructive
// happens without a person.
class TStderrSink : public TMeldungSink {
 public:
  bool Zeige(TMeldungArt art, const QString& titel, const QString& text) override;
};

// Records every message; questions take the next queued answer (Nein when none is queued).
class TAufzeichnungSink : public TMeldungSink {
 public:
  struct Meldung {
    TMeldungArt art;
    QString titel;
    QString text;
    QString details;
  };
  bool Zeige(TMeldungArt art, const QString& titel, const QString& text) override;
  bool ZeigeMitDetails(TMeldungArt art, const QString& titel, const QString& text,
                       const QString& details) override;
  // Recorded as a question; takes the next queued choice (`standard` when none is queued).
  int Waehle(const QString& titel, const QString& text, const QStringList& knoepfe,
             int standard) override;
  void NaechsteAntwort(bool ja) { antworten_.push_back(ja); }
  void NaechsteWahl(int knopf) { wahlen_.push_back(knopf); }
  QList<Meldung> meldungen;
  // All texts of one kind, handy for comparisons in tests.
  QStringList Texte(TMeldungArt art) const;
  void Leeren() { meldungen.clear(); }

 private:
  std::deque<bool> antworten_;
  std::deque<int> wahlen_;
};

// ---- the program's message boxes
// Every message of the program goes through these to the sink set last: the window's boxes,
// the tool's stderr, a test's recorder. Without a sink, stderr.
void ZeigeInfo(const QString& text);
// With `details`, SQLite's own words for instance, behind the box's "Details".
void ZeigeFehler(const QString& text, const QString& details = QString());
bool FrageJaNein(const QString& text, const QString& details = QString());
// A question with the answers `knoepfe`; returns the position of the chosen one.
int Waehle(const QString& text, const QStringList& knoepfe, int standard);
// The sink stays owned by the caller, who sets the one before it back before it goes;
// nullptr returns to stderr.
void setMeldungSink(TMeldungSink* sink);
TMeldungSink* MeldungSink();
