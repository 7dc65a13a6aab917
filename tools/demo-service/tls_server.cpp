/*
 * Accepts TCP connections and serves each on its own thread through one TLS 1.2 exchange:
 * handshake, read one request, pass it to Service, apply the configured faults, write the reply
 * and close. Each of the election's server identities gets its own context, and a default context
 * built from the first identity switches to one of them by SNI. run alone changes the connection
 * list; a connection thread shares only its phase and finished flags with it. When the limit is
 * reached, run drops a connection that has not yet sent anything by setting its phase. Every
 * socket wait goes through waitFor in 200 ms steps, so a stop or a drop is noticed within one
 * step.
 */
#include "tools/demo-service/tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <openssl/err.h>

#include "tools/demo-service/wire.h"
#include "util/cert_set.h"
#include "util/openssl_error.h"
#include "util/private_key_pem.h"

namespace sorvimend::demo {
namespace {

using Clock = std::chrono::steady_clock;

// Every certificate is accepted during the handshake: whether a method needs a verified card
// certificate is the service's decision, made per request.
int acceptAnyClient(int, X509_STORE_CTX*) { return 1; }

SslCtxPtr makeContext(const ServerIdentity& identity, std::string& problem) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) {
    problem = "cannot create a TLS context";
    return nullptr;
  }
  // Minimum and maximum are both TLS 1.2, so no other version is ever negotiated.
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
  // With tickets and the session cache off, every connection makes a full handshake and presents
  // its client certificate afresh.
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  // The client is asked for a certificate; without SSL_VERIFY_FAIL_IF_NO_PEER_CERT a client
  // presenting none is still accepted.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, acceptAnyClient);
  X509Ptr cert = certificateFromPem(identity.certificatePem);
  PemKeyProblem keyProblem = PemKeyProblem::None;
  EvpPkeyPtr key = privateKeyFromPem(identity.keyPem, &keyProblem);
  // A passphrase-protected key gets its own message, since the key cannot be loaded without the
  // passphrase.
  if (keyProblem == PemKeyProblem::PassphraseProtected) {
    problem = "the key of " + identity.name + " is protected by a passphrase";
    return nullptr;
  }
  if (!cert || !key || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 || SSL_CTX_check_private_key(ctx.get()) != 1) {
    // Cleared so these failures do not remain in the OpenSSL error queue for later calls.
    clearOpenSslErrors();
    problem = "the certificate or key of " + identity.name + " is unusable";
    return nullptr;
  }
  return ctx;
}

// What ends a connection's waits early: the service stopping, or the connection being dropped to
// make room for another.
struct Stops {
  const std::atomic<bool>& service;
  const std::atomic<ConnectionPhase>& connection;
  bool any() const { return service.load() || connection.load() == ConnectionPhase::Dropped; }
};

