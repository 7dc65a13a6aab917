/*
 * Tests of Pkcs11IdCard driven through the CardTest fixture. Each test picks a card image with
 * useCard, scripts PIN answers on the prompt, and builds the card with makeCard over a list of
 * module paths. It then checks which tokens were selected, what the prompt was asked and which
 * error is left pending. takePendingError hands that error over and clears it, and expectCardError
 * checks its class, code, module result and message. Fake-module behaviour is chosen through
 * SV_FAKE_P11_MODE before the card is made, and signatures are checked with the openssl command
 * line.
 */
#include "identity/pkcs11_id_card.h"

#include <gtest/gtest.h>

#include <openssl/ecdsa.h>

#include <cstdlib>
#include <fstream>

#include "card_fixture.h"
#include "identity/id_card_code.h"
#include "identity/id_card_error.h"
#include "resources/resource_access.h"
#include "util/base64.h"
#include "util/openssl_ptr.h"
#include "util/sha256.h"

namespace sorvimend {
namespace {

using testing::CardTest;
using testing::kSoftHsm;

// Expected as the error's extra whenever the failure did not come from a failing module call, e.g.
// refused tokens, cancelled PINs or missing mechanisms.
constexpr CK_RV kNoModuleResult = CKR_OK;

// Class ID, the code as detail, the module's result as extra, the message the code chooses.
void expectCardError(const ErrorPtr& error, IdCardCode code, CK_RV moduleResult,
                     const std::string& context = {}) {
  // An ASSERT here returns only from this helper, so the calling test goes on; the context names
  // the table case in the failure output.
  ASSERT_TRUE(error) << context;
  EXPECT_EQ(error->errorClass(), static_cast<int>(ErrorClass::Id)) << context;
  EXPECT_EQ(error->detail(), static_cast<std::uint64_t>(code)) << context;
  EXPECT_EQ(error->extra(), moduleResult) << context;
  // A code that has no message resource must leave the message empty; any other code must carry
  // exactly its resource text.
  const ResourceId message = idCardMessageId(static_cast<std::uint64_t>(code));
  if (message == ResourceId::None) {
    EXPECT_EQ(error->message(), "") << context;
  } else {
    // Checked apart from the equality so that an empty resource text cannot make the comparison
    // pass without a message.
    EXPECT_FALSE(error->message().empty()) << context;
    EXPECT_EQ(error->message(), resourceText(message)) << context;
  }
}

using IdCardSelectionTest = CardTest;

TEST_F(IdCardSelectionTest, FindsBothTokensOfRsaAndEcCards) {
  const struct {
    const char* card;
    bool rsa;
    int signatureBits;
  } cases[] = {{"rsa", true, 2048}, {"ec", false, 832}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    useCard(c.card);
    // The prompt keeps its records across cases unless restarted, and the askedFor, retries and
    // ends checks below count from here.
    prompt.restart();
    // The first answer is taken for PIN1 (authentication) and the second for PIN2 (signing), in
    // the order askedFor records.
    prompt.script({{true, "1234"}, {true, "12345"}});
    auto card = makeCard({kSoftHsm});
    const std::string suffix = c.rsa ? "-rsa.der" : "-ec.der";

    const CertificateInfo* authentication = card->authenticationToken();
    ASSERT_NE(authentication, nullptr);
    EXPECT_EQ(authentication->usage, CertificateUsage::Authentication);
    EXPECT_EQ(card->authenticationCertificate(), readFile(pkiPath("voter1-auth" + suffix)));
    EXPECT_EQ(card->holderName(), "MARI-LIIS M\xC3\x84NNIK");
    EXPECT_EQ(card->personalCode(), "38001010008");
    EXPECT_EQ(card->isRsa(), c.rsa);
    EXPECT_EQ(card->isEc(), !c.rsa);
    EXPECT_EQ(card->signatureBits(), c.signatureBits);

    const CertificateInfo* signing = card->signingToken();
    ASSERT_NE(signing, nullptr);
    EXPECT_EQ(signing->usage, CertificateUsage::Signing);
    EXPECT_EQ(card->signingCertificate(), readFile(pkiPath("voter1-sign" + suffix)));

    // Selected tokens stay logged in: no further PIN.
    EXPECT_NE(card->authenticationToken(), nullptr);
    EXPECT_NE(card->signingToken(), nullptr);
    EXPECT_FALSE(card->hasPendingError());
    EXPECT_EQ(prompt.askedFor, (std::vector<CertificateUsage>{CertificateUsage::Authentication,
                                                              CertificateUsage::Signing}));
    // No retry flag on either prompt: each PIN was accepted on the first try, and each of the two
    // prompts ended once.
    EXPECT_EQ(prompt.retries, (std::vector<bool>{false, false}));
    EXPECT_EQ(prompt.ends, 2);
  }
}

TEST_F(IdCardSelectionTest, SigningTokenOfAnotherPersonOrIssuerIsRefused) {
  for (const char* cardName : {"other-signer", "foreign-issuer"}) {
    SCOPED_TRACE(cardName);
    useCard(cardName);
    prompt.restart();
    // Two answers are scripted, but the refused signing token never reaches its PIN, so only the
    // first answer is used.
    prompt.script({{true, "1234"}, {true, "1234"}});
    auto card = makeCard({kSoftHsm});
    ASSERT_NE(card->authenticationToken(), nullptr);
    EXPECT_EQ(card->signingToken(), nullptr);
    expectCardError(card->takePendingError(), IdCardCode::NoToken, kNoModuleResult);
    EXPECT_FALSE(card->hasPendingError());  // taking clears it
    // Only PIN1 was ever asked for.
    EXPECT_EQ(prompt.askedFor, std::vector<CertificateUsage>{CertificateUsage::Authentication});
    // The failed search unloaded the module, taking the authentication token with it; selecting
    // it again loads the module anew (and asks PIN1 again).
    ASSERT_NE(card->authenticationToken(), nullptr);
    EXPECT_EQ(card->personalCode(), "38001010008");
  }
}

TEST_F(IdCardSelectionTest, ThePersonFirstAcceptedIsRememberedForTheWholeRun) {
  prompt.script({{true, "12345"}});
  auto card = makeCard({kSoftHsm});
  ASSERT_NE(card->signingToken(), nullptr);  // voter 1
  // release(false) drops both tokens, but the person accepted first stays remembered and is
  // compared with later cards.
  card->release(false);
  useCard("voter2");  // another person's card, both tokens
  EXPECT_EQ(card->authenticationToken(), nullptr);
  expectCardError(card->takePendingError(), IdCardCode::NoToken, kNoModuleResult);
  EXPECT_EQ(card->signingToken(), nullptr);
  expectCardError(card->takePendingError(), IdCardCode::NoToken, kNoModuleResult);
  // The second voter's tokens are refused before any PIN is asked, so only the one PIN of voter 1
  // was ever requested.
  EXPECT_EQ(prompt.askedFor.size(), 1u);
}

TEST_F(IdCardSelectionTest, ModulePathListTriesEveryPathInOrder) {
  // The variable's path is put before the given list. It does not load, so selection still
  // succeeds through the next entry.
  setenv("EVOTE_PKCS11_LIB", "/nonexistent/libpkcs11.so", 1);
  const std::vector<std::string> paths = modulePathList({kSoftHsm});
  ASSERT_EQ(paths, (std::vector<std::string>{"/nonexistent/libpkcs11.so", kSoftHsm}));
  prompt.script({{true, "1234"}});
  auto card = makeCard(paths);
  EXPECT_NE(card->authenticationToken(), nullptr);

  // Nothing that loads: no token.
  auto broken = makeCard(modulePathList({noFunctionListPath(), "/nonexistent/other.so"}));
  EXPECT_EQ(broken->authenticationToken(), nullptr);
  expectCardError(broken->takePendingError(), IdCardCode::NoToken, kNoModuleResult);

  // An empty value adds nothing to the list, and with the variable unset the given paths come back
  // unchanged and in order.
  setenv("EVOTE_PKCS11_LIB", "", 1);
  EXPECT_EQ(modulePathList({kSoftHsm}), std::vector<std::string>{kSoftHsm});
  unsetenv("EVOTE_PKCS11_LIB");
  EXPECT_EQ(modulePathList({"a.so", "b.so"}), (std::vector<std::string>{"a.so", "b.so"}));
}

TEST_F(IdCardSelectionTest, ModuleWithoutSlotsEndsTheSearchUnlessSlotDetectionIsOff) {
  // In this mode the fake module reports no slots. The search stops there without trying kSoftHsm
  // and without asking for a PIN.
  setenv("SV_FAKE_P11_MODE", "noslots", 1);
  prompt.script({{true, "1234"}});
  auto card = makeCard({fakeModulePath(), kSoftHsm});
  EXPECT_EQ(card->authenticationToken(), nullptr);
  expectCardError(card->takePendingError(), IdCardCode::NoToken, kNoModuleResult);
  EXPECT_TRUE(prompt.askedFor.empty());

  setenv("EVOTE_NO_SLOT_DETECTION", "0", 1);  // set at all is enough
  // With slot detection off, the slotless module no longer ends the search, and the next selection
  // finds a token and asks one PIN.
  EXPECT_NE(card->authenticationToken(), nullptr);
  EXPECT_EQ(prompt.askedFor.size(), 1u);
}

TEST_F(IdCardSelectionTest, IssuerListMustBeReadable) {
  Pkcs11IdCard card({kSoftHsm});
  // One unreadable entry makes the whole list fail with IssuerSignature. An empty list returns no
  // error.
  expectCardError(card.setIssuerCertificates({readFile(pkiPath("voter-ca.pem")), "no PEM here"}),
                  IdCardCode::IssuerSignature, kNoModuleResult);
  EXPECT_FALSE(card.setIssuerCertificates({}));

  // A card without a trusted issuer list accepts nothing.
  Pkcs11IdCard untrusting({kSoftHsm});
  untrusting.setPinPrompt(&prompt);
  EXPECT_EQ(untrusting.authenticationToken(), nullptr);
  expectCardError(untrusting.takePendingError(), IdCardCode::NoToken, kNoModuleResult);
}

using IdCardLoginTest = CardTest;

TEST_F(IdCardLoginTest, PinFlowOutcomes) {
  using Answer = testing::ScriptedPinPrompt::Answer;
  const struct {
    const char* what;
    const char* mode;
    std::vector<Answer> answers;
    bool selected;
    IdCardCode code;
    CK_RV moduleResult;
    std::vector<bool> retries;
    // code and moduleResult are checked only for rows where selected is false; loginCalls counts
    // the fake module's login calls, e.g. 0 when the first prompt is cancelled.
    unsigned long loginCalls;
  } cases[] = {
      {"right PIN", "", {{true, "1234"}}, true, IdCardCode::ModuleCall, CKR_OK, {false}, 1},
      {"wrong, then right", "", {{true, "0000"}, {true, "1234"}}, true, IdCardCode::ModuleCall,
       CKR_OK, {false, true}, 2},
      {"wrong twice", "", {{true, "0000"}, {true, "4321"}}, false, IdCardCode::PinWrongTwice,
       CKR_PIN_INCORRECT, {false, true}, 2},
      {"too short counts as wrong", "", {{true, "1"}, {true, "12"}}, false,
       IdCardCode::PinWrongTwice, CKR_PIN_INCORRECT, {false, true}, 2},
      {"cancelled", "", {{false, ""}}, false, IdCardCode::PinCancelled, CKR_OK, {false}, 0},
      {"cancelled after a wrong PIN", "", {{true, "0000"}, {false, ""}}, false,
       IdCardCode::PinCancelled, CKR_OK, {false, true}, 1},
      {"blocked", "locked", {{true, "1234"}}, false, IdCardCode::PinBlocked, CKR_PIN_LOCKED,
       {false}, 1},
      {"reader failure", "loginerror", {{true, "1234"}}, false, IdCardCode::ModuleCall,
       CKR_DEVICE_ERROR, {false}, 1},
      {"logged in, but no private key", "hidekeys", {{true, "1234"}}, false,
       IdCardCode::KeyNotFound, CKR_OK, {false}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty mode resets the previous case's mode, and fake.reset() restarts the fake's login
    // counter for each row.
    setenv("SV_FAKE_P11_MODE", c.mode, 1);
    fake.reset();
    prompt.restart();
    prompt.script(c.answers);
    auto card = makeCard({fakeModulePath()});
    const bool selected = card->authenticationToken() != nullptr;
    EXPECT_EQ(selected, c.selected);
    if (c.selected) {
      EXPECT_FALSE(card->hasPendingError());
    } else {
      expectCardError(card->takePendingError(), c.code, c.moduleResult, c.what);
    }
    EXPECT_EQ(prompt.retries, c.retries);
    EXPECT_EQ(fake.loginCalls(), c.loginCalls);
    // The prompt was begun once per row and told that the reader has no PIN pad.
    EXPECT_EQ(prompt.pinpadAtBegin, std::vector<bool>{false});
    EXPECT_EQ(prompt.ends, 1);
  }
}

TEST_F(IdCardLoginTest, WithoutAPromptLoginCountsAsCancelled) {
  Pkcs11IdCard card({kSoftHsm});
  // No PIN prompt is set on this card, so after the issuers are accepted, the login reports
  // PinCancelled rather than asking.
  ASSERT_FALSE(card.setIssuerCertificates({readFile(pkiPath("voter-ca.pem"))}));
  EXPECT_EQ(card.authenticationToken(), nullptr);
  expectCardError(card.takePendingError(), IdCardCode::PinCancelled, kNoModuleResult);
}

TEST_F(IdCardLoginTest, PinpadReaderTakesThePinItself) {
  setenv("SV_FAKE_P11_MODE", "pinpad", 1);
  setenv("SV_FAKE_P11_PINPAD_PIN", "1234", 1);
  // The scripted answer carries no PIN. The fake accepts the login by comparing against
  // SV_FAKE_P11_PINPAD_PIN, and the prompt is begun with the pinpad flag set.
  prompt.script({{true, ""}});
  auto card = makeCard({fakeModulePath()});
  EXPECT_NE(card->authenticationToken(), nullptr);
  EXPECT_EQ(prompt.pinpadAtBegin, std::vector<bool>{true});
  EXPECT_EQ(fake.loginCalls(), 1u);
}

TEST_F(IdCardLoginTest, TokenMustSignWithTheMechanismOfItsKey) {
  const struct {
    const char* card;
    const char* mode;
    bool selected;
  } cases[] = {
      {"ec", "noecdsa", false},
      {"ec", "norsa", true},
      {"rsa", "norsa", false},
      {"rsa", "noecdsa", true},  // an RSA card needs no ECDSA
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.card) + " " + c.mode);
    useCard(c.card);
    // Each mode removes one mechanism from the fake. Selection fails only when the removed
    // mechanism is the one the card's key type needs.
    setenv("SV_FAKE_P11_MODE", c.mode, 1);
    prompt.restart();
    prompt.script({{true, "1234"}, {true, "1234"}});
    auto card = makeCard({fakeModulePath()});
    EXPECT_EQ(card->authenticationToken() != nullptr, c.selected);
    if (!c.selected) {
      expectCardError(card->takePendingError(), IdCardCode::MechanismMissing, kNoModuleResult);
      // The token was dropped: the next selection logs in again.
      EXPECT_EQ(card->authenticationToken(), nullptr);
      // Two PIN prompts: the refused selection and the repeated one each logged in anew.
      EXPECT_EQ(prompt.askedFor.size(), 2u);
    }
  }
}

using IdCardSigningTest = CardTest;

// r‖s as the card gives it, in the DER form the openssl command line reads.
std::string ecdsaDer(const std::string& raw) {
  // The raw signature is r followed by s, each filling half the bytes; e.g. a 96-byte EC signature
  // becomes two 48-byte big-endian integers.
  const std::size_t half = raw.size() / 2;
  EcdsaSigPtr signature(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes ownership of both BIGNUMs, so they are freed with the signature.
  ECDSA_SIG_set0(signature.get(), BN_bin2bn(asUnsigned(raw), static_cast<int>(half), nullptr),
                 BN_bin2bn(asUnsigned(raw) + half, static_cast<int>(half), nullptr));
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_ECDSA_SIG allocates the DER buffer itself; OpenSslBytesPtr
  // frees it once the returned string has been built.
  const int length = i2d_ECDSA_SIG(signature.get(), &der);
  OpenSslBytesPtr owned(der);
  return std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, before the openssl
  // command reads the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The openssl command line verifies a SHA-256 signature over data with the certificate's key.
bool opensslVerifies(const std::string& certificatePem, const std::string& data,
                     const std::string& derSignature, const std::string& stem) {
  // SV_BUILD_DIR must be set. The stem keeps each case's data, signature and key files apart.
  const std::string dir = std::string(std::getenv("SV_BUILD_DIR")) + "/identity-cards/" + stem;
  writeFile(dir + ".data", data);
  writeFile(dir + ".sig", derSignature);
  // The first command writes the certificate's public key next to the data; the && makes a failed
  // extraction count as a failed verification.
  const std::string command = "openssl x509 -in '" + certificatePem + "' -pubkey -noout > '" + dir +
                              ".pub' && openssl dgst -sha256 -verify '" + dir + ".pub' -signature '" +
                              dir + ".sig' '" + dir + ".data' > /dev/null";
  // Only an exit status of 0 from the shell counts as verified.
  return std::system(command.c_str()) == 0;
}

TEST_F(IdCardSigningTest, SignedDigestVerifiesWithTheSigningCertificate) {
  const struct {
    const char* card;
    const char* signingCertificate;
    bool rsa;
  } cases[] = {
      {"rsa", "voter1-sign-rsa.pem", true},
      {"ec", "voter1-sign-ec.pem", false},
      // EC authentication, RSA signing: the DigestInfo must follow the signing key.
      {"mixed", "voter1-sign-rsa.pem", true},
  };
  const std::string data = "<ds:SignedInfo>the vote</ds:SignedInfo>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    useCard(c.card);
    prompt.restart();
    prompt.script({{true, "1234"}, {true, "12345"}});
    auto card = makeCard({kSoftHsm});
    ASSERT_NE(card->authenticationToken(), nullptr);
    // signDigest takes the SHA-256 digest of the data and returns Base64 text of the signing key's
    // signature.
    const std::string text = card->signDigest(sha256(data));
    ASSERT_FALSE(text.empty());
    EXPECT_FALSE(card->hasPendingError());
    // Base64 in lines of 64 characters.
    EXPECT_EQ(text.find('\n') == std::string::npos ? text.size() : text.find('\n'),
              std::min<std::size_t>(text.size(), 64));
    const std::string raw = base64Decode(text);
    // 256 bytes for the RSA signing key and 96 for the EC one.
    EXPECT_EQ(raw.size(), c.rsa ? 256u : 96u);
    // RSA signatures are verified as they come; EC ones are first put into DER form with ecdsaDer.
    EXPECT_TRUE(opensslVerifies(pkiPath(c.signingCertificate), data,
                                c.rsa ? raw : ecdsaDer(raw), c.card));
  }
}

TEST_F(IdCardSigningTest, AuthenticationKeySignsWhatTheTlsLayerHands) {
  const std::string data = "handshake transcript";
  const std::string digest = sha256(data);
  // For RSA, the caller hands over the 19 bytes below followed by the 32-byte digest; the EC key
  // signs the bare digest.
  const std::string digestInfo =
      std::string("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19) +
      digest;
  for (const char* cardName : {"rsa", "ec"}) {
    SCOPED_TRACE(cardName);
    const bool rsa = std::string(cardName) == "rsa";
    useCard(cardName);
    prompt.restart();
    // Only PIN1 is scripted: signing with the authentication key never selects the signing token.
    prompt.script({{true, "1234"}});
    auto card = makeCard({kSoftHsm});
    // Selects the token itself when needed.
    const std::string raw = card->signWithAuthenticationKey(rsa ? digestInfo : digest);
    ASSERT_FALSE(raw.empty());
    EXPECT_TRUE(opensslVerifies(pkiPath(std::string("voter1-auth-") + cardName + ".pem"), data,
                                rsa ? raw : ecdsaDer(raw), std::string("auth-") + cardName));
  }
}

TEST_F(IdCardSigningTest, SizesBeyondMemoryAreRefused) {
  const struct {
    const char* mode;
    IdCardCode code;
  } cases[] = {
      {"hugesig", IdCardCode::SignatureMemory},
      {"hugemech", IdCardCode::MechanismListMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // In these modes the fake reports a signature or mechanism list too large to allocate. Signing
    // then returns an empty string and leaves the matching memory code pending.
    setenv("SV_FAKE_P11_MODE", c.mode, 1);
    prompt.restart();
    prompt.script({{true, "12345"}});
    auto card = makeCard({fakeModulePath()});
    EXPECT_EQ(card->signWithSigningKey(std::string(32, 'd')), "");
    expectCardError(card->takePendingError(), c.code, kNoModuleResult);
  }
}

TEST_F(IdCardSigningTest, ReleaseForgetsTokensAndPins) {
  // Four answers in prompt order: PIN1, PIN2, PIN2 again after release(true), and PIN1 again after
  // release(false).
  prompt.script({{true, "1234"}, {true, "12345"}, {true, "12345"}, {true, "1234"}});
  auto card = makeCard({kSoftHsm});
  ASSERT_NE(card->authenticationToken(), nullptr);
  ASSERT_NE(card->signingToken(), nullptr);
  // release(true) drops only the signing token, so holder data read from the authentication side
  // stays available.
  card->release(true);
  EXPECT_EQ(card->holderName(), "MARI-LIIS M\xC3\x84NNIK");  // authentication kept
  ASSERT_NE(card->signingToken(), nullptr);                  // PIN2 again
  card->release(false);
  // release(false) drops both tokens, clearing the holder name and resetting signatureBits to 0.
  EXPECT_EQ(card->holderName(), "");
  EXPECT_EQ(card->signatureBits(), 0);
  ASSERT_NE(card->authenticationToken(), nullptr);           // PIN1 again
  EXPECT_EQ(prompt.askedFor.size(), 4u);
}

TEST_F(IdCardSigningTest, FailedSelectionLeavesSigningEmpty) {
  useCard("other-signer");
  prompt.script({{true, "1234"}});
  auto card = makeCard({kSoftHsm});
  ASSERT_NE(card->authenticationToken(), nullptr);
  // Each signing call tries to select the signing token again, so each one leaves its own NoToken
  // error.
  EXPECT_EQ(card->signDigest(sha256("x")), "");
  expectCardError(card->takePendingError(), IdCardCode::NoToken, kNoModuleResult);
  EXPECT_EQ(card->signWithSigningKey("x"), "");
  expectCardError(card->takePendingError(), IdCardCode::NoToken, kNoModuleResult);
  // With no signing token, the signing certificate is empty rather than an error.
  EXPECT_EQ(card->signingCertificate(), "");
}

TEST_F(IdCardSigningTest, ProcessWideCardReplacesTheOneBefore) {
  // registerIdCard puts one card in place for the whole process, replacing any before it; idCard
  // returns it.
  registerIdCard(std::make_unique<Pkcs11IdCard>(std::vector<std::string>{kSoftHsm}));
  IdCard* first = idCard();
  ASSERT_NE(first, nullptr);
  // A card with an empty module list is still registered, and registering nullptr leaves no card
  // at all.
  registerIdCard(std::make_unique<Pkcs11IdCard>(std::vector<std::string>{}));
  EXPECT_NE(idCard(), nullptr);
  registerIdCard(nullptr);
  EXPECT_EQ(idCard(), nullptr);
}

}  // namespace
}  // namespace sorvimend
