/*
 * Answers the voting application's requests for one loaded election by simulating the ID-card TLS
 * login, the Mobile-ID and Smart-ID providers, and the storage of votes. handle checks the OS
 * parameter, takes the mutex and dispatches by method, so each handler runs alone over the shared
 * maps sessions_, tokens_, provider_ and voted_. A phone login runs Authenticate and then polls
 * AuthenticateStatus until it gets an AuthToken. That token then opens VoterChoices,
 * GetCertificate or GetCertificateChoice with its status, Sign with SignStatus, and Vote. A card
 * login needs only the verified client certificate for VoterChoices and Vote. Vote checks the
 * container, decrypts the ballot, builds the OCSP and time-stamp evidence and records the vote in
 * the state folder.
 */
#include "tools/demo-service/service.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <openssl/rand.h>

#include "tools/demo-service/container_check.h"
#include "tools/demo-service/state_folder.h"
#include "tools/demo-service/vote_store.h"
#include "util/base64.h"
#include "util/cert_set.h"
#include "util/openssl_error.h"

namespace sorvimend::demo {
namespace {

constexpr const char* kBadRequest = "BAD_REQUEST";
constexpr const char* kUnauthenticated = "UNAUTHENTICATED";

// Each random byte becomes two lowercase hex digits, so 12 bytes give 24 characters; the byte 0xA7
// gives "a7". The result is empty when the random generator fails.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) return {};
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : raw) {
    out.push_back(digits[(static_cast<unsigned char>(c) >> 4) & 0xF]);
    out.push_back(digits[static_cast<unsigned char>(c) & 0xF]);
  }
  return out;
}

// Encodes the random bytes as one base64 line, so 32 bytes give 44 characters; the result is empty
// when the random generator fails.
std::string randomBase64(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) return {};
  return base64EncodeLine(raw);
}

// Returns a pointer into the request's parameter map, or nullptr when the parameter is absent, so
// that callers can tell a missing parameter from an empty one.
const std::string* param(const Request& r, const char* name) {
  auto it = r.params.find(name);
  return it == r.params.end() ? nullptr : &it->second;
}

// The personal code in a voter certificate's subject serialNumber ("PNOEE-38001010008").
std::string personalCodeOf(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  // Only the first serialNumber entry is read; a subject without one yields the empty code.
  const int index = X509_NAME_get_index_by_NID(subject, NID_serialNumber, -1);
  if (index < 0) return {};
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                   static_cast<std::size_t>(ASN1_STRING_length(value)));
  constexpr std::string_view prefix = "PNOEE-";
  // This tests whether the text starts with the prefix, so "PNOEE-38001010008" gives "38001010008"
  // and any other country or type prefix gives the empty string.
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
}

// The simulated phone signs a digest: PKCS #1 v1.5 with DigestInfo for RSA, r || s for ECDSA.
std::string phoneSignature(const Signer& signer, const std::string& digest) {
  EVP_PKEY* key = signer.key.get();
  // The digest is already computed, so it is signed as it stands; setting SHA-256 as the signature
  // digest makes the RSA padding wrap it in the SHA-256 DigestInfo.
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  std::size_t length = 0;
  std::string sig;
  const bool rsa = EVP_PKEY_base_id(key) == EVP_PKEY_RSA;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      (rsa && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, asUnsigned(digest), digest.size()) != 1) {
    // The error queue is emptied so that a failed signature leaves no stale OpenSSL errors for
    // later calls in the same thread.
    clearOpenSslErrors();
    return {};
  }
  // The first EVP_PKEY_sign call only reported the largest possible length; the second call signs
  // and may shrink it, which is why the string is resized again afterwards.
  sig.resize(length);
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &length, asUnsigned(digest),
                    digest.size()) != 1) {
    clearOpenSslErrors();
    return {};
  }
  sig.resize(length);
  if (rsa) return sig;
  // ECDSA comes out DER-encoded and is turned into fixed-width r followed by s. Each half is the
  // key size rounded up to whole bytes: 32 for a 256-bit key, giving 64 bytes, and (521+7)/8 = 66
  // for P-521, giving 132 bytes. BN_bn2binpad pads the short values with leading zeros.
  const unsigned char* p = asUnsigned(sig);
  EcdsaSigPtr ecdsa(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size())));
  if (!ecdsa) return {};
  const int half = (EVP_PKEY_get_bits(key) + 7) / 8;
  std::string raw(static_cast<std::size_t>(2 * half), '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(ecdsa.get()), out, half) != half ||
      BN_bn2binpad(ECDSA_SIG_get0_s(ecdsa.get()), out + half, half) != half)
    return {};
  return raw;
}

