/*
 * Tests VoteContainer, which packs ballot files into a signed zip archive with a XAdES signature
 * document. The calls run in a fixed order: set the signer certificate, add data files,
 * buildSignedInformation, sign digestToSign outside the container, setSignatureValue,
 * checkSignature, then writeContainer. Most tests check the results with outside tools (xmlsec1,
 * unzip, zipinfo, xmllint, openssl) run through testing::run. Certificates and keys come from a
 * test PKI directory that is looked up once per suite and shared through a static path.
 */
#include "vote/vote_container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tools/vote-tool/digest_signer.h"
#include "util/base64.h"
#include "util/cert_set.h"
#include "util/private_key_pem.h"
#include "util/sha256.h"

namespace sorvimend {
namespace {

namespace fs = std::filesystem;
// The container gets this value as its clock, so that SigningTime, and every digest over it, is
// the same on every run; the template test and SigningTime.Format expect it to render as the
// timestamp shown.
constexpr std::time_t kFixedTime = 1700000000;  // 2023-11-14T22:13:20Z

// Single quotes keep spaces in scratch paths from splitting the shell command into separate
// arguments.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class VoteContainerTest : public ::testing::Test {
 protected:
  // The PKI directory is looked up once for the whole suite; an empty path means the PKI was never
  // generated, and the assertion stops the suite.
  static void SetUpTestSuite() {
    pki() = testing::testPkiDir();
    ASSERT_FALSE(pki().empty()) << "test PKI not made";
  }
  // A function-local static gives every static helper one shared path without an out-of-class
  // definition.
  static fs::path& pki() {
    static fs::path path;
    return path;
  }
  // Certificates are read from <name>.der and keys from <name>.key.pem in the PKI directory.
  static Bytes certificateDer(const std::string& name) { return testing::readFile(pki() / (name + ".der")); }
  static EvpPkeyPtr key(const std::string& name) {
    return privateKeyFromPem(testing::readFile(pki() / (name + ".key.pem")));
  }

  // A signed container of one ballot, as the voting session makes it.
  static VoteContainer signedContainer(const std::string& signer, const Bytes& ballot,
                                       const std::string& ballotName = "DEMO2026.Q1.ballot") {
    VoteContainer container([] { return kFixedTime; });
    EXPECT_EQ(container.setSignerCertificate(certificateDer(signer)), ContainerResult::Ok);
    container.addDataFile(kBallotMediaType, ballot, ballotName);
    EXPECT_EQ(container.buildSignedInformation(), ContainerResult::Ok);
    // The raw signature over the container's digest is made outside the container, with the
    // signer's private key.
    const Bytes signature = signDigestRaw(key(signer).get(), container.digestToSign());
    EXPECT_FALSE(signature.empty());
    container.setSignatureValue(base64EncodeLines(signature));
    EXPECT_EQ(container.checkSignature(), ContainerResult::Ok);
    std::string base64;
    EXPECT_EQ(container.writeContainer(base64), ContainerResult::Ok);
    // The Base64 text from writeContainer must decode to exactly the bytes that archive() returns.
    EXPECT_EQ(base64Decode(base64), container.archive());
    return container;
  }
};

// The element that starts with open and ends with close, cut out of text.
std::string element(const std::string& text, const std::string& open, const std::string& close) {
  // A close search that starts from npos finds nothing, so a missing open also gives an empty
  // result. Example: in "a<x b>1</x>c" with open "<x " and close "</x>", start is 1 and end is 7,
  // giving substr(1, 10) = "<x b>1</x>". Only the first match is returned.
  const std::size_t start = text.find(open);
  const std::size_t end = text.find(close, start);
  if (start == std::string::npos || end == std::string::npos) return {};
  return text.substr(start, end + close.size() - start);
}

TEST_F(VoteContainerTest, XmlsecVerifiesRsaAndEcSignaturesAndNoticesAChangedBallot) {
  // The explicit length 24 keeps the embedded NUL and 0xFF bytes, so binary ballot data is carried
  // through the zip and the digests.
  const Bytes ballot = std::string("\x30\x82\x01\x00 encrypted ballot \x00\xFF", 24);
  // RSA and EC signers under one CA, plus an EC signer under a different issuing CA.
  for (const std::string signer : {"voter1-sign-rsa", "voter1-sign-ec", "odd-voter-sign-ec"}) {
    SCOPED_TRACE(signer);
    VoteContainer container = signedContainer(signer, ballot);
    testing::ScratchDir dir("container-" + signer);
    testing::writeFile(dir.path() / "vote.asice", container.archive());
    const auto unzipped = testing::run("cd " + quoted(dir.path()) + " && unzip -q vote.asice");
    ASSERT_EQ(unzipped.status, 0) << unzipped.output;

    // rfind with position 0 works as a prefix test: signers whose names start with "odd" get the
    // "odd-ca" intermediate.
    const std::string issuerCa = signer.rfind("odd", 0) == 0 ? "odd-ca" : "voter-ca";
    // The root is trusted and the issuing CA is passed as untrusted, so xmlsec1 must build the
    // chain from the signer up to the root.
    const std::string verify = "cd " + quoted(dir.path()) + " && xmlsec1 --verify --trusted-pem " +
                               quoted(pki() / "root-ca.pem") + " --untrusted-pem " +
                               quoted(pki() / (issuerCa + ".pem")) + " META-INF/signatures0.xml";
    const auto good = testing::run(verify);
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("OK"), std::string::npos) << good.output;

    // Flipping one bit of the extracted ballot file must break its reference digest, so the same
    // verify command now fails.
    Bytes changed = ballot;
    changed[5] ^= 0x01;
    testing::writeFile(dir.path() / "DEMO2026.Q1.ballot", changed);
    const auto bad = testing::run(verify);
    EXPECT_NE(bad.status, 0) << bad.output;
  }
}

