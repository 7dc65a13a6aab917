#include "tools/demo-service/verify_listener.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <httplib.h>

#include "tools/demo-service/connection_guard.h"
#include "tools/demo-service/election.h"
#include "tools/demo-service/static_files.h"
#include "util/openssl_error.h"

namespace sorvimend::demo {
namespace {

using Clock = ConnectionGuards::Clock;

// What the request came to, for the log line the logger writes once the answer is out; set by
// the handler in the same serving thread.
thread_local std::string outcome;

// A fixed number of serving threads over a queue of accepted connections. While connections
// wait in the queue, the guards cut silent ones so that a thread frees up for one that speaks.
class ServingPool : public httplib::TaskQueue {
 public:
  ServingPool(int threads, ConnectionGuards& guards) : guards_(guards) {
    for (int i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // Fewer threads than asked for serve as well, only fewer at a time.
        std::fprintf(stderr, "demo-service: the verification listener runs %d serving threads\n", i);
        break;
      }
    }
  }

  void enqueue(std::function<void()> job) override {
    std::size_t waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(Job{std::move(job), Clock::now()});
      waiting = waitingCount();
    }
    guards_.connectionsWaiting(waiting);
    wake_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  struct Job {
    std::function<void()> run;
    Clock::time_point acceptedAt;
  };

  // Queued connections that no idle thread is about to take up (with mutex_ held).
  std::size_t waitingCount() const {
    const std::size_t wanted = busy_ + jobs_.size();
    return wanted > threads_.size() ? wanted - threads_.size() : 0;
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Queued connections are still served (and closed) at a stop; the guards cut them at once.
      if (jobs_.empty()) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      const std::size_t waiting = waitingCount();
      lock.unlock();
      guards_.connectionsWaiting(waiting);
      ConnectionGuards::connectionAccepted(job.acceptedAt);
      job.run();
      lock.lock();
      --busy_;
    }
  }

  ConnectionGuards& guards_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// application/json, with or without parameters such as charset.
bool isJsonMediaType(const std::string& contentType) {
  return lowerCase(trimmed(std::string_view(contentType).substr(0, contentType.find(';')))) == "application/json";
}

// The preflight may ask only for Content-Type beside the headers browsers always allow.
bool onlyContentType(const std::string& requestHeaders) {
  std::string_view rest = requestHeaders;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string name = lowerCase(trimmed(rest.substr(0, comma)));
    if (!name.empty() && name != "content-type") return false;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return true;
}

// After a request that could not be read (or whose body was left unread), the rest of the stream
// means nothing: the connection ends with the answer.
bool endsConnection(int status) { return status == 400 || status == 413 || status == 414; }

// The request path for the log: printable ASCII only, and not too long.
std::string shownPath(const std::string& path) {
  std::string out;
  for (char c : path.substr(0, 80)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  if (path.size() > 80) out += "...";
  return out;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& verifySecurityHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy",
       "default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; "
       "style-src 'self'; script-src 'self'; worker-src 'self'; manifest-src 'self'; base-uri 'none'; "
       "form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Permissions-Policy", "camera=(self)"},
  };
  return headers;
}

struct VerifyListener::Impl {
  Impl(const VerifyMethod& m, const VerifySettings& s, VerifyListenerOptions o)
      : method(m),
        settings(s),
        options(std::move(o)),
        guards(std::chrono::milliseconds(options.ioTimeoutMs),
               // The body, its headers (browsers send a kilobyte or two) and, for the first
               // request, the handshake.
               options.maxBodyBytes + (32u << 10)) {}

  bool allowedOrigin(const std::string& origin) const {
    return std::find(settings.origins.begin(), settings.origins.end(), origin) != settings.origins.end();
  }

  bool setUpTls(SSL_CTX& ctx);
  void routes();
  void verify(const httplib::Request& req, httplib::Response& res);
  void preflight(const httplib::Request& req, httplib::Response& res);
  void staticFile(const httplib::Request& req, httplib::Response& res);

