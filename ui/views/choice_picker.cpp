/*
 * Shows the picker's choice lists in the tree, filtered by the search text, and keeps the one
 * picked choice selected. The constructor looks up the picked choice by its key. fill() then
 * rebuilds every row and records which row holds the pick, and showPick() selects that row and
 * centres it. search() reruns this for each new pattern and adds a greyed row when nothing
 * matches. treeEvent() toggles lists when a header is clicked and records new picks. fill() resets
 * pickedItem_, so showPick() must run after it.
 */
#include "ui/views/choice_picker.h"

#include <utility>

#include "ui/views/choice_search.h"
#include "ui/views/choice_tree.h"
#include "ui/views/search_input.h"
#include "util/regex.h"

namespace sorvimend {
namespace {
// Shared by the list headers and the empty-result row.
constexpr Fl_Font listFont = FL_HELVETICA_BOLD;
constexpr Fl_Fontsize listSize = 17;
}  // namespace

ChoicePicker::ChoicePicker(std::vector<PickerList> lists, const void* pickedKey, ChoiceTree& tree,
                           SearchInput& search, Texts texts, Hooks hooks)
    : lists_(std::move(lists)), tree_(tree), search_(search), texts_(std::move(texts)), hooks_(std::move(hooks)) {
  // If several choices carry the same key, the last one found becomes the pick.
  if (pickedKey != nullptr) {
    for (const PickerList& list : lists_) {
      for (const PickerChoice& choice : list.choices) {
        if (choice.key == pickedKey) pickedChoice_ = &choice;
      }
    }
  }
  search_.accessibleName(texts_.unfilteredName);
  fill({});
  showPick();
}

void ChoicePicker::showPick() {
  if (pickedItem_ == nullptr) return;
  tree_.select(pickedItem_, 0);
  tree_.showInMiddle(pickedItem_);
}

void ChoicePicker::fill(const std::string& pattern) {
  // The old rows are about to be deleted; the pointer is set again only if the picked choice
  // survives the filter.
  pickedItem_ = nullptr;
  tree_.removeAllItems();
  // end() would leave the window as the current group for whatever is created next.
  Fl_Group* const outer = Fl_Group::current();
  tree_.begin();
  const Regex filter(pattern, Regex::Options{true, true});
  const bool filtering = !pattern.empty();
  Fl_Tree_Item* root = tree_.root();
  for (const PickerList& list : lists_) {
    Fl_Tree_Item* listItem = tree_.add(root, list.name.c_str());
    if (listItem == nullptr) continue;
    // Lists start closed only without a filter, so the matching rows of a search are all visible.
    if (closeLists_ && !filtering) listItem->close();
    listItem->labelfont(listFont);
    listItem->labelsize(listSize);
    listItem->labelfgcolor(texts_.listColour);
    for (const PickerChoice& choice : list.choices) {
      const bool isPicked = &choice == pickedChoice_;
      // The picked choice is kept even when it does not match, so a search never hides the pick.
      if (!isPicked && filtering && !filter.fullMatch(choice.itemText)) continue;
      Fl_Tree_Item* item = tree_.add(listItem, choice.itemText.c_str());
      if (item == nullptr) continue;
      // treeEvent() reads the choice back from this pointer.
      item->user_data(const_cast<PickerChoice*>(&choice));
      if (isPicked) {
        pickedItem_ = item;
        listItem->open();
      }
    }
    // A list left without choices, for example when the filter matches none of them, loses its
    // header too.
    if (listItem->children() == 0) tree_.removeItem(listItem);
  }
  tree_.end();
  Fl_Group::current(outer);
  tree_.recalc_tree();
}

void ChoicePicker::search() {
  const ChoiceSearch search = choiceSearchFor(search_.searchText());
  // One typed character already activates the clear button, but the field's name changes only from
  // two characters on.
  search_.accessibleName(search.characters >= 2 ? texts_.filteredName : texts_.unfilteredName);
  if (hooks_.clearButtonActive) hooks_.clearButtonActive(search.characters > 0);
  fill(search.pattern);
  showPick();
  // The row is deactivated, so ChoiceTree ignores clicks on it and Enter on it picks nothing.
  if (tree_.root() == nullptr || tree_.root()->children() == 0) {
    Fl_Tree_Item* empty = tree_.add(tree_.root(), texts_.emptyResult.c_str());
    if (empty != nullptr) {
      empty->labelfont(listFont);
      empty->labelsize(listSize);
      empty->labelfgcolor(FL_BACKGROUND_COLOR);
      empty->deactivate();
    }
  }
  tree_.set_changed();
  tree_.redraw();
}

void ChoicePicker::clearSearch() {
  search_.searchText(nullptr);
  search();
}

void ChoicePicker::treeEvent() {
  Fl_Tree_Item* item = tree_.callback_item();
  if (item == nullptr) return;
  const Fl_Tree_Reason reason = tree_.callback_reason();
  // A header never stays selected: a click toggles its list open or closed and is then undone.
  if (ChoiceTree::isListItem(item)) {
    if (reason == FL_TREE_REASON_SELECTED) {
      if (item->is_open()) {
        item->close();
      } else {
        item->open();
      }
      tree_.deselect(item, 0);
    }
    if (reason == FL_TREE_REASON_SELECTED || reason == FL_TREE_REASON_OPENED) {
      if (item->is_open()) tree_.recalc_tree();
      tree_.showInMiddle(item);
    }
    // In single-select mode, selecting the header took the selection from the pick, so the pick
    // gets it back here.
    if (pickedItem_ != nullptr) tree_.select(pickedItem_, 0);
    tree_.redraw();
    return;
  }
  const auto* choice = static_cast<const PickerChoice*>(item->user_data());
  if (choice == nullptr) return;
  if (reason == FL_TREE_REASON_SELECTED) {
    // The tree reports the old pick's deselection before or after this one, depending on which
    // lies higher; either way the old row gives up the selection here.
    if (pickedItem_ != nullptr && pickedItem_ != item) tree_.deselect(pickedItem_, 0);
    pickedItem_ = item;
    pickedChoice_ = choice;
    if (hooks_.pickChanged) hooks_.pickChanged(*choice);
  } else if (reason == FL_TREE_REASON_DESELECTED && item == pickedItem_) {
    // Only picking another choice changes the pick: whatever else took the selection, the
    // picked row gets it back.
    tree_.select(item, 0);
  }
}

}  // namespace sorvimend
