// The running service, driven over TLS like the application drives it: identification with
// Mobile-ID, Smart-ID and the card, provider sessions with their polls, the phone's signatures,
// the demo scenarios, and refusals of every malformed request without the service stopping.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <thread>

#include <openssl/ssl.h>

#include "tests/tools/demo_service/client.h"
#include "util/base64.h"
#include "util/cert_set.h"
#include "util/openssl_ptr.h"
#include "util/sha256.h"

namespace sorvimend::demo::testing {
namespace {

// The personal code of the voter who identifies successfully. The scenario test uses other codes
// that lead to other outcomes.
constexpr const char* kDemoVoter = "38001010008";

// Files of the generated election's PKI folder under electionDir().
std::string pki(const std::string& name) { return electionDir() + "/pki/" + name; }

// A certificate and key pair, name.pem and name.key.pem, used as a TLS client identity.
ClientIdentity card(const std::string& name) { return {pki(name + ".pem"), pki(name + ".key.pem")}; }

// One service process serves every test in this suite. It starts in SetUpTestSuite and must exit 0
// when stopped in TearDownTestSuite. Sessions made by one test stay in the service for the next,
// so each test identifies afresh.
class DemoServiceSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = std::make_unique<ServiceProcess>(); }
  static void TearDownTestSuite() {
    if (service_) {
      EXPECT_EQ(service_->stop(), 0);
    }
    service_.reset();
  }
  // A service that did not start fails each test here, instead of dereferencing a null service_.
  void SetUp() override { ASSERT_TRUE(service_ && service_->running()) << "demo-service did not start"; }
  int port() const { return service_->port(); }

  static std::unique_ptr<ServiceProcess> service_;
};
std::unique_ptr<ServiceProcess> DemoServiceSession::service_;

// A signature from the simulated phone verifies over the digest with the handed-out certificate.
bool phoneSignatureVerifies(const std::string& certificateBase64, const std::string& digest,
                            const std::string& signatureBase64) {
  X509Ptr cert = certificateFromDer(base64Decode(certificateBase64));
  if (!cert) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  std::string sig = base64Decode(signatureBase64);
  if (EVP_PKEY_base_id(key) == EVP_PKEY_EC) {
    const int half = static_cast<int>(sig.size() / 2);
    EcdsaSigPtr ecdsa(ECDSA_SIG_new());
    // ECDSA_SIG_set0 takes ownership of both BIGNUMs, which are freed with ecdsa.
    ECDSA_SIG_set0(ecdsa.get(), BN_bin2bn(reinterpret_cast<const unsigned char*>(sig.data()), half, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(sig.data()) + half, half, nullptr));
    unsigned char* der = nullptr;
    // i2d_ECDSA_SIG allocates der; its bytes are copied into sig and then released with
    // OPENSSL_free.
    const int len = i2d_ECDSA_SIG(ecdsa.get(), &der);
    sig.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
  }
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // The padding step only runs for RSA keys; for other keys the first half of the || is already
  // true and the step is skipped.
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         (EVP_PKEY_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1) &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                         reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) == 1;
}

TEST_F(DemoServiceSession, MobileIdIdentifiesAfterPollingAndGivesTheDistrictsChoices) {
  // Authenticate starts a session and returns a 32-byte challenge, a SessionID and a SessionCode.
  // The final status after polling gives the voter's names, their personal code and an AuthToken.
  Reply start = call(port(), kMidName, "Authenticate",
                     {{"OS", "Linux"}, {"phoneno", "+37255500008"}, {"idcode", kDemoVoter}});
  ASSERT_TRUE(start.ok()) << start.text;
  EXPECT_EQ(base64Decode(start.result("Challenge")).size(), 32u);
  const std::string sessionId = start.result("SessionID");
  int polls = 0;
  Reply final = pollUntilDone(port(), kMidName, "AuthenticateStatus", start.result("SessionCode"), sessionId, &polls);
  ASSERT_TRUE(final.ok()) << final.text;
  EXPECT_EQ(polls, 1);  // the default of --polls
  EXPECT_EQ(final.result("Status"), "OK");
  EXPECT_EQ(final.result("GivenName"), "MARI-LIIS");
  EXPECT_EQ(final.result("Surname"), "M\xC3\x84NNIK");
  EXPECT_EQ(final.result("PersonalCode"), kDemoVoter);
  // The finished session is gone.
  EXPECT_EQ(call(port(), kMidName, "AuthenticateStatus",
                 {{"OS", "Linux"}, {"SessionCode", start.result("SessionCode")}, {"SessionID", sessionId}})
                .error,
            "BAD_REQUEST");

  // With AuthMethod ticket, the AuthToken and SessionID from identification stand in for a client
  // certificate.
  Reply choices = call(port(), kChoicesName, "VoterChoices",
                       {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", final.result("AuthToken")},
                        {"SessionID", sessionId}});
  ASSERT_TRUE(choices.ok()) << choices.text;
  // Choices names the list; List is the Base64 of that list's JSON file. A voter who has not voted
  // gets no Voted member.
  EXPECT_EQ(choices.result("Choices"), "0001.1");
  EXPECT_FALSE(choices.has("Voted"));
  EXPECT_EQ(base64Decode(choices.result("List")), readText(electionDir() + "/choices/0001.1.json"));
}

