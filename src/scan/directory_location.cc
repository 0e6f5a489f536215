#include "scan/directory_location.h"

#include <algorithm>
#include <memory>

#include "scan/path.h"

namespace vorlund {
namespace {

// The name under which `parent` lists the directory with identity `id`
// (the directory itself, not a link to it); "" when it lists none.
std::string NameIn(Directory& parent, const FileId& id) {
  DirectoryListing listing;
  if (!parent.List(&listing, nullptr)) return "";
  for (const DirectoryEntry& entry : listing.entries) {
    if (entry.kind != EntryKind::kDirectory) continue;
    FileInfo info;
    if (parent.StatEntry(entry.name, &info, nullptr) == StatStatus::kOk &&
        info.kind == FileKind::kDirectory && info.id == id) {
      return entry.name;
    }
  }
  return "";
}

bool IsSeparator(char c) { return c == '/' || c == kSeparator; }

// The length of the top of the absolute `path`, or 0 when it is not one.
std::size_t TopLength(std::string_view path) {
#if defined(_WIN32)
  std::string_view rest = path;
  std::size_t prefix = 0;
  if (rest.starts_with("\\\\?\\UNC\\")) {
    prefix = 8;
  } else if (rest.starts_with("\\\\?\\")) {
    prefix = 4;
  } else if (rest.starts_with("\\\\")) {
    prefix = 2;
  }
  // Rooted on the working directory's drive ("\data"): no run records
  // one, but it names one place all the same.
  if (prefix == 0 && !rest.empty() && IsSeparator(rest[0])) return 1;
  rest.remove_prefix(prefix);
  const bool unc = prefix == 8 || prefix == 2;
  if (!unc) {
    // "C:\"
    if (rest.size() < 3 || rest[1] != ':' || !IsSeparator(rest[2])) return 0;
    const char drive = AsciiLower(rest[0]);
    return drive >= 'a' && drive <= 'z' ? prefix + 3 : 0;
  }
  // "server\share\"
  const std::size_t server = rest.find('\\');
  if (server == 0 || server == std::string_view::npos) return 0;
  const std::size_t share = rest.find('\\', server + 1);
  if (share == server + 1 || share == std::string_view::npos) return 0;
  return prefix + share + 1;
#else
  return path.starts_with('/') ? 1 : 0;
#endif
}

}  // namespace

std::string DirectoryLocation(Directory& directory) {
  if (std::string location = directory.Location(); !location.empty()) {
    return location;
  }
  FileInfo info;
  if (!directory.Stat(&info, nullptr)) return "";
  std::vector<std::string> names;
  std::unique_ptr<Directory> held;
  Directory* at = &directory;
  // Each name takes at least two bytes of a path ("/x"), and no path the
  // system can hold a handle on is longer than this.
  for (std::size_t depth = 0; depth <= kMaxPathLength * 16; ++depth) {
    std::unique_ptr<Directory> up = at->OpenParent(nullptr);
    FileInfo up_info;
    if (!up || !up->Stat(&up_info, nullptr)) return "";
    if (up_info.id == info.id) {
      // The top of the file system is its own parent.
      std::string path;
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += kSeparator;
        path += *it;
      }
      return path.empty() ? std::string(1, kSeparator) : path;
    }
    std::string name = NameIn(*up, info.id);
    if (name.empty()) return "";
    names.push_back(std::move(name));
    info = up_info;
    held = std::move(up);
    at = held.get();
  }
  return "";
}

bool SplitAbsolutePath(std::string_view path, std::string* top,
                       std::vector<std::string>* names) {
  const std::size_t length = TopLength(path);
  if (length == 0) return false;
  *top = std::string(path.data(), length);
  names->clear();
  std::string_view rest = path.substr(length);
  while (!rest.empty()) {
    const auto end = std::find_if(rest.begin(), rest.end(), IsSeparator);
    const std::string_view name = rest.substr(0, end - rest.begin());
    if (name.empty() || name == "." || name == "..") return false;
    names->emplace_back(name);
    rest.remove_prefix(name.size());
    if (rest.empty()) return true;
    rest.remove_prefix(1);
    if (rest.empty()) return false;  // a trailing separator: an empty name
  }
  return true;
}

}  // namespace vorlund
