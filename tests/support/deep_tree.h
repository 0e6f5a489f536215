#ifndef VORLUND_TESTS_SUPPORT_DEEP_TREE_H_
#define VORLUND_TESTS_SUPPORT_DEEP_TREE_H_

// Trees deeper than PATH_MAX, made and removed through directory handles:
// no path string handed to the system is ever longer than one name.

#include <cstdint>
#include <string>
#include <vector>

namespace vorlund::testing {

// Makes `depth` nested directories named `name` below the directory `fd`
// and returns a handle on the deepest (the caller closes it), or -1.
int MakeNested(int fd, const std::string& name, int depth);

// Writes a file `name` in the directory `fd`; false on failure.
bool WriteFileAt(int fd, const std::string& name,
                 const std::vector<std::uint8_t>& bytes);

// Removes everything below the directory `fd`.
void RemoveBelow(int fd);

// Holds a directory handle and, when it goes, removes everything below it:
// ScratchDir's path-based removal cannot reach past PATH_MAX.
class DeepTreeRoot {
 public:
  explicit DeepTreeRoot(const std::string& path);
  ~DeepTreeRoot();
  DeepTreeRoot(const DeepTreeRoot&) = delete;
  DeepTreeRoot& operator=(const DeepTreeRoot&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_DEEP_TREE_H_
