// The directory chooser, alone and behind the window's "..." button.

#include "qt/dir_chooser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cerrno>

#include "modal_responder.h"
#include "qt/fMain.h"
#include "qt/lmd_dir_dlg.h"
#include "qt_test_util.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

using vorlund::qt::DirChooser;
using vorlund::testing::ModalResponder;
using vorlund::testing::PressKey;
using vorlund::testing::Q;
using vorlund::testing::ScratchDir;

namespace {

// qobject_cast gives null when the modal widget is some other dialog; the handlers below use the
// result at once, so they rely on the first modal to open being the chooser.
DirChooser* AsChooser(QWidget* dialog) {
  return qobject_cast<DirChooser*>(dialog);
}

// Clicks the standard button with the mouse, so the press goes through the button box's own
// signals as a user's click would, not through a direct accept or reject.
void Press(DirChooser* chooser, QDialogButtonBox::StandardButton which) {
  QTest::mouseClick(chooser->Buttons()->button(which), Qt::LeftButton);
}

// Compares each row's text after trimming, so any padding around a row's name does not matter;
// gives the first matching row, or nullptr when there is none.
QListWidgetItem* ItemNamed(QListWidget* list, const QString& name) {
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->text().trimmed() == name) return list->item(row);
  }
  return nullptr;
}

}  // namespace

class DirChooserTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once, before any test moves the working directory, so each cleanup can return the process
  // to where it started.
  void initTestCase() { start_cwd_ = fs_->WorkingDirectory(); }
  void init();
  void cleanup();

  void startsWhereTheBoxPoints_data();
  void startsWhereTheBoxPoints();
  void okSetsTheBoxAndRestoresTheWorkingDirectory();
  void cancelLeavesTheBoxAlone();
  void rootComesBackAsSlash();
  void listShowsAncestorsThenSubdirectoriesWithCaseKept();
  void enterOpensADirectoryWithoutClosing();
  void componentKeepsItsPathOnCancel();
  void okTakesTheHighlightedDirectory_data();
  void okTakesTheHighlightedDirectory();
  void removedWorkingDirectoryIsReturnedTo();

 private:
  // Joins with '/', e.g. Scratch("sub/Inner") gives "<scratch>/sub/Inner" and Scratch() the
  // scratch path itself; checks against the chooser's text wrap this in toNativeSeparators.
  QString Scratch(const QString& relative = {}) const {
    const QString base = Q(dir_->path());
    return relative.isEmpty() ? base : base + "/" + relative;
  }
  QString Cwd() const { return Q(fs_->WorkingDirectory()); }

  std::unique_ptr<vorlund::FileSystem> fs_ = vorlund::NewPlatformFileSystem();
  std::string start_cwd_;
  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<TForm1> form_;
};

