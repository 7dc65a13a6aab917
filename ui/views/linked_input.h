#pragma once
// A one-line input tied to the button it submits with. Enter, keypad Enter and Space never reach
// the text: they go to the linked button, which presses itself only while it is enabled. An
// optional fixed prefix (the country code of a phone number) comes back when the field gains focus,
// by keyboard or by a click, holding less than the prefix; otherwise the part after it is selected
// so that typing replaces the number.

#include <string>

#include <FL/Fl_Input.H>

#include "ui/focus_frame.h"

namespace sorvimend {

class LinkedInput : public FramedInput<Fl_Input> {
 public:
  // linked is borrowed and must outlive the field (both are children of the same window).
  LinkedInput(int x, int y, int w, int h, const char* label, Fl_Widget* linked);

  // Also sets the value to the prefix.
  void prefix(const std::string& text);
  const std::string& prefix() const { return prefix_; }

  int handle(int event) override;

 private:
  // Focus gained, by keyboard or click: the prefix back when less is there, else the number after
  // it selected.
  void restorePrefixOrSelectNumber();

  Fl_Widget* linked_;
  std::string prefix_;
  bool selectingOnClick_ = false;
};

// Enter, keypad Enter and Space: the keys that press the button a field is linked to.
[[nodiscard]] bool isSubmitKey(int key);

}  // namespace sorvimend
