// The GObject side of a Node: one ATK object type per combination of interfaces, each call
// forwarded to the node, defaults once the node is gone.

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "ui/accessibility/node.h"

namespace sorvimend::accessibility {
namespace {

// This is the instance layout of every shell type: the AtkObject parent comes first, as GObject
// requires, followed by the node it speaks for. node becomes null when the Node is destroyed, and
// each callback that reads the node checks for that.
struct Shell {
  AtkObject parent;
  Node* node;
};
struct ShellClass {
  AtkObjectClass parent;
};

GType shellBaseType();

// Reads the node through a plain cast, so it is meant only for objects of the shell types; a null
// object and a destroyed node both give null.
Node* nodeOf(gpointer object) {
  if (object == nullptr) return nullptr;
  return reinterpret_cast<Shell*>(object)->node;
}

// The node whose ATK object getRoot returns; setRoot sets it.
Node* root = nullptr;

// --- AtkObject -------------------------------------------------------------------------------

const gchar* getName(AtkObject* object) {
  Node* node = nodeOf(object);
  return node != nullptr ? node->cachedName() : nullptr;
}

const gchar* getDescription(AtkObject* object) {
  Node* node = nodeOf(object);
  return node != nullptr ? node->cachedDescription() : nullptr;
}

AtkObject* getParent(AtkObject* object) {
  Node* node = nodeOf(object);
  Node* parent = node != nullptr ? node->parent() : nullptr;
  return parent != nullptr ? parent->atk() : nullptr;
}

gint childCount(AtkObject* object) {
  Node* node = nodeOf(object);
  return node != nullptr ? static_cast<gint>(node->children().size()) : 0;
}

// children() returns a fresh copy each time, and the child's ATK object is created on its first
// request. The returned object carries a new reference that the caller releases, as ref_child
// requires.
AtkObject* refChild(AtkObject* object, gint i) {
  Node* node = nodeOf(object);
  if (node == nullptr || i < 0) return nullptr;
  std::vector<Node*> children = node->children();
  if (static_cast<std::size_t>(i) >= children.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(i)]->atk()));
}

gint indexInParent(AtkObject* object) {
  Node* node = nodeOf(object);
  return node != nullptr ? node->indexInParent() : -1;
}

AtkRole getRole(AtkObject* object) {
  Node* node = nodeOf(object);
  return node != nullptr ? node->role() : ATK_ROLE_INVALID;
}

AtkStateSet* refStateSet(AtkObject* object) {
  // A destroyed node reports only DEFUNCT, so a tool still holding the object sees that it is
  // gone; otherwise the node's own states are copied in.
  AtkStateSet* set = atk_state_set_new();
  Node* node = nodeOf(object);
  if (node == nullptr) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  std::vector<AtkStateType> states;
  node->states(states);
  for (AtkStateType s : states) atk_state_set_add_state(set, s);
  return set;
}

AtkRelationSet* refRelationSet(AtkObject* object) {
  // Only the labelled-by relation is exported, with the label node as its single target; the set
  // keeps its own reference to the relation, so the local one is dropped.
  AtkRelationSet* set = atk_relation_set_new();
  Node* node = nodeOf(object);
  if (node == nullptr) return set;
  if (Node* label = node->labelledBy()) {
    AtkObject* targets[] = {label->atk()};
    AtkRelation* relation = atk_relation_new(targets, 1, ATK_RELATION_LABELLED_BY);
    atk_relation_set_add(set, relation);
    g_object_unref(relation);
  }
  return set;
}

AtkAttributeSet* getAttributes(AtkObject* object) {
  // Each attribute's name and value is copied with g_strdup into a GSList that the caller owns and
  // frees; a node with no attributes gives null, which is the empty list.
  Node* node = nodeOf(object);
  if (node == nullptr) return nullptr;
  AtkAttributeSet* set = nullptr;
  for (const auto& [key, value] : node->attributes()) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(key.c_str());
    attribute->value = g_strdup(value.c_str());
    set = g_slist_append(set, attribute);
  }
  return set;
}

void classInit(gpointer klass, gpointer) {
  // Installs the AtkObject methods on the base shell class; the subtypes for each combination of
  // interfaces register no class_init of their own and inherit these.
  auto* c = static_cast<AtkObjectClass*>(klass);
  c->get_name = getName;
  c->get_description = getDescription;
  c->get_parent = getParent;
  c->get_n_children = childCount;
  c->ref_child = refChild;
  c->get_index_in_parent = indexInParent;
  c->get_role = getRole;
  c->ref_state_set = refStateSet;
  c->ref_relation_set = refRelationSet;
  c->get_attributes = getAttributes;
}

