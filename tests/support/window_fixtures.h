#ifndef VORLUND_TESTS_SUPPORT_WINDOW_FIXTURES_H_
#define VORLUND_TESTS_SUPPORT_WINDOW_FIXTURES_H_

// What the tests of both windows (Qt and Win32) run over: a tree with every
// kind of line, and a question that must never be put.

#include <cstdint>
#include <string>
#include <vector>

#include "scan/services.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund::testing {

// A table whose header claims 5 records while the file holds none.
inline std::vector<std::uint8_t> BadCountTable() {
  return MakeTable({.count = 5, .size = 66});
}

// Tables of every kind of line, in two levels of subdirectories, and enough
// of them for the event pump to turn during collection and checking.
inline void MakeMixedTree(ScratchDir& dir) {
  dir.Write("a.dbf", BadCountTable());
  dir.Write("B.DBF", GoodTable(3));
  dir.Write("c.dbf", MakeTable({.version = 0x99}));
  dir.Write("sub/d.dbf", GoodTable(1, /*flags=*/1));
  dir.Write("sub/deeper/e.dbf", BadCountTable());
  for (int i = 0; i < 12; ++i) {
    dir.Write("many/g" + std::to_string(10 + i) + ".dbf", BadCountTable());
    dir.Write("many/h" + std::to_string(10 + i) + ".dbf", GoodTable(2));
  }
}

// Tables of every kind of finding in `folders` folders below `top` ("" or
// a path ending in '/'), `per_folder` tables each (t10, t11, ...), a quarter
// of them without their index flag beside an index: each a question, in
// report mode too.
inline void MakeQuestionTree(ScratchDir& dir, const std::string& top,
                             int folders, int per_folder) {
  for (int d = 0; d < folders; ++d) {
    for (int t = 10; t < 10 + per_folder; ++t) {
      const std::string name =
          top + "d" + std::to_string(d) + "/t" + std::to_string(t);
      switch (t % 4) {
        case 0:
          dir.Write(name + ".dbf", BadCountTable());
          break;
        case 1:
          dir.Write(name + ".dbf", GoodTable(2, /*flags=*/0));
          dir.Write(name + ".cdx", {1, 2, 3});
          break;
        case 2:
          dir.Write(name + ".dbf", MakeTable({.version = 0x99}));
          break;
        default:
          dir.Write(name + ".dbf", GoodTable(1, /*flags=*/1));
          break;
      }
    }
  }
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

#endif  // VORLUND_TESTS_SUPPORT_WINDOW_FIXTURES_H_
