#include "fMain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>

#include "form/form_layout.h"
#include "gui/list_sink.h"
#include "gui/relink_box.h"
#include "scan/scan_run.h"

namespace {

using vorlund::gui::ResultsList;
namespace form = vorlund::form;

// The form's table (form/form_layout.h) holds every place, size, caption
// and font, in pixels at 96 dpi; the Windows window reads the same table.
const form::ControlSpec& Spec(const char* name) {
  return *form::FindControl(name);
}
QString Caption(const char* name) {
  const std::string_view caption = Spec(name).caption;
  return QString::fromLatin1(caption.data(),
                             static_cast<qsizetype>(caption.size()));
}
QRect Geometry(const char* name) {
  const form::Rect& r = Spec(name).bounds;
  return QRect(r.x, r.y, r.width, r.height);
}
QString Face(const form::FontSpec& font) {
  return QString::fromLatin1(font.face.data(),
                             static_cast<qsizetype>(font.face.size()));
}

// Where the classic fonts are missing (anywhere but Windows), take fonts of
// the same widths, so that the captions fit the fixed layout; failing those,
// the style hints still give a sans serif and, for the list, a fixed pitch.
void AddFontSubstitutes() {
  QFont::insertSubstitutions(
      QStringLiteral("MS Sans Serif"),
      {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
       QStringLiteral("Liberation Sans")});
  QFont::insertSubstitutions(
      QStringLiteral("Courier New"),
      {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")});
}

// The report lines pad file names to 12 characters: the column lines up
// only in a fixed-pitch font.
QFont FormFont(const form::FontSpec& spec) {
  QFont font(Face(spec), spec.points);
  font.setStyleHint(spec.fixed_pitch ? QFont::TypeWriter : QFont::SansSerif);
  font.setFixedPitch(spec.fixed_pitch);
  return font;
}

// Puts the process's working directory back when it goes out of scope.
class WorkingDirectoryKeeper {
 public:
  explicit WorkingDirectoryKeeper(vorlund::FileSystem& fs)
      : fs_(fs), directory_(fs.WorkingDirectory()) {}
  ~WorkingDirectoryKeeper() {
    if (!directory_.empty()) fs_.SetWorkingDirectory(directory_);
  }
  WorkingDirectoryKeeper(const WorkingDirectoryKeeper&) = delete;
  WorkingDirectoryKeeper& operator=(const WorkingDirectoryKeeper&) = delete;

  const std::string& directory() const { return directory_; }

 private:
  vorlund::FileSystem& fs_;
  const std::string directory_;
};

// Labels size themselves to their caption, as the classic auto-size labels
// did: in the design font "Find / Fix corrupt DBF's..." takes 120 x 13, in a
// wider substitute it must not be cut.
QLabel* NewLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(Caption(name), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(Geometry(name).topLeft());
  label->resize(label->sizeHint());
  return label;
}

QFrame* NewPanel(QWidget* parent, int height) {
  auto* panel = new QFrame(parent);
  panel->setFrameShape(QFrame::NoFrame);
  panel->setFixedHeight(height);
  return panel;
}

}  // namespace

// For the length of a run: Go and both check boxes disabled. Whichever way
// the run ends, the lines so far are shown and the controls come back.
class TForm1::RunControls {
 public:
  explicit RunControls(TForm1& form) : form_(form) {
    form_.btnGo->setEnabled(false);
    form_.cbxSubDirs->setEnabled(false);
    form_.cbxRepOnly->setEnabled(false);
    form_.running_ = true;
    form_.stop_requested_ = false;
  }
  ~RunControls() {
    form_.running_ = false;
    form_.mmoErrs->Flush();
    form_.cbxSubDirs->setEnabled(true);
    form_.cbxRepOnly->setEnabled(true);
    form_.btnGo->setEnabled(true);
  }
  RunControls(const RunControls&) = delete;
  RunControls& operator=(const RunControls&) = delete;

 private:
  TForm1& form_;
};

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), fs_(vorlund::NewPlatformFileSystem()) {
  AddFontSubstitutes();
  const form::FormSpec& spec = form::MainForm();
  setWindowTitle(QString::fromLatin1(
      spec.caption.data(), static_cast<qsizetype>(spec.caption.size())));
  setFont(FormFont(spec.form_font));

  LMDDirDlg = new TLMDDirDlg(*fs_, this);

  Panel1 = NewPanel(this, Geometry("Panel1").height());
  Panel1->setObjectName(QStringLiteral("Panel1"));
  btnGo = new QPushButton(Caption("btnGo"), Panel1);
  btnGo->setObjectName(QStringLiteral("btnGo"));
  btnGo->setGeometry(Geometry("btnGo"));
  // Not the window's default button: Enter presses Go only while Go has the
  // focus, which a plain widget's button does only when auto-default.
  btnGo->setAutoDefault(true);

  mmoErrs = new ResultsList(this);
  mmoErrs->setObjectName(QStringLiteral("mmoErrs"));
  mmoErrs->setFont(FormFont(spec.list_font));

  Panel2 = NewPanel(this, Geometry("Panel2").height());
  Panel2->setObjectName(QStringLiteral("Panel2"));
  BuildTopPanel();

  // Top strip, the list filling what is left, bottom strip.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel2);
  layout->addWidget(mmoErrs, 1);
  layout->addWidget(Panel1);

  // Tab order: the bottom strip, the list (no tab stop), the top strip, and
  // within it: Report Only, the directory box, the subdirectory box, "...".
  QWidget* previous = nullptr;
  for (const form::ControlSpec* control : form::TabSequence()) {
    auto* widget = findChild<QWidget*>(QString::fromLatin1(
        control->name.data(), static_cast<qsizetype>(control->name.size())));
    if (previous != nullptr && widget != nullptr) {
      setTabOrder(previous, widget);
    }
    previous = widget;
  }
  btnGo->setFocus(Qt::OtherFocusReason);

  resize(spec.client.width, spec.client.height);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen->availableGeometry()));
  }

  connect(btnGo, &QPushButton::clicked, this, &TForm1::btnGoClick);
  connect(btnOpen, &QPushButton::clicked, this, &TForm1::btnOpenClick);
}

