#include "core/store/tagesspeicher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/settings/optionclass.h"
#include "core/store/kaldatmod.h"

namespace {

// Callers mark `prefix` with QT_TRANSLATE_NOOP("zfmain", ...), so lupdate finds it.
void Melde(const char* prefix, const EZfFehler& e) {
  optionen->ZeigeFehler(QCoreApplication::translate("zfmain", prefix) + CRLF + e.text());
}

}  // namespace

// ---------------------------------------------------------------- day cursor

void TTagescursor::Erster() {
  pos_ = Anzahl() > 0 ? 0 : -1;
  bof_ = true;
  eof_ = Anzahl() == 0;
}

void TTagescursor::Letzter() {
  pos_ = Anzahl() - 1;
  eof_ = true;
  bof_ = Anzahl() == 0;
}

void TTagescursor::Naechster() {
  if (pos_ < Anzahl() - 1) {
    ++pos_;
    bof_ = eof_ = false;
  } else {
    eof_ = true;
  }
}

void TTagescursor::Voriger() {
  if (pos_ > 0) {
    --pos_;
    bof_ = eof_ = false;
  } else {
    bof_ = true;
  }
}

// ---------------------------------------------------------------- store

bool TTagesSpeicher::OeffneKalender() {
  if (optionen->isDBOpen()) SchliesseKalender();
  VergissTagIndex();
  QSqlDatabase db = kdmod->kalConn();
  try {
    Tkdmod::OeffneKalenderDatei(db, kdmod->kalQry(),
                                optionen->DatenbankVerz() + optionen->DatenbankName());
  } catch (const EZfFehler& e) {
    // Whatever failed, the file is not a usable calendar: leave nothing open.
    SchliesseKalender();
    Melde(QT_TRANSLATE_NOOP("zfmain", "Fehler beim Öffnen des Kalenders:"), e);
    return false;
  }
  optionen->setIsDBOpen(true);
  return true;
}

bool TTagesSpeicher::LadeKategorien() {
  if (!optionen->isDBOpen()) return false;
  cursor_.reset();
  try {
    QSqlQuery& q = kdmod->kalQry();
    Tkdmod::Ausfuehren(q, TOptionClass::SelectStar() + TOptionClass::KatTabName());
    QStringList namen;
    const int spalte = q.record().indexOf(TOptionClass::KatColKategorie());
    while (q.next()) namen << q.value(spalte).toString();
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    q.finish();
    optionen->setKategorie(namen);
    optionen->setKatMaxIndex(int(namen.size()));
    return true;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("zfmain", "Fehler beim Laden der Kategorie:"), e);
    return false;
  }
}

