/*
 * Checks that a vote container holds the ballot that the voter's randomness produces.
 * VoteVerifier::open loads the election's ElGamal key pair once, keeps the group numbers p, g and
 * y, derives q, and fixes the ballot entry name; every later check reads these values and never
 * changes them. For each request, verify finds the ballot entry in the ZIP archive, decrypts it
 * with the secret key, re-encrypts the plaintext with the given randomness and compares the result
 * with the ballot's ciphertext pair. verifyStored first loads a container from the state folder by
 * vote id. The decrypted plaintext is handed back only on a match.
 */
#include "tools/demo-service/vote_verifier.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <rapidjson/document.h>

#include "tools/demo-service/der_reader.h"
#include "tools/demo-service/election.h"
#include "tools/demo-service/state_folder.h"
#include "tools/demo-service/zip_reader.h"
#include "util/base64.h"
#include "util/bytes.h"

namespace sorvimend::demo {
namespace {

// Builds the result that every input failure of verify and verifyStored returns: outcome BadInput
// with the reason as its problem text, and every other member left at its default.
Verification badInput(std::string problem) {
  Verification v;
  v.outcome = VerifyOutcome::BadInput;
  v.problem = std::move(problem);
  return v;
}

// Positive INTEGER only, as in the key and the ciphertext.
BignumPtr readInteger(std::string_view& input) {
  // Reads one DER element from the front of input and moves input past it, so calls in a row walk
  // a SEQUENCE's members. It returns null for a missing element, another tag, empty content, or a
  // first byte with the top bit set, which DER uses for negative numbers. For example, content 00
  // FF gives 255, while content FF is refused.
  auto element = readDer(input);
  if (!element || element->tag != kDerInteger || element->content.empty()) return nullptr;
  if (static_cast<std::uint8_t>(element->content[0]) & 0x80) return nullptr;
  return BignumPtr(BN_bin2bn(asUnsigned(element->content), static_cast<int>(element->content.size()), nullptr));
}

// p, g and y of the election's SubjectPublicKeyInfo; false when the layout is not the one the
// secret key code accepts.
bool readPublicNumbers(std::string_view spki, BignumPtr& p, BignumPtr& g, BignumPtr& y) {
  // The expected layout is SEQUENCE { SEQUENCE { ElGamal OID, SEQUENCE { p, g } }, BIT STRING {
  // unused-bit count, SEQUENCE { y } } }, with nothing after the algorithm and the bit string.
  auto outer = readOnlyDer(spki, kDerSequence);
  if (!outer) return false;
  std::string_view rest = *outer;
  auto algorithm = readDer(rest);
  auto bits = readDer(rest);
  if (!algorithm || algorithm->tag != kDerSequence || !bits || bits->tag != kDerBitString || !rest.empty())
    return false;
  std::string_view alg = algorithm->content;
  // The algorithm SEQUENCE must begin with the full DER encoding of the ElGamal OID; what follows
  // the OID is read as the parameter SEQUENCE holding p and g.
  if (alg.substr(0, kElGamalOidDer.size()) != kElGamalOidDer) return false;
  alg.remove_prefix(kElGamalOidDer.size());
  auto params = readOnlyDer(alg, kDerSequence);
  if (!params) return false;
  std::string_view paramRest = *params;
  p = readInteger(paramRest);
  g = readInteger(paramRest);
  // The first content byte of a BIT STRING counts its unused bits, and only 0 is accepted; the
  // bytes after it are parsed as the SEQUENCE holding y, and nothing may follow y.
  if (!p || !g || bits->content.empty() || bits->content[0] != 0) return false;
  auto pub = readOnlyDer(bits->content.substr(1), kDerSequence);
  if (!pub) return false;
  std::string_view pubRest = *pub;
  y = readInteger(pubRest);
  return y && pubRest.empty();
}

// a and b of a ballot ciphertext (DER ELGAMAL_CIPHER).
bool readCiphertext(std::string_view cipherDer, BignumPtr& a, BignumPtr& b) {
  // The ciphertext layout is SEQUENCE { SEQUENCE { ElGamal OID }, SEQUENCE { a, b } }. Unlike the
  // public key, the algorithm SEQUENCE must hold exactly the OID and no parameters.
  auto outer = readOnlyDer(cipherDer, kDerSequence);
  if (!outer) return false;
  std::string_view rest = *outer;
  auto alg = readDer(rest);
  auto inner = readDer(rest);
  if (!alg || alg->tag != kDerSequence || alg->content != kElGamalOidDer || !inner || inner->tag != kDerSequence ||
      !rest.empty())
    return false;
  std::string_view pair = inner->content;
  a = readInteger(pair);
  b = readInteger(pair);
  return a && b && pair.empty();
}

// Only the canonical form the program writes: the standard alphabet, "=" padding, no line
// breaks, no stray characters and no unused bits set. The lenient decoder alone would read
// almost any text as some number.
bool decodeRandomness(std::string_view text, std::string& bytes) {
  // Canonical form is tested by a round trip: decode leniently, encode again as one line, and
  // require identical text, so any other spelling of the same bytes is refused. Empty text
  // round-trips to itself, so it is refused on its own. On refusal the decoded bytes are wiped, so
  // the caller keeps nothing of them.
  bytes = base64Decode(text);
  std::string again = base64EncodeLine(bytes);
  const bool canonical = !text.empty() && again == text;
  secureWipe(again);
  if (!canonical) secureWipe(bytes);
  return canonical;
}

// Returns the member's C string when it exists and is a string. It returns null when the member is
// absent or has another type, which open treats as missing. The pointer is owned by the document.
const char* textMember(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : nullptr;
}

}  // namespace

// Each failure sets problem and returns null, so a verifier leaves here only when the config, both
// key files, the key pair, its election id and the public numbers have all been accepted.
std::unique_ptr<VoteVerifier> VoteVerifier::open(const std::string& electionDir, std::string& problem) {
  rapidjson::Document config;
  if (!readElectionConfig(electionDir, config, problem)) return nullptr;
  // The four members are looked up in a chain, each only if the one before it was a string, so a
  // null secretName means at least one of the four is missing or is not a string.
  const char* electionId = textMember(config, "electionId");
  const char* questionId = electionId ? textMember(config, "questionId") : nullptr;
  const char* publicName = questionId ? textMember(config, "electionPublicKey") : nullptr;
  const char* secretName = publicName ? textMember(config, "electionSecretKey") : nullptr;
  if (!secretName) {
    problem = electionDir + "/election.json: electionId, questionId, electionPublicKey and electionSecretKey needed";
    return nullptr;
  }
  auto path = [&](const char* name) { return electionFile(electionDir, name); };
  const auto publicDer = readFile(path(publicName));
  if (!publicDer) {
    problem = "cannot read the election public key " + path(publicName);
    return nullptr;
  }
  auto secretHex = readFile(path(secretName));
  if (!secretHex) {
    problem = "cannot read the election secret key " + path(secretName);
    return nullptr;
  }

  auto verifier = std::make_unique<VoteVerifier>(OpenTag{});
  verifier->secretKey_ = ElGamalSecretKey::load(*publicDer, *secretHex);
  // The secret key's hex text is wiped right after the load, whether or not the load worked.
  secureWipe(*secretHex);
  if (!verifier->secretKey_) {
    problem = "the election key pair does not load or does not match";
    return nullptr;
  }
  // The key pair carries its own election id, which must equal the config's electionId.
  if (verifier->secretKey_->electionId() != electionId) {
    problem = "the election key belongs to election " + verifier->secretKey_->electionId() + ", not " + electionId;
    return nullptr;
  }
  if (!readPublicNumbers(*publicDer, verifier->p_, verifier->g_, verifier->y_)) {
    problem = "the election public key is not an ElGamal SubjectPublicKeyInfo";
    return nullptr;
  }
  // q = (p - 1) / 2, computed on a copy of p by subtracting one and shifting right one bit; for p
  // = 23 this gives q = 11. q bounds the randomness and, in reencrypts, tells residues from
  // non-residues.
  verifier->q_.reset(BN_dup(verifier->p_.get()));
  if (!verifier->q_ || !BN_sub_word(verifier->q_.get(), 1) || !BN_rshift1(verifier->q_.get(), verifier->q_.get())) {
    problem = "out of memory";
    return nullptr;
  }
  // This is the ballot's entry name inside the container; for example, election E1 and question Q1
  // give E1.Q1.ballot.
  verifier->ballotName_ = std::string(electionId) + "." + questionId + ".ballot";
  return verifier;
}

Verification VoteVerifier::verify(std::string_view archive, std::string_view randomnessBase64) const {
  // The checks run in this order: the archive parses, it holds the ballot entry, the entry
  // decrypts and parses as a ciphertext pair, and the randomness is canonical and in range. Only
  // then is the re-encryption compared.
  const ZipResult zip = readZip(archive);
  if (!zip.problem.empty()) return badInput("the container is unreadable: " + zip.problem);
  const ZipEntry* ballot = nullptr;
  // The loop does not stop at a match, so when several entries share the ballot name, the last one
  // is checked; directory entries are skipped.
  for (const ZipEntry& entry : zip.entries) {
    if (!entry.directory && entry.name == ballotName_) ballot = &entry;
  }
  if (!ballot) return badInput("the container holds no ballot " + ballotName_);
  BignumPtr a, b;
  // Both the decryption and the (a, b) pair are needed, the plaintext for re-encryption and the
  // pair for comparison, and either failing gives the same answer.
  auto plaintext = secretKey_->decrypt(ballot->content);
  if (!plaintext || !readCiphertext(ballot->content, a, b))
    return badInput("the ballot does not decrypt under the election key");

  std::string rBytes;
  if (!decodeRandomness(randomnessBase64, rBytes)) {
    secureWipe(*plaintext);
    return badInput("the randomness is not Base64 (standard alphabet, \"=\" padding, one line)");
  }
  // The randomness bytes are read as an unsigned big-endian number.
  SecretBignumPtr r(BN_bin2bn(asUnsigned(rBytes), static_cast<int>(rBytes.size()), nullptr));
  secureWipe(rBytes);
  // Zero and any value at or above q are refused; with q = 11, for example, the value 11 is
  // refused and 10 is accepted.
  if (!r || BN_is_zero(r.get()) || BN_cmp(r.get(), q_.get()) >= 0) {
    secureWipe(*plaintext);
    return badInput("the randomness is out of range (1 to q - 1)");
  }

  Verification result;
  // reencrypts supplies the outcome and any problem text; Mismatch means that this randomness does
  // not produce this ballot.
  result.outcome = reencrypts(*plaintext, r.get(), a.get(), b.get(), result.problem);
  // Whoever holds the wrong randomness learns nothing of the vote.
  if (result.outcome == VerifyOutcome::Verified) {
    result.plaintext = std::move(*plaintext);
  } else {
    secureWipe(*plaintext);
  }
  return result;
}

VerifyOutcome VoteVerifier::reencrypts(const std::string& plaintext, const BIGNUM* r, const BIGNUM* a, const BIGNUM* b,
                                       std::string& problem) const {
  // The plaintext goes into the group exactly as the voter's program put it there: the padded
  // block if it is a quadratic residue, p minus the block if not.
  const int k = BN_num_bytes(p_.get());
  // k is the byte length of p. The padding is k - 3 - n bytes of FF for an n-byte plaintext, so
  // the block is always exactly k bytes and n can be at most k - 3. For k = 256 and n = 10, the
  // padding is 243 bytes.
  if (k < 3 || plaintext.size() > static_cast<std::size_t>(k - 3)) {
    problem = "the plaintext does not fit the election key";
    return VerifyOutcome::BadInput;
  }
  std::string block = std::string("\x00\x01", 2) +
                      std::string(static_cast<std::size_t>(k) - 3 - plaintext.size(), '\xFF') + '\0' + plaintext;
  SecretBignumPtr m(BN_bin2bn(asUnsigned(block), static_cast<int>(block.size()), nullptr));
  secureWipe(block);
  BnCtxPtr ctx(BN_CTX_new());
  SecretBignumPtr s(BN_new());
  BignumPtr pMinusOne(BN_dup(p_.get()));
  BignumPtr expectA(BN_new());
  SecretBignumPtr yr(BN_new());
  SecretBignumPtr expectB(BN_new());
  // problem is set in advance for the allocation and arithmetic failures below, and it is cleared
  // only after every step has succeeded.
  problem = "out of memory";
  // s = m^q mod p is Euler's criterion for the odd prime p: it gives 1 when m is a quadratic
  // residue and p - 1 when it is not.
  if (!m || !ctx || !s || !pMinusOne || !expectA || !yr || !expectB || !BN_sub_word(pMinusOne.get(), 1) ||
      !BN_mod_exp(s.get(), m.get(), q_.get(), p_.get(), ctx.get()))
    return VerifyOutcome::BadInput;
  // A non-residue is replaced by p - m, the same mapping the encoder applied; any value of s other
  // than 1 or p - 1 leaves no encoding.
  if (BN_cmp(s.get(), pMinusOne.get()) == 0) {
    if (!BN_sub(m.get(), p_.get(), m.get())) return VerifyOutcome::BadInput;
  } else if (!BN_is_one(s.get())) {
    problem = "the plaintext has no encoding in the election group";
    return VerifyOutcome::BadInput;
  }
  // Re-encryption with the voter's r gives the expected pair a = g^r mod p and b = m * y^r mod p;
  // both must equal the ballot's pair for the outcome to be Verified.
  if (!BN_mod_exp(expectA.get(), g_.get(), r, p_.get(), ctx.get()) ||
      !BN_mod_exp(yr.get(), y_.get(), r, p_.get(), ctx.get()) ||
      !BN_mod_mul(expectB.get(), m.get(), yr.get(), p_.get(), ctx.get()))
    return VerifyOutcome::BadInput;
  problem.clear();
  return BN_cmp(expectA.get(), a) == 0 && BN_cmp(expectB.get(), b) == 0 ? VerifyOutcome::Verified
                                                                        : VerifyOutcome::Mismatch;
}

Verification VoteVerifier::verifyStored(const std::string& stateDir, const std::string& voteId,
                                        std::string_view randomnessBase64) const {
  namespace fs = std::filesystem;
  // The id is checked before it becomes part of a path; the allowed characters include no path
  // separator or dot.
  if (!isVoteId(voteId)) return badInput("a vote id is 1 to 64 letters, digits, '-' or '_'");
  const fs::path file = containerFile(stateDir, voteId);
  std::error_code ec;
  // A missing file, a directory and a failed status check all give the same "no stored vote"
  // answer.
  if (!fs::is_regular_file(file, ec)) return badInput("no stored vote " + voteId + " (no " + file.string() + ")");
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return badInput("cannot read " + file.string() + ": " + ec.message());
  // The size is checked before the read, so an oversized file is never loaded into memory.
  if (size > kMaxContainerBytes) return badInput(file.string() + " is too large to be a vote container");
  const auto archive = readFile(file.string());
  if (!archive) return badInput("cannot read " + file.string());
  return verify(*archive, randomnessBase64);
}

// Makes a plaintext printable: byte 0x1F becomes '|', other control bytes and 0x7F become \xNN
// escapes, and bytes from 0x80 up are kept as they are only when the whole text is valid UTF-8.
// For example, 'A', 0x1F, 'B', 0x0A gives A|B\x0A.
std::string shownPlaintext(std::string_view plaintext) {
  const bool utf8 = isUtf8(plaintext);
  std::string out;
  for (char c : plaintext) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1F) {
      out.push_back('|');
    } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
      // Five chars hold a four-character escape such as \x0A plus its terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace sorvimend::demo