// Waits until the socket is ready for what the TLS layer wants, within the deadline.
bool waitFor(int fd, int sslError, Clock::time_point deadline, const Stops& stop) {
  // Returns true when the socket is ready, and false on a stop or drop, on the deadline, or on a
  // poll error.
  while (!stop.any()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    // At most 200 ms per poll, so the stop flags are rechecked at least that often.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
    if (n > 0) return true;
    // EINTR, from a signal, and a timeout of a step both loop back rather than fail.
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// Runs one TLS operation to completion or failure; op returns the SSL result.
template <class Op>
int drive(SSL* ssl, int fd, Clock::time_point deadline, const Stops& stop, Op op) {
  // A positive result is success; WANT_READ or WANT_WRITE waits for the socket and repeats the
  // same operation; any other error returns the result; a failed wait returns -1, so callers treat
  // anything at or below 0 as failure.
  for (;;) {
    const int result = op();
    if (result > 0) return result;
    const int error = SSL_get_error(ssl, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return result;
    if (!waitFor(fd, error, deadline, stop)) return -1;
  }
}

// "*" also matches "-", the name logged for a request that could not be parsed.
bool faultApplies(const Fault& f, const std::string& method) { return f.method == "*" || f.method == method; }

}  // namespace

TlsServer::TlsServer(const Election& election, Service& service, ServerOptions options)
    : election_(election), service_(service), options_(std::move(options)) {}

TlsServer::~TlsServer() {
  // Closes the listening socket when start succeeded but run never reached its own close.
  if (listenFd_ >= 0) ::close(listenFd_);
}

int TlsServer::selectServerName(SSL* ssl, int*, void* arg) {
  // Registered on the default context only; the contexts it switches to have no callback of their
  // own.
  auto* self = static_cast<TlsServer*>(arg);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  // Without SNI, and likewise for an unknown name, the default context, built from the first
  // identity, keeps the handshake.
  if (!name) return SSL_TLSEXT_ERR_OK;
  for (const auto& [serverName, ctx] : self->contexts_) {
    if (serverName == name) {
      SSL_set_SSL_CTX(ssl, ctx.get());
      return SSL_TLSEXT_ERR_OK;
    }
  }
  // An unknown name gets the default certificate; the client's pin check decides.
  return SSL_TLSEXT_ERR_OK;
}

bool TlsServer::start(std::string& problem) {
  // A context per identity, in the election's order; any unusable certificate or key stops the
  // start with its reason.
  for (const auto& identity : election_.servers) {
    SslCtxPtr ctx = makeContext(identity, problem);
    if (!ctx) return false;
    contexts_.emplace_back(identity.name, std::move(ctx));
  }
  // A separate context for the first identity, made the default so that the SNI callback can run
  // on it.
  defaultContext_ = makeContext(election_.servers.front(), problem);
  if (!defaultContext_) return false;
  SSL_CTX_set_tlsext_servername_callback(defaultContext_.get(), selectServerName);
  SSL_CTX_set_tlsext_servername_arg(defaultContext_.get(), this);

  // IPv4 only.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    problem = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options_.port));
  // The host must be a dotted IPv4 address: a name such as "localhost" is refused.
  if (::inet_pton(AF_INET, options_.host.c_str(), &address.sin_addr) != 1) {
    problem = "not an IPv4 address: " + options_.host;
    return false;
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 64) != 0) {
    problem = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  // Read back from the socket, so a requested port 0 yields the port the system chose.
  boundPort_ = ntohs(address.sin_port);
  return true;
}

void TlsServer::joinFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (!it->finished.load()) {
      ++it;
      continue;
    }
    // Joined only once finished is set, so the join returns at once and the accept loop never
    // waits on a live client.
    it->thread.join();
    it = connections_.erase(it);
  }
}

// Counts connections that are neither finished nor already dropped. With a limit of 2 and two
// connections still silent, a third arrival drops the first silent one and is accepted. When every
// open connection is speaking, it returns false and the new socket is closed.
bool TlsServer::makeRoom() {
  int open = 0;
  // A dropped connection is gone within one wait step.
  for (const Connection& c : connections_) open += !c.finished.load() && c.phase.load() != ConnectionPhase::Dropped;
  if (open < options_.maxConnections) return true;
  for (Connection& c : connections_) {
    auto silent = ConnectionPhase::Silent;
    // The compare-exchange drops a connection only while it is still silent, so a client that has
    // just started speaking keeps its connection; exactly one is dropped per call.
    if (!c.finished.load() && c.phase.compare_exchange_strong(silent, ConnectionPhase::Dropped)) return true;
  }
  return false;
}

void TlsServer::run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    joinFinished();
    pollfd p{listenFd_, POLLIN, 0};
    // Waits at most 200 ms, so the stop flag is checked at least that often; EINTR and timeouts
    // both loop.
    if (::poll(&p, 1, 200) <= 0) continue;
    // The socket is non-blocking because every TLS operation is driven through drive and waitFor.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    if (!makeRoom()) {
      ::close(fd);
      continue;
    }
    // The entry exists before its thread, so the thread can refer to it; finished is set last,
    // after the socket is closed, so joinFinished never reaps a thread still using it.
    Connection& connection = connections_.emplace_back();
    try {
      connection.thread = std::thread([this, fd, &connection, &stop] {
        serve(fd, connection, stop);
        ::close(fd);
        // Clears this thread's OpenSSL error queue before the thread ends.
        ERR_clear_error();
        connection.finished.store(true);
      });
    } catch (const std::system_error&) {
      // No thread to be had: this client is turned away, the others go on.
      ::close(fd);
      // Removes the entry just added; run is the only thread that changes the list.
      connections_.pop_back();
    }
  }
  ::close(listenFd_);
  listenFd_ = -1;
  // After a stop, each serve returns within a wait step, so these joins end.
  for (Connection& c : connections_) c.thread.join();
  connections_.clear();
}

