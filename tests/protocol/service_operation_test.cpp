/*
 * Tests the service operations and the client's request builders against a scripted client and a
 * fake card. Each exchange test builds an operation, calls send to write the request, queues
 * canned transport codes and JSON replies with answer, and then calls step. Polled methods go on
 * with pollSend and pollStep. The test then checks the returned error record, the done and final
 * flags, and what was stored in the model, cursor and client. Error records are compared by class,
 * by message text taken from the loaded resource bundle, and by detail number.
 */
#include "protocol/service_operation.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "tests/protocol/protocol_fixture.h"
#include "util/base64.h"

namespace sorvimend {
namespace {

using protocol_test::FakeCard;
using protocol_test::ScriptedRpcClient;

// The suite-level hooks manage the resource bundle. SetUp gives each test a newly built model and
// scripted client.
class ServiceOperations : public ::testing::Test {
 protected:
  // Expected messages are read with resourceText, so the demo bundle must be loaded before any
  // test body runs. Loading it once per suite shares it between all tests.
  static void SetUpTestSuite() { protocol_test::loadDemoBundle(); }
  // Clears the bundle, so suites that run later start with nothing loaded.
  static void TearDownTestSuite() { resetBundle(); }

  // The table-driven tests call this again for each case. Each case then gets a newly constructed
  // model and client, so answers, requests and stored values of one case do not reach the next.
  void SetUp() override {
    model_ = std::make_unique<AppModel>();
    rpc_ = std::make_unique<ScriptedRpcClient>();
  }

  static std::string text(ResourceId id) { return resourceText(id); }