X509* issuerOf(const Election& election, X509* cert) {
  // Returns the first configured issuer that X509_check_issued accepts for the certificate, and
  // nullptr when none of them does.
  for (const auto& issuer : election.issuers)
    if (X509_check_issued(issuer.get(), cert) == X509_V_OK) return issuer.get();
  return nullptr;
}

const char* meansName(int means) {
  // Indexed directly by the numeric value of Means that record passes in, so the value must be 0,
  // 1 or 2.
  static const char* const names[] = {"tls", "mid", "smartid"};
  return names[means];
}

}  // namespace

// polls is the number of POLL replies a provider session gives before its result.
Service::Service(const Election& election, std::string stateDir, int polls)
    : election_(election), stateDir_(std::move(stateDir)), polls_(polls) {}

// Creates the containers folder and opens votes.jsonl for appending, which creates the file if it
// is missing, so that an unwritable state folder is reported at start rather than on the first
// vote.
bool Service::openState(std::string& problem) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(stateDir_) / "containers", ec);
  if (ec) {
    problem = "cannot create " + stateDir_ + "/containers: " + ec.message();
    return false;
  }
  std::ofstream log(stateDir_ + "/votes.jsonl", std::ios::app);
  if (!log) {
    problem = "cannot write " + stateDir_ + "/votes.jsonl";
    return false;
  }
  return true;
}

std::string Service::handle(const Request& request, const Peer& peer) {
  // Every request of the application carries the operating-system description first.
  if (!param(request, "OS")) return errorReply(kBadRequest);
  const std::string& m = request.method;
  // Every handler reads and changes the shared session, token, provider and vote maps, so all of
  // them run under this one lock. Unknown methods fall through to BAD_REQUEST.
  std::lock_guard<std::mutex> lock(mutex_);
  if (m == "VoterChoices") return voterChoices(request, peer);
  if (m == "Authenticate") return authenticate(request);
  if (m == "AuthenticateStatus") return status(request, Purpose::Authentication);
  if (m == "GetCertificate") return getCertificate(request);
  if (m == "GetCertificateChoice") return getCertificateChoice(request);
  if (m == "GetCertificateChoiceStatus") return status(request, Purpose::CertificateChoice);
  if (m == "Sign") return sign(request);
  if (m == "SignStatus") return status(request, Purpose::Signing);
  if (m == "Vote") return vote(request, peer);
  return errorReply(kBadRequest);
}

std::string Service::cardHolder(const Peer& peer, std::string& error) const {
  if (peer.clientCertificate.empty()) {
    error = kUnauthenticated;
    return {};
  }
  X509Ptr cert = certificateFromDer(peer.clientCertificate);
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  // The certificate must chain to the voters' CAs and must be valid for TLS client authentication.
  const bool chained = cert && ctx &&
                       X509_STORE_CTX_init(ctx.get(), election_.voterCas.get(), cert.get(), nullptr) == 1 &&
                       X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_CLIENT) == 1 &&
                       X509_verify_cert(ctx.get()) == 1;
  clearOpenSslErrors();
  const std::string code = chained ? personalCodeOf(cert.get()) : std::string();
  // A certificate that fails the chain and one that has no PNOEE serial number both give
  // BAD_CERTIFICATE. A valid code is returned even for a person who is not in the voter list, so
  // callers look the voter up themselves.
  if (code.empty()) error = "BAD_CERTIFICATE";
  return code;
}

Service::Session* Service::ticketSession(const Request& r, std::string& error) {
  const std::string* token = param(r, "AuthToken");
  const std::string* sessionId = param(r, "SessionID");
  if (!token || !sessionId) {
    error = kBadRequest;
    return nullptr;
  }
  // The token must belong to the SessionID that is sent with it. Tokens are created only in
  // status, for a session that already exists, which is what makes the at lookup hold.
  auto t = tokens_.find(*token);
  if (t == tokens_.end() || t->second != *sessionId) {
    error = kUnauthenticated;
    return nullptr;
  }
  return &sessions_.at(t->second);
}

