#pragma once
// The choice list of the choice view: choice lists as top-level items (bold headers), their
// choices as children, in the order given.
//
// The pick is the selected choice, and only picking another choice changes it: a header never
// becomes selected (clicking it, or pressing Enter or Space on it, reports it to the callback with
// the reason "selected" while the selection stays where it was), and a click below the last row
// or Ctrl+Space takes nothing away. Enter picks the focused choice as Space does; pressing either
// on the picked choice reports it again. Clicks on the scrollbar only scroll.
//
// A label wider than its row is shortened with "…" while it is shown; fullLabel() gives the whole
// text, which the pointer also shows as a tooltip over the row.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include <FL/Fl_Image.H>
#include <FL/Fl_Tree.H>

namespace sorvimend {

struct ChoiceTreeIcons {
  Fl_Image* open = nullptr;   // shown on a closed list
  Fl_Image* close = nullptr;  // shown on an open list
  Fl_Image* upArrow = nullptr;
  Fl_Image* downArrow = nullptr;
};

class ChoiceTree : public Fl_Tree {
 public:
  // Icons are borrowed and must outlive the tree.
  ChoiceTree(int x, int y, int w, int h, Fl_Color selectionColour, Fl_Color knobColour, const ChoiceTreeIcons& icons);

  int handle(int event) override;
  void draw() override;

  // Removes every item. Unlike Fl_Tree::clear the root stays, and no pointer into the removed
  // items survives in the tree.
  void removeAllItems();
  // Removes one item and what it holds.
  void removeItem(Fl_Tree_Item* item);

  // Scrolls the item to the middle of the list. Rows get their positions only while the tree
  // draws, so the scroll happens at the next drawing, after the rows are laid out.
  void showInMiddle(Fl_Tree_Item* item);

  // The item's whole label, also while the row shows it shortened.
  [[nodiscard]] const char* fullLabel(const Fl_Tree_Item* item) const;

  // The row is laid out, within the list's visible area, and none of its lists is closed.
  [[nodiscard]] bool inSight(const Fl_Tree_Item* item) const;

  static bool isListItem(const Fl_Tree_Item* item) { return item != nullptr && item->has_children() != 0; }

  // What a click on a header does: reports it to the callback as "selected", the selection
  // unchanged. False (nothing reported) when the item is no header.
  bool reportHeader(Fl_Tree_Item* item);

 private:
  // Reports the item to the callback with the reason "selected".
  void reportSelected(Fl_Tree_Item* item);
  bool pickFocusedChoice();
  [[nodiscard]] bool onScrollbar() const;
  void focusRowInSight();
  // Fits the labels of the rows in sight to their rows; `shift` is how far the rows will move up
  // before they are drawn. True when a label changed.
  bool fitLabelsInSight(int shift);
  bool fitLabel(Fl_Tree_Item& item, int room);
  void tipForRowUnderPointer();

  bool swallowingClick_ = false;
  Fl_Tree_Item* middleItem_ = nullptr;
  // Whole texts of shortened labels. The pool only grows while the tree lives: the toolkit's
  // tooltip keeps a pointer to the text it shows.
  std::unordered_set<std::string> labelPool_;
  std::unordered_map<const Fl_Tree_Item*, const std::string*> fullLabels_;
};

}  // namespace sorvimend
