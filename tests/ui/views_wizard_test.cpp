// Every view of the wizard built from the demo bundle and model data on the real framework, in a
// private X server, driven with xdotool and photographed (build/<x>/views-shots/).

#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"
#include "identity/mobile_session.h"
#include "protocol/app_model.h"
#include "protocol/question_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl.H>

#include "tests/support/demo_bundle.h"
#include "tests/ui/wizard_views_fixture.h"
#include "tests/ui/x_server.h"
#include "ui/action_button.h"
#include "ui/views/choice_box.h"
#include "ui/views/choice_picker.h"
#include "ui/views/choice_tree.h"
#include "ui/views/linked_input.h"
#include "ui/views/qr_code_box.h"
#include "ui/views/search_input.h"
#include "ui/views/wizard_views.h"
#include "vote/ballot.h"

namespace sorvimend {
namespace {

// The demo bundle with the Mobile-ID and Smart-ID flags as given.
std::string bundleWithFlags(bool mobileId, bool smartId) {
  // Each of the two flags must appear in the demo text as `"KEY": true`, or this throws. A changed
  // demo bundle then fails loudly instead of quietly testing the wrong flags. Only the first
  // occurrence of each key is rewritten.
  std::string text = testing::demoBundleText();
  for (const auto& [key, value] : {std::pair{"HAVE_MOBID", mobileId}, std::pair{"HAVE_SMARTID", smartId}}) {
    const std::string from = std::string("\"") + key + "\": true";
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::logic_error(from + " is not in the demo bundle");
    text.replace(at, from.size(), std::string("\"") + key + "\": " + (value ? "true" : "false"));
  }
  return text;
}

// Three lists hold choices numbered 101 to 106. The very long name of 103 feeds the test that
// checks the description shrinks to fit without scrollbars.
std::unique_ptr<Ballot> demoBallot() {
  auto ballot = std::make_unique<Ballot>("RK2026", "RK2026", "Riigikogu valimised 2026", "0001.01", "Tallinna ringkond");
  ChoiceList& a = ballot->addList("Erakond Päikesekiir");
  a.addChoice("0001", "101", "Mari Maasikas");
  a.addChoice("0001", "102", "Jaan J. Tamm");
  a.addChoice("0001", "103", "Liisa-Maria Õunapuu-Kaasiksaar von Lindenberg-Rästapuu, kandideerib koos kõigi oma sugulastega kaugetest külakestest, mis asuvad soode ja rabade taga suurte metsade keskel");
  ChoiceList& b = ballot->addList("Valimisliit Ühine Õu");
  b.addChoice("0001", "104", "Karl Kask");
  b.addChoice("0001", "105", "Õie Ämblik");
  ChoiceList& c = ballot->addList("Üksikkandidaadid");
  c.addChoice("0001", "106", "Peeter Pirn");
  return ballot;
}

// Searches every list in order and returns the first choice with that number. An unknown number
// throws rather than returning null, so a mistyped number fails the test at once. The reference
// points into the ballot and is valid only while the ballot lives.
const Choice& choiceNumbered(const Ballot& ballot, const std::string& number) {
  for (const auto& list : ballot.lists()) {
    for (const auto& choice : list->choices()) {
      if (choice->number() == number) return *choice;
    }
  }
  throw std::logic_error("no choice " + number);
}

// Supplies the demo ballot to the shared fixture and adds two helpers: one shows a view from a
// cleared window, the other photographs it.
class Wizard : public testing::WizardViewsTest {
 protected:
  std::unique_ptr<Ballot> makeBallot() override { return demoBallot(); }

