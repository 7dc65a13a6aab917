// The store behind RPC.Verify: the window and the count of each vote against a clock the test
// sets, the order of its refusals, and what survives a restart through the state folder's logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"
#include "tools/demo-service/vote_store.h"

namespace sorvimend::demo {
namespace {

namespace fs = std::filesystem;
namespace files = sorvimend::testing;

// Every vote in these tests is cast at this instant unless given another time, and the test clock
// now_ starts here too, so a fresh store sees no time passed since the vote.
constexpr std::int64_t kCastAt = 1'800'000'000'000;  // ms
// The verification window in milliseconds: a check at kCastAt + 60000 is still inside it and one
// at kCastAt + 60001 is past it, as the first test's steps show.
constexpr std::int64_t kWindow = 60'000;

// The district and the two receipt strings are fixed. The tests only compare the receipt strings
// back and never decode them.
StoredVote vote(const std::string& id, const std::string& session, std::int64_t castAt = kCastAt) {
  return StoredVote{id, session, "0001.1", castAt, "T0NTUA==", "VFNQ"};
}

// The votes.jsonl line the service writes for a vote (the members before the receipt abridged).
std::string logLine(const StoredVote& v) {
  // The receipt members come from voteLogReceiptMembers itself, so these lines stay in step with
  // the writer. The cast time reaches the line only through them, while the fixed Time string
  // plays no part in castAtMs.
  return "{\"VoteID\":\"" + v.voteId + "\",\"SessionID\":\"" + v.sessionId + "\",\"District\":\"" + v.district +
         "\",\"TestVote\":false,\"Time\":\"2027-01-15T08:00:00Z\",\"Plaintext\":\"x\"" +
         voteLogReceiptMembers(v.castAtMs, v.ocsp, v.tspreg) + "}\n";
}

// The check that verify runs on the stored vote always passes here; the test that needs a refused
// check passes a lambda returning false instead.
bool always(const StoredVote&) { return true; }

// Each test gets its own scratch folder with containers for v1, v2 and v3, and a clock it moves by
// assigning now_.
class VoteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "containers");
    // Only these three ids have container files, each holding "PK " followed by its id, which the
    // Allowed results are compared against; a vote without a file, like "gone", makes verify fail.
    for (const char* id : {"v1", "v2", "v3"}) files::writeFile(dir_.path() / "containers" / (std::string(id) + ".asice"), std::string("PK ") + id);
  }
  VoteStore store(int count = 2) {
    // The clock lambda captures this, so every later verify sees the current now_; count is how
    // many verifications each vote allows.
    return VoteStore(dir_.path().string(), VerifyLimits{kWindow, count}, [this] { return now_; });
  }
  files::ScratchDir dir_{"vote-store"};
  std::int64_t now_ = kCastAt;
};

TEST_F(VoteStoreTest, WindowCountAndSessionDecideInThatOrder) {
  struct Step {
    const char* what;
    std::int64_t at;
    const char* session;
    const char* voteId;
    VerifyCheck expected;
    int left;
  };
  // All steps share one store and follow each other. Both Unknown cases are decided before any
  // count. v1 then leaves 1 at kCastAt - 5000 and 0 at the window's last millisecond. The next
  // step is both past the window and out of checks, yet it gets WindowOver, so the window is
  // tested first. Inside the window the same state gives Limit. v2 still has 1 left, showing that
  // refusals counted nothing.
  const Step steps[] = {
      {"unknown vote", kCastAt, "s1", "nope", VerifyCheck::Unknown, 0},
      {"another session's vote", kCastAt, "s2", "v1", VerifyCheck::Unknown, 0},
      {"a clock set back before the vote", kCastAt - 5000, "s1", "v1", VerifyCheck::Allowed, 1},
      {"the window's last millisecond", kCastAt + kWindow, "s1", "v1", VerifyCheck::Allowed, 0},
      {"past the window, checks used up too", kCastAt + kWindow + 1, "s1", "v1", VerifyCheck::WindowOver, 0},
      {"within the window, checks used up", kCastAt + 1, "s1", "v1", VerifyCheck::Limit, 0},
      {"refusals counted nothing: the other vote", kCastAt + 1, "s1", "v2", VerifyCheck::Allowed, 1},
  };
  VoteStore s = store();
  s.add(vote("v1", "s1"));
  s.add(vote("v2", "s1"));
  for (const Step& step : steps) {
    now_ = step.at;
    const VerifyResult r = s.verify(step.session, step.voteId, always);
    EXPECT_EQ(r.check, step.expected) << step.what;
    // Only an Allowed result carries a container and a vote, so refusals are judged by their check
    // alone.
    if (r.check == VerifyCheck::Allowed) {
      EXPECT_EQ(r.verificationsLeft, step.left) << step.what;
      EXPECT_EQ(r.container, std::string("PK ") + step.voteId) << step.what;
      EXPECT_EQ(r.vote.ocsp, "T0NTUA==") << step.what;
    }
  }
}

TEST_F(VoteStoreTest, NothingIsCountedWhenTheAnswerCannotBeGiven) {
  VoteStore s = store(1);
  s.add(vote("v1", "s1"));
  s.add(vote("gone", "s1"));  // its container is missing
  EXPECT_EQ(s.verify("s1", "v1", [](const StoredVote&) { return false; }).check, VerifyCheck::Failed);
  const VerifyResult missing = s.verify("s1", "gone", always);
  EXPECT_EQ(missing.check, VerifyCheck::Failed);
  // The problem text names the missing container file.
  EXPECT_NE(missing.problem.find("gone.asice"), std::string::npos) << missing.problem;
  EXPECT_EQ(s.verify("s1", "v1", always).check, VerifyCheck::Allowed);
  // The verifications log may not exist at all; if it does, it must not mention the vote whose
  // container was missing.
  EXPECT_FALSE(fs::exists(dir_.path() / "verifications.jsonl") &&
               files::readFile(dir_.path() / "verifications.jsonl").find("gone") != std::string::npos);
}

