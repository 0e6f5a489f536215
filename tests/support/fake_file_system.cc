/*
 * Keeps an in-memory tree as a map from '/'-separated keys to nodes, each with a numeric id, and
 * serves it through the File and Directory interfaces. Open handles hold an id, not a path: they
 * follow a node across Rename and find it gone after Remove or replacement. Each counted operation
 * goes through Fails, which counts calls per operation and per path and injects the faults
 * scripted by FailCall and FailCallOn. Links are nodes with a link_target, and Resolve follows
 * them with a bound of 40. All state sits under mu_, which nested calls such as AddSpecial into
 * AddFile lock again.
 */
#include "support/fake_file_system.h"

#include <algorithm>
#include <stdexcept>

#include "scan/path.h"

namespace vorlund::testing {
namespace {

// The identity a link node shows for itself, apart from the file whose
// bytes it carries.
constexpr std::uint64_t kLinkIdBit = std::uint64_t{1} << 62;

// The identity of the top of the fake's absolute paths, "/"; the working
// directory's is 0.
constexpr std::uint64_t kTopId = std::uint64_t{1} << 61;

// Example: Join("/", "a") is "/a", Join("", "a") is "a" (in the working directory), and Join("x",
// "a") is "x/a".
std::string Join(const std::string& directory, const std::string& name) {
  if (directory == "/") return "/" + name;
  return directory.empty() ? name : directory + "/" + name;
}

// Whether `path` names the top of the fake's absolute paths: separators
// alone.
bool IsTop(const std::string& path) {
  // Example: "/" and "//" are the top, but "" and "/a" are not.
  return !path.empty() &&
         path.find_first_not_of(std::string("/") + kSeparator) ==
             std::string::npos;
}

Failure NotFound() {
  return {Failure::Kind::kNotFound, "No such file or directory"};
}

}  // namespace

// The fake keys nodes by '/'-separated paths without a trailing separator;
// the core hands it paths in the platform's separator.
std::string FakeFileSystem::Key(const std::string& path) {
  std::string key = path;
  // Example, with '\\' as kSeparator: "a\\b\\" becomes "a/b". A lone "/" becomes "", the same key
  // as the working directory.
  std::replace(key.begin(), key.end(), kSeparator, '/');
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  std::lock_guard lock(mu_);
  const std::string key = Key(path);
  // Adding an existing key does nothing, so the node keeps its id; the empty key (the working
  // directory) is never added.
  if (key.empty() || nodes_.count(key)) return;
  const size_t slash = key.rfind('/');
  // Parents are added first; slash 0 means the parent is the top, which has no node. Example:
  // "/a/b" adds "/a", then "/a/b".
  if (slash != std::string::npos && slash > 0) {
    AddDirectory(key.substr(0, slash));
  }
  Node node;
  node.kind = FileKind::kDirectory;
  // Each node made gets the next number from the counter. Rename moves nodes with their ids, which
  // is what lets open handles follow them.
  node.id = next_id_++;
  nodes_[key] = node;
}

void FakeFileSystem::AddFile(const std::string& path,
                             std::vector<std::uint8_t> bytes, bool read_only) {
  std::lock_guard lock(mu_);
  const std::string key = Key(path);
  const size_t slash = key.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    AddDirectory(key.substr(0, slash));
  }
  Node node;
  node.bytes = std::move(bytes);
  node.read_only = read_only;
  node.id = next_id_++;
  // An existing key is overwritten with a new id, so handles open on the old node then find it
  // gone.
  nodes_[key] = std::move(node);
}

void FakeFileSystem::AddSpecial(const std::string& path) {
  std::lock_guard lock(mu_);
  // AddFile locks mu_ again on this thread; the node is then retyped.
  AddFile(path, {});
  nodes_[Key(path)].kind = FileKind::kOther;
}

void FakeFileSystem::AddLink(const std::string& path, const std::string& target,
                             bool trusted) {
  std::lock_guard lock(mu_);
  // A link is an empty file node plus a target key; trusted decides the owner that LinkInfo
  // reports.
  AddFile(path, {});
  Node& node = nodes_[Key(path)];
  node.link_target = Key(target);
  node.link_trusted = trusted;
}

