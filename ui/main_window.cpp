/*
 * Builds and drives the fixed main window in which every view is shown. The constructor creates
 * the roadmap, the view text and the right, left and third buttons while the window's group is
 * current, so they become its first children in that order. A view then adds a title, text,
 * widgets and buttons through the set/show calls and is cleared with clearView(). Every 0.3 s a
 * timer checks whether the pointer is inside the window while no widget is under it, and draw()
 * then frames the content in red. setBusy and clearBusy bracket a dialog, saving the buttons'
 * disabled states and restoring them.
 */
#include "ui/main_window.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "ui/icons.h"

namespace sorvimend {
namespace {

// Period of the cover check; the timer re-arms itself at this interval for the window's whole
// life.
constexpr double kCoverCheckSeconds = 0.3;
// Fl::wait processes pending events, waiting at most this long, so the new cursor and button
// states are drawn before the caller goes on.
constexpr double kBusyWaitSeconds = 1.0;

}  // namespace

// content_ is the window below the roadmap: it starts at y = roadmap height and is the window
// height minus that. third_ starts at the right button's place; setThirdButton moves it.
MainWindow::MainWindow(const MainWindowStyle& style)
    : Fl_Double_Window(ViewLayout::kWindowWidth, ViewLayout::kWindowHeight),
      roadmap_(viewLayout().roadmap.x, viewLayout().roadmap.y, viewLayout().roadmap.w, viewLayout().roadmap.h,
               style.passedStage, style.currentStage, style.futureStage, style.roadmapLabelSize),
      text_(viewLayout().textTop.x, viewLayout().textTop.y, viewLayout().textTop.w, viewLayout().textTop.h),
      right_(viewLayout().rightButton.x, viewLayout().rightButton.y, ViewLayout::kButtonWidth,
             ViewLayout::kButtonHeight, style.active, style.inactive, style.buttonLabelSize),
      left_(viewLayout().leftButton.x, viewLayout().leftButton.y, ViewLayout::kButtonWidth, ViewLayout::kButtonHeight,
            style.active, style.inactive, style.buttonLabelSize),
      third_(viewLayout().rightButton.x, viewLayout().rightButton.y, ViewLayout::kButtonWidth,
             ViewLayout::kButtonHeight, style.active, style.inactive, style.buttonLabelSize),
      content_{0, viewLayout().roadmap.h, ViewLayout::kWindowWidth, ViewLayout::kWindowHeight - viewLayout().roadmap.h},
      errorColour_(style.error),
      defaultTextSize_(style.textSize) {
  // Closes the group so that widgets created later, such as the title or a view's widgets, are not
  // added to the window by their constructors.
  end();
  copy_label(style.caption.c_str());
  color(FL_WHITE);
  xclass("Sorvimend");
  for (const std::string& label : style.stageLabels) roadmap_.addStage(label);
  text_.box(FL_FLAT_BOX);
  text_.color(FL_WHITE);
  text_.textfont(FL_HELVETICA);
  text_.textsize(style.textSize);
  // Starts with every child hidden; the first view shows what it needs.
  clearView();
  // The timer holds this window as its data; the destructor removes it before the window goes.
  Fl::add_timeout(kCoverCheckSeconds, onCoverTimer, this);
}

MainWindow::~MainWindow() {
  Fl::remove_timeout(onCoverTimer, this);
  // Every child is owned elsewhere (members, owned_, the view manager): the group deletes none.
  while (children() > 0) remove(child(0));
}

void MainWindow::setStage(int stage) {
  roadmap_.stage(stage);
  roadmap_.show();
}

// A mark drawn by draw() lies outside any child, so the whole window is damaged to paint it out; w
// = 0 stops draw() from drawing it again.
void MainWindow::showText(std::string_view text, const Rect& where, int size) {
  if (errorMark_.w != 0) damage(FL_DAMAGE_ALL);
  errorMark_.w = 0;
  text_.value(text);
  text_.textsize(size > 0 ? size : defaultTextSize_);
  text_.resize(where.x, where.y, where.w, where.h);  // lays the text out at its size
  text_.show();
}

void MainWindow::showTitle(std::string_view text, const Rect& where, int labelSize, Fl_Color colour, Fl_Align align,
                           Fl_Font font) {
  // The title is created on first use with no current group, so its constructor does not append
  // it; insert at index 1 puts it just after the roadmap and before the text, so the text and view
  // widgets are drawn over it.
  if (!title_) {
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    title_ = std::make_unique<Fl_Box>(where.x, where.y, where.w, where.h);
    Fl_Group::current(saved);
    title_->box(FL_NO_BOX);
    insert(*title_, 1);
  } else {
    title_->resize(where.x, where.y, where.w, where.h);
  }
  // string_view need not be null-terminated, so it goes through a std::string; copy_label keeps
  // the toolkit's own copy.
  title_->copy_label(std::string(text).c_str());
  title_->labelsize(labelSize);
  title_->labelfont(font);
  title_->labelcolor(colour);
  title_->align(align);
  title_->show();
  redraw();
}

// A button reconfigured while busy is enabled and then saved and disabled, so clearBusy re-enables
// it.
void MainWindow::configureButton(ActionButton& button, std::string_view label, const Rect& where,
                                 std::string_view bmp) {
  button.resetColour();
  button.resize(where.x, where.y, where.w, where.h);
  button.text(label);
  button.disabled(false);
  button.picture(bmp);
  if (busy_) button.saveAndDisable();
}

void MainWindow::setRightButton(std::string_view label, const Rect& where, bool isDefault, std::string_view bmp) {
  // Only the right button ever gets a partner, and only with isDefault; the others have theirs
  // cleared on each call.
  right_.partner(isDefault ? &left_ : nullptr);
  configureButton(right_, label, where, bmp);
  right_.show();
  redraw();
}

void MainWindow::setLeftButton(std::string_view label, const Rect& where, bool takeFocus, std::string_view bmp) {
  left_.partner(nullptr);
  configureButton(left_, label, where, bmp);
  left_.show();
  // No focus is taken while busy, when the button has just been disabled.
  if (!busy_ && takeFocus) left_.take_focus();
  redraw();
}

void MainWindow::setThirdButton(std::string_view label, const Rect& where, std::string_view bmp) {
  third_.partner(nullptr);
  configureButton(third_, label, where, bmp);
  third_.show();
  redraw();
}

void MainWindow::addViewWidget(Fl_Widget& widget) {
  // The front of the view's block, right behind the view text: a view's widgets end up in the
  // reverse order of their adding, all drawn over the text and before the navigation buttons.
  begin();
  // Example: with the text at index 2, adding A then B gives B at 3 and A at 4.
  insert(widget, find(text_) + 1);
  end();
  widget.show();
}

void MainWindow::clearView() {
  // This also hides the roadmap, text, title, view widgets and the third button; they stay
  // children.
  for (int i = 0; i < children(); ++i) child(i)->hide();
  right_.disabled(true);
  left_.disabled(true);
  right_.clearFocused();
  left_.clearFocused();
  redraw();
}

// draw() shows the mark as a circle with a cross; a rectangle with zero width or height draws
// nothing.
void MainWindow::showErrorMark(const Rect& where) {
  errorMark_ = where;
  redraw();
}

void MainWindow::setBusy() {
  cursor(FL_CURSOR_WAIT);
  right_.saveAndDisable();
  left_.saveAndDisable();
  third_.saveAndDisable();
  redraw();
  Fl::wait(kBusyWaitSeconds);
  busy_ = true;
}

void MainWindow::clearBusy() {
  cursor(FL_CURSOR_DEFAULT);
  right_.restoreDisabled();
  left_.restoreDisabled();
  third_.restoreDisabled();
  redraw();
  Fl::wait(kBusyWaitSeconds);
  busy_ = false;
}

void MainWindow::checkCoverWarning() {
  int mx = 0, my = 0;
  Fl::get_mouse(mx, my);
  // Fl::get_mouse and a top-level window's x() and y() are both screen coordinates; the edges
  // count as inside.
  bool inside = mx >= x() && mx <= x() + w() && my >= y() && my <= y() + h();
  bool covered = inside && Fl::belowmouse() == nullptr;
  if (covered != coverWarning_) {
    coverWarning_ = covered;
    redraw();
  }
}

void MainWindow::onCoverTimer(void* window) {
  auto* self = static_cast<MainWindow*>(window);
  // Checks only while the window is shown, but always re-arms, so the check runs until the
  // destructor removes it.
  if (self->shown()) self->checkCoverWarning();
  Fl::repeat_timeout(kCoverCheckSeconds, onCoverTimer, window);
}

int MainWindow::handle(int event) {
  // FL_SHORTCUT arrives instead of FL_KEYBOARD when no widget holds the focus (after clearView).
  if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && right_.inDefaultState() && isPressKey(Fl::event_key())) {
    return right_.handle(FL_KEYBOARD);
  }
  // Pointer motion updates the warning at once rather than at the next tick.
  if (event == FL_MOVE) checkCoverWarning();
  return Fl_Double_Window::handle(event);
}

