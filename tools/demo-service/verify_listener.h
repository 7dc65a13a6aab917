#pragma once
// The verification listener: HTTPS (HTTP/1.1 over TLS 1.2 or 1.3) on a port of its own, so that a
// phone's browser can reach it. POST /verify runs RPC.Verify; OPTIONS /verify answers the CORS
// preflight of the election's allowed origins; every other path serves the static folder, if
// there is one (GET and HEAD). Every answer carries the security headers of the web verifier.
//
// The same discipline as the voting listener: a bounded number of serving threads (when all are
// busy, the connection that has waited longest without sending its next request is cut to make
// room), a deadline for each request from accept or the previous answer, a byte limit on each
// request, and timeouts on every read and write of the answer.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/demo-service/verify_method.h"
#include "tools/demo-service/verify_settings.h"

namespace sorvimend::demo {

struct VerifyListenerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  int ioTimeoutMs = 10000;
  int threads = 32;
  std::size_t maxBodyBytes = 16 * 1024;
  std::string staticDir;  // empty: no static files
};

// The security headers on every answer, name and value.
[[nodiscard]] const std::vector<std::pair<std::string, std::string>>& verifySecurityHeaders();

class VerifyListener {
 public:
  VerifyListener(const VerifyMethod& method, const VerifySettings& settings, VerifyListenerOptions options);
  ~VerifyListener();  // stops
  VerifyListener(const VerifyListener&) = delete;
  VerifyListener& operator=(const VerifyListener&) = delete;

  // Binds and starts serving in a thread of its own; false with a reason on failure.
  [[nodiscard]] bool start(std::string& problem);
  int port() const;
  // Cuts every connection, stops accepting and joins the serving threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorvimend::demo
