#include "ui/secret_field.h"

#include <algorithm>
#include <string>

#include <FL/Fl_Group.H>
#include <FL/Fl_Secret_Input.H>

namespace sorvimend {

namespace {

constexpr int kMaxUtf8Bytes = 4;

int capacityOf(const Fl_Input_& field) { return field.maximum_size() * kMaxUtf8Bytes; }

// Overwrites the first `bytes` of the toolkit's undo buffer. Deleting one character at the front
// of a field of our own starts that buffer afresh, and each further deletion at the same place
// appends to it: the buffer is overwritten from its start, byte by byte, and whenever it has to
// grow, the old one it frees holds nothing but filler. A secret field as the filler keeps the
// filler out of the toolkit's yank (Ctrl+Y) in other fields.
void overwriteUndoBuffer(int bytes) {
  Fl_Group* const current = Fl_Group::current();
  Fl_Group::current(nullptr);
  Fl_Secret_Input filler(0, 0, 0, 0);
  Fl_Group::current(current);
  const std::string text(static_cast<std::size_t>(bytes), 'x');
  filler.value(text.data(), bytes);
  for (int i = 0; i < bytes; ++i) filler.replace(0, 1, nullptr, 0);
}

}  // namespace

void reserveSecretField(Fl_Input_& field, int maxCharacters) {
  field.maximum_size(maxCharacters);
  wipeSecretField(field);
}

void wipeSecretField(Fl_Input_& field) {
  // The text first, in place at its own length: overwriting at the full capacity could make an
  // unreserved buffer grow and free the secret unwiped. Then everything up to the capacity, which
  // covers text the field held before an edit shortened it.
  const int capacity = capacityOf(field);
  const std::string blank(static_cast<std::size_t>(std::max(capacity, field.size())), ' ');
  field.value(blank.data(), field.size());
  field.value(blank.data(), capacity);
  field.value("");
  overwriteUndoBuffer(capacity);
}

}  // namespace sorvimend