std::string Service::startProvider(const std::string& sessionId, Purpose purpose, std::string hash) {
  std::string code;
  // Draws again until the code is unused. Only signing passes a hash, which SignStatus later
  // signs.
  do {
    code = randomHex(12);
  } while (provider_.count(code));
  provider_[code] = ProviderSession{sessionId, purpose, 0, std::move(hash)};
  return code;
}

std::string Service::choicesReply(const Session& session, const Voter& voter, bool withSessionId) const {
  ReplyBuilder result;
  if (withSessionId) result.add("SessionID", session.id);
  result.add("Choices", voter.district).add("List", base64EncodeLine(election_.choices.at(voter.district)));
  // The vote is reported as Voted when the scenario says so or when a vote from this personal code
  // was accepted while this service was running. The district must have a choices document, or at
  // throws.
  if (voter.scenario == Scenario::VotedBefore || voted_.count(voter.personalCode)) result.addBool("Voted", true);
  return result.text();
}

std::string Service::voterChoices(const Request& r, const Peer& peer) {
  const std::string* method = param(r, "AuthMethod");
  if (!method) return errorReply(kBadRequest);
  std::string error;
  if (*method == "tls") {
    const std::string code = cardHolder(peer, error);
    if (code.empty()) return errorReply(error);
    auto voter = election_.voters.find(code);
    if (voter == election_.voters.end() || voter->second.scenario == Scenario::Ineligible)
      return errorReply("INELIGIBLE_VOTER");
    // Each card request for choices opens a new Card session. Vote later requires this session's
    // id together with a certificate that carries the same personal code.
    Session session{randomHex(16), code, Means::Card, {}, {}, {}};
    const std::string reply = choicesReply(session, voter->second, true);
    sessions_[session.id] = std::move(session);
    return reply;
  }
  if (*method != "ticket") return errorReply(kBadRequest);
  Session* session = ticketSession(r, error);
  if (!session) return errorReply(error);
  // A ticket session exists only for a voter found by authenticate, so this lookup holds.
  const Voter& voter = election_.voters.at(session->personalCode);
  if (voter.scenario == Scenario::Ineligible) return errorReply("INELIGIBLE_VOTER");
  return choicesReply(*session, voter, true);
}

std::string Service::authenticate(const Request& r) {
  const std::string* phone = param(r, "phoneno");
  const std::string* idcode = param(r, "idcode");
  const std::string* identifier = param(r, "Identifier");
  Means means;
  const std::string* code;
  // Mobile-ID sends phoneno and idcode and Smart-ID sends Identifier; any other mix, including all
  // three or none, is refused.
  if (phone && idcode && !identifier) {
    means = Means::MobileId;
    code = idcode;
  } else if (identifier && !phone && !idcode) {
    means = Means::SmartId;
    code = identifier;
  } else {
    return errorReply(kBadRequest);
  }
  const char* notUser = means == Means::MobileId ? "MID_NOT_USER" : "SMARTID_ACCOUNT";
  auto voter = election_.voters.find(*code);
  // An unknown code, the NotUser scenario or, for Mobile-ID, a phone that differs from the voter's
  // all give the provider's not-user error.
  if (voter == election_.voters.end() || voter->second.scenario == Scenario::NotUser ||
      (means == Means::MobileId && voter->second.phone != *phone))
    return errorReply(notUser);
  Session session{randomHex(16), *code, means, {}, {}, {}};
  const std::string sessionCode = startProvider(session.id, Purpose::Authentication);
  const std::string reply = ReplyBuilder()
                                .add("SessionID", session.id)
                                .add("SessionCode", sessionCode)
                                .add("Challenge", randomBase64(32))
                                .text();
  sessions_[session.id] = std::move(session);
  return reply;
}

