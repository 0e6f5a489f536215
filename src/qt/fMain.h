#ifndef VORLUND_QT_FMAIN_H_
#define VORLUND_QT_FMAIN_H_

// The main window: the inputs of a scan, the Go button and the results list.
// Its handlers only gather the inputs and pass them, with Qt versions of the
// scan's services, to the scan core.

#include <QWidget>
#include <functional>
#include <memory>

#include "qt/lmd_dir_dlg.h"
#include "qt/results_list.h"
#include "qt/window_pump.h"
#include "scan/file_system.h"

QT_BEGIN_NAMESPACE
class QCheckBox;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
QT_END_NAMESPACE

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  // The same window over another file system (a test's).
  TForm1(std::unique_ptr<vorlund::FileSystem> fs, QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, in the order of the window's layout description.
  TLMDDirDlg* LMDDirDlg;
  QFrame* Panel1;
  QPushButton* btnGo;
  vorlund::qt::ResultsList* mmoErrs;
  QFrame* Panel2;
  QLabel* Label1;
  QLabel* Label2;
  QCheckBox* cbxRepOnly;
  QLineEdit* ebxDir;
  QCheckBox* cbxSubDirs;
  QPushButton* btnOpen;

  // Called at every turn of the event pump during a run, before pending
  // events are handled; lets a test or a benchmark watch (or disturb) a run.
  void SetPumpObserver(vorlund::qt::WindowPump::Observer observer) {
    pump_observer_ = std::move(observer);
  }
  bool Running() const { return running_; }
  // The jobs of the next runs: 0 (the window's own setting) picks them for
  // the file system the directory lies on, as dbfcheck does by default; a
  // test or a benchmark may fix them.
  void SetJobs(int jobs) { jobs_ = jobs; }

 public slots:
  void btnGoClick();
  void btnOpenClick();

 protected:
  // Closing during a run stops it before its next table.
  void closeEvent(QCloseEvent* event) override;

 private:
  class RunControls;

  void BuildTopPanel();
  void FitCaptions();
  void ShowException(const QString& message);

  std::unique_ptr<vorlund::FileSystem> fs_;
  vorlund::qt::WindowPump::Observer pump_observer_;
  int jobs_ = 0;
  bool running_ = false;
  bool stop_requested_ = false;
};

#endif  // VORLUND_QT_FMAIN_H_
