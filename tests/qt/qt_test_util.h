#ifndef VORLUND_TESTS_QT_QT_TEST_UTIL_H_
#define VORLUND_TESTS_QT_QT_TEST_UTIL_H_

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <string>
#include <vector>

#include "support/window_fixtures.h"

namespace vorlund::testing {

// The lines a list view shows (its model's rows), not what it has buffered.
inline QStringList ShownLines(const QListView& view) {
  QStringList lines;
  const QAbstractItemModel* model = view.model();
  for (int row = 0; row < model->rowCount(); ++row) {
    lines << model->index(row, 0).data().toString();
  }
  return lines;
}

inline QStringList ToQStrings(const std::vector<std::string>& lines) {
  QStringList out;
  for (const std::string& line : lines) out << QString::fromLocal8Bit(line);
  return out;
}

inline QString Q(const std::string& text) {
  return QString::fromLocal8Bit(text);
}

// Runs the event loop until the program ends it, and returns its exit
// code; a loop still running after `limit_ms` is ended with 99, so that a
// run that never stops fails the test instead of hanging it.
inline int ExecWithWatchdog(int limit_ms = 60'000) {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout,
                   [] { QCoreApplication::exit(99); });
  watchdog.start(limit_ms);
  return QApplication::exec();
}

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_QT_QT_TEST_UTIL_H_
