// The assembly and teardown of the process-wide objects, watched through objects of the test's own
// that write into one trace as they are made, used and destroyed: swapping any two steps changes
// the trace.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/assembly.h"
#include "net/proxy_prompt.h"
#include "protocol/transport_config.h"
#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"
#include "tests/app/counting_cursor.h"
#include "tests/support/bundle_test.h"
#include "tests/support/demo_bundle.h"

namespace sorvimend {
namespace {

using Trace = std::vector<std::string>;

// One trace shared by every traced object: the function-local static is built on the first note,
// so it exists before any traced object writes to it.
Trace& trace() {
  static Trace entries;
  return entries;
}

void note(const std::string& entry) { trace().push_back(entry); }

// Which singletons are registered right now, for the entries whose moment matters.
std::string registered() {
  // Builds the names in the fixed order model, card, controller, cursor, rpc, so the result is
  // comparable as a string. With only the card registered it is "[card]", and with none it is
  // "[]".
  std::string names;
  const auto add = [&](bool present, const char* name) {
    // The first name goes in bare and each later one gets a leading space, so "[model card]" never
    // has a space after the bracket.
    if (present) names += names.empty() ? name : std::string(" ") + name;
  };
  add(appModel() != nullptr, "model");
  add(idCard() != nullptr, "card");
  add(sessionController() != nullptr, "controller");
  add(questionCursor() != nullptr, "cursor");
  add(RpcClient::instance() != nullptr, "rpc");
  return "[" + names + "]";
}

// Notes when the assembly makes and frees the model. The registration happens separately and shows
// up only through registered().
class TracedModel final : public AppModel {
 public:
  TracedModel() { note("model+"); }
  ~TracedModel() override { note("model-"); }
};

// A card that only takes part in the order: the assembly hands it a PIN prompt and the issuers.
class TracedCard final : public IdCard {
 public:
  TracedCard() { note("card+"); }
  ~TracedCard() override { note("card-"); }
  // Records whether a PIN prompt is already attached when the issuers arrive. The expected trace
  // has "prompt+" before "issuers, prompt set", so the assembly must attach the prompt first.
  ErrorPtr setIssuerCertificates(const std::vector<std::string>& pemTexts) override {
    note(pinPrompt() ? "issuers, prompt set" : "issuers, no prompt");
    return IdCard::setIssuerCertificates(pemTexts);
  }
  // The remaining overrides answer with empty values. Only the card's making, its issuers and its
  // end take part in the trace.
  const CertificateInfo* authenticationToken() override { return nullptr; }
  const CertificateInfo* signingToken() override { return nullptr; }
  void release(bool) override {}
  Bytes signingCertificate() override { return {}; }
  Bytes authenticationCertificate() override { return {}; }
  std::string holderName() const override { return {}; }
  std::string personalCode() const override { return {}; }
  bool isRsa() const override { return false; }
  bool isEc() const override { return false; }
  int signatureBits() const override { return 0; }
  Bytes signWithSigningKey(std::string_view) override { return {}; }
  Bytes signWithAuthenticationKey(std::string_view) override { return {}; }

 protected:
  void useIssuerCertificates(std::vector<X509Ptr>) override {}
};

// Notes only its making. Because it has no destructor entry, the teardown trace leaves the prompt
// out.
class TracedPrompt final : public PinPrompt {
 public:
  TracedPrompt() { note("prompt+"); }
  void begin(bool) override {}
  // Any PIN question is refused.
  void ask(const CertificateInfo&, bool& ok, bool) override { ok = false; }
  void tick() override {}
  const unsigned char* pin() const override { return nullptr; }
  std::size_t pinLength() const override { return 0; }
  void end() override {}
};

// The first view shown names what is registered at that moment: the first state is entered
// before the assembly registers the controller and the model.
class TracedView final : public ViewPort {
 public:
  TracedView() { note("view+"); }
  // The callback is dropped, so no timer ever fires here. The expected assembly trace has no
  // "timer" entry.
  void startTimer(int, TimerCallback) override { note("timer"); }
  void closeWindow() override { note("close"); }
  void confirmQuit() override { note("confirmQuit"); }
  void clearView() override {}
  // Records what is registered when the controls are wired. The expected "connect [card]" means
  // the model and controller are not yet registered, though the model was already made.
  void connectControls(UiEventHandler) override { note("connect " + registered()); }
  void showResult() override { shown("result"); }
  void showReview() override { shown("review"); }
  void showChoices() override { shown("choices"); }
  void showNextQuestion() override { shown("nextQuestion"); }
  void showIdentifierEntry(bool) override { shown("identifierEntry"); }
  void showError(const std::string&, bool offerRetry) override { shown(offerRetry ? "errorRetry" : "error"); }
  void showAuthMethods() override { shown("authMethods"); }
  void showIntro() override { shown("intro"); }
  void showAuthCode() override { shown("authCode"); }
  void showSignCode() override { shown("signCode"); }
  void showNetworkWait(int) override { shown("networkWait"); }
  void startWaitAnimation() override {}
  void stopWaitAnimation() override {}
  // A proxy question is always answered as cancelled.
  ProxyPromptResult askProxy(ProxyDialogFields&, bool) override { return ProxyPromptResult::Cancelled; }