void FakeFileSystem::Remove(const std::string& path) {
  std::lock_guard lock(mu_);
  const std::string key = Key(path);
  nodes_.erase(key);
  // Children match the prefix "path/", so a sibling such as "path2" stays. The map is ordered, so
  // they form one run starting at lower_bound.
  const std::string below = key + "/";
  for (auto it = nodes_.lower_bound(below);
       it != nodes_.end() && it->first.starts_with(below);) {
    it = nodes_.erase(it);
  }
}

void FakeFileSystem::Rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mu_);
  const std::string old_key = Key(from), new_key = Key(to);
  std::vector<std::pair<std::string, Node>> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    // Matching nodes are collected and erased first, then put back under new keys. Example:
    // renaming "/a" to "/b" moves "/a/x" to "/b/x" with its id.
    if (it->first == old_key || it->first.starts_with(old_key + "/")) {
      moved.emplace_back(new_key + it->first.substr(old_key.size()),
                         std::move(it->second));
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  // Whatever was at the destination is removed before the moved nodes go in.
  Remove(to);
  for (auto& [key, node] : moved) nodes_[key] = std::move(node);
}

std::optional<std::string> FakeFileSystem::Resolve(const std::string& path,
                                                   bool follow_last) const {
  std::lock_guard lock(mu_);
  std::string pending = Key(path);
  std::string resolved;  // the components resolved so far
  // An absolute path keeps its leading '/' (two for a UNC name) in the keys.
  std::string root;
  auto start_at = [&](std::string text) {
    // Example: "//srv/x" gives root "//" and pending "srv/x"; a relative "a/b" gives an empty
    // root.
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
    // Repeated slashes give empty parts, which are skipped.
    if (part.empty()) continue;
    const std::string key =
        resolved.empty() ? root + part : resolved + "/" + part;
    auto it = nodes_.find(key);
    const bool last = pending.empty();
    // Parts with no node are kept as given, so only the follow_last check below rejects a missing
    // end; without follow_last any path resolves.
    if (it == nodes_.end() || it->second.link_target.empty() ||
        (last && !follow_last)) {
      resolved = key;
      continue;
    }
    // Example: a link to itself is followed 40 times, and the 41st hop gives nullopt.
    if (--links_left < 0) return std::nullopt;
    // The link's target, then whatever of the path was still to come.
    start_at(it->second.link_target + (last ? "" : "/" + pending));
  }
  if (resolved.empty()) resolved = root;
  // The empty key is the working directory and needs no node.
  if (follow_last && !nodes_.count(resolved) && !resolved.empty()) {
    return std::nullopt;
  }
  return resolved;
}

std::optional<std::string> FakeFileSystem::DirectoryKey(
    std::uint64_t id) const {
  // 0 and kTopId map straight to the working directory and the top, with no node to look up.
  if (id == 0) return "";
  if (id == kTopId) return "/";
  // A linear scan by id, so a directory renamed after opening is found under its new key; only a
  // non-link directory node matches.
  for (const auto& [key, node] : nodes_) {
    if (node.id == id && node.kind == FileKind::kDirectory &&
        node.link_target.empty()) {
      return key;
    }
  }
  return std::nullopt;
}

FakeFileSystem::Node* FakeFileSystem::NodeById(std::uint64_t id,
                                               const std::string& key) {
  // Tries the handle's own key first, then any non-link node with the id, so a file renamed after
  // opening is still found.
  auto it = nodes_.find(key);
  if (it != nodes_.end() && it->second.id == id &&
      it->second.link_target.empty()) {
    return &it->second;
  }
  for (auto& [k, node] : nodes_) {
    if (node.id == id && node.link_target.empty()) return &node;
  }
  return nullptr;
}

std::string FakeFileSystem::Location(const std::string& key) const {
  std::string absolute =
      key.starts_with('/') ? key : key.empty() ? cwd_ : cwd_ + "/" + key;
  std::replace(absolute.begin(), absolute.end(), '/', kSeparator);
  return absolute;
}

FileInfo FakeFileSystem::InfoOf(const Node& node) const {
  FileInfo info;
  info.kind = node.kind;
  info.read_only = node.read_only;
  info.size = static_cast<std::int64_t>(node.bytes.size());
  info.modified_ns = node.modified_ns;
  info.changed_ns = node.changed_ns;
  info.born_ns = node.born_ns;
  info.owner = node.owner;
  // With no_file_numbers_ set, every node reports file number 0.
  info.id = {0, no_file_numbers_ ? 0 : node.id};
  return info;
}

