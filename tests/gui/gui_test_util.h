#ifndef VORLUND_TESTS_GUI_GUI_TEST_UTIL_H_
#define VORLUND_TESTS_GUI_GUI_TEST_UTIL_H_

#include <QAbstractItemModel>
#include <QListView>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "scan/services.h"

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

// A question that should never be put: it counts and answers Cancel.
class UnexpectedQuestion : public Question {
 public:
  Answer Ask(const std::string&) override {
    ++asked;
    return Answer::kCancel;
  }
  int asked = 0;
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_GUI_GUI_TEST_UTIL_H_
