/*
 * Computes HTTP Digest answers to a proxy's challenge with OpenSSL's EVP digests and random
 * generator. digestParameters runs ChallengeScanner over the challenge text to build a map of
 * lower-cased names. answerDigestChallenge takes the hash from that map, checks nonce, qop and the
 * client nonce, calls digestResponse and quotes each value into the header text. The
 * user:realm:password text, its hash and the final hashed text are overwritten with secureWipe
 * once used.
 */
#include "net/digest_auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "net/header_words.h"
#include "util/bytes.h"
#include "util/openssl_error.h"

namespace sorvimend {
namespace {

// Sent unquoted as nc and hashed into the response; every answer uses this first count.
constexpr std::string_view kNonceCount = "00000001";

// Two digits per byte, high nibble first: the byte 0xAB gives "ab".
std::string hexLower(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(digits[u >> 4]);
    out.push_back(digits[u & 0x0f]);
  }
  return out;
}

// Empty on a digest failure, which makes answerDigestChallenge report ProxyChallengeUnanswerable;
// otherwise 32 hex digits for MD5 (16 bytes) or 64 for SHA-256.
std::string hashHex(DigestHash hash, std::string_view data) {
  const EVP_MD* md = hash == DigestHash::Sha256 ? EVP_sha256() : EVP_md5();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) {
    clearOpenSslErrors();
    return {};
  }
  return hexLower(std::string_view(reinterpret_cast<const char*>(out), length));
}

// Visible ASCII except the listed separators, so spaces, tabs, control bytes, DEL and bytes above
// 0x7e all end a token.
bool isTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// Reads the challenge left to right; every call takes what it read from the front of `rest`.
class ChallengeScanner {
 public:
  explicit ChallengeScanner(std::string_view text) : rest_(text) {}

  void skipSpaces() {
    while (!rest_.empty() && isSpace(rest_.front())) rest_.remove_prefix(1);
  }
  void skipSpacesAndCommas() {
    while (!rest_.empty() && (isSpace(rest_.front()) || rest_.front() == ',')) rest_.remove_prefix(1);
  }
  std::string_view token() {
    std::size_t n = 0;
    while (n < rest_.size() && isTokenChar(rest_[n])) ++n;
    const std::string_view word = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return word;
  }
  // The next character after spaces, without taking it; 0 at the end.
  char peekAfterSpaces() {
    skipSpaces();
    return rest_.empty() ? '\0' : rest_.front();
  }
  bool take(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }
  // A quoted string after its opening quote, escapes undone; false when it is not closed.
  bool quotedRest(std::string& value) {
    while (!rest_.empty()) {
      char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') return true;
      // A backslash keeps the next character literally, so an escaped quote does not close the
      // string; a backslash as the last character counts as unclosed.
      if (c == '\\') {
        if (rest_.empty()) return false;
        c = rest_.front();
        rest_.remove_prefix(1);
      }
      value.push_back(c);
    }
    return false;
  }
  bool atEnd() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }
  void restore(std::string_view rest) { rest_ = rest; }

 private:
  std::string_view rest_;
};

}  // namespace

std::optional<std::map<std::string, std::string>> digestParameters(std::string_view challenge) {
  std::map<std::string, std::string> parameters;
  ChallengeScanner scan(challenge);
  scan.skipSpaces();
  // The scheme word, when the text starts with one (a word not followed by "=").
  const std::string_view start = scan.rest();
  // For Digest realm="x" the word Digest is followed by r, so it stays consumed as the scheme; for
  // realm="x" alone the word is a name, and the scan goes back to start.
  if (!scan.token().empty() && scan.peekAfterSpaces() == '=') scan.restore(start);
  while (true) {
    scan.skipSpacesAndCommas();
    if (scan.atEnd()) break;
    const std::string_view name = scan.token();
    // Something other than a token where a name is due, such as a stray quote, makes the whole
    // challenge unreadable.
    if (name.empty()) return std::nullopt;
    // A word without "=" is the scheme of the next challenge in the same header.
    if (scan.peekAfterSpaces() != '=') break;
    (void)scan.take('=');
    scan.skipSpaces();
    std::string value;
    if (scan.take('"')) {
      if (!scan.quotedRest(value)) return std::nullopt;
    } else {
      // An unquoted value is one token and may be empty, as in a=,b=1 where a maps to an empty
      // string.
      value = std::string(scan.token());
    }
    // Lower-casing lets answerDigestChallenge look up "nonce" or "qop" whatever case the proxy
    // used.
    parameters[lowerCase(name)] = std::move(value);
  }
  return parameters;
}

