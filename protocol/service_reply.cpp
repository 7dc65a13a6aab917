/*
 * Turns the service's JSON reply text into a ServiceReply through ReplyDocument. Every reader
 * first calls open, which ends reading on unparseable text or a service error reply, then takes
 * required result members in a fixed order and sets status to Accepted only when all are present.
 * The three polled methods share readSessionReply, which tells start, poll and final replies apart
 * by whether Status is present and what it says.
 */
#include "protocol/service_reply.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "protocol/reply_document.h"

namespace sorvimend {

namespace {

using Field = std::pair<const char*, std::string ServiceReply::*>;

// Reads required string members in order; the first one missing ends the reading.
bool readRequired(const ReplyDocument& document, ServiceReply& reply, std::initializer_list<Field> fields) {
  // Members before the missing one are already written: with Choices present and List absent,
  // districtId is set and false is returned.
  for (const auto& [name, field] : fields) {
    if (!document.resultString(name, reply.*field)) return false;
  }
  return true;
}

// Parses the text and handles the service error. Returns null with code set when reading is over.
std::unique_ptr<ReplyDocument> open(ServiceReply& reply, std::string_view text, ParseCode& code) {
  auto document = ReplyDocument::parse(text);
  if (!document) {
    code = ParseCode::NotJson;
    return nullptr;
  }
  // A service error is a successful reading: code is Read with status ServiceError, unless the
  // error text is not a string.
  if (document->hasError()) {
    reply.status = ReplyStatus::ServiceError;
    code = document->errorText(reply.errorCode) ? ParseCode::Read : ParseCode::ErrorNotString;
    return nullptr;
  }
  code = ParseCode::Read;
  return document;
}

ParseCode readChoicesMembers(const ReplyDocument& document, ServiceReply& reply) {
  if (!readRequired(document, reply, {{"Choices", &ServiceReply::districtId}, {"List", &ServiceReply::choicesList}})) {
    return ParseCode::MissingMember;
  }
  // alreadyVoted is set whenever resultHas reports Voted, and never cleared here.
  if (document.resultHas("Voted")) reply.alreadyVoted = true;
  reply.status = ReplyStatus::Accepted;
  return ParseCode::Read;
}

}  // namespace

ParseCode readVoterChoicesReply(ServiceReply& reply, std::string_view text) {
  ParseCode code;
  auto document = open(reply, text, code);
  if (!document) return code;
  return readChoicesMembers(*document, reply);
}

ParseCode readCardVoterChoicesReply(ServiceReply& reply, std::string_view text,
                                    const std::function<void(ServiceReply&)>& takeCardIdentity) {
  ParseCode code;
  auto document = open(reply, text, code);
  if (!document) return code;
  if (!document->resultString("SessionID", reply.sessionId)) return ParseCode::MissingMember;
  // An empty function is skipped, leaving voterName and personalCode as they were.
  if (takeCardIdentity) takeCardIdentity(reply);
  return readChoicesMembers(*document, reply);
}

ParseCode readVoteReply(ServiceReply& reply, std::string_view text) {
  ParseCode code;
  auto document = open(reply, text, code);
  if (!document) return code;
  if (!readRequired(*document, reply, {{"SessionID", &ServiceReply::sessionId}, {"VoteID", &ServiceReply::voteId}})) {
    return ParseCode::MissingMember;
  }
  // ocsp is preferred; ocsptm is read only when ocsp is not a readable string, and both missing is
  // a missing member.
  if (!document->resultNestedString("Qualification", "ocsp", reply.ocspResponse) &&
      !document->resultNestedString("Qualification", "ocsptm", reply.ocspResponse)) {
    return ParseCode::MissingMember;
  }
  if (!document->resultNestedString("Qualification", "tspreg", reply.registration)) return ParseCode::MissingMember;
  (void)document->resultBool("TestVote", reply.testVote);  // optional; another type leaves it as it was
  reply.status = ReplyStatus::Accepted;
  return ParseCode::Read;
}

ParseCode readCertificateReply(ServiceReply& reply, std::string_view text) {
  ParseCode code;
  auto document = open(reply, text, code);
  if (!document) return code;
  if (!document->resultString("Certificate", reply.certificate)) return ParseCode::MissingMember;
  reply.status = ReplyStatus::Accepted;
  return ParseCode::Read;
}

ParseCode readSessionReply(ServiceReply& reply, std::string_view text, SessionMethod method) {
  // Reset first so that unparseable text or a service error leaves None, which pollStep lets
  // through to the service error report.
  reply.sessionAnswer = SessionAnswer::None;
  ParseCode code;
  auto document = open(reply, text, code);
  if (!document) return code;

  std::string status;
  if (!document->resultString("Status", status)) {
    // Known before the members are read, so that a start reply where a status reply was due is
    // told apart from a start reply that lacks a member.
    reply.sessionAnswer = SessionAnswer::Start;
    if (!readRequired(*document, reply,
                      {{"SessionID", &ServiceReply::sessionId}, {"SessionCode", &ServiceReply::sessionCode}})) {
      return ParseCode::MissingMember;
    }
    // Challenge is required only in the Authenticate start reply; the other methods' start replies
    // need just SessionID and SessionCode.
    if (method == SessionMethod::Authenticate && !document->resultString("Challenge", reply.challenge)) {
      return ParseCode::MissingMember;
    }
    reply.status = ReplyStatus::Accepted;
    return ParseCode::Read;
  }
  if (status == "POLL") {
    // A POLL reply writes no other member, keeping what the start reply stored.
    reply.status = ReplyStatus::PollAgain;
    reply.sessionAnswer = SessionAnswer::Poll;
    return ParseCode::Read;
  }
  // Any other Status value is UnknownStatus, with sessionAnswer still None.
  if (status != "OK") return ParseCode::UnknownStatus;

  reply.status = ReplyStatus::Accepted;
  reply.sessionAnswer = SessionAnswer::Final;
  switch (method) {
    case SessionMethod::Authenticate: {
      std::string givenName;
      std::string surname;
      if (!document->resultString("GivenName", givenName) || !document->resultString("Surname", surname)) {
        return ParseCode::MissingMember;
      }
      // Joined with one space: "A" and "B" give "A B", and two empty names give a single space.
      reply.voterName = givenName + " " + surname;
      if (!readRequired(*document, reply,
                        {{"PersonalCode", &ServiceReply::personalCode}, {"AuthToken", &ServiceReply::authToken}})) {
        return ParseCode::MissingMember;
      }
      return ParseCode::Read;
    }
    case SessionMethod::CertificateChoice:
      return readRequired(*document, reply,
                          {{"Certificate", &ServiceReply::certificate}, {"DataToken", &ServiceReply::dataToken}})
                 ? ParseCode::Read
                 : ParseCode::MissingMember;
    case SessionMethod::Sign:
      return document->resultString("Signature", reply.signature) ? ParseCode::Read : ParseCode::MissingMember;
  }
  // Reached only for a method value outside the three enumerators.
  return ParseCode::UnknownStatus;
}

}  // namespace sorvimend
