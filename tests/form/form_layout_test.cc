// The form's table, and the placing that both windows do with it.

#include "form/form_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlund::form {
namespace {

std::string Describe(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " +
         std::to_string(r.width) + "x" + std::to_string(r.height);
}

Rect PlaceNamed(std::string_view name, Size parent, int dpi) {
  const ControlSpec* control = FindControl(name);
  EXPECT_NE(control, nullptr) << name;
  return control == nullptr ? Rect{} : Place(*control, parent, dpi);
}

TEST(FormLayoutTest, StripsAndListFillTheDesignClientExactly) {
  // At design size every control is where the form's table puts it, so the
  // client size and the strips' heights agree with each other.
  const Size client = MainForm().client;
  for (const ControlSpec& control : MainFormControls()) {
    const Size parent = DesignClientSize(control.parent);
    EXPECT_EQ(Describe(Place(control, parent, 96)), Describe(control.bounds))
        << control.name;
  }
  EXPECT_EQ(client, (Size{315, 374}));
}

TEST(FormLayoutTest, ResizingStretchesTheStripsAndTheListOnly) {
  const Size big{500, 600};
  EXPECT_EQ(Describe(PlaceNamed("Panel2", big, 96)), "0,0 500x69");
  EXPECT_EQ(Describe(PlaceNamed("mmoErrs", big, 96)), "0,69 500x491");
  EXPECT_EQ(Describe(PlaceNamed("Panel1", big, 96)), "0,560 500x40");
  // Children anchored left and top stay where they were in their strip.
  EXPECT_EQ(Describe(PlaceNamed("btnGo", {500, 40}, 96)), "120,8 75x25");
  EXPECT_EQ(Describe(PlaceNamed("btnOpen", {500, 69}, 96)), "284,20 25x23");
  // Too small a window leaves the list empty rather than negative.
  EXPECT_EQ(Describe(PlaceNamed("mmoErrs", {100, 90}, 96)), "0,69 100x0");
}

TEST(FormLayoutTest, At144DpiEveryDesignValueIsHalfAsLargeAgain) {
  const Size client{ScaleToDpi(315, 144), ScaleToDpi(374, 144)};
  EXPECT_EQ(client, (Size{473, 561}));
  EXPECT_EQ(Describe(PlaceNamed("Panel2", client, 144)), "0,0 473x104");
  EXPECT_EQ(Describe(PlaceNamed("Panel1", client, 144)), "0,501 473x60");
  EXPECT_EQ(Describe(PlaceNamed("mmoErrs", client, 144)), "0,104 473x397");
  EXPECT_EQ(Describe(PlaceNamed("btnGo", {473, 60}, 144)), "180,12 113x38");
  EXPECT_EQ(Describe(PlaceNamed("ebxDir", {473, 104}, 144)), "92,32 327x32");
}

TEST(FormLayoutTest, AnchorsKeepTheDistanceToTheirEdges) {
  struct Case {
    unsigned anchors;
    const char* expected;  // in a 415 x 169 Panel2 (100 larger both ways)
  } cases[] = {
      {kAnchorLeft | kAnchorTop, "61,21 218x21"},
      {kAnchorLeft | kAnchorRight | kAnchorTop, "61,21 318x21"},
      {kAnchorRight | kAnchorTop, "161,21 218x21"},
      {kAnchorLeft | kAnchorBottom, "61,121 218x21"},
      {kAnchorLeft | kAnchorTop | kAnchorBottom, "61,21 218x121"},
  };
  ControlSpec control = *FindControl("ebxDir");
  for (const Case& c : cases) {
    control.anchors = c.anchors;
    EXPECT_EQ(Describe(Place(control, {415, 169}, 96)), c.expected)
        << c.anchors;
  }
}

TEST(FormLayoutTest, TabVisitsGoThenTheTopStripInItsOwnOrder) {
  std::vector<std::string_view> names;
  for (const ControlSpec* control : TabSequence()) {
    names.push_back(control->name);
  }
  // The list is no tab stop; labels are never reached.
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"btnGo", "cbxRepOnly", "ebxDir",
                                           "cbxSubDirs", "btnOpen"}));

  std::vector<std::string_view> top_level;
  for (const ControlSpec* control : ChildrenInTabOrder("")) {
    top_level.push_back(control->name);
  }
  EXPECT_EQ(top_level,
            (std::vector<std::string_view>{"Panel1", "mmoErrs", "Panel2"}));
}

TEST(FormLayoutTest, ScalingRoundsHalfAwayFromZero) {
  struct Case {
    int value, dpi, expected;
  } cases[] = {
      {75, 96, 75},  {75, 144, 113}, {1, 144, 2},   {-11, 144, -17},
      {69, 120, 86}, {0, 192, 0},    {25, 192, 50}, {-1, 144, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleToDpi(c.value, c.dpi), c.expected)
        << c.value << " at " << c.dpi;
  }
}

TEST(FormLayoutTest, UnknownNamesAreNotFound) {
  EXPECT_EQ(FindControl("btnStop"), nullptr);
  EXPECT_EQ(DesignClientSize("btnStop"), (Size{}));
  EXPECT_TRUE(ChildrenInTabOrder("btnGo").empty());
}

}  // namespace
}  // namespace vorlund::form
