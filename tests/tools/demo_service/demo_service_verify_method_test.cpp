// RPC.Verify without the network: which request bodies are read, and the exact reply texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"
#include "tools/demo-service/verify_method.h"
#include "util/base64.h"

namespace sorvimend::demo {
namespace {

namespace fs = std::filesystem;
namespace files = sorvimend::testing;

// Builds a request body by placing the given params text inside a one-element params array with id
// 0; the method defaults to RPC.Verify, so a test can pass another name to check that only that
// exact method is accepted.
std::string envelope(const std::string& params, const std::string& method = "RPC.Verify") {
  return "{\"method\":\"" + method + "\",\"params\":[" + params + "],\"id\":0}";
}

// Every body here must be read and must yield the three strings unchanged, whatever the member
// order, extra members, surrounding whitespace or a missing id; c.what is streamed into each
// assertion so a failure names its case.
TEST(VerifyRequestReading, TakesTheEnvelopeOfTheOtherMethods) {
  const struct {
    const char* what;
    std::string body;
  } valid[] = {
      {"the members in order", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1"})")},
      {"the members in another order", envelope(R"({"VoteID":"v1","OS":"Linux","SessionID":"s1"})")},
      {"a member of no meaning besides", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1","X":"y"})")},
      {"whitespace around and inside", " \r\n{ \"method\" : \"RPC.Verify\", \"params\": [ {\"OS\":\"Linux\", "
                                       "\"SessionID\":\"s1\",\"VoteID\":\"v1\"} ] , \"id\": 0 }\n\t "},
      {"no id", R"({"method":"RPC.Verify","params":[{"OS":"Linux","SessionID":"s1","VoteID":"v1"}]})"},
  };
  for (const auto& c : valid) {
    // The result is tested as a bool and dereferenced with ->, so a refused body comes back empty
    // rather than with empty strings.
    const auto r = readVerifyRequest(c.body);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->os, "Linux") << c.what;
    EXPECT_EQ(r->sessionId, "s1") << c.what;
    EXPECT_EQ(r->voteId, "v1") << c.what;
  }
  // Escapes are decoded: the ids are compared as the service issued them.
  const auto escaped = readVerifyRequest(envelope(R"({"OS":"L\u0069nux \"x\"","SessionID":"s\/1","VoteID":"v1"})"));
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->os, "Linux \"x\"");
  EXPECT_EQ(escaped->sessionId, "s/1");

  // Each body must be refused. Together they pin the reading down to exactly one root object with
  // nothing after it, the method spelled exactly RPC.Verify, params an array holding exactly one
  // object, all three members present as strings and each named once, and a nesting bound that 40
  // brackets exceed; substr(0, 40) cuts the body mid-object.
  const struct {
    const char* what;
    std::string body;
  } invalid[] = {
      {"empty", ""},
      {"not JSON", "method=RPC.Verify"},
      {"cut short", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1"})").substr(0, 40)},
      {"a second value after the object", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1"})") + "{}"},
      {"another method", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1"})", "RPC.Vote")},
      {"the method without RPC.", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1"})", "Verify")},
      {"no OS", envelope(R"({"SessionID":"s1","VoteID":"v1"})")},
      {"no SessionID", envelope(R"({"OS":"Linux","VoteID":"v1"})")},
      {"no VoteID", envelope(R"({"OS":"Linux","SessionID":"s1"})")},
      {"a number for a string", envelope(R"({"OS":"Linux","SessionID":1,"VoteID":"v1"})")},
      {"null for a string", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":null})")},
      {"a member twice", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1","VoteID":"v2"})")},
      {"two parameter objects", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1"},{})")},
      {"params an object", R"({"method":"RPC.Verify","params":{"OS":"Linux","SessionID":"s1","VoteID":"v1"}})"},
      {"a root array", "[" + envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1"})") + "]"},
      {"nesting deeper than 32", envelope(R"({"OS":"Linux","SessionID":"s1","VoteID":"v1","X":)" +
                                          std::string(40, '[') + std::string(40, ']') + "}")},
  };
  for (const auto& c : invalid) EXPECT_FALSE(readVerifyRequest(c.body)) << c.what;
}