std::string Service::status(const Request& r, Purpose purpose) {
  const std::string* code = param(r, "SessionCode");
  const std::string* sessionId = param(r, "SessionID");
  if (!code || !sessionId) return errorReply(kBadRequest);
  auto it = provider_.find(*code);
  if (it == provider_.end() || it->second.sessionId != *sessionId || it->second.purpose != purpose)
    return errorReply(kBadRequest);
  ProviderSession& ps = it->second;
  Session& session = sessions_.at(ps.sessionId);
  const Voter& voter = election_.voters.at(session.personalCode);
  const bool mid = session.means == Means::MobileId;

  // Cancelling scenarios ignore polls_. The first two status calls answer POLL and the third
  // answers cancelled and ends the provider session.
  const bool cancels = (purpose == Purpose::Authentication && voter.scenario == Scenario::AuthCancelled) ||
                       (purpose == Purpose::Signing && voter.scenario == Scenario::SignCancelled);
  if (cancels && ps.pollsDone >= 2) {
    provider_.erase(it);
    return errorReply(mid ? "MID_CANCELED" : "SMARTID_CANCELED");
  }
  // With polls_ = 2, the first two calls answer POLL (pollsDone goes 0→1, then 1→2) and the third
  // gives the result.
  if (cancels || ps.pollsDone < polls_) {
    ++ps.pollsDone;
    return ReplyBuilder().add("Status", "POLL").text();
  }

  ReplyBuilder result;
  result.add("Status", "OK");
  if (purpose == Purpose::Authentication) {
    std::string token;
    do {
      // 24 random bytes give a 48-digit token, drawn again until it is unused. The token is bound
      // to the session both ways.
      token = randomHex(24);
    } while (tokens_.count(token));
    session.authToken = token;
    tokens_[token] = session.id;
    result.add("GivenName", voter.givenName)
        .add("Surname", voter.surname)
        .add("PersonalCode", voter.personalCode)
        .add("AuthToken", token);
  } else if (purpose == Purpose::CertificateChoice) {
    // The Smart-ID certificate is stored as the session's issued certificate, which Sign requires
    // and Vote compares with the signer. The DataToken must come back with Sign.
    session.issuedCertificate = certificateDer(voter.smartIdSigner->certificate.get());
    session.dataToken = randomHex(16);
    result.add("Certificate", base64EncodeLine(session.issuedCertificate)).add("DataToken", session.dataToken);
  } else {
    const Signer& signer = mid ? *voter.midSigner : *voter.smartIdSigner;
    // The digest stored by sign is signed, or an altered one when the signature forgery is on, and
    // the key is the one for the means of this session.
    const std::string signature =
        phoneSignature(signer, forgeries_.count(Forgery::Signature) ? otherDigest(ps.hash) : ps.hash);
    if (signature.empty()) return errorReply(mid ? "MID_GENERAL" : "SMARTID_GENERAL");
    result.add("Signature", base64EncodeLine(signature));
  }
  // The provider session ends with its result, so repeating the same SessionCode gets BAD_REQUEST.
  provider_.erase(it);
  return result.text();
}

std::string Service::getCertificate(const Request& r) {
  std::string error;
  Session* session = ticketSession(r, error);
  if (!session) return errorReply(error);
  const std::string* phone = param(r, "PhoneNo");
  const Voter& voter = election_.voters.at(session->personalCode);
  // Only a Mobile-ID session whose PhoneNo matches the voter's phone gets the certificate, and
  // that certificate becomes the one Vote expects as signer.
  if (!phone || session->means != Means::MobileId || *phone != voter.phone) return errorReply(kBadRequest);
  session->issuedCertificate = certificateDer(voter.midSigner->certificate.get());
  return ReplyBuilder().add("Certificate", base64EncodeLine(session->issuedCertificate)).text();
}

std::string Service::getCertificateChoice(const Request& r) {
  std::string error;
  Session* session = ticketSession(r, error);
  if (!session) return errorReply(error);
  if (session->means != Means::SmartId) return errorReply(kBadRequest);
  const std::string code = startProvider(session->id, Purpose::CertificateChoice);
  return ReplyBuilder().add("SessionID", session->id).add("SessionCode", code).text();
}

std::string Service::sign(const Request& r) {
  std::string error;
  Session* session = ticketSession(r, error);
  if (!session) return errorReply(error);
  const std::string* hash = param(r, "Hash");
  const std::string* hashType = param(r, "HashType");
  // A certificate must already have been issued to this session, through GetCertificate or
  // GetCertificateChoiceStatus.
  if (!hash || !hashType || *hashType != "SHA256" || session->issuedCertificate.empty())
    return errorReply(kBadRequest);
  const std::string digest = base64Decode(*hash);
  // The hash must decode to exactly 32 bytes and encode back to the very text sent, so each digest
  // is accepted in one spelling only.
  if (digest.size() != 32 || base64EncodeLine(digest) != *hash) return errorReply(kBadRequest);
  const Voter& voter = election_.voters.at(session->personalCode);
  if (session->means == Means::MobileId) {
    const std::string* phone = param(r, "PhoneNo");
    // Mobile-ID must send its phone and no DataToken, while Smart-ID must send the DataToken it
    // was given and no phone. Card sessions cannot sign through a provider.
    if (!phone || *phone != voter.phone || param(r, "DataToken")) return errorReply(kBadRequest);
  } else if (session->means == Means::SmartId) {
    const std::string* dataToken = param(r, "DataToken");
    if (!dataToken || *dataToken != session->dataToken || param(r, "PhoneNo")) return errorReply(kBadRequest);
  } else {
    return errorReply(kBadRequest);
  }
  const std::string code = startProvider(session->id, Purpose::Signing, digest);
  return ReplyBuilder().add("SessionID", session->id).add("SessionCode", code).text();
}

