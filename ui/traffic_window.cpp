/*
 * Shows the traffic log as a table that follows it step by step. The model keeps no records, only
 * the sequence number of its row 0 and a row count, and looks a record up in the log when a cell
 * is asked for. The log's notifications lead to Follow, which removes rows at the front and adds
 * rows at the end, with a signal before and after. The window uses that pair of signals to note
 * its scroll position and take it up again.
 */
#include "ui/traffic_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <set>

#include "protocol/hex_text.h"

namespace {

// kHeaders and the window's kTypical follow this order, so a new column needs its entry at the
// same place in both. kColumnCount stays last, as its value is the number of columns.
enum Column { kTime, kOperation, kRequest, kReply, kLatency, kWire, kResult, kMessage, kMeaning, kColumnCount };
const char* const kHeaders[kColumnCount] = {"Time",    "Operation", "Request", "Reply",  "Latency ms",
                                            "Wire ms", "Result",    "Message", "Meaning"};

// A negative value gives an empty cell, while 0 shows as "0.0".
QString Number(double value) { return value < 0 ? QString() : QString::number(value, 'f', 1); }

}  // namespace

TrafficModel::TrafficModel(TrafficLog& traffic, QObject* parent)
    : QAbstractTableModel(parent),
      traffic_(traffic),
      first_(traffic.Sequence(0)),
      rows_(static_cast<int>(traffic.Records().size())) {
  // Observing starts once first_ and rows_ describe the records already there. The destructor uses
  // the log again, so the log must outlive the model.
  traffic_.AddObserver(this);
}

TrafficModel::~TrafficModel() { traffic_.RemoveObserver(this); }

// Cells have no children in a table, so a valid parent has no rows.
int TrafficModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TrafficModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  // The log may have dropped records that rows_ still counts until Follow runs, so the row goes
  // through its sequence number and is not used as an index. With first_ at 100 and a log that now
  // starts at 102, row 5 is record 105, at index 3, and row 1 finds nothing.
  const std::optional<std::size_t> at = traffic_.IndexOf(SequenceOfRow(index.row()));
  if (!at) return {};  // gone, and its row about to go
  const TrafficRecord& r = traffic_.Records()[*at];
  // The tooltip shows what a narrow column cuts off.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
    switch (index.column()) {
      case kTime: return QString::fromStdString(r.time);
      case kOperation: return QString::fromStdString(r.operation);
      case kRequest: return QString::fromStdString(HexString(r.request));
      case kReply: return QString::fromStdString(HexString(r.reply));
      case kLatency: return Number(r.latencyMs);
      case kWire: return Number(r.wireMs);
      // A mark, not a colour alone.
      case kResult: return r.failed ? QStringLiteral("✗ FAIL") : QStringLiteral("ok");
      case kMessage: return QString::fromStdString(r.outcome);
      case kMeaning: return QString::fromStdString(r.meaning);
      default: return {};
    }
  }
  if (role == Qt::ForegroundRole && r.failed && index.column() == kResult) return QColor(Qt::darkRed);
  if (role == Qt::TextAlignmentRole && (index.column() == kLatency || index.column() == kWire)) {
    return int{Qt::AlignRight | Qt::AlignVCenter};
  }
  return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  return QString::fromLatin1(kHeaders[section]);
}

int TrafficModel::RowOf(std::uint64_t sequence) const {
  // Testing the lower bound first keeps the unsigned subtraction from wrapping. With first_ at 100
  // and 5 rows, 104 gives row 4, and 99 and 105 give -1.
  if (sequence < first_ || sequence - first_ >= static_cast<std::uint64_t>(rows_)) return -1;
  return static_cast<int>(sequence - first_);
}

// The record itself is not needed: Follow compares the model with the whole log, so one call can
// take up several records and a further call finds nothing to do.
void TrafficModel::OnTrafficRecord(const TrafficRecord&) { Follow(); }

void TrafficModel::OnTrafficChanged() {
  Follow();
  // The rows that stay are shown again too, in case a record changed.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, kColumnCount - 1));
  emit droppedChanged();
}

// If rows 0 to 4 show records 100 to 104 and the log now holds 102 to 105, gone is 2, three rows
// stay, and one row is added as row 3.
void TrafficModel::Follow() {
  const std::uint64_t first = traffic_.Sequence(0);
  const auto count = static_cast<int>(traffic_.Records().size());
  // Capped at the rows shown, since the log's start may have moved past all of them.
  const std::uint64_t gone = std::min<std::uint64_t>(first - first_, static_cast<std::uint64_t>(rows_));
  const bool dropping = first != first_;
  const bool adding = static_cast<std::uint64_t>(rows_) - gone < static_cast<std::uint64_t>(count);
  if (!dropping && !adding) return;
  // Sent before rows_ and first_ change, so that a listener can still turn the old rows into
  // sequence numbers.
  emit rowsAboutToChange();
  if (gone > 0) {
    // Removal goes first, because the insertion below counts from the rows that stay. rows_ and
    // first_ change between begin and end, as Qt's views expect the new state once endRemoveRows
    // is called.
    beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
    rows_ -= static_cast<int>(gone);
    first_ = first;
    endRemoveRows();
  }
  first_ = first;  // also after a Clear that found the view empty
  if (rows_ < count) {
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
  }
  emit rowsChanged();
}

