/*
 * Drives TlsChannel against live loopback TLS servers to pin down its rules. The tests cover which
 * pinned certificates accept a server, and how failover walks the server list over two passes with
 * per-server step budgets. They check that a server that once worked becomes the only one tried,
 * how replies are read and capped, that only TLS 1.2 with the configured cipher list is offered,
 * and how a card-backed client certificate signs the handshake. Each test builds fresh servers and
 * a channel, then either runs a whole exchange through the support helpers or calls beginExchange
 * and step itself to watch serverIndex, retryPass and state change between steps.
 */
#include "net/tls_channel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <openssl/ssl.h>

#include "tests/net/channel_test_support.h"
#include "tests/net/software_card.h"
#include "tests/net/tls_test_server.h"

namespace sorvimend::test {
namespace {

// Pairs the chain file "<name>.pem" with its key "<name>.key.pem" from the generated PKI
// directory, in the form TlsTestServer takes.
ServerIdentity identity(const std::string& name) { return {pkiFile(name + ".pem"), pkiFile(name + ".key.pem")}; }

// Returns the PEM text of "<name>.pem", which is the form in which the channel pins certificates.
std::string pem(const std::string& name) { return readFile(pkiFile(name + ".pem")); }

// One row of the pin matrix: the identity the server presents, the PEM texts the channel pins, and
// whether the exchange must end Done with the reply.
struct PinCase {
  const char* name;
  ServerIdentity server;
  std::vector<std::string> pinned;
  bool accepted;
};

// Each row gets its own server and channel, so a rejection in one row cannot leave a sticky server
// for the next. Going by the rows, a pin accepts a leaf it issued directly, or one equal to it
// even when expired. A pin two levels up does not accept the leaf, even when the intermediate is
// sent. Unreadable entries are skipped, and a matching issuer name without the matching key is
// refused.
TEST(TlsChannelPinTest, PinMatrixOverLiveHandshakes) {
  const ServerIdentity intermediateChain{pkiFile("server-intermediate-chain.pem"),
                                         pkiFile("server-intermediate.key.pem")};
  const PinCase cases[] = {
      {"leaf signed directly by a pinned certificate", identity("server-voting"), {pem("root-ca")}, true},
      {"expired leaf identical to a pinned one", identity("server-expired"), {pem("server-expired")}, true},
      {"leaf under an unpinned intermediate, intermediate sent", intermediateChain, {pem("root-ca")}, false},
      {"leaf under the pinned intermediate", intermediateChain, {pem("intermediate-ca")}, true},
      {"pinned issuer after an unreadable entry", identity("server-voting"), {"not a certificate", pem("root-ca")},
       true},
      {"another server's certificate", identity("server-voting"), {pem("server-mid")}, false},
      {"nothing pinned", identity("server-voting"), {}, false},
      {"issuer name matches, key does not", identity("server-voting"), {pem("voter-ca"), pem("server-choices")},
       false},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server({{"", c.server}});
    server.setReply("{\"ok\":1}");
    auto channel = makeChannel({server.port()}, c.pinned);
    const ExchangeResult result = runExchange(*channel, ServiceKind::VOTING, "{}");
    if (c.accepted) {
      EXPECT_EQ(result.code, TransportCode::Done);
      EXPECT_EQ(result.reply, "{\"ok\":1}");
    } else {
      EXPECT_EQ(result.code, TransportCode::AllServersFailed);
      // A rejection is reported as coming from the pin check, and it happens before any request is
      // written, so the server records none.
      EXPECT_TRUE(channel->pinRejected());
      EXPECT_EQ(server.requests().size(), 0u);
    }
  }
}

// Calls connect on the first server alone until it stops returning Pending, with 20000 tries as
// the bound. Only server-voting is pinned, so server-mid's leaf fails the handshake. A full
// exchange afterwards moves on to the second server, which then becomes the sticky one.
TEST(TlsChannelPinTest, WrongCertificateFailsTheHandshakeAndTheNextServerIsTried) {
  TlsTestServer wrong({{"", identity("server-mid")}});
  TlsTestServer right({{"", identity("server-voting")}});
  right.setReply("yes");
  auto channel = makeChannel({wrong.port(), right.port()}, {pem("server-voting")});

  TransportCode code = TransportCode::Pending;
  for (int i = 0; i < 20000 && code == TransportCode::Pending; ++i) {
    code = channel->connect(ServiceKind::VOTING, channel->servers()[0], ServerEndpoint{});
  }
  EXPECT_EQ(code, TransportCode::HandshakeFailed);
  // Drops the failed connection so the exchange below starts afresh.
  channel->close();

  const ExchangeResult result = runExchange(*channel, ServiceKind::VOTING, "q");
  EXPECT_EQ(result.code, TransportCode::Done);
  EXPECT_EQ(result.reply, "yes");
  ASSERT_NE(channel->stickyServer(), nullptr);
  EXPECT_EQ(channel->stickyServer()->hostPort, right.hostPort());
}

TEST(TlsChannelPinTest, ServerNameSelectsTheCertificateAndTheKindSelectsTheSet) {
  TlsTestServer server({{"", identity("server-voting")}, {"choices.sorvimend.test", identity("server-choices")}});
  server.setReply("r");
  auto channel = std::make_unique<TlsChannel>(TlsChannel::ConcreteServers{loopbackServers({server.port()})}, 1000);
  // The four lists are per service kind. The successful exchanges show that the third list serves
  // CHOICES and the fourth VOTING, while MID's first list pins only server-mid. The server picks
  // its certificate by SNI name, so the name set before each exchange decides which leaf the pin
  // check sees.
  channel->configure({pem("server-mid")}, {pem("server-smartid")}, {pem("server-choices")}, {pem("server-voting")},
                     kCipherList);
  channel->setSniName("choices.sorvimend.test");
  EXPECT_EQ(runExchange(*channel, ServiceKind::CHOICES, "a").code, TransportCode::Done);
  channel->setSniName("voting.sorvimend.test");
  EXPECT_EQ(runExchange(*channel, ServiceKind::VOTING, "b").code, TransportCode::Done);
  // The sticky server now fails directly when the set does not match.
  channel->setSniName("choices.sorvimend.test");
  // MID with the choices name receives server-choices' leaf, which MID's list does not pin. The
  // server is sticky after the earlier successes, so the result is the handshake failure itself
  // rather than AllServersFailed.
  EXPECT_EQ(runExchange(*channel, ServiceKind::MID, "c").code, TransportCode::HandshakeFailed);
  // Names are recorded after a completed handshake; the third one failed at the pin check.
  EXPECT_EQ(server.serverNames(), (std::vector<std::string>{"choices.sorvimend.test", "voting.sorvimend.test"}));
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"a", "b"}));
}

