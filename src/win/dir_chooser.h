#ifndef VORLUND_WIN_DIR_CHOOSER_H_
#define VORLUND_WIN_DIR_CHOOSER_H_

// The window's directory chooser component: a path, and a modal Execute().
// The chooser (IDD_CHOOSER in vorlund.rc) is titled "Select Path...": a
// drive selector with the logical drives, the open directory, and a list of
// the open directory's ancestors and subdirectories. A double click, or
// Enter, on a directory opens it, which makes it the process's working
// directory, as the classic chooser did; whoever executes the chooser puts
// the working directory back afterwards. OK returns the highlighted
// directory (the open one when none is highlighted).

#include <windows.h>

#include <string>

#include "scan/file_system.h"

namespace vorlund::win {

// `path` as the chooser shows and returns it: absolute, with no trailing
// backslash except at a root ("C:\", "\\server\share\").
std::string ChooserPath(FileSystem& fs, const std::string& path);

}  // namespace vorlund::win

class TLMDDirDlg {
 public:
  explicit TLMDDirDlg(vorlund::FileSystem& fs) : fs_(fs) {}

  // Read after Execute() returned true: the chosen directory, letter case
  // kept, no trailing backslash except at a drive root.
  const std::string& Path() const { return path_; }
  // Written before Execute(): where the chooser starts.
  void SetPath(const std::string& path) { path_ = path; }

  // Shows the chooser modally over `owner`. True when the user confirmed
  // with OK; on Cancel returns false and leaves Path() as it was.
  bool Execute(HWND owner);

 private:
  vorlund::FileSystem& fs_;
  std::string path_;
};

#endif  // VORLUND_WIN_DIR_CHOOSER_H_
