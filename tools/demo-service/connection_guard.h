#pragma once
// Limits that an HTTP library's per-read timeouts cannot give, enforced from the TLS layer for the
// connections of one SSL_CTX: every request (handshake included, for the first) must arrive
// within a deadline counted from the moment the connection was accepted or its previous answer
// was written, and within a number of bytes; a connection that misses either is cut (its socket
// shut down, so the serving thread's next read fails at once). A client trickling a request or
// headers without end therefore holds a serving thread for one deadline at most.
//
// The connections are seen through OpenSSL's info and message callbacks, which run in the thread
// serving the connection. Each one's socket is duplicated when first seen, so that it can be shut
// down from the watchdog thread without ever touching a descriptor number the serving code has
// closed and the system has handed out again; the duplicate is closed when OpenSSL frees the
// connection.
//
// A connection is served by one thread from its handshake to its end, so the handlers reach their
// connection's guard as the thread's own.
//
// The server must have freed every connection of the context before this object is destroyed.

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

namespace sorvimend::demo {

class ConnectionGuards {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionGuards(std::chrono::milliseconds deadline, std::size_t maxRequestBytes);
  ~ConnectionGuards();
  ConnectionGuards(const ConnectionGuards&) = delete;
  ConnectionGuards& operator=(const ConnectionGuards&) = delete;

  // Sets the callbacks on the context; call once, before the context serves.
  void install(SSL_CTX* ctx);

  // The serving thread is about to take up a connection accepted at that time; its deadline
  // counts from there (a connection that waited in the queue has used up part of it).
  static void connectionAccepted(Clock::time_point at);

  // The calling thread's connection (the one it serves now; nothing when it serves none):
  // its request has been read and is being answered, so the deadline and the byte count stop.
  void responding();
  // The answer has been written: the next request's deadline and byte count start.
  void answered();
  // The answer has been written and the connection ends here (its stream cannot be trusted).
  void endConnection();

  // How many accepted connections wait for a serving thread. While any wait, the connections
  // that have waited longest without sending a byte of their next request (clients that
  // connected and said nothing, idle kept-alive ones) are cut to make room, one for each waiting
  // connection, so idle sockets cannot lock out clients that speak.
  void connectionsWaiting(std::size_t count);

  // Cuts every connection, now and from now on: the server is stopping.
  void cutAll();

 private:
  struct Guard;

  static void onInfo(const SSL* ssl, int where, int ret);
  static void onMessage(int writing, int version, int contentType, const void* buf, std::size_t len, SSL* ssl,
                        void* arg);
  static void onFree(void* parent, void* pointer, CRYPTO_EX_DATA* data, int index, long argl, void* argp);

  static int guardIndex();
  static Guard* guardOf(const SSL* ssl);
  void release(Guard* guard);
  void cut(Guard& guard);  // with mutex_ held
  void makeRoom();         // with mutex_ held
  void watch();

  const std::chrono::milliseconds deadline_;
  const std::size_t maxRequestBytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<Guard*> guards_;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
  bool closing_ = false;  // the watchdog ends
  std::thread watchdog_;
};

}  // namespace sorvimend::demo
