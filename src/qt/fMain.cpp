#include "qt/fMain.h"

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
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <utility>

#include "form/form_layout.h"
#include "qt/frame_centring.h"
#include "qt/list_sink.h"
#include "qt/relink_box.h"
#include "scan/chooser_start.h"
#include "scan/jobs.h"
#include "scan/scan_run.h"
#include "scan/working_directory.h"

namespace {

using vorlund::qt::ResultsList;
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

// The width a control needs to show its caption whole, measured in the font
// it shows it in. A button draws its caption inside its frame; the style's
// minimum width for push buttons is no need of the caption's.
int CaptionWidth(const QWidget* control) {
  if (const auto* button = qobject_cast<const QPushButton*>(control)) {
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                   nullptr, button);
    return button->fontMetrics().horizontalAdvance(
               QString(button->text()).remove(QLatin1Char('&'))) +
           2 * frame;
  }
  return control->sizeHint().width();  // a label; a check box with its box
}

void WidenToCaption(QWidget* control) {
  control->resize(std::max(control->width(), CaptionWidth(control)),
                  control->height());
}

// Clear space between a caption and the control to its right.
constexpr int kCaptionGap = 4;

// Moves `next` right when `before` now reaches it. The directory box gives
// up width instead, so that "..." keeps its place.
void KeepApart(const QWidget* before, QWidget* next, bool keep_right_edge) {
  const int room = before->x() + before->width() + kCaptionGap;
  if (room <= next->x()) return;
  const int right = next->x() + next->width();
  next->setGeometry(room, next->y(),
                    keep_right_edge ? right - room : next->width(),
                    next->height());
}

QFrame* NewPanel(QWidget* parent, int height) {
  auto* panel = new QFrame(parent);
  panel->setFrameShape(QFrame::NoFrame);
  panel->setFixedHeight(height);
  return panel;
}

}  // namespace

// For the length of a run: Go and both check boxes disabled, and the
// keyboard focus on the results list, which ignores typing meanwhile (Go
// had the focus, and disabling it would hand the focus on to the directory
// box with its text selected, for the next key to replace). Whichever way
// the run ends, the lines so far are shown and the controls come back.
class TForm1::RunControls {
 public:
  explicit RunControls(TForm1& form) : form_(form) {
    form_.mmoErrs->SetTypeToSearch(false);
    form_.mmoErrs->setFocus(Qt::OtherFocusReason);
    form_.btnGo->setEnabled(false);
    form_.cbxSubDirs->setEnabled(false);
    form_.cbxRepOnly->setEnabled(false);
    form_.running_ = true;
    form_.stop_requested_ = false;
  }
  ~RunControls() {
    form_.running_ = false;
    form_.mmoErrs->Flush();
    form_.mmoErrs->SetTypeToSearch(true);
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
    : TForm1(vorlund::NewPlatformFileSystem(), parent) {}

TForm1::TForm1(std::unique_ptr<vorlund::FileSystem> fs, QWidget* parent)
    : QWidget(parent), fs_(std::move(fs)) {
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
  FitCaptions();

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
  vorlund::qt::CentreFrameOnceShown(this);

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
  // Enter presses it while it has the focus, as Go.
  btnOpen->setAutoDefault(true);
}

// The layout's widths are those of the design font. Where another font
// stands in for it (DejaVu Sans, where no font of its widths is installed)
// a caption may need more room: its control grows to take it whole, and the
// control to its right makes way.
void TForm1::FitCaptions() {
  for (QWidget* control : std::initializer_list<QWidget*>{
           Label1, Label2, cbxRepOnly, cbxSubDirs, btnOpen, btnGo}) {
    WidenToCaption(control);
  }
  KeepApart(Label2, ebxDir, /*keep_right_edge=*/true);
  KeepApart(cbxRepOnly, cbxSubDirs, /*keep_right_edge=*/false);
}

void TForm1::btnGoClick() {
  try {
    RunControls controls(*this);
    vorlund::ScanInputs inputs;
    inputs.directory = ebxDir->text().toLocal8Bit().toStdString();
    inputs.recursive = cbxSubDirs->isChecked();
    inputs.report_only = cbxRepOnly->isChecked();
    // Workers walk and read ahead where requests wait on a server; the
    // lines, questions and writes stay on this thread, in their order.
    inputs.jobs = jobs_ > 0 ? jobs_ : vorlund::AutomaticJobs(inputs.directory);
    vorlund::qt::ListSink sink(*mmoErrs);
    vorlund::qt::BoxQuestion question(this, *mmoErrs);
    vorlund::qt::WindowPump pump(*mmoErrs, stop_requested_, pump_observer_);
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
    const vorlund::WorkingDirectoryKeeper keeper(*fs_);

    const std::string start =
        vorlund::ChooserStart(*fs_, ebxDir->text().toLocal8Bit().toStdString());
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