  std::unique_ptr<AppModel> model_;
  std::unique_ptr<ScriptedRpcClient> rpc_;
  // SetUp does not rebuild this or the card below, so within one test every table case shares the
  // same cursor and card.
  SingleQuestionCursor cursor_;
  FakeCard card_;
};

// The values an error record must carry. An empty message means the record's message must be empty
// too, as in the reply-format cases.
struct Expected {
  std::int32_t errorClass;
  std::string message;
  std::uint64_t detail;
};

// ASSERT_TRUE returns from this helper only. An absent record fails the current case, while a
// table loop goes on to the next one, and the label names the case in every failure.
void expectError(const ErrorPtr& error, const Expected& expected, const std::string& label) {
  ASSERT_TRUE(error) << label;
  EXPECT_EQ(error->errorClass(), expected.errorClass) << label;
  EXPECT_EQ(error->message(), expected.message) << label;
  EXPECT_EQ(error->detail(), expected.detail) << label;
}

// The error record of every failure an exchange can end in, for a ticket operation and a card one.
TEST_F(ServiceOperations, ErrorMapping) {
  // The two transport-failure texts must differ, or the table could not show which operation picks
  // which: card choices takes the second text, the other operations the first.
  const std::string mid = text(ResourceId::STR_ERR_HTTPS_NETWORK_MID);
  const std::string id = text(ResourceId::STR_ERR_HTTPS_NETWORK_ID);
  ASSERT_FALSE(mid.empty());
  ASSERT_NE(mid, id);
  // Must not be empty, so that the exact-case match can be told apart from the lower-case word,
  // which is expected to give an empty message.
  const std::string votingEnd = text(ResourceId::RES_SERVER_VOTING_END);
  ASSERT_FALSE(votingEnd.empty());

  enum class Op { Choices, CardChoices, Authenticate };
  struct Case {
    const char* name;
    Op op;
    TransportCode code;
    std::string reply;
    Expected expected;
  };
  // Transport failures give class 3, with a detail that follows the transport code. A completed
  // exchange gives class 4 in these cases: detail 1 when the body is empty, holds two objects or
  // is cut off; detail 2 when the error member is not a string; detail 3 when a needed result
  // member is absent; detail 4 for an unknown Status. An error word gives class 5 with detail 1
  // and the catalogue text, matched by exact case, or an empty message for unknown words.
  const Case cases[] = {
      {"connect failed", Op::Choices, TransportCode::ConnectFailed, "", {3, mid, 13}},
      {"all servers failed", Op::Choices, TransportCode::AllServersFailed, "", {3, mid, 22}},
      {"reply too long", Op::CardChoices, TransportCode::ReplyTooLong, "", {3, id, 19}},
      {"proxy refused", Op::Authenticate, TransportCode::ProxyRefused, "", {3, mid, 30}},
      {"empty reply", Op::Choices, TransportCode::Done, "", {4, "", 1}},
      {"two objects", Op::Choices, TransportCode::Done, "{}{}", {4, "", 1}},
      {"cut off", Op::CardChoices, TransportCode::Done, R"({"result":{"Sess)", {4, "", 1}},
      {"error an object", Op::Choices, TransportCode::Done, R"({"error":{"code":"X"}})", {4, "", 2}},
      {"error a number", Op::Authenticate, TransportCode::Done, R"({"error":5})", {4, "", 2}},
      {"member missing", Op::Choices, TransportCode::Done, R"({"result":{"Choices":"0001.1"}})", {4, "", 3}},
      {"unknown status", Op::Authenticate, TransportCode::Done, R"({"result":{"Status":"WAIT"}})", {4, "", 4}},
      {"catalogue error", Op::Choices, TransportCode::Done, R"({"error":"VOTING_END"})", {5, votingEnd, 1}},
      {"card catalogue error", Op::CardChoices, TransportCode::Done, R"({"error":"OUTDATED_CHOICES"})",
       {5, text(ResourceId::RES_SERVER_OUTDATED_CHOICES), 1}},
      {"unknown error word", Op::Choices, TransportCode::Done, R"({"error":"NOT_A_CODE"})", {5, "", 1}},
      {"error word in other case", Op::Choices, TransportCode::Done, R"({"error":"voting_end"})", {5, "", 1}},
      {"POLL where a start reply was due", Op::Authenticate, TransportCode::Done, R"({"result":{"Status":"POLL"}})",
       {5, "", 2}},
  };
  for (const auto& c : cases) {
    SetUp();
    // Method 1 gives the model a session kind for which AuthenticateOperation can send; with
    // method 0 that send refuses, as the next test shows.
    model_->setMethod(1);
    std::unique_ptr<ServiceOperation> op;
    switch (c.op) {
      case Op::Choices: op = std::make_unique<ChoicesOperation>(*rpc_, cursor_); break;
      case Op::CardChoices: op = std::make_unique<CardChoicesOperation>(*rpc_, cursor_, card_); break;
      case Op::Authenticate: op = std::make_unique<AuthenticateOperation>(*rpc_); break;
    }
    // A null error from send means the request was written and the exchange now waits for its
    // reply.
    ASSERT_FALSE(op->send(*model_)) << c.name;
    // The first step consumes the Pending answer and the second step consumes the outcome under
    // test, so each case checks both the waiting path and the ending.
    rpc_->answer(TransportCode::Pending);
    rpc_->answer(c.code, c.reply);
    // Both flags start true, so the check after the first step proves that step cleared done
    // itself.
    bool done = true;
    bool final = true;
    EXPECT_FALSE(op->step(*model_, done, final)) << c.name;
    EXPECT_FALSE(done) << c.name << ": pending is not done";
    expectError(op->step(*model_, done, final), c.expected, c.name);
  }
}

// With method 0, send on an operation that needs a mobile session fails at once with class 3 and
// detail 31 and writes no request.
TEST_F(ServiceOperations, RefusedRequestIsNetworkError) {
  model_->setMethod(0);  // no mobile session kind: the Mobile-ID requests refuse
  AuthenticateOperation authenticate(*rpc_);
  expectError(authenticate.send(*model_), {3, text(ResourceId::STR_ERR_HTTPS_NETWORK_MID), 31}, "authenticate");
  CertificateOperation certificate(*rpc_);
  expectError(certificate.send(*model_), {3, text(ResourceId::STR_ERR_HTTPS_NETWORK_MID), 31}, "certificate");
  EXPECT_EQ(rpc_->lastRequest(), "") << "nothing is sent";
}

// A card error recorded during the handshake takes precedence over the transport failure. The
// record becomes class 7, with the card's code as detail, its second value as extra, and the
// STR_ERR_IDPROV_WRONG_PIN text as message.
TEST_F(ServiceOperations, PendingCardErrorWinsOverNetworkError) {
  CardChoicesOperation op(*rpc_, cursor_, card_);
  ASSERT_FALSE(op.send(*model_));
  card_.fail(39, 0xA0);  // the card failed while signing for the handshake
  rpc_->answer(TransportCode::HandshakeFailed);
  bool done = false;
  bool final = false;
  const ErrorPtr error = op.step(*model_, done, final);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorClass(), 7);
  EXPECT_EQ(error->detail(), 39u);
  EXPECT_EQ(error->extra(), 0xA0u);
  EXPECT_EQ(error->message(), text(ResourceId::STR_ERR_IDPROV_WRONG_PIN));
  // Reporting the card error consumes it, so a later step does not report it a second time.
  EXPECT_FALSE(card_.hasPendingError());
}

// The card is set to fail on a call made during send. The card error comes back as class 7 with
// failCode as detail, and no request is written.
TEST_F(ServiceOperations, CardFailureInSendStopsBeforeTheRequest) {
  card_.failAtCall = 0;
  card_.failCode = 6;
  CardChoicesOperation op(*rpc_, cursor_, card_);
  const ErrorPtr error = op.send(*model_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorClass(), 7);
  EXPECT_EQ(error->detail(), 6u);
  EXPECT_EQ(rpc_->lastRequest(), "");
}

// The candidate document, sent base64-encoded in the reply's List member: one list holding two
// choices.
const char kChoicesDocument[] = R"({"Erakond A":{"0001.101":"Mari Maasikas","0001.102":"J\u00fcri Jaanus"}})";

// One successful card choices exchange. The request goes out with tls authentication and a client
// certificate; the reply's SessionID, Voted flag and decoded List end up in the client, the model
// and the cursor.
TEST_F(ServiceOperations, CardChoicesStoresIdentityAndBallot) {
  CardChoicesOperation op(*rpc_, cursor_, card_);
  ASSERT_FALSE(op.send(*model_));
  EXPECT_EQ(rpc_->proxyLookups, 1);
  // OS is empty because this test sets no OS description, and tls authentication sends no
  // AuthToken.
  EXPECT_EQ(rpc_->lastRequest(), R"({"method":"RPC.VoterChoices","params":[{"OS":"","AuthMethod":"tls"}],"id":0})");
  EXPECT_EQ(rpc_->channel().sniName(), "choices.sorvimend.test");
  EXPECT_TRUE(rpc_->channel().useClientCertificate());
  rpc_->answer(R"({"result":{"SessionID":"S-1","Choices":"0001.1","Voted":true,"List":")" +
               base64EncodeLine(kChoicesDocument) + "\"}}");
  bool done = false;
  bool final = false;
  // Card choices is not polled, so a successful reply sets both done and final in a single step.
  ASSERT_FALSE(op.step(*model_, done, final));
  EXPECT_TRUE(done);
  EXPECT_TRUE(final);
  EXPECT_EQ(rpc_->sessionId(), "S-1");
  // The reply carries no name or personal code, so these stored values do not come from it.
  EXPECT_EQ(model_->voterName(), "MARI-LIIS M\xC3\x84NNIK");
  EXPECT_EQ(model_->voterCode(), "38001010008");
  EXPECT_TRUE(model_->votedBefore());
  ASSERT_TRUE(cursor_.ballot());
  EXPECT_EQ(cursor_.ballot()->districtName(), "Tallinna Haabersti, P\xC3\xB5hja-Tallinna ja Kristiine");
  ASSERT_EQ(cursor_.ballot()->lists().size(), 1u);
  EXPECT_EQ(cursor_.ballot()->lists()[0]->choices().size(), 2u);
}

