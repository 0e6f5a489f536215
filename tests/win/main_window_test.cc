// The Windows main window, created in-process and driven with window
// messages: its layout at the window's DPI, runs started from it, the keys,
// and closing it during a run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "form/form_layout.h"
#include "scan/scan_run.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/window_fixtures.h"
#include "win/dpi.h"
#include "win/fMain.h"
#include "win/list_sink.h"
#include "win/text.h"
#include "win/window_pump.h"
#include "win_test_util.h"

namespace vorlund::testing {
namespace {

using form::ControlSpec;
using form::FindControl;
using form::MainForm;
using win::Scale;
using win::Wide;

// What the core writes for a report-only run over `directory`.
std::vector<std::string> CoreLines(const std::string& directory,
                                   bool recursive) {
  auto fs = NewPlatformFileSystem();
  RecordingSink sink;
  UnexpectedQuestion question;
  CountingPump pump;
  ScanInputs inputs;
  inputs.directory = directory;
  inputs.recursive = recursive;
  RunScan(inputs, {*fs, sink, question, pump});
  EXPECT_EQ(question.asked, 0);
  return sink.lines;
}

// The DPI the window is expected at: 96, or what the test run set up
// (Wine's LogPixels) and says in VORLUND_EXPECTED_DPI.
int ExpectedDpi() {
  const char* value = std::getenv("VORLUND_EXPECTED_DPI");
  return value != nullptr ? std::atoi(value) : 96;
}

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

std::string Describe(const form::Rect& r) {
  return Describe(RECT{r.x, r.y, r.x + r.width, r.y + r.height});
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm1>();
    ASSERT_NE(form_->Handle(), nullptr);
    form_->Show();
    ProcessPending();
  }
  void TearDown() override {
    form_.reset();
    ProcessPending();
  }

  void SetDirectory(const std::string& directory) {
    SetWindowTextW(form_->ebxDir, Wide(directory).c_str());
  }
  void Check(HWND box, bool checked) {
    SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  void ClickGo() { SendMessageW(form_->btnGo, BM_CLICK, 0, 0); }
  HWND Control(std::string_view name) {
    const std::pair<std::string_view, HWND> all[] = {
        {"Panel1", form_->Panel1},         {"btnGo", form_->btnGo},
        {"mmoErrs", form_->mmoErrs},       {"Panel2", form_->Panel2},
        {"Label1", form_->Label1},         {"Label2", form_->Label2},
        {"cbxRepOnly", form_->cbxRepOnly}, {"ebxDir", form_->ebxDir},
        {"cbxSubDirs", form_->cbxSubDirs}, {"btnOpen", form_->btnOpen}};
    for (const auto& [n, w] : all) {
      if (n == name) return w;
    }
    return nullptr;
  }

  std::unique_ptr<TForm1> form_;
};

TEST_F(MainWindowTest, OpensCentredAtTheFormsSizeScaledToItsDpi) {
  const int dpi = ExpectedDpi();
  ASSERT_EQ(form_->Dpi(), dpi);
  EXPECT_EQ(TextOf(form_->Handle()), L"Vorlund ...");

  RECT outer;
  GetWindowRect(form_->Handle(), &outer);
  EXPECT_EQ(outer.right - outer.left, Scale(MainForm().outer.width, dpi));
  EXPECT_EQ(outer.bottom - outer.top, Scale(MainForm().outer.height, dpi));
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 2);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 2);

  // The start states.
  EXPECT_TRUE(IsChecked(form_->cbxRepOnly));
  EXPECT_FALSE(IsChecked(form_->cbxSubDirs));
  EXPECT_EQ(TextOf(form_->ebxDir), L"");
  EXPECT_TRUE(ListLines(form_->mmoErrs).empty());
  EXPECT_EQ(GetFocus(), form_->btnGo);
  const LONG go_style = GetWindowLongW(form_->btnGo, GWL_STYLE);
  EXPECT_EQ(go_style & BS_TYPEMASK, BS_PUSHBUTTON);  // not the default
  // The button-face colour behind everything but the list and the box.
  for (HWND window : {form_->Handle(), form_->Panel1, form_->Panel2}) {
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND),
              static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
  }
}

