#pragma once
// The nodes behind the program's widgets: which role, name, states, text and actions each kind
// of widget shows a screen reader. They read the widgets live; the registry (the bridge) makes
// one node per widget and finds the node of a parent or child.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/accessibility/node.h"

class Fl_Widget;
class Fl_Window;
class Fl_Tree_Item;

namespace sorvimend::accessibility {

class Registry {
 public:
  virtual ~Registry() = default;
  // The node of a widget, made on first use; null for widgets a screen reader does not see
  // (scrollbars, dividers, decorative pictures) and for hidden ones.
  virtual Node* nodeOf(Fl_Widget* widget) = 0;
  virtual Node* application() = 0;
  // The window that has the keyboard, or the modal one.
  [[nodiscard]] virtual Fl_Window* activeWindow() const = 0;
  [[nodiscard]] virtual bool busy(const Fl_Window* window) const = 0;
};

// Whether a screen reader sees this widget at all (visible or not).
[[nodiscard]] bool exposable(Fl_Widget* widget);

// A node for one widget, chosen by the widget's kind.
std::unique_ptr<Node> makeWidgetNode(Registry& registry, Fl_Widget* widget);

// A widget node's widget; null once the widget has been deleted.
[[nodiscard]] Fl_Widget* widgetOf(Node* node);

// The program: its shown windows, oldest first.
class ApplicationNode final : public Node {
 public:
  explicit ApplicationNode(Registry& registry) : registry_(registry) {}
  [[nodiscard]] unsigned interfaces() const override { return 0; }
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_APPLICATION; }
  [[nodiscard]] std::string name() const override;
  void states(std::vector<AtkStateType>&) const override {}
  [[nodiscard]] Node* parent() const override { return nullptr; }
  [[nodiscard]] std::vector<Node*> children() override;
  // The shown windows, oldest first (the toolkit's own list changes order with the focus).
  std::vector<Fl_Window*> windows();

 private:
  Registry& registry_;
  std::vector<Fl_Window*> order_;
};

// Tree-specific hooks the bridge uses to follow the choice tree.
class TreeNodeHooks {
 public:
  virtual ~TreeNodeHooks() = default;
  // The list was rebuilt: every item node goes.
  virtual void itemsRebuilt() = 0;
  // The node of the picked choice and of the item with the keyboard focus (made when needed).
  virtual Node* selectedItem() = 0;
  virtual Node* focusedItem() = 0;
};

}  // namespace sorvimend::accessibility