  // Every view is drawn after clearView. The 0.3 s settle lets the toolkit lay out and draw before
  // the checks read positions and visibility.
  void show(void (WizardViews::*view)()) {
    views_->clearView();
    (views_.get()->*view)();
    testing::settle(0.3);
  }
  // The returned path is what the QR test hands to the decoder.
  std::string shot(const std::string& name) { return testing::screenshot(win(), name); }
};

TEST_F(Wizard, AuthMethodButtonsFollowTheFlags) {
  show(&WizardViews::showAuthMethods);
  shot("v1-auth-methods");
  EXPECT_TRUE(win().leftButton().visible());
  // The three auth buttons sit 70 pixels apart: 216, 286, 356.
  EXPECT_EQ(win().leftButton().y(), 216);
  EXPECT_TRUE(win().rightButton().visible());
  EXPECT_EQ(win().rightButton().y(), 286);
  ASSERT_TRUE(win().thirdButton().visible());
  EXPECT_EQ(win().thirdButton().y(), 356);
  // Each button shows its picture from the bundle.
  for (ActionButton* button : {&win().leftButton(), &win().rightButton(), &win().thirdButton()}) {
    ASSERT_NE(button->picture(), nullptr) << button->label();
    EXPECT_EQ(button->picture()->d(), 4);
  }
  // Each click lands 25 pixels below a button's top: 381 is inside the third button (356) and 241
  // inside the left one (216). The events therefore arrive in click order as 2 then 0.
  testing::click(win(), 512, 381);
  testing::click(win(), 512, 241);
  EXPECT_EQ(events_, (std::vector<int>{2, 0}));

  // A means whose flag is false has no button; Smart-ID then moves up to the second place.
  struct RestoreDemoBundle {
    // The destructor reloads the plain demo bundle even when an ASSERT below returns early. The
    // suite loads the bundle only once in SetUpTestSuite, so the rewritten flags would otherwise
    // leak into later tests.
    ~RestoreDemoBundle() { EXPECT_EQ(loadBundleText(testing::demoBundleText()), nullptr); }
  } restore;
  struct Case {
    bool mobileId;
    bool smartId;
    int thirdY;  // 0: no third button
  };
  // With Mobile-ID off and Smart-ID on, the third button takes the second slot's y of 286.
  // Whenever Smart-ID is off there is no third button.
  const Case cases[] = {{false, true, 286}, {true, false, 0}, {false, false, 0}};
  for (const Case& c : cases) {
    // The trace reads e.g. "01" for Mobile-ID off and Smart-ID on.
    SCOPED_TRACE(std::to_string(c.mobileId) + std::to_string(c.smartId));
    ASSERT_EQ(loadBundleText(bundleWithFlags(c.mobileId, c.smartId)), nullptr);
    show(&WizardViews::showAuthMethods);
    EXPECT_TRUE(win().leftButton().visible());
    // The Mobile-ID button is both hidden and disabled when its flag is false, so it can take no
    // keyboard or pointer input.
    EXPECT_EQ(win().rightButton().visible(), c.mobileId);
    EXPECT_EQ(win().rightButton().disabled(), !c.mobileId);
    EXPECT_EQ(win().thirdButton().visible(), c.thirdY != 0);
    if (c.thirdY != 0) {
      EXPECT_EQ(win().thirdButton().y(), c.thirdY);
    }
  }
  shot("v1-id-card-only");
}

TEST_F(Wizard, MobileIdEntryFiltersAndEnablesSubmitAtTheRightKeystroke) {
  // The method must be set before showIdentifierEntry, which is passed true here for the
  // phone-and-code form.
  appModel()->setMethod(static_cast<int>(IdentificationMethod::MobileId));
  views_->clearView();
  views_->showIdentifierEntry(true);
  testing::settle(0.3);
  LinkedInput* phone = views_->phoneField();
  LinkedInput* code = views_->codeField();
  ASSERT_NE(phone, nullptr);
  ASSERT_NE(code, nullptr);
  // The phone field starts with the country prefix and no number.
  EXPECT_EQ(std::string(phone->value()), "+372");
  EXPECT_EQ(phone->y(), 236);
  EXPECT_EQ(code->y(), 296);
  ActionButton& submit = win().rightButton();
  EXPECT_TRUE(submit.disabled());
  MobileSession& session = appModel()->mobileSession();

  // The phone field comes first in the window's child order, so Tab goes from it to the code field.
  EXPECT_LT(win().find(win().text()), win().find(phone));
  EXPECT_LT(win().find(phone), win().find(code));
  EXPECT_LT(win().find(code), win().find(submit));
  testing::click(win(), phone->x() + 50, phone->y() + 20);
  testing::key("Tab");
  EXPECT_EQ(Fl::focus(), code);

  // A click into a number after +372 selects the number: typing replaces it.
  phone->value("+3729998877");
  phone->do_callback();
  // Leaving the field and clicking back in is what selects the number after +372. The typed "5"
  // then replaces "9998877".
  testing::click(win(), code->x() + 50, code->y() + 20);
  testing::click(win(), phone->x() + 50, phone->y() + 20);
  testing::type("5");
  EXPECT_EQ(std::string(phone->value()), "+3725");
  EXPECT_EQ(session.phoneNumber(), "+3725");
  // Letters are dropped from the phone number.
  testing::type("x");
  EXPECT_EQ(std::string(phone->value()), "+3725");
  testing::type("5512345");
  testing::type("9");  // a twelfth digit after the plus
  // "+37255512345" already has eleven digits after the plus, so the twelfth keystroke is refused.
  EXPECT_EQ(session.phoneNumber(), "+37255512345");

  testing::click(win(), code->x() + 50, code->y() + 20);
  // The trailing letter is filtered out, leaving seven digits.
  testing::type("3850101a");
  EXPECT_EQ(std::string(code->value()), "3850101");
  // Ten digits are not yet a full personal code, so submit stays disabled.
  testing::type("012");
  EXPECT_TRUE(submit.disabled());
  testing::key("Return");
  EXPECT_TRUE(events_.empty());  // Enter does nothing while submit is disabled
  testing::type("7");           // the eleventh digit
  // The eleventh digit completes the code, enables submit and moves the focus onto it.
  EXPECT_EQ(session.personalCode(), "38501010127");
  EXPECT_FALSE(submit.disabled());
  EXPECT_EQ(Fl::focus(), &submit);
  testing::type("8");  // a twelfth digit goes nowhere: the focus is on the button
  EXPECT_EQ(session.personalCode(), "38501010127");
  shot("v2-mobile-id");
  testing::key("Return");
  EXPECT_EQ(events_, (std::vector<int>{1}));

  // A phone number too short disables submit again, without moving the focus.
  testing::click(win(), phone->x() + 50, phone->y() + 20);
  // Select all, then BackSpace, empties the field before the short number is typed.
  testing::key("ctrl+a BackSpace");
  // "+3725" is long enough to enable submit, while "+372" with no digit after the prefix is not.
  testing::type("+3725");
  EXPECT_EQ(session.phoneNumber(), "+3725");
  EXPECT_FALSE(submit.disabled());
  testing::key("BackSpace");
  EXPECT_EQ(session.phoneNumber(), "+372");
  EXPECT_TRUE(submit.disabled());
  EXPECT_EQ(Fl::focus(), phone);
}

TEST_F(Wizard, SmartIdEntryNeedsOnlyTheCode) {
  // A code kept in the session from before is cleared when the Smart-ID entry view is shown, so it
  // has to be typed again.
  appModel()->mobileSession().setPersonalCode("38501010127");  // from an earlier visit
  appModel()->setMethod(static_cast<int>(IdentificationMethod::SmartId));
  views_->clearView();
  views_->showIdentifierEntry(false);
  testing::settle(0.3);
  EXPECT_EQ(views_->phoneField(), nullptr);
  ASSERT_NE(views_->codeField(), nullptr);
  EXPECT_EQ(views_->codeField()->y(), 236);
  EXPECT_TRUE(win().rightButton().disabled());
  EXPECT_EQ(appModel()->mobileSession().personalCode(), "");
  // 256 is the code field's y of 236 plus the same 20-pixel offset the other clicks use.
  testing::click(win(), views_->codeField()->x() + 50, 256);
  testing::type("3850101012");
  EXPECT_TRUE(win().rightButton().disabled());
  // The keypad Enter is ignored just like Return while submit is disabled.
  testing::key("KP_Enter");
  EXPECT_TRUE(events_.empty());
  testing::type("7");
  EXPECT_FALSE(win().rightButton().disabled());
  shot("v2-smart-id");
  testing::key("KP_Enter");
  EXPECT_EQ(events_, (std::vector<int>{1}));
}

TEST_F(Wizard, VerificationCodesOnlyForTheirPurpose) {
  appModel()->setMethod(static_cast<int>(IdentificationMethod::MobileId));
  MobileSession& session = appModel()->mobileSession();
  // Before any session has started, the auth code view shows an empty title.
  show(&WizardViews::showAuthCode);
  ASSERT_NE(win().titleBox(), nullptr);
  EXPECT_STREQ(win().titleBox()->label(), "");

  // Challenge bytes 0xFF ... 0xFF give 8191.
  ASSERT_TRUE(session.start("s1", SessionPurpose::Identification, "/////w=="));
  // The code view is shown again so it picks up the session just started.
  show(&WizardViews::showAuthCode);
  EXPECT_STREQ(win().titleBox()->label(), "8191");
  EXPECT_NE(win().text().value().find("isikutuvastuse"), std::string::npos);
  shot("v3-auth-code");
  show(&WizardViews::showSignCode);
  // The session still has the identification purpose, so the signing view shows no code.
  EXPECT_STREQ(win().titleBox()->label(), "");  // not the signing purpose yet

  // An empty session id is accepted.
  ASSERT_TRUE(session.start("", SessionPurpose::Signing, "AAU="));  // 0x00 0x05 gives 0005
  show(&WizardViews::showSignCode);
  EXPECT_STREQ(win().titleBox()->label(), "0005");
  EXPECT_NE(win().text().value().find("allkirjastamise"), std::string::npos);
  // The signing code view has no right button to press.
  EXPECT_FALSE(win().rightButton().visible());
  shot("v7-sign-code");
}

TEST_F(Wizard, IntroShowsTheVoter) {
  appModel()->setIdentity("MARI-LIIS MÄNNIK", "48501010127");
  appModel()->setVotedBefore(true);
  show(&WizardViews::showIntro);
  shot("v4-intro");
  EXPECT_FALSE(win().text().visible());
  // The intro pairs the right button with the left one.
  EXPECT_EQ(win().rightButton().partner(), &win().leftButton());
  // With no window manager, keys go to the window under the pointer, so the pointer is moved in
  // before Return. Return then sends event 1, the right button's event in these tests.
  testing::movePointer(win(), 500, 300);
  testing::key("Return");
  EXPECT_EQ(events_, (std::vector<int>{1}));
}

TEST_F(Wizard, ChoicesSearchPickAndFocus) {
  show(&WizardViews::showChoices);
  shot("v5-choices");
  ChoiceTree* tree = views_->choiceTree();
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(win().rightButton().disabled());
  // Each widget goes in front of the ones added before it: tree, search row, choice box, all
  // behind the view text and before the buttons.
  EXPECT_LT(win().find(win().text()), win().find(tree));
  EXPECT_LT(win().find(tree), win().find(views_->searchInput()->parent()));
  EXPECT_LT(win().find(views_->searchInput()->parent()), win().find(views_->choiceBox()));
  EXPECT_LT(win().find(views_->choiceBox()), win().find(win().leftButton()));
  // Before any pick the choice box shows no number.
  EXPECT_EQ(views_->choiceBox()->number(), "");

  // This y is the search row; the clear button sits on the same row at x 483.
  testing::click(win(), 200, 545);  // the search field
  testing::type("p");
  EXPECT_TRUE(views_->clearButton()->visible());
  testing::type("i");  // "pi": Pirn and Päikesekiir's lists... only choices match, caselessly
  shot("v5-search");
  int choices = 0;
  // Only choice items carry user data and list headings carry none, so this counts just the
  // matching choices.
  for (Fl_Tree_Item* item = tree->first(); item != nullptr; item = tree->next(item)) {
    if (item->user_data() != nullptr) ++choices;
  }
  EXPECT_EQ(choices, 1);  // "106 Peeter Pirn"

  // Picking with the pointer fills the box, enables the button and moves the focus to it.
  Fl_Tree_Item* pirn = nullptr;
  // The last choice item is the single match left by the filter.
  for (Fl_Tree_Item* item = tree->first(); item != nullptr; item = tree->next(item)) {
    if (item->user_data() != nullptr) pirn = item;
  }
  ASSERT_NE(pirn, nullptr);
  // The click aims at the vertical middle of the item's row.
  testing::click(win(), tree->x() + 80, pirn->y() + pirn->h() / 2);
  EXPECT_EQ(views_->choiceBox()->number(), "106");
  EXPECT_FALSE(win().rightButton().disabled());
  EXPECT_EQ(Fl::focus(), &win().rightButton());
  const Ballot& ballot = *questionCursor()->ballot();
  // The model must hold the very Choice object from the ballot, so the pointers are compared.
  EXPECT_EQ(appModel()->pickOf(ballot), &choiceNumbered(ballot, "106"));
  shot("v5-picked");

  // The clear button brings the placeholder and the closed lists back; the pick stays shown.
  testing::click(win(), 483, 545);
  EXPECT_TRUE(views_->searchInput()->showingPlaceholder());
  EXPECT_FALSE(views_->clearButton()->visible());
  // Clearing the search rebuilds the tree, and the picked item must still be selected afterwards.
  ASSERT_NE(views_->picker()->pickedItem(), nullptr);
  EXPECT_TRUE(views_->picker()->pickedItem()->is_selected());
  testing::key("Return");
  EXPECT_EQ(events_, (std::vector<int>{1}));
}

TEST_F(Wizard, ChoicesShowThePickOnReturnAndShrinkALongName) {
  const Ballot& ballot = *questionCursor()->ballot();
  // Picking before the view is shown stands for a voter coming back to the choices.
  appModel()->pick(choiceNumbered(ballot, "103"));
  show(&WizardViews::showChoices);
  // The extra settle gives the long description time to be shrunk after layout.
  testing::settle(0.2);
  EXPECT_FALSE(win().rightButton().disabled());
  EXPECT_EQ(views_->choiceBox()->number(), "103");
  RichTextView& description = views_->choiceBox()->description();
  EXPECT_FALSE(description.verticalScrollbarVisible());
  EXPECT_FALSE(description.horizontalScrollbarVisible());
  // The long name fits because it is drawn smaller than the bundle's font size, not because
  // scrollbars appear.
  EXPECT_LT(description.textsize(), resourceInteger(ResourceId::RES_UI_FONT_SIZE));
  shot("v5-returning");
}

TEST_F(Wizard, NoBallotShowsOnlyTheRoadmap) {
  // Without a ballot the choices view shows neither tree nor buttons.
  questionCursor()->setBallot(nullptr);
  show(&WizardViews::showChoices);
  EXPECT_EQ(views_->choiceTree(), nullptr);
  EXPECT_FALSE(win().rightButton().visible());
  EXPECT_FALSE(win().leftButton().visible());
}

TEST_F(Wizard, ReviewOneAndTwoPicks) {
  const Ballot& ballot = *questionCursor()->ballot();
  appModel()->setMethod(static_cast<int>(IdentificationMethod::IdCard));
  appModel()->pick(choiceNumbered(ballot, "105"));
  show(&WizardViews::showReview);
  ASSERT_NE(views_->choiceBox(), nullptr);
  EXPECT_EQ(views_->choiceBox()->number(), "105");
  // The vote button gets the bundle's vote colour.
  EXPECT_EQ(win().rightButton().currentColour(), resourceColour(ResourceId::RES_UI_COLOR_VOTE_BTN));
  EXPECT_NE(win().text().value().find("ID-kaardi"), std::string::npos);
  shot("v6-review");

  // A second ballot's pick: the method text and both review masks, no box.
  Ballot other("RK2026", "Q2", "Teine küsimus", "0001.01", "");
  other.addList("Nimekiri").addChoice("0001", "201", "Teine Valik");
  appModel()->pick(*other.lists().front()->choices().front());
  show(&WizardViews::showReview);
  EXPECT_EQ(views_->choiceBox(), nullptr);
  const std::string& review = win().text().value();
  // Position 0 means the review text begins with the bundle's review text.
  EXPECT_EQ(review.find(resourceText(ResourceId::RES_VIEW_V6_TEXT_ID)), 0u);
  EXPECT_NE(review.find("Õie Ämblik"), std::string::npos);
  EXPECT_NE(review.find("Teine Valik"), std::string::npos);
  shot("v6-review-two");
  show(&WizardViews::showNextQuestion);
  // The next-question view puts the ballot's title at the end of a paragraph.
  EXPECT_NE(win().text().value().find("Riigikogu valimised 2026</p>"), std::string::npos);
  shot("next-question");
}

TEST_F(Wizard, ResultWithQrCode) {
  appModel()->setMethod(static_cast<int>(IdentificationMethod::MobileId));
  appModel()->setTestVote(true);
  appModel()->setVerificationText("7c1f0e9d2b3a4c5d", "f00dfeed-0000-4000-8000-123456789abc");
  show(&WizardViews::showResult);
  ASSERT_NE(views_->qrCodeBox(), nullptr);
  // The QR box's right edge must end at x 964.
  EXPECT_EQ(views_->qrCodeBox()->x() + views_->qrCodeBox()->w(), 964);
  EXPECT_NE(win().text().value().find("proovihääl"), std::string::npos);
  const std::string path = shot("v8-result");
  // The decoder reads the QR code back from the saved screenshot. It prints the raw data followed
  // by a newline, which must equal the model's verification text.
  EXPECT_EQ(testing::shellOutput("zbarimg --nodbus --raw -q " + path), appModel()->verificationText() + "\n");
  EXPECT_FALSE(win().leftButton().visible());
  testing::movePointer(win(), 500, 300);
  testing::key("Return");
  EXPECT_EQ(events_, (std::vector<int>{1}));
}

TEST_F(Wizard, NetworkWaitAndError) {
  views_->clearView();
  views_->showNetworkWait(kStageSigning);
  // The animation runs while the shot is taken and is stopped before the view is cleared.
  views_->startWaitAnimation();
  testing::settle(0.3);
  shot("network-wait");
  views_->stopWaitAnimation();

  views_->clearView();
  views_->showError("<p>Viga serveriga suhtlemisel.</p><p>Tehnilise vea kood: 0x0000000300000000000000220</p>", false);
  testing::settle(0.3);
  shot("error");
  EXPECT_TRUE(win().leftButton().visible());
  EXPECT_FALSE(win().rightButton().visible());
  // The error mark is a 64 by 64 square at 480, 120.
  EXPECT_EQ(win().errorMark(), (Rect{480, 120, 64, 64}));
  views_->clearView();
  // The second argument adds the right button, which the earlier call with false left hidden.
  views_->showError("x", true);
  EXPECT_TRUE(win().rightButton().visible());
}

}  // namespace
}  // namespace sorvimend