// The list as the scan uses it: each appended line comes back with its
// index, selecting a line shows it, and clearing the selection leaves the
// view where it was.
TEST_F(MainWindowTest, ListSinkSelectsShowsAndClears) {
  win::ListSink list(form_->mmoErrs);
  list.Clear();
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(list.Append("line " + std::to_string(i)), i);
  }
  list.Select(59);
  EXPECT_EQ(ListSelection(form_->mmoErrs), 59);
  RECT item, view;
  SendMessageW(form_->mmoErrs, LB_GETITEMRECT, 59,
               reinterpret_cast<LPARAM>(&item));
  GetClientRect(form_->mmoErrs, &view);
  EXPECT_LE(item.bottom, view.bottom);
  EXPECT_GE(item.top, view.top);
  const LRESULT top = SendMessageW(form_->mmoErrs, LB_GETTOPINDEX, 0, 0);
  EXPECT_GT(top, 0);

  list.ClearSelection();
  EXPECT_EQ(ListSelection(form_->mmoErrs), -1);
  EXPECT_EQ(SendMessageW(form_->mmoErrs, LB_GETTOPINDEX, 0, 0), top);

  list.Focus();
  EXPECT_EQ(GetFocus(), form_->mmoErrs);
  list.Clear();
  EXPECT_TRUE(ListLines(form_->mmoErrs).empty());
}

// The list is drawn when the user can see it (at a turn of the event pump,
// behind a question, at the end of the sink), not at every line: while a
// sink holds it, a change leaves nothing to paint; once shown, the list is
// painted as it stands and draws every change again. (All the lines here
// fit in the list, so that each change would ask for a paint.)
TEST_F(MainWindowTest, ListSinkDrawsTheListWhenItCanBeSeen) {
  HWND list = form_->mmoErrs;
  auto to_paint = [list] { return GetUpdateRect(list, nullptr, FALSE) != 0; };
  auto add_directly = [list] {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"more"));
  };
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  RECT view;
  GetClientRect(list, &view);
  const LRESULT item_height = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(item_height, 0);
  ASSERT_GE((view.bottom - view.top) / item_height, 12);
  UpdateWindow(list);
  add_directly();
  ASSERT_TRUE(to_paint()) << "a list box here does not ask to be painted";
  UpdateWindow(list);
  {
    win::ListSink sink(list);
    for (int i = 0; i < 3; ++i) sink.Append("line " + std::to_string(i));
    sink.Select(3);
    EXPECT_FALSE(to_paint());

    // A turn of the pump paints the lines so far, and the list draws again
    // until the sink's next change.
    bool stop = false;
    win::WindowPump pump(stop, nullptr, list);
    pump.ProcessEvents({});
    EXPECT_FALSE(to_paint());
    add_directly();
    EXPECT_TRUE(to_paint());
    UpdateWindow(list);

    sink.Append("line 5");
    sink.Select(5);
    EXPECT_FALSE(to_paint());
    win::ShowHeldLines(list);
    EXPECT_TRUE(to_paint());
    UpdateWindow(list);
    sink.ClearSelection();
    sink.Append("line 6");
    EXPECT_FALSE(to_paint());
  }
  // The sink's end shows what it held, and the list draws as before.
  EXPECT_TRUE(to_paint());
  UpdateWindow(list);
  add_directly();
  EXPECT_TRUE(to_paint());
  EXPECT_EQ(ListLines(list).size(), 8u);
}

