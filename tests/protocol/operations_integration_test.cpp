// Each identification method's operations, stepped as the wizard steps them, against the running
// demo voting service: the ID card (SoftHSM2), Mobile-ID and Smart-ID, each ending with a
// verified receipt, the test-vote flag and the verification text in the model.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "identity/pin_prompt.h"
#include "identity/pkcs11_id_card.h"
#include "protocol/service_operation.h"
#include "protocol/transport_config.h"
#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"
#include "tests/tools/demo_service/harness.h"

namespace sorvimend {
namespace {

using demo::testing::ServiceProcess;

// Made by the protocol_election test that CTest runs first (with the program embedded, as the
// demo command makes it); empty when the build folder is unknown.
std::string electionDir() {
  // When SV_BUILD_DIR is unset, the empty result makes SetUp fail with the make-election message.
  const char* build = std::getenv("SV_BUILD_DIR");
  return build ? std::string(build) + "/protocol-election" : std::string();
}

std::string readText(const std::string& path) {
  // A missing file yields an empty string, because the stream fails and the two iterators are
  // equal.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// send, then step until done; while not final, pollSend and pollStep until done. The wizard's
// 200 ms and 5 s waits are left out; a step sleeps a little so the handshake has time to move.
ErrorPtr runOperation(ServiceOperation& op, AppModel& model, int* polls = nullptr) {
  // Round 0 uses step, and each later round uses pollStep after a pollSend. A round allows 2000
  // steps of 5 ms, about 10 s, and there are at most 20 rounds. For example, with the service's
  // two POLL answers, the first answer and both POLLs are not final, so polls reaches 3 before the
  // fourth answer ends the exchange.
  if (ErrorPtr error = op.send(model)) return error;
  bool done = false;
  bool final = false;
  for (int round = 0; round < 20; ++round) {
    for (int steps = 0; steps < 2000 && !done; ++steps) {
      ErrorPtr error = round == 0 ? op.step(model, done, final) : op.pollStep(model, done, final);
      if (error) return error;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!done) return makeError(ErrorClass::Network, "exchange did not finish");
    if (final) return nullptr;
    if (polls) ++*polls;
    if (ErrorPtr error = op.pollSend(model)) return error;
    // done is reset so the inner loop waits for the poll's answer. final is read only after done
    // is set again.
    done = false;
  }
  return makeError(ErrorClass::Network, "too many polls");
}

// Gives "class-detail message", or "none", for assertion output.
std::string describe(const ErrorPtr& error) {
  return error ? std::to_string(error->errorClass()) + "-" + std::to_string(error->detail()) + " " + error->message()
               : "none";
}

// A PIN prompt that always agrees. It gives "12345" for the signing certificate and "1234" for any
// other, and counts each request in asks.
class PinsOfTheDemoCard final : public PinPrompt {
 public:
  void begin(bool) override {}
  void ask(const CertificateInfo& certificate, bool& ok, bool) override {
    ok = true;
    pin_.assign(certificate.usage == CertificateUsage::Signing ? "12345" : "1234");
    ++asks;
  }
  void tick() override {}
  const unsigned char* pin() const override { return pin_.data(); }
  std::size_t pinLength() const override { return pin_.size(); }
  void end() override { pin_.clear(); }
  int asks = 0;

 private:
  PinBuffer pin_;
};

class OperationsAgainstDemoService : public ::testing::Test {
 protected:
  // One demo service, answering POLL twice, serves the whole suite. It is started only when the
  // election folder is known.
  static void SetUpTestSuite() {
    election_ = electionDir();
    if (!election_.empty()) service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--polls", "2"}, election_);
  }
  static void TearDownTestSuite() {
    if (service_) {
      EXPECT_EQ(service_->stop(), 0);
    }
    service_.reset();
  }

  // When the election is missing, the first assertion returns before service_, which is then null,
  // is used.
  void SetUp() override {
    ASSERT_FALSE(election_.empty()) << "demo/make-election failed";
    ASSERT_GT(service_->port(), 0) << "demo-service did not start";
    useService(*service_);
  }
  // The registered card, the client singleton, the model and the bundle are all process-wide or
  // per-test state, reset so the next test starts fresh.
  void TearDown() override {
    registerIdCard(nullptr);
    RpcClient::destroy();
    model_.reset();
    resetBundle();
  }

  // The election's bundle pointed at the service's port, a fresh model and protocol client.
  void useService(const ServiceProcess& service) {
    // The same reset runs here, so a test can switch to another service, such as a forging one,
    // part-way through.
    RpcClient::destroy();
    model_.reset();
    resetBundle();
    std::string bundle = readText(election_ + "/bundle.json");
    rapidjson::Document document;
    document.Parse(bundle.data(), bundle.size());
    ASSERT_TRUE(document.IsObject());
    const std::string server = "127.0.0.1:" + std::to_string(service.port());
    // Only the first EVOTE_SERVER entry is replaced with this service's address; the rest of the
    // bundle is loaded as written.
    document["RES_APP"]["EVOTE_SERVER"][0].SetString(server.data(), static_cast<rapidjson::SizeType>(server.size()),
                                                     document.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    registerCatalogue();
    const ErrorPtr loaded = loadBundleText(std::string(buffer.GetString(), buffer.GetSize()));
    ASSERT_FALSE(loaded) << loaded->message();
    model_ = std::make_unique<AppModel>();
    ASSERT_FALSE(model_->initialise());
    // The client is created only after initialise, because it takes the OS description from the
    // model.
    RpcClient::create(transportConfigFromBundle()).setOsDescription(model_->systemDescription());
  }

  // The receipt's facts as the model holds them after a vote.
  void expectVerified(const ServiceOperation& vote, bool testVote) {
    const ServiceReply& reply = vote.reply();
    EXPECT_FALSE(reply.voteId.empty());
    EXPECT_FALSE(model_->randomness().empty());
    EXPECT_EQ(model_->verificationText(),
              RpcClient::instance()->sessionId() + "\n" + model_->randomness() + "\n" + reply.voteId);
    EXPECT_EQ(reply.sessionId, RpcClient::instance()->sessionId());
    EXPECT_EQ(model_->testVote(), testVote);
    // The service recorded the plaintext of the pick.
    std::istringstream log(readText(service_->stateDir() + "/votes.jsonl"));
    std::string line;
    std::string last;
    while (std::getline(log, line)) last = line;
    rapidjson::Document entry;
    entry.Parse(last.c_str());
    ASSERT_TRUE(entry.IsObject()) << last;
    EXPECT_EQ(std::string(entry["VoteID"].GetString()), reply.voteId);
    const Choice* pick = model_->singlePick();
    ASSERT_TRUE(pick);
    EXPECT_EQ(std::string(entry["Plaintext"].GetString(), entry["Plaintext"].GetStringLength()),
              pick->identifier() + '\x1f' + pick->list().name() + '\x1f' + pick->name());
  }

  // Picks the last choice of the last list on the cursor's ballot, which ChoicesOperation must
  // have set.
  void pickLast() {
    const Ballot* ballot = cursor_.ballot();
    ASSERT_TRUE(ballot && !ballot->lists().empty() && !ballot->lists().back()->choices().empty());
    model_->pick(*ballot->lists().back()->choices().back());
  }

  // Mobile-ID (1) or Smart-ID (2), identification to receipt.
  void mobileVote(int method, const std::string& code, bool testVote) {
    RpcClient& rpc = *RpcClient::instance();
    model_->setMethod(method);
    auto& session = model_->mobileSession();
    session.setPersonalCode(code);
    if (method == 1) {
      // The phone is "5550" plus the last four digits of the code, for example "38001010008" gives
      // "55500008", before it is normalised.
      session.setPhoneNumber("5550" + code.substr(code.size() - 4));
      session.normalisePhoneNumber();
    }
    ASSERT_TRUE(session.inputValid());

    AuthenticateOperation authenticate(rpc);
    int polls = 0;
    ErrorPtr error = runOperation(authenticate, *model_, &polls);
    ASSERT_FALSE(error) << describe(error);
    EXPECT_EQ(polls, 3) << "two POLL answers, then the final one";
    EXPECT_EQ(session.verificationCode(SessionPurpose::Identification),
              verificationCodeOf(authenticate.reply().challenge).value());
    EXPECT_EQ(model_->voterCode(), code);
    EXPECT_FALSE(model_->authToken().empty());

    ChoicesOperation choices(rpc, cursor_);
    error = runOperation(choices, *model_);
    ASSERT_FALSE(error) << describe(error);
    pickLast();

    // Mobile-ID fetches the certificate with CertificateOperation. Smart-ID uses
    // CertificateChoiceOperation, which also leaves the data token checked below.
    std::unique_ptr<ServiceOperation> certificate;
    if (method == 1) {
      certificate = std::make_unique<CertificateOperation>(rpc);
    } else {
      certificate = std::make_unique<CertificateChoiceOperation>(rpc);
    }
    error = runOperation(*certificate, *model_);
    ASSERT_FALSE(error) << describe(error);
    EXPECT_FALSE(model_->signerCertificate().empty());
    if (method == 2) {
      EXPECT_FALSE(session.dataToken().empty());
    }

    SignOperation sign(rpc);
    error = runOperation(sign, *model_);
    ASSERT_FALSE(error) << describe(error);
    EXPECT_EQ(session.verificationCode(SessionPurpose::Signing).size(), 4u);

    VoteOperation vote(rpc);
    error = runOperation(vote, *model_);
    ASSERT_FALSE(error) << describe(error);
    expectVerified(vote, testVote);
  }

  // Mobile-ID (1) or Smart-ID (2) operations in the wizard's order for the voter of code, the
  // first choice picked; the first failure, and the index of the operation that failed (5: none).
  ErrorPtr mobileOperations(int method, const std::string& code, std::size_t& failedAt) {
    // The pick is made right after ChoicesOperation, index 1, succeeds. When every operation
    // succeeds, failedAt ends at 5, the size of the sequence.
    RpcClient& rpc = *RpcClient::instance();
    model_->setMethod(method);
    model_->mobileSession().setPersonalCode(code);
    model_->mobileSession().setPhoneNumber("5550" + code.substr(code.size() - 4));
    model_->mobileSession().normalisePhoneNumber();
    std::vector<std::unique_ptr<ServiceOperation>> sequence;
    sequence.push_back(std::make_unique<AuthenticateOperation>(rpc));
    sequence.push_back(std::make_unique<ChoicesOperation>(rpc, cursor_));
    if (method == 1) {
      sequence.push_back(std::make_unique<CertificateOperation>(rpc));
    } else {
      sequence.push_back(std::make_unique<CertificateChoiceOperation>(rpc));
    }
    sequence.push_back(std::make_unique<SignOperation>(rpc));
    sequence.push_back(std::make_unique<VoteOperation>(rpc));
    for (failedAt = 0; failedAt < sequence.size(); ++failedAt) {
      if (ErrorPtr error = runOperation(*sequence[failedAt], *model_)) return error;
      if (failedAt == 1 && cursor_.ballot()) model_->pick(*cursor_.ballot()->lists().front()->choices().front());
    }
    return nullptr;
  }

  // The demo voter's card (SoftHSM2), identification to receipt; the vote operation is returned
  // for its reply, the first failure in error.
  std::unique_ptr<ServiceOperation> cardVote(PinsOfTheDemoCard& pins, ErrorPtr& error) {
    // SOFTHSM2_CONF points the SoftHSM2 module at the election's card token.
    const std::string conf = election_ + "/card/softhsm2.conf";
    EXPECT_EQ(::setenv("SOFTHSM2_CONF", conf.c_str(), 1), 0);
    auto owned = std::make_unique<Pkcs11IdCard>(std::vector<std::string>{"/usr/lib/softhsm/libsofthsm2.so"});
    Pkcs11IdCard& card = *owned;
    card.setPinPrompt(&pins);
    EXPECT_FALSE(card.setIssuerCertificates(resourceTextList(ResourceId::RES_DATA_ISSUER_CERTS)));
    // The registry takes ownership of the card. The card reference stays usable until
    // registerIdCard(nullptr) releases it.
    registerIdCard(std::move(owned));
    RpcClient& rpc = *RpcClient::instance();
    model_->setMethod(0);

    CardChoicesOperation choices(rpc, cursor_, card);
    error = runOperation(choices, *model_);
    // nullptr comes back only when the choices fail, so a caller can tell that failure from a
    // failure of the vote.
    if (error) return nullptr;
    EXPECT_EQ(model_->voterName(), "MARI-LIIS M\xC3\x84NNIK");
    EXPECT_EQ(model_->voterCode(), "38001010008");
    EXPECT_FALSE(RpcClient::instance()->sessionId().empty());
    pickLast();

    auto vote = std::make_unique<CardVoteOperation>(rpc, card);
    error = runOperation(*vote, *model_);
    // The vote is returned even after an error, so its reply can still be inspected.
    return vote;
  }

  static std::string election_;
  static std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<AppModel> model_;
  SingleQuestionCursor cursor_;
};

std::string OperationsAgainstDemoService::election_;
std::unique_ptr<ServiceProcess> OperationsAgainstDemoService::service_;

// Code 38001010008 gives an ordinary vote, and 38001010105 a test vote, as the expected flags
// below show.
TEST_F(OperationsAgainstDemoService, MobileIdVote) { mobileVote(1, "38001010008", false); }

TEST_F(OperationsAgainstDemoService, MobileIdTestVote) { mobileVote(1, "38001010105", true); }

TEST_F(OperationsAgainstDemoService, SmartIdVote) { mobileVote(2, "38001010008", false); }

TEST_F(OperationsAgainstDemoService, SmartIdTestVote) { mobileVote(2, "38001010105", true); }

TEST_F(OperationsAgainstDemoService, IdCardVote) {
  PinsOfTheDemoCard pins;
  ErrorPtr error;
  std::unique_ptr<ServiceOperation> vote = cardVote(pins, error);
  ASSERT_FALSE(error) << describe(error);
  // The fixture's own message states which PIN each of the two asks covers.
  EXPECT_EQ(pins.asks, 2) << "PIN1 for the connection, PIN2 for the signature";
  expectVerified(*vote, false);
}

// The service's refusals and broken receipts reach the model as the voter's error records.
TEST_F(OperationsAgainstDemoService, RefusalsAndForgedReceipts) {
  // Each personal code draws a refusal or a broken receipt from the demo service. Refusals are
  // class 5 with a resource message; broken receipts are class 6 with a detail and no message.
  struct Case {
    const char* code;
    int method;
    std::int32_t errorClass;
    std::uint64_t detail;
    ResourceId message;
  };
  const Case cases[] = {
      {"38001010016", 1, 5, 1, ResourceId::RES_SERVER_MID_NOT_USER},
      {"38001010067", 2, 5, 1, ResourceId::RES_SERVER_SMARTID_CANCELED},
      {"38001010040", 1, 5, 1, ResourceId::RES_SERVER_INELIGIBLE_VOTER},
      {"38001010113", 2, 5, 1, ResourceId::RES_SERVER_VOTING_END},
      {"38001010075", 1, 6, 12, ResourceId::None},
      {"38001010083", 2, 6, 3, ResourceId::None},
      {"38001010091", 1, 6, 22, ResourceId::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh model is used for each case, with the same service and client.
    model_ = std::make_unique<AppModel>();
    ASSERT_FALSE(model_->initialise());
    std::size_t failedAt = 0;
    const ErrorPtr error = mobileOperations(c.method, c.code, failedAt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorClass(), c.errorClass) << describe(error);
    EXPECT_EQ(error->detail(), c.detail) << describe(error);
    EXPECT_EQ(error->message(), c.message == ResourceId::None ? std::string() : resourceText(c.message));
    EXPECT_EQ(model_->verificationText(), "");
  }
}

// A service that forges the receipt of every vote (--forge): the card's vote is accepted by the
// service, but its receipt fails its check and the model never holds a verification text.
TEST_F(OperationsAgainstDemoService, ForgedReceiptOfTheCardIsAVerifyError) {
  const struct {
    const char* forgery;
    std::uint64_t detail;
  } cases[] = {{"ocsp", 22}, {"timestamp", 12}, {"registration", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forgery);
    // A forging service is started for each case; useService rebinds the bundle, model and client
    // to it. Releasing the card at the end lets the next case register a new one.
    ServiceProcess forging({"--forge", c.forgery}, election_);
    ASSERT_GT(forging.port(), 0) << "demo-service did not start";
    useService(forging);
    PinsOfTheDemoCard pins;
    ErrorPtr error;
    const std::unique_ptr<ServiceOperation> vote = cardVote(pins, error);
    ASSERT_TRUE(vote) << "the choices failed: " << describe(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorClass(), 6) << describe(error);
    EXPECT_EQ(error->detail(), c.detail) << describe(error);
    EXPECT_EQ(error->message(), "");
    EXPECT_FALSE(vote->reply().voteId.empty()) << "the service accepted the vote";
    EXPECT_EQ(model_->verificationText(), "");
    registerIdCard(nullptr);
  }
}

// A phone that signs other data than the digest it was sent (--forge signature): the signature is
// taken from SignStatus, fails its check, and the Vote is never sent.
TEST_F(OperationsAgainstDemoService, PhoneSignatureThatDoesNotVerifyIsNeverSent) {
  // One forging service serves both methods. useService rebuilds the model and client before each
  // method.
  ServiceProcess forging({"--forge", "signature"}, election_);
  ASSERT_GT(forging.port(), 0) << "demo-service did not start";
  for (const int method : {1, 2}) {
    SCOPED_TRACE(method == 1 ? "Mobile-ID" : "Smart-ID");
    useService(forging);
    std::size_t failedAt = 0;
    const ErrorPtr error = mobileOperations(method, "38001010008", failedAt);
    ASSERT_TRUE(error);
    EXPECT_EQ(failedAt, 4u) << "the vote operation, in its send";
    EXPECT_EQ(error->errorClass(), 2) << describe(error);
    EXPECT_EQ(error->detail(), 7u) << describe(error);
    EXPECT_EQ(model_->verificationText(), "");
  }
  // An empty votes log shows that no Vote reached the service for either method.
  EXPECT_EQ(readText(forging.stateDir() + "/votes.jsonl"), "") << "no vote reached the service";
  EXPECT_EQ(forging.stop(), 0);
}

}  // namespace
}  // namespace sorvimend
