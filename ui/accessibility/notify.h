#pragma once
// The one call through which widgets tell the screen-reader bridge what it cannot see by reading
// them: a list rebuilt behind the same widget, and the waiting animation starting or stopping.
// Everything else (views, focus, labels, states, texts) the bridge reads from the widgets itself.
// Without a running bridge the call does nothing. No toolkit or ATK header is needed here.

class Fl_Widget;

namespace sorvimend::accessibility {

enum class Change {
  Content,  // the widget's items were rebuilt (the choice tree after a search)
  Busy,     // the waiting animation of the widget's window started
  Idle,     // and stopped
};

void notify(Fl_Widget& widget, Change change);

// The running bridge installs its receiver; null removes it.
using Receiver = void (*)(Fl_Widget& widget, Change change);
void setReceiver(Receiver receiver);

}  // namespace sorvimend::accessibility
