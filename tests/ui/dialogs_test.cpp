// The quit, PIN and proxy dialogs answered by a scripted voter while they wait in their own
// event loops (the script runs from a timer, as the voter's keys would arrive).

#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <FL/Fl.H>

#include "tests/ui/x_server.h"
#include "ui/dialogs/pin_dialogs.h"
#include "ui/dialogs/proxy_dialog.h"
#include "ui/dialogs/quit_dialog.h"
#include "ui/view_manager.h"

namespace sorvimend {
namespace {

// Only one script can be pending at a time; a later call to script replaces it.
std::function<void()> pendingScript;

// Runs the script once the dialog's loop is waiting.
void script(std::function<void()> steps) {
  pendingScript = std::move(steps);
  // The 0.3 s timer fires only once an FLTK loop is waiting, which is the dialog's own run or ask
  // loop. Moving the script out before running it leaves pendingScript free, so the steps may
  // queue the next script.
  Fl::add_timeout(0.3, [](void*) {
    auto steps = std::move(pendingScript);
    steps();
  });
}

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerCatalogue();
    const char* source = std::getenv("SV_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/demo/bundle.json");
    std::stringstream text;
    text << in.rdbuf();
    // The bundle must load with a null result before any dialog is built from its texts.
    ASSERT_EQ(loadBundleText(text.str()), nullptr);
    // What the program sets up before any dialog opens: the framed fields look as the voter sees them.
    applyToolkitStyleFromResources();
  }
  // Each test needs an X display; without one the test fails here.
  void SetUp() override { ASSERT_TRUE(testing::requireDisplay()); }
};

TEST_F(Dialogs, QuitAnsweredYesNoAndByClosing) {
  struct Case {
    const char* name;
    std::function<void(QuitDialog&)> answer;
    bool quits;
  };
  // The numbers are pixel positions inside the dialog: the yes button is on the left and the no
  // button on the right.
  const Case cases[] = {
      {"yes", [](QuitDialog& d) { testing::click(d, 85, 135); }, true},
      {"no", [](QuitDialog& d) { testing::click(d, 235, 135); }, false},
      {"enter on the focused no button", [](QuitDialog& d) {
         // Moving the pointer into the dialog sends the keys there; Return then presses the no
         // button, which has the focus, so the dialog does not quit.
         testing::movePointer(d, 160, 20);
         testing::key("Return");
       }, false},
      {"closed", [](QuitDialog& d) { d.do_callback(); }, false},
  };
  for (const Case& c : cases) {
    QuitDialog dialog;
    script([&] {
      // Only the yes case takes the screenshot, so it is taken once.
      if (std::string(c.name) == "yes") testing::screenshot(dialog, "dialog-quit");
      c.answer(dialog);
    });
    EXPECT_EQ(dialog.run(), c.quits) << c.name;
    EXPECT_FALSE(dialog.shown());
  }
}

// Only the usage and the holder's names are filled in, which is all the PIN message uses.
CertificateInfo certificate(CertificateUsage usage) {
  CertificateInfo info;
  info.usage = usage;
  info.givenName = "MARI";
  info.surname = "MAASIKAS";
  return info;
}

TEST_F(Dialogs, PinEntryEnablesOkAtTheMinimumLength) {
  DialogPinPrompt prompt;
  // false selects the typed-PIN dialog; the same dialog object serves every ask until end.
  prompt.begin(false);
  auto* dialog = dynamic_cast<PinEntryDialog*>(prompt.dialog());
  ASSERT_NE(dialog, nullptr);

  bool ok = false;
  script([&] {
    testing::movePointer(*dialog, 200, 150);
    testing::type("123");
    EXPECT_TRUE(dialog->okButton().disabled());
    // With three digits OK stays disabled and Return does nothing, so the dialog remains open for
    // the next keys.
    testing::key("Return");  // nothing while OK is disabled
    testing::type("4");
    EXPECT_FALSE(dialog->okButton().disabled());
    testing::screenshot(*dialog, "dialog-pin1");
    testing::key("BackSpace");
    EXPECT_TRUE(dialog->okButton().disabled());
    testing::type("4");
    testing::key("Return");
  });
  // The third argument is false, so this first ask shows the plain PIN1 text.
  prompt.ask(certificate(CertificateUsage::Authentication), ok, false);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(prompt.pin()), prompt.pinLength()), "1234");
  EXPECT_NE(dialog->message().value().find(resourceText(ResourceId::STR_ERR_DUI_INSERT_PIN1)), std::string::npos);

  // Asked again after a wrong PIN, for PIN2: the wrong-PIN text first, an empty field, five digits.
  script([&] {
    // A new ask starts with an empty field; for PIN2, OK needs five digits.
    EXPECT_EQ(dialog->field().size(), 0);
    testing::movePointer(*dialog, 200, 150);
    testing::type("1234");
    EXPECT_TRUE(dialog->okButton().disabled());
    testing::type("5");
    EXPECT_FALSE(dialog->okButton().disabled());
    testing::screenshot(*dialog, "dialog-pin2-retry");
    // Clicks the OK button.
    testing::click(*dialog, 320, 235);
  });
  // true marks a retry, so the message is the holder's name, then the wrong-PIN text, then the
  // PIN2 text.
  prompt.ask(certificate(CertificateUsage::Signing), ok, true);
  ASSERT_TRUE(ok);
  const std::string& message = dialog->message().value();
  EXPECT_EQ(message, "MARI MAASIKAS" + resourceText(ResourceId::STR_ERR_DUI_INSERT_PIN_INCORRECT) +
                         resourceText(ResourceId::STR_ERR_DUI_INSERT_PIN2));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(prompt.pin()), prompt.pinLength()), "12345");

  // Cancel and closing both give ok false.
  script([&] { dialog->cancelButton().do_callback(); });
  prompt.ask(certificate(CertificateUsage::Signing), ok, true);
  EXPECT_FALSE(ok);
  script([&] { dialog->do_callback(); });
  prompt.ask(certificate(CertificateUsage::Signing), ok, false);
  EXPECT_FALSE(ok);
  // end clears the PIN, so the pointer becomes null and the length 0.
  prompt.end();
  EXPECT_EQ(prompt.pin(), nullptr);
  EXPECT_EQ(prompt.pinLength(), 0u);
}