bool TTagesSpeicher::LadeMaxIndex() {
  if (!optionen->isDBOpen()) return false;
  cursor_.reset();
  VergissTagIndex();
  try {
    QSqlQuery& q = kdmod->kalQry();
    Tkdmod::Ausfuehren(q, TOptionClass::SQLTagMaxIdx());
    if (!q.next()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    const QVariant max = q.value(QStringLiteral("maxIndex"));
    optionen->setTagMaxIndex(max.isNull() ? 0 : max.toInt());
    q.finish();
    // Counting in the engine gives the same number as walking every row, without reading them.
    const qint64 saetze =
        Tkdmod::LeseZahl(q, QStringLiteral("SELECT count(*) FROM ") + TOptionClass::TagTabName());
    if (saetze == 0) return false;
    optionen->setTagSaetze(int(saetze));
    return true;
  } catch (const EZfFehler& e) {
    optionen->ZeigeFehler(TOptionClass::ErrMaxIdx() + CRLF + e.text());
    return false;
  }
}

bool TTagesSpeicher::LadeTageseintraege(const QDate& datum, int wunschIndex, TAnzeige& anzeige) {
  anzeige = TAnzeige();
  TagesPos = 0;
  if (!optionen->isDBOpen()) return false;
  cursor_.reset();
  try {
    const QList<int> indexe = EintraegeAm(DatumText(datum));
    QStringList liste;
    for (int i : indexe) liste << QString::number(i);
    // The same rows in the same order as the full statement, read by their keys.
    QSqlQuery& q = kdmod->kalQry();
    Tkdmod::Ausfuehren(q, QStringLiteral("SELECT * FROM \"TAGEBUCH\" WHERE TAGINDEX IN (") +
                              liste.join(QLatin1Char(',')) +
                              QStringLiteral(") ORDER BY KATEGORIE, TAGINDEX;"));
    const QSqlRecord rec = q.record();
    const int cIndex = rec.indexOf(TOptionClass::TagColIndex());
    const int cDatum = rec.indexOf(TOptionClass::TagColDatum());
    const int cKat = rec.indexOf(TOptionClass::TagColKategorie());
    const int cText = rec.indexOf(TOptionClass::TagColEreignis());
    QList<TEintrag> eintraege;
    while (q.next())
      eintraege.append({q.value(cIndex).toInt(), q.value(cDatum).toString(), q.value(cKat).toInt(),
                        q.value(cText).toString()});
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    q.finish();
    cursor_.emplace(std::move(eintraege));
    cursor_->Letzter();
    TagesAnzahl = cursor_->Anzahl();
    cursor_->Erster();
    if (TagesAnzahl > 0) {
      if (wunschIndex == 0) {
        Zeige(anzeige);
      } else {
        bool gefunden = false;
        for (;;) {
          if (cursor_->Aktuell()->index == wunschIndex) {
            Zeige(anzeige);
            gefunden = true;
            break;
          }
          if (cursor_->Position() == cursor_->Anzahl()) break;
          cursor_->Naechster();
        }
        if (!gefunden) cursor_->KeinAktueller();
      }
    }
    return true;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("zfmain", "Fehler beim Laden der Tageseinträge:"), e);
    return false;
  }
}

QList<int> TTagesSpeicher::EintraegeAm(const QString& datumText) {
  QSqlQuery& q = kdmod->kalQry();
  const qint64 version = Tkdmod::LeseZahl(q, QStringLiteral("PRAGMA data_version;"));
  if (!tagIndexGueltig_ || version != datenVersion_) {
    tagIndex_.clear();
    Tkdmod::Ausfuehren(q, QStringLiteral("SELECT TAGINDEX, DATUM FROM \"TAGEBUCH\";"));
    while (q.next()) tagIndex_[q.value(1).toString()].append(q.value(0).toInt());
    if (q.lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(q.lastError()));
    q.finish();
    datenVersion_ = version;
    tagIndexGueltig_ = true;
  }
  return tagIndex_.value(datumText);
}

void TTagesSpeicher::Zeige(TAnzeige& anzeige) {
  const TEintrag* e = cursor_ ? cursor_->Aktuell() : nullptr;
  if (!e) return;
  anzeige.zeilen = TOptionClass::ZerlegeText(e->ereignis);
  anzeige.kategoriePos = e->kategorie - 1;
  optionen->setTagAktIndex(e->index);
  TagesPos = cursor_->Position();
}

int TTagesSpeicher::AendereEintrag(int kategoriePos, const QString& editorText) {
  if (!optionen->isDBOpen()) return 0;
  try {
    if (!cursor_)
      throw EZfFehler(
          QCoreApplication::translate("zfmain", "Es sind keine Tageseinträge geladen."));
    const int index = cursor_->HatAktuellen() ? cursor_->Aktuell()->index : 0;
    // Numbers: the INT column made numbers of the quoted texts these once were, too.
    Tkdmod::SchreibeEinzeln(
        kdmod->kalConn(), kdmod->kalQry(), TOptionClass::SQLTagUpdate(),
        {kategoriePos + 1, TOptionClass::KodiereText(MitCRLF(editorText)), index});
    // Only now: after a failure the entry stays current, so a second try can still store it.
    cursor_.reset();
    return index;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("zfmain", "Fehler beim Ändern des Tageseintrages:"), e);
    return 0;
  }
}