TEST_F(VoteStoreTest, VotesAndTheirCountsSurviveARestart) {
  // v2 is cast two windows (120000 ms) before the clock, so it is already past its window when it
  // is read back.
  const StoredVote v1 = vote("v1", "s1"), v2 = vote("v2", "s2", kCastAt - 2 * kWindow);
  // Besides two good lines: a line from before votes carried their receipt, one cut short by a
  // crash, one whose vote id would name a file elsewhere, and an empty line.
  files::writeFile(dir_.path() / "votes.jsonl",
                   logLine(v1) +
                       "{\"VoteID\":\"v3\",\"SessionID\":\"s3\",\"District\":\"0001.1\",\"Time\":\"2027-01-15T08:00:00Z\"}\n" +
                       logLine(vote("v9", "s9")).substr(0, 60) + "\n" + logLine(vote("../v1", "s1")) + "\n" +
                       logLine(v2));
  {
    // first lives only in this block, so second learns of the check made here only through what
    // first left in the state folder.
    VoteStore first = store();
    std::string problem;
    ASSERT_TRUE(first.open(problem)) << problem;
    EXPECT_EQ(first.verify("s1", "v1", always).verificationsLeft, 1);
    EXPECT_EQ(first.verify("s2", "v2", always).check, VerifyCheck::WindowOver);
    // v3's line lacks the receipt members and is skipped, so v3 is unknown even though its
    // container exists.
    EXPECT_EQ(first.verify("s3", "v3", always).check, VerifyCheck::Unknown);
    // The line whose vote id is a relative path is dropped, so the id is unknown rather than
    // reaching v1's container.
    EXPECT_EQ(first.verify("s1", "../v1", always).check, VerifyCheck::Unknown);
  }
  VoteStore second = store();
  std::string problem;
  ASSERT_TRUE(second.open(problem)) << problem;
  const VerifyResult again = second.verify("s1", "v1", always);
  EXPECT_EQ(again.check, VerifyCheck::Allowed);
  // One check by first and this one by second use up both of v1's two checks.
  EXPECT_EQ(again.verificationsLeft, 0);
  EXPECT_EQ(again.vote.castAtMs, kCastAt);
  EXPECT_EQ(again.vote.tspreg, "VFNQ");
  VoteStore third = store();
  ASSERT_TRUE(third.open(problem)) << problem;
  // The clock has not moved, so this is still inside the window; the refusal is Limit because both
  // earlier checks were read back from the folder.
  EXPECT_EQ(third.verify("s1", "v1", always).check, VerifyCheck::Limit);
}

TEST_F(VoteStoreTest, AnEmptyStateFolderOpensAndAnUnreadableLogDoesNot) {
  VoteStore empty = store();
  std::string problem;
  EXPECT_TRUE(empty.open(problem)) << problem;
  // With a directory at the log's path, open must fail and name the file in problem.
  fs::create_directories(dir_.path() / "votes.jsonl");  // a folder where the log should be
  VoteStore broken = store();
  EXPECT_FALSE(broken.open(problem));
  EXPECT_NE(problem.find("votes.jsonl"), std::string::npos) << problem;
}

TEST(VoteLogLine, ReadsWhatTheServiceWritesAndNothingLess) {
  const StoredVote v = vote("0123abcd", "sess");
  const auto read = parseVoteLogLine(logLine(v));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->voteId, "0123abcd");
  EXPECT_EQ(read->sessionId, "sess");
  EXPECT_EQ(read->district, "0001.1");
  EXPECT_EQ(read->castAtMs, kCastAt);
  EXPECT_EQ(read->ocsp, "T0NTUA==");
  EXPECT_EQ(read->tspreg, "VFNQ");

  // Each line breaks one rule: empty text, a non-object, no Qualification, a TimeMs given as a
  // string or as a fraction, a Qualification without tspreg, a vote id containing a slash, and an
  // empty vote id.
  const char* refused[] = {
      "",
      "[]",
      "{\"VoteID\":\"a\",\"SessionID\":\"s\",\"District\":\"d\",\"TimeMs\":1}",
      "{\"VoteID\":\"a\",\"SessionID\":\"s\",\"District\":\"d\",\"TimeMs\":\"1\",\"Qualification\":{\"ocsp\":\"o\",\"tspreg\":\"t\"}}",
      "{\"VoteID\":\"a\",\"SessionID\":\"s\",\"District\":\"d\",\"TimeMs\":1.5,\"Qualification\":{\"ocsp\":\"o\",\"tspreg\":\"t\"}}",
      "{\"VoteID\":\"a\",\"SessionID\":\"s\",\"District\":\"d\",\"TimeMs\":1,\"Qualification\":{\"ocsp\":\"o\"}}",
      "{\"VoteID\":\"a/b\",\"SessionID\":\"s\",\"District\":\"d\",\"TimeMs\":1,\"Qualification\":{\"ocsp\":\"o\",\"tspreg\":\"t\"}}",
      "{\"VoteID\":\"\",\"SessionID\":\"s\",\"District\":\"d\",\"TimeMs\":1,\"Qualification\":{\"ocsp\":\"o\",\"tspreg\":\"t\"}}",
  };
  for (const char* line : refused) EXPECT_FALSE(parseVoteLogLine(line)) << line;
}

}  // namespace
}  // namespace sorvimend::demo
