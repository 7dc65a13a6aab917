// The choice view with the demo's large district (20 lists, 5,000 choices, some long names), built
// by the real views from the demo bundle in a private X server, driven with xdotool and read back
// from the window's pixels (photographs in build/<x>/views-shots/).

#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"
#include "protocol/app_model.h"
#include "protocol/question_cursor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/demo_district.h"
#include "tests/ui/wizard_views_fixture.h"
#include "tests/ui/x_server.h"
#include "ui/action_button.h"
#include "ui/views/choice_box.h"
#include "ui/views/choice_picker.h"
#include "ui/views/choice_tree.h"
#include "ui/views/elided_text.h"
#include "ui/views/search_input.h"
#include "ui/views/wizard_views.h"
#include "vote/ballot.h"

// After the program's headers: Xlib, which the drawing header brings, defines Status.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

namespace sorvimend {
namespace {

// Picked deep in list 17 ("Nimekiri 17", choices 4101 to 4350).
constexpr const char* kDeepChoice = "4321";

bool dark(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80 && (rgb & 0xFF) < 0x80; }

class LargeDistrict : public testing::WizardViewsTest {
 protected:
  std::unique_ptr<Ballot> makeBallot() override { return testing::largeDemoDistrict(); }

  ChoiceTree& tree() { return *views_->choiceTree(); }
  const Ballot& ballot() { return *questionCursor()->ballot(); }

  void showChoices() {
    views_->clearView();
    views_->showChoices();
    testing::settle(0.5);
  }

  // The row whose choice has this number, or null.
  Fl_Tree_Item* row(const std::string& number) {
    const std::string start = number + " ";
    for (Fl_Tree_Item* item = tree().first(); item != nullptr; item = tree().next(item)) {
      const char* label = tree().fullLabel(item);
      if (item->user_data() != nullptr && label != nullptr && std::string(label).rfind(start, 0) == 0) return item;
    }
    return nullptr;
  }

  std::vector<Fl_Tree_Item*> headers() {
    std::vector<Fl_Tree_Item*> lists;
    for (Fl_Tree_Item* item = tree().first(); item != nullptr; item = tree().next(item)) {
      if (item->parent() == tree().root()) lists.push_back(item);
    }
    return lists;
  }

  // Types into the search field as the voter does.
  void search(const std::string& text) {
    SearchInput& field = *views_->searchInput();
    testing::click(win(), field.x() + 100, field.y() + field.h() / 2);
    testing::key("ctrl+a BackSpace");
    testing::type(text);
    testing::settle(0.3);
  }

  void clickRow(Fl_Tree_Item* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(tree().inSight(item));
    testing::click(win(), tree().x() + 150, item->y() + item->h() / 2);
  }

  // The row as the picture shows it: selected when its top line, above the text, carries the
  // selection colour from the label to the scrollbar.
  bool shownSelected(const testing::Picture& picture, const Fl_Tree_Item* item) {
    const std::uint32_t selection = testing::rgbOf(resourceColour(ResourceId::RES_UI_COLOR_ACTIVE));
    const int right = tree().x() + tree().w() - 30;
    int selected = 0;
    int total = 0;
    for (int x = item->label_x() + 2; x < right; ++x, ++total) {
      if (picture.at(x, item->y() + 1) == selection) ++selected;
    }
    // Letters reaching up into the line (Õ, Ä) may cover a few pixels.
    return total > 100 && selected * 10 >= total * 9;
  }

  // The choice box and the continue button as pixels.
  std::vector<std::uint32_t> boxAndButton(const testing::Picture& picture) {
    std::vector<std::uint32_t> pixels;
    for (const Fl_Widget* widget : {static_cast<const Fl_Widget*>(views_->choiceBox()),
                                    static_cast<const Fl_Widget*>(&win().rightButton())}) {
      for (int y = widget->y(); y < widget->y() + widget->h(); ++y) {
        for (int x = widget->x(); x < widget->x() + widget->w(); ++x) pixels.push_back(picture.at(x, y));
      }
    }
    return pixels;
  }
};

TEST_F(LargeDistrict, ThePickStaysInSightOnReturnAndAfterEverySearch) {
  showChoices();
  search(kDeepChoice);
  clickRow(row(kDeepChoice));
  const Choice* picked = appModel()->pickOf(ballot());
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->number(), kDeepChoice);
  EXPECT_EQ(picked->list().name(), "Nimekiri 17");

  // On to the review and back, as the wizard does it.
  views_->clearView();
  views_->showReview();
  testing::settle(0.3);
  showChoices();
  Fl_Tree_Item* pick = views_->picker()->pickedItem();
  ASSERT_NE(pick, nullptr);
  EXPECT_TRUE(pick->is_selected());
  EXPECT_TRUE(tree().inSight(pick));
  EXPECT_LE(std::abs(pick->y() + pick->h() / 2 - (tree().y() + tree().h() / 2)), pick->h());
  testing::Picture picture = testing::capture(win());
  EXPECT_TRUE(shownSelected(picture, pick));
  testing::savePng(picture, "views-shots", "v5-large-returning");
  EXPECT_FALSE(win().rightButton().disabled());
  EXPECT_EQ(views_->choiceBox()->number(), kDeepChoice);