// Three refused servers over two passes. In the first pass serverIndex walks from 0 to 2. The
// retry pass restarts at 0 with retryPass set, and the sixth failure pushes serverIndex to 3, one
// past the end, where step reports AllServersFailed. Only changes of the (serverIndex, retryPass)
// pair are recorded, so six moves are expected. No server ever worked, so none is sticky.
TEST(TlsChannelFailoverTest, ThreeRefusingServersGivePendingUntilTheSixthFailure) {
  auto channel = makeChannel({refusingPort(), refusingPort(), refusingPort()}, {pem("root-ca")});
  channel->beginExchange(ServiceKind::VOTING, "q");
  std::vector<std::pair<std::size_t, bool>> moves;
  std::string reply;
  TransportCode code = TransportCode::Pending;
  for (int i = 0; i < 1000 && code == TransportCode::Pending; ++i) {
    const auto before = std::make_pair(channel->exchange()->serverIndex, channel->exchange()->retryPass);
    code = channel->step(reply);
    const auto after = std::make_pair(channel->exchange()->serverIndex, channel->exchange()->retryPass);
    if (after != before) moves.push_back(after);
  }
  EXPECT_EQ(code, TransportCode::AllServersFailed);
  const std::vector<std::pair<std::size_t, bool>> expected = {{1, false}, {2, false}, {0, true},
                                                              {1, true},  {2, true},  {3, true}};
  EXPECT_EQ(moves, expected);
  EXPECT_EQ(channel->stickyServer(), nullptr);
  // Stepping the failed exchange again stays a failure.
  EXPECT_EQ(channel->step(reply), TransportCode::AllServersFailed);
}

