/*
 * Decides whether the accessibility bridge should start now, later or not at all, and in the later
 * case watches for the change. The constructor settles the state at once. An opt-out variable
 * leaves state_ as initialised. An accessibility bus address in the environment means on.
 * Otherwise the launcher on the session bus is asked for its status, and if it is off, a private
 * session connection is kept and its socket is watched through FLTK's loop. Once a status change
 * reads as enabled, the constructor's callback runs and the connection is dropped, so it runs at
 * most once per probe.
 */
#include "ui/accessibility/bus_probe.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace sorvimend::accessibility {
namespace {

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
// A launcher that does not answer within this is taken as absent; start-up is not held longer.
constexpr int kCallMilliseconds = 250;

// An empty value counts as unset, the same as a missing one.
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The session bus's address without starting one: the variable, or the per-user socket that
// systemd's user bus and dbus-user-session keep. libdbus and GLib would otherwise try X11
// autolaunch, which starts a bus daemon.
std::string sessionBusAddress() {
  if (set("DBUS_SESSION_BUS_ADDRESS")) return std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!set("XDG_RUNTIME_DIR")) return {};
  std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
  struct stat info {};
  // Only a socket yields an address, so a regular file or directory at that path is never dialled.
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  return "unix:path=" + socket;
}

// The bus launcher publishes the accessibility bus's address on the root window.
bool rootWindowNamesBus() {
  if (fl_display == nullptr) return false;
  // With True as the last argument, no atom is created: if no client ever interned it, no property
  // can exist and None comes back.
  const Atom atom = XInternAtom(fl_display, "AT_SPI_BUS", True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Only whether the property holds any data matters, so the value is freed unread.
  const int status = XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), atom, 0, 1024, False,
                                        AnyPropertyType, &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None && items > 0;
}

PrivateBusPtr openSessionBus(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  PrivateBusPtr bus(dbus_connection_open_private(address.c_str(), &error));
  // dbus_bus_register sends the Hello a private connection needs before any other call; failure to
  // open or to register both give no bus.
  if (!bus || !dbus_bus_register(bus.get(), &error)) {
    dbus_error_free(&error);
    return nullptr;
  }
  // A lost bus must not end the program; readMessages notices it and stops watching instead.
  dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
  return bus;
}

BusMessagePtr call(DBusConnection* bus, BusMessagePtr request) {
  if (!request) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  BusMessagePtr reply(dbus_connection_send_with_reply_and_block(bus, request.get(), kCallMilliseconds, &error));
  // A timeout, an error reply or no reply at all leaves reply null; the error text is discarded.
  dbus_error_free(&error);
  return reply;
}

bool launcherRunning(DBusConnection* bus) {
  BusMessagePtr request(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "NameHasOwner"));
  const char* name = kLauncher;
  if (!request || !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return false;
  BusMessagePtr reply = call(bus, std::move(request));
  dbus_bool_t owned = FALSE;
  DBusError error;
  dbus_error_init(&error);
  // No reply, or a reply that does not parse as a boolean, counts as not owned.
  if (!reply || !dbus_message_get_args(reply.get(), &error, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID)) owned = FALSE;
  dbus_error_free(&error);
  return owned != FALSE;
}

bool statusProperty(DBusConnection* bus, const char* property) {
  BusMessagePtr request(
      dbus_message_new_method_call(kLauncher, kLauncherPath, "org.freedesktop.DBus.Properties", "Get"));
  const char* interface = kStatus;
  if (!request || !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                            DBUS_TYPE_INVALID)) {
    return false;
  }
  BusMessagePtr reply = call(bus, std::move(request));
  // An error reply, such as one for an unknown property, counts as false.
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
  DBusMessageIter iter, variant;
  if (!dbus_message_iter_init(reply.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
    return false;
  }
  dbus_message_iter_recurse(&iter, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) return false;
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&variant, &value);
  return value != FALSE;
}

}  // namespace

BusProbe::BusProbe(std::function<void()> turnedOn) : turnedOn_(std::move(turnedOn)) {
  const char* refused = std::getenv("NO_AT_BRIDGE");
  // Only the exact value "1" refuses; "0" or "yes" do not.
  if (refused != nullptr && std::strcmp(refused, "1") == 0) return;
  if (set("AT_SPI_BUS_ADDRESS")) {
    state_ = BusState::On;
    return;
  }
  const std::string address = sessionBusAddress();
  if (!address.empty()) session_ = openSessionBus(address);
  if (session_ && launcherRunning(session_.get())) {
    if (statusEnabled()) {
      state_ = BusState::On;
      // Already enabled, so the connection has no further use.
      session_.reset();
      return;
    }
    // Off for now: hear the launcher's status change.
    dbus_bus_add_match(session_.get(),
                       "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                       "path='/org/a11y/bus',arg0='org.a11y.Status'",
                       nullptr);
    // The match rule has to reach the bus before any wait for the signal begins.
    dbus_connection_flush(session_.get());
    int fd = -1;
    // Without the socket, FLTK's loop cannot be woken, so the probe gives up watching.
    if (dbus_connection_get_unix_fd(session_.get(), &fd) && fd >= 0) {
      watchedFd_ = fd;
      Fl::add_fd(fd, FL_READ, onReadable, this);
      state_ = BusState::Off;
      return;
    }
    session_.reset();
    return;
  }
  session_.reset();
  // No launcher on a session bus, but one that announced its bus on the display.
  if (rootWindowNamesBus()) state_ = BusState::On;
}

BusProbe::~BusProbe() { stopWatching(); }

bool BusProbe::statusEnabled() {
  // Either flag is enough; for example, ScreenReaderEnabled true with IsEnabled false still counts
  // as on.
  return statusProperty(session_.get(), "IsEnabled") || statusProperty(session_.get(), "ScreenReaderEnabled");
}

void BusProbe::stopWatching() {
  // The fd belongs to the connection, so it leaves FLTK's loop before the connection is released.
  if (watchedFd_ >= 0) Fl::remove_fd(watchedFd_);
  watchedFd_ = -1;
  session_.reset();
}

void BusProbe::onReadable(int, void* probe) { static_cast<BusProbe*>(probe)->readMessages(); }

void BusProbe::readMessages() {
  if (!session_) return;
  // A zero timeout never blocks; false means the connection is gone.
  if (!dbus_connection_read_write(session_.get(), 0)) {
    stopWatching();  // the session bus went away
    return;
  }
  bool changed = false;
  // Every queued message is popped so the queue cannot grow; other signals can arrive too, hence
  // the member check.
  while (BusMessagePtr message{dbus_connection_pop_message(session_.get())}) {
    if (dbus_message_is_signal(message.get(), "org.freedesktop.DBus.Properties", "PropertiesChanged")) changed = true;
  }
  // The signal's payload is not parsed; the status is asked for again instead.
  if (changed && statusEnabled()) {
    state_ = BusState::On;
    stopWatching();
    if (turnedOn_) turnedOn_();
  }
}

}  // namespace sorvimend::accessibility