TForm1::~TForm1() = default;

void TForm1::BuildTopPanel() {
  Label1 = NewLabel("Label1", Panel2);
  Label2 = NewLabel("Label2", Panel2);
  cbxRepOnly = new QCheckBox(Caption("cbxRepOnly"), Panel2);
  cbxRepOnly->setObjectName(QStringLiteral("cbxRepOnly"));
  cbxRepOnly->setGeometry(Geometry("cbxRepOnly"));
  cbxRepOnly->setChecked(Spec("cbxRepOnly").checked);
  ebxDir = new QLineEdit(Caption("ebxDir"), Panel2);
  ebxDir->setObjectName(QStringLiteral("ebxDir"));
  ebxDir->setGeometry(Geometry("ebxDir"));
  cbxSubDirs = new QCheckBox(Caption("cbxSubDirs"), Panel2);
  cbxSubDirs->setObjectName(QStringLiteral("cbxSubDirs"));
  cbxSubDirs->setGeometry(Geometry("cbxSubDirs"));
  cbxSubDirs->setChecked(Spec("cbxSubDirs").checked);
  btnOpen = new QPushButton(Caption("btnOpen"), Panel2);
  btnOpen->setObjectName(QStringLiteral("btnOpen"));
  btnOpen->setGeometry(Geometry("btnOpen"));
  btnOpen->setAutoDefault(false);
}

void TForm1::btnGoClick() {
  try {
    RunControls controls(*this);
    vorlund::ScanInputs inputs;
    inputs.directory = ebxDir->text().toLocal8Bit().toStdString();
    inputs.recursive = cbxSubDirs->isChecked();
    inputs.report_only = cbxRepOnly->isChecked();
    vorlund::gui::ListSink sink(*mmoErrs);
    vorlund::gui::BoxQuestion question(this, *mmoErrs);
    vorlund::gui::WindowPump pump(*mmoErrs, stop_requested_, pump_observer_);
    vorlund::RunScan(inputs, {*fs_, sink, question, pump});
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown exception"));
  }
}

void TForm1::btnOpenClick() {
  try {
    // The chooser moves the working directory while the user browses; an
    // empty directory box (a scan of the working directory) must not notice.
    const WorkingDirectoryKeeper keeper(*fs_);

    std::string start =
        fs_->FullPath(ebxDir->text().toLocal8Bit().toStdString());
    vorlund::FileInfo info;
    if (start.empty() || fs_->Stat(start, &info) != vorlund::StatStatus::kOk) {
      start = keeper.directory();
    }
    LMDDirDlg->SetPath(QString::fromLocal8Bit(
        start.data(), static_cast<qsizetype>(start.size())));
    if (LMDDirDlg->Execute()) ebxDir->setText(LMDDirDlg->Path());
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The run is inside the event pump now; it sees the request before its
  // next table, writes its closing line and returns, and the event loop then
  // ends with the last window gone.
  if (running_) stop_requested_ = true;
  event->accept();
}

// What an unhandled error in a handler looks like: a box with the message;
// the window stays open.
void TForm1::ShowException(const QString& message) {
  QMessageBox::critical(this, QStringLiteral("Vorlund"), message);
}
