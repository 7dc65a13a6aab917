#include "ui/views/linked_input.h"

#include <cstring>

#include <FL/Fl.H>

namespace sorvimend {

bool isSubmitKey(int key) {
  // Keypad Enter differs from Enter only in bit 7 of the key code.
  const int plain = key & ~0x80;
  return plain == FL_Enter || key == ' ';
}

LinkedInput::LinkedInput(int x, int y, int w, int h, const char* label, Fl_Widget* linked)
    : FramedInput(x, y, w, h), linked_(linked) {
  if (label != nullptr) copy_label(label);
  when(FL_WHEN_CHANGED);
}

void LinkedInput::prefix(const std::string& text) {
  prefix_ = text;
  value(prefix_.c_str());
}

int LinkedInput::handle(int event) {
  switch (event) {
    case FL_KEYBOARD:
      if (isSubmitKey(Fl::event_key())) return linked_ != nullptr ? linked_->handle(event) : 0;
      break;
    case FL_FOCUS: {
      const int used = FramedInput::handle(event);
      restorePrefixOrSelectNumber();
      return used;
    }
    case FL_PUSH: {
      // A click that brings the focus selects the number as the keyboard does; the toolkit would
      // put the caret where the pointer is after the focus had been given.
      const bool gainsFocus = Fl::focus() != this;
      const int used = FramedInput::handle(event);
      if (gainsFocus && Fl::focus() == this) {
        restorePrefixOrSelectNumber();
        selectingOnClick_ = true;
      }
      return used;
    }
    case FL_DRAG:
      // Moving while the focusing click is held would only shift the selection made for it.
      if (selectingOnClick_) return 1;
      break;
    case FL_RELEASE:
      if (selectingOnClick_) {
        selectingOnClick_ = false;
        return 1;
      }
      break;
    default:
      break;
  }
  return FramedInput::handle(event);
}

void LinkedInput::restorePrefixOrSelectNumber() {
  if (prefix_.empty()) return;
  const char* text = value();
  const std::size_t length = text != nullptr ? static_cast<std::size_t>(size()) : 0;
  if (length < prefix_.size()) {
    value(prefix_.c_str());
    // The model follows what the field shows.
    do_callback();
  } else if (std::strncmp(text, prefix_.c_str(), prefix_.size()) == 0) {
    position(static_cast<int>(prefix_.size()), size());
  }
}

}  // namespace sorvimend