// --- AtkComponent ----------------------------------------------------------------------------

ScreenRect extentsIn(Node* node, AtkCoordType coords) {
  // Screen coordinates come straight from the node. For window coordinates the origin is the
  // nearest ancestor with the window interface; for parent coordinates it is the direct parent.
  ScreenRect r = node->extents();
  if (coords == ATK_XY_SCREEN) return r;
  // Window and parent coordinates: relative to the top-level window or the parent's extents.
  Node* origin = node->parent();
  if (coords == ATK_XY_WINDOW) {
    while (origin != nullptr && !(origin->interfaces() & kWindow)) origin = origin->parent();
  }
  // When there is no origin or the origin has the application role, the screen values are kept.
  // For example, a node at screen (120, 80) in a window at (100, 50) is at (20, 30) in window
  // coordinates.
  if (origin != nullptr && origin->role() != ATK_ROLE_APPLICATION) {
    const ScreenRect o = origin->extents();
    r.x -= o.x;
    r.y -= o.y;
  }
  return r;
}

void getExtents(AtkComponent* component, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
  Node* node = nodeOf(component);
  // With no node, every requested output is 0.
  ScreenRect r = node != nullptr ? extentsIn(node, coords) : ScreenRect{};
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (w) *w = r.w;
  if (h) *h = r.h;
}

gboolean grabFocus(AtkComponent* component) {
  Node* node = nodeOf(component);
  return node != nullptr && node->grabFocus();
}

void componentInit(gpointer iface, gpointer) {
  auto* i = static_cast<AtkComponentIface*>(iface);
  i->get_extents = getExtents;
  i->grab_focus = grabFocus;
}

// --- AtkAction -------------------------------------------------------------------------------

gboolean doAction(AtkAction* action, gint i) {
  Node* node = nodeOf(action);
  return node != nullptr && node->doAction(i);
}

gint actionCount(AtkAction* action) {
  Node* node = nodeOf(action);
  return node != nullptr ? static_cast<gint>(node->actions().size()) : 0;
}

const ActionInfo* actionAt(AtkAction* action, gint i) {
  Node* node = nodeOf(action);
  // The node's action list is copied into a vector per thread, so the returned pointer outlives
  // this call until the next actionAt on the same thread.
  if (node == nullptr || i < 0) return nullptr;
  // Action names are string literals: pointing into the temporary vector's entries is safe.
  static thread_local std::vector<ActionInfo> list;
  list = node->actions();
  return static_cast<std::size_t>(i) < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}

const gchar* actionName(AtkAction* action, gint i) {
  const ActionInfo* a = actionAt(action, i);
  return a != nullptr ? a->name : nullptr;
}

const gchar* actionDescription(AtkAction* action, gint i) {
  const ActionInfo* a = actionAt(action, i);
  return a != nullptr ? a->description : nullptr;
}

// No action reports a key binding.
const gchar* actionKeybinding(AtkAction*, gint) { return nullptr; }

void actionInit(gpointer iface, gpointer) {
  auto* i = static_cast<AtkActionIface*>(iface);
  i->do_action = doAction;
  i->get_n_actions = actionCount;
  i->get_name = actionName;
  i->get_localized_name = actionName;
  i->get_description = actionDescription;
  i->get_keybinding = actionKeybinding;
}

// --- AtkText ---------------------------------------------------------------------------------

std::string textOf(gpointer object) {
  Node* node = nodeOf(object);
  return node != nullptr ? node->text() : std::string();
}

// Counts characters, not bytes: "é" counts once, although it is two bytes in UTF-8.
gint characters(const std::string& text) { return static_cast<gint>(g_utf8_strlen(text.c_str(), -1)); }

// The characters [start, end) of a UTF-8 text; end -1 means to the end.
gchar* slice(const std::string& text, gint start, gint end) {
  // Offsets are clamped to the text: start to 0..count and end to start..count. For "abc", start 5
  // and end 2 become 3 and 3, which gives an empty string. The result is a newly allocated string
  // that the caller frees with g_free.
  const gint count = characters(text);
  if (end < 0 || end > count) end = count;
  start = std::clamp(start, 0, count);
  if (end < start) end = start;
  const char* from = g_utf8_offset_to_pointer(text.c_str(), start);
  const char* to = g_utf8_offset_to_pointer(text.c_str(), end);
  return g_strndup(from, static_cast<gsize>(to - from));
}

gchar* getText(AtkText* object, gint start, gint end) { return slice(textOf(object), start, end); }

