// Loads the screen-reader bridge only where it can be of use. The bridge and everything it needs
// (ATK, the AT-SPI bridge, GLib, libdbus and theirs: some fifteen libraries) live in a plugin that
// is embedded in the program; without any sign of an accessibility bus none of it is loaded, so
// the program starts exactly as it would without a bridge. The plugin is written to an anonymous
// memory file and opened from there: there is no file to install or to lose beside a copied
// program.

#include "ui/accessibility/accessibility.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>
#include <cstring>
#include <string>

// The plugin's bytes, placed in the program by accessibility_plugin_blob.cpp.
extern "C" const unsigned char sv_a11y_plugin_start[];
extern "C" const unsigned char sv_a11y_plugin_end[];

namespace sorvimend::accessibility {
namespace {

void* plugin = nullptr;
void onFirstPaint(void*);
void onLatest(void*);

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool sessionBusSocket() {
  if (!set("XDG_RUNTIME_DIR")) return false;
  const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
  struct stat info {};
  return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The bus launcher publishes the accessibility bus on the root window.
bool rootWindowNamesBus() {
  if (fl_display == nullptr) return false;
  const Atom atom = XInternAtom(fl_display, "AT_SPI_BUS", True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), atom, 0, 0, False,
                                        AnyPropertyType, &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

// Any sign of an accessibility bus: a bus named outright, a session bus on which a launcher may
// run, or a launcher that announced itself on the display. The plugin's probe decides the rest.
bool busPossible() {
  const char* refused = std::getenv("NO_AT_BRIDGE");
  if (refused != nullptr && std::strcmp(refused, "1") == 0) return false;
  return set("AT_SPI_BUS_ADDRESS") || set("DBUS_SESSION_BUS_ADDRESS") || sessionBusSocket() || rootWindowNamesBus();
}

void* openPlugin() {
  const int fd = memfd_create("sorvimend-accessibility", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  const unsigned char* p = sv_a11y_plugin_start;
  while (p < sv_a11y_plugin_end) {
    const ssize_t written = write(fd, p, static_cast<std::size_t>(sv_a11y_plugin_end - p));
    if (written <= 0) {
      close(fd);
      return nullptr;
    }
    p += written;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The mapping keeps the file; the descriptor is not needed any more.
  close(fd);
  return handle;
}

void call(const char* entry) {
  if (plugin == nullptr) return;
  if (auto* function = reinterpret_cast<void (*)()>(dlsym(plugin, entry))) function();
}

// A second, at most, for the first view to be painted before the bridge comes anyway (a window
// that is never exposed must not keep it away).
constexpr double kLatestSeconds = 1.0;
bool pending = false;

void load() {
  Fl::remove_check(onFirstPaint, nullptr);
  Fl::remove_timeout(onLatest, nullptr);
  if (!pending) return;
  pending = false;
  if (!busPossible()) return;
  // A plugin that cannot be loaded leaves the program as it is, silently (dlerror is not read).
  plugin = openPlugin();
  call("sorvimend_accessibility_start");
}

// The bridge's start talks to two buses and the registry: the voter's first view is painted
// first, so that the start-up does not wait for any of it.
void onFirstPaint(void*) {
  // The toolkit keeps a shown window damaged until its first exposure has been drawn.
  Fl_Window* window = Fl::first_window();
  if (window != nullptr && window->shown() && window->damage() == 0) load();
}

void onLatest(void*) { load(); }

}  // namespace

void start() {
  // Even the look for a bus (a round trip to the X server) waits for the first view.
  if (plugin != nullptr || pending) return;
  pending = true;
  Fl::add_check(onFirstPaint, nullptr);
  Fl::add_timeout(kLatestSeconds, onLatest, nullptr);
}

void stop() {
  pending = false;
  Fl::remove_check(onFirstPaint, nullptr);
  Fl::remove_timeout(onLatest, nullptr);
  // The plugin stays mapped: GLib's types cannot be unregistered.
  call("sorvimend_accessibility_stop");
}

}  // namespace sorvimend::accessibility
