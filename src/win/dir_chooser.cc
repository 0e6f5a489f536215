/*
 * A modal dialog for picking a directory, browsed from the drive box and from a list of the open
 * directory's ancestors and subdirectories. `ChooseDirectory` passes a stack `DirChooser` to the
 * dialog, and `Proc` keeps it in DWLP_USER. Every directory opened becomes the process's working
 * directory through `FileSystem`. `rows_` holds the path of each list row, so the row highlighted
 * on OK is the answer.
 */
#include "win/dir_chooser.h"

#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "win/resource_ids.h"
#include "win/text.h"

namespace vorlund::win {
namespace {

// Length of the root of an absolute path: 3 for "C:\", the length up to
// and with the backslash after the share for "\\server\share\", else 0.
size_t RootLength(const std::string& path) {
  // For "\\srv\sh\a" the server ends at 5 and the share at 8, giving 9; "\\srv\sh" with no
  // backslash after the share gives its whole length, 7.
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return 3;
  if (path.rfind("\\\\", 0) == 0) {
    const size_t server_end = path.find('\\', 2);
    if (server_end == std::string::npos) return path.size();
    const size_t share_end = path.find('\\', server_end + 1);
    return share_end == std::string::npos ? path.size() : share_end + 1;
  }
  return 0;
}

std::string WithoutTrailingBackslash(std::string path) {
  // Never cuts into the root, and never below one character: "C:\" stays, "C:\a\\" becomes "C:\a",
  // and a lone "\" (root length 0) stays.
  while (path.size() > std::max<size_t>(RootLength(path), 1) &&
         path.back() == '\\') {
    path.pop_back();
  }
  return path;
}

// A path that cannot be stat'ed counts as neither a directory nor a file.
bool IsDirectory(FileSystem& fs, const std::string& path) {
  FileInfo info;
  return fs.Stat(path, &info) == StatStatus::kOk &&
         info.kind == FileKind::kDirectory;
}

bool ExistsAsFile(FileSystem& fs, const std::string& path) {
  FileInfo info;
  return fs.Stat(path, &info) == StatStatus::kOk &&
         info.kind != FileKind::kDirectory;
}

// "C:\a\b" gives "C:\a", and "C:\a" gives "C:\". A root is its own parent, so callers stop at the
// root length.
std::string ParentOf(const std::string& path) {
  const size_t root = RootLength(path);
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos || slash + 1 <= root) {
    return path.substr(0, root);
  }
  return path.substr(0, slash);
}

// The user's order, as Explorer's: the locale's, on the UTF-16 names.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  // A failed comparison returns 0, not CSTR_LESS_THAN, so it counts as not less.
  const std::wstring wa = Wide(a);
  const std::wstring wb = Wide(b);
  return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wa.data(),
                         static_cast<int>(wa.size()), wb.data(),
                         static_cast<int>(wb.size()), nullptr, nullptr,
                         0) == CSTR_LESS_THAN;
}

// The chooser's state while it is open.
class DirChooser {
 public:
  DirChooser(FileSystem& fs, std::string start)
      : fs_(fs), start_(std::move(start)) {}

  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wparam,
                               LPARAM lparam);
  const std::string& chosen() const { return chosen_; }

 private:
  void Init(HWND dialog);
  bool Open(const std::string& directory);
  void FillDrives();
  void ShowDrive();
  void FillDirectories();
  std::string Highlighted() const;
  void OnCommand(int id, int code);

  // `current_` is the open directory in ChooserPath form. `chosen_` is set only when OK ends the
  // dialog.
  FileSystem& fs_;
  std::string start_;
  std::string current_;
  std::string chosen_;
  std::vector<std::string> rows_;  // the path of each list row
  HWND dialog_ = nullptr;
  HWND drives_ = nullptr;
  HWND list_ = nullptr;
};

// FillDrives must run before Open, whose ShowDrive looks the drive up in the box.
void DirChooser::Init(HWND dialog) {
  dialog_ = dialog;
  drives_ = GetDlgItem(dialog, IDC_CHOOSER_DRIVES);
  list_ = GetDlgItem(dialog, IDC_CHOOSER_DIRS);
  FillDrives();
  // Read before any Open, since Open changes the working directory.
  const std::string working = fs_.WorkingDirectory();
  std::string first = start_;
  if (!first.empty() && ExistsAsFile(fs_, first)) first = ParentOf(first);
  // Each fallback is tried only when the one before it fails: the start, then the old working
  // directory, then "C:\".
  if (!Open(first) && !Open(working)) Open("C:\\");
}

bool DirChooser::Open(const std::string& directory) {
  if (directory.empty()) return false;
  const std::string path = ChooserPath(fs_, directory);
  // On failure the dialog still shows the previous directory, since nothing below this line runs.
  if (!IsDirectory(fs_, path) || !fs_.SetWorkingDirectory(path)) return false;
  current_ = path;
  SetDlgItemTextW(dialog_, IDC_CHOOSER_PATH, Wide(current_).c_str());
  FillDirectories();
  ShowDrive();
  return true;
}

void DirChooser::FillDrives() {
  wchar_t buffer[512] = {};
  // The drives come as one string per drive, each ending in a zero, with an empty string at the
  // end. 511 leaves room for the final zero.
  const DWORD length = GetLogicalDriveStringsW(511, buffer);
  for (const wchar_t* drive = buffer; length != 0 && *drive != L'\0';
       drive += std::wstring_view(drive).size() + 1) {
    ComboBox_AddString(drives_, drive);
  }
}