TEST_F(MainWindowTest, EveryControlStandsWhereTheFormsTablePutsIt) {
  const int dpi = form_->Dpi();
  for (const ControlSpec& spec : form::MainFormControls()) {
    HWND window = Control(spec.name);
    ASSERT_NE(window, nullptr) << spec.name;
    HWND parent = spec.parent.empty() ? form_->Handle() : Control(spec.parent);
    EXPECT_EQ(GetParent(window), parent) << spec.name;
    EXPECT_EQ(TextOf(window), Wide(spec.caption)) << spec.name;
    EXPECT_EQ((GetWindowLongW(window, GWL_STYLE) & WS_TABSTOP) != 0,
              spec.tab_stop)
        << spec.name;

    RECT inside;
    GetClientRect(parent, &inside);
    const form::Rect expected =
        form::Place(spec, {inside.right, inside.bottom}, dpi);
    const RECT actual = RectInParent(window);
    if (spec.auto_size) {
      // A label takes the size of its caption in whatever font stands in
      // for the design font; only its place is fixed.
      EXPECT_EQ(actual.left, expected.x) << spec.name;
      EXPECT_EQ(actual.top, expected.y) << spec.name;
    } else {
      EXPECT_EQ(Describe(actual), Describe(expected)) << spec.name;
    }
  }
  // At design size the strips and the list fill the window's inside.
  RECT inside;
  GetClientRect(form_->Handle(), &inside);
  EXPECT_EQ(RectInParent(form_->Panel2).bottom,
            RectInParent(form_->mmoErrs).top);
  EXPECT_EQ(RectInParent(form_->mmoErrs).bottom,
            RectInParent(form_->Panel1).top);
  EXPECT_EQ(RectInParent(form_->Panel1).bottom, inside.bottom);
  EXPECT_EQ(RectInParent(form_->Panel1).right, inside.right);
  // Go at its design place, scaled.
  EXPECT_EQ(Describe(RectInParent(form_->btnGo)),
            Describe(RECT{Scale(120, dpi), Scale(8, dpi),
                          Scale(120, dpi) + Scale(75, dpi),
                          Scale(8, dpi) + Scale(25, dpi)}));
}

TEST_F(MainWindowTest, AsksForTheFormsFontsAndListSettings) {
  const int dpi = form_->Dpi();
  const LOGFONTW form_font = FontOf(form_->cbxSubDirs);
  EXPECT_STREQ(form_font.lfFaceName, L"MS Sans Serif");
  EXPECT_EQ(form_font.lfHeight, -MulDiv(8, dpi, 72));  // -11 at 96 dpi
  EXPECT_EQ(form_font.lfCharSet, DEFAULT_CHARSET);
  for (HWND control : {form_->btnGo, form_->Label1, form_->ebxDir}) {
    EXPECT_STREQ(FontOf(control).lfFaceName, L"MS Sans Serif");
  }

  const LOGFONTW list_font = FontOf(form_->mmoErrs);
  EXPECT_STREQ(list_font.lfFaceName, L"Courier New");
  EXPECT_EQ(list_font.lfHeight, -MulDiv(9, dpi, 72));  // -12 at 96 dpi
  EXPECT_EQ(list_font.lfCharSet, ANSI_CHARSET);
  // Where the face is missing, the stand-in must still have a fixed pitch.
  HDC dc = GetDC(form_->mmoErrs);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(
                                     form_->mmoErrs, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE narrow{}, wide{};
  GetTextExtentPoint32W(dc, L"iiii", 4, &narrow);
  GetTextExtentPoint32W(dc, L"MMMM", 4, &wide);
  SelectObject(dc, old);
  ReleaseDC(form_->mmoErrs, dc);
  EXPECT_EQ(narrow.cx, wide.cx);

  EXPECT_EQ(SendMessageW(form_->mmoErrs, LB_GETITEMHEIGHT, 0, 0),
            Scale(MainForm().list_item_height, dpi));
  const LONG list_style = GetWindowLongW(form_->mmoErrs, GWL_STYLE);
  EXPECT_EQ(list_style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL), 0);
  EXPECT_EQ(list_style & WS_TABSTOP, 0);
}

TEST_F(MainWindowTest, ResizingStretchesTheStripsAndTheListOnly) {
  const int dpi = form_->Dpi();
  RECT outer;
  GetWindowRect(form_->Handle(), &outer);
  SetWindowPos(form_->Handle(), nullptr, 0, 0, outer.right - outer.left + 200,
               outer.bottom - outer.top + 150, SWP_NOMOVE | SWP_NOZORDER);
  RECT inside;
  GetClientRect(form_->Handle(), &inside);
  const int top = Scale(69, dpi);
  const int bottom = Scale(40, dpi);
  EXPECT_EQ(Describe(RectInParent(form_->Panel2)),
            Describe(RECT{0, 0, inside.right, top}));
  EXPECT_EQ(Describe(RectInParent(form_->mmoErrs)),
            Describe(RECT{0, top, inside.right, inside.bottom - bottom}));
  EXPECT_EQ(
      Describe(RectInParent(form_->Panel1)),
      Describe(RECT{0, inside.bottom - bottom, inside.right, inside.bottom}));
  EXPECT_EQ(RectInParent(form_->btnGo).left, Scale(120, dpi));
  EXPECT_EQ(RectInParent(form_->btnOpen).left, Scale(284, dpi));
}

