// The verification listener as HTTP: which methods reach RPC.Verify, CORS for the election's
// origins only, the static folder with its media types and security headers on every answer, and
// that malformed, huge, slow, silent and half-open requests are refused while the service keeps
// serving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/tools/demo_service/verify_client.h"
#include "tests/support/test_files.h"

namespace sorvimend::demo::testing {
namespace {

namespace files = sorvimend::testing;
using std::chrono::milliseconds;

// The origin the election under test allows (a development server of the web verifier, say).
constexpr const char* kAllowedOrigin = "https://localhost:5173";

// Compared as one exact string, so any change of wording or order of the directives in the
// service's header fails every test that checks headers.
const char* kCsp =
    "default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; style-src 'self'; "
    "script-src 'self'; worker-src 'self'; manifest-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Called for every answer, errors such as 404, 405, 413 and 415 included, so the headers must be
// set on refusals as well as on successes.
void expectSecurityHeaders(const HttpAnswer& a, const std::string& what) {
  EXPECT_EQ(a.header("content-security-policy"), kCsp) << what;
  EXPECT_EQ(a.header("x-content-type-options"), "nosniff") << what;
  EXPECT_EQ(a.header("referrer-policy"), "no-referrer") << what;
  EXPECT_EQ(a.header("permissions-policy"), "camera=(self)") << what;
}

// The status of the first answer in raw bytes, 0 when there is none.
int statusOf(const std::string& raw) {
  // rfind at position 0 is a prefix test, and atoi reads the digits after the 9 bytes of "HTTP/1.1
  // ": "HTTP/1.1 413 Payload Too Large" gives 413, while an empty reply or one not starting that
  // way gives 0.
  return raw.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(raw.c_str() + 9) : 0;
}

// A probe of health: the session and vote are unknown to the service, so a working service answers
// 200 with a JSON-RPC error VERIFY_UNKNOWN and id 0; the abuse tests call it after each attack.
bool verifyAnswers(int port) {
  const HttpAnswer a = postVerify(port, verifyBody("no-session", "no-vote"));
  return a.status == 200 && a.body == "{\"error\":\"VERIFY_UNKNOWN\",\"id\":0,\"result\":null}";
}

class DemoServiceVerifyHttp : public ::testing::Test {
 protected:
  // One service serves every test of the suite; it listens on port 0 so the system picks a free
  // port, which verifyPort then reports.
  static void SetUpTestSuite() {
    // scratch/web is the static folder; scratch/outside.txt lies beside it.
    scratch_ = std::make_unique<files::ScratchDir>("verify-http");
    web_ = scratch_->path() / "web";
    std::filesystem::create_directories(web_);
    files::writeFile(web_ / "index.html", "<!doctype html><title>Kontroll</title>");
    files::writeFile(web_ / "app.js", "console.log('kontroll');\n");
    files::writeFile(web_ / "config.json", "{\"electionId\":\"DEMO2026\"}\n");
    // The hidden file and outside.txt exist only to be asked for; each must come back as 404 or
    // never come back at all.
    files::writeFile(web_ / ".secret", "hidden");
    files::writeFile(scratch_->path() / "outside.txt", "outside");
    // The callback edits the election's configuration and replaces verifyOrigins with an array
    // holding only kAllowedOrigin.
    const std::string election =
        electionVariant((scratch_->path() / "election").string(), [](rapidjson::Document& config) {
          rapidjson::Value origins(rapidjson::kArrayType);
          origins.PushBack(rapidjson::StringRef(kAllowedOrigin), config.GetAllocator());
          config["verifyOrigins"] = origins;
        });
    service_ = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--verify-listen", "127.0.0.1:0", "--verify-static", web_.string()}, election);
  }
  // The service is stopped and must exit with status 0 before the scratch folder is removed, so
  // the folder it serves outlives it.
  static void TearDownTestSuite() {
    if (service_) {
      EXPECT_EQ(service_->stop(), 0);
    }
    service_.reset();
    scratch_.reset();
  }
  // Each test fails at once when the process is not running, instead of every request in it timing
  // out.
  void SetUp() override { ASSERT_TRUE(service_ && service_->running()) << "demo-service did not start"; }
  int port() const { return service_->verifyPort(); }

