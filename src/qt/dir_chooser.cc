/*
 * Runs a modal directory chooser in which every move (drive box, double click, Enter, Start) goes
 * through Open. Open cleans the path, makes it the file system's working directory and only then
 * updates current_, the label, the list and the drive box. current_ is the state the fill and
 * drive-matching steps read, so it must be set before they run. List items keep their full
 * '/'-separated path under kPathRole; native separators appear only in what is shown or returned.
 */
#include "qt/dir_chooser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStorageInfo>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace vorlund::qt {
namespace {

// Each list item keeps its full path under this role, apart from the indented text it displays.
constexpr int kPathRole = Qt::UserRole;

// Converts to native separators in the 8-bit local encoding that FileSystem takes; FromLocal
// reverses both and yields '/' separators.
std::string ToLocal(const QString& path) {
  return QDir::toNativeSeparators(path).toLocal8Bit().toStdString();
}

QString FromLocal(const std::string& path) {
  return QDir::fromNativeSeparators(
      QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
}

// `directory` and each of its parents up to its root, root first. Works on
// the text alone, so a link in the path stays as the user walked it.
QStringList Ancestry(const QString& directory) {
  QStringList chain{directory};
  // The loop stops when a root's parent is the root itself: "/a/b" gives "/a", then "/", then "/"
  // again, ending with {"/", "/a", "/a/b"}.
  for (QString parent = QFileInfo(directory).path(); parent != chain.front();
       parent = QFileInfo(parent).path()) {
    chain.prepend(parent);
  }
  return chain;
}

bool IsPrefixDirectory(const QString& root, const QString& path) {
  if (root.endsWith(QLatin1Char('/'))) return path.startsWith(root);
  // A root ending in '/' matches any path under it; otherwise "/mnt" matches "/mnt" and "/mnt/x"
  // but not "/mnt2".
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

}  // namespace

DirChooser::DirChooser(FileSystem& fs, QWidget* parent)
    : QDialog(parent), fs_(fs) {
  setWindowTitle(QStringLiteral("Select Path..."));

  drives_ = new QComboBox(this);
  drives_->setObjectName(QStringLiteral("drives"));
  path_label_ = new QLabel(this);
  path_label_->setObjectName(QStringLiteral("path"));
  path_label_->setTextFormat(Qt::PlainText);
  directories_ = new QListWidget(this);
  directories_->setObjectName(QStringLiteral("directories"));
  directories_->installEventFilter(this);
  buttons_ = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* layout = new QVBoxLayout(this);
  auto* drive_label = new QLabel(QStringLiteral("&Drive:"), this);
  drive_label->setBuddy(drives_);
  layout->addWidget(drive_label);
  layout->addWidget(drives_);
  auto* list_label = new QLabel(QStringLiteral("D&irectories:"), this);
  list_label->setBuddy(directories_);
  layout->addWidget(list_label);
  layout->addWidget(path_label_);
  layout->addWidget(directories_, 1);
  layout->addWidget(buttons_);
  resize(320, 360);

  // The drives are filled before any Open, so ShowDriveOf has entries to match.
  FillDrives();
  connect(drives_, &QComboBox::activated, this, [this](int index) {
    // If the drive's root cannot be entered, the box goes back to the drive of the directory still
    // open.
    if (!Open(drives_->itemData(index).toString())) ShowDriveOf(current_);
  });
  // The list is refilled when a directory opens, so the opening waits until
  // the view has finished with the click that asked for it.
  connect(directories_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) {
            // The path is copied now, because the refill deletes the item before the queued call
            // runs.
            const QString path = item->data(kPathRole).toString();
            QMetaObject::invokeMethod(
                this, [this, path] { Open(path); }, Qt::QueuedConnection);
          });
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DirChooser::Start(const QString& path) {
  const QFileInfo info(path);
  QString directory;
  if (!path.isEmpty() && info.isDir()) {
    directory = path;
  } else if (!path.isEmpty() && info.exists()) {
    directory = info.absolutePath();
  } else {
    directory = FromLocal(fs_.WorkingDirectory());
  }
  // Falls back from the requested directory to the working directory, then to the root.
  if (!Open(directory) && !Open(FromLocal(fs_.WorkingDirectory()))) {
    Open(QDir::rootPath());
  }
}

bool DirChooser::Open(const QString& directory) {
  if (directory.isEmpty()) return false;
  // A relative path becomes absolute against QDir's current directory; cleanPath then drops '.',
  // '..' and trailing separators, so "/a/b/../c/" becomes "/a/c".
  const QString clean = QDir::cleanPath(
      QDir(QDir::fromNativeSeparators(directory)).absolutePath());
  // On failure nothing below runs, so current_, the label and the list keep showing the old
  // directory.
  if (!fs_.SetWorkingDirectory(ToLocal(clean))) return false;
  current_ = clean;
  path_label_->setText(CurrentDirectory());
  FillDirectories();
  ShowDriveOf(current_);
  return true;
}

QString DirChooser::CurrentDirectory() const {
  return QDir::toNativeSeparators(current_);
}

QString DirChooser::ChosenDirectory() const {
  const QListWidgetItem* item = directories_->currentItem();
  // An item that is current but not selected counts as no choice.
  if (item == nullptr || !item->isSelected()) return CurrentDirectory();
  return QDir::toNativeSeparators(
      QDir::cleanPath(item->data(kPathRole).toString()));
}

bool DirChooser::eventFilter(QObject* watched, QEvent* event) {
  // Enter opens the chosen directory; it does not press OK.
  if (watched == directories_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        directories_->currentItem() != nullptr) {
      Open(directories_->currentItem()->data(kPathRole).toString());
      // Returning true consumes the key, so neither the list nor the dialog's default button sees
      // it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void DirChooser::FillDrives() {
  // The root path is listed even when no mounted volume reports it.
  QStringList roots{QDir::rootPath()};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Single files can be mounted too (a container's /etc/hosts).
    if (volume.isValid() && volume.isReady() &&
        QFileInfo(volume.rootPath()).isDir()) {
      roots << volume.rootPath();
    }
  }
  roots.sort(Qt::CaseInsensitive);
  // Duplicates go wherever they sit, so the order of sort and removal does not matter here.
  roots.removeDuplicates();
  for (const QString& root : roots) {
    drives_->addItem(QDir::toNativeSeparators(root), root);
  }
}

void DirChooser::ShowDriveOf(const QString& directory) {
  int best = -1;
  int best_length = -1;
  for (int i = 0; i < drives_->count(); ++i) {
    const QString root = drives_->itemData(i).toString();
    // The longest matching root wins: with "/" and "/mnt/usb", "/mnt/usb/x" picks "/mnt/usb" (8
    // characters over 1).
    if (root.size() > best_length && IsPrefixDirectory(root, directory)) {
      best = i;
      best_length = static_cast<int>(root.size());
    }
  }
  // When no root matches, best stays -1 and the box shows no entry.
  drives_->setCurrentIndex(best);
}

void DirChooser::FillDirectories() {
  directories_->clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QStringList chain = Ancestry(current_);
  int level = 0;
  for (const QString& ancestor : chain) {
    const QString name = QFileInfo(ancestor).fileName();
    // Two spaces of indent per level; a root has an empty fileName, so it shows its own path, such
    // as "/".
    auto* item = new QListWidgetItem(
        open_icon,
        QString(level * 2, QLatin1Char(' ')) +
            (name.isEmpty() ? QDir::toNativeSeparators(ancestor) : name),
        directories_);
    item->setData(kPathRole, ancestor);
    ++level;
  }
  // Highlights the open directory, the last ancestor.
  directories_->setCurrentRow(static_cast<int>(chain.size()) - 1);
  const QDir here(current_);
  // Subdirectories sit one level deeper, sorted ignoring case; "." and ".." are left out because
  // the ancestors already show the way up.
  for (const QString& name : here.entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(
        closed_icon, QString(level * 2, QLatin1Char(' ')) + name, directories_);
    item->setData(kPathRole, here.filePath(name));
  }
}

}  // namespace vorlund::qt
