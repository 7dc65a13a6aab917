#include "tools/demo-service/connection_guard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace sorvimend::demo {
namespace {

thread_local std::optional<ConnectionGuards::Clock::time_point> acceptedAt;
// The guard of the connection this thread serves.
thread_local void* servedGuard = nullptr;

// The index of the owner in a context's data.
int ownerIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

struct ConnectionGuards::Guard {
  ConnectionGuards* owner = nullptr;
  int fd = -1;  // the duplicate of the connection's socket
  Clock::time_point requestStart;
  std::size_t requestBytes = 0;  // 0: silent, nothing of the next request has arrived
  bool responding = false;
  bool isCut = false;
  std::list<Guard*>::iterator at;
};

ConnectionGuards::ConnectionGuards(std::chrono::milliseconds deadline, std::size_t maxRequestBytes)
    : deadline_(deadline), maxRequestBytes_(maxRequestBytes), watchdog_([this] { watch(); }) {}

ConnectionGuards::~ConnectionGuards() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  watchdog_.join();
  for (Guard* g : guards_) {
    if (g->fd >= 0) ::close(g->fd);
    delete g;
  }
}

int ConnectionGuards::guardIndex() {
  // One index for the process; the guard it holds names its owner, which the free callback needs.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, onFree);
  return index;
}

void ConnectionGuards::install(SSL_CTX* ctx) {
  (void)guardIndex();
  SSL_CTX_set_ex_data(ctx, ownerIndex(), this);
  SSL_CTX_set_info_callback(ctx, onInfo);
  SSL_CTX_set_msg_callback(ctx, onMessage);
}

void ConnectionGuards::connectionAccepted(Clock::time_point at) { acceptedAt = at; }

ConnectionGuards::Guard* ConnectionGuards::guardOf(const SSL* ssl) {
  return ssl ? static_cast<Guard*>(SSL_get_ex_data(ssl, guardIndex())) : nullptr;
}

void ConnectionGuards::onInfo(const SSL* ssl, int, int) {
  auto* self = static_cast<ConnectionGuards*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ownerIndex()));
  if (!self) return;
  std::lock_guard<std::mutex> lock(self->mutex_);
  Guard* guard = self->guardOf(ssl);
  if (!guard) {
    // The first sign of a connection, before its handshake reads anything.
    guard = new Guard;
    guard->owner = self;
    const int fd = SSL_get_fd(ssl);
    guard->fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    guard->requestStart = acceptedAt.value_or(Clock::now());
    acceptedAt.reset();
    guard->at = self->guards_.insert(self->guards_.end(), guard);
    // The connection's data is set once and freed with it (onFree).
    SSL_set_ex_data(const_cast<SSL*>(ssl), guardIndex(), guard);
    servedGuard = guard;
    if (guard->fd < 0) {
      // Without a duplicate the socket can only be cut now, from its own thread.
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      guard->isCut = true;
    } else if (self->stopping_ || Clock::now() - guard->requestStart > self->deadline_) {
      self->cut(*guard);
    }
  }
}

void ConnectionGuards::onMessage(int writing, int, int contentType, const void* buf, std::size_t len, SSL* ssl,
                                 void*) {
  if (writing || contentType != SSL3_RT_HEADER || len < 5) return;
  auto* self = static_cast<ConnectionGuards*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ownerIndex()));
  if (!self) return;
  const auto* header = static_cast<const unsigned char*>(buf);
  const std::size_t recordBytes = len + ((static_cast<std::size_t>(header[3]) << 8) | header[4]);
  std::lock_guard<std::mutex> lock(self->mutex_);
  Guard* guard = self->guardOf(ssl);
  if (!guard) return;
  guard->requestBytes += recordBytes;
  if (guard->requestBytes > self->maxRequestBytes_ && !guard->responding) self->cut(*guard);
}

void ConnectionGuards::onFree(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  // Called for every connection freed, also for those that never got a guard.
  if (auto* guard = static_cast<Guard*>(pointer)) guard->owner->release(guard);
}

void ConnectionGuards::release(Guard* guard) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (servedGuard == guard) servedGuard = nullptr;
  guards_.erase(guard->at);
  if (guard->fd >= 0) ::close(guard->fd);
  delete guard;
}

void ConnectionGuards::responding() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto* g = static_cast<Guard*>(servedGuard)) g->responding = true;
}

void ConnectionGuards::answered() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto* g = static_cast<Guard*>(servedGuard)) {
    g->responding = false;
    g->requestBytes = 0;
    g->requestStart = Clock::now();
  }
}

void ConnectionGuards::endConnection() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto* g = static_cast<Guard*>(servedGuard)) cut(*g);
}

void ConnectionGuards::cut(Guard& guard) {
  if (guard.isCut) return;
  ::shutdown(guard.fd, SHUT_RDWR);
  guard.isCut = true;
}

void ConnectionGuards::connectionsWaiting(std::size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = count;
  }
  if (count > 0) wake_.notify_all();
}

void ConnectionGuards::makeRoom() {
  // A cut connection's thread is about to be free: it makes room already.
  std::size_t freeing = 0;
  for (const Guard* g : guards_) freeing += g->isCut;
  while (freeing < waiting_) {
    Guard* oldest = nullptr;
    for (Guard* g : guards_) {
      if (g->isCut || g->requestBytes > 0 || g->responding) continue;
      if (!oldest || g->requestStart < oldest->requestStart) oldest = g;
    }
    // Every thread serves a connection that speaks: the waiting ones wait for the deadline.
    if (!oldest) return;
    cut(*oldest);
    ++freeing;
  }
}

void ConnectionGuards::cutAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  for (Guard* g : guards_) cut(*g);
}

void ConnectionGuards::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closing_) {
    wake_.wait_for(lock, std::chrono::milliseconds(50));
    const auto now = Clock::now();
    for (Guard* g : guards_)
      if (!g->responding && now - g->requestStart > deadline_) cut(*g);
    // Also on later rounds: a connection just taken up is seen once its handshake starts.
    makeRoom();
  }
}

}  // namespace sorvimend::demo