void FakeFileSystem::ListKey(const std::string& key,
                             DirectoryListing* listing) const {
  // Example: key "/d" lists keys under "/d/"; the top lists under "/", and the working directory
  // under "".
  const std::string prefix = key.empty() ? "" : key == "/" ? "/" : key + "/";
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.starts_with(prefix); ++it) {
    const std::string name = it->first.substr(prefix.size());
    // Only direct children: a name that still holds '/' belongs to a deeper node.
    if (name.empty() || name.find('/') != std::string::npos) continue;
    // A name with a further leading '/' belongs to another root: absolute keys under "", or "//"
    // keys under "/".
    if ((key.empty() || key == "/") && name.starts_with('/')) continue;
    const Node& node = it->second;
    EntryKind kind = node.kind == FileKind::kDirectory ? EntryKind::kDirectory
                     : node.kind == FileKind::kOther   ? EntryKind::kSpecial
                     : node.is_link                    ? EntryKind::kFileLink
                                                       : EntryKind::kFile;
    if (!node.link_target.empty()) {
      // A link's kind depends on where it ends: nothing there makes it dangling, a directory makes
      // it a directory link, anything else a file link.
      const std::optional<std::string> target = Resolve(it->first, true);
      const auto end = target ? nodes_.find(*target) : nodes_.end();
      kind = end == nodes_.end() ? EntryKind::kDanglingLink
             : end->second.kind == FileKind::kDirectory
                 ? EntryKind::kDirectoryLink
                 : EntryKind::kFileLink;
    }
    listing->entries.push_back({name, kind});
  }
}

FakeFileSystem::Node& FakeFileSystem::At(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(Key(path));
  // The reference into the map outlives the lock; it stays valid until that node is erased.
  if (it == nodes_.end()) throw std::out_of_range("no fake node " + path);
  return it->second;
}

bool FakeFileSystem::Has(const std::string& path) const {
  std::lock_guard lock(mu_);
  return nodes_.count(Key(path)) != 0;
}

void FakeFileSystem::FailCall(Op op, int nth, bool sticky,
                              Failure::Kind kind) {
  std::lock_guard lock(mu_);
  // nth counts from now: with nth 1 the next call fails. A later call replaces the fault set
  // before for that op.
  failures_[op] = {calls_[op] + nth, sticky, kind};
}

