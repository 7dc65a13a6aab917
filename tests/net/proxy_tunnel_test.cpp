#include "net/proxy_tunnel.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "util/base64.h"
#include "util/regex.h"

namespace sorvimend {
namespace {

const ServerEndpoint kTarget = ServerEndpoint::fromText("10.1.2.3:443");

ProxyTunnel tunnelWith(const char* proxyText) {
  return ProxyTunnel(kTarget, ServerEndpoint::fromText(proxyText));
}

std::string request(const std::string& authorizationLine = {}) {
  return "CONNECT 10.1.2.3:443 HTTP/1.1\r\nHost: 10.1.2.3:443\r\nContent-Length: 0\r\n"
         "Proxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n" +
         authorizationLine + "\r\n";
}

TEST(ProxyTunnelTest, FirstRequestIsComposedAtOnce) {
  ProxyTunnel tunnel = tunnelWith("joe:pw@proxy:3128");
  EXPECT_EQ(tunnel.state(), TunnelState::Sending);
  EXPECT_EQ(tunnel.outgoing(), request());
  EXPECT_EQ(tunnel.authScheme(), "");
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> chunks;  // handed over one at a time
  const char* proxy;
  std::vector<TunnelState> statesAfterEachChunk;
  TransportCode refusal = TransportCode::ProxyRefused;  // checked when the last state is Refused
};

const std::string k407Basic =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n";
const std::string k407Digest =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest realm=\"x\", nonce=\"n\", qop=\"auth\"\r\n\r\n";

TEST(ProxyTunnelTest, AnswerHandling) {
  using S = TunnelState;
  using T = TransportCode;
  const AnswerCase cases[] = {
      {"squid 200", {"HTTP/1.1 200 Connection established\r\n\r\n"}, "proxy", {S::Open}},
      {"200 in pieces", {"HTTP/1.1 200 Conn", "ection established\r\n", "\r\n"}, "proxy",
       {S::Reading, S::Reading, S::Open}},
      {"content length counts the body",
       {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", "abcd", "e"}, "proxy", {S::Reading, S::Reading, S::Open}},
      {"body measured up to a zero byte", {std::string("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab\0cd", 43)},
       "proxy", {S::Open}},
      {"huge content length never completes",
       {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999999\r\n\r\nab"}, "proxy", {S::Reading}},
      {"reason with a digit", {"HTTP/1.1 200 OK 2\r\n\r\n"}, "proxy", {S::Refused}},
      {"reason with a hyphen", {"HTTP/1.1 200 Connection-established\r\n\r\n"}, "proxy", {S::Refused}},
      {"other status", {"HTTP/1.1 503 Service Unavailable\r\n\r\n"}, "proxy", {S::Refused}},
      {"HTTP/2", {"HTTP/2.0 200 OK\r\n\r\n"}, "proxy", {S::Refused}},
      {"basic without user", {k407Basic}, "proxy", {S::Refused}, T::ProxyNoCredentials},
      {"digest without user", {k407Digest}, "proxy", {S::Refused}, T::ProxyNoCredentials},
      {"basic with user", {k407Basic}, "joe:pw@proxy", {S::Sending}},
      {"second 407 refuses the credentials", {k407Basic, k407Basic}, "joe:pw@proxy", {S::Sending, S::Refused},
       T::ProxyCredentialsRefused},
      {"second digest 407 refuses the credentials", {k407Digest, k407Digest}, "joe:pw@proxy",
       {S::Sending, S::Refused}, T::ProxyCredentialsRefused},
      {"407 then 200", {k407Basic, "HTTP/1.1 200 Connection established\r\n\r\n"}, "joe:pw@proxy",
       {S::Sending, S::Open}},
      {"407 without challenge", {"HTTP/1.1 407 Auth\r\n\r\n"}, "joe:pw@proxy", {S::Refused},
       T::ProxyChallengeUnanswerable},
      {"header names keep their case", {"HTTP/1.1 407 Auth\r\nproxy-authenticate: Basic\r\n\r\n"}, "joe:pw@proxy",
       {S::Refused}, T::ProxyChallengeUnanswerable},
      {"unknown scheme", {"HTTP/1.1 407 Auth\r\nProxy-Authenticate: NTLM\r\n\r\n"}, "joe:pw@proxy", {S::Refused},
       T::ProxyChallengeUnanswerable},
      {"digest with another algorithm",
       {"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Digest nonce=\"n\", qop=auth, algorithm=SHA-512-256\r\n\r\n"},
       "joe:pw@proxy", {S::Refused}, T::ProxyDigestAlgorithm},
      {"407 with a body", {"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic\r\nContent-Length: 3\r\n\r\nab", "c"},
       "joe:pw@proxy", {S::Reading, S::Sending}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyTunnel tunnel = tunnelWith(c.proxy);
    ASSERT_EQ(c.chunks.size(), c.statesAfterEachChunk.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      tunnel.handleAnswer(c.chunks[i]);
      EXPECT_EQ(tunnel.state(), c.statesAfterEachChunk[i]) << "after chunk " << i;
    }
    if (tunnel.state() == S::Refused) {
      EXPECT_EQ(tunnel.refusal(), c.refusal) << codeNumber(tunnel.refusal());
    }
  }
}

// Whether the answered request may follow the 407 on the same connection.
TEST(ProxyTunnelTest, NewConnectionAfterA407) {
  const std::string challenge = "Proxy-Authenticate: Basic realm=\"x\"\r\n";
  const std::pair<std::string, bool> cases[] = {
      {"HTTP/1.1 407 Auth\r\n" + challenge + "Content-Length: 2\r\n\r\nab", false},  // squid's usual answer
      {"HTTP/1.1 407 Auth\r\n" + challenge + "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n", false},
      {"HTTP/1.1 407 Auth\r\n" + challenge + "Content-Length: 0\r\nConnection: close\r\n\r\n", true},
      {"HTTP/1.1 407 Auth\r\n" + challenge + "Content-Length: 0\r\nproxy-connection: Keep-Alive, CLOSE\r\n\r\n",
       true},
      {"HTTP/1.0 407 Auth\r\n" + challenge + "Content-Length: 0\r\n\r\n", true},
      {"HTTP/1.0 407 Auth\r\n" + challenge + "Content-Length: 0\r\nProxy-Connection: keep-alive\r\n\r\n", false},
      // The end of a body without Content-Length is the close: what follows would be taken for it.
      {"HTTP/1.1 407 Auth\r\n" + challenge + "\r\n", true},
  };
  for (const auto& [answer, expected] : cases) {
    SCOPED_TRACE(answer);
    ProxyTunnel tunnel = tunnelWith("joe:pw@proxy");
    tunnel.handleAnswer(answer);
    ASSERT_EQ(tunnel.state(), TunnelState::Sending);
    EXPECT_EQ(tunnel.needsNewConnection(), expected);
  }
}

TEST(ProxyTunnelTest, RestartSendsTheWholeAnsweredRequestAgain) {
  ProxyTunnel tunnel = tunnelWith("joe:pw@proxy");
  tunnel.handleAnswer(k407Basic);
  const std::string full = tunnel.outgoing();
  tunnel.outgoing().erase(0, 10);  // partly written on a connection that then broke
  tunnel.setState(TunnelState::Reading);
  tunnel.restartRequest();
  EXPECT_EQ(tunnel.state(), TunnelState::Sending);
  EXPECT_EQ(tunnel.outgoing(), full);
  EXPECT_EQ(tunnel.outgoing(), request("Proxy-Authorization: Basic am9lOnB3\r\n"));
}

TEST(ProxyTunnelTest, BasicAnswerRecomposesTheRequest) {
  ProxyTunnel tunnel = tunnelWith("joe:pw@proxy");
  tunnel.handleAnswer(k407Basic);
  ASSERT_EQ(tunnel.state(), TunnelState::Sending);
  EXPECT_EQ(tunnel.authScheme(), "Basic");
  EXPECT_EQ(tunnel.authorization(), "am9lOnB3");  // base64("joe:pw")
  EXPECT_EQ(tunnel.outgoing(), request("Proxy-Authorization: Basic am9lOnB3\r\n"));
  EXPECT_EQ(tunnel.answer(), "");
}

TEST(ProxyTunnelTest, EndlessAnswerIsRefused) {
  ProxyTunnel tunnel = tunnelWith("proxy");
  tunnel.handleAnswer("HTTP/1.1 200 OK\r\n");
  const std::string filler(1024, 'x');
  for (int i = 0; i < 40 && tunnel.state() == TunnelState::Reading; ++i) tunnel.handleAnswer(filler);
  EXPECT_EQ(tunnel.state(), TunnelState::Refused);
}

// Known answers: RFC 2617 section 3.5 (MD5, "Circle Of Life") and RFC 7616 section 3.9.1
// (MD5 and SHA-256, "Circle of Life").
TEST(DigestTest, KnownAnswers) {
  EXPECT_EQ(digestResponse(DigestHash::Md5, "Mufasa", "testrealm@host.com", "Circle Of Life",
                           "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "GET", "/dir/index.html"),
            "6629fae49393a05397450978507c4ef1");
  const char* nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
  const char* cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  EXPECT_EQ(digestResponse(DigestHash::Md5, "Mufasa", "http-auth@example.org", "Circle of Life", nonce, "00000001",
                           cnonce, "GET", "/dir/index.html"),
            "8ca523f5e9506fed4657c9700eebdbec");
  EXPECT_EQ(digestResponse(DigestHash::Sha256, "Mufasa", "http-auth@example.org", "Circle of Life", nonce,
                           "00000001", cnonce, "GET", "/dir/index.html"),
            "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
}

struct ScanCase {
  const char* challenge;
  std::optional<std::map<std::string, std::string>> expected;
};

TEST(DigestTest, ParameterScan) {
  using P = std::map<std::string, std::string>;
  const ScanCase cases[] = {
      {R"( Digest realm="Squid proxy", nonce="n1", qop="auth", stale=false)",
       P{{"realm", "Squid proxy"}, {"nonce", "n1"}, {"qop", "auth"}, {"stale", "false"}}},
      {R"(Digest realm="r",nonce="n",algorithm=MD5,qop=auth,stale=true)",
       P{{"realm", "r"}, {"nonce", "n"}, {"algorithm", "MD5"}, {"qop", "auth"}, {"stale", "true"}}},
      {R"(Digest realm = "r" , nonce= n , QOP ="auth")", P{{"realm", "r"}, {"nonce", "n"}, {"qop", "auth"}}},
      {R"(Digest realm="a \"quoted\" realm, with a comma", nonce="n")",
       P{{"realm", "a \"quoted\" realm, with a comma"}, {"nonce", "n"}}},
      {R"(Digest realm="x=\"y\"", nonce="n")", P{{"realm", "x=\"y\""}, {"nonce", "n"}}},
      // A later name overwrites; an empty value still advances.
      {R"( Digest realm="", nonce="n", realm="later")", P{{"realm", "later"}, {"nonce", "n"}}},
      // The next challenge of the same header ends the scan.
      {R"(Digest realm="d", nonce="n", Basic realm="b")", P{{"realm", "d"}, {"nonce", "n"}}},
      {R"(realm="no scheme")", P{{"realm", "no scheme"}}},
      {"Digest", P{}},
      {"", P{}},
      {R"(Digest realm="open)", std::nullopt},
      {R"(Digest realm="ends in an escape\)", std::nullopt},
      {R"(Digest realm="r", "stray")", std::nullopt},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.challenge);
    EXPECT_EQ(digestParameters(c.challenge), c.expected);
  }
}

struct DigestCase {
  const char* challenge;
  TransportCode code;
  DigestHash hash;
  std::string echoed;  // what follows the response in the authorization
};

TEST(DigestTest, ChallengeAnswers) {
  using T = TransportCode;
  const DigestCase cases[] = {
      {R"(Digest realm="r", nonce="abc", qop="auth", stale=false)", T::Done, DigestHash::Md5, ""},
      {R"(Digest realm="r", nonce="abc", qop="auth-int")", T::Done, DigestHash::Md5, ""},
      {R"(Digest realm="r", nonce="abc", qop="auth-int,auth")", T::Done, DigestHash::Md5, ""},
      {R"(Digest realm="r", nonce=abc, qop=auth, algorithm=MD5)", T::Done, DigestHash::Md5, ", algorithm=MD5"},
      {R"(Digest realm="r", nonce="abc", qop="auth", algorithm="SHA256")", T::Done, DigestHash::Sha256,
       ", algorithm=SHA256"},
      {R"(Digest realm="r", nonce="abc", qop="auth", opaque="o \"1\"")", T::Done, DigestHash::Md5,
       R"(, opaque="o \"1\"")"},
      {R"(Digest realm="r", nonce="abc", qop="auth", algorithm="MD5-sess")", T::ProxyDigestAlgorithm,
       DigestHash::Md5, ""},
      {R"(Digest realm="r", nonce="abc", qop="auth", algorithm=SHA-256)", T::ProxyDigestAlgorithm, DigestHash::Md5,
       ""},
      {R"(Digest realm="r", nonce="abc", qop="auth", algorithm=SHA256-sess)", T::ProxyDigestAlgorithm,
       DigestHash::Md5, ""},
      {R"(Digest realm="r", nonce="abc")", T::ProxyChallengeUnanswerable, DigestHash::Md5, ""},
      {R"(Digest realm="r", nonce="abc", qop="token")", T::ProxyChallengeUnanswerable, DigestHash::Md5, ""},
      {R"(Digest realm="r", qop="auth")", T::ProxyChallengeUnanswerable, DigestHash::Md5, ""},
      {R"(Digest realm="r, nonce="abc", qop="auth")", T::ProxyChallengeUnanswerable, DigestHash::Md5, ""},
  };
  const Regex authorization(
      "username=\"joe\", realm=\"r\", nonce=\"abc\", uri=\"10\\.1\\.2\\.3:443\", cnonce=\"([0-9a-f]{16})\", "
      "nc=00000001, qop=auth, response=\"([0-9a-f]+)\"(.*)");
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.challenge);
    ProxyTunnel tunnel = tunnelWith("joe:pw@proxy");
    tunnel.handleAnswer(std::string("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: ") +
                        c.challenge + "\r\n\r\n");
    if (c.code != T::Done) {
      EXPECT_EQ(tunnel.state(), TunnelState::Refused);
      EXPECT_EQ(tunnel.refusal(), c.code) << codeNumber(tunnel.refusal());
      continue;
    }
    ASSERT_EQ(tunnel.state(), TunnelState::Sending);
    EXPECT_EQ(tunnel.authScheme(), "Digest");
    std::vector<std::string> groups;
    ASSERT_TRUE(authorization.fullMatch(tunnel.authorization(), &groups)) << tunnel.authorization();
    EXPECT_EQ(groups[1], digestResponse(c.hash, "joe", "r", "pw", "abc", "00000001", groups[0], "CONNECT",
                                        "10.1.2.3:443"));
    EXPECT_EQ(groups[2], c.echoed);
    EXPECT_EQ(tunnel.outgoing(), request("Proxy-Authorization: Digest " + tunnel.authorization() + "\r\n"));
  }
}

// Quotes and backslashes in the values are escaped again in the answer, while the hash (whose known
// answers are above) takes the values as they are.
TEST(DigestTest, AnswerQuotesWhatItEchoes) {
  const DigestAnswer answer =
      answerDigestChallenge({{"realm", "a \"b\""}, {"nonce", "n\\1"}, {"qop", "auth"}}, "jo\"e", "pw", "h:443", "c1");
  ASSERT_EQ(answer.code, TransportCode::Done);
  EXPECT_EQ(answer.authorization,
            R"(username="jo\"e", realm="a \"b\"", nonce="n\\1", uri="h:443", cnonce="c1", nc=00000001, qop=auth, )"
            R"(response=")" +
                digestResponse(DigestHash::Md5, "jo\"e", "a \"b\"", "pw", "n\\1", "00000001", "c1", "CONNECT", "h:443") +
                "\"");
}

}  // namespace
}  // namespace sorvimend
