#ifndef VORLUND_QT_DIR_CHOOSER_H_
#define VORLUND_QT_DIR_CHOOSER_H_

// The directory chooser's window: a drive (mount point) selector above a
// directory list that shows the open directory's ancestors and its
// subdirectories. Opening a directory (double click, or Enter on it) makes it
// the process's working directory, as the classic chooser did; whoever shows
// the dialog puts the working directory back afterwards.

#include <QDialog>
#include <QString>

#include "scan/file_system.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace vorlund::qt {

class DirChooser : public QDialog {
  Q_OBJECT

 public:
  explicit DirChooser(FileSystem& fs, QWidget* parent = nullptr);

  // Opens `path` when it is a directory, the directory holding it when it is
  // a file, and the working directory otherwise.
  void Start(const QString& path);

  // Opens `directory` (absolute, or relative to the working directory).
  // Returns false, and keeps the open directory, when it cannot be entered.
  bool Open(const QString& directory);

  // The open directory in the platform's notation, with its letter case as
  // given and no trailing separator except at a root ("/", "C:\").
  QString CurrentDirectory() const;

  // What OK gives: the directory highlighted in the list, which a single
  // click chooses without opening it, or the open one when none is; in the
  // same notation.
  QString ChosenDirectory() const;

  QListWidget* DirectoryList() const { return directories_; }
  QComboBox* DriveBox() const { return drives_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillDrives();
  void FillDirectories();
  void ShowDriveOf(const QString& directory);

  FileSystem& fs_;
  QString current_;  // '/'-separated and cleaned
  QComboBox* drives_;
  QLabel* path_label_;
  QListWidget* directories_;
  QDialogButtonBox* buttons_;
};

}  // namespace vorlund::qt

#endif  // VORLUND_QT_DIR_CHOOSER_H_
