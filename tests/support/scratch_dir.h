#ifndef VORLUND_TESTS_SUPPORT_SCRATCH_DIR_H_
#define VORLUND_TESTS_SUPPORT_SCRATCH_DIR_H_

// A fresh directory under the system's temporary directory (or under a
// directory of the test's choosing), removed with everything in it when the
// object goes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorlund::testing {

class ScratchDir {
 public:
  ScratchDir();
  explicit ScratchDir(const std::string& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // `relative` uses '/', parents are made as needed.
  std::string Write(const std::string& relative,
                    const std::vector<std::uint8_t>& bytes);
  std::string MakeDir(const std::string& relative);

 private:
  std::string path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// Every file below `root`, by its path relative to `root`, with its bytes
// (names as the narrow file API takes them: ASCII names on Windows).
std::map<std::string, std::vector<std::uint8_t>> TreeBytes(
    const std::string& root);

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_SCRATCH_DIR_H_
