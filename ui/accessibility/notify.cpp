/*
 * Holds the bridge's single receiver and forwards each notify to it; with none set, nothing
 * happens.
 */
#include "ui/accessibility/notify.h"

namespace sorvimend::accessibility {
namespace {
Receiver receiver = nullptr;
}  // namespace

void notify(Fl_Widget& widget, Change change) {
  if (receiver != nullptr) receiver(widget, change);
}

void setReceiver(Receiver r) { receiver = r; }

}  // namespace sorvimend::accessibility
