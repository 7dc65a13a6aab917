/*
 * Tests of AppModel against the demo election bundle: its start-up checks, the system description,
 * picking choices, the identification method, the signer certificate, building and digesting the
 * vote, serialising a signed vote, the checks a phone's signature must pass before Vote is sent,
 * and applying a receipt. The tests sign digests themselves with the fixture's RSA voter key, so a
 * case can supply a genuine signature or one that must be refused. The AppModelTest fixture loads
 * the demo bundle and initialises a model before each test, and builds two ballots whose choices
 * the tests pick by address.
 */
#include "protocol/app_model.h"

#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include "protocol/service_operation.h"
#include "tests/protocol/protocol_fixture.h"
#include "tests/vote/receipt_fixture.h"
#include "util/base64.h"

namespace sorvimend {
namespace {

namespace rf = receipt_fixture;
using protocol_test::loadDemoBundle;

// Base64 of the RSA PKCS #1 v1.5 signature over a SHA-256 digest, as the card or phone returns it.
std::string signDigest(const rf::Identity& signer, const Bytes& digest) {
  // EVP_PKEY_sign is called twice: first with a null output to learn the largest signature length,
  // then to sign. Setting SHA-256 as the signature digest makes the PKCS #1 v1.5 padding wrap the
  // 32 bytes in a DigestInfo, as a card does. A failure at any step returns an empty string.
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(signer.key.get(), nullptr));
  std::size_t length = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, asUnsigned(digest), digest.size()) != 1) {
    return {};
  }
  // The buffer has the largest length, and the second call may write fewer bytes; the resize below
  // trims it to what was written.
  std::string signature(length, '\0');
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, asUnsigned(digest),
                    digest.size()) != 1) {
    return {};
  }
  signature.resize(length);
  // The encoded text can contain line breaks, which the phone-signature test escapes before it
  // puts the text into JSON.
  return base64EncodeLines(signature);
}

// Each case edits the demo bundle before it is loaded. A case that must fail has to give class 1,
// detail 0 and the election-resource message.
TEST(AppModelStart, InitialisationChecksTheElectionConfiguration) {
  struct Case {
    const char* name;
    std::function<void(rapidjson::Document&)> edit;
    bool ok;
  };
  const Case cases[] = {
      {"demo bundle", {}, true},
      {"default question not in QUESTIONS",
       [](rapidjson::Document& d) { protocol_test::setText(d, "RES_APP", "DEFAULT_QUESTION_ID", "RK2027"); }, false},
      {"election id differs in one character",
       [](rapidjson::Document& d) { protocol_test::setText(d, "RES_APP", "ELECTION_ID", "DEMO2027"); }, false},
      {"election id differs in case",
       [](rapidjson::Document& d) { protocol_test::setText(d, "RES_APP", "ELECTION_ID", "demo2026"); }, false},
  };
  for (const auto& c : cases) {
    // The first case passes an empty edit, so it checks the bundle as it is shipped.
    loadDemoBundle(c.edit);
    AppModel model;
    const ErrorPtr error = model.initialise();
    EXPECT_EQ(error == nullptr, c.ok) << c.name;
    if (error) {
      // All three broken cases share one error, so this checks only that each mismatch is caught,
      // not which check caught it.
      EXPECT_EQ(error->errorClass(), 1) << c.name;
      EXPECT_EQ(error->message(), resourceText(ResourceId::STR_ERR_ELEC_RES)) << c.name;
      EXPECT_EQ(error->detail(), 0u) << c.name;
    } else {
      EXPECT_TRUE(model.electionKey());
      // This holds only on a Linux host, where the description starts with "Linux ".
      EXPECT_EQ(model.systemDescription().rfind("Linux ", 0), 0u);
    }
  }
  // Without this reset, later tests would see the last edited bundle.
  resetBundle();
}

