#ifndef VORLUND_SCAN_DIRECTORY_TREE_H_
#define VORLUND_SCAN_DIRECTORY_TREE_H_

// The directories of one run, held by handle. The directory the run was
// given is opened once and kept open; every directory below it is opened
// relative to its parent's handle, never through a link unless the walk
// entered that link on purpose (--follow), and its identity is recorded
// when it is listed. A handle let go of (only a few are kept) is opened
// again the same way, from its parent's handle, and must be the directory
// listed: a directory renamed away and replaced since is not taken for it.
//
// The walks (collect_files.h, parallel_walk.h) fill the tree: each
// directory entered once, however many links lead to it, with its tables
// and its index names. Finish() then names each directory by the path that
// comes first in the sorted order among those that reach it, so that a
// run's lines are the same however its walk went, and hands out the tables'
// paths. Safe from several threads at once.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/file_system.h"

namespace vorlund {

using DirectoryIndex = std::uint32_t;
inline constexpr DirectoryIndex kRootDirectory = 0;
inline constexpr DirectoryIndex kNoDirectory = ~DirectoryIndex{0};

// Where a table lies in the tree, and what its listing said it is.
struct TablePlace {
  DirectoryIndex directory = kNoDirectory;
  std::string_view name;
  EntryKind kind = EntryKind::kFile;
};

// A directory the walk could not read, and why.
struct UnreadableDirectory {
  std::string path;  // its directory part
  Failure failure;
};

class DirectoryTree {
 public:
  // At most `keep` handles are kept open besides the root's (at least one).
  DirectoryTree(FileSystem& fs, std::size_t keep);
  DirectoryTree(const DirectoryTree&) = delete;
  DirectoryTree& operator=(const DirectoryTree&) = delete;

  // Opens the directory `text` (as given: "" = the working directory;
  // links on the way followed, as the user's own choice) as the root.
  // False, with the reason kept as the root's failure, when it cannot be
  // opened.
  bool OpenRoot(const std::string& text);

  FileSystem& fs() { return fs_; }

  // --- For the walks ---

  // The root's handle (null when OpenRoot failed).
  std::shared_ptr<Directory> Root();

  // Opens the entry `name` of directory `parent` (whose handle the caller
  // holds) as a directory: a link only with `through_link`. Returns the
  // new directory's index and handle, or kNoDirectory with a null handle
  // when it cannot be opened (recorded as unreadable, unless it is a link
  // now where the listing showed a directory: not entered, without a
  // word) or is a directory the walk has entered already (the path that
  // reached it again is recorded, for Finish to choose from).
  struct Opened {
    DirectoryIndex index = kNoDirectory;
    std::shared_ptr<Directory> handle;
  };
  Opened Enter(DirectoryIndex parent, Directory& parent_handle,
               const std::string& name, bool through_link);

  // Keeps what a listing of `index` says: its tables (the entries the walk
  // took) and the index names among all its entries. With `readable`
  // false the listing failed with `failure`, and what was read before the
  // failure is kept.
  void Listed(DirectoryIndex index, const DirectoryListing& listing,
              std::vector<DirectoryEntry> tables, bool readable,
              const Failure& failure);

  // Records that `name` in `parent` could not be entered.
  void Unreadable(DirectoryIndex parent, const std::string& name,
                  const Failure& failure);

  // Whether a call of the walk found the file system gone (see
  // Failure::kGone): the walk then stops.
  bool gone();

  // --- Once the walk is over ---

  // Names every directory (see the file comment) and appends the paths of
  // its tables to `tables`, in no particular order. Call once.
  void Finish(std::vector<std::string>& tables);

  // The directories that could not be read, in the order their tables
  // would be sorted in.
  std::vector<UnreadableDirectory> UnreadableSorted();

  // Where the table at `path` (one of those Finish handed out) lies.
  TablePlace Locate(std::string_view path);

  // The handle of directory `index`: a kept one, or one opened again from
  // its parent's handle (a link only if the walk entered it as one) that
  // must be the directory listed. Null when that cannot be had; `*failure`
  // (when given) then says why: kNotFound for a directory that is gone or
  // is another one now.
  std::shared_ptr<Directory> Handle(DirectoryIndex index,
                                    Failure* failure = nullptr);

