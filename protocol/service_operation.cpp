/*
 * Carries each request to the voting service as an operation object on a shared RpcClient. send
 * starts the request and step is repeated while the transport is Pending; when the text arrives it
 * is parsed into reply_ and applied to the AppModel. For a polled operation (authenticate,
 * certificate choice, sign) that first reply is the start reply only, so pollSend then sends a
 * status request and pollStep is repeated until an OK status, whose members applyFinalReply
 * stores. reply_ lives across these calls, so members read from the start reply remain beside the
 * final ones. The card operations check the IdCard's pending error after each card call and after
 * each step.
 */
#include "protocol/service_operation.h"

#include "identity/id_card.h"
#include "protocol/service_error.h"
#include "resources/resource_access.h"
#include "util/base64.h"
#include "vote/receipt_verifier.h"

namespace sorvimend {

namespace {

// Vote type sent by both the token and the card vote requests.
constexpr std::string_view kVoteType = "bdoc";

// A negative model code wraps in the cast: -1 becomes 18446744073709551615 as the error detail.
ErrorPtr internalError(int code) { return makeError(ErrorClass::Internal, static_cast<std::uint64_t>(code)); }

// Builds the voter's ballot from the reply and hands it to the cursor.
ErrorPtr applyChoices(const ServiceReply& reply, AppModel& model, QuestionCursor& cursor) {
  // Election, question, district and message resources that buildBallot reads beside the reply's
  // district and list.
  BallotSource source;
  source.electionId = resourceText(ResourceId::RES_APP_ELECTION_ID);
  source.questionId = resourceText(ResourceId::RES_APP_DEFAULT_QUESTION_ID);
  source.questions = resourceQuestions(ResourceId::RES_APP_QUESTIONS);
  source.districts = resourceText(ResourceId::RES_APP_VOTE_DISTRICTS);
  source.errorMessage = resourceText(ResourceId::STR_ERR_ELEC_RES);
  std::unique_ptr<Ballot> ballot;
  // On failure the model and cursor are left untouched, so the voted-before flag is not set
  // either.
  if (auto error = buildBallot(reply.districtId, reply.choicesList, source, ballot)) return error;
  model.setVotedBefore(reply.alreadyVoted);
  cursor.setBallot(std::move(ballot));
  return nullptr;
}

// True for an empty text or one of spaces only; tabs and other whitespace count as content.
bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

ErrorPtr applyCertificate(const ServiceReply& reply, AppModel& model) {
  // A nonzero model result becomes an Internal error with that code; nothing else in the model is
  // touched here.
  const int result = model.setSignerCertificate(base64Decode(reply.certificate));
  return result == 0 ? nullptr : internalError(result);
}

}  // namespace

// The network message is resolved to text once; polled decides whether the first accepted reply
// ends the operation.
ServiceOperation::ServiceOperation(RpcClient& rpc, ResourceId networkMessage, bool polled)
    : rpc_(rpc), networkMessage_(resourceText(networkMessage)), polled_(polled) {}

ErrorPtr ServiceOperation::requested(RequestResult result) const {
  // Only Started means a request is in flight; any other result is reported as a network error
  // carrying this operation's message.
  return result == RequestResult::Started ? nullptr : networkError(networkMessage_, result);
}

ErrorPtr ServiceOperation::step(AppModel& model, bool& done, bool& final) {
  // Left false while the transport is still Pending, so the caller calls step again.
  done = false;
  std::string text;
  const TransportCode code = rpc_.step(text);
  if (code == TransportCode::Pending) return nullptr;
  if (code != TransportCode::Done) return networkError(networkMessage_, code);
  done = true;
  // Set before parsing, so it also holds when an error is returned.
  final = !polled_;
  const ParseCode parsed = parseReply(reply_, text);
  // A final answer where the start reply was due: its session code would be empty.
  if (polled_ && reply_.sessionAnswer == SessionAnswer::Final) return protocolError(ProtocolDetail::WrongSessionAnswer);
  if (parsed != ParseCode::Read) return serverError(parsed);
  // Any other status, including PollAgain in place of a start reply, goes through serviceError
  // with the whole reply.
  if (reply_.status != ReplyStatus::Accepted) return serviceError(reply_);
  return applyReply(model);
}

ErrorPtr ServiceOperation::pollStep(AppModel& model, bool& done, bool& final) {
  // Final stays false for a PollAgain reply; the caller then sends another status request through
  // pollSend.
  done = false;
  final = false;
  std::string text;
  const TransportCode code = rpc_.step(text);
  if (code == TransportCode::Pending) return nullptr;
  if (code != TransportCode::Done) return networkError(networkMessage_, code);
  done = true;
  const ParseCode parsed = parseReply(reply_, text);
  // A reply without Status reads as a start reply: it answers no status request, and the final
  // members it lacks must not reach the next request as empty texts.
  if (reply_.sessionAnswer == SessionAnswer::Start) return protocolError(ProtocolDetail::WrongSessionAnswer);
  if (parsed != ParseCode::Read) return serverError(parsed);
  switch (reply_.status) {
    case ReplyStatus::Accepted:
      // Set before applyFinalReply runs, so final is true even when that call returns an error.
      final = true;
      return applyFinalReply(model);
    case ReplyStatus::PollAgain: return nullptr;
    case ReplyStatus::ServiceError: break;
  }
  return serviceError(reply_);
}

// Default for operations that define no final step: an OK status reply applies nothing.
ErrorPtr ServiceOperation::applyFinalReply(AppModel&) { return nullptr; }

// Used by both vote operations. The four certificate lists from the resources are the trust
// anchors against which the OCSP response and registration are checked, together with the signer
// certificate and signature element the model holds. Only a Verified result stores the
// verification text and test flag; any other code becomes a Verify error with that code as detail.
ErrorPtr applyReceipt(const ServiceReply& reply, AppModel& model) {
  ReceiptTrust trust;
  trust.ocspCerts = resourceTextList(ResourceId::RES_DATA_OCSP_CERTS);
  trust.issuerCerts = resourceTextList(ResourceId::RES_DATA_ISSUER_CERTS);
  trust.tsaCerts = resourceTextList(ResourceId::RES_DATA_TSA_CERTS);
  trust.regCerts = resourceTextList(ResourceId::RES_DATA_REG_CERTS);
  const Bytes signer = model.signerCertificate();
  const std::string element = model.signatureElement();
  const ReceiptCode code = verifyReceipt({reply.ocspResponse, reply.registration, signer, element}, trust);
  if (code != ReceiptCode::Verified) return makeError(ErrorClass::Verify, static_cast<std::uint64_t>(code));
  model.setVerificationText(reply.sessionId, reply.voteId);
  model.setTestVote(reply.testVote);
  return nullptr;
}

// --- ChoicesOperation -------------------------------------------------------------------------

ChoicesOperation::ChoicesOperation(RpcClient& rpc, QuestionCursor& cursor)
    : ServiceOperation(rpc, ResourceId::STR_ERR_HTTPS_NETWORK_MID, false), cursor_(cursor) {}

ParseCode ChoicesOperation::parseReply(ServiceReply& reply, std::string_view text) {
  return readVoterChoicesReply(reply, text);
}

// Sends the auth token held by the model, which a finished authentication stores.
ErrorPtr ChoicesOperation::send(AppModel& model) { return requested(rpc_.requestVoterChoices(model.authToken())); }

// Not polled, so no status request is ever needed.
ErrorPtr ChoicesOperation::pollSend(AppModel&) { return nullptr; }

ErrorPtr ChoicesOperation::applyReply(AppModel& model) { return applyChoices(reply_, model, cursor_); }

// --- AuthenticateOperation --------------------------------------------------------------------

AuthenticateOperation::AuthenticateOperation(RpcClient& rpc)
    : ServiceOperation(rpc, ResourceId::STR_ERR_HTTPS_NETWORK_MID, true) {}

ParseCode AuthenticateOperation::parseReply(ServiceReply& reply, std::string_view text) {
  return readSessionReply(reply, text, SessionMethod::Authenticate);
}

ErrorPtr AuthenticateOperation::send(AppModel& model) {
  // Proxy settings are applied before the first request of the mobile-session flow, as
  // CardChoicesOperation::send does for the card flow.
  rpc_.applyProxyEnvironment();
  return requested(rpc_.requestAuthenticate(model.mobileSession()));
}

ErrorPtr AuthenticateOperation::pollSend(AppModel& model) {
  // Status request for the identification session that the start reply opened.
  return requested(rpc_.requestStatus(model.mobileSession(), SessionPurpose::Identification));
}

ErrorPtr AuthenticateOperation::applyReply(AppModel& model) {
  // A challenge too short for a code leaves the view without one; the session still runs.
  (void)model.mobileSession().start(reply_.sessionCode, SessionPurpose::Identification, reply_.challenge);
  // The session id from the start reply is kept on the client for the requests that follow.
  rpc_.setSessionId(reply_.sessionId);
  return nullptr;
}

ErrorPtr AuthenticateOperation::applyFinalReply(AppModel& model) {
  // The voter's name is GivenName, a space and Surname: blank when both are empty.
  if (blank(reply_.voterName) || reply_.personalCode.empty() || reply_.authToken.empty()) {
    return protocolError(ProtocolDetail::FinalAnswerIncomplete);
  }
  // Identity, token and voted flag are stored only after all three required members passed the
  // check above.
  model.setIdentity(reply_.voterName, reply_.personalCode);
  model.setAuthToken(reply_.authToken);
  model.setVotedBefore(reply_.alreadyVoted);
  return nullptr;
}

// --- CertificateOperation ---------------------------------------------------------------------

CertificateOperation::CertificateOperation(RpcClient& rpc)
    : ServiceOperation(rpc, ResourceId::STR_ERR_HTTPS_NETWORK_MID, false) {}

ParseCode CertificateOperation::parseReply(ServiceReply& reply, std::string_view text) {
  return readCertificateReply(reply, text);
}

ErrorPtr CertificateOperation::send(AppModel& model) {
  // Same request as CertificateChoiceOperation::send, but this operation is not polled and reads
  // the reply with readCertificateReply.
  return requested(rpc_.requestCertificate(model.mobileSession(), model.authToken()));
}

ErrorPtr CertificateOperation::pollSend(AppModel&) { return nullptr; }

ErrorPtr CertificateOperation::applyReply(AppModel& model) { return applyCertificate(reply_, model); }

// --- CertificateChoiceOperation ---------------------------------------------------------------

CertificateChoiceOperation::CertificateChoiceOperation(RpcClient& rpc)
    : ServiceOperation(rpc, ResourceId::STR_ERR_HTTPS_NETWORK_MID, true) {}

ParseCode CertificateChoiceOperation::parseReply(ServiceReply& reply, std::string_view text) {
  return readSessionReply(reply, text, SessionMethod::CertificateChoice);
}

ErrorPtr CertificateChoiceOperation::send(AppModel& model) {
  return requested(rpc_.requestCertificate(model.mobileSession(), model.authToken()));
}

ErrorPtr CertificateChoiceOperation::pollSend(AppModel& model) {
  return requested(rpc_.requestStatus(model.mobileSession(), SessionPurpose::CertificateChoice));
}

ErrorPtr CertificateChoiceOperation::applyReply(AppModel& model) {
  // Only the session code is taken from the start reply; the certificate arrives in the final
  // status reply.
  model.mobileSession().setSessionCode(reply_.sessionCode, SessionPurpose::CertificateChoice);
  return nullptr;
}

ErrorPtr CertificateChoiceOperation::applyFinalReply(AppModel& model) {
  // An empty Certificate fails as an unreadable certificate below; an empty DataToken would reach
  // the Sign request.
  if (reply_.dataToken.empty()) return protocolError(ProtocolDetail::FinalAnswerIncomplete);
  // The certificate is applied first, so a certificate the model rejects leaves no data token
  // stored.
  if (auto error = applyCertificate(reply_, model)) return error;
  model.mobileSession().setDataToken(reply_.dataToken);
  return nullptr;
}

// --- SignOperation ----------------------------------------------------------------------------

SignOperation::SignOperation(RpcClient& rpc) : ServiceOperation(rpc, ResourceId::STR_ERR_HTTPS_NETWORK_MID, true) {}

ParseCode SignOperation::parseReply(ServiceReply& reply, std::string_view text) {
  return readSessionReply(reply, text, SessionMethod::Sign);
}

ErrorPtr SignOperation::send(AppModel& model) {
  std::string hashType;
  std::string digest;
  // The model supplies the hash type and digest to be signed; a nonzero result stops before any
  // request is sent.
  if (const int result = model.prepareMobileSigning(hashType, digest); result != 0) return internalError(result);
  return requested(rpc_.requestSign(model.mobileSession(), model.authToken(), hashType, digest));
}

ErrorPtr SignOperation::pollSend(AppModel& model) {
  return requested(rpc_.requestStatus(model.mobileSession(), SessionPurpose::Signing));
}

ErrorPtr SignOperation::applyReply(AppModel& model) {
  model.mobileSession().setSessionCode(reply_.sessionCode, SessionPurpose::Signing);
  return nullptr;
}

ErrorPtr SignOperation::applyFinalReply(AppModel& model) {
  // An empty signature is refused so that no empty value is stored as the signature.
  if (reply_.signature.empty()) return protocolError(ProtocolDetail::FinalAnswerIncomplete);
  model.setSignatureValue(reply_.signature);
  return nullptr;
}

// --- VoteOperation ----------------------------------------------------------------------------

VoteOperation::VoteOperation(RpcClient& rpc) : ServiceOperation(rpc, ResourceId::STR_ERR_HTTPS_NETWORK_MID, false) {}

ParseCode VoteOperation::parseReply(ServiceReply& reply, std::string_view text) { return readVoteReply(reply, text); }

ErrorPtr VoteOperation::send(AppModel& model) {
  std::string container;
  // The container is serialised from the model; a nonzero result stops before any request is sent.
  if (const int result = model.serialise(container); result != 0) return internalError(result);
  return requested(rpc_.requestVote(model.authToken(), model.districtOfPick(), kVoteType, container));
}

ErrorPtr VoteOperation::pollSend(AppModel&) { return nullptr; }

ErrorPtr VoteOperation::applyReply(AppModel& model) { return applyReceipt(reply_, model); }

// --- CardChoicesOperation ---------------------------------------------------------------------

CardChoicesOperation::CardChoicesOperation(RpcClient& rpc, QuestionCursor& cursor, IdCard& card)
    : ServiceOperation(rpc, ResourceId::STR_ERR_HTTPS_NETWORK_ID, false), cursor_(cursor), card_(card) {}

ParseCode CardChoicesOperation::parseReply(ServiceReply& reply, std::string_view text) {
  // The callback runs after SessionID has been read and before the choice members, filling the
  // identity from the card rather than from the reply.
  return readCardVoterChoicesReply(reply, text, [this](ServiceReply& r) {
    r.voterName = card_.holderName();
    r.personalCode = card_.personalCode();
  });
}

ErrorPtr CardChoicesOperation::send(AppModel&) {
  rpc_.applyProxyEnvironment();
  (void)card_.authenticationToken();
  if (auto error = card_.takePendingError()) return error;
  return requested(rpc_.requestCardVoterChoices());
}

ErrorPtr CardChoicesOperation::step(AppModel& model, bool& done, bool& final) {
  ErrorPtr error = ServiceOperation::step(model, done, final);
  // The card can fail during parsing through the identity callback, so a pending card error takes
  // precedence over the step's own result.
  if (auto cardError = card_.takePendingError()) return cardError;
  return error;
}

ErrorPtr CardChoicesOperation::pollSend(AppModel&) { return nullptr; }

ErrorPtr CardChoicesOperation::applyReply(AppModel& model) {
  // Session, identity, token and voted flag are stored before the ballot is built, so they remain
  // set even when applyChoices fails.
  rpc_.setSessionId(reply_.sessionId);
  model.setIdentity(reply_.voterName, reply_.personalCode);
  model.setAuthToken(reply_.authToken);
  model.setVotedBefore(reply_.alreadyVoted);
  return applyChoices(reply_, model, cursor_);
}

// --- CardVoteOperation ------------------------------------------------------------------------

CardVoteOperation::CardVoteOperation(RpcClient& rpc, IdCard& card)
    : ServiceOperation(rpc, ResourceId::STR_ERR_HTTPS_NETWORK_ID, false), card_(card) {}

ParseCode CardVoteOperation::parseReply(ServiceReply& reply, std::string_view text) { return readVoteReply(reply, text); }

ErrorPtr CardVoteOperation::send(AppModel& model) {
  (void)card_.signingToken();
  if (auto error = card_.takePendingError()) return error;

  const Bytes certificate = card_.signingCertificate();
  if (auto error = card_.takePendingError()) return error;
  // The card's signing certificate goes into the model before the digest is built.
  if (const int result = model.setSignerCertificate(certificate); result != 0) return internalError(result);

  Bytes digest;
  if (const int result = model.buildAndDigest(digest); result != 0) return internalError(result);

  // The card signs the digest built by the model; the signature is stored in the model before the
  // container is serialised.
  const std::string signature = card_.signDigest(digest);
  if (auto error = card_.takePendingError()) return error;
  model.setSignatureValue(signature);

  std::string container;
  if (const int result = model.serialise(container); result != 0) return internalError(result);

  (void)card_.authenticationToken();
  if (auto error = card_.takePendingError()) return error;
  return requested(rpc_.requestCardVote(model.districtOfPick(), kVoteType, container));
}

ErrorPtr CardVoteOperation::step(AppModel& model, bool& done, bool& final) {
  // Same ordering as CardChoicesOperation::step: a pending card error wins over the step's result.
  ErrorPtr error = ServiceOperation::step(model, done, final);
  if (auto cardError = card_.takePendingError()) return cardError;
  return error;
}

ErrorPtr CardVoteOperation::pollSend(AppModel&) { return nullptr; }

ErrorPtr CardVoteOperation::applyReply(AppModel& model) { return applyReceipt(reply_, model); }

}  // namespace sorvimend
