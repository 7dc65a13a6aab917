// bundle-tool verifier-config against the demo election's bundle: the configuration holds the
// bundle's own election, key and certificates (checked with openssl against the PKI files they
// were made from), the same from a bundle file and from a program, and bundles the program would
// refuse give none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tests/support/test_files.h"
#include "util/base64.h"

namespace sorvimend {
namespace {

using testing::CommandResult;
using testing::readFile;
using testing::writeFile;

// Standard output only: standard error goes where the command line sends it.
CommandResult run(const std::string& command) { return testing::run(command, false); }

// rapidjson keeps members in the order they were parsed, so comparing this vector with a list
// checks the order of the output's members as well as their names.
std::vector<std::string> memberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  for (const auto& m : object.GetObject()) names.emplace_back(m.name.GetString());
  return names;
}

// Compact serialisation with no added whitespace. The tests use it to write bundles they have
// changed back to a file.
std::string textOf(const rapidjson::Document& doc) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  return buffer.GetString();
}

// The Value constructor with an allocator copies each text into the document, so the array does
// not refer to the strings in texts after they are gone.
rapidjson::Value strings(const std::vector<std::string>& texts, rapidjson::Document::AllocatorType& a) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (const auto& t : texts) array.PushBack(rapidjson::Value(t.c_str(), static_cast<rapidjson::SizeType>(t.size()), a), a);
  return array;
}

// The demo election in the build folder gives the bundle and the PKI files its certificates and
// key came from. SetUp stops the test if the bundle file is missing or empty.
class VerifierConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("SV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    build_ = build;
    tool_ = build_ + "/bin/bundle-tool";
    election_ = build_ + "/demo-election";
    bundle_ = readFile(election_ + "/bundle.json");
    ASSERT_FALSE(bundle_.empty()) << "the demo election has no bundle";
  }

  // Standard error goes to dir_/stderr and is overwritten per call; output holds only standard
  // output.
  CommandResult config(const std::string& args) { return run("'" + tool_ + "' verifier-config " + args + " 2>'" + dir_ + "/stderr'"); }
  std::string stderrText() { return readFile(dir_ + "/stderr"); }
  std::string pki(const std::string& name) { return election_ + "/pki/" + name; }

  // SHA-256 fingerprint of a PEM certificate, by openssl.
  std::string fingerprint(const std::string& pemText) {
    writeFile(dir_ + "/c.pem", pemText);
    return fingerprintOfFile(dir_ + "/c.pem");
  }
  std::string fingerprintOfFile(const std::string& path) {
    // On failure this returns the fixed text "unreadable" rather than openssl's output.
    const CommandResult o = run("openssl x509 -noout -fingerprint -sha256 -in '" + path + "' 2>/dev/null");
    return o.status == 0 ? o.output : "unreadable";
  }

  // Each call parses a fresh copy, so a test can change one document without affecting another.
  rapidjson::Document demoBundle() {
    rapidjson::Document doc;
    doc.Parse(bundle_.c_str());
    return doc;
  }

  testing::ScratchDir scratch_{"verifier-config"};
  const std::string dir_ = scratch_.path().string();
  std::string build_, tool_, election_, bundle_;
};