void TlsServer::serve(int fd, Connection& connection, const std::atomic<bool>& serviceStop) {
  const Stops stop{serviceStop, connection.phase};
  // One deadline covers the handshake and the whole request: with 10000 ms, the client must finish
  // both within 10 s of connecting.
  const auto deadline = Clock::now() + std::chrono::milliseconds(options_.ioTimeoutMs);
  // Until its first bytes arrive, the connection may be dropped to make room for another.
  if (!waitFor(fd, SSL_ERROR_WANT_READ, deadline, stop)) return;
  auto silent = ConnectionPhase::Silent;
  // Fails when makeRoom dropped the connection between the readiness wait and this line; from here
  // on it can no longer be dropped.
  if (!connection.phase.compare_exchange_strong(silent, ConnectionPhase::Speaking)) return;
  SslPtr ssl(SSL_new(defaultContext_.get()));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return;
  SSL* s = ssl.get();
  if (drive(s, fd, deadline, stop, [s] { return SSL_accept(s); }) <= 0) return;

  std::string buffer;
  RequestScanner scanner;
  RequestScanner::State state = RequestScanner::State::NeedMore;
  char chunk[4096];
  // Reads 4096-byte pieces, rescanning the whole buffer each time, until the scanner stops asking
  // for more or the buffer exceeds maxRequestBytes.
  while (state == RequestScanner::State::NeedMore && buffer.size() <= options_.maxRequestBytes) {
    const int n = drive(s, fd, deadline, stop, [&] { return SSL_read(s, chunk, sizeof chunk); });
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    state = scanner.feed(buffer);
  }
  // Still wanting more within the limit means the read ended early; an oversized buffer falls
  // through and is answered BAD_REQUEST.
  if (state == RequestScanner::State::NeedMore && buffer.size() <= options_.maxRequestBytes) {
    // Timed out or closed before a whole request arrived.
    std::fprintf(stderr, "demo-service: connection dropped before a complete request (%zu bytes)\n", buffer.size());
    return;
  }

  Peer peer;
  if (const char* name = SSL_get_servername(s, TLSEXT_NAMETYPE_host_name)) peer.serverName = name;
  // SSL_get1_peer_certificate returns a counted reference, which X509Ptr releases.
  if (X509Ptr cert{SSL_get1_peer_certificate(s)}) peer.clientCertificate = certificateDer(cert.get());

  std::string reply;
  std::string method = "-";
  std::optional<Request> request;
  // Only the scanned length is parsed, so bytes after the request are ignored; any other scanner
  // state, or a request longer than the limit, gets BAD_REQUEST.
  if (state == RequestScanner::State::Complete && scanner.length() <= options_.maxRequestBytes)
    request = parseRequest(std::string_view(buffer).substr(0, scanner.length()));
  if (request) {
    method = request->method;
    reply = service_.handle(*request, peer);
  } else {
    reply = errorReply("BAD_REQUEST");
  }
  // Only the first 80 characters of the reply are logged.
  std::fprintf(stderr, "demo-service: %s via %s -> %.80s\n", method.c_str(),
               peer.serverName.empty() ? "(no SNI)" : peer.serverName.c_str(), reply.c_str());

  // Faults apply in command-line order. CloseEarly returns before anything is written, so later
  // faults never run. Delay sleeps in 20 ms steps and ends early only when the service stops,
  // since a speaking connection is never dropped. Oversize pads with spaces up to the size: a
  // 300-byte reply with 1000 gains 700 spaces, and a longer reply is left unchanged.
  for (const Fault& f : options_.faults) {
    if (!faultApplies(f, method)) continue;
    if (f.kind == Fault::Kind::CloseEarly) return;
    if (f.kind == Fault::Kind::Delay) {
      const auto until = Clock::now() + std::chrono::milliseconds(f.value);
      while (!stop.any() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (f.kind == Fault::Kind::Oversize && reply.size() < static_cast<std::size_t>(f.value))
      reply.append(static_cast<std::size_t>(f.value) - reply.size(), ' ');
  }

  // The application reads only at its step timer (what the socket holds, every 200 ms), and a
  // client behind a slow link may take longer still, so the time limit applies to each piece
  // written rather than to the whole reply.
  const auto idle = std::chrono::milliseconds(options_.ioTimeoutMs);
  std::size_t sent = 0;
  while (sent < reply.size()) {
    // Pieces of at most 16384 bytes, the largest plaintext of one TLS record, each with a fresh
    // deadline.
    const int chunkSize = static_cast<int>(std::min<std::size_t>(reply.size() - sent, 1 << 14));
    const int n = drive(s, fd, Clock::now() + idle, stop, [&] { return SSL_write(s, reply.data() + sent, chunkSize); });
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  // The reply ends where the connection does.
  drive(s, fd, Clock::now() + idle, stop, [s] {
    const int r = SSL_shutdown(s);
    return r == 0 ? 1 : r;
  });
}

}  // namespace sorvimend::demo
