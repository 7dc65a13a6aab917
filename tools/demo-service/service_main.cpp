// demo-service --election DIR --state DIR [--listen [HOST:]PORT] [--verify-listen [HOST:]PORT] [--polls N]
//              [options]
// Runs until SIGTERM or SIGINT, then exits 0. See demo/README.md.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/demo-service/election.h"
#include "tools/demo-service/service.h"
#include "tools/demo-service/tls_server.h"
#include "tools/demo-service/verify_listener.h"
#include "tools/demo-service/verify_method.h"
#include "tools/demo-service/verify_settings.h"
#include "tools/demo-service/vote_store.h"

namespace {

// Written only by onSignal and read by TlsServer::run, whose accept wait lasts at most 200 ms, so
// a signal ends the serving loop within about that time.
std::atomic<bool> stopRequested{false};

// Has C linkage because sigaction calls it as a plain C handler; it does nothing but set the flag.
extern "C" void onSignal(int) { stopRequested.store(true); }

// Printed alone to stdout for --help, and to stderr after the problem line when an option is
// rejected.
constexpr const char* kUsage =
    "usage: demo-service --election DIR --state DIR [--listen [HOST:]PORT] [--polls N]\n"
    "         [--io-timeout-ms MS] [--max-connections N] [--max-request-bytes N]\n"
    "         [--delay METHOD:MS] [--close-early METHOD] [--oversized-reply METHOD:BYTES]\n"
    "         [--forge ocsp|timestamp|registration|signature]\n"
    "         [--verify-listen [HOST:]PORT] [--verify-window MINUTES] [--verify-count N]\n"
    "         [--verify-static DIR]\n"
    "  --listen defaults to 127.0.0.1:48443, the port demo/make-election names by default; a bare\n"
    "  PORT listens on 127.0.0.1. METHOD is a method name such as Vote, or * for every method;\n"
    "  fault options may repeat. --forge (may repeat) forges that evidence for every voter.\n"
    "  --verify-listen starts the HTTPS verification listener (none by default); a vote can be\n"
    "  verified --verify-window minutes after it was cast (30; fractions allowed) and\n"
    "  --verify-count times (3).\n";

// The whole text must be one base-10 number: "12x" stops strtol at 'x' and fails, as do an empty
// text, an overflow (errno set) and anything below minimum; out is changed only on success.
bool parseNumber(const std::string& text, long minimum, long& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < minimum) return false;
  out = value;
  return true;
}

// Splits at the last colon, so "Vote:500" gives method "Vote" and 500, and "*:0" applies to every
// method; ":500" and a text without a colon fail, and the value must be 0 or more.
bool parseMethodValue(const std::string& text, std::string& method, long& value) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  method = text.substr(0, colon);
  return parseNumber(text.substr(colon + 1), 0, value);
}

// HOST:PORT or PORT (on 127.0.0.1).
bool parseListen(const std::string& text, std::string& host, int& port) {
  const auto colon = text.rfind(':');
  long number = 0;
  if (!parseNumber(colon == std::string::npos ? text : text.substr(colon + 1), 0, number) || number > 65535)
    return false;
  // ":8080" sets an empty host, which passes here but fails later in TlsServer::start as not an
  // IPv4 address.
  if (colon != std::string::npos) host = text.substr(0, colon);
  port = static_cast<int>(number);
  return true;
}

// A positive number of minutes, fractions allowed (a test's window of a few seconds), at most a
// year.
bool parseMinutes(const std::string& text, std::int64_t& milliseconds) {
  char* end = nullptr;
  errno = 0;
  // NaN, infinity, zero, negatives and more than 525600 minutes (365 days) are rejected.
  const double minutes = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(minutes) || minutes <= 0 || minutes > 525600)
    return false;
  // 0.05 minutes is 3000 ms; a value such as 1e-9 rounds to 0 ms and is refused by the next line.
  milliseconds = static_cast<std::int64_t>(std::llround(minutes * 60000.0));
  return milliseconds > 0;
}

