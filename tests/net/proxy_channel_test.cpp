// Whole exchanges through a proxy tunnel: a scripted fake proxy for the odd answers, squid for
// real Basic and Digest authentication.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "net/proxy_discovery.h"
#include "net/tls_channel.h"
#include "tests/net/channel_test_support.h"
#include "tests/net/proxy_test_support.h"
#include "tests/net/tls_test_server.h"

namespace sorvimend::test {
namespace {

// A 407 without Content-Length ends only with its connection; the kept-alive one has a body.
const std::string k407BasicHead =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\n";
const std::string k407Basic = k407BasicHead + "\r\n";
const std::string k200 = "HTTP/1.1 200 Connection established\r\n\r\n";

std::unique_ptr<TlsTestServer> votingServer() {
  auto server = std::make_unique<TlsTestServer>(std::map<std::string, ServerIdentity>{
      {"", {pkiFile("server-voting.pem"), pkiFile("server-voting.key.pem")}}});
  server->setReply("{\"result\":\"through\"}");
  return server;
}

std::unique_ptr<TlsChannel> proxiedChannel(int serverPort, int proxyPort, const std::string& credentials) {
  auto channel = makeChannel({serverPort}, {readFile(pkiFile("root-ca.pem"))});
  const std::string user = credentials.empty() ? "" : credentials + "@";
  channel->setProxy(ServerEndpoint::fromText("http://" + user + "127.0.0.1:" + std::to_string(proxyPort)));
  return channel;
}

const std::string k407BasicKeepAlive = k407BasicHead + "Content-Length: 4\r\n\r\nnope";

struct FakeCase {
  const char* name;
  std::vector<ProxyConnectionScript> connections;
  const char* credentials;
  TransportCode code;
  // The CONNECT requests the proxy received; those after the first carry the credentials.
  std::size_t requests;
  int proxyConnections;
  // Pause between steps: the program's 200 ms cadence lets a reset arrive before the next write.
  std::chrono::milliseconds pause{0};
};

TEST(ProxyChannelTest, FakeProxyAnswers) {
  using T = TransportCode;
  const auto tunnel = AfterAnswers::Tunnel;
  const auto close = AfterAnswers::Close;
  const FakeCase cases[] = {
      {"tunnel opens", {{{k200}, tunnel}}, "", T::Done, 1, 1},
      {"HTTP/1.0 and a Content-Length body", {{{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, tunnel}}, "",
       T::Done, 1, 1},
      {"407 with a body, then 200 on the same connection", {{{k407BasicKeepAlive, k200}, tunnel}}, "joe:pw", T::Done,
       2, 1},
      {"407 and close: the credentials go on a new connection", {{{k407Basic}, close}, {{k200}, tunnel}}, "joe:pw",
       T::Done, 2, 2},
      {"407 announcing close", {{{k407BasicHead + "Content-Length: 0\r\nConnection: close\r\n\r\n"}, tunnel}, {{k200}, tunnel}}, "joe:pw",
       T::Done, 2, 2},
      {"kept-alive 407, then the connection is reset: sent again on a new one",
       {{{k407BasicKeepAlive}, AfterAnswers::Reset}, {{k200}, tunnel}}, "joe:pw", T::Done, 2, 2,
       std::chrono::milliseconds(100)},
      {"second 407 refuses the credentials at once", {{{k407BasicKeepAlive, k407BasicKeepAlive}, close}}, "joe:pw",
       T::ProxyCredentialsRefused, 2, 1},
      {"second 407 on the new connection", {{{k407Basic}, close}, {{k407Basic}, close}}, "joe:pw",
       T::ProxyCredentialsRefused, 2, 2},
      {"basic challenge without credentials", {{{k407Basic}, close}}, "", T::ProxyNoCredentials, 1, 1},
      // Refusals that concern the target move on; with one server both passes end in 22, and the
      // proxy (whose script is over) closes the second pass's connection unread.
      {"reason phrase with a digit", {{{"HTTP/1.1 200 OK 2\r\n\r\n"}, close}}, "", T::AllServersFailed, 1, 2},
      {"502 from the proxy", {{{"HTTP/1.1 502 Bad Gateway\r\n\r\n"}, close}}, "", T::AllServersFailed, 1, 2},
      {"closed before the answer is complete", {{{"HTTP/1.1 200 Connection"}, close}}, "", T::AllServersFailed, 1, 2},
  };
  for (const FakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = votingServer();
    FakeProxy proxy(c.connections);
    auto channel = proxiedChannel(server->port(), proxy.port(), c.credentials);
    const ExchangeResult result = runExchange(*channel, ServiceKind::VOTING, "{\"q\":1}", std::chrono::seconds(10),
                                              c.pause.count() > 0 ? c.pause : std::chrono::microseconds(200));
    EXPECT_EQ(result.code, c.code) << codeNumber(result.code);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(proxy.connections(), c.proxyConnections);
    const std::string target = "127.0.0.1:" + std::to_string(server->port());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].rfind("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n", 0), 0u);
      EXPECT_EQ(requests[i].find("\r\nProxy-Authorization: Basic am9lOnB3\r\n") != std::string::npos, i > 0);
    }
    if (c.code == TransportCode::Done) {
      EXPECT_EQ(result.reply, "{\"result\":\"through\"}");
      EXPECT_EQ(server->requests(), std::vector<std::string>{"{\"q\":1}"});
    }
  }
}