std::string digestResponse(DigestHash hash, std::string_view user, std::string_view realm, std::string_view password,
                           std::string_view nonce, std::string_view nc, std::string_view cnonce,
                           std::string_view method, std::string_view uri) {
  std::string a1;
  a1.append(user).append(":").append(realm).append(":").append(password);
  std::string ha1 = hashHex(hash, a1);
  // The plain user:realm:password text is wiped as soon as its hash exists.
  secureWipe(a1);
  std::string a2;
  a2.append(method).append(":").append(uri);
  const std::string ha2 = hashHex(hash, a2);
  std::string all;
  all.append(ha1).append(":").append(nonce).append(":").append(nc).append(":").append(cnonce).append(":auth:").append(ha2);
  secureWipe(ha1);
  std::string response = hashHex(hash, all);
  secureWipe(all);
  return response;
}

namespace {

// Wraps the value in double quotes and puts a backslash before each quote or backslash inside, the
// reverse of quotedRest.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// qop is a list ("auth,auth-int"); a value that begins with "auth" is taken as offering it, too.
bool offersAuth(std::string_view qop) { return qop.compare(0, 4, "auth") == 0 || listHasWord(qop, "auth"); }

}  // namespace

DigestAnswer answerDigestChallenge(const DigestParameters& challenge, std::string_view user,
                                   std::string_view password, std::string_view uri, std::string_view cnonce) {
  // Pointer into the challenge map, null when the parameter is absent.
  const auto value = [&](const char* name) -> const std::string* {
    const auto it = challenge.find(name);
    return it == challenge.end() ? nullptr : &it->second;
  };
  DigestAnswer answer;
  const std::string* algorithm = value("algorithm");
  DigestHash hash = DigestHash::Md5;
  // An absent or empty algorithm means MD5; only the names MD5 and SHA256 are accepted, in any
  // letter case.
  if (algorithm != nullptr && !algorithm->empty()) {
    if (equalsIgnoringCase(*algorithm, "SHA256")) {
      hash = DigestHash::Sha256;
    } else if (!equalsIgnoringCase(*algorithm, "MD5")) {
      answer.code = TransportCode::ProxyDigestAlgorithm;
      return answer;
    }
  }
  const std::string* nonce = value("nonce");
  const std::string* qop = value("qop");
  // An empty cnonce is what digestClientNonce returns when the generator fails.
  if (nonce == nullptr || nonce->empty() || qop == nullptr || !offersAuth(*qop) || cnonce.empty()) {
    answer.code = TransportCode::ProxyChallengeUnanswerable;
    return answer;
  }
  const std::string* realmValue = value("realm");
  // Without a realm the empty realm is hashed and sent as realm="".
  const std::string realm = realmValue != nullptr ? *realmValue : std::string();
  const std::string response =
      digestResponse(hash, user, realm, password, *nonce, kNonceCount, cnonce, "CONNECT", uri);
  if (response.empty()) {
    answer.code = TransportCode::ProxyChallengeUnanswerable;
    return answer;
  }
  std::string& out = answer.authorization;
  out = "username=" + quoted(user) + ", realm=" + quoted(realm) + ", nonce=" + quoted(*nonce) +
        ", uri=" + quoted(uri) + ", cnonce=" + quoted(cnonce) + ", nc=" + std::string(kNonceCount) +
        ", qop=auth, response=" + quoted(response);
  // The algorithm is echoed unquoted exactly as the proxy wrote it; opaque is echoed whenever
  // present, even when empty.
  if (algorithm != nullptr && !algorithm->empty()) out += ", algorithm=" + *algorithm;
  if (const std::string* opaque = value("opaque")) out += ", opaque=" + quoted(*opaque);
  return answer;
}

std::string digestClientNonce() {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof(random)) != 1) {
    clearOpenSslErrors();
    return {};
  }
  return hexLower(std::string_view(reinterpret_cast<const char*>(random), sizeof(random)));
}

}  // namespace sorvimend