// The four top-level names mix cases so the listing test can see the sort order, and sub holds a
// table so a box naming a file has one to point at. The working directory moves to the scratch
// before the form is made, so a relative box text such as "sub" resolves inside it.
void DirChooserTest::init() {
  dir_ = std::make_unique<ScratchDir>();
  dir_->MakeDir("sub/Inner");
  dir_->MakeDir("MixedCase");
  dir_->MakeDir("alpha");
  dir_->MakeDir("Zed");
  dir_->Write("sub/t.dbf", vorlund::testing::GoodTable(1));
  QVERIFY(fs_->SetWorkingDirectory(dir_->path()));
  form_ = std::make_unique<TForm1>();
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The working directory goes back before the scratch is removed, so the process is never left in a
// directory being deleted.
void DirChooserTest::cleanup() {
  form_.reset();
  fs_->SetWorkingDirectory(start_cwd_);
  dir_.reset();
}

// A box that names nothing existing starts the chooser in the working directory, i.e. the scratch:
// "sub/nope" starts at "", not at "sub". A file starts at its own directory, and
// "sub/../sub/Inner" is resolved to "sub/Inner".
void DirChooserTest::startsWhereTheBoxPoints_data() {
  QTest::addColumn<QString>("box");    // "@" stands for the scratch path
  QTest::addColumn<QString>("start");  // relative to the scratch path
  QTest::newRow("empty box") << ""
                             << "";
  QTest::newRow("missing path, existing parent") << "sub/nope"
                                                 << "";
  QTest::newRow("missing absolute path") << "@/nope/deeper"
                                         << "";
  QTest::newRow("relative directory") << "sub"
                                      << "sub";
  QTest::newRow("absolute directory") << "@/sub/Inner"
                                      << "sub/Inner";
  QTest::newRow("dot-dot in the path") << "sub/../sub/Inner"
                                       << "sub/Inner";
  QTest::newRow("a file") << "sub/t.dbf"
                          << "sub";
}

void DirChooserTest::startsWhereTheBoxPoints() {
  QFETCH(QString, box);
  QFETCH(QString, start);
  box.replace("@", Scratch());
  form_->ebxDir->setText(box);

  QString started;
  // Runs when the chooser's modal loop opens; it reads the start directory before Cancel closes
  // the chooser, so the box must come back unchanged.
  ModalResponder responder({[&](QWidget* dialog) {
    started = AsChooser(dialog)->CurrentDirectory();
    Press(AsChooser(dialog), QDialogButtonBox::Cancel);
  }});
  QTest::mouseClick(form_->btnOpen, Qt::LeftButton);

  QCOMPARE(responder.handled(), 1);
  QCOMPARE(started, QDir::toNativeSeparators(Scratch(start)));
  QCOMPARE(form_->ebxDir->text(), box);
  QCOMPARE(Cwd(), Scratch());
}

void DirChooserTest::okSetsTheBoxAndRestoresTheWorkingDirectory() {
  QString cwd_while_browsing;
  ModalResponder responder({[&](QWidget* dialog) {
    // Open must succeed and moves the process's working directory into the opened directory, which
    // cwd_while_browsing records.
    QVERIFY(AsChooser(dialog)->Open(Scratch("sub/Inner")));
    cwd_while_browsing = Cwd();
    Press(AsChooser(dialog), QDialogButtonBox::Ok);
  }});
  QTest::mouseClick(form_->btnOpen, Qt::LeftButton);

  // Browsing moved the working directory; the handler moved it back.
  QCOMPARE(cwd_while_browsing, Scratch("sub/Inner"));
  QCOMPARE(form_->ebxDir->text(),
           QDir::toNativeSeparators(Scratch("sub/Inner")));
  QCOMPARE(Cwd(), Scratch());
}

void DirChooserTest::cancelLeavesTheBoxAlone() {
  form_->ebxDir->setText("sub");
  ModalResponder responder({[&](QWidget* dialog) {
    QVERIFY(AsChooser(dialog)->Open(Scratch("MixedCase")));
    // Escape has to behave as Cancel: the box keeps "sub" although MixedCase was opened.
    PressKey(dialog, Qt::Key_Escape);
  }});
  QTest::mouseClick(form_->btnOpen, Qt::LeftButton);

  QCOMPARE(responder.handled(), 1);
  QCOMPARE(form_->ebxDir->text(), QString("sub"));
  QCOMPARE(Cwd(), Scratch());
}

void DirChooserTest::rootComesBackAsSlash() {
  ModalResponder responder({[&](QWidget* dialog) {
    QComboBox* drives = AsChooser(dialog)->DriveBox();
    const int root = drives->findData(QDir::rootPath());
    QVERIFY(root >= 0);
    drives->setCurrentIndex(root);
    // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so the
    // signal is raised by hand to make the chooser act on the root.
    emit drives->activated(root);
    Press(AsChooser(dialog), QDialogButtonBox::Ok);
  }});
  QTest::mouseClick(form_->btnOpen, Qt::LeftButton);

  QCOMPARE(form_->ebxDir->text(), QDir::toNativeSeparators(QDir::rootPath()));
  QCOMPARE(Cwd(), Scratch());
}

// Built without the form, so only Start and the list are involved and the working directory is not
// restored here.
void DirChooserTest::listShowsAncestorsThenSubdirectoriesWithCaseKept() {
  DirChooser chooser(*fs_);
  chooser.Start(Scratch());
  QCOMPARE(chooser.windowTitle(), QString("Select Path..."));
  // OK and Cancel, and no button to make a new folder.
  QCOMPARE(chooser.findChildren<QPushButton*>().size(), 2);

  QListWidget* list = chooser.DirectoryList();
  QStringList paths;
  for (int row = 0; row < list->count(); ++row) {
    paths << list->item(row)->data(Qt::UserRole).toString();
  }
  QStringList expected;
  // Walks up to the root, where a path's parent is itself; for "/tmp/x" this yields "/", "/tmp",
  // "/tmp/x", in that order.
  for (QString p = Scratch();; p = QFileInfo(p).path()) {
    expected.prepend(p);
    if (QFileInfo(p).path() == p) break;
  }
  // The open directory is the last ancestor row, before any child row is added.
  QCOMPARE(list->currentRow(), expected.size() - 1);  // the open directory
  // Children sort without regard to case: a case-sensitive sort would give MixedCase, Zed, alpha,
  // sub instead.
  for (const char* child : {"alpha", "MixedCase", "sub", "Zed"}) {
    expected << Scratch(child);
  }
  QCOMPARE(paths, expected);

  // The drive shown is the mount point the directory lies on.
  const QString drive = chooser.DriveBox()->currentData().toString();
  QVERIFY2(!drive.isEmpty() && Scratch().startsWith(drive), qPrintable(drive));
}

void DirChooserTest::enterOpensADirectoryWithoutClosing() {
  ModalResponder responder({[&](QWidget* dialog) {
    DirChooser* chooser = AsChooser(dialog);
    QListWidget* list = chooser->DirectoryList();
    list->setFocus();
    // Each Enter opens the highlighted row, sub and then Inner, and the dialog must stay visible
    // after each.
    for (const char* name : {"sub", "Inner"}) {
      QListWidgetItem* item = ItemNamed(list, name);
      QVERIFY(item != nullptr);
      list->setCurrentItem(item);
      QTest::keyClick(list, Qt::Key_Return);
      QVERIFY(dialog->isVisible());
    }
    QCOMPARE(chooser->CurrentDirectory(),
             QDir::toNativeSeparators(Scratch("sub/Inner")));
    Press(chooser, QDialogButtonBox::Ok);
  }});
  QTest::mouseClick(form_->btnOpen, Qt::LeftButton);
  QCOMPARE(form_->ebxDir->text(),
           QDir::toNativeSeparators(Scratch("sub/Inner")));
}

void DirChooserTest::componentKeepsItsPathOnCancel() {
  // Execute returns false on Cancel and leaves Path alone, true on OK with Path in native form;
  // each responder sits in its own block so it answers only its own Execute.
  TLMDDirDlg component(*fs_, form_.get());
  component.SetPath(Scratch("sub"));
  {
    ModalResponder responder({[&](QWidget* dialog) {
      QVERIFY(AsChooser(dialog)->Open(Scratch("Zed")));
      Press(AsChooser(dialog), QDialogButtonBox::Cancel);
    }});
    QVERIFY(!component.Execute());
  }
  QCOMPARE(component.Path(), Scratch("sub"));
  {
    ModalResponder responder({[&](QWidget* dialog) {
      QVERIFY(AsChooser(dialog)->Open(Scratch("Zed")));
      Press(AsChooser(dialog), QDialogButtonBox::Ok);
    }});
    QVERIFY(component.Execute());
  }
  QCOMPARE(component.Path(), QDir::toNativeSeparators(Scratch("Zed")));
}

void DirChooserTest::okTakesTheHighlightedDirectory_data() {
  QTest::addColumn<QString>("click");   // the row clicked once, by name
  QTest::addColumn<QString>("chosen");  // relative to the scratch path
  QTest::newRow("a subdirectory") << "MixedCase"
                                  << "MixedCase";
  QTest::newRow("the open directory") << ""
                                      << "";
  // The parent row shows the scratch directory's parent by its name.
  QTest::newRow("the parent") << ".."
                              << "..";
}

// A single click only highlights a directory (opening it takes a double
// click or Enter); OK then takes the highlighted one, as the user sees it,
// and the open one when nothing else is highlighted.
void DirChooserTest::okTakesTheHighlightedDirectory() {
  QFETCH(QString, click);
  QFETCH(QString, chosen);
  const QString parent = QFileInfo(Scratch()).path();
  // The ".." row is found by the parent's name: for a scratch "/tmp/abc" it is "tmp", and an empty
  // click means the row "abc" for the open directory.
  const QString row_name = click == ".."     ? QFileInfo(parent).fileName()
                           : click.isEmpty() ? QFileInfo(Scratch()).fileName()
                                             : click;
  form_->ebxDir->setText(Scratch());

  ModalResponder responder({[&](QWidget* dialog) {
    DirChooser* chooser = AsChooser(dialog);
    QListWidget* list = chooser->DirectoryList();
    QListWidgetItem* item = ItemNamed(list, row_name);
    QVERIFY(item != nullptr);
    // One click at the row's centre must only highlight it: current item and selection change, the
    // open directory does not.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(item).center());
    QCOMPARE(list->currentItem(), item);
    QVERIFY(item->isSelected());
    QCOMPARE(chooser->CurrentDirectory(), QDir::toNativeSeparators(Scratch()));
    Press(chooser, QDialogButtonBox::Ok);
  }});
  QTest::mouseClick(form_->btnOpen, Qt::LeftButton);

  QCOMPARE(responder.handled(), 1);
  // OK takes the highlighted row, so "MixedCase" yields "<scratch>/MixedCase", ".." the scratch's
  // parent, and an empty click the scratch itself.
  const QString expected = chosen == ".." ? parent : Scratch(chosen);
  QCOMPARE(form_->ebxDir->text(), QDir::toNativeSeparators(expected));
  QCOMPARE(Cwd(), Scratch());
}

// The working directory is put back even when it was removed before the
// chooser opened: the window holds the directory, not its path.
void DirChooserTest::removedWorkingDirectoryIsReturnedTo() {
  // The directory's inode and device are kept before it becomes the working directory and is
  // removed, so afterwards the test can tell whether the process went back to that same directory.
  const std::string gone = dir_->MakeDir("gone");
  struct stat held;
  QCOMPARE(::stat(gone.c_str(), &held), 0);
  QVERIFY(fs_->SetWorkingDirectory(gone));
  QCOMPARE(::rmdir(gone.c_str()), 0);

  ModalResponder responder({[&](QWidget* dialog) {
    QVERIFY(AsChooser(dialog)->Open(Scratch("sub")));
    Press(AsChooser(dialog), QDialogButtonBox::Ok);
  }});
  QTest::mouseClick(form_->btnOpen, Qt::LeftButton);

  QCOMPARE(responder.handled(), 1);
  QCOMPARE(form_->ebxDir->text(), QDir::toNativeSeparators(Scratch("sub")));
  struct stat here;
  QCOMPARE(::stat(".", &here), 0);
  // Equal inode and device on "." show the process is in the removed directory again, not merely
  // at a path with the same name.
  QCOMPARE(here.st_ino, held.st_ino);
  QCOMPARE(here.st_dev, held.st_dev);
  // Still the removed directory: it has no path.
  char buffer[4096];
  // getcwd fails with ENOENT when the working directory has been unlinked, which confirms it is
  // still the removed one.
  QVERIFY(::getcwd(buffer, sizeof buffer) == nullptr);
  QCOMPARE(errno, ENOENT);
}

// QTEST_MAIN makes the QApplication and runs every private slot; the moc include is needed because
// the Q_OBJECT class is declared in this .cc file.
QTEST_MAIN(DirChooserTest)
#include "dir_chooser_test.moc"