// A List that cannot become a ballot gives class 1 with the election-resource text, and the detail
// names the stage. Text that is not base64 gives 6; base64 of something other than an object gives
// 7; an object whose list entries do not fit the choice form gives 8.
TEST_F(ServiceOperations, UnreadableChoicesListIsSystemError) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"!!!", 6}, {base64EncodeLine("[1]"), 7}, {base64EncodeLine(R"({"L":{"x":"y"}})"), 8}};
  for (const auto& [list, code] : cases) {
    // A new cursor for each case, so the check that no ballot was stored does not depend on
    // earlier cases.
    SingleQuestionCursor cursor;
    ChoicesOperation op(*rpc_, cursor);
    ASSERT_FALSE(op.send(*model_));
    rpc_->answer(R"({"result":{"Choices":"0001.1","List":")" + list + "\"}}");
    bool done = false;
    bool final = false;
    expectError(op.step(*model_, done, final), {1, text(ResourceId::STR_ERR_ELEC_RES), code}, list);
    // No ballot is stored, and votedBefore keeps its default.
    EXPECT_FALSE(cursor.ballot());
    EXPECT_FALSE(model_->votedBefore());
  }
}

// A polled method. step handles the start reply, then pollSend and pollStep repeat until a status
// reply is final. POLL keeps the operation going; OK stores the identity and the token.
TEST_F(ServiceOperations, AuthenticationPollsUntilFinal) {
  model_->setMethod(1);
  model_->mobileSession().setPhoneNumber("+37255500008");
  model_->mobileSession().setPersonalCode("38001010008");
  rpc_->setOsDescription("Linux Debian 6.1.0");
  AuthenticateOperation op(*rpc_);
  ASSERT_TRUE(op.polled());
  ASSERT_FALSE(op.send(*model_));
  // With method 1, the phone number and the personal code follow OS in the request.
  EXPECT_EQ(rpc_->lastRequest(),
            R"({"method":"RPC.Authenticate","params":[{"OS":"Linux Debian 6.1.0","phoneno":"+37255500008",)"
            R"("idcode":"38001010008"}],"id":0})");
  EXPECT_EQ(rpc_->channel().sniName(), "mid.sorvimend.test");
  // This method's host takes no client certificate, unlike the card choices request.
  EXPECT_FALSE(rpc_->channel().useClientCertificate());

  rpc_->answer(R"({"result":{"SessionID":"SID-7","SessionCode":"code-1","Challenge":")" +
               base64EncodeLine(std::string("\xFF\x01\x02\xFF", 4)) + "\"}}");
  bool done = false;
  // final starts true, so the check below proves that the start reply clears it.
  bool final = true;
  ASSERT_FALSE(op.step(*model_, done, final));
  EXPECT_TRUE(done);
  EXPECT_FALSE(final);
  // The start reply's SessionID is kept on the client for the status requests. A verification code
  // derived from the challenge bytes is stored under the identification purpose.
  EXPECT_EQ(rpc_->sessionId(), "SID-7");
  EXPECT_EQ(model_->mobileSession().verificationCode(SessionPurpose::Identification), "8191");

  ASSERT_FALSE(op.pollSend(*model_));
  // The status request carries the SessionCode from the start reply and the stored session id,
  // with OS still first.
  EXPECT_EQ(rpc_->lastRequest(), R"({"method":"RPC.AuthenticateStatus","params":[{"OS":"Linux Debian 6.1.0",)"
                                 R"("SessionCode":"code-1","SessionID":"SID-7"}],"id":0})");
  rpc_->answer(R"({"result":{"Status":"POLL"}})");
  final = true;
  ASSERT_FALSE(op.pollStep(*model_, done, final));
  EXPECT_TRUE(done);
  EXPECT_FALSE(final);
  // A POLL status stores nothing in the model.
  EXPECT_EQ(model_->voterName(), "");

  ASSERT_FALSE(op.pollSend(*model_));
  rpc_->answer(R"({"result":{"Status":"OK","GivenName":"MARI-LIIS","Surname":"M\u00c4NNIK",)"
               R"("PersonalCode":"38001010008","AuthToken":"tok-9"}})");
  ASSERT_FALSE(op.pollStep(*model_, done, final));
  EXPECT_TRUE(done);
  EXPECT_TRUE(final);
  EXPECT_EQ(model_->voterName(), "MARI-LIIS M\xC3\x84NNIK");
  // The AuthToken of the final reply is stored in the model.
  EXPECT_EQ(model_->authToken(), "tok-9");
  EXPECT_EQ(op.reply().sessionId, "SID-7") << "the start reply's fields stay readable";

  // A service error while polling.
  ASSERT_FALSE(op.pollSend(*model_));
  rpc_->answer(R"({"error":"MID_CANCELED"})");
  // An error word during polling maps as it does in the first exchange: class 5, detail 1, and the
  // catalogue text for the word.
  expectError(op.pollStep(*model_, done, final), {5, text(ResourceId::RES_SERVER_MID_CANCELED), 1}, "cancelled");
}