TEST(TlsChannelFailoverTest, SilentServerIsAbandonedAfterFiveStepsPerSecondOfBudget) {
  SilentListener silent;
  TlsTestServer good({{"", identity("server-voting")}});
  good.setReply("done");
  auto channel = makeChannel({silent.port(), good.port()}, {pem("root-ca")});
  // With both budgets at 1, the silent server gets five steps: steps 1 to 4 stay on index 0, and
  // the fifth moves to index 1 while still returning Pending.
  channel->setTimeouts(1, 1);
  channel->beginExchange(ServiceKind::VOTING, "q");
  std::string reply;
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(channel->step(reply), TransportCode::Pending) << "step " << i;
    EXPECT_EQ(channel->exchange()->serverIndex, i < 5 ? 0u : 1u) << "step " << i;
  }
  // The good server has five steps too: pause between them as the program does, so that a
  // loaded machine still completes the handshake within them.
  const ExchangeResult result = stepUntilDone(*channel, std::chrono::seconds(10), std::chrono::milliseconds(60));
  EXPECT_EQ(result.code, TransportCode::Done);
  EXPECT_EQ(result.reply, "done");
}

// The first pass gives every server 5 x SSL_TIMEOUT steps, the second 5 x SSL_RETRY_TIMEOUT:
// swapping the two settings moves at other steps.
TEST(TlsChannelFailoverTest, TheTwoTimeBudgetsAreToldApart) {
  SilentListener first;
  SilentListener second;
  auto channel = makeChannel({first.port(), second.port()}, {pem("root-ca")});
  // First budget 1 and retry budget 2. Pass one abandons each silent server after 5 steps, at
  // steps 5 and 10. Pass two gives each server 10 steps, at steps 20 and 30. The recorded numbers
  // are cumulative step counts at each move.
  channel->setTimeouts(1, 2);
  channel->beginExchange(ServiceKind::VOTING, "q");
  const Moves moves = recordMoves(*channel);
  EXPECT_EQ(moves.code, TransportCode::AllServersFailed);
  EXPECT_EQ(moves.steps, (std::vector<int>{5, 10, 20, 30}));
}

// Once a server has worked it is the only one, and a connection to it that stalls ends after
// its two budgets instead of never.
TEST(TlsChannelFailoverTest, StalledStickyServerEndsAfterBothBudgets) {
  TlsTestServer server({{"", identity("server-voting")}});
  TlsTestServer other({{"", identity("server-voting")}});
  server.setReply("one");
  auto channel = makeChannel({server.port(), other.port()}, {pem("root-ca")});
  ASSERT_EQ(runExchange(*channel, ServiceKind::VOTING, "q").reply, "one");
  // StallHandshake makes the sticky server accept TCP but never answer. With budgets 1 and 2 it is
  // dropped after 5 steps, then retried alone for 10 more, ending at step 15. The other server is
  // never contacted, and the sticky choice survives the failure.
  server.setReply("", ServerBehaviour::StallHandshake);
  channel->setTimeouts(1, 2);
  channel->beginExchange(ServiceKind::VOTING, "q");
  const Moves moves = recordMoves(*channel);
  EXPECT_EQ(moves.code, TransportCode::AllServersFailed);
  EXPECT_EQ(moves.steps, (std::vector<int>{5, 15}));
  EXPECT_EQ(other.connections(), 0);
  ASSERT_NE(channel->stickyServer(), nullptr);
  EXPECT_EQ(channel->stickyServer()->hostPort, server.hostPort());
}

