#include "ui/accessibility/glib_pump.h"

#include <FL/Fl.H>

#include <algorithm>

namespace sorvimend::accessibility {
namespace {
// Dispatch rounds per wake-up: enough for a reply that makes another source ready, and a bound
// against a source that would stay ready for ever.
constexpr int kRounds = 16;
}  // namespace

GlibPump::GlibPump() : context_(g_main_context_default()), fds_(8) { run(); }

GlibPump::~GlibPump() {
  Fl::remove_timeout(onTimeout, this);
  watch({});
}

void GlibPump::onDescriptor(int, void* pump) { static_cast<GlibPump*>(pump)->run(); }
void GlibPump::onTimeout(void* pump) { static_cast<GlibPump*>(pump)->run(); }

void GlibPump::run() {
  // A source dispatched here may enter a nested toolkit loop (it should not, but a dialog could):
  // the inner wake-ups must not dispatch the context again.
  if (running_) return;
  running_ = true;
  gint timeout = -1;
  int count = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (!g_main_context_acquire(context_)) break;
    gint priority = 0;
    g_main_context_prepare(context_, &priority);
    while ((count = g_main_context_query(context_, priority, &timeout, fds_.data(), static_cast<gint>(fds_.size()))) >
           static_cast<int>(fds_.size())) {
      fds_.resize(static_cast<std::size_t>(count));
    }
    if (count > 0) g_poll(fds_.data(), static_cast<guint>(count), 0);
    const bool ready = g_main_context_check(context_, priority, fds_.data(), count) != FALSE;
    if (ready) g_main_context_dispatch(context_);
    g_main_context_release(context_);
    if (!ready) break;
  }
  std::vector<Watch> wanted;
  for (int i = 0; i < count; ++i) {
    const GPollFD& f = fds_[static_cast<std::size_t>(i)];
    int when = 0;
    if (f.events & (G_IO_IN | G_IO_HUP | G_IO_ERR)) when |= FL_READ;
    if (f.events & G_IO_OUT) when |= FL_WRITE;
    if (f.events & G_IO_PRI) when |= FL_EXCEPT;
    if (when != 0) wanted.push_back({f.fd, when});
  }
  watch(wanted);
  Fl::remove_timeout(onTimeout, this);
  if (timeout >= 0) Fl::add_timeout(timeout / 1000.0, onTimeout, this);
  running_ = false;
}

void GlibPump::watch(const std::vector<Watch>& wanted) {
  if (wanted == watched_) return;
  for (const Watch& w : watched_) Fl::remove_fd(w.fd);
  for (const Watch& w : wanted) Fl::add_fd(w.fd, w.when, onDescriptor, this);
  watched_ = wanted;
}

}  // namespace sorvimend::accessibility