TEST(ProxyChannelTest, RefusingProxyFailsOverLikeAnyServer) {
  auto server = votingServer();
  auto channel = proxiedChannel(server->port(), refusingPort(), "");
  EXPECT_EQ(runExchange(*channel, ServiceKind::VOTING, "q").code, TransportCode::AllServersFailed);
}

// A proxy that takes the connection and never answers CONNECT is given the server's budgets:
// 5 x 1 steps in the first pass, 5 x 2 in the second.
TEST(ProxyChannelTest, SilentProxyEndsWithTheTimeoutCode) {
  auto server = votingServer();
  SilentListener proxy;
  auto channel = proxiedChannel(server->port(), proxy.port(), "");
  channel->setTimeouts(1, 2);
  channel->beginExchange(ServiceKind::VOTING, "q");
  const Moves moves = recordMoves(*channel);
  EXPECT_EQ(moves.steps, (std::vector<int>{5, 15}));
  EXPECT_EQ(moves.code, TransportCode::AllServersFailed);
  EXPECT_EQ(server->connections(), 0);
}

enum class SquidKind { Basic, Digest, BasicClosing };

const char* const kPercentUser = "user@corp";
const char* const kPercentPassword = "p:ss";

// One squid per configuration for the whole binary: it takes seconds to stop.
SquidProxy& squid(SquidKind kind) {
  static std::unique_ptr<SquidProxy> proxies[3];
  auto& slot = proxies[static_cast<int>(kind)];
  if (!slot) {
    const char* build = std::getenv("SV_BUILD_DIR");
    const char* names[] = {"/squid-basic", "/squid-digest", "/squid-closing"};
    SquidOptions options;
    options.auth = kind == SquidKind::Digest ? SquidAuth::Digest : SquidAuth::Basic;
    options.users = {{"voter", "s3cret pass"}};
    if (kind == SquidKind::Basic) options.users.push_back({kPercentUser, kPercentPassword});
    options.closeAfterAnswer = kind == SquidKind::BasicClosing;
    slot = std::make_unique<SquidProxy>(std::string(build ? build : ".") + names[static_cast<int>(kind)], options);
  }
  return *slot;
}

// The proxy as the environment variable would name it: user information percent-encoded.
ServerEndpoint squidAddress(SquidProxy& proxy, const std::string& userInformation) {
  const std::string user = userInformation.empty() ? "" : userInformation + "@";
  return parseProxyList("http://" + user + "127.0.0.1:" + std::to_string(proxy.port()));
}

// Whether squid closes the connection after answering a CONNECT without credentials.
bool closesAfterChallenge(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    const std::string request = "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) answer.append(buffer, static_cast<std::size_t>(got));
      ::close(fd);
      return got == 0 && answer.rfind("HTTP/1.1 407 ", 0) == 0;
    }
  }
  ::close(fd);
  return false;
}

struct SquidCase {
  const char* name;
  SquidKind kind;
  const char* userInformation;  // as written in the proxy variable
  bool serverUp;
  TransportCode code;
};

TEST(SquidTest, ExchangesThroughSquid) {
  using K = SquidKind;
  using T = TransportCode;
  const SquidCase cases[] = {
      {"basic", K::Basic, "voter:s3cret%20pass", true, T::Done},
      {"basic, percent-encoded credentials", K::Basic, "user%40corp:p%3Ass", true, T::Done},
      {"basic, wrong password", K::Basic, "voter:wrong", true, T::ProxyCredentialsRefused},
      {"basic, no user", K::Basic, "", true, T::ProxyNoCredentials},
      // squid answers 503: this target is refused, the only one in both passes.
      {"basic, target refuses", K::Basic, "voter:s3cret%20pass", false, T::AllServersFailed},
      {"basic, squid closes after its 407", K::BasicClosing, "voter:s3cret%20pass", true, T::Done},
      {"basic, squid closes after its 407, wrong password", K::BasicClosing, "voter:wrong", true,
       T::ProxyCredentialsRefused},
      {"digest", K::Digest, "voter:s3cret%20pass", true, T::Done},
      {"digest, wrong password", K::Digest, "voter:wrong", true, T::ProxyCredentialsRefused},
      {"digest, no user", K::Digest, "", true, T::ProxyNoCredentials},
  };
  ASSERT_TRUE(squid(K::BasicClosing).running()) << squid(K::BasicClosing).failure();
  EXPECT_TRUE(closesAfterChallenge(squid(K::BasicClosing).port()));
  ASSERT_TRUE(squid(K::Basic).running()) << squid(K::Basic).failure();
  EXPECT_FALSE(closesAfterChallenge(squid(K::Basic).port()));
  for (const SquidCase& c : cases) {
    SCOPED_TRACE(c.name);
    SquidProxy& proxy = squid(c.kind);
    ASSERT_TRUE(proxy.running()) << proxy.failure();
    auto server = votingServer();
    const int serverPort = c.serverUp ? server->port() : refusingPort();
    auto channel = makeChannel({serverPort}, {readFile(pkiFile("root-ca.pem"))});
    channel->setProxy(squidAddress(proxy, c.userInformation));
    const ExchangeResult result = runExchange(*channel, ServiceKind::VOTING, "{\"q\":2}");
    EXPECT_EQ(result.code, c.code) << codeNumber(result.code);
    if (c.code == TransportCode::Done) {
      EXPECT_EQ(result.reply, "{\"result\":\"through\"}");
      EXPECT_EQ(server->requests(), std::vector<std::string>{"{\"q\":2}"});
    }
  }
}