// The fixture gives one election, a container file per stored vote, and two votes of session s1:
// v1 of district 0001.1, which the election lists, and v2 of 9999.9, which it does not.
class VerifyMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The literal is split so that "2027" is not read as more hex digits of the \x9C escape, which
    // would otherwise take every hex digit that follows.
    election_.electionId = "E\xC3\x9C" "2027";
    // The choices text is keyed by district; the reply carries it in Base64 as ChoicesList.
    election_.choices["0001.1"] = R"({"List A":{"0001.101":"Name One"}})";
    // The reply carries these file bytes as Vote, so they are written where the store finds them:
    // containers/<vote id>.asice under the store's folder.
    fs::create_directories(dir_.path() / "containers");
    files::writeFile(dir_.path() / "containers" / "v1.asice", container_);
    // The two Base64 strings of a stored vote are returned as Qualification's ocsp and tspreg.
    store_.add(StoredVote{"v1", "s1", "0001.1", 0, "T0NTUA==", "VFNQ"});
    store_.add(StoredVote{"v2", "s1", "9999.9", 0, "T0NTUA==", "VFNQ"});  // a district since removed
    files::writeFile(dir_.path() / "containers" / "v2.asice", container_);
  }

  std::string request(const std::string& session, const std::string& voteId) {
    return envelope(R"({"OS":"Linux","SessionID":")" + session + R"(","VoteID":")" + voteId + R"("})");
  }

  files::ScratchDir dir_{"verify-method"};
  // The length 6 is passed explicitly so the embedded zero byte and the 0xff byte stay in the
  // string; the reply must carry these non-text bytes through Base64.
  const std::string container_ = std::string("PK\x03\x04\x00\xff", 6) + "stored";
  Election election_;
  // The store reads the time through the lambda below, so a test moves now_ to step past the
  // window.
  std::int64_t now_ = 1000;
  // Declared after dir_ and now_ because members are built in declaration order and both are used
  // here. VerifyLimits{60'000, 2} sets the window and two allowed checks; the refusal test checks
  // at 61'001, past that window.
  VoteStore store_{dir_.path().string(), VerifyLimits{60'000, 2}, [this] { return now_; }};
  VerifyMethod method_{election_, store_};
};

// The reply is compared as one exact string, which fixes member order, escaping and id 0;
// VerificationsLeft counts what remains after this check, so with two allowed the first reply
// shows 1.
TEST_F(VerifyMethodTest, TheAnswerHoldsTheStoredVoteAndItsReceiptInTheAgreedOrder) {
  const VerifyMethod::Answer first = method_.handle(request("s1", "v1"));
  // An empty code means the check succeeded.
  EXPECT_EQ(first.code, "");
  EXPECT_EQ(first.reply, "{\"error\":null,\"id\":0,\"result\":{\"Type\":\"bdoc\",\"Vote\":\"" +
                             base64EncodeLine(container_) +
                             "\",\"Qualification\":{\"ocsp\":\"T0NTUA==\",\"tspreg\":\"VFNQ\"},\"ChoicesList\":\"" +
                             base64EncodeLine(election_.choices["0001.1"]) +
                             "\",\"ElectionID\":\"E\xC3\x9C" "2027\",\"VerificationsLeft\":1}}");
  // The second check spends the last allowed one and shows 0.
  EXPECT_NE(method_.handle(request("s1", "v1")).reply.find("\"VerificationsLeft\":0}}"), std::string::npos);
}

// The cases run in order against one fixture, so counts carry over: the refusals before "first
// check" spend nothing of v1's two checks. An unknown vote and another session's vote get the same
// code. The window case still gets VERIFY_WINDOW_OVER after the count is spent, so the window is
// judged before the count.
TEST_F(VerifyMethodTest, EachRefusalHasItsOwnCodeInTheErrorMember) {
  const struct {
    const char* what;
    std::string body;
    std::int64_t at;
    const char* code;
  } cases[] = {
      {"malformed", "{\"method\":\"RPC.Verify\"}", 1000, "BAD_REQUEST"},
      {"unknown vote", request("s1", "v9"), 1000, "VERIFY_UNKNOWN"},
      {"wrong session", request("s2", "v1"), 1000, "VERIFY_UNKNOWN"},
      {"vote of a district the election lacks", request("s1", "v2"), 1000, "INTERNAL_SERVER_ERROR"},
      {"first check", request("s1", "v1"), 1000, ""},
      {"second check", request("s1", "v1"), 1000, ""},
      {"third check", request("s1", "v1"), 1000, "VERIFY_LIMIT"},
      {"after the window", request("s1", "v1"), 61'001, "VERIFY_WINDOW_OVER"},
  };
  for (const auto& c : cases) {
    now_ = c.at;
    const VerifyMethod::Answer a = method_.handle(c.body);
    EXPECT_EQ(a.code, c.code) << c.what;
    // A non-empty code marks a refusal, whose reply text is fixed, with result null.
    if (*c.code) {
      EXPECT_EQ(a.reply, "{\"error\":\"" + std::string(c.code) + "\",\"id\":0,\"result\":null}") << c.what;
    }
  }
}

}  // namespace
}  // namespace sorvimend::demo
