#ifndef VORLUND_TESTS_SUPPORT_WINDOWS_LINKS_H_
#define VORLUND_TESTS_SUPPORT_WINDOWS_LINKS_H_

// Links for the Windows tests, each removed again (the link, never what it
// leads to) when the object goes: before the scratch directory that holds
// it, whose removal would go through a link it does not know for one.
//
// Windows makes junctions and symbolic links. Wine makes neither (its
// CreateSymbolicLinkW does nothing, and it sets no reparse point), but it
// shows a Unix symbolic link as one, so under Wine the system's ln makes
// them, and its rm removes them.

#include <string>
#include <vector>

namespace vorlund::testing {

bool UnderWine();

class TestLinks {
 public:
  TestLinks() = default;
  TestLinks(const TestLinks&) = delete;
  TestLinks& operator=(const TestLinks&) = delete;
  ~TestLinks();

  // A link at `link` to the directory `target` (a junction on Windows), or
  // to the file `target` (a symbolic link); both paths absolute. False when
  // it could not be made.
  bool ToDirectory(const std::string& link, const std::string& target);
  bool ToFile(const std::string& link, const std::string& target);

  // Where a link to a device leads, for the tests that a device is never
  // taken for a table.
  static std::string Device();

 private:
  struct Made {
    std::string path;
    bool directory;
  };
  std::vector<Made> made_;
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_WINDOWS_LINKS_H_
