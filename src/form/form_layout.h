#ifndef VORLUND_FORM_FORM_LAYOUT_H_
#define VORLUND_FORM_FORM_LAYOUT_H_

// The main window's form, written once: every control with its kind,
// caption, place, size, anchors, tab order and font, in pixels at 96 dots per
// inch. Both windows (Qt on Linux, Win32 on Windows) build themselves from
// this table, so a change to the form is made here and nowhere else. No
// toolkit is used here.

#include <span>
#include <string_view>
#include <vector>

namespace vorlund::form {

enum class ControlKind { kPanel, kLabel, kEdit, kCheckBox, kButton, kListBox };

// Where a control sits in its parent: aligned to an edge (taking the
// parent's full width), filling what the aligned ones leave, or placed at
// its own position and kept there by its anchors.
enum class Align { kNone, kTop, kBottom, kClient };

// Which edges of its parent a placed control keeps its distance to. Left and
// top is the usual; left and right stretches the control with its parent.
enum Anchor : unsigned {
  kAnchorLeft = 1,
  kAnchorTop = 2,
  kAnchorRight = 4,
  kAnchorBottom = 8,
};

enum class FontId { kForm, kList };

struct FontSpec {
  std::string_view face;
  int points;
  bool ansi_charset;  // false: the default character set
  // Where the face is missing, a stand-in of the same pitch is taken: the
  // list's 12-character name column lines up only in a fixed-pitch font.
  bool fixed_pitch;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

inline constexpr int kNoTabOrder = -1;

// A row of the table. The defaults are those of most controls, so that a
// row names only what sets its control apart.
struct ControlSpec {
  std::string_view name;
  ControlKind kind;
  std::string_view parent = "";   // "" for the form itself
  std::string_view caption = "";  // '&' marks the underlined letter
  Rect bounds = {};               // design place and size in the parent
  Align align = Align::kNone;
  unsigned anchors = kAnchorLeft | kAnchorTop;
  int tab_order = kNoTabOrder;  // among the parent's children; none: labels
  bool tab_stop = false;        // reached with Tab
  FontId font = FontId::kForm;
  bool checked = false;    // check boxes: state at start
  bool auto_size = false;  // labels: as large as their caption in the font used
};

struct FormSpec {
  std::string_view name;
  std::string_view caption;
  Size outer;   // with a classic frame and caption, at 96 dpi
  Size client;  // the inside, which the controls are laid out in
  FontSpec form_font;
  FontSpec list_font;
  int list_item_height;
};

const FormSpec& MainForm();

// The form's controls in the order of its components.
std::span<const ControlSpec> MainFormControls();

// The control named `name`, or nullptr.
const ControlSpec* FindControl(std::string_view name);

// The children of `parent` ("" for the form) in tab order, labels (no tab
// order) last in table order. Creating the controls in this order gives
// the window the form's tab order, as Win32's dialog navigation follows the
// order in which children were made.
std::vector<const ControlSpec*> ChildrenInTabOrder(std::string_view parent);

// The controls Tab visits from the start, in order, the nested ones where
// their parent stands.
std::vector<const ControlSpec*> TabSequence();

// A design value in pixels at 96 dpi, in pixels at `dpi`, rounded.
int ScaleToDpi(int value, int dpi);

// Where `control` goes in a parent whose inside is `parent_client` pixels,
// at `dpi`: the aligned controls take their edge, the one aligned to the
// client fills what is left, and placed controls keep their distance to the
// edges they are anchored to (design distances scaled to `dpi`).
Rect Place(const ControlSpec& control, Size parent_client, int dpi);

// The design size of `parent`'s inside ("" for the form).
Size DesignClientSize(std::string_view parent);

}  // namespace vorlund::form

#endif  // VORLUND_FORM_FORM_LAYOUT_H_
