/*
 * Runs the directory chooser from path_ and, only on OK, replaces path_ with the choice.
 */
#include "win/lmd_dir_dlg.h"

#include <optional>
#include <utility>

#include "win/dir_chooser.h"

bool TLMDDirDlg::Execute(HWND owner) {
  std::optional<std::string> chosen =
      vorlund::win::ChooseDirectory(fs_, path_, owner);
  if (!chosen) return false;
  path_ = std::move(*chosen);
  return true;
}
