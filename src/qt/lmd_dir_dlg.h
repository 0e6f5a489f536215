#ifndef VORLUND_QT_LMD_DIR_DLG_H_
#define VORLUND_QT_LMD_DIR_DLG_H_

// The window's directory chooser component: a path, and a modal Execute().

#include <QObject>
#include <QString>

#include "scan/file_system.h"

class QWidget;

class TLMDDirDlg : public QObject {
  Q_OBJECT

 public:
  // The chooser opens over `owner`, and moves the working directory of `fs`
  // while the user browses.
  TLMDDirDlg(vorlund::FileSystem& fs, QWidget* owner);

  // Read after Execute() returned true: the chosen directory, letter case
  // kept, no trailing separator except at a root.
  const QString& Path() const { return path_; }
  // Written before Execute(): where the chooser starts.
  void SetPath(const QString& path) { path_ = path; }

  // Shows the chooser modally. True when the user confirmed with OK; on
  // Cancel returns false and leaves Path() as it was.
  bool Execute();

 private:
  vorlund::FileSystem& fs_;
  QWidget* owner_;
  QString path_;
};

#endif  // VORLUND_QT_LMD_DIR_DLG_H_