  // The directory's path (its directory part) and its identity.
  const std::string& Path(DirectoryIndex index);
  FileId Id(DirectoryIndex index);

  // Whether an index file named `lowered` (ASCII lower case) showed in the
  // listing of `index`; nothing when the listing failed.
  std::optional<bool> HasIndexName(DirectoryIndex index,
                                   const std::string& lowered);

  // The directories entered through links on the way from the root to
  // `index`, outermost first, each as (parent, name, directory).
  struct LinkStep {
    DirectoryIndex parent;
    std::string name;
    DirectoryIndex directory;
  };
  std::vector<LinkStep> LinksTo(DirectoryIndex index);

  // Where a file in directory `index` must lie: the system's own path of
  // the root, or of the innermost directory on the way that was entered
  // through a link. "" when the system cannot say.
  std::string AnchorLocation(DirectoryIndex index);

  // Whether `name` in directory `index` is, as the directory itself says
  // now, the file with identity `id` (not a link to it), and the directory
  // lies below the root (or below the directory link it was reached
  // through), as its parents ("..") say. For when the system cannot say
  // where a file lies by its path.
  bool HoldsEntry(DirectoryIndex index, std::string_view name,
                  const FileId& id);

  // Lets go of every handle but the root's.
  void ReleaseHandles();

  // Lets go of the kept handles no one else is using; true if any went.
  // For a call that failed for want of open files (Failure::kNoHandles).
  bool ReleaseIdle();

 private:
  struct Node {
    DirectoryIndex parent = kNoDirectory;
    std::string name;
    bool through_link = false;
    FileId id;
    std::string walk_path;  // as the walk met it
    std::string path;       // as Finish named it
    bool listed = false;
    bool readable = true;
    Failure failure;
    std::vector<DirectoryEntry> tables;  // until Finish
    // The tables' kinds other than kFile, by name, once Finish is done.
    std::unordered_map<std::string, EntryKind> odd_kinds;
    std::unordered_set<std::string> index_names;
    std::string location;  // of an anchor, once asked
  };
  struct Reach {  // another way the walk reached a directory
    DirectoryIndex parent;
    std::string name;
    bool through_link;
    DirectoryIndex directory;
  };
  struct Kept {
    DirectoryIndex index;
    std::shared_ptr<Directory> handle;
  };
  using Order = std::list<Kept>;  // most recently used first

  std::shared_ptr<Directory> FindKept(DirectoryIndex index);
  // With mu_ held. Returns the handle it let go of, if any, for the caller
  // to drop once the lock is let go: a close may wait on a file server.
  std::shared_ptr<Directory> Keep(DirectoryIndex index,
                                  std::shared_ptr<Directory> handle);
  std::shared_ptr<Directory> Reopen(DirectoryIndex index, Failure* failure);
  // The root, or the innermost directory on the way to `index` that was
  // entered through a link: where a file in it must lie.
  DirectoryIndex AnchorOf(DirectoryIndex index);
  void NameDirectories();

  FileSystem& fs_;
  const std::size_t keep_;
  std::mutex mu_;  // guards everything below
  std::shared_ptr<Directory> root_;
  std::deque<Node> nodes_;  // by index; a node never moves
  struct IdHash {
    std::size_t operator()(const FileId& id) const {
      return std::hash<std::uint64_t>()(id.node * 31 + id.device);
    }
  };
  std::unordered_map<FileId, DirectoryIndex, IdHash> by_id_;
  bool gone_ = false;
  std::vector<Reach> reaches_;
  struct Missed {
    DirectoryIndex parent;
    std::string name;
    Failure failure;
  };
  std::vector<Missed> missed_;
  Order kept_;
  std::unordered_map<DirectoryIndex, Order::iterator> kept_index_;
  // Filled by Finish, and only read after it.
  std::unordered_map<std::string_view, DirectoryIndex> by_path_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_DIRECTORY_TREE_H_
