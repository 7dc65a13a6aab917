// Before any toolkit header: X11 defines None as a macro.
#include "resources/resource_access.h"

#include "ui/accessibility/widget_nodes.h"

// The program's widgets before the tree: Fl_Tree.H brings in Xlib, whose macros (Status) clash
// with names in the widget headers.
#include "ui/action_button.h"
#include "ui/main_window.h"
#include "ui/rich_text_view.h"
#include "ui/roadmap_bar.h"
#include "ui/views/choice_box.h"
#include "ui/views/qr_code_box.h"
#include "ui/views/search_input.h"
#include "ui/wait_animation.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <map>

#include "ui/accessibility/plain_text.h"
#include "ui/views/choice_tree.h"

namespace sorvimend::accessibility {
namespace {

using States = std::vector<AtkStateType>;

// Characters of a UTF-8 text and back to bytes, for the toolkit's byte offsets.
int characterCount(const std::string& text) { return static_cast<int>(g_utf8_strlen(text.c_str(), -1)); }
// Clamps the character offset into [0, length] before converting: for "añb" (4 bytes, 3
// characters) offset 2 gives byte 3, and offset 9 gives 4, the end.
int byteOffset(const char* text, int characters) {
  const int count = static_cast<int>(g_utf8_strlen(text, -1));
  characters = std::clamp(characters, 0, count);
  return static_cast<int>(g_utf8_offset_to_pointer(text, characters) - text);
}
// The characters in the first `bytes` bytes: for "añb", byte 3 gives character 2.
int characterOffset(const char* text, int bytes) { return static_cast<int>(g_utf8_pointer_to_offset(text, text + bytes)); }

// An unlabelled widget reads as the empty string, not null.
std::string labelOf(const Fl_Widget* w) { return w->label() != nullptr ? w->label() : std::string(); }

// Widget positions are relative to their window, so they are shifted by the top window's screen
// position; the window itself already has screen coordinates. A widget at (10, 20) in a window at
// (100, 200) reports (110, 220).
ScreenRect screenRectOf(const Fl_Widget* w) {
  const Fl_Window* top = w->top_window();
  if (top == nullptr) return {};
  if (w == top) return {top->x(), top->y(), top->w(), top->h()};
  return {top->x() + w->x(), top->y() + w->y(), w->w(), w->h()};
}

// Gives the window the display's keyboard focus, as a window manager does when the window is
// activated; the toolkit then focuses its first widget that takes focus.
bool activate(Fl_Window* window) {
  // A window that is not shown has no X window to give the focus to, so it is refused.
  if (window == nullptr || !window->shown()) return false;
  window->show();  // raises it
  // XFlush sends the focus request at once instead of leaving it in Xlib's output buffer.
  XSetInputFocus(fl_display, fl_xid(window), RevertToParent, CurrentTime);
  XFlush(fl_display);
  return true;
}

// Deferred presses: an action arrives while GLib dispatches the bridge's D-Bus traffic, and a
// press may open a dialog with a nested loop; it runs from the toolkit's loop instead.
void pressLater(Fl_Widget* widget) {
  // A zero timeout runs on the toolkit's next loop pass. The Fl_Widget_Tracker, freed inside the
  // callback, turns null if the widget is deleted in the meantime, so a button removed before then
  // is not pressed.
  Fl::add_timeout(
      0.0,
      [](void* data) {
        auto* tracker = static_cast<Fl_Widget_Tracker*>(data);
        Fl_Widget* target = tracker->widget();
        delete tracker;
        if (target != nullptr) target->do_callback();
      },
      new Fl_Widget_Tracker(widget));
}

// --- Widget nodes ----------------------------------------------------------------------------

class WidgetNode : public Node {
 public:
  // Watching the pointer makes the toolkit set widget_ to null when the widget is deleted; this is
  // why widget_ is tested against null before the widget is read, and why the destructor releases
  // the watch.
  WidgetNode(Registry& registry, Fl_Widget* widget) : registry_(registry), widget_(widget) {
    Fl::watch_widget_pointer(widget_);
  }
  ~WidgetNode() override { Fl::release_widget_pointer(widget_); }

  [[nodiscard]] Fl_Widget* widget() const { return widget_; }

  // The parent node is the nearest ancestor widget that has a node in the registry; a top-level
  // window, or a widget with no such ancestor, hangs from the application node.
  [[nodiscard]] Node* parent() const override {
    if (widget_ == nullptr) return nullptr;
    if (widget_->parent() == nullptr) return registry_.application();
    // Skip groups a screen reader does not see (none today, but a plain group would be one).
    for (Fl_Widget* p = widget_->parent(); p != nullptr; p = p->parent()) {
      if (Node* node = registry_.nodeOf(p)) return node;
    }
    return registry_.application();
  }

  // A deleted widget reports DEFUNCT alone. Otherwise VISIBLE and SHOWING both follow visible_r(),
  // ENABLED and SENSITIVE follow enabled(), and FOCUSED needs both focusability and the toolkit's
  // focus; subclasses add their own through moreStates.
  void states(States& out) const override {
    if (widget_ == nullptr) {
      out.push_back(ATK_STATE_DEFUNCT);
      return;
    }
    if (widget_->visible_r()) {
      out.push_back(ATK_STATE_VISIBLE);
      out.push_back(ATK_STATE_SHOWING);
    }
    if (enabled()) {
      out.push_back(ATK_STATE_ENABLED);
      out.push_back(ATK_STATE_SENSITIVE);
    }
    if (focusable()) out.push_back(ATK_STATE_FOCUSABLE);
    if (focusable() && Fl::focus() == widget_) out.push_back(ATK_STATE_FOCUSED);
    moreStates(out);
  }

