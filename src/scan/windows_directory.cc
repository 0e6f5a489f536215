// A Windows directory held by its handle. Win32 has no openat: an entry is
// opened by a path, the directory's final path and the name. So that this
// is as safe as openat, every open is checked to have opened the entry
// itself:
//   - the directory's final path must still lead to the directory held
//     (Wine answers with the path a directory was opened by, even after it
//     was renamed);
//   - without following links, the link at the name is opened itself and
//     refused; Wine opens what a link leads to even then, which the next
//     check tells;
//   - what opened must have the directory's final path and the name for
//     its own final path (letter case ignored, as the system looks names
//     up): anything else was reached through a link, or through a
//     directory put in this one's place;
//   - its identity must be the one the directory's last listing through
//     this handle recorded for the name: anything else was put in the
//     entry's place since.
// Whatever fails them is refused (Failure::kLink, or kNotFound when
// replaced). Wine gives no final path past MAX_PATH; there the path the
// directory was opened by, and each file's path from its volume's root
// (see IsAt), stand in for final paths.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scan/windows_file.h"
#include "scan/windows_handle.h"
#include "scan/windows_path.h"

namespace vorlund {
namespace {

// A directory handle can list, describe, and name its owner. Without
// READ_CONTROL the owner stays unknown, which is no reason to fail.
constexpr DWORD kDirectoryAccess =
    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// To describe an entry, link or not, and name its owner.
constexpr DWORD kEntryAccess = FILE_READ_ATTRIBUTES | READ_CONTROL;

Failure LastFailure() { return FailureOf(::GetLastError()); }

// Keeps `failure` in `*out`, when given.
void Fail(Failure* out, Failure failure) {
  if (out != nullptr) *out = std::move(failure);
}

Failure Replaced() { return {Failure::Kind::kNotFound, "replaced"}; }

Failure ALink() {
  return {Failure::Kind::kLink, WindowsErrorText(kErrorStoppedOnSymlink)};
}

// A name of a directory's own: a run never hands anything else to a
// directory handle, and a name with a separator, a dot entry, a stream
// (":") or a wildcard would reach beyond the entry.
bool IsEntryName(std::string_view name) {
  constexpr std::string_view kNever("\\/:*?\"<>|\0", 10);
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(kNever) == std::string_view::npos;
}

// `directory` (a system path) and `name` joined by one separator: a root
// ("\\?\C:\", "\\?\UNC\server\share\") already ends in one.
std::wstring JoinPath(const std::wstring& directory, std::wstring_view name) {
  std::wstring path = directory;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

// The directory that holds the final path `path`, or nothing at a root
// ("\\?\C:\", "\\?\UNC\server\share").
std::optional<std::wstring> ParentPath(std::wstring path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  // The root's closing separator: after the share, or after "\\?\C:".
  std::size_t root = std::wstring::npos;
  if (path.starts_with(kUnc)) {
    const std::size_t server_end = path.find(L'\\', kUnc.size());
    if (server_end != std::wstring::npos) {
      root = path.find(L'\\', server_end + 1);
    }
  } else {
    root = path.find(L'\\', 4);  // after "\\?\"
  }
  if (root == std::wstring::npos) return std::nullopt;
  while (path.size() > root + 1 && path.back() == L'\\') path.pop_back();
  const std::size_t last = path.rfind(L'\\');
  if (path.size() <= root + 1 || last < root) return std::nullopt;
  path.resize(last == root ? root + 1 : last);
  return path;
}

// Whether the entry at the system path `path` is a link, by what its
// directory says of it.
bool IsLinkEntry(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  const ScopedFind find(::FindFirstFileExW(path.c_str(), FindExInfoBasic,
                                           &entry, FindExSearchNameMatch,
                                           nullptr, 0));
  return find.valid() &&
         (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         IsLinkTag(entry.dwReserved0);
}

// What an open does with a link at the name.
enum class AtLink {
  kRefuse,    // fails with Failure::kLink
  kFollow,    // opens what it leads to
  kDescribe,  // opens the link itself, to be looked at
};

// How an open reached what it opened.
enum class Reached {
  kEntry,        // the entry itself, no link
  kLinkItself,   // the link at the name, not followed
  kThroughLink,  // what a link at the name leads to
};

struct EntryOpen {
  DWORD access;
  DWORD fallback_access;  // when `access` is refused
  DWORD flags;            // FILE_FLAG_... and attributes for CreateFileW
  AtLink at_link;
  // Whether an entry of another identity than the last listing recorded
  // for its name is refused. A look at an entry takes what is there now.
  bool as_listed;
};

struct OpenedEntry {
  std::wstring path;  // the system path it was opened by
  ScopedHandle handle;
  Reached reached = Reached::kEntry;
  BY_HANDLE_FILE_INFORMATION data{};
};

class WindowsDirectory final : public Directory {
 public:
  WindowsDirectory(HANDLE handle, const FileId& id, std::wstring path)
      : handle_(handle), id_(id), path_(std::move(path)) {}

  bool Stat(FileInfo* info, Failure* failure) override {
    if (Describe(handle_.get(), info)) return true;
    Fail(failure, LastFailure());
    return false;
  }

  bool List(DirectoryListing* listing, Failure* failure) override;

  std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                           bool follow_link,
                                           Failure* failure) override {
    OpenedEntry entry;
    if (!OpenEntry(name,
                   {kDirectoryAccess, kDirectoryAccess & ~READ_CONTROL,
                    FILE_FLAG_BACKUP_SEMANTICS,
                    follow_link ? AtLink::kFollow : AtLink::kRefuse, true},
                   &entry, failure)) {
      return nullptr;
    }
    if (!(entry.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Fail(failure, FailureOf(ERROR_DIRECTORY));
      return nullptr;
    }
    return NewWindowsDirectory(entry.handle.release(), IdFrom(entry.data),
                               std::move(entry.path));
  }

  std::unique_ptr<File> OpenFile(std::string_view name, bool writable,
                                 bool follow_link, Failure* failure) override {
    // Opened for reading, a table can still have its read-only attribute
    // cleared through the handle, where the user may do that.
    const DWORD access = writable ? GENERIC_READ | GENERIC_WRITE
                                  : GENERIC_READ | FILE_WRITE_ATTRIBUTES;
    OpenedEntry entry;
    if (!OpenEntry(name,
                   {access, writable ? access : GENERIC_READ,
                    FILE_ATTRIBUTE_NORMAL,
                    follow_link ? AtLink::kFollow : AtLink::kRefuse, true},
                   &entry, failure)) {
      return nullptr;
    }
    // A device (a link to "\\.\NUL", say) is never a table, and a link is
    // followed only to a file.
    if (::GetFileType(entry.handle.get()) != FILE_TYPE_DISK ||
        (entry.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Fail(failure, {Failure::Kind::kOther, "not a regular file"});
      return nullptr;
    }
    return NewWindowsFile(entry.handle.release());
  }

  StatStatus StatEntry(std::string_view name, FileInfo* info,
                       Failure* failure) override {
    OpenedEntry entry;
    Failure why;
    if (!OpenEntry(name,
                   {kEntryAccess, FILE_READ_ATTRIBUTES,
                    FILE_FLAG_BACKUP_SEMANTICS, AtLink::kDescribe, false},
                   &entry, &why)) {
      Fail(failure, why);
      return why.kind == Failure::Kind::kNotFound ? StatStatus::kNotFound
                                                  : StatStatus::kError;
    }
    if (entry.reached == Reached::kThroughLink) {
      // Wine: the link itself cannot be opened, only known to be one.
      *info = FileInfo();
      info->kind = FileKind::kLink;
      return StatStatus::kOk;
    }
    if (!Describe(entry.handle.get(), info)) {
      Fail(failure, LastFailure());
      return StatStatus::kError;
    }
    return StatStatus::kOk;
  }

  // The system follows a chain of links by itself: the chain is the link at
  // the name, and what it leads to.
  bool FollowLinks(std::string_view name, LinkChain* chain,
                   Failure* failure) override {
    *chain = LinkChain();
    OpenedEntry entry;
    FileInfo info;
    if (!OpenEntry(name,
                   {kEntryAccess, FILE_READ_ATTRIBUTES,
                    FILE_FLAG_BACKUP_SEMANTICS, AtLink::kDescribe, false},
                   &entry, failure)) {
      return false;
    }
    if (!Describe(entry.handle.get(), &info)) {
      Fail(failure, LastFailure());
      return false;
    }
    switch (entry.reached) {
      case Reached::kEntry:
        break;
      case Reached::kThroughLink:
        // Wine: the link's own identity and owner cannot be had, and a link
        // whose owner is not known is trusted by no one.
        chain->hops.push_back({std::string(name), FileId(), ""});
        break;
      case Reached::kLinkItself: {
        chain->hops.push_back({std::string(name), info.id, info.owner});
        const ScopedHandle end(OpenPath(entry.path, kEntryAccess,
                                        FILE_READ_ATTRIBUTES,
                                        FILE_FLAG_BACKUP_SEMANTICS));
        // Nothing at its end, or nothing that can be looked at.
        if (!end.valid() || !Describe(end.get(), &info)) return true;
        break;
      }
    }
    chain->resolved = true;
    chain->end = std::move(info);
    return true;
  }

  std::unique_ptr<Directory> OpenParent(Failure* failure) override;

  std::string Location() override {
    return ShownPath(ConfirmedFinalPath(handle_.get()));
  }

 private:
  // Where the directory is now: its final path, once that is seen to lead
  // to this very directory. Where the system gives none (Wine, past
  // MAX_PATH), the path it was opened by, if that still leads to it.
  bool Where(std::wstring* where, Failure* failure) {
    *where = FinalPath(handle_.get());
    if (where->empty()) *where = path_;
    if (!Leads(*where, id_)) {
      Fail(failure, {Failure::Kind::kNotFound, "moved"});
      return false;
    }
    return true;
  }

  bool OpenEntry(std::string_view name, const EntryOpen& how,
                 OpenedEntry* entry, Failure* failure);

  // Whether what `entry` opened is the entry at its path in this directory,
  // at `where` (Reached::kEntry), or what a link there leads to
  // (kThroughLink). Anything else is refused.
  bool IsEntryAt(OpenedEntry& entry, const std::wstring& where,
                 Failure* failure) {
    const std::optional<bool> at =
        IsAt(entry.handle.get(), entry.path, id_.device);
    if (!at) {
      Fail(failure, LastFailure());
      return false;
    }
    if (*at) return true;
    // Led elsewhere: through a link at the name, if this directory is
    // still where it was; else it is not the entry it was asked for.
    if (!Leads(where, id_)) {
      Fail(failure, Replaced());
      return false;
    }
    entry.reached = Reached::kThroughLink;
    return true;
  }

  ScopedHandle handle_;
  const FileId id_;
  const std::wstring path_;  // the system path it was opened by
  std::mutex list_mu_;  // one listing through the handle at a time
  std::mutex ids_mu_;
  // The identity of each entry, by name, as the last listing found it.
  std::unordered_map<std::string, std::uint64_t> listed_;  // ids_mu_
};

// What the listing says an entry is; a link is opened to see what it leads
// to, from `where` (when known).
EntryKind KindOf(const FILE_ID_BOTH_DIR_INFO& entry, std::wstring_view name,
                 const std::wstring* where) {
  const DWORD attributes = entry.FileAttributes;
  // A reparse point's tag is in EaSize.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !IsLinkTag(entry.EaSize)) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kDirectory
           : (attributes & FILE_ATTRIBUTE_DEVICE)  ? EntryKind::kSpecial
                                                   : EntryKind::kFile;
  }
  if (where == nullptr) return EntryKind::kFileLink;  // cannot be examined
  const ScopedHandle end(OpenPath(JoinPath(*where, name), FILE_READ_ATTRIBUTES,
                                  FILE_READ_ATTRIBUTES,
                                  FILE_FLAG_BACKUP_SEMANTICS));
  BY_HANDLE_FILE_INFORMATION data;
  if (!end.valid()) {
    const Failure::Kind kind = FailureKindOf(::GetLastError());
    return kind == Failure::Kind::kNotFound || kind == Failure::Kind::kLink
               ? EntryKind::kDanglingLink
               : EntryKind::kFileLink;
  }
  if (!::GetFileInformationByHandle(end.get(), &data)) {
    return EntryKind::kFileLink;
  }
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
             ? EntryKind::kDirectoryLink
             : EntryKind::kFileLink;
}

// Through the handle (FileIdBothDirectoryInfo, which Wine has too), so that
// the listing is this directory's, and the identities it records are the
// ones opens are checked against.
bool WindowsDirectory::List(DirectoryListing* listing, Failure* failure) {
  // A listing moves the handle's position.
  std::lock_guard lock(list_mu_);
  std::wstring where;
  // Only links need it, to be looked at; a listing can do without.
  const bool placed = Where(&where, nullptr);
  std::unordered_map<std::string, std::uint64_t> ids;
  alignas(FILE_ID_BOTH_DIR_INFO) static thread_local BYTE buffer[64 * 1024];
  bool every_name = true;
  DWORD error = ERROR_SUCCESS;
  for (bool restart = true;; restart = false) {
    if (!::GetFileInformationByHandleEx(
            handle_.get(),
            restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
            buffer, sizeof buffer)) {
      error = ::GetLastError();
      // A drive's root holds no "." entry and so can be truly empty.
      if (error == ERROR_NO_MORE_FILES ||
          (restart && error == ERROR_FILE_NOT_FOUND)) {
        error = ERROR_SUCCESS;
      }
      break;
    }
    for (std::size_t at = 0;;) {
      const auto& entry =
          *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      const std::wstring_view wide(entry.FileName,
                                   entry.FileNameLength / sizeof(wchar_t));
      if (wide != L"." && wide != L"..") {
        // A name that is not valid UTF-16 (a lone surrogate) has no UTF-8
        // form. Made into one by a lossy conversion it would name another
        // file, or none, so it is left out and the listing fails below.
        std::optional<std::string> name = Utf8FromWide(wide);
        if (!name) {
          every_name = false;
        } else {
          ids[*name] = static_cast<std::uint64_t>(entry.FileId.QuadPart);
          listing->entries.push_back(
              {std::move(*name), KindOf(entry, wide, placed ? &where : nullptr)});
        }
      }
      if (entry.NextEntryOffset == 0) break;
      at += entry.NextEntryOffset;
    }
  }
  {
    std::lock_guard ids_lock(ids_mu_);
    listed_ = std::move(ids);
  }
  if (error == ERROR_SUCCESS && !every_name) {
    error = ERROR_NO_UNICODE_TRANSLATION;
  }
  if (error == ERROR_SUCCESS) return true;
  Fail(failure, FailureOf(error));
  return false;
}

bool WindowsDirectory::OpenEntry(std::string_view name, const EntryOpen& how,
                                 OpenedEntry* entry, Failure* failure) {
  const std::optional<std::wstring> wide =
      IsEntryName(name) ? WideFromUtf8(name) : std::nullopt;
  if (!wide) {
    Fail(failure,
         {Failure::Kind::kOther, WindowsErrorText(ERROR_INVALID_NAME)});
    return false;
  }
  std::wstring where;
  if (!Where(&where, failure)) return false;
  entry->path = JoinPath(where, *wide);
  const bool follow = how.at_link == AtLink::kFollow;
  const DWORD flags =
      how.flags | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  entry->handle.reset(
      OpenPath(entry->path, how.access, how.fallback_access, flags));
  if (!entry->handle.valid()) {
    Failure why = LastFailure();
    // A link to a directory does not open as a file: say what is there.
    if (how.at_link == AtLink::kRefuse && why.kind == Failure::Kind::kOther &&
        IsLinkEntry(entry->path)) {
      why = ALink();
    }
    Fail(failure, std::move(why));
    return false;
  }
  // Before anything else is asked of it: Wine follows a link even when
  // told not to, and what it leads to may be a device that answers little.
  if (!IsEntryAt(*entry, where, failure)) return false;
  if (entry->reached == Reached::kThroughLink &&
      how.at_link == AtLink::kRefuse) {
    Fail(failure, ALink());
    return false;
  }
  if (!::GetFileInformationByHandle(entry->handle.get(), &entry->data)) {
    Fail(failure, LastFailure());
    return false;
  }
  if (entry->reached == Reached::kEntry && !follow &&
      (entry->data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(entry->handle.get(),
                                        FileAttributeTagInfo, &tag,
                                        sizeof tag) ||
        IsLinkTag(tag.ReparseTag)) {
      if (how.at_link == AtLink::kRefuse) {
        Fail(failure, ALink());
        return false;
      }
      entry->reached = Reached::kLinkItself;
    } else {
      // A placeholder or a deduplicated file: opened again without the
      // flag, so that its file system serves its data.
      entry->handle.reset(
          OpenPath(entry->path, how.access, how.fallback_access, how.flags));
      if (!entry->handle.valid()) {
        Fail(failure, LastFailure());
        return false;
      }
      if (!IsEntryAt(*entry, where, failure)) return false;
      if (entry->reached != Reached::kEntry) {
        Fail(failure, Replaced());
        return false;
      }
      if (!::GetFileInformationByHandle(entry->handle.get(), &entry->data)) {
        Fail(failure, LastFailure());
        return false;
      }
    }
  }
  if (entry->reached == Reached::kEntry && how.as_listed) {
    std::lock_guard lock(ids_mu_);
    const auto listed = listed_.find(std::string(name));
    // Zero, or all ones: a file system that gives no identities in its
    // listings, or none that fit in 64 bits.
    if (listed != listed_.end() && listed->second != 0 &&
        listed->second != ~std::uint64_t{0} &&
        listed->second != IdFrom(entry->data).node) {
      Fail(failure, Replaced());
      return false;
    }
  }
  return true;
}

std::unique_ptr<Directory> WindowsDirectory::OpenParent(Failure* failure) {
  std::wstring where;
  if (!Where(&where, failure)) return nullptr;
  const std::optional<std::wstring> parent = ParentPath(where);
  if (!parent) return nullptr;  // the top of the file system
  ScopedHandle handle(OpenPath(
      *parent, kDirectoryAccess, kDirectoryAccess & ~READ_CONTROL,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  BY_HANDLE_FILE_INFORMATION data;
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &data)) {
    Fail(failure, LastFailure());
    return nullptr;
  }
  // A link there now, or anything but a directory, was put in the place of
  // the directory that held this one.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      IsAt(handle.get(), *parent, id_.device) != true) {
    Fail(failure, Replaced());
    return nullptr;
  }
  return NewWindowsDirectory(handle.release(), IdFrom(data), *parent);
}

}  // namespace

std::unique_ptr<Directory> NewWindowsDirectory(HANDLE handle,
                                               const FileId& id,
                                               std::wstring path) {
  return std::make_unique<WindowsDirectory>(handle, id, std::move(path));
}

}  // namespace vorlund
