#include "scan/file_system.h"

#include <memory>
#include <string>
#include <utility>

namespace vorlund {
namespace {

// Holds a directory by its path: enough where a working directory cannot be
// removed or renamed while a process is in it.
class PathHold final : public DirectoryHold {
 public:
  PathHold(FileSystem& fs, std::string path)
      : fs_(fs), path_(std::move(path)) {}

  bool MakeWorkingDirectory() override {
    return fs_.SetWorkingDirectory(path_);
  }

 private:
  FileSystem& fs_;
  const std::string path_;
};

}  // namespace

std::unique_ptr<DirectoryHold> FileSystem::HoldWorkingDirectory() {
  std::string path = WorkingDirectory();
  if (path.empty()) return nullptr;
  return std::make_unique<PathHold>(*this, std::move(path));
}

}  // namespace vorlund