 private:
  // Each shown view becomes its name plus the registered set, for example "authMethods [card]".
  static void shown(const std::string& view) { note(view + " " + registered()); }
};

class TracedController final : public SessionController {
 public:
  explicit TracedController(ViewPort& view) : SessionController(view, serviceOperations) { note("controller+"); }
  ~TracedController() override { note("controller-"); }
};

class TracedCursor final : public testing::CountingCursor {
 public:
  // A cursor over one question that is not multi-question.
  TracedCursor() : CountingCursor(1, false) { note("cursor+"); }
  ~TracedCursor() override { note("cursor-"); }
};

class TracedRpcClient final : public RpcClient {
 public:
  explicit TracedRpcClient(const TransportConfig& config) : RpcClient(config) { note("rpc+"); }
  ~TracedRpcClient() override { note("rpc-"); }
  // Notes when the OS description reaches the client. The test then compares it with the model's
  // system description.
  void setOsDescription(std::string description) override {
    note("os");
    RpcClient::setOsDescription(std::move(description));
  }
};

// Every factory yields a traced object, so the order of entries is the order in which the assembly
// calls the factories.
AssemblyParts tracedParts() {
  AssemblyParts parts;
  parts.makePinPrompt = [] { return std::make_unique<TracedPrompt>(); };
  parts.makeView = [] { return std::make_unique<TracedView>(); };
  parts.makeModel = [] { return std::make_unique<TracedModel>(); };
  parts.makeIdCard = [](const std::vector<std::string>&) { return std::make_unique<TracedCard>(); };
  parts.makeController = [](ViewPort& view) { return std::make_unique<TracedController>(view); };
  parts.makeCursor = [] { return std::make_unique<TracedCursor>(); };
  parts.makeRpcClient = [](const TransportConfig& config) { return std::make_unique<TracedRpcClient>(config); };
  return parts;
}

using AssemblyOrderTest = testing::BundleTest;

TEST_F(AssemblyOrderTest, ObjectsComeAndGoInTheirOrder) {
  struct Case {
    const char* name;
    std::string bundle;
    std::time_t now;
    const char* firstView;
  };
  // A valid bundle inside the period shows the authentication methods first. A broken election id
  // or a clock past the period shows the error view instead, yet the objects come and go in the
  // same order.
  const Case cases[] = {
      {"normal start", testing::demoBundleText(), testing::localTime(2026, 6, 1, 12), "authMethods"},
      {"election configuration broken", testing::demoBundleWithAppText("ELECTION_ID", "DEMO2027"), testing::localTime(2026, 6, 1, 12), "error"},
      {"clock outside the period", testing::demoBundleText(), testing::localTime(2028, 6, 1, 12), "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads its own bundle, so the previous one is dropped first. The clock returns the
    // case's time, captured by value.
    resetBundle();
    ASSERT_EQ(loadBundleText(c.bundle), nullptr);
    const std::time_t now = c.now;
    setResourceClock([now] { return now; });
    // Cleared so the trace holds only what the assembly writes.
    trace().clear();

    assembleApplication(tracedParts());
    // Only the card is registered when the controls connect and the first view is shown. The
    // cursor and the RPC client are made afterwards, and the OS description is set last.
    const Trace assembled = {"model+",
                             "card+",
                             "prompt+",
                             "issuers, prompt set",
                             "view+",
                             "connect [card]",
                             "controller+",
                             std::string(c.firstView) + " [card]",
                             "cursor+",
                             "rpc+",
                             "os"};
    EXPECT_EQ(trace(), assembled);
    EXPECT_EQ(registered(), "[model card controller cursor rpc]");
    EXPECT_EQ(RpcClient::instance()->osDescription(), appModel()->systemDescription());
    // Asserted so that a missing view stops the case before teardown is checked.
    ASSERT_NE(viewPort(), nullptr);

    trace().clear();
    tearDownApplication();
    // Teardown is not the reverse of assembly: the RPC client goes first and the controller last.
    // The prompt and the view write no entries when they go.
    EXPECT_EQ(trace(), (Trace{"rpc-", "card-", "model-", "cursor-", "controller-"}));
    EXPECT_EQ(registered(), "[]");
    EXPECT_NE(viewPort(), nullptr) << "the view lives on until the process ends";
  }
}

}  // namespace
}  // namespace sorvimend