// A polled method's reply of the wrong kind, or a final reply without what the next request
// needs, ends the operation at once and leaves the model as it was.
TEST_F(ServiceOperations, PolledRepliesThatCannotGoOn) {
  enum class Op { Authenticate, CertificateChoice, Sign };
  struct Case {
    const char* name;
    Op op;
    bool startDue;  // step (the start reply is due) or pollStep (a status reply is due)
    std::string result;
    Expected expected;
  };
  // The identity members a final authentication reply needs. The cases pair them with an AuthToken
  // that is present, empty or absent.
  const std::string identity = R"("GivenName":"MARI","Surname":"TAMM","PersonalCode":"38001010008")";
  // A reply shaped for the other step gives 5/3. A final reply whose needed values are empty
  // strings gives 5/4. A needed member that is absent gives 4/3, as a reply-format error.
  const Case cases[] = {
      {"start reply where a status reply was due", Op::Authenticate, false,
       R"({"SessionID":"S","SessionCode":"C","Challenge":"AAAA"})", {5, "", 3}},
      {"no Status and nothing else", Op::Authenticate, false, "{}", {5, "", 3}},
      {"signing: start reply where a status reply was due", Op::Sign, false, R"({"SessionID":"S","SessionCode":"C"})",
       {5, "", 3}},
      {"final reply where the start reply was due", Op::Authenticate, true,
       R"({"Status":"OK",)" + identity + R"(,"AuthToken":"t"})", {5, "", 3}},
      {"signing: final reply where the start reply was due", Op::Sign, true, R"({"Status":"OK","Signature":"c2ln"})",
       {5, "", 3}},
      {"empty AuthToken", Op::Authenticate, false, R"({"Status":"OK",)" + identity + R"(,"AuthToken":""})", {5, "", 4}},
      {"empty personal code", Op::Authenticate, false,
       R"({"Status":"OK","GivenName":"MARI","Surname":"TAMM","PersonalCode":"","AuthToken":"t"})", {5, "", 4}},
      {"empty name", Op::Authenticate, false,
       R"({"Status":"OK","GivenName":"","Surname":"","PersonalCode":"38001010008","AuthToken":"t"})", {5, "", 4}},
      {"empty DataToken", Op::CertificateChoice, false, R"({"Status":"OK","Certificate":"MIIB","DataToken":""})",
       {5, "", 4}},
      {"empty signature value", Op::Sign, false, R"({"Status":"OK","Signature":""})", {5, "", 4}},
      // A missing member stays an unreadable reply.
      {"AuthToken missing", Op::Authenticate, false, R"({"Status":"OK",)" + identity + "}", {4, "", 3}},
  };
  for (const auto& c : cases) {
    SetUp();
    // Every case uses method 2, so Sign and CertificateChoice take the path of that session kind.
    model_->setMethod(2);
    std::unique_ptr<ServiceOperation> op;
    switch (c.op) {
      case Op::Authenticate: op = std::make_unique<AuthenticateOperation>(*rpc_); break;
      case Op::CertificateChoice: op = std::make_unique<CertificateChoiceOperation>(*rpc_); break;
      case Op::Sign: op = std::make_unique<SignOperation>(*rpc_); break;
    }
    // No send is made. The reply is queued directly and read by step or pollStep, which is enough
    // to test how the reply is judged.
    rpc_->answer(R"({"result":)" + c.result + "}");
    bool done = false;
    bool final = true;
    expectError(c.startDue ? op->step(*model_, done, final) : op->pollStep(*model_, done, final), c.expected, c.name);
    // Each value a successful reply would store stays empty, so a rejected reply leaves no part of
    // an identity or token behind.
    EXPECT_EQ(model_->voterName(), "") << c.name;
    EXPECT_EQ(model_->voterCode(), "") << c.name;
    EXPECT_EQ(model_->authToken(), "") << c.name;
    EXPECT_EQ(model_->mobileSession().dataToken(), "") << c.name;
  }
}