// Cases of kernel version text and release. A known distribution word found in the version goes
// between "Linux" and the release, for example "#36-Ubuntu SMP" with "6.8.0-36-generic" gives
// "Linux Ubuntu 6.8.0-36-generic". With no such word the result is "Linux" and the release. The
// lowercase "debian" case shows the match is case-sensitive.
TEST(AppModelStart, SystemDescription) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"#1 SMP PREEMPT_DYNAMIC Debian 6.1.115-1 (2024-11-01)", "6.1.0-27-amd64", "Linux Debian 6.1.0-27-amd64"},
      {"#36-Ubuntu SMP", "6.8.0-36-generic", "Linux Ubuntu 6.8.0-36-generic"},
      {"Ubuntu build on Debian", "5.0", "Linux Debian 5.0"},  // the greedy ".*" finds the last word
      {"Debian then Ubuntu", "5.0", "Linux Ubuntu 5.0"},
      {"#1 SMP Fedora", "6.5.6", "Linux 6.5.6"},
      {"debian", "1", "Linux 1"},
  };
  for (const auto& [version, release, expected] : cases) {
    EXPECT_EQ(AppModel::describeSystem(version, release), expected) << version;
  }
}

class AppModelTest : public ::testing::Test {
 protected:
  // The signer identity is loaded once per suite and held through a raw pointer, which
  // TearDownTestSuite deletes.
  static void SetUpTestSuite() {
    const auto pki = rf::testPki();
    signer_ = new rf::Identity(rf::loadIdentity(pki, "voter1-sign-rsa"));
  }
  static void TearDownTestSuite() {
    delete signer_;
    signer_ = nullptr;
    resetBundle();
  }
  // The model keeps choices by address, and the tests compare what it returns with one_, two_ and
  // three_. first_ has one list with two choices; second_ has one choice.
  void SetUp() override {
    loadDemoBundle();
    ASSERT_FALSE(model_.initialise());
    first_ = std::make_unique<Ballot>("DEMO2026", "RK2026", "Riigikogu", "0001.1", "Tallinn");
    auto& list = first_->addList("Erakond A");
    one_ = &list.addChoice("0001", "101", "Mari Maasikas");
    two_ = &list.addChoice("0001", "102", "J\xC3\xBCri Jaanus");
    second_ = std::make_unique<Ballot>("DEMO2026", "KOV2026", "Volikogu", "0002.1", "Tartu");
    three_ = &second_->addList("Valimisliit B").addChoice("0002", "7", "Kati Karu");
  }

  static rf::Identity* signer_;
  AppModel model_;
  std::unique_ptr<Ballot> first_;
  std::unique_ptr<Ballot> second_;
  const Choice* one_ = nullptr;
  const Choice* two_ = nullptr;
  const Choice* three_ = nullptr;
};

rf::Identity* AppModelTest::signer_ = nullptr;

// A pick in a ballot that already holds a choice is ignored. unpick clears the ballot whatever it
// holds, and singlePick is non-null only while exactly one ballot holds a pick.
TEST_F(AppModelTest, PicksOnePerBallot) {
  model_.pick(*one_);
  model_.pick(*two_);
  EXPECT_EQ(model_.pickOf(*first_), one_) << "a second pick of the same ballot leaves the first";
  model_.unpick(*two_);  // removes whatever its ballot holds
  EXPECT_EQ(model_.pickOf(*first_), nullptr);
  model_.pick(*two_);
  EXPECT_EQ(model_.pickOf(*first_), two_);
  EXPECT_EQ(model_.singlePick(), two_);
  EXPECT_EQ(model_.districtOfPick(), "0001.1");
  model_.pick(*three_);
  EXPECT_EQ(model_.singlePick(), nullptr);
  // In the review template, %1% is the ballot name, %2% the choice number, %3% the choice name and
  // %4% the list name, as the expected text shows.
  EXPECT_EQ(model_.pickOf(*second_), three_);
  // Map order is ballot-name order: DEMO2026.KOV2026.ballot before DEMO2026.RK2026.ballot.
  EXPECT_EQ(model_.reviewText("[%1%|%2%|%3%|%4%]"),
            "[Volikogu|7|Kati Karu|Valimisliit B][Riigikogu|102|J\xC3\xBCri Jaanus|Erakond A]");
  // With both ballots picked, the district is that of the Volikogu ballot, the first in map order.
  EXPECT_EQ(model_.districtOfPick(), "0002.1");
}