TEST_F(VerifierConfigTest, TheConfigurationIsTheBundlesOwn) {
  writeFile(dir_ + "/bundle.json", bundle_);
  const CommandResult o = config("'" + dir_ + "/bundle.json' --url https://127.0.0.1:48444/verify");
  ASSERT_EQ(o.status, 0) << stderrText();
  // Two-space indentation, a final line feed.
  EXPECT_EQ(o.output.substr(0, 29), "{\n  \"electionId\": \"DEMO2026\",");
  // The last 6 characters close the certificates object at two spaces, then close the top-level
  // object, then end with a line feed.
  EXPECT_EQ(o.output.substr(o.output.size() - 6), "  }\n}\n");
  rapidjson::Document c;
  c.Parse(o.output.c_str());
  ASSERT_TRUE(c.IsObject()) << o.output;
  EXPECT_EQ(memberNames(c), (std::vector<std::string>{"electionId", "questionId", "questionTitle", "verifyUrl",
                                                      "electionPublicKey", "certificates"}));
  EXPECT_STREQ(c["questionId"].GetString(), "RK2026");
  EXPECT_STREQ(c["questionTitle"].GetString(), "Riigikogu valimised 2026");
  EXPECT_STREQ(c["verifyUrl"].GetString(), "https://127.0.0.1:48444/verify");
  const std::string key = c["electionPublicKey"].GetString();
  // The key is one line of Base64 whose decoded bytes are exactly the election's DER public key
  // file.
  EXPECT_EQ(key.find('\n'), std::string::npos);
  EXPECT_TRUE(base64Decode(key) == readFile(pki("election-2048.pub.der")));

  const auto& certs = c["certificates"];
  EXPECT_EQ(memberNames(certs),
            (std::vector<std::string>{"issuers", "ocspResponders", "timestampAuthorities", "registration"}));
  // Each certificates member must hold exactly one certificate, the one from the named PKI file.
  const std::pair<const char*, const char*> sets[] = {
      {"issuers", "voter-ca.pem"},
      {"ocspResponders", "ocsp.pem"},
      {"timestampAuthorities", "tsa.pem"},
      {"registration", "registration.pem"},
  };
  for (const auto& [member, file] : sets) {
    ASSERT_TRUE(certs[member].IsArray() && certs[member].Size() == 1) << member;
    const std::string pem = certs[member][0].GetString();
    // rfind with position 0 is a starts-with test. The 26 characters on the next line are the END
    // line plus its line feed.
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u) << member;
    EXPECT_EQ(pem.substr(pem.size() - 26), "-----END CERTIFICATE-----\n") << member;
    // Fingerprints are compared instead of text, so the check does not depend on how the PEM is
    // line-wrapped.
    EXPECT_EQ(fingerprint(pem), fingerprintOfFile(pki(file))) << member;
  }

  // The same from a program carrying the bundle, and through --out.
  const std::string program = dir_ + "/program";
  // The probe program serves only to carry the bundle. verifier-config must read the embedded
  // bundle and print exactly the same configuration as from the file.
  ASSERT_EQ(run("cp '" + build_ + "/bin/embedded-bundle-probe' '" + program + "'").status, 0);
  ASSERT_EQ(run("'" + tool_ + "' embed '" + dir_ + "/bundle.json' '" + program + "'").status, 0);
  const CommandResult fromProgram = config("'" + program + "' --url https://127.0.0.1:48444/verify");
  EXPECT_EQ(fromProgram.status, 0) << stderrText();
  EXPECT_EQ(fromProgram.output, o.output);
  const CommandResult written =
      config("--out '" + dir_ + "/config.json' --url https://127.0.0.1:48444/verify '" + dir_ + "/bundle.json'");
  EXPECT_EQ(written.status, 0) << stderrText();
  EXPECT_EQ(written.output, "");
  EXPECT_EQ(readFile(dir_ + "/config.json"), o.output);
}

TEST_F(VerifierConfigTest, CertificatesAreNormalisedAndKeepTheirOrder) {
  rapidjson::Document b = demoBundle();
  ASSERT_TRUE(b.IsObject());
  auto& a = b.GetAllocator();
  // The voters' CA with a line of text before it and CR LF line ends, then the root CA.
  std::string crlf;
  // Rewrites every line feed as CR LF.
  for (char ch : readFile(pki("voter-ca.pem"))) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // The output's first issuer must equal the voter CA file exactly. So the line of text before the
  // PEM is dropped, CR LF becomes LF, and the given order of the certificates is kept.
  b["RES_DATA"]["ISSUER_CERTS"] = strings({"Sorvimend Test Voter CA\n" + crlf, readFile(pki("root-ca.pem"))}, a);
  // An empty OCSP list must still appear, as an empty array.
  b["RES_DATA"]["OCSP_CERTS"] = strings({}, a);
  // A title with non-ASCII bytes and double quotes must survive JSON escaping unchanged.
  const std::string title = "Riigikogu valimised \xE2\x80\x93 \xC3\x95ie \"2026\"";
  b["RES_APP"]["QUESTIONS"]["RK2026"].SetString(title.c_str(), static_cast<rapidjson::SizeType>(title.size()), a);
  writeFile(dir_ + "/bundle.json", textOf(b));
  const CommandResult o = config("'" + dir_ + "/bundle.json' --url https://localhost:48444/verify");
  ASSERT_EQ(o.status, 0) << stderrText();
  rapidjson::Document c;
  c.Parse(o.output.c_str());
  ASSERT_TRUE(c.IsObject()) << o.output;
  EXPECT_EQ(c["questionTitle"].GetString(), title);
  const auto& issuers = c["certificates"]["issuers"];
  ASSERT_EQ(issuers.Size(), 2u);
  EXPECT_EQ(issuers[0].GetString(), readFile(pki("voter-ca.pem")));
  EXPECT_EQ(fingerprint(issuers[1].GetString()), fingerprintOfFile(pki("root-ca.pem")));
  EXPECT_TRUE(c["certificates"]["ocspResponders"].IsArray());
  EXPECT_EQ(c["certificates"]["ocspResponders"].Size(), 0u);
  // The empty array is printed inline as [] and followed by a comma, so ocspResponders is not the
  // last member.
  EXPECT_NE(o.output.find("\"ocspResponders\": [],"), std::string::npos);
}