  // Every search keeps the pick, selected and in the middle while the rows overflow: one letter
  // (no filter, lists closed), part of its name found in every list, and a text nothing else
  // matches.
  ASSERT_NE(picked->name().find("napuu"), std::string::npos);
  for (const char* text : {"k", "napuu", "zzz"}) {
    SCOPED_TRACE(text);
    search(text);
    pick = views_->picker()->pickedItem();
    ASSERT_NE(pick, nullptr);
    EXPECT_TRUE(tree().inSight(pick));
    if (tree().is_vscroll_visible()) {
      EXPECT_LE(std::abs(pick->y() + pick->h() / 2 - (tree().y() + tree().h() / 2)), pick->h());
    }
    picture = testing::capture(win());
    EXPECT_TRUE(shownSelected(picture, pick));
    testing::savePng(picture, "views-shots", std::string("v5-large-search-") + text);
  }
  EXPECT_EQ(appModel()->pickOf(ballot()), picked);
}

TEST_F(LargeDistrict, TheScrollbarScrollsAndOpensNoHeader) {
  showChoices();
  std::vector<Fl_Tree_Item*> lists = headers();
  ASSERT_EQ(lists.size(), 20u);
  ASSERT_TRUE(tree().is_vscroll_visible());
  const int barX = tree().x() + tree().w() - 12;
  const int top = tree().y();
  const int bottom = tree().y() + tree().h();
  auto noneOpenOrSelected = [&] {
    for (Fl_Tree_Item* list : lists) {
      if (list->is_open() || list->is_selected()) return false;
    }
    return true;
  };

  struct Step {
    const char* what;
    int y;           // where the button goes down
    int dragTo;      // where it goes up; 0: where it went down
    int direction;   // expected change of the scroll position: +1 down, -1 up, 0 none
  };
  const int knobTop = top + 24 + 5 + 4;  // the knob sits at the track's top while not scrolled
  const Step steps[] = {
      {"down arrow", bottom - 12, 0, +1},
      {"up arrow", top + 12, 0, -1},
      {"track below the knob", bottom - 24 - 5 - 6, 0, +1},
      {"knob dragged up", bottom - 24 - 5 - 20, top + 24, -1},
      {"knob clicked", knobTop + 20, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = tree().vposition();
    testing::movePointer(win(), barX, step.y);
    testing::shell("xdotool mousedown 1");
    testing::settle(0.1);
    if (step.dragTo != 0) {
      testing::movePointer(win(), barX, step.dragTo);
    }
    testing::shell("xdotool mouseup 1");
    testing::settle(0.3);
    const int after = tree().vposition();
    if (step.direction > 0) {
      EXPECT_GT(after, before);
    } else if (step.direction < 0) {
      EXPECT_LT(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(noneOpenOrSelected());
  }
  testing::screenshot(win(), "v5-large-scrollbar");
  EXPECT_EQ(appModel()->pickOf(ballot()), nullptr);
}

TEST_F(LargeDistrict, AClickBelowTheLastRowChangesNothing) {
  showChoices();
  search(kDeepChoice);
  clickRow(row(kDeepChoice));
  const Choice* picked = appModel()->pickOf(ballot());
  ASSERT_NE(picked, nullptr);
  // Only the list header and the pick are left, and the focus is back in the search field.
  search(kDeepChoice);
  Fl_Widget* focus = Fl::focus();
  const std::vector<std::uint32_t> before = boxAndButton(testing::capture(win()));
  Fl_Tree_Item* pick = views_->picker()->pickedItem();
  ASSERT_NE(pick, nullptr);
  ASSERT_LT(pick->y() + pick->h(), tree().y() + 200);

  for (const int x : {tree().x() + 150, tree().x() + 2}) {
    testing::click(win(), x, tree().y() + 300);
    EXPECT_EQ(appModel()->pickOf(ballot()), picked);
    EXPECT_TRUE(pick->is_selected());
    EXPECT_EQ(views_->choiceBox()->number(), kDeepChoice);
    EXPECT_FALSE(win().rightButton().disabled());
    EXPECT_EQ(Fl::focus(), focus);
    EXPECT_EQ(boxAndButton(testing::capture(win())), before);
  }
  testing::screenshot(win(), "v5-large-click-below");
}

TEST_F(LargeDistrict, TheLongestNamesAreShortenedAndShownWholeInTheTooltipAndTheBox) {
  showChoices();
  // The widest choice text of the district, as the list draws it.
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  const Choice* longest = nullptr;
  double widest = 0;
  for (const auto& list : ballot().lists()) {
    for (const auto& choice : list->choices()) {
      const std::string text = choice->number() + " " + choice->name();
      if (fl_width(text.c_str()) > widest) {
        widest = fl_width(text.c_str());
        longest = choice.get();
      }
    }
  }
  ASSERT_NE(longest, nullptr);
  const std::string whole = longest->number() + " " + longest->name();
  search(longest->number());
  Fl_Tree_Item* item = row(longest->number());
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(tree().inSight(item));
  EXPECT_EQ(std::string(tree().fullLabel(item)), whole);
  const std::string shown = item->label();
  ASSERT_GT(shown.size(), kEllipsis.size());
  EXPECT_EQ(shown.substr(shown.size() - kEllipsis.size()), kEllipsis);
  EXPECT_EQ(whole.rfind(shown.substr(0, shown.size() - kEllipsis.size()), 0), 0u);

  // No text runs into the scrollbar or to the divider: the columns before them stay empty.
  const testing::Picture picture = testing::capture(win());
  const int right = tree().is_vscroll_visible() ? tree().x() + tree().w() - tree().scrollbar_size() : tree().x() + tree().w();
  int inked = 0;
  for (int y = item->y(); y < item->y() + item->h(); ++y) {
    for (int x = right - 4; x < right; ++x) inked += dark(picture.at(x, y)) ? 1 : 0;
  }
  EXPECT_EQ(inked, 0);
  testing::savePng(picture, "views-shots", "v5-large-long-name");

  // Resting the pointer on the row shows the whole name.
  testing::movePointer(win(), tree().x() + 200, item->y() + item->h() / 2);
  Fl_Window* tip = nullptr;
  for (int tries = 0; tries < 60 && tip == nullptr; ++tries) {
    testing::settle(0.1);
    for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
      if (w != &win() && w->visible() && w->label() != nullptr && whole == w->label()) tip = w;
    }
  }
  ASSERT_NE(tip, nullptr);
  testing::savePng(testing::capture(*tip), "views-shots", "v5-large-long-name-tooltip");
  // Moving on to a row shown whole takes it away.
  testing::movePointer(win(), tree().x() + 200, tree().y() + 10);
  testing::settle(0.3);
  EXPECT_FALSE(tip->visible());

  // Picked, the box shows it whole, without scrollbars.
  clickRow(item);
  EXPECT_EQ(appModel()->pickOf(ballot()), longest);
  RichTextView& description = views_->choiceBox()->description();
  EXPECT_NE(description.value().find(longest->name()), std::string::npos);
  EXPECT_FALSE(description.verticalScrollbarVisible());
  EXPECT_FALSE(description.horizontalScrollbarVisible());
  testing::screenshot(win(), "v5-large-long-name-picked");

  // A list name too wide for its header is shortened the same way.
  ActionButton& clear = *views_->clearButton();
  testing::click(win(), clear.x() + clear.w() / 2, clear.y() + clear.h() / 2);
  EXPECT_TRUE(views_->searchInput()->showingPlaceholder());
  tree().vposition(10000);
  tree().redraw();
  testing::settle(0.3);
  Fl_Tree_Item* last = headers().back();
  ASSERT_TRUE(tree().inSight(last));
  EXPECT_EQ(std::string(tree().fullLabel(last)), ballot().lists().back()->name());
  EXPECT_NE(std::string(last->label()), ballot().lists().back()->name());
  testing::screenshot(win(), "v5-large-long-list-name");
}

TEST_F(LargeDistrict, TheKeyboardSearchesMovesIntoTheListAndPicks) {
  showChoices();
  SearchInput* field = views_->searchInput();
  EXPECT_EQ(Fl::focus(), field);
  testing::movePointer(win(), 500, 30);  // keys go to the window under the pointer
  testing::type(kDeepChoice);
  EXPECT_EQ(field->searchText(), kDeepChoice);
  testing::screenshot(win(), "v5-large-keyboard-search");

  // Down leads into the list; Enter on a header closes and opens it, on a choice picks it.
  testing::key("Down");
  EXPECT_EQ(Fl::focus(), &tree());
  Fl_Tree_Item* list = tree().get_item_focus();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(ChoiceTree::isListItem(list));
  testing::key("Return");
  EXPECT_FALSE(list->is_open());
  testing::key("KP_Enter");
  EXPECT_TRUE(list->is_open());
  testing::key("Down");
  EXPECT_EQ(tree().get_item_focus(), row(kDeepChoice));
  testing::screenshot(win(), "v5-large-keyboard-focus");
  testing::key("Return");
  const Choice* picked = appModel()->pickOf(ballot());
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->number(), kDeepChoice);
  EXPECT_EQ(Fl::focus(), &win().rightButton());

  // Back in the list, Ctrl+Space, the toolkit's unpicking key, picks the pick again like Space and
  // sends the focus on.
  for (int presses = 0; presses < 6 && Fl::focus() != &tree(); ++presses) testing::key("shift+Tab");
  ASSERT_EQ(Fl::focus(), &tree());
  ASSERT_EQ(tree().get_item_focus(), row(kDeepChoice));
  testing::key("ctrl+space");
  EXPECT_EQ(appModel()->pickOf(ballot()), picked);
  EXPECT_TRUE(row(kDeepChoice)->is_selected());
  EXPECT_EQ(Fl::focus(), &win().rightButton());
  testing::key("Return");
  EXPECT_EQ(events_, (std::vector<int>{1}));
}

}  // namespace
}  // namespace sorvimend