TEST_F(MainWindowTest, TabWalksTheFormsTabOrderFromGo) {
  SetFocus(form_->btnGo);
  std::vector<HWND> visited;
  for (int i = 0; i < 5; ++i) {
    PostKey(VK_TAB);
    ProcessPending();
    visited.push_back(GetFocus());
  }
  EXPECT_EQ(visited, (std::vector<HWND>{form_->cbxRepOnly, form_->ebxDir,
                                        form_->cbxSubDirs, form_->btnOpen,
                                        form_->btnGo}));
}

TEST_F(MainWindowTest, EnterPressesGoOnlyWhileItHasTheFocusAndAltGAlways) {
  ScratchDir dir;
  SetDirectory(dir.path());

  SetFocus(form_->ebxDir);
  PostKey(VK_RETURN);
  ProcessPending();
  EXPECT_TRUE(ListLines(form_->mmoErrs).empty());
  SetFocus(form_->cbxSubDirs);
  PostKey(VK_RETURN);
  ProcessPending();
  EXPECT_TRUE(ListLines(form_->mmoErrs).empty());

  SetFocus(form_->btnGo);
  PostKey(VK_RETURN);
  ProcessPending();
  EXPECT_EQ(ListLines(form_->mmoErrs),
            std::vector<std::string>{"Checked 0 files..."});

  SendMessageW(form_->mmoErrs, LB_RESETCONTENT, 0, 0);
  SetFocus(form_->ebxDir);
  PostAltChar(L'g');
  ProcessPending();
  EXPECT_EQ(ListLines(form_->mmoErrs),
            std::vector<std::string>{"Checked 0 files..."});
  EXPECT_EQ(TextOf(form_->ebxDir), Wide(dir.path()));  // no 'g' typed
}

TEST_F(MainWindowTest, RunShowsTheLinesTheCoreWrites) {
  ScratchDir dir;
  MakeMixedTree(dir);
  for (bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "all subdirectories" : "this directory");
    const std::vector<std::string> expected = CoreLines(dir.path(), recursive);
    ASSERT_GT(expected.size(), 2u);

    SetDirectory(dir.path());
    Check(form_->cbxSubDirs, recursive);
    SetFocus(form_->btnGo);
    ClickGo();

    const std::vector<std::string> lines = ListLines(form_->mmoErrs);
    EXPECT_EQ(lines, expected);
    // The closing line selected and in view, and the list focused.
    const int last = static_cast<int>(lines.size()) - 1;
    EXPECT_EQ(ListSelection(form_->mmoErrs), last);
    RECT item, view;
    SendMessageW(form_->mmoErrs, LB_GETITEMRECT, last,
                 reinterpret_cast<LPARAM>(&item));
    GetClientRect(form_->mmoErrs, &view);
    EXPECT_GE(item.top, view.top);
    EXPECT_LE(item.bottom, view.bottom);
    EXPECT_EQ(GetFocus(), form_->mmoErrs);
  }
  // Nothing in report-only mode changes a table.
  EXPECT_EQ(CountAt(ReadFileBytes(dir.path() + "\\a.dbf")), 5);
}

