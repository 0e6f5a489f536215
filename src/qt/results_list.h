#ifndef VORLUND_QT_RESULTS_LIST_H_
#define VORLUND_QT_RESULTS_LIST_H_

// The window's results list: a single-selection list of text lines with the
// five operations a scan uses (clear, append, select, clear the selection,
// focus).
//
// A run appends a line and selects it for every table, and a list view lays
// out all of its rows again after each insertion and each scroll. Done line
// by line that costs time in proportion to the square of the line count, so
// the list keeps appended lines and the latest selection in a buffer and
// hands them to the view in one step at Flush(). Nothing is painted between
// two event-pump turns anyway, so what the user sees is the same.

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QString>
#include <vector>

namespace vorlund::qt {

// The lines the view shows.
class ResultsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit ResultsModel(int item_height, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void RemoveAll();
  void AppendAll(std::vector<QString>& lines);  // empties `lines`

 private:
  std::vector<QString> lines_;
  int item_height_;
};

class ResultsList : public QListView {
  Q_OBJECT

 public:
  // Rows are as tall as the form's table says (form/form_layout.h).
  explicit ResultsList(QWidget* parent = nullptr);

  // The scan's operations. Append, Select and ClearSelection take effect on
  // screen at the next Flush().
  void Clear();
  int Append(const QString& line);  // returns the line's index
  void Select(int index);           // also scrolls the line into view
  void ClearSelection();

  // Hands buffered lines and the selection to the view.
  void Flush();
  // Flushes when the last flush is older than a screen refresh is worth, so
  // that a long run redraws a few dozen times a second and not for every
  // seven tables.
  void FlushIfDue();

  // Lines so far, buffered ones included.
  int LineCount() const;
  QString Line(int index) const;

  // Typing a line's first letters selects it, except while this is off: a
  // run turns it off, so that keys typed while the list holds the focus
  // change nothing.
  void SetTypeToSearch(bool on) { type_to_search_ = on; }
  void keyboardSearch(const QString& search) override;

 private:
  ResultsModel model_;
  std::vector<QString> pending_;
  int selected_ = -1;
  int scroll_to_ = -1;  // the last line selected since the last flush
  bool dirty_ = false;
  bool type_to_search_ = true;
  QElapsedTimer since_flush_;
};

}  // namespace vorlund::qt

#endif  // VORLUND_QT_RESULTS_LIST_H_