// The method numbers 0, 1 and 2 select the ID card, Mobile-ID and Smart-ID session kinds.
TEST_F(AppModelTest, MethodSetsTheMobileSessionKind) {
  const std::pair<int, MobileMethod> cases[] = {
      {0, MobileMethod::IdCard}, {1, MobileMethod::MobileId}, {2, MobileMethod::SmartId}};
  for (const auto& [method, kind] : cases) {
    model_.setMethod(method);
    EXPECT_EQ(model_.method(), method);
    EXPECT_EQ(model_.mobileSession().method(), kind);
  }
}

// Bytes that do not parse as an X.509 certificate give 2; DER of a certificate gives 0 and is
// stored as given.
TEST_F(AppModelTest, SignerCertificateMustBeX509) {
  EXPECT_EQ(model_.setSignerCertificate("not a certificate"), 2);
  EXPECT_EQ(model_.setSignerCertificate(certificateDer(signer_->certificate.get())), 0);
  EXPECT_EQ(model_.signerCertificate(), certificateDer(signer_->certificate.get()));
}

// A 300-character choice name makes a plaintext too long for the election key, so building gives
// EmptyCiphertext and leaves the digest empty. The ballot here is local to the test.
TEST_F(AppModelTest, PlaintextTooLongForTheKeyStopsTheVote) {
  auto ballot = std::make_unique<Ballot>("DEMO2026", "RK2026", "Riigikogu", "0001.1", "");
  const Choice& huge = ballot->addList("L").addChoice("0001", "1", std::string(300, 'x'));
  model_.pick(huge);
  ASSERT_EQ(model_.setSignerCertificate(certificateDer(signer_->certificate.get())), 0);
  Bytes digest;
  EXPECT_EQ(model_.buildAndDigest(digest), static_cast<int>(VoteBuildCode::EmptyCiphertext));
  EXPECT_TRUE(digest.empty());
  // The signing operation reports it as INTERNAL with that code instead of asking for a signature.
  protocol_test::ScriptedRpcClient rpc;
  // Method 1 selects the mobile signing path, whose send would issue a request. The empty last
  // request shows that none was made.
  model_.setMethod(1);
  SignOperation sign(rpc);
  const ErrorPtr error = sign.send(model_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorClass(), 2);
  EXPECT_EQ(error->detail(), 8u);
  EXPECT_EQ(rpc.lastRequest(), "");
}

// A 32-byte SHA-256 digest is 44 Base64 characters: 11 groups of four, with one '=' of padding.
// The signing verification code is derived from that text, while the session code stays empty
// until a service answers.
TEST_F(AppModelTest, MobileSigningDigestAndVerificationCode) {
  model_.pick(*one_);
  model_.setMethod(1);
  ASSERT_EQ(model_.setSignerCertificate(certificateDer(signer_->certificate.get())), 0);
  std::string hashType;
  std::string digestText;
  ASSERT_EQ(model_.prepareMobileSigning(hashType, digestText), 0);
  EXPECT_EQ(hashType, "SHA256");
  EXPECT_EQ(digestText.size(), 44u);
  EXPECT_EQ(base64Decode(digestText).size(), 32u);
  EXPECT_FALSE(model_.randomness().empty());
  EXPECT_EQ(model_.mobileSession().verificationCode(SessionPurpose::Signing), verificationCodeOf(digestText).value());
  EXPECT_EQ(model_.mobileSession().sessionCode(SessionPurpose::Signing), "");
}