gint characterCount(AtkText* object) { return characters(textOf(object)); }

gunichar characterAt(AtkText* object, gint offset) {
  const std::string text = textOf(object);
  // An offset outside the text gives 0 instead of a character.
  if (offset < 0 || offset >= characters(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(text.c_str(), offset));
}

gint caretOffset(AtkText* object) {
  Node* node = nodeOf(object);
  return node != nullptr ? node->caret() : 0;
}

gboolean setCaretOffset(AtkText* object, gint offset) {
  Node* node = nodeOf(object);
  return node != nullptr && node->moveCaret(offset);
}

bool isWordCharacter(gunichar c) { return g_unichar_isalnum(c) || c == '-' || c == '\''; }

// The unit of `granularity` around `offset`: characters, words, sentences (taken as lines, the
// texts being short), lines and paragraphs (separated by line feeds).
gchar* stringAt(AtkText* object, gint offset, AtkTextGranularity granularity, gint* startOut, gint* endOut) {
  // The text is split into code points first, so offsets index characters. An offset past the end
  // is clamped to the end, where the character and word units come out empty.
  const std::string text = textOf(object);
  std::vector<gunichar> chars;
  for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
  const gint count = static_cast<gint>(chars.size());
  offset = std::clamp(offset, 0, count);
  gint start = offset, end = offset;
  switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
      end = std::min(offset + 1, count);
      break;
    case ATK_TEXT_GRANULARITY_WORD: {
      // A word and the separators after it, so that words tile the text and a reader stepping
      // from word to word always moves on. The word holding the offset starts at the last word
      // start at or before it.
      auto word = [&](gint i) { return isWordCharacter(chars[static_cast<std::size_t>(i)]); };
      if (offset < count) {
        while (start > 0 && !(word(start) && !word(start - 1))) --start;
        end = start;
        while (end < count && word(end)) ++end;
        while (end < count && !word(end)) ++end;
      }
      break;
    }
    default:  // sentence, line, paragraph
      while (start > 0 && chars[static_cast<std::size_t>(start - 1)] != '\n') --start;
      while (end < count && chars[static_cast<std::size_t>(end)] != '\n') ++end;
      if (end < count) ++end;  // the line feed belongs to its line
      break;
  }
  if (startOut) *startOut = start;
  if (endOut) *endOut = end;
  return slice(text, start, end);
}

AtkTextGranularity granularityOf(AtkTextBoundary boundary) {
  // Word-start and word-end boundaries both map to the same tiling word unit, and sentence
  // boundaries map to sentence. Line and paragraph boundaries, and any other value, fall to line,
  // which stringAt handles exactly like sentence.
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
      return ATK_TEXT_GRANULARITY_CHAR;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END:
      return ATK_TEXT_GRANULARITY_WORD;
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
    case ATK_TEXT_BOUNDARY_SENTENCE_END:
      return ATK_TEXT_GRANULARITY_SENTENCE;
    default:
      return ATK_TEXT_GRANULARITY_LINE;
  }
}

gchar* textAt(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  return stringAt(object, offset, granularityOf(boundary), start, end);
}

gchar* textAfter(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  // The unit after the offset is the one that starts where the unit holding the offset ends; at
  // the end of the text this is an empty unit at count.
  gint s = 0, e = 0;
  g_free(stringAt(object, offset, granularityOf(boundary), &s, &e));
  return stringAt(object, e, granularityOf(boundary), start, end);
}

gchar* textBefore(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  // The unit before is the one holding the character just before the current unit's start. When
  // the current unit starts the text, the answer is an empty string at [0, 0), still newly
  // allocated.
  gint s = 0, e = 0;
  g_free(stringAt(object, offset, granularityOf(boundary), &s, &e));
  if (s == 0) {
    if (start) *start = 0;
    if (end) *end = 0;
    return g_strdup("");
  }
  return stringAt(object, s - 1, granularityOf(boundary), start, end);
}

// No text selection is ever reported; get_selection gives null with both offsets set to 0.
gint selectionCount(AtkText*) { return 0; }

gchar* noSelection(AtkText*, gint, gint* start, gint* end) {
  if (start) *start = 0;
  if (end) *end = 0;
  return nullptr;
}

void textInit(gpointer iface, gpointer) {
  auto* i = static_cast<AtkTextIface*>(iface);
  i->get_text = getText;
  i->get_character_count = characterCount;
  i->get_character_at_offset = characterAt;
  i->get_caret_offset = caretOffset;
  i->set_caret_offset = setCaretOffset;
  i->get_string_at_offset = stringAt;
  i->get_text_at_offset = textAt;
  i->get_text_after_offset = textAfter;
  i->get_text_before_offset = textBefore;
  i->get_n_selections = selectionCount;
  i->get_selection = noSelection;
}