TEST_F(VoteContainerTest, ArchiveEntriesInOrderAndByteIdentical) {
  VoteContainer container = signedContainer("voter1-sign-rsa", "ballot bytes");
  testing::ScratchDir dir("container-zip");
  const fs::path archive = dir.path() / "vote.asice";
  testing::writeFile(archive, container.archive());
  const auto tested = testing::run("unzip -t " + quoted(archive));
  ASSERT_EQ(tested.status, 0) << tested.output;
  const auto listed = testing::run("zipinfo -1 " + quoted(archive));
  // The order is fixed: mimetype first, then an explicit META-INF/ directory entry, the manifest,
  // the ballot, and the signature document last.
  EXPECT_EQ(listed.output,
            "mimetype\nMETA-INF/\nMETA-INF/manifest.xml\nDEMO2026.Q1.ballot\nMETA-INF/signatures0.xml\n");
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"mimetype", "application/vnd.etsi.asic-e+zip"},
      {"META-INF/manifest.xml", container.manifest()},
      {"DEMO2026.Q1.ballot", "ballot bytes"},
      {"META-INF/signatures0.xml", container.signatureDocument()},
  };
  // Each extracted entry must match, byte for byte, the string the container reports for it.
  for (const auto& [name, content] : entries) {
    const auto extracted = testing::run("unzip -p " + quoted(archive) + " " + name);
    EXPECT_EQ(extracted.output, content) << name;
  }
  // The stored media type sits right after the first local header and its name.
  EXPECT_EQ(container.archive().substr(30, 8), "mimetype");
  // 38 = 30 + 8, so no extra field sits between the name and the data, and the 31 bytes of media
  // type appear there unchanged, that is, stored without compression.
  EXPECT_EQ(container.archive().substr(38, 31), "application/vnd.etsi.asic-e+zip");

  // xmllint --noout only checks that both XML files are well-formed; it prints nothing on success.
  const auto lint = testing::run("cd " + quoted(dir.path()) + " && unzip -q " + quoted(archive) +
                                 " && xmllint --noout META-INF/manifest.xml META-INF/signatures0.xml");
  EXPECT_EQ(lint.status, 0) << lint.output;
}

