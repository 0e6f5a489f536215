#include "scan/directory_tree.h"

#include <algorithm>
#include <queue>
#include <utility>

#include "scan/path.h"
#include "scan/sort_paths.h"

namespace vorlund {
namespace {

bool IsIndexName(std::string_view lowered) {
  return lowered.ends_with(".cdx") || lowered.ends_with(".mdx");
}

// A listing entry that can be an index file beside a table: a file, or a
// link that leads to one; never a directory, nor a link to nothing.
bool CanBeIndex(const DirectoryEntry& entry) {
  return entry.kind == EntryKind::kFile || entry.kind == EntryKind::kFileLink ||
         entry.kind == EntryKind::kSpecial;
}

// `directory + name + separator`, sized once: with hundreds of thousands of
// paths held for a whole run, operator+'s spare capacity would weigh.
std::string Below(const std::string& directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + name.size() + 1);
  path += directory;
  path += name;
  path += kSeparator;
  return path;
}

std::string Join(const std::string& directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + name.size());
  path += directory;
  path += name;
  return path;
}

Failure TooLong() {
  return {Failure::Kind::kOther, "File name too long"};
}

// Some file systems give no file numbers (a file server that answers 0 for
// every file): such an identity tells nothing, and must neither make two
// directories one nor be held against a directory opened again.
bool Known(const FileId& id) { return id.node != 0; }

}  // namespace

DirectoryTree::DirectoryTree(FileSystem& fs, std::size_t keep)
    : fs_(fs), keep_(std::max<std::size_t>(keep, 1)) {}

bool DirectoryTree::OpenRoot(const std::string& text) {
  Failure failure;
  std::unique_ptr<Directory> root = fs_.OpenDirectory(text, &failure);
  FileInfo info;
  if (root && !root->Stat(&info, &failure)) root.reset();
  std::lock_guard lock(mu_);
  nodes_.clear();
  Node& node = nodes_.emplace_back();
  node.walk_path = WithTrailingSeparator(text);
  if (!root) {
    node.readable = false;
    node.failure = failure;
    gone_ = failure.kind == Failure::Kind::kGone;
    return false;
  }
  node.id = info.id;
  if (Known(info.id)) by_id_.emplace(info.id, kRootDirectory);
  root_ = std::move(root);
  return true;
}

std::shared_ptr<Directory> DirectoryTree::Root() {
  std::lock_guard lock(mu_);
  return root_;
}

bool DirectoryTree::gone() {
  std::lock_guard lock(mu_);
  return gone_;
}

DirectoryTree::Opened DirectoryTree::Enter(DirectoryIndex parent,
                                           Directory& parent_handle,
                                           const std::string& name,
                                           bool through_link) {
  {
    std::lock_guard lock(mu_);
    // Every path the run names must fit the system's limit, however deep
    // the handles could reach.
    if (nodes_[parent].walk_path.size() + name.size() + 1 >= kMaxPathLength) {
      missed_.push_back({parent, name, TooLong()});
      return {};
    }
  }
  Failure failure;
  std::shared_ptr<Directory> handle =
      parent_handle.OpenDirectory(name, through_link, &failure);
  if (!handle && failure.kind == Failure::Kind::kNoHandles && ReleaseIdle()) {
    handle = parent_handle.OpenDirectory(name, through_link, &failure);
  }
  FileInfo info;
  if (!handle) {
    // A link now where the listing showed a directory: links are not
    // entered, and the directory listed is no longer there to enter.
    if (failure.kind == Failure::Kind::kLink) return {};
  } else if (!handle->Stat(&info, &failure)) {
    handle.reset();
  }
  std::shared_ptr<Directory> evicted;  // closed once the lock is let go
  std::lock_guard lock(mu_);
  if (!handle) {
    missed_.push_back({parent, name, failure});
    if (failure.kind == Failure::Kind::kGone) gone_ = true;
    return {};
  }
  const DirectoryIndex index = static_cast<DirectoryIndex>(nodes_.size());
  if (Known(info.id)) {
    const auto [it, added] = by_id_.try_emplace(info.id, index);
    if (!added) {
      reaches_.push_back({parent, name, through_link, it->second});
      return {};
    }
  }
  Node& node = nodes_.emplace_back();
  node.parent = parent;
  node.name = name;
  node.through_link = through_link;
  node.id = info.id;
  node.walk_path = Below(nodes_[parent].walk_path, name);
  evicted = Keep(index, handle);
  return {index, std::move(handle)};
}

