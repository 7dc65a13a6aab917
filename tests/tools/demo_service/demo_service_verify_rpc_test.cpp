// RPC.Verify against the running service: a card vote cast through the voting listener comes back
// from the verification listener as it was stored, with the receipt the service gave, within the
// limits of the window and the count, also after a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <rapidjson/document.h>

#include "tests/tools/demo_service/verify_client.h"
#include "tests/support/test_files.h"
#include "util/base64.h"

namespace sorvimend::demo::testing {
namespace {

namespace fs = std::filesystem;
namespace files = sorvimend::testing;

// Names are collected in document order, so tests can assert both the set and the order of
// members; anything but an object gives an empty list.
std::vector<std::string> memberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  if (object.IsObject())
    for (const auto& m : object.GetObject()) names.emplace_back(m.name.GetString());
  return names;
}

// One verification exchange: the HTTP answer, its body parsed, and the error member's text.
struct Verified {
  HttpAnswer http;
  rapidjson::Document doc;
  std::string error;  // the error member, "" when null
  // Callers read this only once error is empty and the exchange succeeded.
  const rapidjson::Value& result() const { return doc["result"]; }
};

// error stays "" when the body does not parse, is not an object, or has a null or non-string
// error, so tests pair it with the status and the result before trusting a success.
Verified verify(int port, const std::string& sessionId, const std::string& voteId) {
  Verified v;
  v.http = postVerify(port, verifyBody(sessionId, voteId));
  v.doc.Parse(v.http.body.c_str());
  if (!v.doc.HasParseError() && v.doc.IsObject() && v.doc.HasMember("error") && v.doc["error"].IsString())
    v.error = v.doc["error"].GetString();
  return v;
}

// Splits the vote log in the state folder into lines, one JSON object each; tests take the last
// line as the vote just cast.
std::vector<std::string> logLines(const std::string& stateDir) {
  std::vector<std::string> lines;
  std::istringstream in(readText(stateDir + "/votes.jsonl"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The suite shares one service with a verification listener and one container built once; tests
// that need other options start their own ServiceProcess and stop it themselves.
class DemoServiceVerifyRpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The scratch folder exists before the container is built, since demoVoterContainer is given
    // its path.
    scratch_ = std::make_unique<files::ScratchDir>("verify-rpc");
    container_ = demoVoterContainer(scratch_->path().string());
    // Port 0 leaves the choice to the system; port() and verifyPort() report the ports actually
    // bound.
    service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--verify-listen", "127.0.0.1:0"});
  }
  // The service must stop with exit status 0, and it is released before the scratch folder it ran
  // in.
  static void TearDownTestSuite() {
    if (service_) {
      EXPECT_EQ(service_->stop(), 0);
    }
    service_.reset();
    scratch_.reset();
  }
  void SetUp() override {
    // SetUpTestSuite cannot stop tests with ASSERT, so each test checks its results here and fails
    // with a message.
    ASSERT_FALSE(container_.empty()) << "vote-tool built no container";
    ASSERT_TRUE(service_ && service_->running()) << "demo-service did not start";
  }
  // Casts through the voting listener of the given service; a failed reply is recorded but the
  // vote is still returned, and callers check its fields.
  CardVote cast(const ServiceProcess& service) {
    CardVote vote = castCardVote(service.port(), container_);
    EXPECT_TRUE(vote.reply.ok()) << vote.reply.text;
    return vote;
  }

  static std::unique_ptr<files::ScratchDir> scratch_;
  static std::string container_;
  static std::unique_ptr<ServiceProcess> service_;
};
std::unique_ptr<files::ScratchDir> DemoServiceVerifyRpc::scratch_;
std::string DemoServiceVerifyRpc::container_;
std::unique_ptr<ServiceProcess> DemoServiceVerifyRpc::service_;

// The milliseconds since the epoch before and after the cast bracket the TimeMs that the log line
// must hold.
TEST_F(DemoServiceVerifyRpc, TheVoteComesBackAsStoredWithItsReceipt) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const CardVote vote = cast(*service_);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_FALSE(vote.voteId.empty());

  // The check goes to the verification listener, a port apart from the voting one.
  const Verified v = verify(service_->verifyPort(), vote.sessionId, vote.voteId);
  ASSERT_EQ(v.http.status, 200) << v.http.body;
  EXPECT_EQ(v.http.header("content-type"), "application/json");
  EXPECT_EQ(v.http.header("cache-control"), "no-store");
  ASSERT_TRUE(v.doc.IsObject()) << v.http.body;
  // Member order is asserted exactly: error, id, result.
  EXPECT_EQ(memberNames(v.doc), (std::vector<std::string>{"error", "id", "result"}));
  EXPECT_TRUE(v.doc["error"].IsNull());
  EXPECT_EQ(v.doc["id"].GetInt(), 0);
  const auto& r = v.result();
  EXPECT_EQ(memberNames(r), (std::vector<std::string>{"Type", "Vote", "Qualification", "ChoicesList", "ElectionID",
                                                       "VerificationsLeft"}));
  EXPECT_STREQ(r["Type"].GetString(), "bdoc");
  const std::string stored = r["Vote"].GetString();
  // Vote is Base64 on a single line, and it decodes to the exact archive bytes that were cast.
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  EXPECT_TRUE(base64Decode(stored) == vote.archive);
  // The receipt the voting reply gave; the verification must return the same strings.
  const auto& given = vote.reply.doc["result"]["Qualification"];
  EXPECT_EQ(memberNames(r["Qualification"]), (std::vector<std::string>{"ocsp", "tspreg"}));
  EXPECT_STREQ(r["Qualification"]["ocsp"].GetString(), given["ocsp"].GetString());
  EXPECT_STREQ(r["Qualification"]["tspreg"].GetString(), given["tspreg"].GetString());
  // ChoicesList is the district's choices file in Base64.
  EXPECT_EQ(base64Decode(r["ChoicesList"].GetString()), readText(electionDir() + "/choices/0001.1.json"));
  EXPECT_STREQ(r["ElectionID"].GetString(), "DEMO2026");
  // With the default count the first check leaves 2, so three checks are allowed, as the next test
  // walks through.
  EXPECT_EQ(r["VerificationsLeft"].GetInt(), 2);

  // The log line keeps every member it had and adds the receipt and the time in milliseconds.
  const auto lines = logLines(service_->stateDir());
  // The log line must hold its original members in order, with TimeMs and Qualification added
  // last.
  ASSERT_FALSE(lines.empty());
  rapidjson::Document line;
  line.Parse(lines.back().c_str());
  ASSERT_TRUE(line.IsObject()) << lines.back();
  EXPECT_EQ(memberNames(line), (std::vector<std::string>{"VoteID", "SessionID", "PersonalCode", "District", "TestVote",
                                                          "AuthMethod", "Time", "Container", "Valid", "Plaintext",
                                                          "TimeMs", "Qualification"}));
  EXPECT_STREQ(line["VoteID"].GetString(), vote.voteId.c_str());
  EXPECT_GE(line["TimeMs"].GetInt64(), before);
  EXPECT_LE(line["TimeMs"].GetInt64(), after);
  EXPECT_STREQ(line["Qualification"]["ocsp"].GetString(), given["ocsp"].GetString());
  EXPECT_STREQ(line["Qualification"]["tspreg"].GetString(), given["tspreg"].GetString());
}

// Two fresh votes; the steps run in order. Lookups by another session or with a wrong id give
// VERIFY_UNKNOWN and spend nothing, so "first" still shows 2. Once the count is spent, another
// session still gets VERIFY_UNKNOWN rather than VERIFY_LIMIT, and the second vote's count is
// untouched.
TEST_F(DemoServiceVerifyRpc, TheCountRunsOutAndOtherSessionsLearnNothing) {
  const CardVote vote = cast(*service_);
  const CardVote other = cast(*service_);
  const int port = service_->verifyPort();
  const struct {
    const char* what;
    std::string session;
    std::string voteId;
    const char* error;
    int left;
  } steps[] = {
      {"another session's vote", other.sessionId, vote.voteId, "VERIFY_UNKNOWN", 0},
      {"no such vote", vote.sessionId, vote.voteId + "0", "VERIFY_UNKNOWN", 0},
      {"first", vote.sessionId, vote.voteId, "", 2},
      {"second", vote.sessionId, vote.voteId, "", 1},
      {"third", vote.sessionId, vote.voteId, "", 0},
      {"fourth", vote.sessionId, vote.voteId, "VERIFY_LIMIT", 0},
      {"another session's vote once the count is spent", other.sessionId, vote.voteId, "VERIFY_UNKNOWN", 0},
      {"the other vote, untouched", other.sessionId, other.voteId, "", 2},
  };
  for (const auto& s : steps) {
    const Verified v = verify(port, s.session, s.voteId);
    // Refusals are answered with HTTP 200 too; the error is carried only in the JSON.
    ASSERT_EQ(v.http.status, 200) << s.what;
    EXPECT_EQ(v.error, s.error) << s.what << ": " << v.http.body;
    if (*s.error) {
      EXPECT_EQ(v.http.body, "{\"error\":\"" + std::string(s.error) + "\",\"id\":0,\"result\":null}") << s.what;
    } else {
      EXPECT_EQ(v.result()["VerificationsLeft"].GetInt(), s.left) << s.what;
    }
  }
  // Parameters without SessionID and VoteID give BAD_REQUEST, also with status 200 and the fixed
  // reply text.
  const HttpAnswer malformed = postVerify(port, "{\"method\":\"RPC.Verify\",\"params\":[{\"OS\":\"x\"}],\"id\":0}");
  EXPECT_EQ(malformed.status, 200);
  EXPECT_EQ(malformed.body, "{\"error\":\"BAD_REQUEST\",\"id\":0,\"result\":null}");
}

// --verify-window is taken in minutes here: 0.005 × 60 000 ms = 300 ms.
TEST_F(DemoServiceVerifyRpc, AfterTheWindowTheVoteCannotBeVerified) {
  // 0.005 minutes: 300 ms.
  ServiceProcess brief({"--verify-listen", "127.0.0.1:0", "--verify-window", "0.005"});
  ASSERT_TRUE(brief.running());
  const CardVote vote = cast(brief);
  // The vote was cast before its answer came back, so the window is over 300 ms after that.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(verify(brief.verifyPort(), vote.sessionId, vote.voteId).error, "VERIFY_WINDOW_OVER");
  EXPECT_EQ(brief.stop(), 0);
}

// With a count of 2 the first check leaves 1; a second service on the same state folder must
// restore both the vote and its count, so its first check leaves 0 and the next is refused.
TEST_F(DemoServiceVerifyRpc, VotesAndTheirCountsSurviveARestart) {
  ServiceProcess first({"--verify-listen", "127.0.0.1:0", "--verify-count", "2"});
  ASSERT_TRUE(first.running());
  const CardVote vote = cast(first);
  EXPECT_EQ(verify(first.verifyPort(), vote.sessionId, vote.voteId).result()["VerificationsLeft"].GetInt(), 1);
  EXPECT_EQ(first.stop(), 0);
  // The same state folder (the last --state counts).
  ServiceProcess second({"--verify-listen", "127.0.0.1:0", "--verify-count", "2", "--state", first.stateDir()});
  ASSERT_TRUE(second.running());
  const Verified again = verify(second.verifyPort(), vote.sessionId, vote.voteId);
  ASSERT_EQ(again.error, "") << again.http.body;
  EXPECT_EQ(again.result()["VerificationsLeft"].GetInt(), 0);
  EXPECT_TRUE(base64Decode(again.result()["Vote"].GetString()) == vote.archive);
  EXPECT_EQ(verify(second.verifyPort(), vote.sessionId, vote.voteId).error, "VERIFY_LIMIT");
  EXPECT_EQ(second.stop(), 0);
}

TEST_F(DemoServiceVerifyRpc, BadOptionsAndAnElectionWithoutAListenerCertificateAreRefused) {
  const std::string service = std::string(std::getenv("SV_BUILD_DIR")) + "/bin/demo-service";
  // The quoted paths keep spaces in the build and election paths intact in the shell command.
  const std::string base = "'" + service + "' --election '" + electionDir() + "' --listen 127.0.0.1:0 --state '" +
                           scratch_->path().string() + "/state' ";
  // Each option set must end with exit status 2: a window of zero, negative, nan, with a unit or
  // too large; a count of zero or a fraction; a port out of range or empty; and --verify-static
  // without --verify-listen.
  const char* usage[] = {
      "--verify-listen 127.0.0.1:0 --verify-window 0",
      "--verify-listen 127.0.0.1:0 --verify-window -1",
      "--verify-listen 127.0.0.1:0 --verify-window nan",
      "--verify-listen 127.0.0.1:0 --verify-window 30min",
      "--verify-listen 127.0.0.1:0 --verify-window 1e9",
      "--verify-listen 127.0.0.1:0 --verify-count 0",
      "--verify-listen 127.0.0.1:0 --verify-count 1.5",
      "--verify-listen 127.0.0.1:70000",
      "--verify-listen 127.0.0.1:",
      "--verify-static /tmp",
  };
  for (const char* args : usage) {
    int status = 0;
    shell(base + args + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 2) << args;
  }
  int status = 0;
  // Options that parse but name a missing folder end with status 1, apart from the usage errors'
  // 2.
  const std::string missing = shell(base + "--verify-listen 127.0.0.1:0 --verify-static /nonexistent 2>&1", &status);
  EXPECT_EQ(status, 1) << missing;

  // An election made before the listener had a certificate still serves votes, but no listener.
  const std::string old = electionVariant((scratch_->path() / "old-election").string(),
                                          [](rapidjson::Document& config) { config.RemoveMember("verifyServer"); });
  ASSERT_FALSE(old.empty());
  // Asking for the verification listener with that election must fail with status 1, and the
  // message must name verifyServer.
  const std::string refused = shell("'" + service + "' --election '" + old + "' --state '" +
                                        scratch_->path().string() + "/state' --listen 127.0.0.1:0 --verify-listen "
                                        "127.0.0.1:0 2>&1",
                                    &status);
  EXPECT_EQ(status, 1) << refused;
  EXPECT_NE(refused.find("verifyServer"), std::string::npos) << refused;
  // The same election without --verify-listen still starts and serves votes.
  ServiceProcess voting({}, old);
  EXPECT_TRUE(voting.running());
}

}  // namespace
}  // namespace sorvimend::demo::testing
