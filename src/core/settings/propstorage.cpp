#include "core/settings/propstorage.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cerrno>
#include <cstdio>

#include "core/settings/dateizugang.h"
#include "core/settings/meldung.h"

namespace {

// Our own files are a few levels deep; anything deeper is treated as broken, so every walk
// over the tree below stays shallow and the written file cannot grow by indentation.
constexpr int kMaxTiefe = 32;
// Ours is a few kilobytes. Far more is no configuration, and every storage reads the whole
// file: a huge one would hold up the start for many seconds.
constexpr qint64 kGroessteDatei = qint64{4} * 1024 * 1024;

struct XKnoten {
  QString name;
  QList<QPair<QString, QString>> attribute;
  QList<XKnoten> kinder;
  QString text;

  XKnoten() = default;
  XKnoten(const XKnoten&) = default;
  XKnoten(XKnoten&&) noexcept = default;
  XKnoten& operator=(const XKnoten&) = default;
  XKnoten& operator=(XKnoten&&) noexcept = default;
  // Taken apart with a work list: a member-wise destructor would recurse once per level.
  ~XKnoten() {
    QList<XKnoten> rest = std::move(kinder);
    while (!rest.isEmpty()) {
      QList<XKnoten> enkel = std::move(rest.last().kinder);
      rest.removeLast();
      rest.append(std::move(enkel));
    }
  }
};

QSet<QString>& gemeldet() {
  static QSet<QString> s;
  return s;
}

enum class Lesen { Fehlt, Gut, Defekt };

// Reads the whole file into a tree; `fehler` gets a German reason when it is broken.
Lesen LeseDatei(const QString& datei, XKnoten& wurzel, QString& fehler) {
  QFile f;
  QString grund;
  switch (OeffneZumLesen(f, datei, kGroessteDatei, &grund)) {
    case TLesbar::Ja:
      break;
    case TLesbar::Fehlt:
      return Lesen::Fehlt;
    default:
      fehler = grund;
      return Lesen::Defekt;
  }
  QXmlStreamReader r(&f);
  // Names and namespace declarations are kept as written, so that saving writes back what was
  // read: a prefixed attribute would otherwise lose its declaration and break the file.
  r.setNamespaceProcessing(false);
  QList<XKnoten*> stapel;
  bool wurzelGesehen = false;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      XKnoten* k;
      if (stapel.size() >= kMaxTiefe) {
        fehler = QCoreApplication::translate(
                     "optionclass", "Die Elemente sind tiefer als %1 Ebenen verschachtelt.")
                     .arg(kMaxTiefe);
        return Lesen::Defekt;
      }
      if (stapel.isEmpty()) {
        if (wurzelGesehen) break;
        wurzelGesehen = true;
        k = &wurzel;
      } else {
        stapel.last()->kinder.append(XKnoten());
        k = &stapel.last()->kinder.last();
      }
      k->name = r.qualifiedName().toString();
      for (const auto& a : r.attributes())
        k->attribute.append({a.qualifiedName().toString(), a.value().toString()});
      stapel.append(k);
    } else if (r.isEndElement()) {
      stapel.removeLast();
    } else if (r.isCharacters() && !r.isWhitespace() && !stapel.isEmpty()) {
      stapel.last()->text += r.text();
    }
  }
  if (r.hasError()) {
    fehler = QCoreApplication::translate("optionclass", "Kein gültiges XML (Zeile %1, Spalte %2).")
                 .arg(r.lineNumber())
                 .arg(r.columnNumber());
    return Lesen::Defekt;
  }
  if (!wurzelGesehen || wurzel.name != QLatin1String("CONFIG")) {
    fehler = QCoreApplication::translate("optionclass", "Das Wurzelelement CONFIG fehlt.");
    return Lesen::Defekt;
  }
  return Lesen::Gut;
}

XKnoten* Finde(XKnoten& wurzel, const QString& pfad, bool anlegen) {
  XKnoten* k = &wurzel;
  for (const QString& teil : pfad.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    XKnoten* kind = nullptr;
    for (auto& c : k->kinder)
      if (c.name == teil) {
        kind = &c;
        break;
      }
    if (!kind) {
      if (!anlegen) return nullptr;
      k->kinder.append(XKnoten());
      k->kinder.last().name = teil;
      kind = &k->kinder.last();
    }
    k = kind;
  }
  return k;
}

// Recursive, but only ever over a tree the reader accepted, so at most kMaxTiefe levels.
void Schreibe(QXmlStreamWriter& w, const XKnoten& k) {
  w.writeStartElement(k.name);
  for (const auto& [name, wert] : k.attribute) w.writeAttribute(name, wert);
  if (!k.text.isEmpty()) w.writeCharacters(k.text);
  for (const auto& c : k.kinder) Schreibe(w, c);
  w.writeEndElement();
}