  const VerifyMethod& method;
  const VerifySettings& settings;
  VerifyListenerOptions options;
  std::optional<StaticFolder> folder;
  ConnectionGuards guards;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread serving;
  int port = 0;
};

bool VerifyListener::Impl::setUpTls(SSL_CTX& ctx) {
  SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(&ctx, SSL_OP_NO_RENEGOTIATION);
  bool ok = SSL_CTX_use_certificate(&ctx, settings.certificate.get()) == 1;
  for (const auto& extra : settings.chain) ok = ok && SSL_CTX_add1_chain_cert(&ctx, extra.get()) == 1;
  ok = ok && SSL_CTX_use_PrivateKey(&ctx, settings.key.get()) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
  if (!ok) {
    clearOpenSslErrors();
    return false;
  }
  guards.install(&ctx);
  return true;
}

void VerifyListener::Impl::verify(const httplib::Request& req, httplib::Response& res) {
  guards.responding();
  res.set_header("Cache-Control", "no-store");
  res.set_header("Vary", "Origin");
  const std::string origin = req.get_header_value("Origin");
  if (!origin.empty()) {
    if (allowedOrigin(origin)) {
      res.set_header("Access-Control-Allow-Origin", origin);
    } else if (origin != "https://" + req.get_header_value("Host")) {
      // Another site's page: it may not spend the voter's checks.
      res.status = 403;
      outcome = "origin not allowed";
      return;
    }
  }
  if (!isJsonMediaType(req.get_header_value("Content-Type"))) {
    res.status = 415;
    outcome = "not application/json";
    return;
  }
  // A declared length was held to the limit before the body was read; a chunked body only here.
  if (req.body.size() > options.maxBodyBytes) {
    res.status = 413;
    outcome = "body too large";
    return;
  }
  VerifyMethod::Answer answer = method.handle(req.body);
  outcome = answer.code.empty() ? "verified" : answer.code;
  res.set_content(answer.reply, "application/json");
}

void VerifyListener::Impl::preflight(const httplib::Request& req, httplib::Response& res) {
  guards.responding();
  res.set_header("Vary", "Origin");
  const std::string origin = req.get_header_value("Origin");
  if (origin.empty()) {
    res.status = 204;
    res.set_header("Allow", "POST, OPTIONS");
    return;
  }
  if (!allowedOrigin(origin) || req.get_header_value("Access-Control-Request-Method") != "POST" ||
      !onlyContentType(req.get_header_value("Access-Control-Request-Headers"))) {
    res.status = 403;
    outcome = "preflight refused";
    return;
  }
  res.status = 204;
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Access-Control-Allow-Methods", "POST");
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  res.set_header("Access-Control-Max-Age", "600");
}

void VerifyListener::Impl::staticFile(const httplib::Request& req, httplib::Response& res) {
  guards.responding();
  const auto file = folder ? folder->resolve(req.path) : std::nullopt;
  const auto content = file ? readFile(file->string()) : std::nullopt;
  if (!content) {
    res.status = 404;
    return;
  }
  res.set_header("Cache-Control", "no-cache");
  res.set_content(*content, std::string(mediaTypeOf(*file)));
}

