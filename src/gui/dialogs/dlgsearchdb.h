#pragma once

#include <QDate>
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

#include "core/search/suchbedingung.h"

namespace Ui {
class TDlgSuchen;
}
class QAbstractButton;
class QDateEdit;
class QKeyEvent;
class QSqlQueryModel;
class QTimer;
class TDateiDialoge;
class TXMLPropStorage;

// Searches all day entries of the open calendar by date, category and text, lists the found
// entries in a read-only grid, deletes them or changes their category at once, and hands the
// entry that is current when it closes back through SuchIndex/SuchDatum. Created once after
// the main window (it reads the settings object); shown modally while the main window's own
// calendar connection stays idle; works on the search connection of the data module.
class TDlgSuchen : public QDialog {
  Q_OBJECT

 public:
  explicit TDlgSuchen(QWidget* parent = nullptr);
  ~TDlgSuchen() override;

  bool SuchOffen() const { return SuchOffen_; }
  int SuchAnzahl() const { return SuchAnzahl_; }
  bool KatGeladen() const { return KatGeladen_; }
  // The entry of the grid's current row, what the main window shows after exec(): its index
  // (0 when no row is current, or its date is unreadable) and its date (1899-12-30 then).
  int SuchIndex() const { return suchIndex_; }
  QDate SuchDatum() const { return suchDatum_; }
  // The current row counted from 1; 0 when none is current.
  int aktSrchRecord() const { return aktSrchRecord_; }
  // The criteria as the controls give them; an empty date edit gives 1899-12-30.
  SuchKriterien Kriterien() const;

  // Handlers (public so tests reach the same code as the controls).
  void btnSuchenClick();
  void btnDeleteClick();
  // Sets a category on every found entry: the question asks which, starting on the one
  // cobKategorie shows.
  void btnChgKatClick();
  // Prints the found entries through the preview.
  void btnDruckenClick();
  // Exports the found entries (format and target asked in TDlgAusgabe).
  void btnExportierenClick();
  // The file dialogs of the export; nullptr gives the real ones.
  void setDateiDialoge(TDateiDialoge* d) { dateien_ = d; }
  void btnHilfeClick();
  void btnBackClick();
  void chbSuEreignisChange();
  // True when the key was Enter: it searches and goes no further.
  bool tfEreignisKeyDown(const QKeyEvent* e);
  // The grid's current row moved: SuchIndex, SuchDatum, aktSrchRecord, then OnSuchScroll.
  void suchQryAfterScroll();
  void OnShowCurRec();
  void SetzeSuchStatus();
  // Called when the grid's current row changes; set by the first search.
  std::function<void()> OnSuchScroll;

 public Q_SLOTS:
  // Every way of closing (button, close box, Escape) ends here.
  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // The criteria switches whose state is remembered between runs.
  QList<QAbstractButton*> GemerkteKnoepfe() const;
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void OeffneSuche();
  void SchliesseSuche();
  // Runs the search of `k` into the grid, counts it and moves to the first row. Throws
  // EZfFehler.
  void ZeigeErgebnis(const SuchKriterien& k);
  void ZeigeErgebnis(const TSuchBedingung& b);
  // No result: empty grid, nothing current.
  void ZeigeLeer();
  // Runs one write over the found entries (`sql` is followed by their WHERE clause and bound
  // to `werte` and then the condition's values) inside the search transaction and commits it;
  // on failure, a failed BEGIN included, nothing of it stays pending, and the error is shown.
  // Returns whether it was committed. A progress dialog (`fortschrittText`) shows the rows
  // changed; its "Abbrechen" rolls the write back.
  bool SchreibeGefundene(const QString& sql, const QVariantList& werte, const QString& fehlerText,
                         const QString& fortschrittText);
  // The found entries again as the file now holds them.
  void ZeigeNeu();
  // A WHERE clause selecting the found entries (empty when all entries were found); its
  // values are gefunden_->werte.
  QString GefundenWo() const;

  std::unique_ptr<Ui::TDlgSuchen> ui;
  std::unique_ptr<TXMLPropStorage> xmlSuchen_;
  QSqlQueryModel* suchDS_ = nullptr;
  bool SuchOffen_ = false;
  int SuchAnzahl_ = 0;
  bool KatGeladen_ = false;
  int suchIndex_ = 0;
  QDate suchDatum_{1899, 12, 30};
  int aktSrchRecord_ = 0;
  // The condition of the result in the grid; none when no result is shown.
  std::optional<TSuchBedingung> gefunden_;
  // Its condition as the search ran it: narrowed to the search index's candidates, which
  // stay in the search connection's own table for the bulk changes of the same reading.
  QString wirksam_;
  bool schliesstGerade_ = false;
  bool schreibtGerade_ = false;
  // Runs when the hits have been looked at for a moment: the backup a bulk change needs is
  // made meanwhile.
  QTimer* vorbereiten_ = nullptr;
  TDateiDialoge* dateien_ = nullptr;
};
