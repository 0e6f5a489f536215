#include "support/fake_file_system.h"

#include <algorithm>
#include <stdexcept>

#include "scan/path.h"

namespace vorlund::testing {

// The fake keys nodes by '/'-separated paths without a trailing separator;
// the core hands it paths in the platform's separator.
std::string FakeFileSystem::Key(const std::string& path) {
  std::string key = path;
  std::replace(key.begin(), key.end(), kSeparator, '/');
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  const std::string key = Key(path);
  if (key.empty() || nodes_.count(key)) return;
  const size_t slash = key.rfind('/');
  if (slash != std::string::npos) AddDirectory(key.substr(0, slash));
  Node node;
  node.kind = FileKind::kDirectory;
  node.id = next_id_++;
  nodes_[key] = node;
}

void FakeFileSystem::AddFile(const std::string& path,
                             std::vector<std::uint8_t> bytes, bool read_only) {
  const std::string key = Key(path);
  const size_t slash = key.rfind('/');
  if (slash != std::string::npos) AddDirectory(key.substr(0, slash));
  Node node;
  node.bytes = std::move(bytes);
  node.read_only = read_only;
  node.id = next_id_++;
  nodes_[key] = std::move(node);
}

void FakeFileSystem::AddSpecial(const std::string& path) {
  AddFile(path, {});
  nodes_[Key(path)].kind = FileKind::kOther;
}

void FakeFileSystem::AddLink(const std::string& path, const std::string& target,
                             bool trusted) {
  AddFile(path, {});
  Node& node = nodes_[Key(path)];
  node.link_target = Key(target);
  node.link_trusted = trusted;
}

std::optional<std::string> FakeFileSystem::Resolve(const std::string& path,
                                                   bool follow_last,
                                                   bool* trusted) const {
  std::string pending = Key(path);
  std::string resolved;  // the components resolved so far
  // An absolute path keeps its leading '/' (two for a UNC name) in the keys.
  std::string root;
  auto start_at = [&](std::string text) {
    root = text.substr(0, std::min(text.find_first_not_of('/'), text.size()));
    pending = text.substr(root.size());
    resolved.clear();
  };
  start_at(pending);
  // As a kernel does, a bound on the links followed ends a loop.
  int links_left = 40;
  while (!pending.empty()) {
    const size_t slash = pending.find('/');
    const std::string part = pending.substr(0, slash);
    pending = slash == std::string::npos ? "" : pending.substr(slash + 1);
    if (part.empty()) continue;
    const std::string key =
        resolved.empty() ? root + part : resolved + "/" + part;
    auto it = nodes_.find(key);
    const bool last = pending.empty();
    if (it == nodes_.end() || it->second.link_target.empty() ||
        (last && !follow_last)) {
      resolved = key;
      continue;
    }
    if (--links_left < 0) return std::nullopt;
    if (last && trusted != nullptr && !it->second.link_trusted) {
      *trusted = false;
    }
    // The link's target, then whatever of the path was still to come.
    start_at(it->second.link_target + (last ? "" : "/" + pending));
  }
  if (follow_last && !nodes_.count(resolved) && !resolved.empty()) {
    return std::nullopt;
  }
  return resolved;
}

FakeFileSystem::Node* FakeFileSystem::Target(const std::string& path) {
  const std::optional<std::string> key = Resolve(path, true);
  if (!key) return nullptr;
  auto it = nodes_.find(*key);
  return it == nodes_.end() ? nullptr : &it->second;
}

void FakeFileSystem::Remove(const std::string& path) {
  nodes_.erase(Key(path));
}

FakeFileSystem::Node& FakeFileSystem::At(const std::string& path) {
  auto it = nodes_.find(Key(path));
  if (it == nodes_.end()) throw std::out_of_range("no fake node " + path);
  return it->second;
}

bool FakeFileSystem::Has(const std::string& path) const {
  return nodes_.count(Key(path)) != 0;
}

void FakeFileSystem::FailCall(Op op, int nth, bool sticky) {
  failures_[op] = {calls_[op] + nth, sticky};
}

int FakeFileSystem::calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

bool FakeFileSystem::Fails(Op op, const std::string& path) {
  const int n = ++calls_[op];
  auto it = failures_.find(op);
  if (it == failures_.end()) return false;
  const auto [at, sticky] = it->second;
  const bool fails = n == at || (sticky && n > at);
  if (fails) injected_.push_back({op, Key(path)});
  return fails;
}

class FakeFileSystem::FakeFile : public File {
 public:
  FakeFile(FakeFileSystem& fs, std::string path, bool writable)
      : fs_(fs), path_(std::move(path)), writable_(writable) {}

  std::int64_t Size() override {
    if (fs_.on_size) fs_.on_size(path_);
    if (fs_.Fails(Op::kSize, path_) || !fs_.Has(path_)) return -1;
    return static_cast<std::int64_t>(fs_.At(path_).bytes.size());
  }