void DirectoryTree::Listed(DirectoryIndex index,
                           const DirectoryListing& listing,
                           std::vector<DirectoryEntry> tables, bool readable,
                           const Failure& failure) {
  // Where the platform finds names in any letter case itself, it is asked
  // for each index, and the listing's names are not needed.
  std::unordered_set<std::string> index_names;
  if (!fs_.NamesIgnoreCase()) {
    for (const DirectoryEntry& entry : listing.entries) {
      if (!CanBeIndex(entry)) continue;
      std::string lowered = AsciiLower(entry.name);
      if (IsIndexName(lowered)) index_names.insert(std::move(lowered));
    }
  }
  std::lock_guard lock(mu_);
  Node& node = nodes_[index];
  node.listed = true;
  node.tables = std::move(tables);
  node.index_names = std::move(index_names);
  node.readable = readable;
  if (!readable) {
    node.failure = failure;
    if (failure.kind == Failure::Kind::kGone) gone_ = true;
  }
}

void DirectoryTree::Unreadable(DirectoryIndex parent, const std::string& name,
                               const Failure& failure) {
  std::lock_guard lock(mu_);
  missed_.push_back({parent, name, failure});
  if (failure.kind == Failure::Kind::kGone) gone_ = true;
}

void DirectoryTree::NameDirectories() {
  nodes_[kRootDirectory].path = nodes_[kRootDirectory].walk_path;
  if (reaches_.empty()) {
    // Each directory was reached once, and after its parent.
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
      nodes_[i].path = nodes_[i].walk_path;
    }
    return;
  }
  // Some directory was reached by several paths (links with --follow, a
  // bind mount): each is named by the path that comes first in the sorted
  // order, found as a search over the paths in that order. A path sorts
  // after every path it extends, so the first one taken out for a
  // directory is its first.
  std::vector<std::vector<Reach>> out(nodes_.size());
  for (std::size_t i = 1; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    out[n.parent].push_back({n.parent, n.name, n.through_link,
                             static_cast<DirectoryIndex>(i)});
  }
  for (Reach& reach : reaches_) out[reach.parent].push_back(std::move(reach));
  reaches_.clear();

  const Collator collator;
  struct Candidate {
    std::string key;
    std::string path;
    Reach reach;
  };
  auto later = [](const Candidate& a, const Candidate& b) {
    if (int c = a.key.compare(b.key); c != 0) return c > 0;
    return a.path > b.path;
  };
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(later)>
      queue(later);
  std::vector<bool> named(nodes_.size(), false);
  auto offer = [&](DirectoryIndex from) {
    for (Reach& reach : out[from]) {
      std::string path = Below(nodes_[from].path, reach.name);
      if (path.size() >= kMaxPathLength) continue;
      std::string key = collator.Key(path);
      queue.push({std::move(key), std::move(path), std::move(reach)});
    }
    out[from].clear();
  };
  named[kRootDirectory] = true;
  offer(kRootDirectory);
  while (!queue.empty()) {
    Candidate next = queue.top();
    queue.pop();
    const DirectoryIndex index = next.reach.directory;
    if (named[index]) continue;
    named[index] = true;
    Node& node = nodes_[index];
    node.path = std::move(next.path);
    node.parent = next.reach.parent;
    node.name = std::move(next.reach.name);
    node.through_link = next.reach.through_link;
    offer(index);
  }
  // Reached only by paths too long to name: named as the walk met them.
  for (Node& node : nodes_) {
    if (node.path.empty()) node.path = node.walk_path;
  }
}

void DirectoryTree::Finish(std::vector<std::string>& tables) {
  Order gone;  // closed once the lock is let go
  std::lock_guard lock(mu_);
  if (!reaches_.empty()) {
    // A directory reached by several paths may be named by another than
    // the one the walk's handle came by: every handle is opened anew from
    // the root, the way the names go, so that what a handle says of its
    // way (a journal's record) is the same however the walk went.
    kept_index_.clear();
    gone.swap(kept_);
  }
  NameDirectories();
  std::size_t count = tables.size();
  for (const Node& node : nodes_) count += node.tables.size();
  tables.reserve(count);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& node = nodes_[i];
    by_path_.emplace(node.path, static_cast<DirectoryIndex>(i));
    for (DirectoryEntry& entry : node.tables) {
      tables.push_back(Join(node.path, entry.name));
      if (entry.kind != EntryKind::kFile) {
        node.odd_kinds.emplace(std::move(entry.name), entry.kind);
      }
    }
    std::vector<DirectoryEntry>().swap(node.tables);
  }
}