TEST_F(Dialogs, PinpadOkAtOnceThenBothDisabled) {
  DialogPinPrompt prompt;
  // true selects the pinpad dialog, where the PIN is entered on the reader.
  prompt.begin(true);
  auto* dialog = dynamic_cast<PinpadDialog*>(prompt.dialog());
  ASSERT_NE(dialog, nullptr);
  bool ok = false;
  script([&] {
    // OK is enabled and focused at once, since there is nothing to type.
    EXPECT_FALSE(dialog->okButton().disabled());
    EXPECT_EQ(Fl::focus(), &dialog->okButton());
    testing::screenshot(*dialog, "dialog-pinpad");
    testing::movePointer(*dialog, 200, 50);
    testing::key("Return");
  });
  prompt.ask(certificate(CertificateUsage::Signing), ok, false);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(dialog->okButton().disabled());
  EXPECT_TRUE(dialog->cancelButton().disabled());
  EXPECT_NE(dialog->message().value().find(resourceText(ResourceId::STR_ERR_DUI_PINPAD)), std::string::npos);
  // No PIN is held, because the reader took it.
  EXPECT_EQ(prompt.pin(), nullptr);
  prompt.tick();
  prompt.end();
}

TEST_F(Dialogs, ProxyAppliedCancelledAndClosed) {
  const ProxyDialogFields start{"proxy.example", "3128", "mari", "salasõna"};
  {
    ProxyDialogFields fields = start;
    ProxyDialog dialog(fields);
    // The fields sit in the focus frame, whose top edge takes the active colour with the focus.
    auto frameTop = [&dialog](const Fl_Input& field) {
      return testing::capture(dialog).at(field.x() + 30, field.y());
    };
    const std::uint32_t active = testing::rgbOf(resourceColour(ResourceId::RES_UI_COLOR_ACTIVE));
    const std::uint32_t inactive = testing::rgbOf(resourceColour(ResourceId::RES_UI_COLOR_INACTIVE));
    script([&] {
      testing::screenshot(dialog, "dialog-proxy");
      // The click focuses the host field, and only its frame turns the active colour.
      testing::click(dialog, 100, 125);
      EXPECT_EQ(frameTop(dialog.hostField()), active);
      EXPECT_EQ(frameTop(dialog.portField()), inactive);
      testing::key("ctrl+a BackSpace");
      testing::type("10.1.2.3");
      testing::click(dialog, 400, 125);
      EXPECT_EQ(frameTop(dialog.hostField()), inactive);
      EXPECT_EQ(frameTop(dialog.portField()), active);
      EXPECT_EQ(frameTop(dialog.userField()), inactive);
      EXPECT_EQ(frameTop(dialog.passwordField()), inactive);
      testing::screenshot(dialog, "dialog-proxy-port-focused");
      // The cleared password must come back as an empty string on confirm.
      dialog.passwordField().value("");
      testing::click(dialog, 345, 255);
    });
    // On confirm the edited host and the cleared password are written back, while the untouched
    // port and user keep their values.
    EXPECT_EQ(dialog.run(true), ProxyPromptResult::Confirmed);
    EXPECT_EQ(fields.host, "10.1.2.3");
    EXPECT_EQ(fields.port, "3128");
    EXPECT_EQ(fields.user, "mari");
    EXPECT_EQ(fields.password, "");
  }
  {
    ProxyDialogFields fields = start;
    ProxyDialog dialog(fields);
    // Clicks the cancel button, which leaves the fields as they were.
    script([&] { testing::click(dialog, 125, 255); });
    EXPECT_EQ(dialog.run(true), ProxyPromptResult::Cancelled);
    EXPECT_EQ(fields.host, start.host);
  }
  {
    ProxyDialogFields fields = start;
    ProxyDialog dialog(fields);
    script([&] {
      // The host is edited before the window is closed, and closing must not write that edit back.
      dialog.hostField().value("changed.example");
      dialog.do_callback();
    });
    EXPECT_EQ(dialog.run(true), ProxyPromptResult::Closed);
    EXPECT_EQ(fields.host, start.host);
    EXPECT_EQ(fields.password, start.password);
  }
}

}  // namespace
}  // namespace sorvimend
