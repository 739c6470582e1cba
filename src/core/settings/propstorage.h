#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Remembered form state in the user's XML configuration file: root CONFIG, one element per
// node path, values as attributes. Saving rewrites only this storage's node; other nodes and
// attributes it does not know stay as they were.
class TXMLPropStorage {
 public:
  explicit TXMLPropStorage(const QString& rootNodePath);

  void setFileName(const QString& datei) { datei_ = datei; }
  QString FileName() const { return datei_; }
  QString RootNodePath() const { return knotenPfad_; }

  // Reads this storage's values from the file. A missing file is no error. A file that cannot
  // be read or is no configuration file leaves every value empty and returns false; the first
  // storage that meets it reports it once in an error box (ZeigeFehler). So does a
  // file nested deeper than a few dozen levels. Without a file name there is nothing to read.
  bool Restore();
  // Writes the values into the file (atomically). A broken file found there is first kept
  // beside it as "<name>.defekt". Throws EZfFehler when the file cannot be written. Without a
  // file name (no configuration folder) nothing is written.
  void Save();

  bool HatWert(const QString& key) const;
  QString ReadString(const QString& key, const QString& vorgabe = QString()) const;
  int ReadInteger(const QString& key, int vorgabe) const;
  void WriteString(const QString& key, const QString& wert);
  void WriteInteger(const QString& key, int wert);

  // Name under which a broken file is kept (the first free of .defekt, .defekt.2, ...; a
  // dangling link takes its name too).
  static QString DefektName(const QString& datei);
  // Forget which broken files were already reported (tests start several programs in one).
  static void VergissGemeldete();

 private:
  QString datei_;
  QString knotenPfad_;
  QList<QPair<QString, QString>> werte_;
};