// requestStatus picks the method name by purpose and sends the SessionCode stored for that
// purpose. It refuses a purpose it does not map.
TEST_F(ServiceOperations, StatusRequestsCarryTheCodeOfTheirPurpose) {
  model_->setMethod(2);
  auto& session = model_->mobileSession();
  session.setPersonalCode("38001010008");
  rpc_->setSessionId("S");
  // With method 2, authenticate sends the personal code as Identifier, with no phone number, to
  // this method's host.
  ASSERT_EQ(rpc_->requestAuthenticate(session), RequestResult::Started);
  EXPECT_EQ(rpc_->lastRequest(),
            R"({"method":"RPC.Authenticate","params":[{"OS":"","Identifier":"38001010008"}],"id":0})");
  EXPECT_EQ(rpc_->channel().sniName(), "smartid.sorvimend.test");

  (void)session.start("auth", SessionPurpose::Identification, "AAAA");
  // The session was started for identification only, so the signing status request finds no
  // signing code and sends an empty SessionCode.
  ASSERT_EQ(rpc_->requestStatus(session, SessionPurpose::Signing), RequestResult::Started);
  EXPECT_EQ(rpc_->lastRequest(),
            R"({"method":"RPC.SignStatus","params":[{"OS":"","SessionCode":"","SessionID":"S"}],"id":0})");
  // Each purpose keeps its own code. Setting one for certificate choice and then one for signing
  // changes which code each status request sends.
  session.setSessionCode("choice", SessionPurpose::CertificateChoice);
  ASSERT_EQ(rpc_->requestStatus(session, SessionPurpose::CertificateChoice), RequestResult::Started);
  EXPECT_EQ(rpc_->lastRequest(), R"({"method":"RPC.GetCertificateChoiceStatus","params":[{"OS":"",)"
                                 R"("SessionCode":"choice","SessionID":"S"}],"id":0})");
  session.setSessionCode("sign", SessionPurpose::Signing);
  ASSERT_EQ(rpc_->requestStatus(session, SessionPurpose::Signing), RequestResult::Started);
  EXPECT_EQ(rpc_->lastRequest(),
            R"({"method":"RPC.SignStatus","params":[{"OS":"","SessionCode":"sign","SessionID":"S"}],"id":0})");
  // None is refused, and so is a value beyond the named purposes.
  EXPECT_EQ(rpc_->requestStatus(session, SessionPurpose::None), RequestResult::Refused);
  EXPECT_EQ(rpc_->requestStatus(session, static_cast<SessionPurpose>(4)), RequestResult::Refused);
}