TEST_F(DemoServiceSession, SmartIdChoosesACertificateAndThePhoneSignsWithIt) {
  // false selects the second provider, kSmartIdName, in the identify helper.
  Identified id = identify(port(), false, kDemoVoter);
  ASSERT_EQ(id.error, "");
  const std::vector<std::pair<std::string, std::string>> ticket = {
      {"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", id.authToken}, {"SessionID", id.sessionId}};
  // The certificate is chosen in a polled session. Its DataToken has to go with the Sign request
  // that follows.
  Reply choice = call(port(), kSmartIdName, "GetCertificateChoice", ticket);
  ASSERT_TRUE(choice.ok()) << choice.text;
  Reply chosen = pollUntilDone(port(), kSmartIdName, "GetCertificateChoiceStatus", choice.result("SessionCode"),
                               id.sessionId);
  ASSERT_TRUE(chosen.ok()) << chosen.text;
  EXPECT_EQ(base64Decode(chosen.result("Certificate")), readText(pki("voter1-sign-rsa.der")));
  ASSERT_NE(chosen.result("DataToken"), "");

  const std::string digest = sha256("signed information");
  Reply sign = call(port(), kSmartIdName, "Sign",
                    {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", id.authToken},
                     {"Hash", base64EncodeLine(digest)}, {"HashType", "SHA256"},
                     {"DataToken", chosen.result("DataToken")}, {"SessionID", id.sessionId}});
  ASSERT_TRUE(sign.ok()) << sign.text;
  Reply signature = pollUntilDone(port(), kSmartIdName, "SignStatus", sign.result("SessionCode"), id.sessionId);
  ASSERT_TRUE(signature.ok()) << signature.text;
  // A 256-byte signature is the size an RSA key with a 2048-bit modulus gives.
  EXPECT_EQ(base64Decode(signature.result("Signature")).size(), 256u);
  EXPECT_TRUE(phoneSignatureVerifies(chosen.result("Certificate"), digest, signature.result("Signature")));
}

TEST_F(DemoServiceSession, MobileIdHandsOutTheCertificateAndSignsWithRawEcdsa) {
  Identified id = identify(port(), true, kDemoVoter);
  ASSERT_EQ(id.error, "");
  // GetCertificate comes before Sign; TicketsAndSessionsMustBelongTogether shows that Sign without
  // it is refused.
  Reply cert = call(port(), kMidName, "GetCertificate",
                    {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", id.authToken},
                     {"PhoneNo", "+37255500008"}, {"SessionID", id.sessionId}});
  ASSERT_TRUE(cert.ok()) << cert.text;
  const std::string digest = sha256("another signed information");
  auto signRequest = [&](const std::string& hash, const std::string& type) {
    return call(port(), kMidName, "Sign",
                {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", id.authToken}, {"Hash", hash},
                 {"HashType", type}, {"PhoneNo", "+37255500008"}, {"SessionID", id.sessionId}});
  };
  // Only a SHA-256 digest in Base64 is signed.
  EXPECT_EQ(signRequest(base64EncodeLine(digest), "SHA1").error, "BAD_REQUEST");
  // A digest one byte short of 32 is refused just like a SHA1 hash type.
  EXPECT_EQ(signRequest(base64EncodeLine(digest.substr(1)), "SHA256").error, "BAD_REQUEST");
  Reply sign = signRequest(base64EncodeLine(digest), "SHA256");
  ASSERT_TRUE(sign.ok()) << sign.text;
  Reply signature = pollUntilDone(port(), kMidName, "SignStatus", sign.result("SessionCode"), id.sessionId);
  ASSERT_TRUE(signature.ok()) << signature.text;
  EXPECT_EQ(base64Decode(signature.result("Signature")).size(), 96u);  // P-384 r || s
  EXPECT_TRUE(phoneSignatureVerifies(cert.result("Certificate"), digest, signature.result("Signature")));
}

