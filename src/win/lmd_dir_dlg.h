#ifndef VORLUND_WIN_LMD_DIR_DLG_H_
#define VORLUND_WIN_LMD_DIR_DLG_H_

// The window's directory chooser component: a path, and a modal Execute().

#include <windows.h>

#include <string>

#include "scan/file_system.h"

class TLMDDirDlg {
 public:
  // The chooser moves the working directory of `fs` while the user browses.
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

#endif  // VORLUND_WIN_LMD_DIR_DLG_H_