// --- AtkEditableText -------------------------------------------------------------------------

void setTextContents(AtkEditableText* object, const gchar* text) {
  Node* node = nodeOf(object);
  // A null text is passed to the node as an empty one.
  if (node != nullptr) node->replaceText(0, -1, text != nullptr ? text : "");
}

void insertText(AtkEditableText* object, const gchar* text, gint length, gint* position) {
  Node* node = nodeOf(object);
  if (node == nullptr || text == nullptr || position == nullptr) return;
  // A negative length means the text is null-terminated. position counts characters and moves
  // forward by the number of inserted characters, and only when the node accepts the change.
  std::string inserted = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
  if (node->replaceText(*position, *position, inserted)) *position += characters(inserted);
}

void deleteText(AtkEditableText* object, gint start, gint end) {
  Node* node = nodeOf(object);
  if (node != nullptr) node->replaceText(start, end, {});
}

void editableInit(gpointer iface, gpointer) {
  auto* i = static_cast<AtkEditableTextIface*>(iface);
  i->set_text_contents = setTextContents;
  i->insert_text = insertText;
  i->delete_text = deleteText;
}

// --- AtkSelection ----------------------------------------------------------------------------

gboolean addSelection(AtkSelection* object, gint i) {
  Node* node = nodeOf(object);
  return node != nullptr && node->selectChild(i);
}

gboolean clearSelection(AtkSelection* object) {
  Node* node = nodeOf(object);
  return node != nullptr && node->clearSelection();
}

std::vector<Node*> selectedChildren(AtkSelection* object) {
  // Selected children are found by asking the node about each child index in order, so
  // refSelection's index counts only the selected children. With children 1 and 3 of 4 selected,
  // for example, refSelection(1) gives child 3.
  std::vector<Node*> selected;
  Node* node = nodeOf(object);
  if (node == nullptr) return selected;
  std::vector<Node*> children = node->children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (node->childSelected(static_cast<int>(i))) selected.push_back(children[i]);
  }
  return selected;
}

AtkObject* refSelection(AtkSelection* object, gint i) {
  std::vector<Node*> selected = selectedChildren(object);
  if (i < 0 || static_cast<std::size_t>(i) >= selected.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(selected[static_cast<std::size_t>(i)]->atk()));
}

gint selectedCount(AtkSelection* object) { return static_cast<gint>(selectedChildren(object).size()); }

gboolean isChildSelected(AtkSelection* object, gint i) {
  Node* node = nodeOf(object);
  return node != nullptr && node->childSelected(i);
}

// Removing any one selected child clears the whole selection; the index is ignored.
gboolean removeSelection(AtkSelection* object, gint) { return clearSelection(object); }

void selectionInit(gpointer iface, gpointer) {
  auto* i = static_cast<AtkSelectionIface*>(iface);
  i->add_selection = addSelection;
  i->clear_selection = clearSelection;
  i->ref_selection = refSelection;
  i->get_selection_count = selectedCount;
  i->is_child_selected = isChildSelected;
  i->remove_selection = removeSelection;
}

// --- AtkImage --------------------------------------------------------------------------------

const gchar* imageDescription(AtkImage* object) {
  Node* node = nodeOf(object);
  return node != nullptr ? node->cachedImageDescription() : nullptr;
}

void imageSize(AtkImage* object, gint* w, gint* h) {
  Node* node = nodeOf(object);
  // The image size is the node's whole extent; with no node it is 0 by 0.
  const ScreenRect r = node != nullptr ? node->extents() : ScreenRect{};
  if (w) *w = r.w;
  if (h) *h = r.h;
}

void imagePosition(AtkImage* object, gint* x, gint* y, AtkCoordType coords) {
  Node* node = nodeOf(object);
  const ScreenRect r = node != nullptr ? extentsIn(node, coords) : ScreenRect{};
  if (x) *x = r.x;
  if (y) *y = r.y;
}

void imageInit(gpointer iface, gpointer) {
  auto* i = static_cast<AtkImageIface*>(iface);
  i->get_image_description = imageDescription;
  i->get_image_size = imageSize;
  i->get_image_position = imagePosition;
}

// AtkWindow has nothing to fill here; adding the interface to the type is all that is needed.
void windowInit(gpointer, gpointer) {}

// --- Types -----------------------------------------------------------------------------------

