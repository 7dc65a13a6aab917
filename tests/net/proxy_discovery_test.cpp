#include "net/proxy_discovery.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sorvimend {
namespace {

struct ListCase {
  const char* value;
  const char* hostPort;  // empty: no proxy
  const char* credentials;
};

TEST(ProxyListTest, Entries) {
  const ListCase cases[] = {
      {"proxy.example:3128", "proxy.example:3128", ""},
      {"http://joe:pw@proxy.example:8080", "proxy.example:8080", "joe:pw"},
      {"  10.0.0.1:3128  ", "10.0.0.1:3128", ""},
      {"http=one:1111;https=two:2222", "two:2222", ""},
      {"http=one:1111; https= two:2222 ;", "two:2222", ""},
      {"http=one:1111", "", ""},
      {"HTTPS=one:1111", "", ""},
      {"ftp=one:11;three:3333", "three:3333", ""},
      {"ftp://bad:11 four:4444", "four:4444", ""},
      {"https=ftp://bad:11;https=five:55", "five:55", ""},
      {"", "", ""},
      {";;; ==", "", ""},
      {"one:1", "", ""},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.value);
    const ServerEndpoint e = parseProxyList(c.value);
    EXPECT_EQ(e.hostPort, c.hostPort);
    EXPECT_EQ(e.credentials, c.credentials);
  }
}

TEST(ProxyListTest, PercentDecoding) {
  const std::pair<const char*, std::string> cases[] = {
      {"user%40corp", "user@corp"},
      {"p%3Ass%3a", "p:ss:"},
      {"%25", "%"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"a%00b", "a%00b"},  // a zero byte would cut the text short wherever it is shown or sent
      {"%2541", "%41"},    // decoded once
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(percentDecode(text), expected) << text;
}

// The variable's user information is percent-encoded; the dialog's fields hold the plain text and
// survive the way back into an address whatever they contain.
TEST(ProxyListTest, EncodedCredentials) {
  const ServerEndpoint e = parseProxyList("https=http://user%40corp:p%3Ass@proxy.example:3128");
  EXPECT_EQ(e.hostPort, "proxy.example:3128");
  EXPECT_EQ(e.user, "user@corp");
  EXPECT_EQ(e.password, "p:ss");
  EXPECT_EQ(e.credentials, "user@corp:p:ss");
  // An "@" left plain in the password still parses: the host follows the last one.
  EXPECT_EQ(parseProxyList("joe:p@ss@proxy:3128").credentials, "joe:p@ss");

  const ProxyDialogFields typed[] = {
      {"proxy", "3128", "user@corp", "p:ss"},
      {"proxy", "3128", "a:b@c", "/?#%41 @:\xC3\xA4"},
      {"proxy", "3128", "joe", ""},
  };
  for (const ProxyDialogFields& f : typed) {
    SCOPED_TRACE(f.user + " " + f.password);
    const ServerEndpoint address = addressFromDialog(f);
    EXPECT_EQ(address.hostPort, "proxy:3128");
    EXPECT_EQ(address.user, f.user);
    EXPECT_EQ(address.password, f.password);
    EXPECT_EQ(address.credentials, f.user + ":" + f.password);
  }
}

TEST(ProxyListTest, AddressFromDialog) {
  EXPECT_FALSE(addressFromDialog({"", "3128", "joe", "pw"}).hasHost());
  const ServerEndpoint withUser = addressFromDialog({"proxy", "3128", "joe", "pw"});
  EXPECT_EQ(withUser.hostPort, "proxy:3128");
  EXPECT_EQ(withUser.credentials, "joe:pw");
  const ServerEndpoint withoutUser = addressFromDialog({"proxy", "8080", "", "ignored"});
  EXPECT_EQ(withoutUser.hostPort, "proxy:8080");
  EXPECT_EQ(withoutUser.credentials, "");
  EXPECT_FALSE(addressFromDialog({"proxy", "x", "", ""}).hasHost());
}

class ScriptedPrompt : public ProxyPrompt {
 public:
  ScriptedPrompt(ProxyPromptResult result, ProxyDialogFields edit) : result_(result), edit_(std::move(edit)) {}
  ProxyPromptResult askProxy(ProxyDialogFields& fields) override {
    ++calls;
    shown = fields;
    if (result_ == ProxyPromptResult::Confirmed) fields = edit_;
    return result_;
  }
  int calls = 0;
  ProxyDialogFields shown;

 private:
  ProxyPromptResult result_;
  ProxyDialogFields edit_;
};

class ProxyDiscoveryTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv(kVariable); }
  static constexpr const char* kVariable = "SV_NET_TEST_PROXY";
};

TEST_F(ProxyDiscoveryTest, UnsetVariableShowsNoDialog) {
  unsetenv(kVariable);
  ScriptedPrompt prompt(ProxyPromptResult::Confirmed, {"x", "1", "", ""});
  EXPECT_FALSE(discoverProxy(kVariable, &prompt).hasHost());
  EXPECT_EQ(prompt.calls, 0);
}

TEST_F(ProxyDiscoveryTest, ListWithoutUsableEntryShowsNoDialog) {
  setenv(kVariable, "http=one:1111", 1);
  ScriptedPrompt prompt(ProxyPromptResult::Confirmed, {"x", "1", "", ""});
  EXPECT_FALSE(discoverProxy(kVariable, &prompt).hasHost());
  EXPECT_EQ(prompt.calls, 0);
}

TEST_F(ProxyDiscoveryTest, DialogShowsAllFourFieldsAndItsAnswerDecides) {
  setenv(kVariable, "http://joe:pw@proxy.example:3128", 1);
  {
    ScriptedPrompt prompt(ProxyPromptResult::Confirmed, {"other", "8080", "ann", "s3"});
    const ServerEndpoint e = discoverProxy(kVariable, &prompt);
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_EQ(prompt.shown.host, "proxy.example");
    EXPECT_EQ(prompt.shown.port, "3128");
    EXPECT_EQ(prompt.shown.user, "joe");
    EXPECT_EQ(prompt.shown.password, "pw");
    EXPECT_EQ(e.hostPort, "other:8080");
    EXPECT_EQ(e.credentials, "ann:s3");
  }
  {
    ScriptedPrompt prompt(ProxyPromptResult::Cancelled, {});
    EXPECT_FALSE(discoverProxy(kVariable, &prompt).hasHost());
  }
  {
    ScriptedPrompt prompt(ProxyPromptResult::Closed, {});
    EXPECT_EQ(discoverProxy(kVariable, &prompt).hostPort, "proxy.example:3128");
  }
  {
    ScriptedPrompt prompt(ProxyPromptResult::Confirmed, {"", "3128", "", ""});
    EXPECT_FALSE(discoverProxy(kVariable, &prompt).hasHost());
  }
}

TEST_F(ProxyDiscoveryTest, DialogShowsDecodedCredentialsAndConfirmingKeepsThem) {
  setenv(kVariable, "http://user%40corp:p%3Ass@proxy.example:3128", 1);
  ScriptedPrompt confirm(ProxyPromptResult::Confirmed, {"proxy.example", "3128", "user@corp", "p:ss"});
  const ServerEndpoint confirmed = discoverProxy(kVariable, &confirm);
  EXPECT_EQ(confirm.shown.user, "user@corp");
  EXPECT_EQ(confirm.shown.password, "p:ss");
  EXPECT_EQ(confirmed.credentials, "user@corp:p:ss");
  ScriptedPrompt close(ProxyPromptResult::Closed, {});
  EXPECT_EQ(discoverProxy(kVariable, &close).credentials, "user@corp:p:ss");
}

}  // namespace
}  // namespace sorvimend