  static std::unique_ptr<files::ScratchDir> scratch_;
  static std::filesystem::path web_;
  static std::unique_ptr<ServiceProcess> service_;
};
std::unique_ptr<files::ScratchDir> DemoServiceVerifyHttp::scratch_;
std::filesystem::path DemoServiceVerifyHttp::web_;
std::unique_ptr<ServiceProcess> DemoServiceVerifyHttp::service_;

// An empty allow expects no Allow value. "/verify/" counts as a static path, not as the method, so
// a POST there gets the static Allow of "GET, HEAD"; an OPTIONS with no Origin still gets 204. The
// 413 case is 20000 spaces before the body.
TEST_F(DemoServiceVerifyHttp, OnlyAPostOfJsonReachesTheMethod) {
  const std::string body = verifyBody("s", "v");
  const struct {
    const char* method;
    const char* path;
    std::vector<std::string> headers;
    std::string body;
    int status;
    const char* allow;
  } cases[] = {
      {"POST", "/verify", {"Content-Type: application/json"}, body, 200, ""},
      {"POST", "/verify", {"Content-Type: application/json; charset=utf-8"}, body, 200, ""},
      {"POST", "/verify", {"Content-Type: text/plain"}, body, 415, ""},
      {"POST", "/verify", {"Content-Type: application/json"}, std::string(20000, ' ') + body, 413, ""},
      {"GET", "/verify", {}, "", 405, "POST, OPTIONS"},
      {"HEAD", "/verify", {}, "", 405, "POST, OPTIONS"},
      {"PUT", "/verify", {"Content-Type: application/json"}, body, 405, "POST, OPTIONS"},
      {"DELETE", "/verify", {}, "", 405, "POST, OPTIONS"},
      {"OPTIONS", "/verify", {}, "", 204, "POST, OPTIONS"},
      {"POST", "/", {"Content-Type: application/json"}, body, 405, "GET, HEAD"},
      {"POST", "/verify/", {"Content-Type: application/json"}, body, 405, "GET, HEAD"},
      {"GET", "/nothing-here", {}, "", 404, ""},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.method) + " " + c.path;
    const HttpAnswer a = curlRequest(port(), c.method, c.path, c.headers, c.body);
    EXPECT_EQ(a.status, c.status) << what << " " << a.body;
    EXPECT_EQ(a.header("allow"), c.allow) << what;
    expectSecurityHeaders(a, what);
  }
}

TEST_F(DemoServiceVerifyHttp, CorsAnswersTheElectionsOriginsOnly) {
  const std::string body = verifyBody("s", "v");
  // The listener's own origin is same-origin for a page it served, so it needs no
  // Access-Control-Allow-Origin yet must be let through.
  const std::string self = "https://127.0.0.1:" + std::to_string(port());
  const struct {
    const char* what;
    std::string origin;
    int status;
    std::string allowOrigin;
  } posts[] = {
      {"an allowed origin", kAllowedOrigin, 200, kAllowedOrigin},
      {"the listener's own origin", self, 200, ""},
      {"another site", "https://elections.example", 403, ""},
      {"the allowed host over http", "http://localhost:5173", 403, ""},
      {"no origin (not a browser)", "", 200, ""},
  };
  // Only listed origins are echoed back, and the scheme counts: the allowed host over http gets
  // 403. A request with no Origin (curl, a script) is served with 200. Every answer carries "Vary:
  // Origin", so a cache keeps answers apart by origin.
  for (const auto& p : posts) {
    std::vector<std::string> headers;
    if (!p.origin.empty()) headers.push_back("Origin: " + p.origin);
    const HttpAnswer a = postVerify(port(), body, headers);
    EXPECT_EQ(a.status, p.status) << p.what;
    EXPECT_EQ(a.header("access-control-allow-origin"), p.allowOrigin) << p.what;
    EXPECT_EQ(a.header("vary"), "Origin") << p.what;
  }

  const struct {
    const char* what;
    std::string origin;
    std::string method;
    std::string headers;
    int status;
  } preflights[] = {
      {"a POST of JSON from an allowed origin", kAllowedOrigin, "POST", "content-type", 204},
      {"the same, header names in any case", kAllowedOrigin, "POST", "Content-Type", 204},
      {"another site", "https://elections.example", "POST", "content-type", 403},
      {"another method", kAllowedOrigin, "PUT", "content-type", 403},
      {"another header", kAllowedOrigin, "POST", "content-type, x-voter", 403},
  };
  // A preflight passes only for method POST and the single header content-type, its name compared
  // in any case; a 204 echoes the origin and names POST and Content-Type, and a 403 carries no
  // allowed origin.
  for (const auto& p : preflights) {
    const HttpAnswer a = curlRequest(port(), "OPTIONS", "/verify",
                                     {"Origin: " + p.origin, "Access-Control-Request-Method: " + p.method,
                                      "Access-Control-Request-Headers: " + p.headers});
    EXPECT_EQ(a.status, p.status) << p.what;
    EXPECT_EQ(a.header("vary"), "Origin") << p.what;
    if (p.status == 204) {
      EXPECT_EQ(a.header("access-control-allow-origin"), p.origin) << p.what;
      EXPECT_EQ(a.header("access-control-allow-methods"), "POST") << p.what;
      EXPECT_EQ(a.header("access-control-allow-headers"), "Content-Type") << p.what;
    } else {
      EXPECT_EQ(a.header("access-control-allow-origin"), "") << p.what;
    }
  }
}

// The query string is dropped before the file is looked up ("?v=2"), and a percent-encoded climb
// is decoded and still refused; every 404 must have an empty body.
TEST_F(DemoServiceVerifyHttp, TheStaticFolderIsServedAndNothingBeyondIt) {
  const struct {
    const char* path;
    int status;
    const char* type;
    std::string body;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", files::readFile(web_ / "index.html")},
      {"/index.html", 200, "text/html; charset=utf-8", files::readFile(web_ / "index.html")},
      {"/app.js", 200, "text/javascript; charset=utf-8", files::readFile(web_ / "app.js")},
      {"/config.json?v=2", 200, "application/json", files::readFile(web_ / "config.json")},
      {"/.secret", 404, "", ""},
      {"/%2e%2e/outside.txt", 404, "", ""},
  };
  for (const auto& c : cases) {
    const HttpAnswer a = curlRequest(port(), "GET", c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(a.header("content-type"), c.type) << c.path;
    }
    EXPECT_EQ(a.body, c.body) << c.path;
    expectSecurityHeaders(a, c.path);
  }
  // curl reports the Content-Length of a HEAD without reading a body, so raw bytes are also read:
  // their size must equal the offset of the blank line plus 4.
  const HttpAnswer head = curlRequest(port(), "HEAD", "/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(files::readFile(web_ / "app.js").size()));
  const RawExchange headBytes = rawTls(port(), {"HEAD /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"});
  EXPECT_EQ(statusOf(headBytes.received), 200);
  EXPECT_EQ(headBytes.received.size(), headBytes.received.find("\r\n\r\n") + 4) << "no body after the headers";
  // A path that climbs, sent as is (curl would tidy it).
  const RawExchange climb =
      rawTls(port(), {"GET /../outside.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"});
  // Any refusal will do, but the outside file's content must not appear anywhere in the bytes.
  EXPECT_EQ(climb.received.find("outside"), std::string::npos) << climb.received;
  EXPECT_NE(statusOf(climb.received), 200) << climb.received;
}

TEST(DemoServiceVerifyCertificate, BrowsersAndNodeCanCheckTheListenersCertificate) {
  // openssl's own chain and name checks, as a browser makes them.
  const std::string verify = "openssl verify -CAfile '" + electionDir() + "/pki/root-ca.pem' -purpose sslserver ";
  const std::string certificate = " '" + electionDir() + "/verify/server.pem' 2>&1";
  const struct {
    const char* check;
    bool ok;
  } cases[] = {
      {"-verify_ip 127.0.0.1", true},
      {"-verify_hostname localhost", true},
      {"-verify_ip 127.0.0.2", false},
      {"-verify_hostname voting.sorvimend.test", false},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string out = shell(verify + c.check + certificate, &status);
    EXPECT_EQ(status == 0, c.ok) << c.check << ": " << out;
  }
}

// A service of two serving threads and a short deadline for each request.
class DemoServiceVerifyAbuse : public ::testing::Test {
 protected:
  // The deadline given to the service as --io-timeout-ms; the time bounds below are derived from
  // it, with 5000 ms of slack where the service may wait.
  static constexpr int kDeadlineMs = 3000;
  // Each test gets a fresh process with only two connections, so one stuck client holds half of
  // what the service can serve.
  void SetUp() override {
    service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
        "--verify-listen", "127.0.0.1:0", "--max-connections", "2", "--io-timeout-ms", std::to_string(kDeadlineMs)});
    ASSERT_TRUE(service_->running()) << "demo-service did not start";
  }
  // Whatever a test sent, the process must still be alive, still answer, and exit with status 0.
  void TearDown() override {
    EXPECT_TRUE(service_->alive());
    EXPECT_TRUE(verifyAnswers(port())) << "the service stopped serving";
    EXPECT_EQ(service_->stop(), 0);
  }
  int port() const { return service_->verifyPort(); }
  std::unique_ptr<ServiceProcess> service_;
};