// The pieces cut out of the written document must equal the stored strings, and must already be in
// canonical XML 1.1 form. Only then does a verifier, which canonicalizes before digesting, hash
// the same bytes that the container hashed.
TEST_F(VoteContainerTest, DigestedElementsAreAlreadyCanonical) {
  for (const std::string signer : {"voter1-sign-rsa", "odd-voter-sign-ec"}) {
    SCOPED_TRACE(signer);
    VoteContainer container = signedContainer(signer, "ballot");
    const std::string& document = container.signatureDocument();
    struct Piece {
      std::string extracted;
      std::string stored;
    };
    // Each digested element declares its own namespaces (see the template test), so a piece cut
    // out of the document is a complete XML document for xmllint.
    const std::vector<Piece> pieces = {
        {element(document, "<xades:SignedProperties ", "</xades:SignedProperties>"), container.signedProperties()},
        {element(document, "<ds:SignedInfo ", "</ds:SignedInfo>"), container.signedInformation()},
        {element(document, "<ds:SignatureValue ", "</ds:SignatureValue>"), container.signatureValueElement()},
    };
    testing::ScratchDir dir("container-c14n");
    for (const Piece& piece : pieces) {
      ASSERT_FALSE(piece.extracted.empty());
      EXPECT_EQ(piece.extracted, piece.stored);
      testing::writeFile(dir.path() / "piece.xml", piece.extracted);
      // Canonicalizing the piece must give back the stored bytes unchanged.
      const auto canonical = testing::run("xmllint --c14n11 " + quoted(dir.path() / "piece.xml"));
      ASSERT_EQ(canonical.status, 0) << canonical.output;
      EXPECT_EQ(canonical.output, piece.stored);
    }
    // The digests stand over exactly those bytes.
    EXPECT_NE(container.signedInformation().find("<ds:DigestValue>" +
                                                 base64EncodeLines(sha256(container.signedProperties())) +
                                                 "</ds:DigestValue>"),
              std::string::npos);
    // The digest handed to the signer is SHA-256 over the stored SignedInfo bytes exactly.
    EXPECT_EQ(container.digestToSign(), sha256(container.signedInformation()));
  }
}

TEST_F(VoteContainerTest, XmlsecDigestsTheSameReferenceBytes) {
  VoteContainer container = signedContainer("voter1-sign-ec", "ballot");
  testing::ScratchDir dir("container-refs");
  testing::writeFile(dir.path() / "vote.asice", container.archive());
  // --store-references makes xmlsec1 print the bytes it digested for each reference; --insecure
  // skips the certificate chain so that only the references are at issue.
  const auto out = testing::run("cd " + quoted(dir.path()) + " && unzip -q vote.asice && xmlsec1 --verify --insecure "
                                "--store-references META-INF/signatures0.xml");
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_NE(out.output.find(container.signedProperties()), std::string::npos) << out.output;
}