// Moves the broken file to the first free .defekt name. The name must be free as a directory
// entry, a dangling link included, and the move never replaces anything: whatever sits there,
// even planted after the look, is left alone and nothing is written through a link.
bool LegeBeiseite(const QString& datei) {
  const QByteArray quelle = QFile::encodeName(datei);
  for (int versuch = 0; versuch < 100; ++versuch) {
    const QByteArray ziel = QFile::encodeName(TXMLPropStorage::DefektName(datei));
    if (::renameat2(AT_FDCWD, quelle.constData(), AT_FDCWD, ziel.constData(), RENAME_NOREPLACE) ==
        0)
      return true;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: a hard link is just as exclusive.
      if (::link(quelle.constData(), ziel.constData()) == 0)
        return ::unlink(quelle.constData()) == 0;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

TXMLPropStorage::TXMLPropStorage(const QString& rootNodePath) : knotenPfad_(rootNodePath) {}

QString TXMLPropStorage::DefektName(const QString& datei) {
  const auto belegt = [](const QString& n) {
    const QFileInfo i(n);
    return i.exists() || i.isSymLink();
  };
  QString name = datei + QStringLiteral(".defekt");
  for (int n = 2; belegt(name); ++n) name = datei + QStringLiteral(".defekt.") + QString::number(n);
  return name;
}

void TXMLPropStorage::VergissGemeldete() {
  gemeldet().clear();
}

bool TXMLPropStorage::Restore() {
  werte_.clear();
  if (datei_.isEmpty()) return true;
  XKnoten wurzel;
  QString fehler;
  switch (LeseDatei(datei_, wurzel, fehler)) {
    case Lesen::Fehlt:
      return true;
    case Lesen::Defekt:
      if (!gemeldet().contains(datei_)) {
        gemeldet().insert(datei_);
        ZeigeFehler(
            QCoreApplication::translate("propstorage", "Fehler beim Laden der Einstellungen:") +
            CRLF +
            QCoreApplication::translate(
                "optionclass",
                "Die Konfigurationsdatei %1 ist beschädigt: %2\r\nZeitfalke startet mit den "
                "Grundeinstellungen. Die Datei wird vor dem nächsten Speichern als %3 "
                "aufbewahrt.")
                .arg(datei_, fehler, DefektName(datei_)));
      }
      return false;
    case Lesen::Gut:
      break;
  }
  if (const XKnoten* k = Finde(wurzel, knotenPfad_, false)) werte_ = k->attribute;
  return true;
}

void TXMLPropStorage::Save() {
  const auto fehler = [this](const QString& grund) {
    return EZfFehler(
        QCoreApplication::translate("optionclass",
                                    "Die Konfigurationsdatei %1 kann nicht geschrieben werden: %2")
            .arg(datei_, grund));
  };
  // No configuration folder this run: the values live only until the program ends.
  if (datei_.isEmpty()) return;
  XKnoten wurzel;
  QString grund;
  if (LeseDatei(datei_, wurzel, grund) == Lesen::Defekt) {
    // Keep what the user had before it is replaced.
    if (!LegeBeiseite(datei_))
      throw fehler(QCoreApplication::translate(
          "optionclass", "die beschädigte Datei lässt sich nicht beiseitelegen."));
    wurzel = XKnoten();
  }
  wurzel.name = QStringLiteral("CONFIG");
  XKnoten* k = Finde(wurzel, knotenPfad_, true);
  for (const auto& [key, wert] : std::as_const(werte_)) {
    bool gesetzt = false;
    for (auto& a : k->attribute)
      if (a.first == key) {
        a.second = wert;
        gesetzt = true;
      }
    if (!gesetzt) k->attribute.append({key, wert});
  }

  QSaveFile f(datei_);
  if (!f.open(QIODevice::WriteOnly)) throw fehler(f.errorString());
  // It says where the backups go and whether there are any: the user's alone, whatever the
  // umask or the mode the file had.
  if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw fehler(f.errorString());
  QXmlStreamWriter w(&f);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  Schreibe(w, wurzel);
  w.writeEndDocument();
  if (w.hasError() || !f.commit()) throw fehler(f.errorString());
}

bool TXMLPropStorage::HatWert(const QString& key) const {
  for (const auto& a : werte_)
    if (a.first == key) return true;
  return false;
}

QString TXMLPropStorage::ReadString(const QString& key, const QString& vorgabe) const {
  for (const auto& a : werte_)
    if (a.first == key) return a.second;
  return vorgabe;
}

int TXMLPropStorage::ReadInteger(const QString& key, int vorgabe) const {
  bool ok = false;
  const int z = ReadString(key).toInt(&ok);
  return ok ? z : vorgabe;
}

void TXMLPropStorage::WriteString(const QString& key, const QString& wert) {
  for (auto& a : werte_)
    if (a.first == key) {
      a.second = wert;
      return;
    }
  werte_.append({key, wert});
}

void TXMLPropStorage::WriteInteger(const QString& key, int wert) {
  WriteString(key, QString::number(wert));
}