void MainWindow::resize(int x, int y, int w, int h) {
  Fl_Double_Window::resize(x, y, w, h);
  // A move can bring the window under a still pointer.
  if (shown()) checkCoverWarning();
}

void MainWindow::draw() {
  Fl_Double_Window::draw();
  if (coverWarning_) {
    fl_color(FL_RED);
    // Three one-pixel rectangles at insets 2, 3 and 4 make a 3-pixel red band inside content_.
    for (int inset = 2; inset <= 4; ++inset) {
      fl_rect(content_.x + inset, content_.y + inset, content_.w - 2 * inset, content_.h - 2 * inset);
    }
  }
  if (errorMark_.w > 0 && errorMark_.h > 0) {
    const Rect& m = errorMark_;
    fl_color(errorColour_);
    fl_line_style(FL_SOLID, 2);
    fl_arc(m.x, m.y, m.w, m.h, 0, 360);
    int cx = m.x + m.w / 2;
    int cy = m.y + m.h / 2;
    // Example: a 22-pixel mark gives a = 4, a cross spanning 8 by 8 pixels inside the 22-pixel
    // circle.
    int a = (m.w + 2) / 6;
    fl_line(cx - a, cy - a, cx + a, cy + a);
    fl_line(cx - a, cy + a, cx + a, cy - a);
    // Restores the default line style so later drawing does not inherit the 2-pixel width.
    fl_line_style(0);
  }
}

}  // namespace sorvimend
