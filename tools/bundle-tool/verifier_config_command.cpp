/*
 * Builds the web verifier's JSON configuration from a bundle or a built program. It parses the
 * arguments, requires an https URL, loads the bundle through loadBundleFile, and repeats two
 * election checks the program makes at start. It then writes the election and question ids, the
 * question title, the URL, the base64 public key and four lists of re-encoded PEM certificates as
 * indented JSON, to a file or to standard output. Every path after registerCatalogue calls
 * resetBundle before returning, and a text that is not UTF-8 or a certificate that does not parse
 * fails the command with nothing written.
 */
#include <openssl/pem.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bundle_file.h"
#include "command.h"
#include "program_image.h"
#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"
#include "util/base64.h"
#include "util/cert_set.h"
#include "util/elgamal_public_key.h"
#include "util/openssl_error.h"

namespace sorvimend::bundletool {
namespace {

constexpr const char* kUsage = "usage: bundle-tool verifier-config BUNDLE|PROGRAM --url URL [--out FILE]\n";

// Prints the problem, then the usage text, and gives exit status 2.
int usage(const std::string& problem) {
  std::fprintf(stderr, "bundle-tool: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

int failure(const std::string& problem) {
  std::fprintf(stderr, "bundle-tool: %s\n", problem.c_str());
  return kExitFailure;
}

// The certificate of a bundle entry (PEM, possibly with text around it) in the one PEM form the
// verifier reads: 64-character lines, a final line feed.
std::optional<std::string> normalisedPem(const std::string& text) {
  // Parsing then re-encoding drops any text around the certificate and fixes the line layout.
  X509Ptr cert = certificateFromPem(text);
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!cert || !out || PEM_write_bio_X509(out.get(), cert.get()) != 1) {
    // Clears the error queue so this failure leaves no OpenSSL errors for later calls.
    clearOpenSslErrors();
    return std::nullopt;
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, which is freed with out; the string below copies it
  // first.
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The pretty writer of this RapidJSON cannot validate by itself; its plain writer can.
bool isUtf8(const std::string& text) {
  rapidjson::StringBuffer scratch;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                    rapidjson::kWriteValidateEncodingFlag>
      check(scratch);
  // The validation flag makes String return false on invalid UTF-8; the scratch output is
  // discarded.
  return check.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Pairs a JSON member name with the bundle resource it is read from and the name used in error
// messages.
struct CertificateSet {
  const char* member;
  ResourceId resource;
  const char* name;
};

}  // namespace

// verifier-config BUNDLE|PROGRAM --url URL [--out FILE]: the web verifier's configuration, from
// the election's own bundle, read and checked by the program's loader.
int verifierConfigCommand(const Arguments& args) {
  std::optional<std::string> input, url, out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // target is the optional that an option fills, or null for any other argument.
    std::optional<std::string>* target = arg == "--url" ? &url : arg == "--out" ? &out : nullptr;
    if (target) {
      if (*target) return usage(arg + " given twice");
      if (i + 1 >= args.size()) return usage("missing value after " + arg);
      *target = args[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return usage("unknown option " + arg);
    } else if (input) {
      return usage("one bundle or program only");
    } else {
      input = arg;
    }
  }
  if (!input) return usage("no bundle or program given");
  if (!url) return usage("--url is required");
  // The verifier reaches the service over HTTPS only; a URL with blanks or control characters
  // is a slip of the command line.
  bool urlOk = url->rfind("https://", 0) == 0 && url->size() > 8;
  // Each byte must be above space and not DEL; bytes from 0x80 up pass because of the unsigned
  // cast.
  for (char c : *url) urlOk = urlOk && static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
  if (!urlOk) return usage("--url takes an https:// URL");

  registerCatalogue();
  ErrorPtr error;
  const BundleLoad load = loadBundleFile(*input, error);
  if (load != BundleLoad::Loaded) {
    resetBundle();
    // An Unreadable file has already had its reason printed on standard error, so only the status
    // is returned.
    return load == BundleLoad::Refused ? failure(*input + ": " + error->message()) : kExitFailure;
  }

  const std::string electionId = resourceText(ResourceId::RES_APP_ELECTION_ID);
  const std::string questionId = resourceText(ResourceId::RES_APP_DEFAULT_QUESTION_ID);
  const auto questions = resourceQuestions(ResourceId::RES_APP_QUESTIONS);
  const std::string key = resourceText(ResourceId::RES_DATA_PUBLIC_ENC_KEY);
  // questions maps question ids to titles; the default question's title goes into the output.
  const auto title = questions.find(questionId);
  // What the program itself refuses at start (its election configuration check).
  if (title == questions.end()) {
    resetBundle();
    return failure(*input + ": QUESTIONS has no title for DEFAULT_QUESTION_ID " + questionId);
  }
  if (!keyMatchesElection(parseElectionKey(key), electionId)) {
    resetBundle();
    return failure(*input + ": PUBLIC_ENC_KEY is not the key of election " + electionId);
  }

  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> json(buffer);
  json.SetIndent(' ', 2);
  // ok chains every writer step, so after the first false the rest are skipped by short-circuit.
  bool ok = json.StartObject();
  // A text that is not UTF-8 fails the command instead of being written.
  auto member = [&](const char* name, const std::string& value) {
    ok = ok && isUtf8(value) && json.Key(name) &&
         json.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  member("electionId", electionId);
  member("questionId", questionId);
  member("questionTitle", title->second);
  member("verifyUrl", *url);
  // The public key goes out as one base64 line.
  member("electionPublicKey", base64EncodeLine(key));
  ok = ok && json.Key("certificates") && json.StartObject();
  const CertificateSet sets[] = {
      {"issuers", ResourceId::RES_DATA_ISSUER_CERTS, "ISSUER_CERTS"},
      {"ocspResponders", ResourceId::RES_DATA_OCSP_CERTS, "OCSP_CERTS"},
      {"timestampAuthorities", ResourceId::RES_DATA_TSA_CERTS, "TSA_CERTS"},
      {"registration", ResourceId::RES_DATA_REG_CERTS, "REG_CERTS"},
  };
  std::string problem;
  for (const auto& set : sets) {
    ok = ok && json.Key(set.member) && json.StartArray();
    for (const std::string& text : resourceTextList(set.resource)) {
      const auto pem = normalisedPem(text);
      // problem keeps the set of the last certificate that failed to read.
      if (!pem) problem = std::string(set.name) + " holds a certificate that does not read";
      // A missing PEM makes ok false before it is dereferenced.
      ok = ok && pem && json.String(pem->data(), static_cast<rapidjson::SizeType>(pem->size()));
    }
    ok = ok && json.EndArray();
  }
  ok = ok && json.EndObject() && json.EndObject();
  resetBundle();
  // An empty problem means the failure came from the UTF-8 check or the writer.
  if (!ok) return failure(*input + ": " + (problem.empty() ? "a text of the bundle is not UTF-8" : problem));

  const std::string text = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
  // replaceFile's result alone decides the status; no message is printed here.
  if (out) return replaceFile(*out, text) ? kExitOk : kExitFailure;
  // The flush is checked so that a write error also gives exit status 1.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) return kExitFailure;
  return kExitOk;
}

}  // namespace sorvimend::bundletool
