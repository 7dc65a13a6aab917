#pragma once
// The screen-reader bridge: the program's windows and widgets as accessible objects on the
// desktop's accessibility bus (AT-SPI), through ATK and the AT-SPI bridge library.
//
// start() decides whether the desktop wants it (see BusProbe) and, when it does, exports the
// objects and follows the widgets from the toolkit's event loop. Without an accessibility bus, or
// with accessibility turned off, nothing of ATK or GLib runs and nothing is printed. No toolkit,
// ATK or GLib header is needed here, so the entry point can call it.

namespace sorvimend::accessibility {

// After the main window is shown. Idempotent.
void start();
// Before the windows go: the objects report themselves gone and the bus connection closes.
void stop();

}  // namespace sorvimend::accessibility
