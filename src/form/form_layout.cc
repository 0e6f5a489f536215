/*
 * Holds the main form's design as constant tables and answers questions about it: lookup by name,
 * tab order, and where a control lands in a parent of a given size at a given dpi. Docked controls
 * stack along the top and bottom edges in order of their design y, and a client-docked control
 * fills what lies between them. Any other control keeps scaled gaps to the edges its anchors name.
 * The tab sequence walks the parent tree depth first, with each level sorted by tab order.
 */
#include "form/form_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vorlund::form {
namespace {

// Sizes are design pixels; DesignClientSize uses client, not outer, as the size of the top-level
// parent.
constexpr FormSpec kMainForm{
    .name = "Form1",
    .caption = "Vorlund ...",
    .outer = {323, 401},
    .client = {315, 374},
    .form_font = {.face = "MS Sans Serif",
                  .points = 8,
                  .ansi_charset = false,
                  .fixed_pitch = false},
    .list_font = {.face = "Courier New",
                  .points = 9,
                  .ansi_charset = true,
                  .fixed_pitch = true},
    .list_item_height = 15,
};

// In the order of the form's components. At the window level the tab order
// is the bottom strip, the list, the top strip, so Go has the focus when the
// window opens. Every control keeps its distance to its parent's left and
// top edges (the default anchors).
// clang-format off
constexpr std::array<ControlSpec, 10> kControls{{
    {.name = "Panel1", .kind = ControlKind::kPanel, .bounds = {0, 334, 315, 40}, .align = Align::kBottom, .tab_order = 0},
    {.name = "btnGo", .kind = ControlKind::kButton, .parent = "Panel1", .caption = "&Go", .bounds = {120, 8, 75, 25}, .tab_order = 0, .tab_stop = true},
    {.name = "mmoErrs", .kind = ControlKind::kListBox, .bounds = {0, 69, 315, 265}, .align = Align::kClient, .tab_order = 1, .font = FontId::kList},
    {.name = "Panel2", .kind = ControlKind::kPanel, .bounds = {0, 0, 315, 69}, .align = Align::kTop, .tab_order = 2},
    {.name = "Label1", .kind = ControlKind::kLabel, .parent = "Panel2", .caption = "Find / Fix corrupt DBF's...", .bounds = {4, 2, 120, 13}, .auto_size = true},
    {.name = "Label2", .kind = ControlKind::kLabel, .parent = "Panel2", .caption = "Directory", .bounds = {12, 25, 42, 13}, .auto_size = true},
    {.name = "cbxRepOnly", .kind = ControlKind::kCheckBox, .parent = "Panel2", .caption = "Report Only", .bounds = {21, 48, 79, 17}, .tab_order = 0, .tab_stop = true, .checked = true},
    {.name = "ebxDir", .kind = ControlKind::kEdit, .parent = "Panel2", .bounds = {61, 21, 218, 21}, .tab_order = 1, .tab_stop = true},
    {.name = "cbxSubDirs", .kind = ControlKind::kCheckBox, .parent = "Panel2", .caption = "Scan ALL subdirectories", .bounds = {149, 48, 149, 17}, .tab_order = 2, .tab_stop = true, .checked = false},
    {.name = "btnOpen", .kind = ControlKind::kButton, .parent = "Panel2", .caption = "...", .bounds = {284, 20, 25, 23}, .tab_order = 3, .tab_stop = true},
}};
// clang-format on

// Scaled heights of the siblings aligned to `edge` that come before
// `control` on that edge (nearer to it), or all of them when `control` is
// null.
int AlignedBefore(const ControlSpec* control, std::string_view parent,
                  Align edge, int dpi) {
  int total = 0;
  for (const ControlSpec& other : kControls) {
    // Only siblings docked to the same edge count, and never the control itself.
    if (other.parent != parent || other.align != edge || &other == control) {
      continue;
    }
    // On the top edge a smaller design y is nearer the edge; on the bottom edge a larger one is.
    const bool nearer =
        control == nullptr ||
        (edge == Align::kTop ? other.bounds.y < control->bounds.y
                             : other.bounds.y > control->bounds.y);
    if (nearer) total += ScaleToDpi(other.bounds.height, dpi);
  }
  return total;
}

// One axis of a placed control: its start and length in a parent of
// `parent_length` (design `design_parent`) pixels.
void PlaceAxis(int start, int length, int design_parent, bool near, bool far,
               int parent_length, int dpi, int* out_start, int* out_length) {
  // Gaps come from the design parent and are then scaled. btnOpen, at x 284 with width 25 in
  // Panel2's 315, has a far gap of 6, so if anchored right only in a 400-pixel parent at 96 dpi it
  // starts at 400 - 6 - 25 = 369.
  const int near_gap = ScaleToDpi(start, dpi);
  const int far_gap = ScaleToDpi(design_parent - start - length, dpi);
  const int scaled = ScaleToDpi(length, dpi);
  // Anchored both ways, the length stretches with the parent, floored at 0 when the parent is
  // narrower than the two gaps. With neither anchor set, the control behaves as if anchored near.
  if (near && far) {
    *out_start = near_gap;
    *out_length = std::max(0, parent_length - near_gap - far_gap);
  } else if (far) {
    *out_start = parent_length - far_gap - scaled;
    *out_length = scaled;
  } else {
    *out_start = near_gap;
    *out_length = scaled;
  }
}

}  // namespace

