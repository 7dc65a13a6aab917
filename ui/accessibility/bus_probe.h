#pragma once
// Decides, before anything of ATK or the AT-SPI bridge is touched, whether the desktop has an
// accessibility bus and wants programs to be accessible. Cheap and quiet: without a session bus
// and without the root window's AT_SPI_BUS property it reads two environment variables and one X
// atom, opens no connection and prints nothing. With a session bus it asks the bus launcher
// (org.a11y.Bus) for org.a11y.Status, and while accessibility is off it keeps listening, so that
// a screen reader started later still finds the program.

#include <functional>

#include "ui/accessibility/handles.h"

namespace sorvimend::accessibility {

enum class BusState {
  Absent,   // no accessibility bus: nothing to do, ever
  Off,      // a bus, with accessibility turned off: watching for it to be turned on
  On,       // a bus, accessibility on (or a bus named explicitly by AT_SPI_BUS_ADDRESS)
};

class BusProbe {
 public:
  // Runs the probe; `turnedOn` is called (from the toolkit's event loop) when an Off state turns
  // On later. The X display must be open.
  explicit BusProbe(std::function<void()> turnedOn);
  ~BusProbe();
  BusProbe(const BusProbe&) = delete;  // owns the watch on the session bus
  BusProbe& operator=(const BusProbe&) = delete;

  [[nodiscard]] BusState state() const { return state_; }
  // Stops watching (after the bridge has started).
  void stopWatching();

 private:
  static void onReadable(int fd, void* probe);
  void readMessages();
  [[nodiscard]] bool statusEnabled();

  std::function<void()> turnedOn_;
  PrivateBusPtr session_;
  BusState state_ = BusState::Absent;
  int watchedFd_ = -1;
};

}  // namespace sorvimend::accessibility
