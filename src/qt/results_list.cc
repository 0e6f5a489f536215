#include "qt/results_list.h"

#include <QItemSelectionModel>
#include <QSize>

#include "form/form_layout.h"

namespace vorlund::qt {
namespace {

// About two redraws per screen refresh at the slowest common rate; more
// costs layout time and shows nothing new.
constexpr qint64 kFlushIntervalMs = 40;

}  // namespace

ResultsModel::ResultsModel(int item_height, QObject* parent)
    : QAbstractListModel(parent), item_height_(item_height) {}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return lines_[static_cast<size_t>(index.row())];
    case Qt::SizeHintRole:
      // Width 0: a row is as wide as the view, and, as in a plain list box,
      // a long line is cut at the right edge rather than scrolled to.
      return QSize(0, item_height_);
    default:
      return {};
  }
}

void ResultsModel::RemoveAll() {
  beginResetModel();
  lines_.clear();
  endResetModel();
}

void ResultsModel::AppendAll(std::vector<QString>& lines) {
  if (lines.empty()) return;
  const int first = rowCount();
  beginInsertRows(QModelIndex(), first,
                  first + static_cast<int>(lines.size()) - 1);
  lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                std::make_move_iterator(lines.end()));
  endInsertRows();
  lines.clear();
}

ResultsList::ResultsList(QWidget* parent)
    : QListView(parent), model_(form::MainForm().list_item_height) {
  setModel(&model_);
  // Every row has the first row's size, so the view never asks the model
  // for the size of each of 100,000 rows.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  // Not a tab stop; a click or the end of a run still gives it the focus.
  setFocusPolicy(Qt::ClickFocus);
  since_flush_.start();
}

void ResultsList::Clear() {
  pending_.clear();
  selected_ = -1;
  scroll_to_ = -1;
  dirty_ = false;
  model_.RemoveAll();
  selectionModel()->clear();
  since_flush_.restart();
}

int ResultsList::Append(const QString& line) {
  pending_.push_back(line);
  dirty_ = true;
  return LineCount() - 1;
}

void ResultsList::Select(int index) {
  selected_ = index;
  scroll_to_ = index;
  dirty_ = true;
}

void ResultsList::ClearSelection() {
  selected_ = -1;
  dirty_ = true;
}

void ResultsList::Flush() {
  since_flush_.restart();
  if (!dirty_) return;
  dirty_ = false;
  model_.AppendAll(pending_);
  if (scroll_to_ >= 0 && scroll_to_ < model_.rowCount()) {
    scrollTo(model_.index(scroll_to_));
  }
  scroll_to_ = -1;
  if (selected_ >= 0 && selected_ < model_.rowCount()) {
    selectionModel()->setCurrentIndex(model_.index(selected_),
                                      QItemSelectionModel::ClearAndSelect);
  } else {
    selected_ = -1;
    selectionModel()->clearSelection();
  }
}

void ResultsList::FlushIfDue() {
  if (since_flush_.elapsed() >= kFlushIntervalMs) Flush();
}

void ResultsList::keyboardSearch(const QString& search) {
  if (type_to_search_) QListView::keyboardSearch(search);
}

int ResultsList::LineCount() const {
  return model_.rowCount() + static_cast<int>(pending_.size());
}

QString ResultsList::Line(int index) const {
  const int shown = model_.rowCount();
  if (index < 0 || index >= LineCount()) return {};
  if (index < shown) return model_.index(index).data().toString();
  return pending_[static_cast<size_t>(index - shown)];
}

}  // namespace vorlund::qt