  [[nodiscard]] ScreenRect extents() const override { return widget_ != nullptr ? screenRectOf(widget_) : ScreenRect{}; }

  // Before take_focus, the widget's top window is raised and given the display's focus, unless the
  // widget is that window; the result is take_focus's own.
  bool grabFocus() override {
    if (widget_ == nullptr || !focusable()) return false;
    if (Fl_Window* top = widget_->top_window(); top != nullptr && top != widget_) activate(top);
    return widget_->take_focus() != 0;
  }

 protected:
  // The hooks subclasses override: by default a node is enabled with its ancestors, never
  // focusable and adds no states.
  [[nodiscard]] virtual bool enabled() const { return widget_->active_r() != 0; }
  [[nodiscard]] virtual bool focusable() const { return false; }
  virtual void moreStates(States&) const {}
  // Children that a screen reader sees, in the window's order.
  [[nodiscard]] std::vector<Node*> visibleChildren() const {
    std::vector<Node*> out;
    Fl_Group* group = widget_ != nullptr ? widget_->as_group() : nullptr;
    if (group == nullptr) return out;
    // Only direct children are looked at, hidden ones skipped; a child for which nodeOf returns
    // null is left out together with everything it contains.
    for (int i = 0; i < group->children(); ++i) {
      Fl_Widget* child = group->child(i);
      if (!child->visible()) continue;
      if (Node* node = registry_.nodeOf(child)) out.push_back(node);
    }
    return out;
  }

  Registry& registry_;
  Fl_Widget* widget_;  // watched: null once the widget is deleted
};

// The window that holds this widget, as the program's main window, when it is one.
MainWindow* mainWindowOf(const Fl_Widget* w) {
  // dynamic_cast gives null for any other top window, so the result tells the main window from a
  // dialog.
  return w != nullptr ? dynamic_cast<MainWindow*>(w->top_window()) : nullptr;
}

class WindowNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] unsigned interfaces() const override { return kComponent | kWindow; }
  [[nodiscard]] AtkRole role() const override {
    // The main window is a frame; every other window is a dialog.
    return dynamic_cast<MainWindow*>(widget_) != nullptr ? ATK_ROLE_FRAME : ATK_ROLE_DIALOG;
  }
  [[nodiscard]] std::string name() const override {
    if (widget_ == nullptr) return {};
    if (dynamic_cast<MainWindow*>(widget_) != nullptr) return resourceText(ResourceId::RES_DIA_MSAA_APP_NAME);
    return labelOf(widget_);
  }
  // The main window describes itself by the view it shows (its title and text): a screen reader
  // says it when the window gets the focus, and again when the view changes under that focus.
  [[nodiscard]] std::string description() const override {
    // The title, a line feed, then the view's plain text; a hidden or empty part is left out and
    // the line feed appears only when both are there. plainText runs only when the markup differs
    // from the last one seen, which is what the mutable fields keep.
    auto* window = widget_ != nullptr ? dynamic_cast<MainWindow*>(widget_) : nullptr;
    if (window == nullptr) return {};
    std::string out;
    if (Fl_Box* title = window->titleBox(); title != nullptr && title->visible() && title->label() != nullptr) {
      out = title->label();
    }
    if (window->text().visible()) {
      const std::string& markup = window->text().value();
      if (markup != markup_) {
        markup_ = markup;
        plain_ = plainText(markup);
      }
      if (!out.empty() && !plain_.empty()) out += "\n";
      out += plain_;
    }
    return out;
  }
  [[nodiscard]] std::vector<Node*> children() override { return visibleChildren(); }
  // A window is focused by activation alone; take_focus is not used.
  bool grabFocus() override { return widget_ != nullptr && activate(static_cast<Fl_Window*>(widget_)); }

 protected:
  // Every window is reported as focusable.
  [[nodiscard]] bool focusable() const override { return true; }
  void moreStates(States& out) const override {
    // moreStates is only reached with a live widget, since states returns before it when the
    // widget is gone, so the cast needs no null check.
    auto* window = static_cast<Fl_Window*>(widget_);
    // ACTIVE and BUSY are answered by the registry, MODAL by the window's own flag.
    if (registry_.activeWindow() == window) out.push_back(ATK_STATE_ACTIVE);
    if (window->modal()) out.push_back(ATK_STATE_MODAL);
    if (registry_.busy(window)) out.push_back(ATK_STATE_BUSY);
  }

 private:
  mutable std::string markup_;  // the view text last read, and its plain reading
  mutable std::string plain_;
};

class PanelNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_PANEL; }
  [[nodiscard]] std::vector<Node*> children() override { return visibleChildren(); }
};

class ButtonNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] unsigned interfaces() const override { return kComponent | kAction; }
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_PUSH_BUTTON; }
  [[nodiscard]] std::string name() const override { return widget_ != nullptr ? labelOf(widget_) : std::string(); }
  [[nodiscard]] std::vector<ActionInfo> actions() const override { return {{"click", "Presses the button"}}; }
  // Only action 0 exists; a deleted or disabled button refuses it. The press is queued with
  // pressLater, and true is returned before the callback has run.
  bool doAction(int i) override {
    if (i != 0 || widget_ == nullptr || !enabled()) return false;
    pressLater(widget_);
    return true;
  }

 protected:
  // widget_ is taken to be an ActionButton: makeWidgetNode makes ButtonNodes only for those.
  [[nodiscard]] const ActionButton& button() const { return *static_cast<const ActionButton*>(widget_); }
  // The button's own disabled flag is what the voter meets; the toolkit's activation is not used.
  [[nodiscard]] bool enabled() const override { return !button().disabled() && widget_->active_r(); }
  // Focusable exactly when the widget takes part in keyboard focus (visible_focus).
  [[nodiscard]] bool focusable() const override { return widget_->visible_focus() != 0; }
  void moreStates(States& out) const override {
    if (button().inDefaultState()) out.push_back(ATK_STATE_DEFAULT);
  }
};

// A view text, a dialog's message: the words of the rich text, readable; in the error view the
// text is an alert.
class TextNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] unsigned interfaces() const override { return kComponent | kText; }
  [[nodiscard]] AtkRole role() const override {
    // Only the main window's own view text becomes an alert, and only while the error mark has a
    // width; a dialog's message, or the view text without the mark, is a label.
    MainWindow* window = mainWindowOf(widget_);
    if (window != nullptr && &window->text() == widget_ && window->errorMark().w > 0) return ATK_ROLE_ALERT;
    return ATK_ROLE_LABEL;
  }
  [[nodiscard]] std::string name() const override { return text(); }
  [[nodiscard]] std::string text() const override {
    if (widget_ == nullptr) return {};
    const std::string& markup = static_cast<const RichTextView*>(widget_)->value();
    // As in WindowNode, plainText reruns only when the markup changed since the previous call.
    if (markup != markup_) {
      markup_ = markup;
      plain_ = plainText(markup);
    }
    return plain_;
  }

 protected:
  [[nodiscard]] bool focusable() const override { return widget_->visible_focus() != 0; }
  void moreStates(States& out) const override {
    out.push_back(ATK_STATE_MULTI_LINE);
    out.push_back(ATK_STATE_READ_ONLY);
  }

 private:
  mutable std::string markup_;
  mutable std::string plain_;
};

// A box with a label: the view's title (a heading; in V3 and V7 the verification code), the
// proxy dialog's field labels.
class LabelNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] unsigned interfaces() const override { return kComponent | kText; }
  [[nodiscard]] AtkRole role() const override {
    // The main window's title box is the heading; every other labelled box is a label.
    MainWindow* window = mainWindowOf(widget_);
    return window != nullptr && window->titleBox() == widget_ ? ATK_ROLE_HEADING : ATK_ROLE_LABEL;
  }
  [[nodiscard]] std::string name() const override { return text(); }
  [[nodiscard]] std::string text() const override { return widget_ != nullptr ? labelOf(widget_) : std::string(); }
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> attributes() const override {
    // attributes goes through role(), so the level attribute follows the same test as the heading
    // role.
    if (role() == ATK_ROLE_HEADING) return {{"level", "1"}};
    return {};
  }
};

// A label box placed right above an input names that input (the proxy dialog's fields).
Fl_Widget* labelAbove(const Fl_Widget* input) {
  // A labelled Fl_Box in the same group whose left edge equals the input's and whose bottom
  // touches the input's top: a box at (20, 40), 25 high, names an input at (20, 65). The first
  // match in child order wins.
  const Fl_Group* group = input->parent();
  if (group == nullptr) return nullptr;
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* w = group->child(i);
    if (w == input || dynamic_cast<Fl_Box*>(w) == nullptr || w->label() == nullptr) continue;
    if (w->x() == input->x() && w->y() + w->h() == input->y()) return w;
  }
  return nullptr;
}

// The rich text a password field stands below (the PIN dialog's message).
Fl_Widget* messageOf(const Fl_Widget* input) {
  // The first RichTextView among the input's siblings, wherever it is placed.
  const Fl_Group* group = input->parent();
  if (group == nullptr) return nullptr;
  for (int i = 0; i < group->children(); ++i) {
    if (dynamic_cast<RichTextView*>(group->child(i)) != nullptr) return group->child(i);
  }
  return nullptr;
}

class EntryNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] unsigned interfaces() const override { return kComponent | kText | kEditableText; }
  // A field is a password field exactly when it is an Fl_Secret_Input; the role, the masking of
  // the text and the fall-back to the message all follow that test.
  [[nodiscard]] AtkRole role() const override { return secret() ? ATK_ROLE_PASSWORD_TEXT : ATK_ROLE_ENTRY; }

  [[nodiscard]] std::string name() const override {
    if (widget_ == nullptr) return {};
    // A visible label, or the accessible name a field keeps as its undrawn label.
    if (widget_->label() != nullptr && *widget_->label() != '\0') return widget_->label();
    if (Fl_Widget* label = labelAbove(widget_)) return labelOf(label);
    return {};
  }
  // A label box above wins; only a password field without a label of its own falls back to the
  // group's rich-text message, and anything else is labelled by nothing.
  [[nodiscard]] Node* labelledBy() override {
    if (widget_ == nullptr) return nullptr;
    if (Fl_Widget* label = labelAbove(widget_)) return registry_.nodeOf(label);
    if (secret() && (widget_->label() == nullptr || *widget_->label() == '\0')) {
      if (Fl_Widget* message = messageOf(widget_)) return registry_.nodeOf(message);
    }
    return nullptr;
  }
  // Only the search field carries a placeholder text, taken from the program's resources.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> attributes() const override {
    if (dynamic_cast<SearchInput*>(widget_) != nullptr) {
      return {{"placeholder-text", resourceText(ResourceId::RES_VIEW_V5_LBL_SEARCH)}};
    }
    return {};
  }

  [[nodiscard]] std::string text() const override {
    if (widget_ == nullptr) return {};
    // current() reads a search field's typed text rather than its displayed value, so a shown
    // placeholder is never reported as text.
    const std::string value = current();
    if (!secret()) return value;
    // A password is never read out: one bullet per character.
    std::string masked;
    // Characters, not bytes, are counted, so a multi-byte character still gives a single bullet: a
    // three-character PIN reads as three bullets.
    for (int i = characterCount(value); i > 0; --i) masked += "\u25CF";
    return masked;
  }

  // While the placeholder shows, the caret is reported at 0 and cannot be moved, because the
  // field's value and position then belong to the placeholder, not to text().
  [[nodiscard]] int caret() const override {
    if (widget_ == nullptr || searchPlaceholder()) return 0;
    return characterOffset(input().value(), input().position());
  }

  bool moveCaret(int offset) override {
    if (widget_ == nullptr || searchPlaceholder()) return false;
    // byteOffset clamps the offset, so any out-of-range request lands on the start or the end;
    // mark and cursor are set equal, leaving nothing selected.
    const int at = byteOffset(input().value(), offset);
    input().position(at, at);
    return true;
  }

  bool replaceText(int start, int end, const std::string& with) override {
    if (widget_ == nullptr || !enabled()) return false;
    const std::string old = current();
    // An end below zero or past the text means the text's end, and start is clamped into [0, end]:
    // on "abc", (2, -1) becomes (2, 3) and replaces "c".
    const int count = characterCount(old);
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    if (auto* search = dynamic_cast<SearchInput*>(widget_)) {
      // The placeholder is not text: edits go to what the voter typed, as keys would.
      const int from = byteOffset(old.c_str(), start);
      const int to = byteOffset(old.c_str(), end);
      const std::string updated = old.substr(0, static_cast<std::size_t>(from)) + with + old.substr(static_cast<std::size_t>(to));
      search->searchText(updated.c_str());
      search->do_callback();
      return true;
    }
    Fl_Input& field = input();
    // Through the toolkit's own editing, so that the field's change handler (the input filters,
    // the PIN length check) runs as for typed keys.
    field.replace(byteOffset(field.value(), start), byteOffset(field.value(), end), with.c_str(),
                  static_cast<int>(with.size()));
    return true;
  }

 protected:
  [[nodiscard]] bool focusable() const override { return widget_->visible_focus() != 0; }
  void moreStates(States& out) const override {
    out.push_back(ATK_STATE_EDITABLE);
    out.push_back(ATK_STATE_SINGLE_LINE);
  }

 private:
  [[nodiscard]] Fl_Input& input() const { return *static_cast<Fl_Input*>(widget_); }
  [[nodiscard]] bool secret() const { return dynamic_cast<Fl_Secret_Input*>(widget_) != nullptr; }
  [[nodiscard]] bool searchPlaceholder() const {
    auto* search = dynamic_cast<SearchInput*>(widget_);
    return search != nullptr && search->showingPlaceholder();
  }
  // For an ordinary field the value is taken with its size, so the byte count comes from the input
  // rather than from a terminating zero.
  [[nodiscard]] std::string current() const {
    if (auto* search = dynamic_cast<SearchInput*>(widget_)) return search->searchText();
    return std::string(input().value(), static_cast<std::size_t>(input().size()));
  }
};

class ChoiceBoxNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] unsigned interfaces() const override { return kComponent | kText; }
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_PANEL; }
  [[nodiscard]] std::string name() const override {
    return widget_ != nullptr ? static_cast<ChoiceBox*>(widget_)->title() : std::string();
  }
  // The number in its badge, then the description (or the text that nothing is chosen).
  [[nodiscard]] std::string text() const override {
    if (widget_ == nullptr) return {};
    auto* box = static_cast<ChoiceBox*>(widget_);
    const std::string description = plainText(box->description().value());
    // With number "3" and description "<P>Yes" the text is "3\nYes"; with no number, only the
    // description.
    return box->number().empty() ? description : box->number() + "\n" + description;
  }
  // The description repeats the text; plainText runs anew on each call, with no cache as in
  // TextNode.
  [[nodiscard]] std::string description() const override { return text(); }
};

class QrCodeNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] unsigned interfaces() const override { return kComponent | kImage | kText; }
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_IMAGE; }
  [[nodiscard]] std::string name() const override { return resourceText(ResourceId::RES_DIA_MSAA_QR_CODE); }
  // The verification text the code carries, for a second device or a braille display.
  [[nodiscard]] std::string text() const override {
    return widget_ != nullptr ? static_cast<QrCodeBox*>(widget_)->encodedText() : std::string();
  }
  // Both the image description and the text are the encoded text, read from the widget on each
  // call.
  [[nodiscard]] std::string imageDescription() const override { return text(); }
};