// The whole signature document for a fixed certificate and time, written out from the templates.
TEST_F(VoteContainerTest, SignatureDocumentTemplate) {
  // The test does no real signing: the signature value is arbitrary Base64, and writeContainer
  // succeeds because it does not require checkSignature to pass first.
  const Bytes der = certificateDer("voter1-sign-rsa");
  VoteContainer container([] { return kFixedTime; });
  ASSERT_EQ(container.setSignerCertificate(der), ContainerResult::Ok);
  container.addDataFile(kBallotMediaType, "first", "E1.Q1.ballot");
  container.addDataFile(kBallotMediaType, "second", "E1.Q2.ballot");
  ASSERT_EQ(container.buildSignedInformation(), ContainerResult::Ok);
  container.setSignatureValue("c2ln\nbmF0dXJl");
  std::string base64;
  ASSERT_EQ(container.writeContainer(base64), ContainerResult::Ok);

  // Issuer and serial as the openssl command line prints them.
  const fs::path pem = pki() / "voter1-sign-rsa.pem";
  std::string issuer = testing::run("openssl x509 -noout -issuer -nameopt RFC2253 -in " + quoted(pem)).output;
  ASSERT_EQ(issuer.rfind("issuer=", 0), 0U);
  // openssl prints "issuer=" followed by the name and a newline; substr(7, size - 8) removes both.
  // Example: "issuer=CN=X\n" has size 12, so substr(7, 4) gives "CN=X".
  issuer = issuer.substr(7, issuer.size() - 8);
  std::string serialHex = testing::run("openssl x509 -noout -serial -in " + quoted(pem)).output;
  // "serial=" is also 7 characters, so the same cut leaves the hex digits.
  serialHex = serialHex.substr(7, serialHex.size() - 8);
  BIGNUM* serialBn = nullptr;
  // The hex serial goes through a BIGNUM to reach decimal. BignumPtr frees the BIGNUM, and the
  // string from BN_bn2dec is released with OPENSSL_free.
  ASSERT_GT(BN_hex2bn(&serialBn, serialHex.c_str()), 0);
  BignumPtr serialOwned(serialBn);
  char* decimal = BN_bn2dec(serialBn);
  const std::string serial(decimal);
  OPENSSL_free(decimal);
  // The container's own issuer and serial helpers must agree with what openssl prints.
  EXPECT_EQ(issuerNameRfc2253(certificateFromDer(der).get()), issuer);
  EXPECT_EQ(serialNumberDecimal(certificateFromDer(der).get()), serial);

  // The same three namespace declarations go on each digested element, so canonicalizing any of
  // them keeps them.
  const std::string ns =
      "xmlns:asic=\"http://uri.etsi.org/02918/v1.2.1#\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
      "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\"";
  // There is one DataObjectFormat per data file, in the order they were added: S0-ref-0 for the
  // first and S0-ref-1 for the second. The certificate digest is on one line (base64EncodeLine),
  // while the embedded certificate below uses the multi-line form.
  const std::string properties =
      "<xades:SignedProperties " + ns + " Id=\"S0-SignedProperties\">\n"
      "<xades:SignedSignatureProperties>\n"
      "  <xades:SigningTime>2023-11-14T22:13:20Z</xades:SigningTime>\n"
      "  <xades:SigningCertificate>\n"
      "    <xades:Cert>\n"
      "      <xades:CertDigest>\n"
      "        <ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></ds:DigestMethod>\n"
      "        <ds:DigestValue>" + base64EncodeLine(sha256(der)) + "</ds:DigestValue>\n"
      "      </xades:CertDigest>\n"
      "      <xades:IssuerSerial>\n"
      "        <ds:X509IssuerName>" + issuer + "</ds:X509IssuerName>\n"
      "        <ds:X509SerialNumber>" + serial + "</ds:X509SerialNumber>\n"
      "      </xades:IssuerSerial>\n"
      "    </xades:Cert>\n"
      "  </xades:SigningCertificate>\n"
      "</xades:SignedSignatureProperties>\n"
      "<xades:SignedDataObjectProperties>\n"
      "  <xades:DataObjectFormat ObjectReference=\"#S0-ref-0\">\n"
      "    <xades:MimeType>application/octet-stream</xades:MimeType>\n"
      "  </xades:DataObjectFormat>\n"
      "  <xades:DataObjectFormat ObjectReference=\"#S0-ref-1\">\n"
      "    <xades:MimeType>application/octet-stream</xades:MimeType>\n"
      "  </xades:DataObjectFormat>\n"
      "</xades:SignedDataObjectProperties>\n"
      "</xades:SignedProperties>";
  const std::string digestMethod =
      "    <ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></ds:DigestMethod>\n";
  // The SignatureMethod is rsa-sha256 because the signer key is RSA. The data files are referenced
  // by file name. SignedProperties is referenced by its Id, with a c14n11 transform, and its
  // digest covers the exact properties string above.
  const std::string info =
      "<ds:SignedInfo " + ns + ">\n"
      "  <ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"></ds:CanonicalizationMethod>\n"
      "  <ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"></ds:SignatureMethod>\n"
      "  <ds:Reference Id=\"S0-ref-0\" URI=\"E1.Q1.ballot\">\n" + digestMethod +
      "    <ds:DigestValue>" + base64EncodeLine(sha256("first")) + "</ds:DigestValue>\n"
      "  </ds:Reference>\n"
      "  <ds:Reference Id=\"S0-ref-1\" URI=\"E1.Q2.ballot\">\n" + digestMethod +
      "    <ds:DigestValue>" + base64EncodeLine(sha256("second")) + "</ds:DigestValue>\n"
      "  </ds:Reference>\n"
      "  <ds:Reference Id=\"S0-ref-sigprop\" Type=\"http://uri.etsi.org/01903#SignedProperties\" "
      "URI=\"#S0-SignedProperties\">\n"
      "    <ds:Transforms>\n"
      "      <ds:Transform Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"></ds:Transform>\n"
      "    </ds:Transforms>\n" + digestMethod +
      "    <ds:DigestValue>" + base64EncodeLine(sha256(properties)) + "</ds:DigestValue>\n"
      "  </ds:Reference>\n"
      "</ds:SignedInfo>";
  // The signature value goes into the element as given, line feed included.
  const std::string value = "<ds:SignatureValue " + ns + " Id=\"S0-SIG\">c2ln\nbmF0dXJl</ds:SignatureValue>";
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<asic:XAdESSignatures xmlns:asic=\"http://uri.etsi.org/02918/v1.2.1#\">\n"
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S0\">\n" + info + "\n" + value + "\n"
      "<ds:KeyInfo>\n<ds:X509Data>\n<ds:X509Certificate>" + base64EncodeLines(der) + "</ds:X509Certificate>\n"
      "</ds:X509Data>\n</ds:KeyInfo>\n<ds:Object>\n"
      "<xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" Target=\"#S0\">\n" +
      properties + "\n</xades:QualifyingProperties>\n</ds:Object>\n</ds:Signature>\n</asic:XAdESSignatures>\n";
  // The manifest's XML declaration ends in " ?>", unlike the signature document's, and the test
  // pins both exactly.
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.etsi.asic-e+zip\"/>\n"
      "<manifest:file-entry manifest:full-path=\"E1.Q1.ballot\" manifest:media-type=\"application/octet-stream\"/>\n"
      "<manifest:file-entry manifest:full-path=\"E1.Q2.ballot\" manifest:media-type=\"application/octet-stream\"/>\n"
      "</manifest:manifest>";

  EXPECT_EQ(container.signedProperties(), properties);
  EXPECT_EQ(container.signedInformation(), info);
  EXPECT_EQ(container.signatureValueElement(), value);
  EXPECT_EQ(container.signatureDocument(), document);
  EXPECT_EQ(container.manifest(), manifest);
  EXPECT_EQ(container.signatureValue(), "c2ln\nbmF0dXJl");
  EXPECT_EQ(container.signerCertificate(), der);
  // Data file numbers are decimal text counted from zero, matching the S0-ref-N ids.
  EXPECT_EQ(container.dataFiles()[1].number, "1");
}

