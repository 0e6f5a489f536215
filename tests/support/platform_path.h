#ifndef VORLUND_TESTS_SUPPORT_PLATFORM_PATH_H_
#define VORLUND_TESTS_SUPPORT_PLATFORM_PATH_H_

#include <string>

#include "scan/path.h"

namespace vorlund::testing {

// Tables of cases write paths with '/'; P() gives the platform's form, so
// that one table serves POSIX and Windows ("d/t.dbf" is "d\t.dbf" there).
inline std::string P(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_PLATFORM_PATH_H_