class AnimationNode final : public WidgetNode {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_ANIMATION; }

 protected:
  void moreStates(States& out) const override {
    // BUSY follows the registry's busy test for the animation's top window, the same test
    // WindowNode uses.
    if (widget_->top_window() != nullptr && registry_.busy(widget_->top_window())) out.push_back(ATK_STATE_BUSY);
  }
};

// --- The roadmap bar: a list of the four stages, the current one selected -------------------

class RoadmapNode;

// A stage is not a widget: it keeps its bar node by reference and its index, reads everything
// through the bar, and reports DEFUNCT once the bar's widget is gone.
class StageNode final : public Node {
 public:
  StageNode(RoadmapNode& bar, std::size_t index) : bar_(bar), index_(index) {}
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_LIST_ITEM; }
  [[nodiscard]] std::string name() const override;
  void states(States& out) const override;
  [[nodiscard]] Node* parent() const override;
  [[nodiscard]] ScreenRect extents() const override;

 private:
  RoadmapNode& bar_;
  std::size_t index_;
};

class RoadmapNode final : public WidgetNode {
 public:
  RoadmapNode(Registry& registry, Fl_Widget* widget) : WidgetNode(registry, widget) {}
  [[nodiscard]] unsigned interfaces() const override { return kComponent | kSelection; }
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_LIST; }
  // The bar is named by the stage the voter is at; after the last stage, by the last one.
  [[nodiscard]] std::string name() const override {
    if (widget_ == nullptr || bar().stageCount() == 0) return {};
    // The stage index is clamped into [0, count - 1]: with four stages, a stage of -1 names stage
    // 0 and a stage of 4 names stage 3.
    return stageLabel(std::min<std::size_t>(static_cast<std::size_t>(std::max(bar().stage(), 0)), bar().stageCount() - 1));
  }
  [[nodiscard]] std::vector<Node*> children() override {
    if (widget_ == nullptr) return {};
    while (stages_.size() < bar().stageCount()) stages_.push_back(std::make_unique<StageNode>(*this, stages_.size()));
    std::vector<Node*> out;
    for (std::size_t i = 0; i < bar().stageCount(); ++i) out.push_back(stages_[i].get());
    return out;
  }
  // Only the current stage counts as selected; selectChild and clearSelection keep Node's
  // refusals.
  [[nodiscard]] bool childSelected(int i) override { return widget_ != nullptr && i == bar().stage(); }

  [[nodiscard]] const RoadmapBar& bar() const { return *static_cast<const RoadmapBar*>(widget_); }
  [[nodiscard]] bool alive() const { return widget_ != nullptr; }
  [[nodiscard]] std::string stageLabel(std::size_t i) const;

 private:
  std::vector<std::unique_ptr<StageNode>> stages_;
};

std::string RoadmapNode::stageLabel(std::size_t i) const {
  static constexpr ResourceId kLabels[] = {ResourceId::RES_ROADMAP_STATE_0, ResourceId::RES_ROADMAP_STATE_1,
                                           ResourceId::RES_ROADMAP_STATE_2, ResourceId::RES_ROADMAP_STATE_3};
  // An index past the four labels gives an empty name.
  return i < std::size(kLabels) ? resourceText(kLabels[i]) : std::string();
}

std::string StageNode::name() const { return bar_.alive() ? bar_.stageLabel(index_) : std::string(); }

void StageNode::states(States& out) const {
  if (!bar_.alive()) {
    out.push_back(ATK_STATE_DEFUNCT);
    return;
  }
  out.push_back(ATK_STATE_VISIBLE);
  // VISIBLE is reported for every stage of a live bar; SHOWING follows the bar's visible_r.
  if (bar_.bar().visible_r()) out.push_back(ATK_STATE_SHOWING);
  out.push_back(ATK_STATE_ENABLED);
  out.push_back(ATK_STATE_SELECTABLE);
  const int current = bar_.bar().stage();
  // With stage 2 current, stages 0 and 1 are CHECKED, stage 2 SELECTED, and stage 3 neither.
  if (static_cast<int>(index_) == current) out.push_back(ATK_STATE_SELECTED);
  // A passed stage carries a tick.
  if (static_cast<int>(index_) < current) out.push_back(ATK_STATE_CHECKED);
}

// The bar node owns its stages in stages_, so this reference stays valid for the stage's whole
// life.
Node* StageNode::parent() const { return &bar_; }

ScreenRect StageNode::extents() const {
  if (!bar_.alive()) return {};
  ScreenRect r = bar_.extents();
  const std::size_t count = bar_.bar().stageCount();
  if (count == 0) return r;
  // The bar is split into equal slices by integer division: a 403-pixel bar with four stages gives
  // slices of 100 at x, x + 100, x + 200 and x + 300, and the remaining 3 pixels belong to no
  // stage.
  const int width = r.w / static_cast<int>(count);
  return {r.x + width * static_cast<int>(index_), r.y, width, r.h};
}

// --- The choice tree --------------------------------------------------------------------------

class TreeNode;