TEST(TlsChannelFailoverTest, ZeroTimeoutNeverRunsOut) {
  SilentListener silent;
  auto channel = makeChannel({silent.port()}, {pem("root-ca")});
  // A budget of 0 means no limit, so fifty steps against a silent server stay Pending on index 0.
  channel->setTimeouts(0, 0);
  channel->beginExchange(ServiceKind::VOTING, "q");
  std::string reply;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(channel->step(reply), TransportCode::Pending);
  EXPECT_EQ(channel->exchange()->serverIndex, 0u);
}

TEST(TlsChannelFailoverTest, StickyServerAfterFirstSuccess) {
  // Held by unique_ptr so that it can be stopped while the channel still has it as its sticky
  // server.
  auto first = std::make_unique<TlsTestServer>(std::map<std::string, ServerIdentity>{{"", identity("server-voting")}});
  TlsTestServer second({{"", identity("server-voting")}});
  first->setReply("one");
  second.setReply("two");
  auto channel = makeChannel({first->port(), second.port()}, {pem("root-ca")});
  EXPECT_EQ(runExchange(*channel, ServiceKind::VOTING, "q").reply, "one");
  EXPECT_EQ(runExchange(*channel, ServiceKind::VOTING, "q").reply, "one");
  // Once first has stopped, either a connect or a handshake failure is accepted. In both cases the
  // channel must not turn to second, and the 3-second limit bounds the exchange.
  first->stop();
  const ExchangeResult result = runExchange(*channel, ServiceKind::VOTING, "q", std::chrono::seconds(3));
  EXPECT_TRUE(result.code == TransportCode::ConnectFailed || result.code == TransportCode::HandshakeFailed)
      << codeNumber(result.code);
  EXPECT_EQ(second.connections(), 0);
}

TEST(TlsChannelExchangeTest, CallsOutOfOrder) {
  TlsTestServer server({{"", identity("server-voting")}});
  server.setReply("r");
  auto channel = makeChannel({server.port()}, {pem("root-ca")});
  std::string reply;
  // step before beginExchange reports NoExchange. After Done, step reports AlreadyComplete instead
  // of starting anew.
  EXPECT_EQ(channel->step(reply), TransportCode::NoExchange);
  EXPECT_EQ(runExchange(*channel, ServiceKind::VOTING, "q").code, TransportCode::Done);
  EXPECT_EQ(channel->step(reply), TransportCode::AlreadyComplete);

  // A channel with no servers still lets beginExchange through, and reports NoServers on the first
  // step.
  TlsChannel empty(TlsChannel::ConcreteServers{}, 100);
  empty.beginExchange(ServiceKind::VOTING, "q");
  EXPECT_EQ(empty.step(reply), TransportCode::NoServers);

  // Unresolvable names leave no servers at all.
  TlsChannel unresolved({ServerEndpoint::fromText("no-such-host.invalid")}, 100);
  EXPECT_TRUE(unresolved.servers().empty());
}

// maxReply is the channel's reply limit in bytes; code is the expected end of the exchange.
struct ReplyCase {
  const char* name;
  std::string reply;
  ServerBehaviour behaviour;
  std::uint64_t maxReply;
  TransportCode code;
};