TEST_F(VoteContainerTest, SignatureMethodFollowsTheKeyType) {
  for (const auto& [signer, method] : std::vector<std::pair<std::string, std::string>>{
           {"voter1-sign-rsa", "rsa-sha256"}, {"voter1-sign-ec", "ecdsa-sha256"}, {"voter2-auth-ec", "ecdsa-sha256"}}) {
    // A container built without a clock still builds SignedInfo with no data files added; only the
    // method name is checked here.
    VoteContainer container;
    ASSERT_EQ(container.setSignerCertificate(certificateDer(signer)), ContainerResult::Ok);
    ASSERT_EQ(container.buildSignedInformation(), ContainerResult::Ok);
    EXPECT_NE(container.signedInformation().find("xmldsig-more#" + method + "\">"), std::string::npos) << signer;
  }
}

std::string withCrLf(std::string text) {
  // After inserting "\r" at position at, the line feed has moved to at + 1, so the next search
  // starts at at + 2. Example: "a\nb" becomes "a\r\nb", and the search from 3 finds nothing.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  return text;
}

TEST_F(VoteContainerTest, SignatureCheck) {
  VoteContainer rsa = signedContainer("voter1-sign-rsa", "ballot");
  const std::string good = rsa.signatureValue();
  // 256 signature bytes: 344 Base64 characters in six lines, accepted with the line feeds.
  EXPECT_EQ(good.size(), 344U + 5U);
  EXPECT_EQ(std::count(good.begin(), good.end(), '\n'), 5);

  VoteContainer ec = signedContainer("voter1-sign-ec", "ballot");
  // rawEc.substr(48) + rawEc.substr(0, 48) below swaps the two 48-byte halves.
  EXPECT_EQ(base64Decode(ec.signatureValue()).size(), 96U) << "P-384 r||s";

  struct Case {
    VoteContainer* container;
    std::string value;
    ContainerResult expected;
  };
  // Flipping one bit inside the decoded RSA signature must make it fail verification.
  Bytes flipped = base64Decode(good);
  flipped[100] ^= 0x01;
  const Bytes rawEc = base64Decode(ec.signatureValue());
  // A valid signature by another voter over the same digest must still fail against voter1's
  // certificate.
  const Bytes otherVoter = signDigestRaw(key("voter2-sign-rsa").get(), rsa.digestToSign());
  // Re-encoding on one line still passes, so line breaks are allowed but not required. Wrong
  // length, swapped halves, empty values and oversized values are all refused.
  const std::vector<Case> cases = {
      {&rsa, good, ContainerResult::Ok},
      {&rsa, base64EncodeLine(base64Decode(good)), ContainerResult::Ok},
      {&rsa, base64EncodeLines(flipped), ContainerResult::BadSignature},
      {&rsa, base64EncodeLines(otherVoter), ContainerResult::BadSignature},
      {&rsa, "", ContainerResult::BadSignature},
      {&ec, base64EncodeLines(rawEc), ContainerResult::Ok},
      {&ec, base64EncodeLines(rawEc.substr(0, 95)), ContainerResult::BadSignature},  // odd length
      {&ec, base64EncodeLines(rawEc.substr(48) + rawEc.substr(0, 48)), ContainerResult::BadSignature},
      {&ec, "", ContainerResult::BadSignature},
      {&ec, base64EncodeLines(std::string(4000, '\x01')), ContainerResult::BadSignature},
      // Text the lenient decoder skips or never reaches: the bytes still verify, the value not.
      {&rsa, good + "</ds:SignatureValue><ds:Object/>", ContainerResult::BadSignature},
      {&rsa, good + "QUJD", ContainerResult::BadSignature},
      {&rsa, withCrLf(good), ContainerResult::BadSignature},
      {&ec, "<x>" + base64EncodeLines(rawEc), ContainerResult::BadSignature},
  };
  // setSignatureValue replaces the earlier value, so the cases can share the two containers in any
  // order.
  for (const Case& c : cases) {
    c.container->setSignatureValue(c.value);
    EXPECT_EQ(c.container->checkSignature(), c.expected) << c.value.substr(0, 20);
  }
}