std::string Service::vote(const Request& r, const Peer& peer) {
  const std::string* method = param(r, "AuthMethod");
  const std::string* choices = param(r, "Choices");
  const std::string* type = param(r, "Type");
  const std::string* container = param(r, "Vote");
  const std::string* sessionId = param(r, "SessionID");
  if (!method || !choices || !type || !container || !sessionId || *type != "bdoc") return errorReply(kBadRequest);
  std::string error;
  Session* session = nullptr;
  std::string cardCode;
  // A card vote needs the Card session that VoterChoices opened for the same personal code. A
  // ticket vote needs a phone session.
  if (*method == "tls") {
    cardCode = cardHolder(peer, error);
    if (cardCode.empty()) return errorReply(error);
    auto s = sessions_.find(*sessionId);
    if (s == sessions_.end() || s->second.means != Means::Card || s->second.personalCode != cardCode)
      return errorReply(kUnauthenticated);
    session = &s->second;
  } else if (*method == "ticket") {
    session = ticketSession(r, error);
    if (!session) return errorReply(error);
    if (session->means == Means::Card) return errorReply(kBadRequest);
  } else {
    return errorReply(kBadRequest);
  }
  const Voter& voter = election_.voters.at(session->personalCode);
  // Scenario errors come before the container is read. Choices must name the voter's district,
  // which is the Choices value that VoterChoices returned.
  if (voter.scenario == Scenario::VotingEnd) return errorReply("VOTING_END");
  if (voter.scenario == Scenario::Ineligible) return errorReply("INELIGIBLE_VOTER");
  if (voter.scenario == Scenario::OutdatedChoices || *choices != voter.district) return errorReply("OUTDATED_CHOICES");

  const std::string archive = base64Decode(*container);
  ContainerCheck check = checkContainer(archive, election_.ballotName(), election_.voterCas.get());
  if (!check.errorCode.empty()) {
    std::fprintf(stderr, "demo-service: vote of %s refused: %s\n", voter.personalCode.c_str(), check.problem.c_str());
    return errorReply(check.errorCode);
  }
  // Both branches below use the signer certificate that checkContainer found in the container.
  X509Ptr signer = certificateFromDer(check.signerCertificateDer);
  // The signer must be the person who authenticated: with the card, the same personal code in
  // both certificates; with a phone, the very certificate handed out for this session.
  if (session->means == Means::Card ? personalCodeOf(signer.get()) != cardCode
                                    : check.signerCertificateDer != session->issuedCertificate)
    return errorReply("IDENTITY_MISMATCH");
  const auto plaintext = election_.secretKey->decrypt(check.ballot);
  // The log is JSON: a plaintext that is not UTF-8 cannot be any choice and is refused.
  if (!plaintext || !isUtf8(*plaintext)) {
    std::fprintf(stderr, "demo-service: vote of %s refused: the ballot does not decrypt\n", voter.personalCode.c_str());
    return errorReply(kBadRequest);
  }

  // The signer's issuer is needed for the OCSP response. A signer whose issuer is not configured
  // is refused.
  X509* issuer = issuerOf(election_, signer.get());
  if (!issuer) return errorReply("BAD_CERTIFICATE");
  const auto forged = [&](Scenario scenario, Forgery forgery) {
    return voter.scenario == scenario || forgeries_.count(forgery) != 0;
  };
  X509* ocspSubject = signer.get();
  X509* ocspIssuer = issuer;
  // The OCSP forgery answers for the responder's own certificate in place of the signer's, so the
  // response names another certificate.
  if (forged(Scenario::BrokenOcsp, Forgery::Ocsp)) {
    ocspSubject = election_.ocspResponder.certificate.get();
    ocspIssuer = issuerOf(election_, ocspSubject);
    if (!ocspIssuer) return errorReply("INTERNAL_SERVER_ERROR");
  }
  const std::string ocsp = makeOcspResponse(ocspSubject, ocspIssuer, election_.ocspResponder);
  const std::string& element = check.signatureValueElement;
  // Appending a space changes the signed data, which makes the registration nonce, or below the
  // time stamp, cover other data than the signature value. No time stamp is made without a nonce.
  const std::string nonce = makeRegistrationNonce(
      forged(Scenario::BrokenRegistration, Forgery::Registration) ? element + " " : element,
      election_.registration.key.get());
  const std::string token =
      nonce.empty() ? std::string()
                    : makeTimeStampToken(forged(Scenario::BrokenTimeStamp, Forgery::TimeStamp) ? element + " " : element,
                                         nonce, election_.tsa);
  if (ocsp.empty() || token.empty()) return errorReply("INTERNAL_SERVER_ERROR");

  const bool testVote = voter.scenario == Scenario::TestVote;
  const std::string voteId = randomHex(16);
  // A plaintext that is none of the district's choices is still stored but logged with Valid
  // false.
  const bool known = election_.plaintexts.at(voter.district).count(*plaintext) > 0;
  const std::string ocspBase64 = base64EncodeLine(ocsp);
  const std::string tokenBase64 = base64EncodeLine(token);
  const std::string problem =
      record(*session, voter, voteId, testVote, known, *plaintext, archive, ocspBase64, tokenBase64);
  if (!problem.empty()) {
    std::fprintf(stderr, "demo-service: %s\n", problem.c_str());
    return errorReply("INTERNAL_SERVER_ERROR");
  }
  // The voter counts as having voted only after the container and the log line are written.
  voted_.insert(voter.personalCode);
  return ReplyBuilder()
      .add("SessionID", session->id)
      .add("VoteID", voteId)
      .addBool("TestVote", testVote)
      .addObject("Qualification", ReplyBuilder().add("ocsp", ocspBase64).add("tspreg", tokenBase64))
      .text();
}