GType shellBaseType() {
  // Registered on its first call as a subclass of AtkObject, with classInit installing the
  // AtkObject callbacks; later calls return the same type.
  static GType type = 0;
  if (type == 0) {
    GTypeInfo info{};
    info.class_size = sizeof(ShellClass);
    info.class_init = classInit;
    info.instance_size = sizeof(Shell);
    type = g_type_register_static(ATK_TYPE_OBJECT, "SorvimendAccessible", &info, GTypeFlags(0));
  }
  return type;
}

// Creates one subtype for each interface bit mask on first use and caches it; the name carries the
// mask in decimal, so mask 5 gives SorvimendAccessible5. An interface is added only when its bit
// is set, and mask bits outside the table add nothing.
GType shellType(unsigned interfaces) {
  static std::map<unsigned, GType> types;
  auto found = types.find(interfaces);
  if (found != types.end()) return found->second;
  GTypeInfo info{};
  info.class_size = sizeof(ShellClass);
  info.instance_size = sizeof(Shell);
  const std::string name = "SorvimendAccessible" + std::to_string(interfaces);
  const GType type = g_type_register_static(shellBaseType(), name.c_str(), &info, GTypeFlags(0));
  struct Entry {
    unsigned bit;
    GType (*iface)();
    GInterfaceInitFunc init;
  };
  static const Entry entries[] = {
      {kComponent, atk_component_get_type, componentInit},
      {kAction, atk_action_get_type, actionInit},
      {kText, atk_text_get_type, textInit},
      {kEditableText, atk_editable_text_get_type, editableInit},
      {kSelection, atk_selection_get_type, selectionInit},
      {kImage, atk_image_get_type, imageInit},
      {kWindow, atk_window_get_type, windowInit},
  };
  for (const Entry& e : entries) {
    if (!(interfaces & e.bit)) continue;
    GInterfaceInfo ii{e.init, nullptr, nullptr};
    g_type_add_interface_static(type, e.iface(), &ii);
  }
  types.emplace(interfaces, type);
  return type;
}

// --- AtkUtil ---------------------------------------------------------------------------------

AtkObject* getRoot() { return root != nullptr ? root->atk() : nullptr; }
const gchar* toolkitName() { return "FLTK"; }
const gchar* toolkitVersion() { return "1.3"; }

}  // namespace

Node::~Node() {
  // The shell's node pointer is cleared before the reference is dropped, so callbacks from anyone
  // still holding the object get their no-node defaults instead of reaching a destroyed Node.
  if (atk_ != nullptr) {
    reinterpret_cast<Shell*>(atk_)->node = nullptr;
    // Whoever still holds the object learns that it is gone.
    atk_object_notify_state_change(atk_, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(atk_);
  }
}

AtkObject* Node::atk() {
  // The object is created on the first request, and the node holds one reference to it, released
  // in the destructor. Its type is chosen from the interface mask at that moment, so a later
  // change of the mask does not change the object's type.
  if (atk_ == nullptr) {
    atk_ = ATK_OBJECT(g_object_new(shellType(interfaces()), nullptr));
    reinterpret_cast<Shell*>(atk_)->node = this;
    atk_->role = role();
    atk_->layer = ATK_LAYER_WIDGET;
  }
  return atk_;
}

std::uint64_t Node::nextSerial() {
  // Starts at 1; each call returns the next number.
  static std::uint64_t next = 0;
  return ++next;
}

int Node::indexInParent() const {
  // The position is found by searching the parent's children for this pointer; it is -1 when there
  // is no parent or the parent does not list this node.
  Node* p = parent();
  if (p == nullptr) return -1;
  std::vector<Node*> siblings = p->children();
  auto it = std::find(siblings.begin(), siblings.end(), this);
  return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

const char* Node::cachedName() {
  // The string is stored in the node, so the returned pointer stays valid until the next call of
  // the same method replaces it; the two methods below work the same way.
  name_ = name();
  return name_.c_str();
}

const char* Node::cachedDescription() {
  description_ = description();
  return description_.c_str();
}

const char* Node::cachedImageDescription() {
  imageDescription_ = imageDescription();
  return imageDescription_.c_str();
}

void setRoot(Node* node) {
  // Installs the root and the toolkit name and version getters in the AtkUtil class, which
  // atk_get_root and the AT-SPI bridge consult. The class reference only keeps the class alive
  // while it is being edited.
  root = node;
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = getRoot;
  util->get_toolkit_name = toolkitName;
  util->get_toolkit_version = toolkitVersion;
  g_type_class_unref(util);
}

}  // namespace sorvimend::accessibility