TEST_F(DemoServiceSession, TheCardIdentifiesByItsTlsClientCertificate) {
  const ClientIdentity voter = card("voter1-auth-ec");
  // With AuthMethod tls, the TLS client certificate identifies the voter, and the service hands
  // out the SessionID itself.
  Reply choices = call(port(), kChoicesName, "VoterChoices", {{"OS", "Linux"}, {"AuthMethod", "tls"}}, &voter);
  ASSERT_TRUE(choices.ok()) << choices.text;
  EXPECT_NE(choices.result("SessionID"), "");
  EXPECT_EQ(choices.result("Choices"), "0001.1");
  const ClientIdentity rsa = card("voter2-auth-rsa");
  EXPECT_EQ(call(port(), kChoicesName, "VoterChoices", {{"OS", "Linux"}, {"AuthMethod", "tls"}}, &rsa)
                .result("Choices"),
            "0002.1");

  struct Case {
    const char* what;
    const ClientIdentity* client;
    const char* error;
  };
  // A certificate that does not fit for client use, and one from a CA the election lacks, both
  // give BAD_CERTIFICATE. No certificate at all gives UNAUTHENTICATED.
  const ClientIdentity server = card("server-choices");   // chains, but not for client use
  const ClientIdentity odd = card("odd-voter-sign-ec");   // issued by a CA the election lacks
  const Case cases[] = {
      {"no certificate", nullptr, "UNAUTHENTICATED"},
      {"server certificate", &server, "BAD_CERTIFICATE"},
      {"foreign CA", &odd, "BAD_CERTIFICATE"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(port(), kChoicesName, "VoterChoices", {{"OS", "Linux"}, {"AuthMethod", "tls"}}, c.client).error,
              c.error)
        << c.what;
}

TEST_F(DemoServiceSession, ScenariosAnswerAsTheDemoEnvironmentPromises) {
  struct Case {
    const char* code;
    bool mobileId;
    const char* phone;
    const char* error;
    int polls;
  };
  // polls counts the status calls made before the outcome: 0 when Authenticate itself is refused,
  // 2 when the phone cancels after two polls.
  const Case cases[] = {
      {"38001010016", true, "", "MID_NOT_USER", 0},
      {"38001010016", false, "", "SMARTID_ACCOUNT", 0},
      {"38001019999", true, "", "MID_NOT_USER", 0},  // not in the election
      {kDemoVoter, true, "+37255509999", "MID_NOT_USER", 0},  // another phone
      {"38001010024", true, "", "MID_CANCELED", 2},
      {"38001010024", false, "", "SMARTID_CANCELED", 2},
  };
  for (const auto& c : cases) {
    Identified id = identify(port(), c.mobileId, c.code, c.phone);
    EXPECT_EQ(id.error, c.error) << c.code;
    EXPECT_EQ(id.polls, c.polls) << c.code;
  }

  // Identifies through kMidName and then asks for choices. A failed identification is recorded,
  // but the call still goes ahead with empty credentials.
  auto choicesOf = [&](const char* code) {
    Identified id = identify(port(), true, code);
    EXPECT_EQ(id.error, "") << code;
    return call(port(), kChoicesName, "VoterChoices",
                {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", id.authToken}, {"SessionID", id.sessionId}});
  };
  EXPECT_TRUE(choicesOf("38001010032").has("Voted"));
  EXPECT_EQ(choicesOf("38001010040").error, "INELIGIBLE_VOTER");
  // A voter of another district gets list 0003.1.
  EXPECT_EQ(choicesOf("38001010121").result("Choices"), "0003.1");

  // Signing cancelled on the phone after two polls.
  Identified id = identify(port(), true, "38001010067");
  ASSERT_EQ(id.error, "");
  ASSERT_TRUE(call(port(), kMidName, "GetCertificate",
                   {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", id.authToken},
                    {"PhoneNo", phoneOf("38001010067")}, {"SessionID", id.sessionId}})
                  .ok());
  Reply sign = call(port(), kMidName, "Sign",
                    {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", id.authToken},
                     {"Hash", base64EncodeLine(sha256("x"))}, {"HashType", "SHA256"},
                     {"PhoneNo", phoneOf("38001010067")}, {"SessionID", id.sessionId}});
  int polls = 0;
  EXPECT_EQ(pollUntilDone(port(), kMidName, "SignStatus", sign.result("SessionCode"), id.sessionId, &polls).error,
            "MID_CANCELED");
  EXPECT_EQ(polls, 2);
}

TEST_F(DemoServiceSession, TicketsAndSessionsMustBelongTogether) {
  // a and b come from different providers and different voters, so their tokens and sessions can
  // be crossed.
  Identified a = identify(port(), true, kDemoVoter);
  Identified b = identify(port(), false, "49002020002");
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(b.error, "");
  struct Case {
    const char* what;
    std::string token, session;
    const char* error;
  };
  // The token must be known, non-empty and issued for the given session; otherwise the answer is
  // UNAUTHENTICATED.
  const Case cases[] = {
      {"unknown token", "00", a.sessionId, "UNAUTHENTICATED"},
      {"another voter's session", a.authToken, b.sessionId, "UNAUTHENTICATED"},
      {"empty token", "", a.sessionId, "UNAUTHENTICATED"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(port(), kChoicesName, "VoterChoices",
                   {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", c.token}, {"SessionID", c.session}})
                  .error,
              c.error)
        << c.what;
  // Mobile-ID methods refuse a Smart-ID session and the other way round; signing needs a
  // certificate first.
  EXPECT_EQ(call(port(), kMidName, "GetCertificate",
                 {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", b.authToken},
                  {"PhoneNo", phoneOf("49002020002")}, {"SessionID", b.sessionId}})
                .error,
            "BAD_REQUEST");
  EXPECT_EQ(call(port(), kSmartIdName, "GetCertificateChoice",
                 {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", a.authToken}, {"SessionID", a.sessionId}})
                .error,
            "BAD_REQUEST");
  // a never asked for a certificate in this test, so Sign is refused.
  EXPECT_EQ(call(port(), kMidName, "Sign",
                 {{"OS", "Linux"}, {"AuthMethod", "ticket"}, {"AuthToken", a.authToken},
                  {"Hash", base64EncodeLine(sha256("x"))}, {"HashType", "SHA256"}, {"PhoneNo", "+37255500008"},
                  {"SessionID", a.sessionId}})
                .error,
            "BAD_REQUEST");
  // A status request with another session's identifier.
  Reply start = call(port(), kMidName, "Authenticate",
                     {{"OS", "Linux"}, {"phoneno", "+37255500008"}, {"idcode", kDemoVoter}});
  EXPECT_EQ(call(port(), kMidName, "AuthenticateStatus",
                 {{"OS", "Linux"}, {"SessionCode", start.result("SessionCode")}, {"SessionID", a.sessionId}})
                .error,
            "BAD_REQUEST");
}

TEST_F(DemoServiceSession, MalformedRequestsGetBadRequestAndTheServiceGoesOn) {
  // Each case must get exactly the generic BAD_REQUEST reply with id 0. The cases are: not JSON,
  // not an object, no params, an unknown method, no OS, a missing or extra identity field, an
  // unknown AuthMethod, a ticket without a token, a non-string OS, and bracket nesting 100 deep.
  const std::string cases[] = {
      "not json at all",
      "[\"RPC.Authenticate\"]",
      "{\"method\":\"RPC.Authenticate\"}",
      "{\"method\":\"RPC.NoSuchMethod\",\"params\":[{\"OS\":\"Linux\"}],\"id\":0}",
      "{\"method\":\"RPC.Authenticate\",\"params\":[{\"phoneno\":\"+37255500008\",\"idcode\":\"38001010008\"}]}",
      "{\"method\":\"RPC.Authenticate\",\"params\":[{\"OS\":\"Linux\",\"phoneno\":\"+37255500008\"}]}",
      "{\"method\":\"RPC.Authenticate\",\"params\":[{\"OS\":\"Linux\",\"phoneno\":\"+372\",\"idcode\":\"1\","
      "\"Identifier\":\"1\"}]}",
      "{\"method\":\"RPC.VoterChoices\",\"params\":[{\"OS\":\"Linux\",\"AuthMethod\":\"password\"}]}",
      "{\"method\":\"RPC.Vote\",\"params\":[{\"OS\":\"Linux\",\"AuthMethod\":\"ticket\"}]}",
      "{\"method\":\"RPC.Authenticate\",\"params\":[{\"OS\":7}]}",
      "{\"method\":\"RPC.Authenticate\",\"params\":[{\"OS\":\"" + std::string(100, '[') + "\"}]," +
          std::string(100, '[') + "}",
  };
  for (const auto& text : cases) {
    // An empty optional means the exchange itself failed. ASSERT stops the test there, so later
    // cases do not run against a connection that did not work.
    auto reply = exchange(port(), kMidName, text);
    ASSERT_TRUE(reply) << text;
    EXPECT_EQ(*reply, "{\"error\":\"BAD_REQUEST\",\"result\":null,\"id\":0}") << text;
  }
  // A request larger than the service takes: an error or a closed connection, nothing more.
  auto huge = exchange(port(), kMidName,
                       "{\"method\":\"RPC.Authenticate\",\"params\":[{\"OS\":\"" + std::string(3 << 20, 'A') + "\"}]}");
  if (huge && !huge->empty()) {
    EXPECT_EQ(*huge, "{\"error\":\"BAD_REQUEST\",\"result\":null,\"id\":0}");
  }
  // The service must still identify a voter after every refusal above.
  EXPECT_TRUE(identify(port(), true, kDemoVoter).error.empty());
}

TEST_F(DemoServiceSession, BytesThatAreNotTlsCloseTheConnection) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port()));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Plain HTTP text where the service expects a TLS handshake.
  const char junk[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_GT(::write(fd, junk, sizeof junk - 1), 0);
  char buf[512];
  ssize_t n;
  std::size_t total = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) total += static_cast<std::size_t>(n);
  ::close(fd);
  EXPECT_LT(total, 512u);  // at most a TLS alert
  EXPECT_TRUE(identify(port(), true, kDemoVoter).error.empty());
}

// A loopback connection that never says a word.
int silentClient(int port) {
  // Returns the connected descriptor, or -1 with the socket closed when connect fails. The caller
  // closes a returned descriptor.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A client that completes the handshake and sends half a request, then waits until the service
// drops the connection.
void halfRequest(int port) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  BioPtr bio(BIO_new_ssl_connect(ctx.get()));
  const std::string target = "127.0.0.1:" + std::to_string(port);
  BIO_set_conn_hostname(bio.get(), target.c_str());
  // If the handshake fails, the function returns without writing anything.
  if (BIO_do_handshake(bio.get()) <= 0) return;
  // These 20 bytes are the start of a request that never ends.
  BIO_write(bio.get(), "{\"method\":\"RPC.Authe", 20);
  char c;
  // Blocks until the service closes the connection or sends something. The ctx and bio smart
  // pointers free both on return.
  BIO_read(bio.get(), &c, 1);
}

// A slow client holds only its own connection; after the I/O time limit it is dropped. Silent
// sockets that take every place are closed to make room for clients that speak.
TEST(DemoServiceSlowClients, DoNotStopTheServiceServingOthers) {
  // Four silent clients take all four places. The half request then wants another, and identify a
  // third. Identify must finish within 1400 ms, below the 1500 ms I/O limit, so the service must
  // close a silent socket to make room rather than wait for its limit.
  ServiceProcess service({"--io-timeout-ms", "1500", "--max-connections", "4"});
  ASSERT_TRUE(service.running());
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(silentClient(service.port()));
    ASSERT_GE(idle.back(), 0);
  }
  std::thread half([&] { halfRequest(service.port()); });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(identify(service.port(), true, kDemoVoter).error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1400));
  // join returns only after halfRequest's read ends, which happens once the service drops that
  // connection.
  half.join();
  for (int fd : idle) {
    char c;
    // read returning 0 is end of file: the service closed this socket.
    EXPECT_EQ(::read(fd, &c, 1), 0);  // closed by the service
    ::close(fd);
  }
  EXPECT_EQ(service.stop(), 0);
}

// A stop ends the connections still open at once, not after their time limits, and exits 0. The
// service listens on a bare port's loopback address.
TEST(DemoServiceStop, EndsOpenConnectionsAndExitsZero) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // --listen 0 gives only a port, so the service binds a loopback address on a port it picks.
    ServiceProcess service({"--listen", "0"});
    ASSERT_TRUE(service.running());
    const int silent = silentClient(service.port());
    ASSERT_GE(silent, 0);
    std::thread half([&] { halfRequest(service.port()); });
    // The pause gives the service time to accept both connections before the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both connections accepted
    const auto before = std::chrono::steady_clock::now();
    // stop sends the given signal and returns the exit status. It must return well under the
    // 10-second limit, so open connections are ended at once.
    EXPECT_EQ(service.stop(signal), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));  // the limit is 10 s
    half.join();
    char c;
    EXPECT_EQ(::read(silent, &c, 1), 0);
    ::close(silent);
  }
}