std::string Service::record(const Session& session, const Voter& voter, const std::string& voteId, bool testVote,
                            bool known, const std::string& plaintext, const std::string& container,
                            const std::string& ocspBase64, const std::string& tspregBase64) {
  namespace fs = std::filesystem;
  // The container is written under a .partial name in the same folder and then renamed, so the
  // final name never holds a half-written container. The log line is written after the rename, so
  // it always names a container that is already in place.
  const fs::path file = containerFile(stateDir_, voteId);
  const fs::path partial = file.parent_path() / (voteId + ".partial");
  {
    std::ofstream out(partial, std::ios::binary);
    out.write(container.data(), static_cast<std::streamsize>(container.size()));
    if (!out.flush()) return "cannot write " + partial.string();
  }
  std::error_code ec;
  fs::rename(partial, file, ec);
  if (ec) return "cannot rename " + partial.string() + ": " + ec.message();

  const std::int64_t castAtMs = systemMillis();
  // The line is built by hand: every text goes through jsonQuote, and vote has already refused a
  // plaintext that is not UTF-8.
  const std::string line = "{\"VoteID\":" + jsonQuote(voteId) + ",\"SessionID\":" + jsonQuote(session.id) +
                           ",\"PersonalCode\":" + jsonQuote(voter.personalCode) +
                           ",\"District\":" + jsonQuote(voter.district) + ",\"TestVote\":" +
                           (testVote ? "true" : "false") + ",\"AuthMethod\":" +
                           jsonQuote(meansName(static_cast<int>(session.means))) + ",\"Time\":" + jsonQuote(logTimeText(castAtMs)) +
                           ",\"Container\":" + jsonQuote("containers/" + file.filename().string()) +
                           ",\"Valid\":" + (known ? "true" : "false") + ",\"Plaintext\":" + jsonQuote(plaintext) +
                           voteLogReceiptMembers(castAtMs, ocspBase64, tspregBase64) + "}\n";
  std::ofstream log(fs::path(stateDir_) / "votes.jsonl", std::ios::app | std::ios::binary);
  log << line;
  if (!log.flush()) return "cannot append to votes.jsonl";
  // The store is optional and gets the vote only after the log line is on disk.
  if (store_) store_->add(StoredVote{voteId, session.id, voter.district, castAtMs, ocspBase64, tspregBase64});
  return {};
}

}  // namespace sorvimend::demo