// Each pass uses a fresh model. Flipping the lowest bit of the first digest byte makes the
// signature cover other data, so serialise gives 7 and no container. A genuine container decodes
// to bytes starting with the ZIP signature "PK".
TEST_F(AppModelTest, SignedVoteSerialisesAndBadSignatureDoesNot) {
  for (const bool genuine : {true, false}) {
    AppModel model;
    ASSERT_FALSE(model.initialise());
    model.pick(*one_);
    ASSERT_EQ(model.setSignerCertificate(certificateDer(signer_->certificate.get())), 0);
    Bytes digest;
    ASSERT_EQ(model.buildAndDigest(digest), 0);
    ASSERT_EQ(digest.size(), 32u);
    if (!genuine) digest[0] = static_cast<char>(digest[0] ^ 1);
    model.setSignatureValue(signDigest(*signer_, digest));
    std::string container;
    EXPECT_EQ(model.serialise(container), genuine ? 0 : 7);
    EXPECT_EQ(container.empty(), !genuine);
    if (genuine) {
      EXPECT_EQ(base64Decode(container).substr(0, 2), "PK");
    }
  }
}

// The phone's signature as the signing and vote operations meet it: only a value that verifies and
// is nothing but Base64 text is ever sent with Vote; otherwise the vote stops with INTERNAL 7
// before its request.
TEST_F(AppModelTest, PhoneSignatureIsSentOnlyWhenItVerifiesAsBase64Text) {
  struct Case {
    const char* name;
    std::function<std::string(const Bytes& digest)> signature;
    bool sent;
  };
  const auto genuine = [](const Bytes& digest) { return signDigest(*signer_, digest); };
  // The four refused cases are a signature over a changed first byte, markup after the padding,
  // Base64 letters after the padding, and a leading character the decoder would skip.
  const Case cases[] = {
      {"genuine", genuine, true},
      {"over other data", [](const Bytes& digest) { return signDigest(*signer_, Bytes(digest).replace(0, 1, "x")); },
       false},
      {"markup after the padding",
       [&](const Bytes& digest) { return genuine(digest) + "</ds:SignatureValue><ds:Object/><ds:SignatureValue>"; },
       false},
      {"alphabet after the padding", [&](const Bytes& digest) { return genuine(digest) + "QUJD"; }, false},
      {"a character the decoder skips", [&](const Bytes& digest) { return "&" + genuine(digest); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model;
    ASSERT_FALSE(model.initialise());
    model.setMethod(1);
    // The phone number and personal code fill the mobile session so that the sign request can be
    // built.
    model.mobileSession().setPhoneNumber("+37255500008");
    model.mobileSession().setPersonalCode("38001010008");
    model.pick(*one_);
    ASSERT_EQ(model.setSignerCertificate(certificateDer(signer_->certificate.get())), 0);
    protocol_test::ScriptedRpcClient rpc;
    bool done = false;
    bool final = false;

    SignOperation sign(rpc);
    // The digest is read back from params[0].Hash of the sign request, so each case signs exactly
    // what the model asked to be signed.
    ASSERT_FALSE(sign.send(model));
    rapidjson::Document request;
    request.Parse(rpc.lastRequest().c_str());
    ASSERT_TRUE(request.IsObject());
    const Bytes digest = base64Decode(request["params"][0]["Hash"].GetString());
    ASSERT_EQ(digest.size(), 32u);
    // The scripted answer gives a session; step then ends with done but not final, so polling
    // follows.
    rpc.answer(R"({"result":{"SessionID":"S","SessionCode":"C"}})");
    ASSERT_FALSE(sign.step(model, done, final));
    ASSERT_TRUE(done && !final);
    ASSERT_FALSE(sign.pollSend(model));
    std::string signature = c.signature(digest);
    // The newlines from base64EncodeLines are escaped so the JSON string stays valid. Searching
    // again from the same position works because "\\n" holds no newline.
    for (std::size_t at = signature.find('\n'); at != std::string::npos; at = signature.find('\n', at)) {
      signature.replace(at, 1, "\\n");
    }
    rpc.answer(R"({"result":{"Status":"OK","Signature":")" + signature + "\"}}");
    ASSERT_FALSE(sign.pollStep(model, done, final));
    ASSERT_TRUE(done && final);

    // After send, a refused signature leaves SignStatus as the last request, which proves Vote was
    // never sent.
    VoteOperation vote(rpc);
    const ErrorPtr error = vote.send(model);
    if (c.sent) {
      EXPECT_FALSE(error);
      EXPECT_EQ(rpc.lastRequest().rfind(R"({"method":"RPC.Vote",)", 0), 0u);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->errorClass(), 2);
      EXPECT_EQ(error->detail(), 7u);
      EXPECT_EQ(rpc.lastRequest().rfind(R"({"method":"RPC.SignStatus",)", 0), 0u) << "no Vote request";
    }
  }
}