// Owned by its TreeNode's map and made only through itemNode; it keeps the raw item pointer and
// checks it through item() before each use.
class TreeItemNode final : public Node {
 public:
  TreeItemNode(TreeNode& tree, Fl_Tree_Item* item) : tree_(tree), item_(item) {}
  [[nodiscard]] unsigned interfaces() const override;
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_TREE_ITEM; }
  [[nodiscard]] std::string name() const override;
  void states(States& out) const override;
  [[nodiscard]] Node* parent() const override;
  [[nodiscard]] std::vector<Node*> children() override;
  [[nodiscard]] ScreenRect extents() const override;
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> attributes() const override;
  [[nodiscard]] std::vector<ActionInfo> actions() const override;
  bool doAction(int i) override;
  [[nodiscard]] bool childSelected(int i) override;
  bool selectChild(int i) override;
  bool clearSelection() override;
  bool grabFocus() override;

  // Null once the item left the tree.
  [[nodiscard]] Fl_Tree_Item* item() const;

 private:
  [[nodiscard]] bool isList() const;
  bool pick();

  TreeNode& tree_;
  Fl_Tree_Item* item_;
};

// Besides being the tree's widget node it answers the TreeNodeHooks calls: dropping every item
// node after a rebuild, and turning the tree's selected or focused item into a node.
class TreeNode final : public WidgetNode, public TreeNodeHooks {
 public:
  using WidgetNode::WidgetNode;
  [[nodiscard]] AtkRole role() const override { return ATK_ROLE_TREE; }
  // The search field keeps the list's accessible name, which says whether it is filtered.
  [[nodiscard]] std::string name() const override {
    if (widget_ == nullptr) return {};
    if (SearchInput* search = searchField()) return labelOf(search);
    // With no visible search field in the window, a fixed unfiltered name is used.
    return resourceText(ResourceId::RES_DIA_MSAA_CHOICES_UNFILTERED);
  }
  [[nodiscard]] std::string description() const override {
    return resourceText(ResourceId::RES_DIA_MSAA_CHOICES_LIST);
  }
  [[nodiscard]] std::vector<Node*> children() override {
    std::vector<Node*> out;
    if (widget_ == nullptr || tree().root() == nullptr) return out;
    Fl_Tree_Item* root = tree().root();
    // Only the root's direct children, the lists, are the tree's children; the choices hang from
    // their list nodes.
    for (int i = 0; i < root->children(); ++i) out.push_back(itemNode(root->child(i)));
    return out;
  }

  // Every TreeItemNode is destroyed, so item nodes looked up before a rebuild must not be used
  // afterwards; itemNode makes new ones on demand.
  void itemsRebuilt() override { items_.clear(); }
  Node* selectedItem() override {
    if (widget_ == nullptr) return nullptr;
    Fl_Tree_Item* selected = tree().first_selected_item();
    return selected != nullptr ? itemNode(selected) : nullptr;
  }
  Node* focusedItem() override {
    // Only while the tree itself has the toolkit's focus, and only for an item still in the tree.
    if (widget_ == nullptr || Fl::focus() != widget_) return nullptr;
    Fl_Tree_Item* focused = tree().get_item_focus();
    return focused != nullptr && holds(focused) ? itemNode(focused) : nullptr;
  }

  [[nodiscard]] ChoiceTree& tree() const { return *static_cast<ChoiceTree*>(widget_); }
  [[nodiscard]] bool alive() const { return widget_ != nullptr; }
  // operator[] inserts an empty slot for a new item, which is then filled, so each item gets at
  // most one node until the next rebuild.
  Node* itemNode(Fl_Tree_Item* item) {
    std::unique_ptr<TreeItemNode>& node = items_[item];
    if (!node) node = std::make_unique<TreeItemNode>(*this, item);
    return node.get();
  }
  // Whether the item is still one of the tree's lists or choices (items are freed on a rebuild).
  [[nodiscard]] bool holds(const Fl_Tree_Item* item) const {
    if (widget_ == nullptr || tree().root() == nullptr) return false;
    const Fl_Tree_Item* root = tree().root();
    for (int i = 0; i < root->children(); ++i) {
      const Fl_Tree_Item* list = root->child(i);
      if (list == item) return true;
      for (int j = 0; j < list->children(); ++j) {
        if (list->child(j) == item) return true;
      }
    }
    return false;
  }

 protected:
  [[nodiscard]] bool focusable() const override { return widget_->visible_focus() != 0; }
  void moreStates(States& out) const override { out.push_back(ATK_STATE_MANAGES_DESCENDANTS); }

 private:
  // Searches the tree's window recursively through visible widgets only, so a hidden search field
  // leaves the tree with the unfiltered name.
  [[nodiscard]] SearchInput* searchField() const {
    Fl_Window* window = widget_->window();
    return window != nullptr ? findSearch(window) : nullptr;
  }
  static SearchInput* findSearch(Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
      Fl_Widget* w = group->child(i);
      if (!w->visible()) continue;
      if (auto* search = dynamic_cast<SearchInput*>(w)) return search;
      if (Fl_Group* inner = w->as_group()) {
        if (SearchInput* found = findSearch(inner)) return found;
      }
    }
    return nullptr;
  }

  std::unordered_map<Fl_Tree_Item*, std::unique_ptr<TreeItemNode>> items_;
};

// holds compares the stored pointer with the tree's current lists and choices; once the item is
// gone this gives null, and the node reports DEFUNCT, an empty name and no children.
Fl_Tree_Item* TreeItemNode::item() const { return tree_.holds(item_) ? item_ : nullptr; }

