// The traffic window (Qt): the console's record of the line's traffic as a
// table, one row per exchange, opening and closing; modeless, beside the
// console. Copies the selected rows as text, saves them all as CSV, clears
// the record. Closing it loses nothing: it only hides.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>

#include "console/traffic.h"

class QLabel;
class QTableView;

// The record as a table model: it observes the record and follows it, row
// by row (rows added at the end, dropped from the front), so that a view's
// selection stays on its records.
class TrafficModel : public QAbstractTableModel, public TrafficObserver {
  Q_OBJECT

 public:
  explicit TrafficModel(TrafficLog& traffic, QObject* parent = nullptr);
  ~TrafficModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void OnTrafficRecord(const TrafficRecord& record) override;
  void OnTrafficChanged() override;

  // The record on a row, by its sequence number, and back; -1 for none.
  std::uint64_t SequenceOfRow(int row) const { return first_ + static_cast<std::uint64_t>(row); }
  int RowOf(std::uint64_t sequence) const;

 signals:
  void droppedChanged();
  // Around each change of the rows: a view notes its place before, and
  // takes it up again after.
  void rowsAboutToChange();
  void rowsChanged();

 private:
  // Brings the rows up to the record.
  void Follow();

  TrafficLog& traffic_;
  std::uint64_t first_ = 0;  // the record on row 0
  int rows_ = 0;
};

class TrafficWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TrafficWindow(TrafficLog& traffic, QWidget* parent = nullptr);

  TrafficModel* Model() const { return model_; }
  QTableView* Table() const { return table_; }
  // Replaces the file dialog that asks where to save (for tests); it gives
  // the path, or an empty one when the operator cancelled.
  void SetSavePathChooser(std::function<QString()> chooser) { choosePath_ = std::move(chooser); }

  // The selected rows as text, one line each, as the client prints them.
  QString SelectedText() const;
  void CopySelection() const;
  // Writes the whole record as CSV for a spreadsheet (a UTF-8 byte-order
  // mark first); false, with the reason shown, when it could not.
  bool SaveCsv();
  void Clear();

 private:
  void ShowDropped();
  void NotePlace();
  void TakeUpPlace();

  TrafficLog& traffic_;
  TrafficModel* model_;
  QTableView* table_;
  QLabel* dropped_;
  std::function<QString()> choosePath_;
  // Where the view stood before its rows changed: at its newest row, or
  // with this record at the top.
  bool follow_ = true;
  std::uint64_t topRecord_ = 0;
};