// Returns exit status 2 so that main can return the call directly.
int usage(const char* problem) {
  std::fprintf(stderr, "demo-service: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

// Parses the options, loads the election, opens the state, builds the optional verification side,
// starts the listeners and serves until a signal arrives; any setup failure exits 1, and a usage
// error exits 2.
int main(int argc, char** argv) {
  using namespace sorvimend::demo;
  std::string electionDir, stateDir;
  std::string listen = "127.0.0.1:48443";
  // One POLL answer before a provider session's final answer, unless --polls says otherwise.
  long polls = 1;
  ServerOptions options;
  Forgeries forgeries;
  std::string verifyListen;
  VerifyLimits limits;
  VerifyListenerOptions verifyOptions;
  // Every option except --help takes the next argument as its value, so i advances by two; a
  // repeated plain option keeps its last value, while fault and forge options accumulate.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Checked before ++i, so an option given as the last argument is reported and argv is never
    // read past its end.
    if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
    const std::string value = argv[++i];
    long number = 0;
    // Fresh for each argument, so one fault's fields never carry over into the next.
    Fault fault;
    if (arg == "--election") {
      electionDir = value;
    } else if (arg == "--listen") {
      listen = value;
    } else if (arg == "--state") {
      stateDir = value;
    } else if (arg == "--polls") {
      // Parsed straight into polls, the long that is later narrowed to int for Service.
      if (!parseNumber(value, 0, polls) || polls > 1000) return usage("--polls takes 0 to 1000");
    } else if (arg == "--io-timeout-ms") {
      if (!parseNumber(value, 1, number) || number > 3600000) return usage("bad --io-timeout-ms");
      options.ioTimeoutMs = static_cast<int>(number);
    } else if (arg == "--max-connections") {
      if (!parseNumber(value, 1, number) || number > 1024) return usage("bad --max-connections");
      options.maxConnections = static_cast<int>(number);
    } else if (arg == "--max-request-bytes") {
      // At least 64 bytes and at most 1 GiB.
      if (!parseNumber(value, 64, number) || number > (1L << 30)) return usage("bad --max-request-bytes");
      options.maxRequestBytes = static_cast<std::size_t>(number);
    } else if (arg == "--delay") {
      fault.kind = Fault::Kind::Delay;
      // Delays are capped at 600000 ms, which is ten minutes.
      if (!parseMethodValue(value, fault.method, fault.value) || fault.value > 600000) return usage("bad --delay");
      options.faults.push_back(fault);
    } else if (arg == "--close-early") {
      fault.kind = Fault::Kind::CloseEarly;
      // The method is taken as written, without a check: a name that matches no request simply
      // never applies.
      fault.method = value;
      options.faults.push_back(fault);
    } else if (arg == "--verify-listen") {
      verifyListen = value;
    } else if (arg == "--verify-window") {
      if (!parseMinutes(value, limits.windowMs)) return usage("--verify-window takes minutes, more than 0 and at most 525600");
    } else if (arg == "--verify-count") {
      if (!parseNumber(value, 1, number) || number > 1000) return usage("--verify-count takes 1 to 1000");
      limits.count = static_cast<int>(number);
    } else if (arg == "--verify-static") {
      verifyOptions.staticDir = value;
    } else if (arg == "--oversized-reply") {
      fault.kind = Fault::Kind::Oversize;
      if (!parseMethodValue(value, fault.method, fault.value) || fault.value > (1L << 28))
        return usage("bad --oversized-reply");
      options.faults.push_back(fault);
    } else if (arg == "--forge") {
      // An unknown name yields nothing and is reported with the accepted names.
      const auto forgery = forgeryByName(value);
      if (!forgery) return usage("--forge takes ocsp, timestamp, registration or signature");
      forgeries.insert(*forgery);
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }
  if (electionDir.empty() || stateDir.empty()) return usage("--election and --state are required");
  // The listen addresses are parsed only after the loop, so the last --listen given is the one
  // used.
  if (!parseListen(listen, options.host, options.port)) return usage("--listen takes HOST:PORT or PORT");
  if (!verifyListen.empty() && !parseListen(verifyListen, verifyOptions.host, verifyOptions.port))
    return usage("--verify-listen takes HOST:PORT or PORT");
  if (verifyListen.empty() && !verifyOptions.staticDir.empty()) return usage("--verify-static needs --verify-listen");
  // The verification listener shares the main server's timeout, and uses the connection limit as
  // its thread count.
  verifyOptions.ioTimeoutMs = options.ioTimeoutMs;
  verifyOptions.threads = options.maxConnections;

  std::string problem;
  auto election = loadElection(electionDir, problem);
  if (!election) {
    std::fprintf(stderr, "demo-service: %s\n", problem.c_str());
    return 1;
  }
  // Service keeps a reference to *election, which lives in main for as long as the service does.
  Service service(*election, stateDir, static_cast<int>(polls));
  // The forgeries are applied before openState and before any connection is served, as
  // Service::forge requires.
  for (const Forgery forgery : forgeries) service.forge(forgery);
  if (!service.openState(problem)) {
    std::fprintf(stderr, "demo-service: %s\n", problem.c_str());
    return 1;
  }
  // The verification side: the store of accepted votes, the method and its HTTPS listener.
  std::unique_ptr<VerifySettings> verifySettings;
  std::unique_ptr<VoteStore> store;
  std::unique_ptr<VerifyMethod> verifyMethod;
  std::unique_ptr<VerifyListener> verifyListener;
  // The store, the method and the listener exist only when --verify-listen was given; otherwise
  // accepted votes go only to the state folder.
  if (!verifyListen.empty()) {
    verifySettings = loadVerifySettings(electionDir, problem);
    store = std::make_unique<VoteStore>(stateDir, limits);
    // The || short-circuits, so when the settings fail to load the store is never opened and
    // problem keeps the settings' reason.
    if (!verifySettings || !store->open(problem)) {
      std::fprintf(stderr, "demo-service: %s\n", problem.c_str());
      return 1;
    }
    // Attached before the TLS server starts, so every vote accepted from the first connection
    // onwards reaches the store.
    service.attachVoteStore(store.get());
    verifyMethod = std::make_unique<VerifyMethod>(*election, *store);
    verifyListener = std::make_unique<VerifyListener>(*verifyMethod, *verifySettings, verifyOptions);
  }
  TlsServer server(*election, service, options);
  // The verification listener starts only after the main server has started; either failure exits
  // 1.
  if (!server.start(problem) || (verifyListener && !verifyListener->start(problem))) {
    std::fprintf(stderr, "demo-service: %s\n", problem.c_str());
    return 1;
  }
  // The value-initialised action has no SA_RESTART, so a signal interrupts the server's poll with
  // EINTR instead of silently resuming it.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // With SIGPIPE ignored, writing to a socket the client has closed returns an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // server.port() is the bound port, which is real even when port 0 was asked for.
  std::printf("demo-service listening on %s:%d\n", options.host.c_str(), server.port());
  if (verifyListener)
    std::printf("demo-service verification listening on %s:%d\n", verifyOptions.host.c_str(), verifyListener->port());
  // Flushed so that a parent reading stdout through a pipe sees the listening lines before the
  // process blocks in run.
  std::fflush(stdout);
  // Blocks until stopRequested is set, then joins every connection thread before returning.
  server.run(stopRequested);
  if (verifyListener) verifyListener->stop();
  std::fprintf(stderr, "demo-service: stopped\n");
  return 0;
}