int TTagesSpeicher::NeuerEintrag(const QDate& datum) {
  cursor_.reset();
  VergissTagIndex();
  try {
    // The index comes from the file inside the write, not from the cached highest index:
    // another program may have added entries since it was read.
    QSqlDatabase db = kdmod->kalConn();
    QSqlQuery& q = kdmod->kalQry();
    int n = 0;
    Tkdmod::Beginne(db);
    try {
      // The date stays a text: the DATE column's numeric affinity leaves YYYY-MM-DD as it is.
      Tkdmod::Ausfuehren(q, TOptionClass::SQLTagInsertNaechster(),
                         {DatumText(datum), 1, QStringLiteral("Kalendereintrag")});
      n = int(Tkdmod::LeseZahl(q, QStringLiteral("SELECT max(TAGINDEX) FROM \"TAGEBUCH\";")));
      Tkdmod::Bestaetige(db);
    } catch (...) {
      db.rollback();
      throw;
    }
    optionen->setTagMaxIndex(n);
    return n;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("zfmain", "Fehler beim Einfügen eines neuen Eintrages:"), e);
    return 0;
  }
}

bool TTagesSpeicher::LoescheEintrag() {
  VergissTagIndex();
  try {
    if (!cursor_)
      throw EZfFehler(
          QCoreApplication::translate("zfmain", "Es sind keine Tageseinträge geladen."));
    const int index = cursor_->HatAktuellen() ? cursor_->Aktuell()->index : 0;
    Tkdmod::SchreibeEinzeln(kdmod->kalConn(), kdmod->kalQry(), TOptionClass::SQLTagDelete(),
                            {index});
    cursor_.reset();
    return true;
  } catch (const EZfFehler& e) {
    Melde(QT_TRANSLATE_NOOP("zfmain", "Fehler beim Löschen eines Eintrages:"), e);
    return false;
  }
}

void TTagesSpeicher::SchliesseKalender() {
  cursor_.reset();
  VergissTagIndex();
  if (kdmod) {
    kdmod->kalQry().finish();
    QSqlDatabase db = kdmod->kalConn();
    if (db.isOpen()) {
      db.rollback();
      db.close();
    }
  }
  optionen->setIsDBOpen(false);
  optionen->setTagSaetze(0);
  optionen->setTagMaxIndex(0);
  optionen->setTagAktIndex(0);
  optionen->setFTageLoaded(false);
  optionen->setKatMaxIndex(0);
  TagesPos = 0;
  TagesAnzahl = 0;
}

QPair<QString, QString> TTagesSpeicher::StatusTexte() const {
  QString name = QCoreApplication::translate("zfmain", "nicht geöffnet");
  int anzahl = 0, index = 0;
  if (optionen->isDBOpen()) {
    name = optionen->DatenbankName();
    if (optionen->TagMaxIndex() != 0) {
      index = optionen->TagAktIndex();
      anzahl = optionen->TagSaetze();
    }
  }
  return {Formatiere(QCoreApplication::translate("zfmain", "Kalender: %s, %d Einträge."),
                     {name, anzahl}),
          Formatiere(QCoreApplication::translate("zfmain", "Eintrag %d von %d, Index: %d"),
                     {TagesPos, TagesAnzahl, index})};
}

// ---------------------------------------------------------------- editor steps

void TTagesSpeicher::Erster(TAnzeige& anzeige) {
  if (!cursor_) return;
  cursor_->Erster();
  Zeige(anzeige);
}

void TTagesSpeicher::Letzter(TAnzeige& anzeige) {
  if (!cursor_) return;
  cursor_->Letzter();
  Zeige(anzeige);
}

bool TTagesSpeicher::Naechster(TAnzeige& anzeige) {
  if (!cursor_) return false;
  cursor_->Naechster();
  if (cursor_->AmEnde() || !cursor_->HatAktuellen()) return false;
  Zeige(anzeige);
  return true;
}

bool TTagesSpeicher::Voriger(TAnzeige& anzeige) {
  if (!cursor_) return false;
  cursor_->Voriger();
  if (cursor_->AmAnfang() || !cursor_->HatAktuellen()) return false;
  Zeige(anzeige);
  return true;
}