// Markup after the padding would end the signature value element early and leave the signature
// document ill-formed: it is never written, even when nobody checked the signature first.
TEST_F(VoteContainerTest, SignatureValueThatIsNotBase64TextIsNeverWritten) {
  // When writeContainer refuses a value, the output string, the archive and the signature document
  // all keep their state from the earlier successful write. Putting the good value back makes
  // writing succeed again.
  VoteContainer container = signedContainer("voter1-sign-rsa", "ballot");
  const std::string good = container.signatureValue();
  const Bytes archive = container.archive();
  container.setSignatureValue(good + "</ds:SignatureValue><ds:Object/><ds:SignatureValue>");
  std::string base64 = "untouched";
  EXPECT_EQ(container.writeContainer(base64), ContainerResult::BadSignature);
  EXPECT_EQ(base64, "untouched");
  EXPECT_EQ(container.archive(), archive);
  EXPECT_EQ(container.signatureDocument().find("<ds:Object/>"), std::string::npos);

  container.setSignatureValue(good);
  EXPECT_EQ(container.writeContainer(base64), ContainerResult::Ok);
}

// On a fresh container with no certificate, each step reports its own failure, and writeContainer
// leaves its output untouched.
TEST_F(VoteContainerTest, FailureResults) {
  VoteContainer container([] { return kFixedTime; });
  std::string base64 = "untouched";
  EXPECT_EQ(container.buildSignedInformation(), ContainerResult::NoIssuerOrSerial);
  EXPECT_EQ(container.checkSignature(), ContainerResult::BadSignature);
  EXPECT_EQ(container.writeContainer(base64), ContainerResult::NoCertificateText);
  EXPECT_EQ(base64, "untouched");

  // Empty input, junk, a trailing extra byte and a truncated DER certificate are all refused. A
  // failed set keeps the previous certificate, and a successful one replaces it.
  EXPECT_EQ(container.setSignerCertificate(""), ContainerResult::NotCertificate);
  EXPECT_EQ(container.setSignerCertificate("not a certificate"), ContainerResult::NotCertificate);
  const Bytes der = certificateDer("voter1-sign-ec");
  EXPECT_EQ(container.setSignerCertificate(der + "x"), ContainerResult::NotCertificate);
  EXPECT_EQ(container.setSignerCertificate(der.substr(0, der.size() - 1)), ContainerResult::NotCertificate);
  ASSERT_EQ(container.setSignerCertificate(der), ContainerResult::Ok);
  EXPECT_EQ(container.setSignerCertificate("junk"), ContainerResult::NotCertificate);
  EXPECT_EQ(container.signerCertificate(), der) << "a failed set keeps the earlier certificate";
  const Bytes rsaDer = certificateDer("voter1-sign-rsa");
  ASSERT_EQ(container.setSignerCertificate(rsaDer), ContainerResult::Ok);
  EXPECT_EQ(container.signerCertificate(), rsaDer);

  // A clock that returns -1 gives NoSigningTime and leaves SignedInfo empty; this matches
  // signingTimeText(-1) returning an empty string.
  VoteContainer noClock([] { return static_cast<std::time_t>(-1); });
  ASSERT_EQ(noClock.setSignerCertificate(der), ContainerResult::Ok);
  EXPECT_EQ(noClock.buildSignedInformation(), ContainerResult::NoSigningTime);
  EXPECT_TRUE(noClock.signedInformation().empty());

  // A key that is neither RSA nor EC.
  testing::ScratchDir dir("container-ed25519");
  // openssl makes a throwaway self-signed Ed25519 certificate. The container accepts it and builds
  // from it, but checkSignature refuses any value.
  const auto made = testing::run("cd " + quoted(dir.path()) +
                                 " && openssl req -x509 -newkey ed25519 -nodes -keyout k.pem -subj /CN=Ed -days 1"
                                 " -outform DER -out c.der");
  ASSERT_EQ(made.status, 0) << made.output;
  VoteContainer ed([] { return kFixedTime; });
  ASSERT_EQ(ed.setSignerCertificate(testing::readFile(dir.path() / "c.der")), ContainerResult::Ok);
  ASSERT_EQ(ed.buildSignedInformation(), ContainerResult::Ok);
  ed.setSignatureValue(base64EncodeLine(std::string(64, 'x')));
  EXPECT_EQ(ed.checkSignature(), ContainerResult::BadSignature);

  // A certificate (from a phone service, say) whose EC point does not decode: the certificate
  // parses, its key does not. Building used to crash on the missing key.
  Bytes badPoint = der;
  const std::size_t point = badPoint.find(std::string("\x03\x62\x00\x04", 4));
  ASSERT_NE(point, std::string::npos);
  // Only one byte right after the found pattern changes, so the DER structure stays intact and the
  // certificate still parses; only reading its key fails.
  badPoint[point + 3] = '\x05';
  VoteContainer noKey([] { return kFixedTime; });
  ASSERT_EQ(noKey.setSignerCertificate(badPoint), ContainerResult::Ok);
  ASSERT_EQ(noKey.buildSignedInformation(), ContainerResult::Ok);
  noKey.setSignatureValue(base64EncodeLine(std::string(96, 'x')));
  EXPECT_EQ(noKey.checkSignature(), ContainerResult::BadSignature);
}