TEST(TlsChannelExchangeTest, Replies) {
  // Over 300 KiB, so the reply arrives in many TLS records and takes many reads.
  const std::string big(300 * 1024 + 7, 'b');
  // The limit is inclusive: 1000 bytes under a 1000-byte limit is Done, while 1001 is
  // ReplyTooLong. CloseWithoutAnswer yields an empty Done reply. AnswerAbruptly shows that a
  // missing close_notify still completes.
  const ReplyCase cases[] = {
      {"exactly the limit", std::string(1000, 'x'), ServerBehaviour::Answer, 1000, TransportCode::Done},
      {"one byte over", std::string(1001, 'x'), ServerBehaviour::Answer, 1000, TransportCode::ReplyTooLong},
      {"far over, stopped early", big, ServerBehaviour::Answer, 1000, TransportCode::ReplyTooLong},
      {"empty reply", "", ServerBehaviour::CloseWithoutAnswer, 1000, TransportCode::Done},
      {"large reply in many reads", big, ServerBehaviour::Answer, 1 << 20, TransportCode::Done},
      {"close without a TLS alert", "{\"a\":1}", ServerBehaviour::AnswerAbruptly, 1000, TransportCode::Done},
      {"trickled reply", std::string(3000, 't'), ServerBehaviour::Trickle, 3000, TransportCode::Done},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server({{"", identity("server-voting")}});
    server.setReply(c.reply, c.behaviour);
    // The trickle settings matter only for the Trickle row, where 3000 bytes go out as 30 pieces
    // of 100 bytes, 2 ms apart.
    server.setTrickle(100, std::chrono::milliseconds(2));
    auto channel = makeChannel({server.port()}, {pem("root-ca")}, c.maxReply);
    const ExchangeResult result = runExchange(*channel, ServiceKind::VOTING, "{\"method\":\"x\"}");
    EXPECT_EQ(result.code, c.code);
    if (c.code == TransportCode::Done) {
      EXPECT_EQ(result.reply, c.reply);
    }
    // Every row, including the too-long ones, must have delivered exactly the one request.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"{\"method\":\"x\"}"});
  }
}