// A list is an item directly under the root that ChoiceTree also classes as a list item.
bool TreeItemNode::isList() const {
  Fl_Tree_Item* i = item();
  return i != nullptr && i->parent() == tree_.tree().root() && ChoiceTree::isListItem(i);
}

unsigned TreeItemNode::interfaces() const { return kComponent | kAction | kSelection; }

std::string TreeItemNode::name() const {
  Fl_Tree_Item* i = item();
  return i != nullptr && i->label() != nullptr ? i->label() : std::string();
}

void TreeItemNode::states(States& out) const {
  Fl_Tree_Item* i = item();
  if (i == nullptr) {
    out.push_back(ATK_STATE_DEFUNCT);
    return;
  }
  // Shown needs both the item and the tree to be visible.
  const bool shown = i->visible_r() != 0 && tree_.tree().visible_r();
  if (shown) {
    out.push_back(ATK_STATE_VISIBLE);
    out.push_back(ATK_STATE_SHOWING);
  }
  if (i->is_active()) {
    out.push_back(ATK_STATE_ENABLED);
    out.push_back(ATK_STATE_SENSITIVE);
  }
  out.push_back(ATK_STATE_TRANSIENT);
  // A list can expand; a choice is selectable only when it carries user data; an item that is
  // neither gets no expansion or selection states.
  if (isList()) {
    out.push_back(ATK_STATE_EXPANDABLE);
    if (i->is_open()) out.push_back(ATK_STATE_EXPANDED);
  } else if (i->user_data() != nullptr) {
    out.push_back(ATK_STATE_SELECTABLE);
    if (i->is_selected()) out.push_back(ATK_STATE_SELECTED);
  }
  out.push_back(ATK_STATE_FOCUSABLE);
  if (Fl::focus() == &tree_.tree() && tree_.tree().get_item_focus() == i) out.push_back(ATK_STATE_FOCUSED);
}

Node* TreeItemNode::parent() const {
  Fl_Tree_Item* i = item();
  // A list, and an item no longer in the tree, hang from the tree node; a choice hangs from its
  // list's node.
  if (i == nullptr || i->parent() == tree_.tree().root()) return &tree_;
  return tree_.itemNode(i->parent());
}

std::vector<Node*> TreeItemNode::children() {
  std::vector<Node*> out;
  Fl_Tree_Item* i = item();
  if (i == nullptr || !isList()) return out;
  for (int c = 0; c < i->children(); ++c) out.push_back(tree_.itemNode(i->child(c)));
  return out;
}

ScreenRect TreeItemNode::extents() const {
  Fl_Tree_Item* i = item();
  if (i == nullptr || !i->visible_r()) return {};
  const ScreenRect t = tree_.extents();
  const Fl_Window* top = tree_.tree().top_window();
  const int ox = top != nullptr ? top->x() : 0;
  const int oy = top != nullptr ? top->y() : 0;
  // The item's position is where it was last drawn; clip it to the tree.
  ScreenRect r{ox + i->x(), oy + i->y(), i->w(), i->h()};
  // Clipped vertically only: an item drawn at y 90, 30 high, in a tree spanning y 100 to 200 gives
  // y 100, height 20.
  const int bottom = std::min(r.y + r.h, t.y + t.h);
  r.y = std::max(r.y, t.y);
  r.h = std::max(0, bottom - r.y);
  return r;
}

std::vector<std::pair<std::string, std::string>> TreeItemNode::attributes() const {
  // Lists are level 1, choices level 2.
  return {{"level", isList() ? "1" : "2"}};
}

std::vector<ActionInfo> TreeItemNode::actions() const {
  if (isList()) return {{"expand or contract", "Opens or closes the list"}};
  return {{"activate", "Picks the choice"}};
}

// A list opens and closes, a choice is picked, both as a click on the item does.
bool TreeItemNode::doAction(int index) {
  Fl_Tree_Item* i = item();
  if (index != 0 || i == nullptr || !i->is_active()) return false;
  // For a list the tree's callback runs with the item and a SELECTED reason set first, so its
  // handler sees what a click on the list gives; the tree itself is not changed here.
  if (isList()) {
    ChoiceTree& t = tree_.tree();
    t.callback_item(i);
    t.callback_reason(FL_TREE_REASON_SELECTED);
    t.do_callback(&t, t.user_data());
    return true;
  }
  return pick();
}

// Focuses the item and makes it the tree's only selection; select_only, with its callback on, is
// skipped when the item is already selected.
bool TreeItemNode::pick() {
  Fl_Tree_Item* i = item();
  if (i == nullptr || i->user_data() == nullptr || !i->is_active()) return false;
  ChoiceTree& t = tree_.tree();
  t.set_item_focus(i);
  if (!i->is_selected()) t.select_only(i, 1);
  return true;
}

bool TreeItemNode::childSelected(int index) {
  // Indexes count the node's children; on a choice, which has none, every index is refused.
  std::vector<Node*> list = children();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return false;
  Fl_Tree_Item* child = static_cast<TreeItemNode*>(list[static_cast<std::size_t>(index)])->item();
  return child != nullptr && child->is_selected();
}

bool TreeItemNode::selectChild(int index) {
  std::vector<Node*> list = children();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return false;
  return static_cast<TreeItemNode*>(list[static_cast<std::size_t>(index)])->pick();
}