TEST_F(VerifierConfigTest, WhatTheProgramWouldRefuseGivesNoConfiguration) {
  const std::string url = " --url https://127.0.0.1:48444/verify";
  rapidjson::Document otherElection = demoBundle();
  otherElection["RES_APP"]["ELECTION_ID"].SetString("OTHER2026");
  rapidjson::Document noTitle = demoBundle();
  noTitle["RES_APP"]["DEFAULT_QUESTION_ID"].SetString("KOV2026");
  const struct {
    const char* what;
    std::string content;  // written to the input file; empty: no file
    const char* message;  // a part of standard error
  } cases[] = {
      {"a missing file", "", "cannot read"},
      {"a program without a bundle", "\x7f" "ELF not really a program", "bundle"},
      {"a bundle the loader refuses", "{\"RES_APP\": {}}", "seadistamata"},
      {"a key of another election", textOf(otherElection), "PUBLIC_ENC_KEY"},
      {"no title for the default question", textOf(noTitle), "KOV2026"},
  };
  for (const auto& c : cases) {
    // Removes the previous case's input, so an empty content really means a missing file.
    run("rm -f '" + dir_ + "/input'");
    if (!c.content.empty()) writeFile(dir_ + "/input", c.content);
    const CommandResult o = config("'" + dir_ + "/input'" + url + " --out '" + dir_ + "/config.json'");
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_NE(stderrText().find(c.message), std::string::npos) << c.what << ": " << stderrText();
    // access returning -1 means config.json was never created. Refused input leaves no partial
    // file behind.
    EXPECT_EQ(::access((dir_ + "/config.json").c_str(), F_OK), -1) << c.what << ": nothing written";
  }
  writeFile(dir_ + "/bundle.json", bundle_);
  // An --out path in a folder that does not exist also gives status 1.
  EXPECT_EQ(config("'" + dir_ + "/bundle.json'" + url + " --out '" + dir_ + "/no/such/folder/config.json'").status, 1);
}

TEST_F(VerifierConfigTest, UsageErrors) {
  writeFile(dir_ + "/bundle.json", bundle_);
  const std::string bundle = "'" + dir_ + "/bundle.json'";
  // Each case must exit 2. They cover: no arguments, no --url, no input, --url without a value, an
  // http address, a space in the URL, a URL without a host, --url given twice, two inputs, and an
  // unknown option.
  const std::string cases[] = {
      "",
      bundle,
      "--url https://127.0.0.1:48444/verify",
      bundle + " --url",
      bundle + " --url http://127.0.0.1:48444/verify",
      bundle + " --url 'https://127.0.0.1:48444/ver ify'",
      bundle + " --url https://",
      bundle + " --url https://a/verify --url https://b/verify",
      bundle + " " + bundle + " --url https://a/verify",
      bundle + " --url https://a/verify --colour",
  };
  for (const auto& args : cases) EXPECT_EQ(config(args).status, 2) << args;
}

}  // namespace
}  // namespace sorvimend
