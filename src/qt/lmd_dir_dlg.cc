/*
 * Each Execute builds a new modal DirChooser from path_ and stores its choice only on OK.
 */
#include "qt/lmd_dir_dlg.h"

#include <QWidget>

#include "qt/dir_chooser.h"

TLMDDirDlg::TLMDDirDlg(vorlund::FileSystem& fs, QWidget* owner)
    : QObject(owner), fs_(fs), owner_(owner) {}

bool TLMDDirDlg::Execute() {
  vorlund::qt::DirChooser dialog(fs_, owner_);
  dialog.Start(path_);
  if (dialog.exec() != QDialog::Accepted) return false;
  path_ = dialog.ChosenDirectory();
  return true;
}