const FormSpec& MainForm() { return kMainForm; }

std::span<const ControlSpec> MainFormControls() { return kControls; }

const ControlSpec* FindControl(std::string_view name) {
  for (const ControlSpec& control : kControls) {
    // Linear search; returns nullptr when no control has that name.
    if (control.name == name) return &control;
  }
  return nullptr;
}

std::vector<const ControlSpec*> ChildrenInTabOrder(std::string_view parent) {
  std::vector<const ControlSpec*> children;
  for (const ControlSpec& control : kControls) {
    if (control.parent == parent) children.push_back(&control);
  }
  // stable_sort keeps component order among equal tab orders, and kNoTabOrder sorts after every
  // numbered control.
  std::stable_sort(children.begin(), children.end(),
                   [](const ControlSpec* a, const ControlSpec* b) {
                     const auto key = [](const ControlSpec* c) {
                       return c->tab_order == kNoTabOrder ? INT32_MAX
                                                          : c->tab_order;
                     };
                     return key(a) < key(b);
                   });
  return children;
}

namespace {

void AppendTabStops(std::string_view parent,
                    std::vector<const ControlSpec*>* out) {
  // Children are appended right after their parent whether or not the parent is a tab stop, so
  // btnGo (in Panel1, tab order 0) comes before the top strip's controls (in Panel2, tab order 2).
  for (const ControlSpec* child : ChildrenInTabOrder(parent)) {
    if (child->tab_stop) out->push_back(child);
    AppendTabStops(child->name, out);
  }
}

}  // namespace

std::vector<const ControlSpec*> TabSequence() {
  std::vector<const ControlSpec*> sequence;
  // The empty parent name stands for the form itself.
  AppendTabStops("", &sequence);
  return sequence;
}

int ScaleToDpi(int value, int dpi) {
  // Rounded half away from zero, as MulDiv does.
  const long long product = static_cast<long long>(value) * dpi;
  // The product is widened to long long so that a value times dpi cannot overflow int. Adding 48,
  // half of 96, rounds the result: 13 at 120 dpi gives 1608 / 96 = 16, and 25 at 144 dpi gives
  // 3648 / 96 = 38 where the exact value is 37.5. Negatives mirror this, giving -38.
  const long long half = 48;
  return static_cast<int>(product >= 0 ? (product + half) / 96
                                       : -((-product + half) / 96));
}

Size DesignClientSize(std::string_view parent) {
  if (parent.empty()) return kMainForm.client;
  const ControlSpec* control = FindControl(parent);
  // An unknown parent name gives a zero size.
  if (control == nullptr) return {};
  return {control->bounds.width, control->bounds.height};
}

Rect Place(const ControlSpec& control, Size parent_client, int dpi) {
  // Docked controls ignore their design x, width and anchors, and span the parent's full width.
  switch (control.align) {
    case Align::kTop: {
      const int y = AlignedBefore(&control, control.parent, Align::kTop, dpi);
      return {0, y, parent_client.width,
              ScaleToDpi(control.bounds.height, dpi)};
    }
    case Align::kBottom: {
      const int height = ScaleToDpi(control.bounds.height, dpi);
      const int below =
          AlignedBefore(&control, control.parent, Align::kBottom, dpi);
      // The control sits above its own height and the heights of bottom-docked siblings nearer the
      // edge: Panel1 at 96 dpi in the 374-high client lands at 374 - 0 - 40 = 334.
      return {0, parent_client.height - below - height, parent_client.width,
              height};
    }
    case Align::kClient: {
      // At 96 dpi mmoErrs gets top 69 (Panel2) and bottom 40 (Panel1), so in the 374-high client
      // it spans 69 to 334 with height 265, matching its design bounds.
      const int top = AlignedBefore(nullptr, control.parent, Align::kTop, dpi);
      const int bottom =
          AlignedBefore(nullptr, control.parent, Align::kBottom, dpi);
      return {0, top, parent_client.width,
              std::max(0, parent_client.height - top - bottom)};
    }
    case Align::kNone:
      break;
  }
  // Undocked controls measure their far gaps against the parent's design size.
  const Size design = DesignClientSize(control.parent);
  Rect r;
  PlaceAxis(control.bounds.x, control.bounds.width, design.width,
            (control.anchors & kAnchorLeft) != 0,
            (control.anchors & kAnchorRight) != 0, parent_client.width, dpi,
            &r.x, &r.width);
  PlaceAxis(control.bounds.y, control.bounds.height, design.height,
            (control.anchors & kAnchorTop) != 0,
            (control.anchors & kAnchorBottom) != 0, parent_client.height, dpi,
            &r.y, &r.height);
  return r;
}

}  // namespace vorlund::form