TEST(SigningTime, Format) {
  // The cases are the epoch, the fixed test time and a leap day; -1, which the clock uses to
  // report a failure, gives an empty string.
  EXPECT_EQ(signingTimeText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(signingTimeText(kFixedTime), "2023-11-14T22:13:20Z");
  EXPECT_EQ(signingTimeText(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(signingTimeText(static_cast<std::time_t>(-1)), "");
}

TEST(XmlEscaping, TextAndAttributes) {
  // Text escapes &, <, > and CR but leaves quotes and LF. Attributes escape &, <, ", tab, LF and
  // CR but leave > and the apostrophe. These are the characters canonical XML escapes, so escaped
  // output is already canonical.
  EXPECT_EQ(xmlText("CN=A \\<B\\>,O=C&D\r\"'\n"), "CN=A \\&lt;B\\&gt;,O=C&amp;D&#xD;\"'\n");
  EXPECT_EQ(xmlAttribute("a&b<c>\"d\t\n\r'"), "a&amp;b&lt;c>&quot;d&#x9;&#xA;&#xD;'");
  EXPECT_EQ(xmlText("E1.Q1.ballot"), "E1.Q1.ballot");
}

TEST(SerialNumber, NegativeAndLarge) {
  // Negative values, zero and serials far beyond 64 bits must all come out as the same decimal
  // that BN_bn2dec gives.
  for (const char* hex : {"-05", "00", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "-7FFFFFFFFFFFFFFFFFFFFF"}) {
    X509Ptr certificate(X509_new());
    BIGNUM* value = nullptr;
    ASSERT_GT(BN_hex2bn(&value, hex), 0);
    BignumPtr owned(value);
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(value, nullptr);
    X509_set_serialNumber(certificate.get(), serial);
    ASN1_INTEGER_free(serial);
    char* decimal = BN_bn2dec(value);
    EXPECT_EQ(serialNumberDecimal(certificate.get()), decimal) << hex;
    OPENSSL_free(decimal);
  }
}

}  // namespace
}  // namespace sorvimend
