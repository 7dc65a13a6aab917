// Before any toolkit header: X11 defines None as a macro.
#include "resources/resource_access.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <atk-bridge.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

#include "ui/accessibility/bus_probe.h"
#include "ui/accessibility/glib_pump.h"
#include "ui/accessibility/notify.h"
#include "ui/accessibility/widget_nodes.h"

namespace sorvimend::accessibility {
namespace {

// The program keeps no log: whatever GLib, ATK or the AT-SPI bridge would print goes nowhere.
GLogWriterOutput dropLog(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }
void dropOldStyleLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// ATK's name for the default state ("default") is not one AT-SPI clients know ("is-default"): a
// change event would only make them warn. The state itself is read with the others.
bool announced(AtkStateType state) { return state != ATK_STATE_DEFAULT; }

// What a screen reader last learned about one object; a change is sent as an event.
struct Snapshot {
  std::uint64_t serial = 0;  // tells a node apart from a later one at the same address
  AtkRole role = ATK_ROLE_INVALID;
  std::string name;
  std::string description;
  std::vector<AtkStateType> states;  // sorted, without FOCUSED (followed on its own)
  std::string text;
  std::vector<Node*> children;
};

class Bridge final : public Registry {
 public:
  Bridge();
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  [[nodiscard]] bool started() const { return started_; }

  Node* nodeOf(Fl_Widget* widget) override;
  Node* application() override { return &application_; }
  [[nodiscard]] Fl_Window* activeWindow() const override;
  [[nodiscard]] bool busy(const Fl_Window* window) const override { return busy_.count(window) != 0; }

  void changed(Fl_Widget& widget, Change change);

 private:
  static void onCheck(void* bridge);
  static void onLater(void* bridge);
  void follow();
  void followNode(Node* node, std::unordered_map<const Node*, Snapshot>& visited);
  void followTrees();
  void followFocus();
  void buryDeadNodes();