TEST(DemoServiceFaults, InjectedFaultsReachTheClient) {
  // --close-early drops the connection without a reply. --oversized-reply pads VoterChoices' reply
  // to 100000 bytes. --delay holds AuthenticateStatus back for 400 ms.
  ServiceProcess service({"--close-early", "Authenticate", "--oversized-reply", "VoterChoices:100000", "--delay",
                          "AuthenticateStatus:400"});
  ASSERT_TRUE(service.running());
  auto closed = exchange(service.port(), kMidName,
                         request("Authenticate", {{"OS", "Linux"}, {"Identifier", kDemoVoter}}));
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, "");
  auto big = exchange(service.port(), kChoicesName, request("VoterChoices", {{"OS", "Linux"}, {"AuthMethod", "tls"}}));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 100000u);
  // The padded reply still starts with the real answer: UNAUTHENTICATED, since no client
  // certificate is presented.
  EXPECT_EQ(big->rfind("{\"error\":\"UNAUTHENTICATED\"", 0), 0u);
  const auto before = std::chrono::steady_clock::now();
  auto delayed = exchange(service.port(), kMidName,
                          request("AuthenticateStatus", {{"OS", "Linux"}, {"SessionCode", "x"}, {"SessionID", "y"}}));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
  ASSERT_TRUE(delayed);
  // After the delay, the bogus session still gets the ordinary BAD_REQUEST.
  EXPECT_EQ(*delayed, "{\"error\":\"BAD_REQUEST\",\"result\":null,\"id\":0}");
  EXPECT_EQ(service.stop(), 0);
}

