/*
 * Builds the main window from the resources and routes its three buttons and its close box to one
 * event handler as LeftButton, RightButton, ThirdButton and CloseRequest. The constructor's
 * build() must come first: closeWindow, clearView and connectControls use window_ without a check.
 * build() also sets the toolkit-wide focus frame, foreground colour and the font behind
 * FL_HELVETICA. A wait animation, created on first use and kept by the manager, is redrawn on a 30
 * ms timer and reported to accessibility as busy or idle.
 */
#include "ui/view_manager.h"

#include <FL/Fl.H>

#include <set>

#include "resources/resource_access.h"
#include "ui/accessibility/notify.h"
#include "ui/focus_frame.h"
#include "ui/icons.h"

namespace sorvimend {
namespace {

// 0.03 s, about 33 redraws per second.
constexpr double kAnimationSeconds = 0.03;

Fl_Color colour(ResourceId id) { return static_cast<Fl_Color>(resourceColour(id)); }

// The toolkit keeps the pointer it is given for as long as the font exists, that is for the run:
// names are stored here once and never freed (a set keeps its strings in place).
const char* persistentFontName(const std::string& name) {
  // Inserting a name already stored returns the stored one, so repeated fonts are kept once.
  static std::set<std::string> names;
  return names.insert(name).first->c_str();
}

}  // namespace

MainWindowStyle mainWindowStyleFromResources() {
  MainWindowStyle style;
  style.caption = resourceText(ResourceId::RES_UI_CAPTION);
  style.active = colour(ResourceId::RES_UI_COLOR_ACTIVE);
  style.inactive = colour(ResourceId::RES_UI_COLOR_INACTIVE);
  style.error = colour(ResourceId::RES_UI_COLOR_ERROR);
  style.passedStage = colour(ResourceId::RES_UI_COLOR_PASSED_STATE);
  style.currentStage = colour(ResourceId::RES_UI_COLOR_CURRENT_STATE);
  style.futureStage = colour(ResourceId::RES_UI_COLOR_FUTURE_STATE);
  style.roadmapLabelSize = resourceInteger(ResourceId::RES_ROADMAP_FONT_SIZE);
  style.roadmapFontName = resourceText(ResourceId::RES_ROADMAP_FONT_NAME);
  // The roadmap gets exactly these four stage labels.
  style.stageLabels = {resourceText(ResourceId::RES_ROADMAP_STATE_0), resourceText(ResourceId::RES_ROADMAP_STATE_1),
                       resourceText(ResourceId::RES_ROADMAP_STATE_2), resourceText(ResourceId::RES_ROADMAP_STATE_3)};
  style.textSize = resourceInteger(ResourceId::RES_UI_FONT_SIZE);
  style.buttonLabelSize = resourceInteger(ResourceId::RES_UI_BTN_FONT_SIZE);
  return style;
}

void setForegroundColour(Fl_Color c) {
  unsigned char r = 0, g = 0, b = 0;
  Fl::get_color(c, r, g, b);  // resolves both direct RGB values and colour-map indices
  // Fl::foreground sets the toolkit's default text and label colour.
  Fl::foreground(r, g, b);
}

void applyToolkitStyleFromResources() {
  installFocusFrame(colour(ResourceId::RES_UI_COLOR_ACTIVE), colour(ResourceId::RES_UI_COLOR_INACTIVE));
  setForegroundColour(colour(ResourceId::RES_UI_COLOR_TEXT));
}

ViewManager::ViewManager() { build(); }

ViewManager::~ViewManager() {
  Fl::remove_timeout(onAnimationTick, this);
  if (window_) window_->hide();
  // The animation is a child of the window: the window goes first, keeping its children alive.
  window_.reset();
  animation_.reset();
}

// build can rerun: the timer is removed and the old window and animation dropped, in the
// destructor's order, so a rebuild starts without an animation.
void ViewManager::build() {
  applyToolkitStyleFromResources();
  Fl::remove_timeout(onAnimationTick, this);
  window_.reset();
  animation_.reset();

  // No current group, so the new window is not nested in one left open.
  Fl_Group::current(nullptr);
  // Set before the window is created so that it gets the icon.
  Fl_Window::default_icon(&applicationIconRgb());
  window_ = std::make_unique<MainWindow>(mainWindowStyleFromResources());
  Fl::visual(FL_RGB);
  window_->show();
  // After show, every child is hidden until the first view.
  window_->clearView();
  applyFont(resourceText(ResourceId::RES_UI_FONT_NAME));
}

void ViewManager::applyFont(const std::string& family) {
  fontName_ = family;
  if (!fontName_.empty() && (fontName_[0] == 'B' || fontName_[0] == 'I' || fontName_[0] == 'P')) {
    fontName_.insert(0, " ");
  }
  Fl::set_font(FL_HELVETICA, persistentFontName(fontName_));
  // The font's metrics changed, so the view text is laid out again.
  if (window_) window_->text().layout();
}

void ViewManager::startTimer(int milliseconds, TimerCallback callback) {
  // Example: 1500 ms gives 1.5 s. One-shot unless the callback repeats it; its data is nullptr and
  // the manager never removes it.
  Fl::add_timeout(milliseconds / 1000.0, callback, nullptr);
}

void ViewManager::closeWindow() { window_->hide(); }

void ViewManager::clearView() { window_->clearView(); }

void ViewManager::connectControls(UiEventHandler handler) {
  handler_ = std::move(handler);
  // Replacing the window callback stops the toolkit's default, which would hide the window: a
  // close only reports CloseRequest.
  window_->callback(onWindowClose, this);
  window_->leftButton().callback(onLeft, this);
  window_->rightButton().callback(onRight, this);
  window_->thirdButton().callback(onThird, this);
}

void ViewManager::onWindowClose(Fl_Widget*, void* manager) {
  static_cast<ViewManager*>(manager)->report(UiEvent::CloseRequest);
}

void ViewManager::onLeft(Fl_Widget* button, void* manager) {
  // A click on a disabled button reports nothing.
  if (!static_cast<ActionButton*>(button)->disabled()) static_cast<ViewManager*>(manager)->report(UiEvent::LeftButton);
}

void ViewManager::onRight(Fl_Widget* button, void* manager) {
  if (!static_cast<ActionButton*>(button)->disabled()) {
    static_cast<ViewManager*>(manager)->report(UiEvent::RightButton);
  }
}

void ViewManager::onThird(Fl_Widget* button, void* manager) {
  if (!static_cast<ActionButton*>(button)->disabled()) {
    static_cast<ViewManager*>(manager)->report(UiEvent::ThirdButton);
  }
}

void ViewManager::startWaitAnimation() {
  if (!animation_) {
    const Rect& r = viewLayout().animation;
    // No current group, so the constructor does not append the animation; addViewWidget places it,
    // and the window does not own it.
    Fl_Group::current(nullptr);
    animation_ = std::make_unique<WaitAnimation>(r.x, r.y, r.w, colour(ResourceId::RES_UI_COLOR_ANIMATION));
    window_->addViewWidget(*animation_);
  } else {
    // Later starts reuse the widget and show it again, since clearView hides it.
    animation_->reset();
    animation_->show();
  }
  // Removed first so repeated starts never run two timers.
  Fl::remove_timeout(onAnimationTick, this);
  Fl::add_timeout(kAnimationSeconds, onAnimationTick, this);
  accessibility::notify(*window_, accessibility::Change::Busy);
}

void ViewManager::stopWaitAnimation() {
  Fl::remove_timeout(onAnimationTick, this);
  // Only the timer stops; the animation stays visible until a clearView hides it.
  accessibility::notify(*window_, accessibility::Change::Idle);
}

void ViewManager::onAnimationTick(void* manager) {
  auto* self = static_cast<ViewManager*>(manager);
  if (self->animation_) self->animation_->redraw();
  // Re-arms itself until stopWaitAnimation, build or the destructor removes it.
  Fl::repeat_timeout(kAnimationSeconds, onAnimationTick, manager);
}

}  // namespace sorvimend
