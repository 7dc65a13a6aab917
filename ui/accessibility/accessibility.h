#pragma once
// The screen-reader bridge: the program's windows and widgets as accessible objects on the
// desktop's accessibility bus (AT-SPI), through ATK and the AT-SPI bridge library.
//
// start() looks for a sign of an accessibility bus (loader.cpp); without one it returns and
// nothing of the bridge, ATK, GLib or libdbus is even loaded. Otherwise it loads the bridge, a
// plugin the program carries, whose probe (BusProbe) decides whether the desktop wants it; when
// it does, the bridge exports the objects and follows the widgets from the toolkit's event loop.
// Nothing is ever printed. No toolkit, ATK or GLib header is needed here, so the entry point can
// call it.

namespace sorvimend::accessibility {

// After the main window is shown. Idempotent.
void start();
// Before the windows go: the objects report themselves gone and the bus connection closes.
void stop();

}  // namespace sorvimend::accessibility