  ApplicationNode application_{*this};
  std::unordered_map<Fl_Widget*, std::unique_ptr<Node>> nodes_;
  // Nodes of deleted widgets, kept until the next walk has announced that they went.
  std::vector<std::unique_ptr<Node>> graveyard_;
  std::unordered_map<const Node*, Snapshot> seen_;
  std::set<const Fl_Window*> busy_;
  Node* focus_ = nullptr;
  Fl_Window* active_ = nullptr;
  std::unordered_map<Node*, Node*> treeSelection_;  // tree node -> node of its picked item
  std::unique_ptr<GlibPump> pump_;
  bool started_ = false;
  double lastFollow_ = 0.0;  // monotonic seconds
};

// The widgets are read at most this often: the wait animation wakes the loop 33 times a second,
// and reading every view each time would cost CPU while the voter waits. A screen reader hears of
// a change at most this much later.
constexpr double kFollowSeconds = 0.1;
constexpr double kJustFollowed = 0.001;

double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

Bridge* running = nullptr;

void receive(Fl_Widget& widget, Change change) {
  if (running != nullptr) running->changed(widget, change);
}

Bridge::Bridge() {
  setRoot(&application_);
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return;
  started_ = true;
  pump_ = std::make_unique<GlibPump>();
  Fl::add_check(onCheck, this);
  follow();
}

Bridge::~Bridge() {
  Fl::remove_check(onCheck, this);
  Fl::remove_timeout(onLater, this);
  if (started_) atk_bridge_adaptor_cleanup();
  pump_.reset();
  treeSelection_.clear();
  focus_ = nullptr;
  nodes_.clear();
  setRoot(nullptr);
}

Node* Bridge::nodeOf(Fl_Widget* widget) {
  if (!exposable(widget)) return nullptr;
  auto found = nodes_.find(widget);
  if (found != nodes_.end()) {
    if (widgetOf(found->second.get()) == widget) return found->second.get();
    // A new widget where a deleted one was: the old node goes after the next walk.
    graveyard_.push_back(std::move(found->second));
    nodes_.erase(found);
  }
  std::unique_ptr<Node> node = makeWidgetNode(*this, widget);
  Node* made = node.get();
  if (made != nullptr) nodes_.emplace(widget, std::move(node));
  return made;
}

Fl_Window* Bridge::activeWindow() const {
  if (Fl_Window* modal = Fl::modal()) return modal;
  if (Fl_Widget* focus = Fl::focus()) {
    if (Fl_Window* top = focus->top_window(); top != nullptr && top->visible()) return top;
  }
  return Fl::first_window();
}

void Bridge::changed(Fl_Widget& widget, Change change) {
  switch (change) {
    case Change::Busy:
      if (Fl_Window* top = widget.top_window()) busy_.insert(top);
      break;
    case Change::Idle:
      if (Fl_Window* top = widget.top_window()) busy_.erase(top);
      break;
    case Change::Content: {
      Node* node = nodeOf(&widget);
      if (auto* tree = dynamic_cast<TreeNodeHooks*>(node)) {
        // Every item was freed: their nodes go now, and nothing may point at them afterwards.
        treeSelection_.erase(node);
        for (Node* n = focus_; n != nullptr && widgetOf(n) == nullptr; n = n->parent()) {
          if (n->parent() == node) {
            focus_ = nullptr;
            break;
          }
        }
        for (auto it = seen_.begin(); it != seen_.end();) {
          it = widgetOf(const_cast<Node*>(it->first)) == nullptr && it->first != &application_ ? seen_.erase(it) : std::next(it);
        }
        tree->itemsRebuilt();
        if (node->hasAtk()) g_signal_emit_by_name(node->atk(), "visible-data-changed");
      }
      break;
    }
  }
}

void Bridge::onCheck(void* bridge) {
  auto* self = static_cast<Bridge*>(bridge);
  const double since = monotonicSeconds() - self->lastFollow_;
  if (since >= kFollowSeconds) {
    self->follow();
  } else if (since > kJustFollowed && !Fl::has_timeout(onLater, bridge)) {
    // Something may have changed since the last reading: read again when the interval is over.
    // (Right after a reading, in the same pass of the loop, nothing can have: no new timer, or the
    // deferred reading would re-arm itself for ever.)
    Fl::add_timeout(kFollowSeconds - since, onLater, bridge);
  }
}

void Bridge::onLater(void* bridge) { static_cast<Bridge*>(bridge)->follow(); }

void Bridge::follow() {
  lastFollow_ = monotonicSeconds();
  Fl::remove_timeout(onLater, this);
  // The window with the keyboard first: a screen reader follows focus events of that window.
  Fl_Window* active = activeWindow();
  if (active != active_) {
    if (active_ != nullptr) {
      auto found = nodes_.find(active_);
      if (found != nodes_.end() && found->second->hasAtk() && widgetOf(found->second.get()) == active_) {
        g_signal_emit_by_name(found->second->atk(), "deactivate");
      }
    }
    active_ = active;
    if (active_ != nullptr) {
      if (Node* node = nodeOf(active_)) g_signal_emit_by_name(node->atk(), "activate");
    }
  }
  std::unordered_map<const Node*, Snapshot> visited;
  followNode(&application_, visited);
  seen_ = std::move(visited);
  followTrees();
  followFocus();
  buryDeadNodes();
  // The events just emitted may have left work for GLib (a message not yet written).
  if (pump_) pump_->run();
}

void Bridge::followNode(Node* node, std::unordered_map<const Node*, Snapshot>& visited) {
  if (!node->hasAtk() || visited.count(node) != 0) return;
  AtkObject* atk = node->atk();
  Snapshot now;
  now.serial = node->serial();
  now.role = node->role();
  now.name = node->name();
  now.description = node->description();
  node->states(now.states);
  now.states.erase(std::remove(now.states.begin(), now.states.end(), ATK_STATE_FOCUSED), now.states.end());
  std::sort(now.states.begin(), now.states.end());
  now.states.erase(std::unique(now.states.begin(), now.states.end()), now.states.end());
  if (node->interfaces() & kText) now.text = node->text();
  const bool managed = std::find(now.states.begin(), now.states.end(), ATK_STATE_MANAGES_DESCENDANTS) != now.states.end();
  if (!managed) now.children = node->children();

  auto last = seen_.find(node);
  if (last != seen_.end() && last->second.serial == now.serial) {
    const Snapshot& was = last->second;
    if (was.role != now.role) g_object_notify(G_OBJECT(atk), "accessible-role");
    if (was.name != now.name) g_object_notify(G_OBJECT(atk), "accessible-name");
    if (was.description != now.description) g_object_notify(G_OBJECT(atk), "accessible-description");
    for (AtkStateType s : was.states) {
      if (announced(s) && !std::binary_search(now.states.begin(), now.states.end(), s)) {
        atk_object_notify_state_change(atk, s, FALSE);
      }
    }
    for (AtkStateType s : now.states) {
      if (announced(s) && !std::binary_search(was.states.begin(), was.states.end(), s)) {
        atk_object_notify_state_change(atk, s, TRUE);
      }
    }
    if (was.text != now.text) {
      g_signal_emit_by_name(atk, "text-remove", 0, static_cast<gint>(g_utf8_strlen(was.text.c_str(), -1)),
                            was.text.c_str());
      g_signal_emit_by_name(atk, "text-insert", 0, static_cast<gint>(g_utf8_strlen(now.text.c_str(), -1)),
                            now.text.c_str());
    }
    if (was.children != now.children) {
      for (std::size_t i = 0; i < was.children.size(); ++i) {
        Node* child = was.children[i];
        if (std::find(now.children.begin(), now.children.end(), child) != now.children.end()) continue;
        if (child->hasAtk()) g_signal_emit_by_name(atk, "children-changed::remove", static_cast<guint>(i), child->atk());
      }
      for (std::size_t i = 0; i < now.children.size(); ++i) {
        Node* child = now.children[i];
        if (std::find(was.children.begin(), was.children.end(), child) != was.children.end()) continue;
        g_signal_emit_by_name(atk, "children-changed::add", static_cast<guint>(i), child->atk());
        // A window that appears is announced as created (the activation follows with the focus).
        if (child->interfaces() & kWindow) g_signal_emit_by_name(child->atk(), "create");
      }
    }
  } else if (last == seen_.end() && node != &application_) {
    // First seen: what a client asks now it gets answered live; nothing to announce.
  }
  std::vector<Node*> children = now.children;
  visited.emplace(node, std::move(now));
  for (Node* child : children) followNode(child, visited);
}

// The picked choice of each tree: the tree announces a new selection, the item its state.
void Bridge::followTrees() {
  for (auto& [widget, node] : nodes_) {
    auto* tree = dynamic_cast<TreeNodeHooks*>(node.get());
    if (tree == nullptr || widgetOf(node.get()) == nullptr || !widget->visible_r()) continue;
    Node* selected = tree->selectedItem();
    auto last = treeSelection_.find(node.get());
    Node* was = last != treeSelection_.end() ? last->second : nullptr;
    if (last != treeSelection_.end() && was == selected) continue;
    treeSelection_[node.get()] = selected;
    if (last == treeSelection_.end() && !node->hasAtk()) continue;
    if (was != nullptr && was->hasAtk()) atk_object_notify_state_change(was->atk(), ATK_STATE_SELECTED, FALSE);
    if (selected != nullptr) {
      atk_object_notify_state_change(selected->atk(), ATK_STATE_SELECTED, TRUE);
      if (Node* list = selected->parent(); list != nullptr && list != node.get()) {
        g_signal_emit_by_name(list->atk(), "selection-changed");
      }
    }
  }
}

// The object with the keyboard focus; inside the choice tree, the focused item.
void Bridge::followFocus() {
  Node* now = nullptr;
  for (Fl_Widget* w = Fl::focus(); w != nullptr && now == nullptr; w = w->parent()) now = nodeOf(w);
  Node* tree = now;
  if (auto* hooks = dynamic_cast<TreeNodeHooks*>(now)) {
    if (Node* item = hooks->focusedItem()) now = item;
  }
  if (now == focus_) return;
  if (focus_ != nullptr && focus_->hasAtk()) atk_object_notify_state_change(focus_->atk(), ATK_STATE_FOCUSED, FALSE);
  focus_ = now;
  if (focus_ == nullptr) return;
  if (focus_ != tree) g_signal_emit_by_name(tree->atk(), "active-descendant-changed", focus_->atk());
  atk_object_notify_state_change(focus_->atk(), ATK_STATE_FOCUSED, TRUE);
}

void Bridge::buryDeadNodes() {
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (widgetOf(it->second.get()) != nullptr) {
      ++it;
      continue;
    }
    const Node* dead = it->second.get();
    seen_.erase(dead);
    treeSelection_.erase(const_cast<Node*>(dead));
    // The focus may be on an item the dead node owns.
    for (Node* n = focus_; n != nullptr; n = widgetOf(n) == nullptr ? n->parent() : nullptr) {
      if (n == dead) {
        focus_ = nullptr;
        break;
      }
    }
    active_ = active_ != nullptr && it->first == active_ ? nullptr : active_;
    it = nodes_.erase(it);
  }
  for (const std::unique_ptr<Node>& dead : graveyard_) {
    seen_.erase(dead.get());
    treeSelection_.erase(dead.get());
    if (focus_ == dead.get()) focus_ = nullptr;
  }
  graveyard_.clear();
}

// The probe outlives the bridge it may start later.
std::unique_ptr<BusProbe> probe;
std::unique_ptr<Bridge> bridge;

void startBridge() {
  if (bridge) return;
  bridge = std::make_unique<Bridge>();
  if (!bridge->started()) {
    bridge.reset();
    return;
  }
  running = bridge.get();
  setReceiver(receive);
}

}  // namespace
}  // namespace sorvimend::accessibility

// The plugin's entry points (the loader in the program finds them by name).
extern "C" __attribute__((visibility("default"))) void sorvimend_accessibility_start() {
  using namespace sorvimend::accessibility;
  static bool logSilenced = false;
  auto silence = [] {
    if (logSilenced) return;
    g_log_set_writer_func(dropLog, nullptr, nullptr);
    g_log_set_default_handler(dropOldStyleLog, nullptr);
    logSilenced = true;
  };
  if (probe) return;
  probe = std::make_unique<BusProbe>([silence] {
    silence();
    startBridge();
  });
  if (probe->state() == BusState::On) {
    silence();
    startBridge();
  }
}

extern "C" __attribute__((visibility("default"))) void sorvimend_accessibility_stop() {
  using namespace sorvimend::accessibility;
  setReceiver(nullptr);
  running = nullptr;
  bridge.reset();
  probe.reset();
}
