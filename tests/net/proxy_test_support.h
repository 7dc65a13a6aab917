#pragma once
// Proxies for the tunnel tests: a scripted fake for answers a real proxy never gives, and squid
// run privately on a loopback port with Basic or Digest authentication. Test-only code.

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvimend::test {

enum class AfterAnswers {
  Tunnel,  // relay bytes to the CONNECT target
  Close,   // close normally
  Reset,   // close with a TCP reset
};

// What the fake proxy does on one connection: answers each CONNECT request with the next answer,
// then does `after`.
struct ProxyConnectionScript {
  std::vector<std::string> answers;
  AfterAnswers after = AfterAnswers::Close;
};

// Follows script i on its i-th connection; connections beyond the script are closed at once,
// unread. One connection at a time.
class FakeProxy {
 public:
  explicit FakeProxy(std::vector<ProxyConnectionScript> connections);
  // Every connection follows the same script.
  FakeProxy(std::vector<std::string> answers, AfterAnswers after);
  ~FakeProxy();
  FakeProxy(const FakeProxy&) = delete;
  FakeProxy& operator=(const FakeProxy&) = delete;

  int port() const { return port_; }
  std::vector<std::string> requests();
  int connections() const { return connections_; }

 private:
  FakeProxy(std::vector<ProxyConnectionScript> connections, bool sameForEvery);
  void run();
  void serve(int fd, const ProxyConnectionScript& script);

  std::vector<ProxyConnectionScript> scripts_;
  bool sameForEvery_ = false;
  std::atomic<int> connections_{0};
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

enum class SquidAuth { Basic, Digest };

struct SquidUser {
  std::string name;
  std::string password;
};

struct SquidOptions {
  SquidAuth auth = SquidAuth::Basic;
  std::vector<SquidUser> users;
  // client_persistent_connections off: squid closes every client connection after its answer,
  // a 407 included.
  bool closeAfterAnswer = false;
};

// squid on 127.0.0.1 with its users; stopped (SIGTERM, about 3.5 s) by the destructor.
class SquidProxy {
 public:
  SquidProxy(const std::string& directory, const SquidOptions& options);
  ~SquidProxy();
  SquidProxy(const SquidProxy&) = delete;
  SquidProxy& operator=(const SquidProxy&) = delete;

  bool running() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  const std::string& failure() const { return failure_; }

 private:
  void stop();

  pid_t pid_ = -1;
  int port_ = 0;
  std::string home_;  // squid's own files, reachable by user proxy
  std::string failure_;
};

}  // namespace sorvimend::test