std::vector<UnreadableDirectory> DirectoryTree::UnreadableSorted() {
  std::vector<UnreadableDirectory> found;
  {
    std::lock_guard lock(mu_);
    for (const Node& node : nodes_) {
      if (!node.readable) found.push_back({node.path, node.failure});
    }
    for (const Missed& missed : missed_) {
      found.push_back({Below(nodes_[missed.parent].path, missed.name),
                       missed.failure});
    }
  }
  std::vector<std::string> paths;
  for (const UnreadableDirectory& u : found) paths.push_back(u.path);
  SortPaths(paths);
  std::unordered_map<std::string, std::size_t> rank;
  for (std::size_t i = 0; i < paths.size(); ++i) rank.emplace(paths[i], i);
  std::stable_sort(found.begin(), found.end(),
                   [&](const UnreadableDirectory& a,
                       const UnreadableDirectory& b) {
                     return rank[a.path] < rank[b.path];
                   });
  // A directory met twice (listed, then a link to it refused) is named once.
  found.erase(std::unique(found.begin(), found.end(),
                          [](const UnreadableDirectory& a,
                             const UnreadableDirectory& b) {
                            return a.path == b.path;
                          }),
              found.end());
  return found;
}

TablePlace DirectoryTree::Locate(std::string_view path) {
  TablePlace place;
  const auto it = by_path_.find(DirectoryPart(path));
  if (it == by_path_.end()) return place;
  place.directory = it->second;
  place.name = FileName(path);
  const Node& node = nodes_[it->second];
  if (!node.odd_kinds.empty()) {
    const auto kind = node.odd_kinds.find(std::string(place.name));
    if (kind != node.odd_kinds.end()) place.kind = kind->second;
  }
  return place;
}

const std::string& DirectoryTree::Path(DirectoryIndex index) {
  return nodes_[index].path;
}

FileId DirectoryTree::Id(DirectoryIndex index) { return nodes_[index].id; }

std::optional<bool> DirectoryTree::HasIndexName(DirectoryIndex index,
                                                const std::string& lowered) {
  const Node& node = nodes_[index];
  if (!node.listed || !node.readable) return std::nullopt;
  return node.index_names.count(lowered) != 0;
}

