#include "ui/views/choice_tree.h"

#include <string_view>

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include "ui/views/elided_text.h"
#include "ui/views/linked_input.h"
#include "ui/views/rounded_scrollbar.h"

namespace sorvimend {
namespace {
constexpr int scrollbarThickness = 24;
// Room kept between a shortened label and the scrollbar or the tree's edge.
constexpr int labelGap = 6;

bool isNavigationKey(int key) {
  return key == FL_Tab || key == FL_Up || key == FL_Down || key == FL_Left || key == FL_Right;
}
}  // namespace

ChoiceTree::ChoiceTree(int x, int y, int w, int h, Fl_Color selectionColour, Fl_Color knobColour,
                       const ChoiceTreeIcons& icons)
    : Fl_Tree(x, y, w, h) {
  end();
  showroot(0);
  connectorstyle(FL_TREE_CONNECTOR_NONE);
  box(FL_FLAT_BOX);
  item_labelfont(FL_HELVETICA);
  item_labelsize(FL_NORMAL_SIZE);
  sortorder(FL_TREE_SORT_NONE);
  selectbox(FL_FLAT_BOX);
  selection_color(selectionColour);
  selectmode(FL_TREE_SELECT_SINGLE);
  if (icons.open != nullptr) openicon(icons.open);
  if (icons.close != nullptr) closeicon(icons.close);
  scrollbar_size(scrollbarThickness);
  when(FL_WHEN_RELEASE);

  // The tree's scroll handler is private: the new bar keeps the old one's callback.
  Fl_Scrollbar* old = _vscroll;
  auto* rounded = new RoundedScrollbar(*old, knobColour, icons.upArrow, icons.downArrow);
  Fl_Group::remove(old);
  delete old;
  Fl_Group::add(rounded);
  _vscroll = rounded;
}

void ChoiceTree::removeAllItems() {
  set_item_focus(nullptr);
  callback_item(nullptr);
  middleItem_ = nullptr;
  fullLabels_.clear();
  if (root() != nullptr) clear_children(root());
}

void ChoiceTree::removeItem(Fl_Tree_Item* item) {
  if (item == nullptr) return;
  if (item == middleItem_) middleItem_ = nullptr;
  for (Fl_Tree_Item* inside = item; inside != nullptr; inside = inside->next()) {
    if (inside != item && inside->depth() <= item->depth()) break;
    fullLabels_.erase(inside);
  }
  remove(item);
}

void ChoiceTree::showInMiddle(Fl_Tree_Item* item) {
  middleItem_ = item;
  redraw();
}

const char* ChoiceTree::fullLabel(const Fl_Tree_Item* item) const {
  if (item == nullptr) return nullptr;
  const auto found = fullLabels_.find(item);
  return found != fullLabels_.end() ? found->second->c_str() : item->label();
}

bool ChoiceTree::inSight(const Fl_Tree_Item* item) const {
  if (item == nullptr || item->h() <= 0) return false;
  for (const Fl_Tree_Item* list = item->parent(); list != nullptr && list->parent() != nullptr; list = list->parent()) {
    if (!list->is_open()) return false;
  }
  return item->y() >= y() && item->y() + item->h() <= y() + h();
}

void ChoiceTree::reportSelected(Fl_Tree_Item* item) {
  callback_item(item);
  callback_reason(FL_TREE_REASON_SELECTED);
  do_callback(this, user_data());
}

bool ChoiceTree::reportHeader(Fl_Tree_Item* item) {
  if (!isListItem(item) || item == root()) return false;
  reportSelected(item);
  return true;
}

bool ChoiceTree::pickFocusedChoice() {
  Fl_Tree_Item* item = get_item_focus();
  if (item == nullptr || item == root() || isListItem(item)) return false;
  // The grey "nothing found" row is no choice.
  if (!item->is_active()) return true;
  if (item->is_selected()) {
    reportSelected(item);
  } else {
    select_only(item, when());
  }
  return true;
}

bool ChoiceTree::onScrollbar() const { return _vscroll->visible() && Fl::event_inside(_vscroll); }

void ChoiceTree::focusRowInSight() {
  Fl_Tree_Item* focused = get_item_focus();
  if (focused != nullptr && inSight(focused)) return;
  Fl_Tree_Item* pick = first_selected_item();
  if (inSight(pick)) {
    set_item_focus(pick);
    return;
  }
  for (Fl_Tree_Item* item = first_visible_item(); item != nullptr; item = next_visible_item(item, FL_Down)) {
    if (inSight(item)) {
      set_item_focus(item);
      return;
    }
  }
  // The rows are not laid out yet (the keys came before the drawing): the pick, which the drawing
  // will bring into sight, else the first row.
  set_item_focus(pick != nullptr ? pick : first_visible_item());
}

int ChoiceTree::handle(int event) {
  switch (event) {
    case FL_PUSH: {
      // The rows reach under the scrollbar: a click there is the scrollbar's, which Fl_Tree
      // hands to it.
      if (onScrollbar()) break;
      Fl_Tree_Item* item = find_clicked();
      if (item == nullptr || !item->is_active()) {
        // Below the last row the toolkit would take the pick away; here nothing changes, not even
        // the keyboard focus.
        swallowingClick_ = true;
        return 1;
      }
      if (Fl::event_button() == FL_LEFT_MOUSE && isListItem(item) && item != root() &&
          item->event_on_collapse_icon(prefs()) == 0) {
        if (Fl::visible_focus()) take_focus();
        set_item_focus(item);
        swallowingClick_ = true;
        reportHeader(item);
        return 1;
      }
      break;
    }
    case FL_DRAG:
      if (swallowingClick_) return 1;
      break;
    case FL_RELEASE:
      if (swallowingClick_) {
        swallowingClick_ = false;
        return 1;
      }
      break;
    case FL_KEYBOARD:
      if (isSubmitKey(Fl::event_key())) {
        if (get_item_focus() == nullptr) set_item_focus(first_visible_item());
        if (reportHeader(get_item_focus()) || pickFocusedChoice()) return 1;
      }
      break;
    case FL_FOCUS: {
      const bool hadRow = get_item_focus() != nullptr;
      const int used = Fl_Tree::handle(event);
      if (isNavigationKey(Fl::event_key())) {
        // Arriving by keyboard: on the pick when no row had the focus yet, and on a row in sight.
        if (!hadRow) set_item_focus(nullptr);
        focusRowInSight();
      }
      return used;
    }
    case FL_ENTER:
    case FL_MOVE:
      tipForRowUnderPointer();
      break;
    default:
      break;
  }
  return Fl_Tree::handle(event);
}

void ChoiceTree::tipForRowUnderPointer() {
  Fl_Tree_Item* item = onScrollbar() ? nullptr : find_clicked();
  const auto found = item != nullptr ? fullLabels_.find(item) : fullLabels_.end();
  const bool shortened = found != fullLabels_.end() && item->label() != nullptr && *found->second != item->label();
  const char* tip = shortened ? found->second->c_str() : nullptr;
  tooltip(tip);
  if (shortened) {
    Fl_Tooltip::enter_area(this, item->x() - x(), item->y() - y(), item->w(), item->h(), tip);
  } else {
    Fl_Tooltip::enter_area(this, 0, 0, w(), h(), nullptr);
  }
}

bool ChoiceTree::fitLabel(Fl_Tree_Item& item, int room) {
  const char* full = fullLabel(&item);
  if (full == nullptr) return false;
  fl_font(item.labelfont(), item.labelsize());
  const std::string shown = elidedToWidth(
      full, room, [](std::string_view text) { return fl_width(text.data(), static_cast<int>(text.size())); });
  if (item.label() != nullptr && shown == item.label()) return false;
  // Copied before the label changes: full may be the label itself.
  if (fullLabels_.find(&item) == fullLabels_.end()) fullLabels_.emplace(&item, &*labelPool_.emplace(full).first);
  item.label(shown.c_str());
  return true;
}

bool ChoiceTree::fitLabelsInSight(int shift) {
  const int right = (_vscroll->visible() ? _vscroll->x() : x() + w() - Fl::box_dx(box())) - labelGap;
  bool changed = false;
  for (Fl_Tree_Item* item = first_visible_item(); item != nullptr; item = next_visible_item(item, FL_Down)) {
    const int top = item->y() - shift;
    if (top >= y() + h()) break;
    if (top + item->h() <= y()) continue;
    if (fitLabel(*item, right - (item->label_x() + prefs().labelmarginleft()))) changed = true;
  }
  return changed;
}

void ChoiceTree::draw() {
  // Drawing is what lays the rows out; a scroll or a shortened label then needs one more pass.
  Fl_Tree::draw();
  int shift = 0;
  if (middleItem_ != nullptr) {
    if (_vscroll->visible()) {
      const int before = static_cast<int>(_vscroll->value());
      show_item_middle(middleItem_);
      shift = static_cast<int>(_vscroll->value()) - before;
    }
    middleItem_ = nullptr;
  }
  if (fitLabelsInSight(shift) || shift != 0) Fl_Tree::draw();
}

}  // namespace sorvimend
