/*
 * Keeps in memory each verifiable vote with a count of verifications already handed out, rebuilt
 * at open from two append-only JSON-lines logs in the state folder. add records a vote; verify
 * checks session, time window and count limit, reads the vote's container file, appends a line to
 * the verifications log and only then raises the count. One mutex guards the map across open, add
 * and verify. open has to run before verify for counts from earlier runs to apply.
 */
#include "tools/demo-service/vote_store.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <rapidjson/document.h>

#include "tools/demo-service/election.h"
#include "tools/demo-service/state_folder.h"
#include "tools/demo-service/wire.h"

namespace sorvimend::demo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVotesLog = "votes.jsonl";
constexpr const char* kVerificationsLog = "verifications.jsonl";

// Returns null both for a non-object and for a missing member, so callers can chain lookups
// without checking types first.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Copies with the explicit length, so a string holding NUL bytes is kept whole.
bool text(const rapidjson::Value& object, const char* name, std::string& out) {
  const rapidjson::Value* v = member(object, name);
  if (!v || !v->IsString()) return false;
  out.assign(v->GetString(), v->GetStringLength());
  return true;
}

bool parseLine(std::string_view line, rapidjson::Document& doc) {
  // The iterative parser uses no recursion, so a deeply nested line cannot exhaust the stack; the
  // explicit length means the line need not be NUL-terminated.
  doc.Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
  return !doc.HasParseError() && doc.IsObject();
}

// Calls take(line) for each line of the file; false when the file exists but cannot be read.
template <class Take>
bool eachLine(const fs::path& path, Take take) {
  std::error_code ec;
  // A missing file counts as read with no lines, as on a first run; only an error from the
  // existence check fails.
  if (!fs::exists(path, ec)) return !ec;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) take(line);
  // Reaching end of file sets the fail bit as usual; only bad() means the file could not be read.
  return !in.bad();
}

}  // namespace

std::optional<StoredVote> parseVoteLogLine(std::string_view line) {
  rapidjson::Document doc;
  if (!parseLine(line, doc)) return std::nullopt;
  StoredVote vote;
  const rapidjson::Value* time = member(doc, "TimeMs");
  const rapidjson::Value* receipt = member(doc, "Qualification");
  // Every member is required and TimeMs must fit an int64; a line lacking any of them is skipped
  // by open without a word.
  if (!text(doc, "VoteID", vote.voteId) || !isVoteId(vote.voteId) || !text(doc, "SessionID", vote.sessionId) ||
      !text(doc, "District", vote.district) || !time || !time->IsInt64() || !receipt ||
      !text(*receipt, "ocsp", vote.ocsp) || !text(*receipt, "tspreg", vote.tspreg))
    return std::nullopt;
  vote.castAtMs = time->GetInt64();
  return vote;
}

std::optional<std::string> parseVerificationLogLine(std::string_view line) {
  rapidjson::Document doc;
  std::string voteId;
  if (!parseLine(line, doc) || !text(doc, "VoteID", voteId) || !isVoteId(voteId)) return std::nullopt;
  return voteId;
}

// The text starts with a comma so it can be appended after other members of a log line; its
// members match what parseVoteLogLine reads.
std::string voteLogReceiptMembers(std::int64_t castAtMs, std::string_view ocsp, std::string_view tspreg) {
  return ",\"TimeMs\":" + std::to_string(castAtMs) + ",\"Qualification\":{\"ocsp\":" + jsonQuote(ocsp) +
         ",\"tspreg\":" + jsonQuote(tspreg) + "}";
}

std::int64_t systemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The clock is passed in, so the window can be tested with a fixed time.
VoteStore::VoteStore(std::string stateDir, VerifyLimits limits, Clock clock)
    : stateDir_(std::move(stateDir)), limits_(limits), clock_(std::move(clock)) {}

bool VoteStore::open(std::string& problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  const fs::path dir(stateDir_);
  // A later line with the same VoteID replaces the earlier entry and resets its count;
  // verification lines are read afterwards, so their counts attach to the surviving entry.
  const bool votesRead = eachLine(dir / kVotesLog, [this](const std::string& line) {
    if (auto vote = parseVoteLogLine(line)) {
      const std::string id = vote->voteId;
      votes_[id] = Entry{std::move(*vote), 0};
    }
  });
  if (!votesRead) {
    problem = "cannot read " + (dir / kVotesLog).string();
    return false;
  }
  // Each valid line adds one to its vote, so two lines for a vote give a count of 2; lines for
  // unknown votes are ignored.
  const bool verificationsRead = eachLine(dir / kVerificationsLog, [this](const std::string& line) {
    if (auto id = parseVerificationLogLine(line)) {
      auto it = votes_.find(*id);
      if (it != votes_.end()) ++it->second.verifications;
    }
  });
  if (!verificationsRead) {
    problem = "cannot read " + (dir / kVerificationsLog).string();
    return false;
  }
  return true;
}

void VoteStore::add(StoredVote vote) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string id = vote.voteId;
  // Adding an id already held replaces the entry and starts its count at zero.
  votes_[id] = Entry{std::move(vote), 0};
}

VerifyResult VoteStore::verify(const std::string& sessionId, const std::string& voteId,
                               const std::function<bool(const StoredVote&)>& canAnswer) {
  VerifyResult result;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = votes_.find(voteId);
  // A wrong session reads exactly like a missing vote, so the answer does not reveal which vote
  // ids exist.
  if (it == votes_.end() || it->second.vote.sessionId != sessionId) {
    result.check = VerifyCheck::Unknown;
    return result;
  }
  Entry& entry = it->second;
  const std::int64_t now = clock_();
  // A clock set back since the vote reads as "just cast": the window is still open.
  if (now - entry.vote.castAtMs > limits_.windowMs) {
    result.check = VerifyCheck::WindowOver;
    return result;
  }
  // With count 3 and three verifications already logged, the fourth request gets Limit.
  if (entry.verifications >= limits_.count) {
    result.check = VerifyCheck::Limit;
    return result;
  }
  // Set to Failed here so that every return below reports Failed unless all steps succeed.
  result.check = VerifyCheck::Failed;
  if (!canAnswer(entry.vote)) {
    result.problem = "vote " + voteId + " is in a district this election does not have";
    return result;
  }
  const fs::path file = containerFile(stateDir_, voteId);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  std::optional<std::string> container;
  // The size is checked before reading to bound memory; a failed size lookup leaves the container
  // empty and reports it unreadable.
  if (!ec && size <= kMaxContainerBytes) container = readFile(file.string());
  if (!container) {
    result.problem = "cannot read " + file.string();
    return result;
  }
  // The count is kept only once it is on disk: a restart must not hand out more checks.
  const std::string line = "{\"VoteID\":" + jsonQuote(voteId) + ",\"Time\":" + jsonQuote(logTimeText(now)) +
                           ",\"TimeMs\":" + std::to_string(now) + "}\n";
  // Opened per call in append mode; the held mutex keeps lines from concurrent verify calls in
  // this process from interleaving.
  std::ofstream log(fs::path(stateDir_) / kVerificationsLog, std::ios::app | std::ios::binary);
  log << line;
  if (!log.flush()) {
    result.problem = std::string("cannot append to ") + kVerificationsLog;
    return result;
  }
  // Raised only after the flush succeeded. With count 3 and this being the first check,
  // verificationsLeft is 3 - 1 = 2.
  ++entry.verifications;
  result.check = VerifyCheck::Allowed;
  result.vote = entry.vote;
  result.container = std::move(*container);
  result.verificationsLeft = limits_.count - entry.verifications;
  return result;
}

}  // namespace sorvimend::demo
