// The results list's buffering: what reaches the screen, and when.

#include "qt/results_list.h"

#include <QTest>

#include "qt/list_sink.h"
#include "qt_test_util.h"

using vorlund::qt::ListSink;
using vorlund::qt::ResultsList;
using vorlund::testing::ShownLines;

class ResultsListTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  // Resetting here means each test starts from a fresh, empty list made by init.
  void cleanup() { list_.reset(); }

  void appendCountsBufferedLines();
  void flushShowsLinesAndTheSelection();
  void aClearedSelectionStaysClearedButScrolled();
  void clearDropsBufferedLinesAndSelection();
  void sinkFocusShowsEverythingAndTakesTheFocus();

 private:
  std::unique_ptr<ResultsList> list_;
};

void ResultsListTest::init() {
  list_ = std::make_unique<ResultsList>();
  list_->resize(300, 200);
  list_->show();
  // The list must be exposed so that the viewport geometry and visualRect checked by the scrolling
  // tests are real.
  QVERIFY(QTest::qWaitForWindowExposed(list_.get()));
}

void ResultsListTest::appendCountsBufferedLines() {
  QCOMPARE(list_->Append("one"), 0);
  QCOMPARE(list_->Append("two"), 1);
  list_->Flush();
  QCOMPARE(list_->Append("three"), 2);  // after a flush the count goes on
  QCOMPARE(list_->LineCount(), 3);
  QCOMPARE(list_->Line(2), QString("three"));
  QCOMPARE(list_->Line(0), QString("one"));
  // "three" was appended after the flush, so the screen still shows only the first two lines while
  // LineCount and Line already see all three.
  QCOMPARE(ShownLines(*list_), (QStringList{"one", "two"}));
}

void ResultsListTest::flushShowsLinesAndTheSelection() {
  for (int i = 0; i < 100; ++i) list_->Append(QString("line %1").arg(i));
  list_->Select(42);
  list_->Flush();
  QCOMPARE(list_->model()->rowCount(), 100);
  const QModelIndexList selected = list_->selectionModel()->selectedRows();
  QCOMPARE(selected.size(), 1);
  QCOMPARE(selected.front().row(), 42);
  // Row 42 of 100 lies outside a 200-pixel-high viewport unless Flush scrolled to the selected
  // row.
  QVERIFY(list_->viewport()->rect().contains(
      list_->visualRect(list_->model()->index(42, 0))));
}

void ResultsListTest::aClearedSelectionStaysClearedButScrolled() {
  // What a run does for each table: append, select, clear the selection.
  for (int i = 0; i < 100; ++i) {
    list_->Select(list_->Append(QString("table %1").arg(i)));
    // Clearing after each select leaves nothing selected, yet the flush must still scroll to the
    // last selected row, 99.
    list_->ClearSelection();
  }
  list_->Flush();
  QVERIFY(list_->selectionModel()->selectedRows().isEmpty());
  QVERIFY(list_->viewport()->rect().contains(
      list_->visualRect(list_->model()->index(99, 0))));
}

void ResultsListTest::clearDropsBufferedLinesAndSelection() {
  list_->Select(list_->Append("old"));
  list_->Flush();
  list_->Append("pending");
  // Clear drops both the shown "old" line with its selection and the still buffered "pending"
  // line.
  list_->Clear();
  QCOMPARE(list_->LineCount(), 0);
  list_->Flush();
  QCOMPARE(list_->model()->rowCount(), 0);
  QVERIFY(list_->selectionModel()->selectedRows().isEmpty());
  // Line numbering restarts at zero after Clear.
  QCOMPARE(list_->Append("new"), 0);
}

void ResultsListTest::sinkFocusShowsEverythingAndTakesTheFocus() {
  // The list can only take the focus checked at the end once its window is active.
  QVERIFY(QTest::qWaitForWindowActive(list_.get()));
  ListSink sink(*list_);
  sink.Clear();
  sink.Append("first");
  sink.Select(sink.Append("Checked 1 files..."));
  // The sink's Append and Select only fill the list's buffer, so nothing reaches the model before
  // Focus.
  QCOMPARE(list_->model()->rowCount(), 0);  // still buffered
  sink.Focus();
  QCOMPARE(ShownLines(*list_), (QStringList{"first", "Checked 1 files..."}));
  // Row 1 is "Checked 1 files...", whose index Append returned and Select used.
  QCOMPARE(list_->selectionModel()->selectedRows().front().row(), 1);
  QVERIFY(list_->hasFocus());
}

QTEST_MAIN(ResultsListTest)
#include "results_list_test.moc"
