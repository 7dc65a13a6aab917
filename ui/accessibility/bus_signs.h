#pragma once
// Signs of a desktop accessibility bus that cost no connection: the environment and one property
// of the X root window. The program's loader reads them to decide whether to load the bridge at
// all, the bridge's probe to decide what to connect to. Header-only: the loader and the plugin
// each carry their copy. The X display must be open.

#include <sys/stat.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>
#include <cstring>
#include <string>

namespace sorvimend::accessibility {

inline bool variableSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// NO_AT_BRIDGE=1: the desktop's way to keep programs off the bus.
inline bool bridgeRefused() {
  const char* refused = std::getenv("NO_AT_BRIDGE");
  return refused != nullptr && std::strcmp(refused, "1") == 0;
}

// The session bus's address without starting one: the variable, or the per-user socket that
// systemd's user bus and dbus-user-session keep (libdbus and GLib would otherwise try X11
// autolaunch, which starts a bus daemon). Empty when there is neither.
inline std::string sessionBusAddress() {
  if (variableSet("DBUS_SESSION_BUS_ADDRESS")) return std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!variableSet("XDG_RUNTIME_DIR")) return {};
  const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  return "unix:path=" + socket;
}

// The bus launcher publishes the accessibility bus's address on the root window.
inline bool rootWindowNamesBus() {
  if (fl_display == nullptr) return false;
  const Atom atom = XInternAtom(fl_display, "AT_SPI_BUS", True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), atom, 0, 1024, False,
                                        AnyPropertyType, &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None && items > 0;
}

}  // namespace sorvimend::accessibility