int FakeFileSystem::calls(Op op) const {
  std::lock_guard lock(mu_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

void FakeFileSystem::FailCallOn(Op op, const std::string& path, int nth,
                                bool sticky, Failure::Kind kind) {
  std::lock_guard lock(mu_);
  const auto key = std::make_pair(op, Key(path));
  // The same as FailCall, but counted only over calls of op on this one key.
  failures_on_[key] = {calls_on_[key] + nth, sticky, kind};
}

std::map<std::pair<FakeFileSystem::Op, std::string>, int>
FakeFileSystem::calls_on() const {
  std::lock_guard lock(mu_);
  return calls_on_;
}

bool FakeFileSystem::Fails(Op op, const std::string& path, Failure* failure) {
  std::lock_guard lock(mu_);
  // on_call sees every call, including those about to fail.
  if (on_call) on_call(op, Key(path));
  const int n = ++calls_[op];
  const auto key = std::make_pair(op, Key(path));
  const int n_on = ++calls_on_[key];
  // A sticky fault fails its call and every later one. Example: set after 3 calls with nth 2 and
  // sticky, calls 5, 6 and on fail.
  auto fails_at = [](int n, const Fault& fault) {
    return n == fault.call || (fault.sticky && n > fault.call);
  };
  const Fault* fault = nullptr;
  if (auto it = failures_.find(op);
      it != failures_.end() && fails_at(n, it->second)) {
    fault = &it->second;
  }
  // Checked second, so a per-path fault wins when both hit; both counters have already gone up
  // either way.
  if (auto it = failures_on_.find(key);
      it != failures_on_.end() && fails_at(n_on, it->second)) {
    fault = &it->second;
  }
  if (fault == nullptr) return false;
  injected_.push_back({op, Key(path)});
  if (failure != nullptr) {
    failure->kind = fault->kind;
    failure->cause = fault->kind == Failure::Kind::kGone
                         ? "Transport endpoint is not connected"
                         : "Input/output error";
  }
  return true;
}

// A handle on one node by id. key_ is where it was opened, which is the link's end when it was
// opened through a link.
class FakeFileSystem::FakeFile : public File {
 public:
  FakeFile(FakeFileSystem& fs, std::string key, std::uint64_t id,
           bool writable)
      : fs_(fs), key_(std::move(key)), id_(id), writable_(writable) {}

  std::int64_t Size() override {
    std::lock_guard lock(fs_.mu_);
    // on_size runs under the lock, before the call is counted.
    if (fs_.on_size) fs_.on_size(key_);
    Node* node = Lookup(Op::kSize);
    return node ? static_cast<std::int64_t>(node->bytes.size()) : -1;
  }

  std::int64_t ReadAt(std::int64_t offset, void* buffer,
                      std::size_t count) override {
    std::lock_guard lock(fs_.mu_);
    Node* node = Lookup(Op::kRead);
    if (node == nullptr || offset < 0) return -1;
    const auto& bytes = node->bytes;
    // Reading at or past the end gives 0, as at end of file.
    if (offset >= static_cast<std::int64_t>(bytes.size())) return 0;
    // Example: with 10 bytes, offset 8 and count 5, 2 bytes are copied.
    const size_t n = std::min(count, bytes.size() - offset);
    std::copy_n(bytes.begin() + offset, n, static_cast<std::uint8_t*>(buffer));
    return static_cast<std::int64_t>(n);
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer,
                       std::size_t count) override {
    std::lock_guard lock(fs_.mu_);
    // A handle not opened for writing fails without counting a kWrite call; the attempt is still
    // logged with result -1.
    Node* node = writable_ ? Lookup(Op::kWrite) : nullptr;
    if (node == nullptr || offset < 0) {
      fs_.write_attempts_.push_back({key_, offset, count, -1});
      return -1;
    }
    // With short_writes_ each write takes half, rounded down: count 5 writes 2.
    const size_t n = fs_.short_writes_ ? count / 2 : count;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    auto& bytes = node->bytes;
    // Writing past the end grows the bytes, and any gap is zero-filled.
    if (bytes.size() < offset + n) bytes.resize(offset + n);
    std::copy_n(in, n, bytes.begin() + offset);
    ++node->changed_ns;
    fs_.writes_.push_back({key_, offset, {in, in + n}});
    fs_.write_attempts_.push_back(
        {key_, offset, count, static_cast<std::int64_t>(n)});
    return static_cast<std::int64_t>(n);
  }

  bool Stat(FileInfo* info) override {
    std::lock_guard lock(fs_.mu_);
    Node* node = Lookup(Op::kFileStat);
    if (node == nullptr) return false;
    *info = fs_.InfoOf(*node);
    return true;
  }

  bool ClearReadOnly() override { return SetAttribute(Op::kClearReadOnly, false); }

  bool SetReadOnly() override {
    // A handle not opened for writing refuses without counting the call; ClearReadOnly makes no
    // such check.
    return writable_ && SetAttribute(Op::kSetReadOnly, true);
  }

  std::string Location() override {
    std::lock_guard lock(fs_.mu_);
    if (fs_.hide_locations_) return "";
    for (const auto& [key, node] : fs_.nodes_) {
      // Prefers the key it was opened under while that key still holds this id; otherwise any
      // non-link node with the id.
      if (key == key_ && node.id == id_) return fs_.Location(key);
    }
    for (const auto& [key, node] : fs_.nodes_) {
      if (node.id == id_ && node.link_target.empty()) return fs_.Location(key);
    }
    return "";
  }

 private:
  // The node this handle is open on, with the call counted (and failed
  // when a switch says so); null on failure.
  Node* Lookup(Op op) {
    Failure failure;
    // A scripted failure comes before the lookup, so it is reported even when the node exists.
    if (fs_.Fails(op, key_, &failure)) {
      set_failure(failure);
      return nullptr;
    }
    Node* node = fs_.NodeById(id_, key_);
    if (node == nullptr) set_failure(NotFound());
    return node;
  }

  bool SetAttribute(Op op, bool read_only) {
    std::lock_guard lock(fs_.mu_);
    Node* node = Lookup(op);
    if (node == nullptr) return false;
    node->read_only = read_only;
    ++node->changed_ns;
    return true;
  }

  FakeFileSystem& fs_;
  std::string key_;
  std::uint64_t id_;
  bool writable_;
};

class FakeFileSystem::FakeDirectory : public Directory {
 public:
  // id_ is 0 for the working directory and kTopId for the top; the key is found again on every
  // call.
  FakeDirectory(FakeFileSystem& fs, std::uint64_t id) : fs_(fs), id_(id) {}

  bool Stat(FileInfo* info, Failure* failure) override {
    std::lock_guard lock(fs_.mu_);
    const std::optional<std::string> key = Key(failure);
    if (!key || Failed(Op::kFileStat, *key, failure)) return false;
    // The working directory and the top have no node, so a directory owned by kMe is made up, with
    // this handle's id as its number.
    if (key->empty() || *key == "/") {
      *info = FileInfo();
      info->kind = FileKind::kDirectory;
      info->owner = kMe;
      info->id = {0, id_};
      return true;
    }
    *info = fs_.InfoOf(fs_.nodes_.at(*key));
    return true;
  }

  bool List(DirectoryListing* listing, Failure* failure) override {
    std::lock_guard lock(fs_.mu_);
    const std::optional<std::string> key = Key(failure);
    if (!key) return false;
    // Logged before the fault check, so listed_ includes refused listings.
    fs_.listed_.push_back(*key);
    if (Failed(Op::kList, *key, failure)) return false;
    fs_.ListKey(*key, listing);
    return true;
  }

  std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                           bool follow_link,
                                           Failure* failure) override {
    std::lock_guard lock(fs_.mu_);
    const std::optional<std::string> key = Key(failure);
    if (!key) return nullptr;
    const std::string child = Join(*key, std::string(name));
    // The fault is looked up under the child's key, not this directory's.
    if (Failed(Op::kOpenDirectory, child, failure)) return nullptr;
    auto it = fs_.nodes_.find(child);
    if (it != fs_.nodes_.end() && !it->second.link_target.empty()) {
      if (!follow_link) {
        Set(failure,
            {Failure::Kind::kLink, "Too many levels of symbolic links"});
        return nullptr;
      }
      const std::optional<std::string> target = fs_.Resolve(child, true);
      it = target ? fs_.nodes_.find(*target) : fs_.nodes_.end();
    }
    if (it == fs_.nodes_.end() || it->second.kind != FileKind::kDirectory) {
      Set(failure, NotFound());
      return nullptr;
    }
    return std::make_unique<FakeDirectory>(fs_, it->second.id);
  }

  std::unique_ptr<File> OpenFile(std::string_view name, bool writable,
                                 bool follow_link, Failure* failure) override {
    std::lock_guard lock(fs_.mu_);
    const std::optional<std::string> key = Key(failure);
    if (!key) return nullptr;
    Failure why;
    // OpenFileAt writes through its failure pointer without checking for null, so it gets a local,
    // which Set copies out only on failure.
    std::unique_ptr<File> file = fs_.OpenFileAt(*key, std::string(name),
                                                writable, follow_link, &why);
    if (!file) Set(failure, why);
    return file;
  }

  StatStatus StatEntry(std::string_view name, FileInfo* info,
                       Failure* failure) override {
    std::lock_guard lock(fs_.mu_);
    const std::optional<std::string> key = Key(failure);
    if (!key) return StatStatus::kNotFound;
    const std::string child = Join(*key, std::string(name));
    if (Failed(Op::kStat, child, failure)) return StatStatus::kError;
    auto it = fs_.nodes_.find(child);
    if (it == fs_.nodes_.end()) {
      Set(failure, NotFound());
      return StatStatus::kNotFound;
    }
    *info = fs_.InfoOf(it->second);
    // A link is described as itself: LinkInfo replaces its kind, owner and id.
    if (IsLink(it->second)) LinkInfo(it->second, info);
    return StatStatus::kOk;
  }

  bool FollowLinks(std::string_view name, LinkChain* chain,
                   Failure* failure) override {
    std::lock_guard lock(fs_.mu_);
    *chain = LinkChain();
    const std::optional<std::string> key = Key(failure);
    if (!key) return false;
    std::string at = Join(*key, std::string(name));
    if (Failed(Op::kStat, at, failure)) return false;
    // At most 40 hops; a longer chain returns true with resolved left false.
    for (int hop = 0; hop < 40; ++hop) {
      // Links among the directories on the way are followed unexamined.
      const std::optional<std::string> own = fs_.Resolve(at, false);
      const auto it = own ? fs_.nodes_.find(*own) : fs_.nodes_.end();
      if (it == fs_.nodes_.end()) {
        Set(failure, NotFound());
        // A missing first name fails. A link whose end is missing returns true with the hops so
        // far and resolved false.
        return hop > 0;
      }
      const Node& node = it->second;
      if (!IsLink(node)) {
        chain->resolved = true;
        chain->end = fs_.InfoOf(node);
        return true;
      }
      FileInfo link;
      LinkInfo(node, &link);
      // The first link as named in this directory; the rest as the system
      // names them.
      chain->hops.push_back({hop == 0 ? std::string(name) : fs_.Location(at),
                             link.id, link.owner});
      // An is_link node has no target to follow, so the chain ends on it, resolved, with its own
      // info.
      if (node.is_link) {
        chain->resolved = true;
        chain->end = fs_.InfoOf(node);
        return true;
      }
      at = node.link_target;
    }
    return true;
  }

  std::unique_ptr<Directory> OpenParent(Failure* failure) override {
    std::lock_guard lock(fs_.mu_);
    const std::optional<std::string> key = Key(failure);
    // The working directory has no parent handle, and no failure is set.
    if (!key || key->empty()) return nullptr;
    const std::size_t slash = key->rfind('/');
    // The parent of a one-part relative key is the working directory, id 0.
    if (slash == std::string::npos) {
      return std::make_unique<FakeDirectory>(fs_, 0);
    }
    // As on POSIX, the top is its own parent.
    if (slash == 0) return std::make_unique<FakeDirectory>(fs_, kTopId);
    // Example: "/a/b" opens "/a"; a parent missing from the map gives null without setting a
    // failure.
    const auto it = fs_.nodes_.find(key->substr(0, slash));
    if (it == fs_.nodes_.end()) return nullptr;
    return std::make_unique<FakeDirectory>(fs_, it->second.id);
  }

  std::string Location() override {
    std::lock_guard lock(fs_.mu_);
    if (fs_.hide_locations_) return "";
    const std::optional<std::string> key = fs_.DirectoryKey(id_);
    return key ? fs_.Location(*key) : "";
  }

 private:
  static bool IsLink(const Node& node) {
    return node.is_link || !node.link_target.empty();
  }
  static void LinkInfo(const Node& node, FileInfo* info) {
    info->kind = FileKind::kLink;
    info->owner = node.link_trusted ? kMe : kSomeoneElse;
    // Example: a link node with id 7 reports 7 | kLinkIdBit.
    info->id = {0, node.id | kLinkIdBit};
  }
  static void Set(Failure* failure, Failure value) {
    if (failure != nullptr) *failure = std::move(value);
  }

  // This directory's key now, or nothing when it is gone.
  std::optional<std::string> Key(Failure* failure) {
    std::optional<std::string> key = fs_.DirectoryKey(id_);
    if (!key) Set(failure, NotFound());
    return key;
  }

  bool Failed(Op op, const std::string& path, Failure* failure) {
    Failure why;
    if (!fs_.Fails(op, path, &why)) return false;
    Set(failure, why);
    return true;
  }

  FakeFileSystem& fs_;
  std::uint64_t id_;
};

std::unique_ptr<File> FakeFileSystem::OpenFileAt(
    const std::string& directory_key, const std::string& name, bool writable,
    bool follow_link, Failure* failure) {
  const std::string child = Join(directory_key, name);
  // Every attempt is logged, and on_open called, before any check.
  opened_.push_back(child);
  if (writable) opened_for_writing_.push_back(child);
  if (on_open) on_open(child);
  if (Fails(Op::kOpen, child, failure)) return nullptr;
  auto it = nodes_.find(child);
  if (it == nodes_.end()) {
    *failure = NotFound();
    return nullptr;
  }
  const bool link = it->second.is_link || !it->second.link_target.empty();
  // follows_links_always_ makes opens follow links even when follow_link is false.
  if (link && !follow_link && !follows_links_always_) {
    *failure = {Failure::Kind::kLink, "Too many levels of symbolic links"};
    return nullptr;
  }
  std::string target = child;
  if (!it->second.link_target.empty()) {
    const std::optional<std::string> end = Resolve(child, true);
    it = end ? nodes_.find(*end) : nodes_.end();
    if (it == nodes_.end()) {
      *failure = NotFound();
      return nullptr;
    }
    target = *end;
  }
  const Node& node = it->second;
  // Through a link, only a regular file opens; a directory or special node is refused.
  if (link && node.kind != FileKind::kRegular) {
    *failure = {Failure::Kind::kOther, "not a regular file"};
    return nullptr;
  }
  // A directory opens for reading, as open(2) does; File::Stat tells.
  if (node.kind == FileKind::kDirectory && writable) {
    *failure = {Failure::Kind::kOther, "Is a directory"};
    return nullptr;
  }
  if (writable && node.read_only) {
    *failure = {Failure::Kind::kOther, "Permission denied"};
    return nullptr;
  }
  // The handle gets the resolved key and the end node's id, so it reads the target's bytes.
  return std::make_unique<FakeFile>(*this, target, node.id, writable);
}

std::unique_ptr<Directory> FakeFileSystem::OpenDirectory(
    const std::string& path, Failure* failure) {
  std::lock_guard lock(mu_);
  Failure refused;
  // The fault is checked against the path as given, before it is resolved.
  if (Fails(Op::kOpenDirectory, path, &refused)) {
    if (failure) *failure = refused;
    return nullptr;
  }
  const std::optional<std::string> key = Resolve(path, true);
  // Tested before the empty-key case because "/" keys to "" and would otherwise open the working
  // directory.
  if (IsTop(path)) return std::make_unique<FakeDirectory>(*this, kTopId);
  if (key && key->empty()) return std::make_unique<FakeDirectory>(*this, 0);
  const auto it = key ? nodes_.find(*key) : nodes_.end();
  if (it == nodes_.end() || it->second.kind != FileKind::kDirectory) {
    if (failure) *failure = NotFound();
    return nullptr;
  }
  return std::make_unique<FakeDirectory>(*this, it->second.id);
}

StatStatus FakeFileSystem::Stat(const std::string& path, FileInfo* info) {
  std::lock_guard lock(mu_);
  if (Fails(Op::kStat, path)) return StatStatus::kError;
  const std::optional<std::string> key = Resolve(path, true);
  if (!key) return StatStatus::kNotFound;
  // The empty key is reported as a directory with every other field at its default.
  if (key->empty()) {
    *info = FileInfo();
    info->kind = FileKind::kDirectory;
    return StatStatus::kOk;
  }
  auto it = nodes_.find(*key);
  if (it == nodes_.end()) return StatStatus::kNotFound;
  *info = InfoOf(it->second);
  return StatStatus::kOk;
}

bool FakeFileSystem::ListDirectory(const std::string& directory,
                                   DirectoryListing* listing) {
  std::lock_guard lock(mu_);
  listed_.push_back(Key(directory));
  const std::optional<std::string> resolved = Resolve(directory, true);
  if (!resolved) return false;
  const std::string& key = *resolved;
  if (!key.empty()) {
    auto it = nodes_.find(key);
    if (it == nodes_.end() || it->second.kind != FileKind::kDirectory) {
      return false;
    }
  }
  // Checked after the existence checks, so a missing directory returns false without counting a
  // kList call.
  if (Fails(Op::kList, directory)) return false;
  ListKey(key, listing);
  return true;
}

bool FakeFileSystem::SetWorkingDirectory(const std::string& directory) {
  std::lock_guard lock(mu_);
  // Any string is accepted, empty included, without checking that a node exists.
  cwd_ = directory;
  return true;
}

std::string FakeFileSystem::FullPath(const std::string& path) {
  std::lock_guard lock(mu_);
  // Empty and absolute paths come back unchanged. Example: cwd "/w" and path "a" give "/w", then
  // kSeparator, then "a".
  if (path.empty() || path[0] == '/' || path[0] == kSeparator) return path;
  // In the platform's form throughout, as Location gives paths.
  std::string directory = cwd_;
  std::replace(directory.begin(), directory.end(), '/', kSeparator);
  return directory + kSeparator + path;
}

}  // namespace vorlund::testing