// A step takes everything the connection holds, not a fixed piece of it.
TEST(TlsChannelExchangeTest, OneReadStepTakesWhatIsWaiting) {
  const std::string reply(96 * 1024, 'w');  // more than the 64 KiB one step used to take
  TlsTestServer server({{"", identity("server-voting")}});
  server.setReply(reply);
  auto channel = makeChannel({server.port()}, {pem("root-ca")});
  channel->beginExchange(ServiceKind::VOTING, "q");
  std::string out;
  TransportCode code = TransportCode::Pending;
  // Steps until the request has been written and the channel is in Reading; each of these steps
  // must be Pending.
  for (int i = 0; i < 100000 && channel->exchange()->state != ExchangeState::Reading; ++i) {
    code = channel->step(out);
    ASSERT_EQ(code, TransportCode::Pending);
  }
  // Wait for the server to have written everything, as the program's 200 ms cadence would.
  for (int i = 0; i < 200 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  code = channel->step(out);
  // Usually the whole reply and the server's close; at least more than a 64 KiB piece.
  EXPECT_GT(code == TransportCode::Done ? out.size() : channel->exchange()->reply.size(), 64u * 1024);
  // If the server's close had not arrived yet, the rest is stepped to completion and must still
  // equal the whole reply.
  if (code == TransportCode::Pending) {
    const ExchangeResult rest = stepUntilDone(*channel);
    code = rest.code;
    out = rest.reply;
  }
  EXPECT_EQ(code, TransportCode::Done);
  EXPECT_EQ(out, reply);
}

struct VersionCase {
  const char* name;
  int min;
  int max;
  bool accepted;
};

// TLS 1.2 only: a server that offers only an older or only a newer version is refused.
TEST(TlsChannelProtocolTest, OnlyTls12IsSpoken) {
  // The server's range decides the outcome. A 1.1 to 1.3 server agrees on 1.2 and completes one
  // handshake, while single-version 1.1 or 1.3 servers complete none.
  const VersionCase cases[] = {
      {"TLS 1.3 only", TLS1_3_VERSION, TLS1_3_VERSION, false},
      {"TLS 1.1 only", TLS1_1_VERSION, TLS1_1_VERSION, false},
      {"TLS 1.1 to 1.3", TLS1_1_VERSION, TLS1_3_VERSION, true},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server({{"", identity("server-voting")}});
    server.setProtocolVersions(c.min, c.max);
    server.setReply("r");
    auto channel = makeChannel({server.port()}, {pem("root-ca")});
    const ExchangeResult result = runExchange(*channel, ServiceKind::VOTING, "q");
    EXPECT_EQ(result.code, c.accepted ? TransportCode::Done : TransportCode::AllServersFailed);
    EXPECT_EQ(server.completedHandshakes(), c.accepted ? 1 : 0);
    if (c.accepted) {
      EXPECT_EQ(server.versions(), std::vector<int>{TLS1_2_VERSION});
    }
    // The server's callback records the client hello before the version is refused, so even
    // refused rows have an entry.
    EXPECT_FALSE(server.offeredCiphers().empty()) << "the client did try";
  }
}

// The cipher suites the client offers, as openssl itself expands the configured list for TLS 1.2.
std::vector<unsigned> suitesByOpenssl(const std::string& cipherList) {
  // Writes the output of openssl ciphers -V to a file in the PKI directory and parses each line's
  // two leading hex bytes into one 16-bit suite id, high byte first. Lines without that prefix are
  // skipped. A failing command gives an empty list, which the caller treats as a failure.
  const std::string file = pkiDir() + "/net-ciphers.txt";
  const std::string command = "openssl ciphers -s -tls1_2 -V '" + cipherList + "' > '" + file + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<unsigned> suites;
  std::istringstream lines(readFile(file));
  std::string line;
  while (std::getline(lines, line)) {
    unsigned high = 0;
    unsigned low = 0;
    if (std::sscanf(line.c_str(), " 0x%x,0x%x", &high, &low) == 2) suites.push_back(high << 8 | low);
  }
  return suites;
}

TEST(TlsChannelProtocolTest, TheConfiguredCipherListIsTheOneOffered) {
  // The demo bundle's SSL_CIPHER_LIST, and the tests' wider one.
  const std::string lists[] = {
      "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
      "ECDHE-RSA-AES128-GCM-SHA256",
      kCipherList,
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    TlsTestServer server({{"", identity("server-voting")}});
    server.setReply("r");
    auto channel = std::make_unique<TlsChannel>(TlsChannel::ConcreteServers{loopbackServers({server.port()})}, 100);
    const std::vector<std::string> pinned{pem("root-ca")};
    // The same pin list serves all four kinds, so only the cipher list differs between iterations.
    channel->configure(pinned, pinned, pinned, pinned, list);
    ASSERT_EQ(runExchange(*channel, ServiceKind::VOTING, "q").code, TransportCode::Done);
    const auto offered = server.offeredCiphers();
    // One exchange must mean exactly one recorded client hello.
    ASSERT_EQ(offered.size(), 1u);
    std::vector<unsigned> suites;
    for (unsigned id : offered[0]) {
      if (id != 0x00FF) suites.push_back(id);  // the renegotiation signal is no cipher
    }
    const std::vector<unsigned> expected = suitesByOpenssl(list);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(suites, expected);
  }
}

class TlsChannelClientCertificateTest : public ::testing::Test {
 protected:
  // Reads a certificate's DER form, which is how the card hands it over and how the server records
  // it.
  static std::string der(const std::string& name) { return readFile(pkiFile(name + ".der")); }
};

TEST_F(TlsChannelClientCertificateTest, CardSignsTheHandshake) {
  // Runs once with an RSA card and once with an EC card. The server demands a client certificate,
  // the channel reaches the card through the callback, and the card's counter shows one signature
  // per handshake.
  for (const char* name : {"voter1-auth-rsa", "voter1-auth-ec"}) {
    SCOPED_TRACE(name);
    SoftwareCard card(der(name), pkiFile(std::string(name) + ".key.pem"));
    TlsTestServer server({{"", identity("server-choices")}}, true);
    server.setReply("hello");
    auto channel = makeChannel({server.port()}, {pem("root-ca")});
    channel->requireClientCertificate([&card] { return &card; });
    EXPECT_TRUE(channel->useClientCertificate());
    const ExchangeResult result = runExchange(*channel, ServiceKind::CHOICES, "q");
    EXPECT_EQ(result.code, TransportCode::Done);
    EXPECT_EQ(server.lastClientCertificateDer(), der(name));
    EXPECT_EQ(card.signatures, 1);
    if (std::string(name).find("rsa") != std::string::npos) {
      // A DigestInfo for PKCS #1 v1.5 (SHA-256/384/512), never a pre-padded PSS block.
      EXPECT_TRUE(card.lastInputSize == 51 || card.lastInputSize == 67 || card.lastInputSize == 83)
          << card.lastInputSize;
    } else {
      // EC cards receive the bare digest: 32, 48 or 64 bytes for SHA-256, SHA-384 or SHA-512.
      EXPECT_TRUE(card.lastInputSize == 32 || card.lastInputSize == 48 || card.lastInputSize == 64)
          << card.lastInputSize;
    }
    // The key stays loaded: a second exchange asks the card only for a signature.
    EXPECT_EQ(runExchange(*channel, ServiceKind::CHOICES, "q").code, TransportCode::Done);
    EXPECT_EQ(card.signatures, 2);
  }
}

// Creates a fresh self-signed Ed25519 certificate with the openssl tool and returns its DER bytes,
// or an empty string if the command fails. It supplies a key that is neither RSA nor EC.
std::string ed25519CertificateDer() {
  const std::string dir = pkiDir() + "/net-ed25519";
  const std::string command = "mkdir -p '" + dir + "' && openssl req -x509 -newkey ed25519 -nodes -subj /CN=ed -days 1 -keyout '" +
                              dir + "/key.pem' -outform DER -out '" + dir + "/cert.der' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return readFile(dir + "/cert.der");
}

// failSigning makes the card refuse to sign, and suffix becomes the card's signatureSuffix.
// connectCode is the code connect must end with.
struct CardFailureCase {
  const char* name;
  std::string certificate;
  bool failSigning;
  std::string suffix;
  TransportCode connectCode;
};

TEST_F(TlsChannelClientCertificateTest, CardFailures) {
  const std::string rsa = der("voter1-auth-rsa");
  const std::string ec = der("voter1-auth-ec");
  // Decoding and key-type problems have codes of their own. A card that fails to sign, or returns
  // a badly sized signature, ends as a handshake failure.
  const CardFailureCase cases[] = {
      {"no certificate", "", false, "", TransportCode::ClientCertUndecodable},
      {"certificate bytes do not decode", "\x30\x03\x02\x01", false, "", TransportCode::ClientCertUndecodable},
      {"key neither RSA nor EC", ed25519CertificateDer(), false, "", TransportCode::ClientCertKeyType},
      {"RSA card cannot sign", rsa, true, "", TransportCode::HandshakeFailed},
      {"EC card cannot sign", ec, true, "", TransportCode::HandshakeFailed},
      {"RSA signature longer than the key", rsa, false, "xx", TransportCode::HandshakeFailed},
      {"EC signature of odd length", ec, false, "x", TransportCode::HandshakeFailed},
  };
  for (const CardFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The EC key file goes with the EC certificate. Every other row, including those whose
    // certificate cannot be used, gets the RSA key.
    SoftwareCard card(c.certificate, pkiFile(c.certificate == ec ? "voter1-auth-ec.key.pem" : "voter1-auth-rsa.key.pem"));
    card.failSigning = c.failSigning;
    card.signatureSuffix = c.suffix;
    TlsTestServer server({{"", identity("server-choices")}}, true);
    auto channel = makeChannel({server.port()}, {pem("root-ca")});
    channel->requireClientCertificate([&card] { return &card; });
    TransportCode code = TransportCode::Pending;
    // Calls connect directly, so the first server's own result is seen rather than failover's
    // AllServersFailed.
    for (int i = 0; i < 20000 && code == TransportCode::Pending; ++i) {
      code = channel->connect(ServiceKind::CHOICES, channel->servers()[0], ServerEndpoint{});
    }
    EXPECT_EQ(code, c.connectCode);
  }
}

TEST_F(TlsChannelClientCertificateTest, MissingCardGivesACertificateCode) {
  auto channel = makeChannel({refusingPort()}, {pem("root-ca")});
  // The card callback returns null. Pointing at a refusing port shows that the missing card is
  // reported on the first step, as a certificate code rather than a server failure.
  channel->requireClientCertificate([] { return nullptr; });
  channel->beginExchange(ServiceKind::CHOICES, "q");
  std::string reply;
  EXPECT_EQ(channel->step(reply), TransportCode::ClientCertUndecodable);
}

}  // namespace
}  // namespace sorvimend::test