void VerifyListener::Impl::routes() {
  httplib::Server& s = *server;
  httplib::Headers headers;
  for (const auto& [name, value] : verifySecurityHeaders()) headers.emplace(name, value);
  s.set_default_headers(headers);
  const auto io = std::chrono::milliseconds(options.ioTimeoutMs);
  s.set_read_timeout(io);
  s.set_write_timeout(io);
  s.set_keep_alive_timeout(std::min<time_t>(5, std::max<time_t>(1, options.ioTimeoutMs / 1000)));
  s.set_payload_max_length(options.maxBodyBytes);
  // The library's default also sets SO_REUSEPORT, which would let a second service share the
  // port without a word.
  s.set_socket_options([](socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  const int threads = options.threads;
  ConnectionGuards& g = guards;
  s.new_task_queue = [threads, &g] { return new ServingPool(threads, g); };

  // A declared length beyond the limit is answered before the body is read: the library would
  // first try to read it away, holding the answer back for as long as the client trickles.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Content-Length")) return httplib::Server::HandlerResponse::Unhandled;
    const std::string length = req.get_header_value("Content-Length");
    const bool digits = !length.empty() && length.size() <= 18 &&
                        length.find_first_not_of("0123456789") == std::string::npos;
    if (digits && std::stoull(length) <= options.maxBodyBytes) return httplib::Server::HandlerResponse::Unhandled;
    guards.responding();
    res.status = digits ? 413 : 400;
    outcome = "declared length refused";
    return httplib::Server::HandlerResponse::Handled;
  });
  s.Post("/verify", [this](const httplib::Request& req, httplib::Response& res) { verify(req, res); });
  s.Options("/verify", [this](const httplib::Request& req, httplib::Response& res) { preflight(req, res); });
  auto notAllowed = [this](const char* allow) {
    return [this, allow](const httplib::Request&, httplib::Response& res) {
      guards.responding();
      res.status = 405;
      res.set_header("Allow", allow);
    };
  };
  // GET also serves HEAD.
  s.Get("/verify", notAllowed("POST, OPTIONS"));
  s.Put("/verify", notAllowed("POST, OPTIONS"));
  s.Patch("/verify", notAllowed("POST, OPTIONS"));
  s.Delete("/verify", notAllowed("POST, OPTIONS"));
  s.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) { staticFile(req, res); });
  s.Post("/.*", notAllowed("GET, HEAD"));
  s.Put("/.*", notAllowed("GET, HEAD"));
  s.Patch("/.*", notAllowed("GET, HEAD"));
  s.Delete("/.*", notAllowed("GET, HEAD"));
  s.Options("/.*", notAllowed("GET, HEAD"));
  s.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
    guards.responding();
    if (endsConnection(res.status)) res.set_header("Connection", "close");
  });
  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (endsConnection(res.status)) {
      guards.endConnection();
    } else {
      guards.answered();
    }
    std::fprintf(stderr, "demo-service: verify %s %s -> %d%s%s\n", shownPath(req.method).c_str(),
                 shownPath(req.path).c_str(), res.status, outcome.empty() ? "" : " ", outcome.c_str());
    outcome.clear();
  });
}

VerifyListener::VerifyListener(const VerifyMethod& method, const VerifySettings& settings,
                               VerifyListenerOptions options)
    : impl_(std::make_unique<Impl>(method, settings, std::move(options))) {}

VerifyListener::~VerifyListener() { stop(); }

int VerifyListener::port() const { return impl_->port; }

bool VerifyListener::start(std::string& problem) {
  Impl& d = *impl_;
  if (!d.options.staticDir.empty()) {
    d.folder = StaticFolder::open(d.options.staticDir);
    if (!d.folder) {
      problem = "--verify-static: " + d.options.staticDir + " is not a folder";
      return false;
    }
  }
  d.server = std::make_unique<httplib::SSLServer>([&d](SSL_CTX& ctx) { return d.setUpTls(ctx); });
  if (!d.server->is_valid()) {
    problem = "the verification listener's certificate or key is unusable";
    return false;
  }
  d.routes();
  if (d.options.port == 0) {
    d.port = d.server->bind_to_any_port(d.options.host);
  } else if (d.server->bind_to_port(d.options.host, d.options.port)) {
    d.port = d.options.port;
  }
  if (d.port <= 0) {
    problem = "cannot listen for verification on " + d.options.host + ":" + std::to_string(d.options.port) + ": " +
              std::strerror(errno);
    d.port = 0;
    return false;
  }
  d.serving = std::thread([&d] { d.server->listen_after_bind(); });
  // A stop before the server runs would not reach it: wait until it does.
  for (int i = 0; i < 5000 && !d.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void VerifyListener::stop() {
  Impl& d = *impl_;
  if (!d.serving.joinable()) return;
  d.guards.cutAll();
  d.server->stop();
  d.serving.join();
}

}  // namespace sorvimend::demo
