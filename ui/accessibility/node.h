#pragma once
// One object a screen reader sees: a widget, a stage of the roadmap, an item of the choice tree,
// or the application. A Node answers from the live widgets each time it is asked; its ATK object
// (the GObject the AT-SPI bridge exports) is made on first use and forwards every ATK call here.
// When the node goes (its widget was deleted, its list rebuilt) the ATK object stays valid for
// whoever still holds it and reports itself defunct.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <atk/atk.h>

namespace sorvimend::accessibility {

// The ATK interfaces an object implements besides AtkObject; fixed for the node's life.
enum Interface : unsigned {
  kComponent = 1u << 0,
  kAction = 1u << 1,
  kText = 1u << 2,
  kEditableText = 1u << 3,
  kSelection = 1u << 4,
  kImage = 1u << 5,
  kWindow = 1u << 6,
};

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct ActionInfo {
  const char* name;
  const char* description;
};

class Node {
 public:
  Node() = default;
  virtual ~Node();
  Node(const Node&) = delete;  // the ATK object points back at this node
  Node& operator=(const Node&) = delete;

  // The ATK object, made on first use; borrowed (the node keeps one reference).
  AtkObject* atk();
  [[nodiscard]] bool hasAtk() const { return atk_ != nullptr; }
  // Unique for the run: tells a node apart from a later one made at the same address.
  [[nodiscard]] std::uint64_t serial() const { return serial_; }

  [[nodiscard]] virtual unsigned interfaces() const { return kComponent; }
  [[nodiscard]] virtual AtkRole role() const = 0;
  [[nodiscard]] virtual std::string name() const { return {}; }
  [[nodiscard]] virtual std::string description() const { return {}; }
  virtual void states(std::vector<AtkStateType>& out) const = 0;
  [[nodiscard]] virtual Node* parent() const = 0;
  // Live: computed from the widgets on every call.
  [[nodiscard]] virtual std::vector<Node*> children() { return {}; }
  [[nodiscard]] virtual ScreenRect extents() const { return {}; }
  [[nodiscard]] virtual std::vector<std::pair<std::string, std::string>> attributes() const { return {}; }
  // Objects whose text names this one (AtkRelation labelled-by).
  [[nodiscard]] virtual Node* labelledBy() { return nullptr; }
  virtual bool grabFocus() { return false; }

  // Text (kText): the whole text in UTF-8; offsets elsewhere are in characters.
  [[nodiscard]] virtual std::string text() const { return {}; }
  [[nodiscard]] virtual int caret() const { return 0; }
  virtual bool moveCaret(int) { return false; }
  // Editable text (kEditableText): replaces characters [start, end) with `with`.
  virtual bool replaceText(int, int, const std::string&) { return false; }

  // Actions (kAction).
  [[nodiscard]] virtual std::vector<ActionInfo> actions() const { return {}; }
  virtual bool doAction(int) { return false; }

  // Selection among the children (kSelection).
  [[nodiscard]] virtual bool childSelected(int) { return false; }
  virtual bool selectChild(int) { return false; }
  virtual bool clearSelection() { return false; }

  // Image (kImage).
  [[nodiscard]] virtual std::string imageDescription() const { return {}; }

  // Index among the parent's children, -1 when not there (any more).
  [[nodiscard]] int indexInParent() const;
  // Text caches for the const char* ATK returns; valid until the next call.
  const char* cachedName();
  const char* cachedDescription();
  const char* cachedImageDescription();

 private:
  static std::uint64_t nextSerial();
  const std::uint64_t serial_ = nextSerial();
  AtkObject* atk_ = nullptr;
  std::string name_;
  std::string description_;
  std::string imageDescription_;
};

// The application object: atk_get_root() answers with it.
void setRoot(Node* root);

}  // namespace sorvimend::accessibility