// Each builder writes its members in a fixed order: OS first, then the members of the call, then
// SessionID. The card vote is the exception, with SessionID after Choices and before Type and
// Vote. The session id is JSON-escaped, so its quote and newline appear as \" and \n.
TEST_F(ServiceOperations, RequestMembersInOrder) {
  rpc_->setOsDescription("Linux 6.1");
  rpc_->setSessionId("S\"1\n");
  MobileSession mid;
  // A method 1 session adds PhoneNo to certificate and sign requests. A method 2 session adds
  // DataToken to sign requests and makes the certificate request GetCertificateChoice.
  mid.setIdentificationMethod(1);
  mid.setPhoneNumber("+37255500008");
  MobileSession sid;
  sid.setIdentificationMethod(2);
  sid.setDataToken("dt");
  struct Case {
    std::function<RequestResult()> request;
    std::string expected;
    std::string sni;
  };
  const std::string os = R"({"OS":"Linux 6.1",)";
  const std::string session = R"("SessionID":"S\"1\n")";
  // The ticket vote's Vote value holds a real newline, which must appear escaped as \n in the
  // request.
  const Case cases[] = {
      {[&] { return rpc_->requestVoterChoices("tok"); },
       R"({"method":"RPC.VoterChoices","params":[)" + os + R"("AuthMethod":"ticket","AuthToken":"tok",)" + session +
           "}],\"id\":0}",
       "choices.sorvimend.test"},
      {[&] { return rpc_->requestCertificate(mid, "tok"); },
       R"({"method":"RPC.GetCertificate","params":[)" + os +
           R"("AuthMethod":"ticket","AuthToken":"tok","PhoneNo":"+37255500008",)" + session + "}],\"id\":0}",
       "mid.sorvimend.test"},
      {[&] { return rpc_->requestCertificate(sid, "tok"); },
       R"({"method":"RPC.GetCertificateChoice","params":[)" + os + R"("AuthMethod":"ticket","AuthToken":"tok",)" +
           session + "}],\"id\":0}",
       "smartid.sorvimend.test"},
      {[&] { return rpc_->requestSign(mid, "tok", "SHA256", "aGFzaA=="); },
       R"({"method":"RPC.Sign","params":[)" + os +
           R"("AuthMethod":"ticket","AuthToken":"tok","Hash":"aGFzaA==","HashType":"SHA256",)"
           R"("PhoneNo":"+37255500008",)" +
           session + "}],\"id\":0}",
       "mid.sorvimend.test"},
      {[&] { return rpc_->requestSign(sid, "tok", "SHA256", "aGFzaA=="); },
       R"({"method":"RPC.Sign","params":[)" + os +
           R"("AuthMethod":"ticket","AuthToken":"tok","Hash":"aGFzaA==","HashType":"SHA256","DataToken":"dt",)" +
           session + "}],\"id\":0}",
       "smartid.sorvimend.test"},
      {[&] { return rpc_->requestVote("tok", "0001.1", "bdoc", "UEs=\nAA=="); },
       R"({"method":"RPC.Vote","params":[)" + os +
           R"("AuthMethod":"ticket","AuthToken":"tok","Choices":"0001.1","Type":"bdoc","Vote":"UEs=\nAA==",)" +
           session + "}],\"id\":0}",
       "voting.sorvimend.test"},
      {[&] { return rpc_->requestCardVote("0001.1", "bdoc", "UEs="); },
       R"({"method":"RPC.Vote","params":[)" + os + R"("AuthMethod":"tls","Choices":"0001.1",)" + session +
           R"(,"Type":"bdoc","Vote":"UEs="}],"id":0})",
       "voting.sorvimend.test"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.request(), RequestResult::Started) << c.expected;
    EXPECT_EQ(rpc_->lastRequest(), c.expected);
    EXPECT_EQ(rpc_->channel().sniName(), c.sni) << c.expected;
  }
}

// A Certificate value that decodes as base64 but does not parse as a certificate gives class 2
// with detail 2.
TEST_F(ServiceOperations, CertificateReplyThatIsNoCertificateIsInternalError) {
  model_->setMethod(1);
  CertificateOperation op(*rpc_);
  ASSERT_FALSE(op.send(*model_));
  rpc_->answer(R"({"result":{"Certificate":"bm90IGEgY2VydGlmaWNhdGU="}})");
  bool done = false;
  bool final = false;
  expectError(op.step(*model_, done, final), {2, "", 2}, "certificate");
}

}  // namespace
}  // namespace sorvimend