std::vector<DirectoryTree::LinkStep> DirectoryTree::LinksTo(
    DirectoryIndex index) {
  std::vector<LinkStep> steps;
  for (DirectoryIndex i = index; i != kRootDirectory && i != kNoDirectory;
       i = nodes_[i].parent) {
    if (nodes_[i].through_link) {
      steps.push_back({nodes_[i].parent, nodes_[i].name, i});
    }
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

DirectoryIndex DirectoryTree::AnchorOf(DirectoryIndex index) {
  DirectoryIndex anchor = index;
  while (anchor != kRootDirectory && !nodes_[anchor].through_link) {
    anchor = nodes_[anchor].parent;
  }
  return anchor;
}

bool DirectoryTree::HoldsEntry(DirectoryIndex index, std::string_view name,
                               const FileId& id) {
  const std::shared_ptr<Directory> directory = Handle(index);
  FileInfo entry;
  if (!directory ||
      directory->StatEntry(name, &entry, nullptr) != StatStatus::kOk ||
      entry.kind == FileKind::kLink || !(entry.id == id)) {
    return false;
  }
  const FileId anchor = nodes_[AnchorOf(index)].id;
  std::unique_ptr<Directory> parent;
  Directory* at = directory.get();
  // A path below the limit has fewer components than half its bytes.
  for (std::size_t depth = 0; depth <= kMaxPathLength / 2 + 1; ++depth) {
    FileInfo info;
    if (!at->Stat(&info, nullptr)) return false;
    if (info.id == anchor) return true;
    std::unique_ptr<Directory> up = at->OpenParent(nullptr);
    FileInfo up_info;
    if (!up || !up->Stat(&up_info, nullptr) || up_info.id == info.id) {
      return false;
    }
    parent = std::move(up);
    at = parent.get();
  }
  return false;
}

std::string DirectoryTree::AnchorLocation(DirectoryIndex index) {
  const DirectoryIndex anchor = AnchorOf(index);
  {
    std::lock_guard lock(mu_);
    if (!nodes_[anchor].location.empty()) return nodes_[anchor].location;
  }
  const std::shared_ptr<Directory> handle = Handle(anchor);
  if (!handle) return "";
  std::string location = handle->Location();
  std::lock_guard lock(mu_);
  nodes_[anchor].location = location;
  return location;
}

std::shared_ptr<Directory> DirectoryTree::Handle(DirectoryIndex index,
                                                 Failure* failure) {
  if (index == kRootDirectory) {
    std::lock_guard lock(mu_);
    if (!root_ && failure) *failure = nodes_[kRootDirectory].failure;
    return root_;
  }
  if (auto kept = FindKept(index)) return kept;
  Failure reason;
  std::shared_ptr<Directory> handle = Reopen(index, &reason);
  if (!handle && failure) *failure = reason;
  return handle;
}

std::shared_ptr<Directory> DirectoryTree::Reopen(DirectoryIndex index,
                                                 Failure* failure) {
  DirectoryIndex parent;
  std::string name;
  bool through_link;
  FileId id;
  {
    std::lock_guard lock(mu_);
    const Node& node = nodes_[index];
    parent = node.parent;
    name = node.name;
    through_link = node.through_link;
    id = node.id;
  }
  const std::shared_ptr<Directory> parent_handle = Handle(parent, failure);
  if (!parent_handle) return nullptr;
  std::shared_ptr<Directory> handle =
      parent_handle->OpenDirectory(name, through_link, failure);
  if (!handle && failure->kind == Failure::Kind::kNoHandles && ReleaseIdle()) {
    handle = parent_handle->OpenDirectory(name, through_link, failure);
  }
  if (!handle) {
    // A link where the directory was: it is not there any more.
    if (failure->kind == Failure::Kind::kLink) {
      *failure = {Failure::Kind::kNotFound, "replaced by a link"};
    }
    return nullptr;
  }
  FileInfo info;
  if (!handle->Stat(&info, failure)) return nullptr;
  if (Known(id) && !(info.id == id)) {
    *failure = {Failure::Kind::kNotFound, "replaced by another directory"};
    return nullptr;
  }
  std::shared_ptr<Directory> evicted;  // closed once the lock is let go
  std::lock_guard lock(mu_);
  evicted = Keep(index, handle);
  return handle;
}

std::shared_ptr<Directory> DirectoryTree::FindKept(DirectoryIndex index) {
  std::lock_guard lock(mu_);
  const auto it = kept_index_.find(index);
  if (it == kept_index_.end()) return nullptr;
  kept_.splice(kept_.begin(), kept_, it->second);
  return it->second->handle;
}

std::shared_ptr<Directory> DirectoryTree::Keep(
    DirectoryIndex index, std::shared_ptr<Directory> handle) {
  if (const auto it = kept_index_.find(index); it != kept_index_.end()) {
    kept_.splice(kept_.begin(), kept_, it->second);
    std::swap(it->second->handle, handle);
    return handle;
  }
  kept_.push_front({index, std::move(handle)});
  kept_index_.emplace(index, kept_.begin());
  if (kept_.size() <= keep_) return nullptr;
  // Another holder may still use it; it closes with the last of them.
  std::shared_ptr<Directory> evicted = std::move(kept_.back().handle);
  kept_index_.erase(kept_.back().index);
  kept_.pop_back();
  return evicted;
}

bool DirectoryTree::ReleaseIdle() {
  Order gone;
  {
    std::lock_guard lock(mu_);
    for (auto it = kept_.begin(); it != kept_.end();) {
      const auto next = std::next(it);
      if (it->handle.use_count() == 1) {
        kept_index_.erase(it->index);
        gone.splice(gone.end(), kept_, it);
      }
      it = next;
    }
  }
  return !gone.empty();
}

void DirectoryTree::ReleaseHandles() {
  Order gone;
  {
    std::lock_guard lock(mu_);
    kept_index_.clear();
    gone.swap(kept_);
  }
  // Closed here, outside the lock: a close can wait on a file server.
}

}  // namespace vorlund