void DirChooser::ShowDrive() {
  const std::string root = current_.substr(0, RootLength(current_));
  const int found = ComboBox_FindStringExact(drives_, -1, Wide(root).c_str());
  // -1, for a network path or a missing drive, clears the selection.
  ComboBox_SetCurSel(drives_, found);
}

void DirChooser::FillDirectories() {
  // Redrawing is off while rows are added, then turned back on and the list repainted once.
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  ListBox_ResetContent(list_);
  rows_.clear();

  // The ancestors, root first, each indented one step further.
  std::vector<std::string> chain{current_};
  // "C:\a\b" gives the chain "C:\", "C:\a", "C:\a\b".
  while (chain.front().size() > RootLength(chain.front())) {
    chain.insert(chain.begin(), ParentOf(chain.front()));
  }
  int level = 0;
  for (const std::string& ancestor : chain) {
    const size_t slash = ancestor.find_last_of('\\');
    const std::string name = ancestor.size() <= RootLength(ancestor)
                                 ? ancestor
                                 : ancestor.substr(slash + 1);
    // Two spaces per level, so the subdirectories sit one step below the open directory.
    ListBox_AddString(list_, Wide(std::string(2 * level, ' ') + name).c_str());
    rows_.push_back(ancestor);
    ++level;
  }
  // The last ancestor is the open directory itself, and it is selected at the end.
  const int open_row = static_cast<int>(rows_.size()) - 1;

  // Then the subdirectories, in the user's order, letter case ignored.
  DirectoryListing listing;
  // The result is not checked: whatever entries the listing holds are shown.
  fs_.ListDirectory(current_, &listing);
  std::vector<std::string> names;
  // A junction or directory link is a folder to the user who browses.
  for (const DirectoryEntry& entry : listing.entries) {
    if (entry.kind == EntryKind::kDirectory ||
        entry.kind == EntryKind::kDirectoryLink) {
      names.push_back(entry.name);
    }
  }
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  // Only a root such as "C:\" keeps its trailing backslash, so "C:\" + "Windows" needs no
  // separator added.
  const std::string prefix =
      current_.back() == '\\' ? current_ : current_ + "\\";
  for (const std::string& name : names) {
    ListBox_AddString(list_, Wide(std::string(2 * level, ' ') + name).c_str());
    rows_.push_back(prefix + name);
  }
  ListBox_SetCurSel(list_, open_row);
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
}

std::string DirChooser::Highlighted() const {
  const int row = ListBox_GetCurSel(list_);
  // No selection (-1) means the open directory.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return current_;
  return rows_[static_cast<size_t>(row)];
}

void DirChooser::OnCommand(int id, int code) {
  switch (id) {
    case IDOK:
      // Enter in the list opens the highlighted directory; the OK button
      // (clicked, or Enter while it has the focus) returns it.
      if (GetFocus() == list_) {
        Open(Highlighted());
        return;
      }
      chosen_ = Highlighted();
      EndDialog(dialog_, IDOK);
      return;
    case IDCANCEL:
      EndDialog(dialog_, IDCANCEL);
      return;
    case IDC_CHOOSER_DIRS:
      if (code == LBN_DBLCLK) Open(Highlighted());
      return;
    case IDC_CHOOSER_DRIVES:
      if (code == CBN_SELCHANGE) {
        const int index = ComboBox_GetCurSel(drives_);
        // The text length leaves out the terminating zero, so one more is allocated and then
        // trimmed. CB_ERR (-1) becomes 0.
        const int length = ComboBox_GetLBTextLen(drives_, index);
        std::wstring root(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
        ComboBox_GetLBText(drives_, index, root.data());
        root.resize(static_cast<size_t>(std::max(length, 0)));
        // A drive that cannot be opened (an empty card reader) changes
        // nothing.
        if (!Open(Utf8(root).value_or(""))) ShowDrive();
      }
      return;
    default:
      return;
  }
}

INT_PTR CALLBACK DirChooser::Proc(HWND dialog, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  // Null until WM_INITDIALOG, so commands that arrive earlier are ignored.
  auto* self =
      reinterpret_cast<DirChooser*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      // The lparam is the chooser given to DialogBoxParamW.
      self = reinterpret_cast<DirChooser*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      self->Init(dialog);
      return TRUE;
    case WM_COMMAND:
      if (self != nullptr) self->OnCommand(LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::string ChooserPath(FileSystem& fs, const std::string& path) {
  return WithoutTrailingBackslash(fs.FullPath(path));
}

std::optional<std::string> ChooseDirectory(FileSystem& fs,
                                           const std::string& start,
                                           HWND owner) {
  // `chooser` outlives the dialog, because DialogBoxParamW returns only after EndDialog.
  DirChooser chooser(fs, start);
  const INT_PTR result = DialogBoxParamW(
      GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CHOOSER), owner,
      DirChooser::Proc, reinterpret_cast<LPARAM>(&chooser));
  // Cancel, closing the window and a dialog that failed to open (-1) all give nothing.
  if (result != IDOK) return std::nullopt;
  return chooser.chosen();
}

}  // namespace vorlund::win