// Two servers, the first of some shuffles bad: whatever the order, the exchange ends on the good
// one, which stays the server of the run.
TEST(SquidTest, FreshShufflesAlwaysEndOnTheGoodServer) {
  constexpr unsigned kShuffles = 50;
  TlsTestServer good({{"", {pkiFile("server-voting.pem"), pkiFile("server-voting.key.pem")}}});
  good.setReply("{\"result\":\"good\"}");
  TlsTestServer unpinned({{"", {pkiFile("server-mid.pem"), pkiFile("server-mid.key.pem")}}});
  unpinned.setReply("{\"result\":\"unpinned\"}");
  const std::vector<std::string> pinned{readFile(pkiFile("server-voting.pem"))};
  struct Bad {
    const char* name;
    int port;
  };
  const Bad bads[] = {{"unpinned", unpinned.port()}, {"refusing", refusingPort()}};
  for (const SquidKind kind : {SquidKind::Basic, SquidKind::Digest}) {
    SquidProxy& proxy = squid(kind);
    ASSERT_TRUE(proxy.running()) << proxy.failure();
    for (const Bad& bad : bads) {
      SCOPED_TRACE(std::string(kind == SquidKind::Basic ? "basic, " : "digest, ") + bad.name);
      const std::vector<ServerEndpoint> configured = loopbackServers({bad.port, good.port()});
      unsigned badFirst = 0;
      std::unique_ptr<TlsChannel> channel;
      for (unsigned seed = 1; seed <= kShuffles; ++seed) {
        channel = std::make_unique<TlsChannel>(configured, 1 << 20, seed);
        channel->configure(pinned, pinned, pinned, pinned, kCipherList);
        channel->setTimeouts(2000, 2000);
        channel->setProxy(squidAddress(proxy, "voter:s3cret%20pass"));
        if (channel->servers()[0] == configured[0]) ++badFirst;
        const ExchangeResult result = runExchange(*channel, ServiceKind::VOTING, "{}");
        ASSERT_EQ(result.code, TransportCode::Done) << "seed " << seed << ": " << codeNumber(result.code);
        EXPECT_EQ(result.reply, "{\"result\":\"good\"}");
        ASSERT_NE(channel->stickyServer(), nullptr);
        EXPECT_EQ(*channel->stickyServer(), configured[1]) << "seed " << seed;
      }
      EXPECT_GT(badFirst, 0u);
      EXPECT_LT(badFirst, kShuffles);
      // The voter goes on voting on the good server.
      EXPECT_EQ(runExchange(*channel, ServiceKind::VOTING, "{}").reply, "{\"result\":\"good\"}");
    }
  }
  EXPECT_EQ(unpinned.requests().size(), 0u);
}

// squid connects to a target that takes the connection and never answers the ClientHello: the
// handshake through the tunnel has the server's budgets, and both passes end with the timeout code.
TEST(SquidTest, StalledHandshakeThroughTheTunnelEndsWithTheTimeoutCode) {
  SquidProxy& proxy = squid(SquidKind::Digest);
  ASSERT_TRUE(proxy.running()) << proxy.failure();
  SilentListener target;
  auto channel = makeChannel({target.port()}, {readFile(pkiFile("root-ca.pem"))});
  channel->setProxy(squidAddress(proxy, "voter:s3cret%20pass"));
  // Steps pause as the program's do, so that squid answers well within a budget of 200 steps.
  channel->setTimeouts(40, 40);
  channel->beginExchange(ServiceKind::VOTING, "q");
  bool handshakeInPass[2] = {false, false};
  const Moves moves = recordMoves(*channel, 1000, [&](const Exchange& exchange) {
    if (exchange.state == ExchangeState::TunnelHandshake) handshakeInPass[exchange.retryPass ? 1 : 0] = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_EQ(moves.code, TransportCode::AllServersFailed);
  EXPECT_EQ(moves.steps, (std::vector<int>{200, 400}));
  EXPECT_TRUE(handshakeInPass[0] && handshakeInPass[1]) << "each pass ran out of time in the handshake";
}

}  // namespace
}  // namespace sorvimend::test