// The bundle's trust lists are replaced with the fixture PKI, so the OCSP response and timestamp
// made below can be checked.
TEST_F(AppModelTest, ReceiptStoresVerificationTextOnlyWhenVerified) {
  const auto pki = rf::testPki();
  const auto voterCa = rf::loadIdentity(pki, "voter-ca");
  const auto ocsp = rf::loadIdentity(pki, "ocsp");
  const auto tsa = rf::loadIdentity(pki, "tsa");
  const auto registration = rf::loadIdentity(pki, "registration");
  loadDemoBundle([&](rapidjson::Document& d) {
    protocol_test::setList(d, "RES_DATA", "OCSP_CERTS", {ocsp.pem});
    protocol_test::setList(d, "RES_DATA", "ISSUER_CERTS", {voterCa.pem});
    protocol_test::setList(d, "RES_DATA", "TSA_CERTS", {tsa.pem});
    protocol_test::setList(d, "RES_DATA", "REG_CERTS", {registration.pem});
  });
  model_.pick(*one_);
  ASSERT_EQ(model_.setSignerCertificate(certificateDer(signer_->certificate.get())), 0);
  Bytes digest;
  ASSERT_EQ(model_.buildAndDigest(digest), 0);
  model_.setSignatureValue(signDigest(*signer_, digest));
  // The registration timestamp covers this element, with a nonce that the registration identity
  // derives from it.
  const std::string element = model_.signatureElement();
  ASSERT_FALSE(element.empty());

  ServiceReply reply;
  reply.sessionId = "SESSION-1";
  reply.voteId = "VOTE-1";
  reply.testVote = true;
  reply.ocspResponse = base64EncodeLines(rf::ocspResponse(signer_->certificate.get(), voterCa.certificate.get(), ocsp,
                                                          V_OCSP_CERTSTATUS_REVOKED));
  // The same registration token serves both attempts, so only the OCSP status changes between
  // them.
  reply.registration = base64EncodeLines(rf::timeStampToken(element, tsa, rf::registrationNonce(element, registration)));
  // A revoked status gives class 6, detail 23 and no message. Even though the reply marks a test
  // vote, neither the verification text nor the test-vote flag is stored.
  const ErrorPtr revoked = applyReceipt(reply, model_);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->errorClass(), 6);
  EXPECT_EQ(revoked->detail(), 23u);
  EXPECT_EQ(revoked->message(), "");
  EXPECT_EQ(model_.verificationText(), "");
  EXPECT_FALSE(model_.testVote());

  // With the default status of the fixture's OCSP response, the receipt is accepted. The
  // verification text is the session id, the randomness and the vote id joined by newlines.
  reply.ocspResponse =
      base64EncodeLines(rf::ocspResponse(signer_->certificate.get(), voterCa.certificate.get(), ocsp));
  ASSERT_FALSE(applyReceipt(reply, model_));
  EXPECT_EQ(model_.verificationText(), "SESSION-1\n" + model_.randomness() + "\nVOTE-1");
  EXPECT_TRUE(model_.testVote());
}

}  // namespace
}  // namespace sorvimend
