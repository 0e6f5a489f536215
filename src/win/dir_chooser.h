#ifndef VORLUND_WIN_DIR_CHOOSER_H_
#define VORLUND_WIN_DIR_CHOOSER_H_

// The directory chooser's window (IDD_CHOOSER in vorlund.rc), titled
// "Select Path...": a drive selector with the logical drives, the open
// directory, and a list of the open directory's ancestors and
// subdirectories. A double click, or Enter, on a directory opens it, which
// makes it the process's working directory, as the classic chooser did;
// whoever shows the chooser puts the working directory back afterwards. OK
// returns the highlighted directory (the open one when none is
// highlighted).

#include <windows.h>

#include <optional>
#include <string>

#include "scan/file_system.h"

namespace vorlund::win {

// `path` as the chooser shows and returns it: absolute, with no trailing
// backslash except at a root ("C:\", "\\server\share\").
std::string ChooserPath(FileSystem& fs, const std::string& path);

// Shows the chooser modally over `owner`, open at `start` when it is a
// directory, at the directory holding it when it is a file, and at the
// working directory otherwise. The chosen directory on OK, letter case
// kept; nothing on Cancel.
std::optional<std::string> ChooseDirectory(FileSystem& fs,
                                           const std::string& start,
                                           HWND owner);

}  // namespace vorlund::win

#endif  // VORLUND_WIN_DIR_CHOOSER_H_