TEST_F(MainWindowTest,
       DuringARunTheControlsAreDisabledAndTypingChangesNothing) {
  ScratchDir dir;
  MakeMixedTree(dir);
  SetDirectory(dir.path());
  Check(form_->cbxSubDirs, true);
  const std::vector<std::string> expected = CoreLines(dir.path(), true);

  struct Seen {
    bool go, sub_dirs, rep_only, dir_box, open, list, running, list_focused;
    int selection_after_keys;
  };
  std::vector<Seen> seen;
  form_->SetPumpObserver([&](const Progress&) {
    Seen s{IsWindowEnabled(form_->btnGo) != FALSE,
           IsWindowEnabled(form_->cbxSubDirs) != FALSE,
           IsWindowEnabled(form_->cbxRepOnly) != FALSE,
           IsWindowEnabled(form_->ebxDir) != FALSE,
           IsWindowEnabled(form_->btnOpen) != FALSE,
           IsWindowEnabled(form_->mmoErrs) != FALSE,
           form_->Running(),
           GetFocus() == form_->mmoErrs,
           0};
    // The user types: letters (a list box would jump to a line starting
    // with one), the arrows, space and Enter. None of it may change the
    // run's list or any input.
    const int before = ListSelection(form_->mmoErrs);
    for (wchar_t c : std::wstring(L"dxc ")) PostChar(c);
    for (UINT key : {VK_DOWN, VK_END, VK_HOME, VK_SPACE, VK_RETURN}) {
      PostKey(key);
    }
    ProcessPending();
    s.selection_after_keys = ListSelection(form_->mmoErrs) - before;
    seen.push_back(s);
  });
  SetFocus(form_->btnGo);
  ClickGo();

  ASSERT_GE(seen.size(), 2u);  // turns while collecting and while checking
  for (const Seen& s : seen) {
    EXPECT_FALSE(s.go);
    EXPECT_FALSE(s.sub_dirs);
    EXPECT_FALSE(s.rep_only);
    EXPECT_TRUE(s.dir_box);
    EXPECT_TRUE(s.open);
    EXPECT_TRUE(s.list);
    EXPECT_TRUE(s.running);
    EXPECT_TRUE(s.list_focused);
    EXPECT_EQ(s.selection_after_keys, 0);
  }
  EXPECT_EQ(ListLines(form_->mmoErrs), expected);
  EXPECT_EQ(TextOf(form_->ebxDir), Wide(dir.path()));
  EXPECT_TRUE(IsChecked(form_->cbxSubDirs));
  EXPECT_TRUE(IsChecked(form_->cbxRepOnly));
  EXPECT_TRUE(IsWindowEnabled(form_->btnGo));
  EXPECT_TRUE(IsWindowEnabled(form_->cbxSubDirs));
  EXPECT_TRUE(IsWindowEnabled(form_->cbxRepOnly));
  EXPECT_FALSE(form_->Running());
}

TEST_F(MainWindowTest, AnExceptionIsShownAfterTheControlsComeBack) {
  ScratchDir dir;
  MakeMixedTree(dir);
  SetDirectory(dir.path());
  Check(form_->cbxSubDirs, true);
  form_->SetPumpObserver([](const Progress& progress) {
    if (progress.checked > 0) throw std::runtime_error("disk on fire");
  });
  std::wstring shown;
  bool enabled_while_shown = false;
  DialogResponder responder({[&](HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      shown += TextOf(child) + L"|";
    }
    enabled_while_shown = IsWindowEnabled(form_->btnGo) &&
                          IsWindowEnabled(form_->cbxSubDirs) &&
                          IsWindowEnabled(form_->cbxRepOnly);
    PostKey(VK_RETURN);
  }});
  ClickGo();

  EXPECT_EQ(responder.handled(), 1);
  EXPECT_NE(shown.find(L"disk on fire"), std::wstring::npos) << shown;
  EXPECT_TRUE(enabled_while_shown);
  EXPECT_NE(form_->Handle(), nullptr);
  const std::vector<std::string> lines = ListLines(form_->mmoErrs);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().rfind("Checked", 0), 0u);

  // And the next run goes normally.
  form_->SetPumpObserver({});
  ClickGo();
  EXPECT_EQ(ListLines(form_->mmoErrs).back(), "Checked 29 files...");
}

TEST(MainWindowCloseTest, ClosingDuringARunStopsItBeforeTheNextTableAndEnds) {
  ScratchDir dir;
  CheckClosingDuringARepair(dir);
}

}  // namespace
}  // namespace vorlund::testing
