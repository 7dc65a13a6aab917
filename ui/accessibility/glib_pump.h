#pragma once
// Runs GLib's default main context inside the toolkit's event loop, so that the AT-SPI bridge's
// D-Bus traffic is served while the program waits in Fl::wait (dialogs' nested loops included).
// GLib's file descriptors are registered with Fl::add_fd and its next timeout with
// Fl::add_timeout; when one of them fires the context is dispatched without blocking. Whoever
// hands GLib work from outside (the bridge, after it emitted events) calls run() itself. Nothing
// polls, and the toolkit's other wake-ups (the wait animation's) cost nothing here.

#include <vector>

#include <glib.h>

namespace sorvimend::accessibility {

class GlibPump {
 public:
  GlibPump();
  ~GlibPump();
  GlibPump(const GlibPump&) = delete;  // holds the toolkit's registrations
  GlibPump& operator=(const GlibPump&) = delete;

  // Dispatches what is ready, then registers the descriptors and the timeout GLib asks for.
  void run();

 private:
  struct Watch {
    int fd;
    int when;  // FL_READ | FL_WRITE | FL_EXCEPT
    bool operator==(const Watch& other) const { return fd == other.fd && when == other.when; }
  };
  static void onDescriptor(int fd, void* pump);
  static void onTimeout(void* pump);
  void watch(const std::vector<Watch>& wanted);

  GMainContext* context_;  // borrowed: GLib's default context
  std::vector<GPollFD> fds_;
  std::vector<Watch> watched_;
  bool running_ = false;
};

}  // namespace sorvimend::accessibility