// Taking the pick back, as a voter can with the keyboard's toggle.
bool TreeItemNode::clearSelection() {
  // Deselects each selected child with the callback on; returns true even when nothing was
  // selected, and on a choice, which has no children, changes nothing.
  for (Node* child : children()) {
    Fl_Tree_Item* c = static_cast<TreeItemNode*>(child)->item();
    if (c != nullptr && c->is_selected()) tree_.tree().deselect(c, 1);
  }
  return true;
}

bool TreeItemNode::grabFocus() {
  Fl_Tree_Item* i = item();
  if (i == nullptr) return false;
  // The tree takes the toolkit's focus and the item the tree's own focus; the redraw shows the
  // moved focus box.
  tree_.tree().take_focus();
  tree_.tree().set_item_focus(i);
  tree_.tree().redraw();
  return true;
}

}  // namespace

// --- Registry helpers ------------------------------------------------------------------------

bool exposable(Fl_Widget* w) {
  // Scrollbars are ruled out first, then the known widget kinds are accepted, then labelled boxes,
  // and finally any remaining group, which becomes a panel; any other widget gets no node.
  if (w == nullptr) return false;
  if (dynamic_cast<Fl_Scrollbar*>(w) != nullptr) return false;
  if (dynamic_cast<Fl_Window*>(w) != nullptr || dynamic_cast<ActionButton*>(w) != nullptr ||
      dynamic_cast<RichTextView*>(w) != nullptr || dynamic_cast<Fl_Input*>(w) != nullptr ||
      dynamic_cast<RoadmapBar*>(w) != nullptr || dynamic_cast<ChoiceTree*>(w) != nullptr ||
      dynamic_cast<ChoiceBox*>(w) != nullptr || dynamic_cast<QrCodeBox*>(w) != nullptr ||
      dynamic_cast<WaitAnimation*>(w) != nullptr) {
    return true;
  }
  // Boxes: only those that say something (dividers and decorative pictures are not read).
  if (dynamic_cast<Fl_Box*>(w) != nullptr) return w->label() != nullptr && *w->label() != '\0';
  return w->as_group() != nullptr;
}

// The checks run from the specific kinds down to Fl_Box and the panel, so a window, itself a
// group, becomes a WindowNode and not a panel.
std::unique_ptr<Node> makeWidgetNode(Registry& registry, Fl_Widget* w) {
  if (!exposable(w)) return nullptr;
  if (dynamic_cast<Fl_Window*>(w) != nullptr) return std::make_unique<WindowNode>(registry, w);
  if (dynamic_cast<ActionButton*>(w) != nullptr) return std::make_unique<ButtonNode>(registry, w);
  if (dynamic_cast<RichTextView*>(w) != nullptr) return std::make_unique<TextNode>(registry, w);
  if (dynamic_cast<Fl_Input*>(w) != nullptr) return std::make_unique<EntryNode>(registry, w);
  if (dynamic_cast<RoadmapBar*>(w) != nullptr) return std::make_unique<RoadmapNode>(registry, w);
  if (dynamic_cast<ChoiceTree*>(w) != nullptr) return std::make_unique<TreeNode>(registry, w);
  if (dynamic_cast<ChoiceBox*>(w) != nullptr) return std::make_unique<ChoiceBoxNode>(registry, w);
  if (dynamic_cast<QrCodeBox*>(w) != nullptr) return std::make_unique<QrCodeNode>(registry, w);
  if (dynamic_cast<WaitAnimation*>(w) != nullptr) return std::make_unique<AnimationNode>(registry, w);
  if (dynamic_cast<Fl_Box*>(w) != nullptr) return std::make_unique<LabelNode>(registry, w);
  return std::make_unique<PanelNode>(registry, w);
}

// Null for nodes not bound to a widget (stages, tree items, the application) and for a node whose
// widget was deleted.
Fl_Widget* widgetOf(Node* node) {
  auto* widgetNode = dynamic_cast<WidgetNode*>(node);
  return widgetNode != nullptr ? widgetNode->widget() : nullptr;
}

std::string ApplicationNode::name() const { return resourceText(ResourceId::RES_DIA_MSAA_APP_NAME); }

// Collects the shown top-level windows, drops from order_ those no longer shown, then appends new
// ones walking the toolkit's list from its end, so a window keeps its place when another is
// raised. With order_ {main} and the toolkit's list {dialog, main}, order_ becomes {main, dialog}.
std::vector<Fl_Window*> ApplicationNode::windows() {
  std::vector<Fl_Window*> shown;
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
    if (w->parent() == nullptr && w->visible()) shown.push_back(w);
  }
  // Keep the order in which the windows first appeared; forget those that went.
  order_.erase(std::remove_if(order_.begin(), order_.end(),
                              [&](Fl_Window* w) { return std::find(shown.begin(), shown.end(), w) == shown.end(); }),
               order_.end());
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    if (std::find(order_.begin(), order_.end(), *it) == order_.end()) order_.push_back(*it);
  }
  return order_;
}

// Windows the registry gives no node for are left out.
std::vector<Node*> ApplicationNode::children() {
  std::vector<Node*> out;
  for (Fl_Window* w : windows()) {
    if (Node* node = registry_.nodeOf(w)) out.push_back(node);
  }
  return out;
}

}  // namespace sorvimend::accessibility
