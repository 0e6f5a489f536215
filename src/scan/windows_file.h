#ifndef VORLUND_SCAN_WINDOWS_FILE_H_
#define VORLUND_SCAN_WINDOWS_FILE_H_

// The Windows File and Directory, each over a handle it owns and closes.

#include <windows.h>

#include <memory>
#include <string>

#include "scan/file_system.h"

namespace vorlund {

// A file open for reading (and for changing its attributes, where the user
// may), or for reading and writing.
std::unique_ptr<File> NewWindowsFile(HANDLE handle);

// A directory opened with FILE_FLAG_BACKUP_SEMANTICS for listing, whose
// identity is `id`, by the system path `path`.
std::unique_ptr<Directory> NewWindowsDirectory(HANDLE handle, const FileId& id,
                                               std::wstring path);

}  // namespace vorlund

#endif  // VORLUND_SCAN_WINDOWS_FILE_H_