TEST(DemoServiceCommandLine, RefusesBadArgumentsAndElections) {
  const std::string bin = std::string(std::getenv("SV_BUILD_DIR")) + "/bin/demo-service";
  struct Case {
    std::string args;
    int status;
  };
  // Status 2 is for command-line errors: no arguments, --listen without a port, negative --polls,
  // --delay without a time, an unknown option. Status 1 is for failures after parsing: a missing
  // election, an address that cannot be a valid IPv4 one.
  const Case cases[] = {
      {"", 2},
      {"--election " + electionDir() + " --listen 127.0.0.1 --state /tmp/x", 2},
      {"--election " + electionDir() + " --listen 127.0.0.1:0 --state /tmp/x --polls -1", 2},
      {"--election " + electionDir() + " --listen 127.0.0.1:0 --state /tmp/x --delay Vote", 2},
      {"--election " + electionDir() + " --listen 127.0.0.1:0 --state /tmp/x --frobnicate 1", 2},
      {"--election /nonexistent --listen 127.0.0.1:0 --state /tmp/x", 1},
      {"--election " + electionDir() + " --listen 999.0.0.1:0 --state /tmp/demo-service-cli", 1},
  };
  for (const auto& c : cases) {
    int status = 0;
    shell(bin + " " + c.args + " 2>/dev/null", &status);
    EXPECT_EQ(status, c.status) << c.args;
  }
}

