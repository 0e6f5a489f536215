#ifndef VORLUND_SCAN_WINDOWS_HANDLE_H_
#define VORLUND_SCAN_WINDOWS_HANDLE_H_

// What the Win32 file system says through an open handle (a file's
// description, identity, owner, and where it is), and the one place its
// errors are judged. The Windows file system is built on these.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"

namespace vorlund {

// Owns a handle and closes it with `Close`: CloseHandle for files and
// directories, FindClose for a directory search.
template <BOOL(WINAPI* Close)(HANDLE)>
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE)
      : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes the handle held, if any, and holds `handle` instead.
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) Close(handle_);
    handle_ = handle;
  }
  // Gives the handle up without closing it.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

using ScopedHandle = UniqueHandle<::CloseHandle>;
using ScopedFind = UniqueHandle<::FindClose>;

// ERROR_STOPPED_ON_SYMLINK, which mingw-w64's headers do not define: an
// open met a link it was not to follow.
inline constexpr DWORD kErrorStoppedOnSymlink = 681;

// What a failed call's Win32 error means to the run, and that with the
// system's words for it.
Failure::Kind FailureKindOf(DWORD error);
Failure FailureOf(DWORD error);

// A name surrogate (a junction or a symbolic link) names another place;
// other reparse points (cloud placeholders, deduplicated files) are the
// file itself. Wine shows a Unix symbolic link to a directory as a reparse
// point without a tag: a link too.
bool IsLinkTag(DWORD tag);

// Opens the system path `path` as it is (OPEN_EXISTING), denying no one
// anything, with `flags` (FILE_FLAG_...). When `access` is refused, the
// open is tried once more with `fallback_access`, if that differs. The
// thread's last error says why it failed.
HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD fallback_access,
                DWORD flags);

// The volume serial number and file index of the open file.
bool IdOf(HANDLE handle, FileId* id);
FileId IdFrom(const BY_HANDLE_FILE_INFORMATION& data);

// What the open file or directory is. A handle opened on a link itself
// (FILE_FLAG_OPEN_REPARSE_POINT) describes the link, FileKind::kLink; a
// device is FileKind::kOther. The owner is "" when the handle may not read
// it (no READ_CONTROL).
bool Describe(HANDLE handle, FileInfo* info);

// Where the system says the open file is: its final path, links resolved,
// in the extended-length form ("\\?\C:\...", "\\?\UNC\server\share\..."),
// or "" (the thread's last error says why).
std::wstring FinalPath(HANDLE handle);

// Whether the system path `path` leads to the file of identity `id`, a
// link at its end not followed.
bool Leads(const std::wstring& path, const FileId& id);

// Whether the open file is the one at the system path `path` (no link on
// the way), on the volume of serial number `volume`. Told by its final
// path; where the system gives none (Wine, past MAX_PATH), by its path
// from the volume's root, links resolved, which Wine does give. Nothing
// when neither can be had (the thread's last error says why).
std::optional<bool> IsAt(HANDLE handle, const std::wstring& path,
                         std::uint64_t volume);

// FinalPath, once Leads has confirmed it: Wine answers with the path a
// file was opened by even after it was renamed, so its answer is taken
// only when it still leads to the file. "" otherwise.
std::wstring ConfirmedFinalPath(HANDLE handle);

// Whether two names or paths are one as the system looks names up: with
// letter case ignored.
bool SameName(std::wstring_view a, std::wstring_view b);

// `path` from the system as UTF-8 without its extended-length prefix, or
// "" when it has no UTF-8 form.
std::string ShownPath(std::wstring path);

// The SIDs, as strings, that make an owner the running user: the token's
// user, and the owner it gives what it makes (an elevated administrator's
// files belong to the Administrators group).
std::vector<std::string> RunningUserSids();

}  // namespace vorlund

#endif  // VORLUND_SCAN_WINDOWS_HANDLE_H_