  std::int64_t ReadAt(std::int64_t offset, void* buffer,
                      std::size_t count) override {
    if (fs_.Fails(Op::kRead, path_) || offset < 0 || !fs_.Has(path_)) return -1;
    const auto& bytes = fs_.At(path_).bytes;
    if (offset >= static_cast<std::int64_t>(bytes.size())) return 0;
    const size_t n = std::min(count, bytes.size() - offset);
    std::copy_n(bytes.begin() + offset, n, static_cast<std::uint8_t*>(buffer));
    return static_cast<std::int64_t>(n);
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                       std::size_t count) override {
    if (!writable_ || fs_.Fails(Op::kWrite, path_) || offset < 0 ||
        !fs_.Has(path_)) {
      fs_.write_attempts_.push_back({path_, offset, count, -1});
      return -1;
    }
    const size_t n = fs_.short_writes_ ? count / 2 : count;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    auto& bytes = fs_.At(path_).bytes;
    if (bytes.size() < offset + n) bytes.resize(offset + n);
    std::copy_n(in, n, bytes.begin() + offset);
    fs_.writes_.push_back({path_, offset, {in, in + n}});
    fs_.write_attempts_.push_back(
        {path_, offset, count, static_cast<std::int64_t>(n)});
    return static_cast<std::int64_t>(n);
  }

  bool Stat(FileInfo* info) override {
    if (fs_.Fails(Op::kSize, path_) || !fs_.Has(path_)) return false;
    const Node& node = fs_.At(path_);
    info->kind = node.kind;
    info->read_only = node.read_only;
    info->size = static_cast<std::int64_t>(node.bytes.size());
    info->modified_ns = node.modified_ns;
    info->link = LinkTrust::kNoLink;
    info->id = {0, node.id};
    return true;
  }

  bool SetReadOnly() override {
    if (!writable_ || fs_.Fails(Op::kSetReadOnly, path_) || !fs_.Has(path_)) {
      return false;
    }
    fs_.At(path_).read_only = true;
    return true;
  }

 private:
  FakeFileSystem& fs_;
  std::string path_;
  bool writable_;
};

StatStatus FakeFileSystem::Stat(const std::string& path, FileInfo* info) {
  if (Fails(Op::kStat, path)) return StatStatus::kError;
  bool trusted = true;
  const std::optional<std::string> key = Resolve(path, true, &trusted);
  if (!key) return StatStatus::kNotFound;
  auto it = nodes_.find(*key);
  if (it == nodes_.end()) return StatStatus::kNotFound;
  info->kind = it->second.kind;
  info->read_only = it->second.read_only;
  info->size = static_cast<std::int64_t>(it->second.bytes.size());
  info->modified_ns = it->second.modified_ns;
  info->id = {};
  const std::optional<std::string> own = Resolve(path, false);
  const bool is_link =
      it->second.is_link ||
      (own && nodes_.count(*own) && !nodes_.at(*own).link_target.empty());
  info->link = !is_link  ? LinkTrust::kNoLink
               : trusted ? LinkTrust::kTrusted
                         : LinkTrust::kUntrusted;
  return StatStatus::kOk;
}

bool FakeFileSystem::ClearReadOnly(const std::string& path) {
  Node* node = Target(path);
  if (Fails(Op::kClearReadOnly, path) || node == nullptr) return false;
  node->read_only = false;
  return true;
}

std::unique_ptr<File> FakeFileSystem::Open(const std::string& path,
                                           bool writable) {
  opened_.push_back(Key(path));
  if (on_open) on_open(path);
  const std::optional<std::string> key = Resolve(path, true);
  if (Fails(Op::kOpen, path) || !key || !Has(*key)) return nullptr;
  const Node& node = At(*key);
  if (node.kind != FileKind::kRegular) return nullptr;
  if (writable && node.read_only) return nullptr;
  return std::make_unique<FakeFile>(*this, *key, writable);
}

bool FakeFileSystem::ListDirectory(const std::string& directory,
                                   DirectoryListing* listing) {
  listed_.push_back(Key(directory));
  const std::optional<std::string> resolved = Resolve(directory, true);
  if (!resolved) return false;
  const std::string& key = *resolved;
  if (!key.empty()) {
    auto it = nodes_.find(key);
    if (it == nodes_.end() || it->second.kind != FileKind::kDirectory) {
      return false;
    }
    listing->id = {0, it->second.id};
  }
  if (Fails(Op::kList, directory)) return false;
  const std::string prefix = key.empty() ? "" : key + "/";
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.starts_with(prefix); ++it) {
    const std::string name = it->first.substr(prefix.size());
    if (name.empty() || name.find('/') != std::string::npos) continue;
    EntryKind kind = it->second.kind == FileKind::kDirectory
                         ? EntryKind::kDirectory
                         : EntryKind::kFile;
    if (!it->second.link_target.empty()) {
      const Node* target = Target(it->first);
      kind = target == nullptr                      ? EntryKind::kDanglingLink
             : target->kind == FileKind::kDirectory ? EntryKind::kDirectoryLink
                                                    : EntryKind::kFile;
    }
    listing->entries.push_back({name, kind});
  }
  return true;
}

bool FakeFileSystem::SetWorkingDirectory(const std::string& directory) {
  cwd_ = directory;
  return true;
}

std::string FakeFileSystem::FullPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == kSeparator) return path;
  return cwd_ + kSeparator + path;
}

}  // namespace vorlund::testing
