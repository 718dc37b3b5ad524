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

// The record as a table model: it observes the record and follows it.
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

 signals:
  void droppedChanged();

 private:
  TrafficLog& traffic_;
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
  // Writes the whole record as CSV; false, with the reason shown, when it
  // could not.
  bool SaveCsv();
  void Clear();

 private:
  void ShowDropped();

  TrafficLog& traffic_;
  TrafficModel* model_;
  QTableView* table_;
  QLabel* dropped_;
  std::function<QString()> choosePath_;
  bool follow_ = true;  // the view was at its newest row
};