TrafficWindow::TrafficWindow(TrafficLog& traffic, QWidget* parent)
    : QWidget(parent, Qt::Window), traffic_(traffic) {
  setWindowTitle(QStringLiteral("Traffic"));
  setAccessibleName(QStringLiteral("Traffic"));
  model_ = new TrafficModel(traffic, this);
  table_ = new QTableView(this);
  table_->setModel(model_);
  table_->setAccessibleName(QStringLiteral("Exchanges"));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setWordWrap(false);
  // Widths from typical contents, set once: sizing to the contents of up to
  // 10,000 rows would cost each new row.
  const QFontMetrics metrics(table_->font());
  const char* const kTypical[kColumnCount] = {
      "2026-12-16 10:52:01.123W", "Dest Lock Get ALLW", "02 87 01 85 06 00 01 05 00 E7W", "02 85 03 83 51 00 00 A4W",
      "Latency msW", "Wire msW", "✗ FAILW", "Get Crosspoint Info Succeed.W", ""};
  // The last column has no width of its own, as it stretches to fill the table.
  for (int c = 0; c + 1 < kColumnCount; ++c) {
    table_->setColumnWidth(c, metrics.horizontalAdvance(QString::fromUtf8(kTypical[c])) + 8);
  }

  auto* copy = new QPushButton(QStringLiteral("&Copy"), this);
  auto* save = new QPushButton(QStringLiteral("&Save CSV..."), this);
  auto* clear = new QPushButton(QStringLiteral("C&lear"), this);
  dropped_ = new QLabel(this);
  connect(copy, &QPushButton::clicked, this, &TrafficWindow::CopySelection);
  connect(save, &QPushButton::clicked, this, &TrafficWindow::SaveCsv);
  connect(clear, &QPushButton::clicked, this, &TrafficWindow::Clear);
  connect(model_, &TrafficModel::droppedChanged, this, &TrafficWindow::ShowDropped);

  // The newest row stays in view, unless the operator has scrolled away.
  connect(model_, &TrafficModel::rowsAboutToChange, this, &TrafficWindow::NotePlace);
  connect(model_, &TrafficModel::rowsChanged, this, &TrafficWindow::TakeUpPlace);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy);
  buttons->addWidget(save);
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(dropped_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(buttons);
  resize(1280, 400);

  choosePath_ = [this] {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save the traffic"), QStringLiteral("traffic.csv"),
                                        QStringLiteral("CSV (*.csv)"));
  };
  // The log may have dropped records before this window existed, and no signal has come for those.
  ShowDropped();
}

QString TrafficWindow::SelectedText() const {
  // The set puts the rows in table order, whatever order they were selected in.
  std::set<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.insert(index.row());
  QString text;
  for (const int row : rows) {
    text += QString::fromStdString(TrafficTextRow(traffic_.Records()[static_cast<std::size_t>(row)])) + '\n';
  }
  return text;
}

void TrafficWindow::CopySelection() const { QApplication::clipboard()->setText(SelectedText()); }

bool TrafficWindow::SaveCsv() {
  const QString path = choosePath_();
  // A cancelled dialog ends here without a message.
  if (path.isEmpty()) return false;
  const std::string csv = TrafficCsvForSpreadsheet(traffic_);
  QFile file(path);
  // A short write counts as a failure. The flush brings out errors of buffered data while they can
  // still be reported; closing the file in its destructor would report nothing.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) || !file.flush()) {
    QMessageBox::warning(this, QApplication::applicationName(),
                         QStringLiteral("Cannot save the traffic to %1: %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

// Touches only the log; the model's rows go through Follow.
void TrafficWindow::Clear() { traffic_.Clear(); }

void TrafficWindow::NotePlace() {
  const QScrollBar* bar = table_->verticalScrollBar();
  // Also true while all rows fit and the bar's range is empty, so a table that is still filling up
  // follows its newest row.
  follow_ = bar->value() == bar->maximum();
  // Kept as a sequence number because row numbers shift when rows are dropped. rowAt gives -1 when
  // no row is at the top, and row 0 then stands in.
  topRecord_ = model_->SequenceOfRow(std::max(table_->rowAt(0), 0));
}

void TrafficWindow::TakeUpPlace() {
  if (follow_) {
    table_->scrollToBottom();
    return;
  }
  // Rows dropped from the front would move the view down the record.
  const int row = model_->RowOf(topRecord_);
  // With record 103 at the top and first_ going from 100 to 102, the view moves from row 3 to row
  // 1. If the top record was itself dropped, RowOf gives -1 and the view goes to the oldest row
  // left.
  table_->scrollTo(model_->index(std::max(row, 0), 0), QAbstractItemView::PositionAtTop);
}

void TrafficWindow::ShowDropped() {
  const std::size_t dropped = traffic_.Dropped();
  dropped_->setText(dropped == 0 ? QString() : QStringLiteral("%1 older records dropped").arg(dropped));
}
