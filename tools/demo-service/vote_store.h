#pragma once
// The accepted votes as the verification method needs them: who cast each (the service session),
// when, in which district, and the receipt the service gave. Fed by the voting side as votes are
// accepted, and read back from the state folder at start, so that a restarted service still
// answers for the votes cast before it stopped.
//
// The state folder keeps two logs, one JSON object a line: votes.jsonl (written by the voting
// side; this store reads its VoteID, SessionID, District, TimeMs and Qualification members) and
// verifications.jsonl (written here, one line per verification answered), so the count of
// verifications also survives a restart. Lines that cannot be read are skipped: a line cut short
// by a crash, or one written before votes carried their receipt, makes no vote verifiable.
//
// Thread-safe. Does not know the wire format: the verification method turns results into replies.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sorvimend::demo {

struct StoredVote {
  std::string voteId;
  std::string sessionId;
  std::string district;
  std::int64_t castAtMs = 0;  // milliseconds since 1970-01-01 UTC
  std::string ocsp;           // the receipt as it was sent: Base64 on one line
  std::string tspreg;
};

struct VerifyLimits {
  std::int64_t windowMs = 30 * 60 * 1000;  // a vote is verifiable this long after it was cast
  int count = 3;                           // and this many times
};

enum class VerifyCheck {
  Allowed,     // counted; container and verificationsLeft are set
  Unknown,     // no such vote, or it belongs to another session
  WindowOver,  // cast longer ago than the window
  Limit,       // verified the allowed number of times already
  Failed,      // the stored container or the log could not be used; nothing counted
};

struct VerifyResult {
  VerifyCheck check = VerifyCheck::Unknown;
  StoredVote vote;
  std::string container;  // the stored container's bytes
  int verificationsLeft = 0;
  std::string problem;  // one line for the service log when Failed
};

// One line of votes.jsonl, or nothing when it lacks a member the verification needs (or a vote
// id that could name a file outside the containers folder).
[[nodiscard]] std::optional<StoredVote> parseVoteLogLine(std::string_view line);

// One line of verifications.jsonl: the vote id it counts, or nothing.
[[nodiscard]] std::optional<std::string> parseVerificationLogLine(std::string_view line);

// The members this store adds to a votes.jsonl line: ,"TimeMs":N,"Qualification":{...}
[[nodiscard]] std::string voteLogReceiptMembers(std::int64_t castAtMs, std::string_view ocsp, std::string_view tspreg);

// Milliseconds since 1970-01-01 UTC by the system clock.
[[nodiscard]] std::int64_t systemMillis();

class VoteStore {
 public:
  using Clock = std::function<std::int64_t()>;

  VoteStore(std::string stateDir, VerifyLimits limits, Clock clock = systemMillis);

  // Reads the two logs of the state folder (a missing log is an empty one). False with a reason
  // when a log exists but cannot be read.
  [[nodiscard]] bool open(std::string& problem);

  void add(StoredVote vote);

  // Checks, in this order, that the vote exists for that session, that the window is open and
  // that checks are left; then reads the stored container, records the verification in
  // verifications.jsonl and counts it. canAnswer is asked before anything is counted (the
  // caller's own precondition, such as knowing the vote's district); false gives Failed.
  [[nodiscard]] VerifyResult verify(const std::string& sessionId, const std::string& voteId,
                                    const std::function<bool(const StoredVote&)>& canAnswer);

  const VerifyLimits& limits() const { return limits_; }

 private:
  struct Entry {
    StoredVote vote;
    int verifications = 0;
  };

  std::string stateDir_;
  VerifyLimits limits_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Entry> votes_;  // by VoteID
};

}  // namespace sorvimend::demo