TEST_F(DemoServiceVerifyAbuse, MalformedRequestsAreRefused) {
  const struct {
    const char* what;
    std::string bytes;
    // Answered as soon as it is read; otherwise it waits for the rest, and whichever comes first,
    // the library's read timeout (a 400) or the deadline (a cut), ends it.
    bool atOnce;
  } cases[] = {
      {"not a request line", "HELLO\r\n\r\n", true},
      {"binary", std::string("\0\x01\x02\xff\r\n\r\n", 8), true},
      {"a header without a colon", "POST /verify HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n", false},
      {"a negative length", "POST /verify HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", true},
      {"a request line longer than allowed", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    const RawExchange r = rawTls(port(), {c.bytes});
    EXPECT_TRUE(r.handshake) << c.what;
    const int status = statusOf(r.received);
    // A case answered at once must get a 4xx within the deadline; one that waits may instead be
    // cut with nothing received, within the deadline plus 5000 ms. "HELLO" must be refused with a
    // 4xx in under 3000 ms.
    EXPECT_TRUE((status >= 400 && status < 500) || (!c.atOnce && r.received.empty()))
        << c.what << ": " << r.received.substr(0, 200);
    // The rest of the stream means nothing: the connection ends with the answer.
    EXPECT_TRUE(r.closedByServer) << c.what;
    EXPECT_LT(r.took.count(), c.atOnce ? kDeadlineMs : kDeadlineMs + 5000) << c.what;
    EXPECT_TRUE(verifyAnswers(port())) << "after " << c.what;
  }
  // Not TLS at all: plain HTTP, and a handshake record of nonsense.
  for (const std::string& bytes : {std::string("POST /verify HTTP/1.1\r\nHost: x\r\n\r\n"),
                                   std::string("\x16\x03\x01\x00\x05hello", 10)}) {
    // These bytes go over plain TCP with no TLS; the server must close the socket on its own
    // within the deadline plus the slack.
    const int fd = tcpConnect(port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(closedWithin(fd, milliseconds(kDeadlineMs + 5000)));
    ::close(fd);
    EXPECT_TRUE(verifyAnswers(port()));
  }
}

// The limit holds three ways: a declared Content-Length, a chunked body whose size is known only
// as it arrives, and headers that never end.
TEST_F(DemoServiceVerifyAbuse, HugeRequestsAreRefused) {
  const std::string head = "POST /verify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  // A length beyond the limit is refused before the body is read.
  const RawExchange declared = rawTls(port(), {head + "Content-Length: 100000000\r\n\r\n"});
  EXPECT_EQ(statusOf(declared.received), 413) << declared.received.substr(0, 200);
  // Chunks beyond the limit.
  std::string chunks = head + "Transfer-Encoding: chunked\r\n\r\n";
  // Each chunk size "1000" is hexadecimal, 4096 bytes, so eight chunks carry 32768 bytes with no
  // Content-Length to check beforehand.
  for (int i = 0; i < 8; ++i) chunks += "1000\r\n" + std::string(0x1000, ' ') + "\r\n";
  const RawExchange chunked = rawTls(port(), {chunks + "0\r\n\r\n"});
  EXPECT_EQ(statusOf(chunked.received), 413) << chunked.received.substr(0, 200);
  // Headers without end, as fast as they go: cut long before they end, with no answer.
  std::vector<std::string> pieces = {head};
  // About 200 KB of headers sent without pause; being closed with nothing received in under the
  // deadline shows the cut came from their size.
  for (int i = 0; i < 200; ++i) pieces.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n");
  const RawExchange endless = rawTls(port(), pieces);
  EXPECT_TRUE(endless.closedByServer);
  EXPECT_EQ(endless.received, "");
  EXPECT_LT(endless.took.count(), kDeadlineMs) << "cut by its size, not by the deadline";
}

TEST_F(DemoServiceVerifyAbuse, ASlowRequestIsCutAtTheDeadlineWhileOthersAreServed) {
  // One byte every 100 ms: the whole request would take about 20 s.
  const std::string request = "POST /verify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: 80\r\n\r\n" + std::string(80, ' ');
  std::vector<std::string> bytes;
  for (char c : request) bytes.emplace_back(1, c);
  // The slow client runs on its own thread so the main thread can ask for a verify while it holds
  // one of the two serving threads.
  auto slow = std::async(std::launch::async, [&] { return rawTls(port(), bytes, milliseconds(100)); });
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_TRUE(verifyAnswers(port())) << "while a slow client holds a serving thread";
  const RawExchange r = slow.get();
  EXPECT_TRUE(r.handshake);
  EXPECT_FALSE(r.allWritten);
  EXPECT_EQ(r.received, "");
  // Taking at least the deadline less 100 ms shows the cut came from the deadline and not earlier,
  // and allWritten being false shows the request was cut before all its bytes were sent.
  EXPECT_GE(r.took.count(), kDeadlineMs - 100);
  EXPECT_LT(r.took.count(), kDeadlineMs + 5000);
}

TEST_F(DemoServiceVerifyAbuse, HalfOpenRequestsEndAtTheDeadline) {
  // A handshake begun and never finished, and a request whose body never comes.
  auto handshake = std::async(std::launch::async, [&] {
    const int fd = tcpConnect(port());
    const std::string part("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    // sent is true only when the connection was made and all 11 bytes were written; closed then
    // waits for the server to end the half-done handshake.
    const bool sent = fd >= 0 && ::write(fd, part.data(), part.size()) == static_cast<ssize_t>(part.size());
    const bool closed = sent && closedWithin(fd, milliseconds(kDeadlineMs + 5000));
    if (fd >= 0) ::close(fd);
    return closed;
  });
  // Content-Length claims 100 bytes but only 9 follow, so the server waits for a body that never
  // comes.
  const RawExchange body = rawTls(port(), {"POST /verify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                           "application/json\r\nContent-Length: 100\r\n\r\n{\"method\""});
  EXPECT_TRUE(handshake.get());
  // Cut, or answered 400 when the read of the body times out first.
  EXPECT_TRUE(body.closedByServer);
  EXPECT_TRUE(body.received.empty() || statusOf(body.received) == 400) << body.received.substr(0, 100);
  EXPECT_LT(body.took.count(), kDeadlineMs + 5000);
}

// Six connections that send nothing, against two serving threads and a 60 s deadline: a verify
// request answered in under 30 s can only be served by closing silent connections.
TEST(DemoServiceVerifyFlood, SilentConnectionsMakeRoomForOnesThatSpeak) {
  // A deadline far longer than the test: only making room frees the two serving threads.
  ServiceProcess service({"--verify-listen", "127.0.0.1:0", "--max-connections", "2", "--io-timeout-ms", "60000"});
  ASSERT_TRUE(service.running());
  std::vector<int> silent;
  for (int i = 0; i < 6; ++i) silent.push_back(tcpConnect(service.verifyPort()));
  // The pause lets the service accept all six silent connections before the verify request
  // arrives.
  std::this_thread::sleep_for(milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(verifyAnswers(service.verifyPort()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The oldest silent ones were closed to make room.
  EXPECT_TRUE(closedWithin(silent.front(), milliseconds(5000)));
  for (int fd : silent) ::close(fd);
  EXPECT_EQ(service.stop(), 0);
}

}  // namespace
}  // namespace sorvimend::demo::testing