// Run without a terminal (setsid), so that a passphrase prompt could not wait for an answer: a
// server's key and a signer's key.
TEST(DemoServiceCommandLine, RefusesAPassphraseProtectedKeyWithoutAskingForIt) {
  ASSERT_FALSE(electionDir().empty());
  const std::string build = std::getenv("SV_BUILD_DIR");
  const std::string dir = build + "/demo-election-protected";
  for (const std::string name : {"server-voting", "ocsp"}) {
    SCOPED_TRACE(name);
    const std::string key = dir + "/pki/" + name + ".key.pem";
    int status = 0;
    // Copies the election and replaces the named key with an AES-256 encrypted one, protected by a
    // passphrase. The whole chain stops at the first failing command.
    shell("rm -rf '" + dir + "' && cp -r '" + electionDir() + "' '" + dir + "' && openssl pkey -in '" + key +
              "' -aes256 -passout pass:x -out '" + key + ".x' && mv '" + key + ".x' '" + key + "'",
          &status);
    ASSERT_EQ(status, 0);
    // setsid -w runs the service in a new session with no controlling terminal and waits for its
    // exit status. Standard input is /dev/null, so nothing could answer a prompt.
    const std::string out = shell("setsid -w " + build + "/bin/demo-service --election '" + dir +
                                      "' --listen 0 --state '" + dir + "/state' </dev/null 2>&1",
                                  &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("is protected by a passphrase"), std::string::npos) << out;
  }
  // Removes the copied election after both keys have been tried.
  shell("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace sorvimend::demo::testing
