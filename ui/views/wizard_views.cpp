// Before any toolkit header: X11 defines None as a macro.
#include "resources/resource_access.h"
#include "identity/mobile_session.h"
#include "protocol/app_model.h"

#include "ui/views/wizard_views.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include "net/proxy_prompt.h"
#include "protocol/question_cursor.h"
#include "ui/accessibility/notify.h"
#include "ui/action_button.h"
#include "ui/dialogs/proxy_dialog.h"
#include "ui/dialogs/quit_dialog.h"
#include "ui/icons.h"
#include "ui/rich_text_view.h"
#include "ui/views/choice_box.h"
#include "ui/views/choice_picker.h"
#include "ui/views/choice_tree.h"
#include "ui/views/input_filter.h"
#include "ui/views/linked_input.h"
#include "ui/views/qr_code_box.h"
#include "ui/views/search_input.h"
#include "vote/ballot.h"

namespace sorvimend {
namespace {

using R = ResourceId;

// Short names for the resource lookups that every view below makes.
std::string text(ResourceId id) { return resourceText(id); }
int size(ResourceId id) { return resourceInteger(id); }
Fl_Color colour(ResourceId id) { return resourceColour(id); }

// Works on its own copy of the mask, so the caller's string is left unchanged.
std::string replaced(std::string mask, std::string_view placeholder, std::string_view value) {
  replaceAll(mask, placeholder, value);
  return mask;
}

// The phone field starts with this prefix, and the session's phone number is reset to it on each
// visit to the mobile entry view.
constexpr const char* kPhonePrefix = "+372";
constexpr int kListDividerWidth = 1;

// The search field's clear button: the clear icon alone, drawn only while the button is enabled.
class ClearButton : public ActionButton {
 public:
  ClearButton(int x, int y, int w, int h) : ActionButton(x, y, w, h, FL_BLACK, FL_WHITE, FL_NORMAL_SIZE) {}

 protected:
  // Paints white first, so a disabled button leaves a blank patch rather than stale pixels. The
  // icon is centred: a 42-pixel button with a 16-pixel icon puts it 13 pixels in.
  void draw() override {
    fl_rectf(x(), y(), w(), h(), FL_WHITE);
    if (!disabled()) {
      Fl_Pixmap& icon = clearIcon();
      icon.draw(x() + (w() - icon.w()) / 2, y() + (h() - icon.h()) / 2);
    }
  }
};

// The choice's name fills the mask's first field and its list's name the second.
std::string choiceDescription(const Choice& choice) {
  return fillMask(text(R::RES_VIEW_V5_MASK_CHOICE_PARTY), {choice.name(), choice.list().name()});
}

// Dereferences appModel() without a check, so every view relies on the model existing before it is
// shown.
AppModel& model() { return *appModel(); }

// Enter reaches the default button through the window's key handling, and keys reach the window
// only through a focused widget: after clearView hid the focused one, nothing has focus.
void focusForDefaultButton(MainWindow& window) {
  Fl_Widget* focus = Fl::focus();
  // Focus goes to the window when nothing has it, when the focused widget or one of its ancestors
  // is hidden, or when it sits in another window.
  if (focus == nullptr || !focus->visible_r() || focus->window() != &window) Fl::focus(&window);
}

}  // namespace

WizardViews::WizardViews() = default;

WizardViews::~WizardViews() {
  // The picker goes first: it was built on references to the tree and the search field, which
  // viewWidgets_ owns.
  picker_.reset();
  // The widgets leave the window as they go; the window then deletes only its own.
  viewWidgets_.clear();
}

template <class W>
W& WizardViews::keep(std::unique_ptr<W> widget) {
  // The reference is taken before the move, since widget is empty afterwards. It stays valid until
  // the next startView().
  W& shown = *widget;
  viewWidgets_.push_back(std::move(widget));
  window().addViewWidget(shown);
  return shown;
}

// Each show method calls this first. It drops the picker, hides every view widget and queues it
// for deletion, then nulls each raw pointer into those widgets, so no pointer outlives its widget.
void WizardViews::startView() {
  picker_.reset();
  for (std::unique_ptr<Fl_Widget>& widget : viewWidgets_) {
    widget->hide();
    // Fl::delete_widget defers the deletion to the event loop, so a callback running inside the
    // widget being removed can still return. release() keeps the unique_ptr from deleting it a
    // second time.
    Fl::delete_widget(widget.release());
  }
  viewWidgets_.clear();
  choiceBox_ = nullptr;
  choiceTree_ = nullptr;
  searchInput_ = nullptr;
  clearButton_ = nullptr;
  phoneField_ = nullptr;
  codeField_ = nullptr;
  qrCodeBox_ = nullptr;
}

void WizardViews::showAuthMethods() {
  startView();
  MainWindow& w = window();
  w.setStage(0);
  w.showText(text(R::RES_VIEW_V1_TEXT_CHOOSE_AUTH), Rect{30, 136, 964, 85}, 0);
  w.setLeftButton(text(R::RES_BTN_AUTH_ID_CARD), ViewLayout::authButton(0), false,
                  resourceTextOrEmpty(R::RES_DATA_IMG_IDCARD));
  // Slot index for the SMARTID button: 1 when the MOBID button is absent, 2 when it took slot 1.
  // The ID-card button always holds slot 0.
  int next = 1;
  if (resourceBoolean(R::RES_APP_HAVE_MOBID)) {
    w.setRightButton(text(R::RES_BTN_AUTH_MOBID), ViewLayout::authButton(1), false,
                     resourceTextOrEmpty(R::RES_DATA_IMG_MOBID));
    next = 2;
  }
  if (resourceBoolean(R::RES_APP_HAVE_SMARTID)) {
    w.setThirdButton(text(R::RES_BTN_AUTH_SMARTID), ViewLayout::authButton(next),
                     resourceTextOrEmpty(R::RES_DATA_IMG_SMARTID));
  }
}

// mobileId true shows a phone field above the code field; false shows only the code field. Submit
// starts disabled, and the field callbacks enable it through updateSubmit().
void WizardViews::showIdentifierEntry(bool mobileId) {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  const int inputSize = size(R::RES_UI_INPUT_FONT_SIZE);
  // fl_width() below measures in the current font, so the input font has to be set first.
  fl_font(FL_HELVETICA, inputSize);
  const std::string phoneLabel = text(R::RES_VIEW_V2_LBL_PHONE_NO);
  const std::string codeLabel = text(R::RES_VIEW_V2_LBL_ID_NO);
  // The comparison is by byte count, not pixel width. Labels of 12 and 8 bytes measure the 12-byte
  // one, and without the phone field only the code label counts.
  const std::string& measured = (codeLabel.size() > phoneLabel.size() || !mobileId) ? codeLabel : phoneLabel;
  const int x = l.inputRow.x + static_cast<int>(fl_width(measured.c_str()) * 0.5);

  w.setStage(0);
  w.showText(text(mobileId ? R::RES_VIEW_V2_TEXT_INSERT_MOBID : R::RES_VIEW_V2_TEXT_INSERT_SMARTID), l.textSecond, 0);

  // The session holds exactly what the fields show, so that no value from an earlier visit
  // stands behind a field the voter sees empty.
  MobileSession& session = model().mobileSession();
  session.setPhoneNumber(mobileId ? kPhonePrefix : "");
  session.setPersonalCode("");

  // Label and text share the input size, which is also the size the label was measured in.
  auto styled = [inputSize](LinkedInput& field) {
    field.labelfont(FL_HELVETICA);
    field.labelsize(inputSize);
    field.textfont(FL_HELVETICA);
    field.textsize(inputSize);
  };
  int y = l.inputRow.y;
  std::unique_ptr<LinkedInput> phone;
  if (mobileId) {
    phone = std::make_unique<LinkedInput>(x, y, l.inputRow.w, l.inputRow.h, phoneLabel.c_str(), &w.rightButton());
    phone->prefix(kPhonePrefix);
    styled(*phone);
    phone->callback(onPhoneChanged, this);
    // With a phone field above it, the code field moves down one row plus the margin.
    y += l.inputRow.h + ViewLayout::kMarginY;
  }
  auto code = std::make_unique<LinkedInput>(x, y, l.inputRow.w, l.inputRow.h, codeLabel.c_str(), &w.rightButton());
  styled(*code);
  code->callback(onCodeChanged, this);
  // Each view widget goes in front of the ones added before it: adding the code field first puts
  // the phone field before it in the window's child order, and so in the Tab order.
  codeField_ = &keep(std::move(code));
  if (phone) phoneField_ = &keep(std::move(phone));

  w.showTitle(text(mobileId ? R::RES_VIEW_V2_TEXT_MOBID_TITLE : R::RES_VIEW_V2_TEXT_SMARTID_TITLE),
              Rect{l.textTop.x, l.textTop.y, l.textTop.w, 30}, size(R::RES_UI_DESCRIPTION_FONT_SIZE),
              FL_FOREGROUND_COLOR, FL_ALIGN_CENTER, FL_HELVETICA);
  w.setLeftButton(text(R::RES_BTN_STOP_VOTE), l.leftButton, false);
  w.setRightButton(text(mobileId ? R::RES_BTN_SUBMIT_MOBID : R::RES_BTN_SUBMIT_SMARTID), l.rightButton, false);
  // The session was just emptied, so the input cannot be valid yet.
  w.rightButton().disabled(true);
}

// Enables submit only while the session's input is valid and disables it otherwise. Only the code
// field passes moveFocus true, so typing a phone number never pulls focus away from the fields.
void WizardViews::updateSubmit(bool moveFocus) {
  ActionButton& submit = window().rightButton();
  if (model().mobileSession().inputValid()) {
    submit.disabled(false);
    if (moveFocus) submit.take_focus();
  } else {
    submit.disabled(true);
  }
  submit.redraw();
}

// Runs on each edit. When filterInput's result differs from the typed text, the field is put back
// to last, so a rejected character never stays on screen. The session then stores last, whatever
// filterInput left in it.
void WizardViews::onPhoneChanged(Fl_Widget* widget, void* views) {
  auto* field = static_cast<LinkedInput*>(widget);
  MobileSession& session = model().mobileSession();
  std::string last = session.phoneNumber();
  // Using size() keeps embedded NUL bytes that value() alone would cut off.
  const std::string current(field->value(), static_cast<std::size_t>(field->size()));
  if (filterInput(current, last, phoneTextAccepted) != current) field->value(last.c_str());
  session.setPhoneNumber(last);
  static_cast<WizardViews*>(views)->updateSubmit(false);
}

// Same filtering as onPhoneChanged with the personal-code rule. Here valid input also moves focus
// to submit.
void WizardViews::onCodeChanged(Fl_Widget* widget, void* views) {
  auto* field = static_cast<LinkedInput*>(widget);
  MobileSession& session = model().mobileSession();
  std::string last = session.personalCode();
  const std::string current(field->value(), static_cast<std::size_t>(field->size()));
  if (filterInput(current, last, personalCodeTextAccepted) != current) field->value(last.c_str());
  session.setPersonalCode(last);
  static_cast<WizardViews*>(views)->updateSubmit(true);
}

// Signing selects the PIN2 texts, stage 3 and the signing code. Otherwise it selects the PIN1
// texts, stage 0 and the identification code. The chosen text fills %1% of the shared mask.
void WizardViews::showCode(bool signing) {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  const SessionPurpose purpose = signing ? SessionPurpose::Signing : SessionPurpose::Identification;
  const std::string code = model().mobileSession().verificationCode(purpose);
  // Every method other than MobileId, ID card included, gets the SMARTID texts.
  const bool mobileId = model().method() == static_cast<int>(IdentificationMethod::MobileId);
  const ResourceId methodText = signing ? (mobileId ? R::RES_VIEW_V7_TEXT_MOBID_PIN2 : R::RES_VIEW_V7_TEXT_SMARTID_PIN2)
                                        : (mobileId ? R::RES_VIEW_V3_TEXT_MOBID_PIN1 : R::RES_VIEW_V3_TEXT_SMARTID_PIN1);
  w.setStage(signing ? 3 : 0);
  w.showText(replaced(text(R::RES_VIEW_V3_7_TEXT_MASK), "%1%", text(methodText)), l.codeText, 0);
  w.showTitle(code, l.codeTitle, size(R::RES_UI_AUTH_CODE_FONT_SIZE), colour(R::RES_UI_COLOR_ACTIVE), FL_ALIGN_CENTER,
              FL_HELVETICA_BOLD);
  w.setLeftButton(text(R::RES_BTN_STOP_VOTE), l.leftButton, false);
}

void WizardViews::showAuthCode() { showCode(false); }
void WizardViews::showSignCode() { showCode(true); }

// The voter's name and code go on the right and the election text on the left, with a divider
// between them. %1% of the intro mask gets the already-voted note only for a voter who voted
// before; otherwise it is removed.
void WizardViews::showIntro() {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  w.setStage(1);
  const AppModel& m = model();
  const std::string election = replaced(text(R::RES_VIEW_V4_TEXT_INTRO_MASK), "%1%",
                                        m.votedBefore() ? text(R::RES_VIEW_V4_ALREADY_VOTED) : std::string());
  const std::string voter = fillMask(text(R::RES_VIEW_V4_TEXT_PERSON_MASK), {m.voterName(), m.voterCode()});
  const int textSize = size(R::RES_UI_TEXT_FONT_SIZE);
  // The pairs point at voter and election, which outlive the loop. The right view is created and
  // kept before the left one.
  for (const auto& [where, content] : {std::pair{l.introRight, &voter}, std::pair{l.introLeft, &election}}) {
    auto view = std::make_unique<RichTextView>(where.x, where.y, where.w, where.h);
    view->box(FL_FLAT_BOX);
    view->textfont(FL_HELVETICA);
    view->textsize(textSize);
    view->value(*content);
    keep(std::move(view));
  }
  auto divider = std::make_unique<Fl_Box>(l.introDivider.x, l.introDivider.y, l.introDivider.w, l.introDivider.h);
  divider->box(FL_FLAT_BOX);
  divider->color(colour(R::RES_UI_COLOR_INACTIVE));
  keep(std::move(divider));
  w.showTitle(text(R::RES_VIEW_V4_TEXT_INTRO_TITLE), Rect{l.textTop.x, l.textTop.y, l.textTop.w, 28},
              size(R::RES_VIEW_V4_SIZE_INTRO_TITLE), FL_FOREGROUND_COLOR, FL_ALIGN_LEFT | FL_ALIGN_INSIDE,
              FL_HELVETICA_BOLD);
  w.setLeftButton(text(R::RES_BTN_STOP_VOTE), l.leftButton, false);
  w.setRightButton(text(R::RES_BTN_START_CHOOSING), l.rightButton, true);
  focusForDefaultButton(w);
}

// Builds the choice box, the candidate tree, the search row (magnifier, search field and clear
// button inside a rounded frame) and a divider. A ChoicePicker then drives the tree from the
// ballot's lists and the search text.
void WizardViews::showChoices() {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  w.setStage(2);

  const Ballot* ballot = questionCursor() != nullptr ? questionCursor()->ballot() : nullptr;
  // Without a ballot the view stops after setting the stage, with no widgets and no buttons.
  if (ballot == nullptr) return;
  const Choice* pick = model().pickOf(*ballot);
  const Fl_Color inactive = colour(R::RES_UI_COLOR_INACTIVE);

  auto box = std::make_unique<ChoiceBox>(l.choiceBox.x, l.choiceBox.y, l.choiceBox.w, l.choiceBox.h,
                                         choiceBoxStyleFromResources());
  auto tree = std::make_unique<ChoiceTree>(
      l.choiceTree.x, l.choiceTree.y, l.choiceTree.w, l.choiceTree.h, colour(R::RES_UI_COLOR_ACTIVE), inactive,
      ChoiceTreeIcons{&openIcon(), &closeIcon(), &upArrowIcon(), &downArrowIcon()});
  auto group = std::make_unique<Fl_Group>(l.searchRow.x, l.searchRow.y, l.searchRow.w, l.searchRow.h);
  group->box(FL_ROUNDED_FRAME);
  group->color(FL_WHITE);
  // Fl_Group's constructor made the group current, so each widget created before end() joins it
  // and is deleted with it. These children use fixed window coordinates, not ones taken from
  // l.searchRow, so the two must be changed together.
  auto* magnifier = new Fl_Box(65, 525, 40, 40);  // owned by the group
  magnifier->box(FL_NO_BOX);
  magnifier->image(&magnifierIcon());
  auto* search = new SearchInput(105, 520, 353, 50, text(R::RES_VIEW_V5_LBL_SEARCH));
  auto* clear = new ClearButton(462, 524, 42, 42);
  // The clear button takes no keyboard focus and stays disabled and hidden until clearButtonActive
  // reports search text.
  clear->visible_focus(0);
  clear->disabled(true);
  clear->hide();
  // Closes the group, so the divider and the widgets after it do not join it.
  group->end();
  auto divider = std::make_unique<Fl_Box>(l.listDivider.x, l.listDivider.y, kListDividerWidth, l.listDivider.h);
  divider->box(FL_FLAT_BOX);
  divider->color(inactive);

  // Raw pointers taken before the unique_ptrs move into keep() below. They stay valid until the
  // next startView().
  choiceBox_ = box.get();
  choiceTree_ = tree.get();
  searchInput_ = search;
  clearButton_ = clear;

  std::vector<PickerList> lists;
  lists.reserve(ballot->lists().size());
  for (const auto& list : ballot->lists()) {
    // One PickerList per ballot list. Each label is the number, a space and the name, so "7" and
    // "Name" give "7 Name". The key points back at the Choice for pickChanged.
    PickerList& entry = lists.emplace_back();
    entry.name = list->name();
    entry.choices.reserve(list->choices().size());
    for (const auto& choice : list->choices()) {
      entry.choices.push_back(PickerChoice{choice->number() + " " + choice->name(), choice.get()});
    }
  }
  ChoicePicker::Texts texts{text(R::RES_DIA_MSAA_CHOICES_UNFILTERED), text(R::RES_DIA_MSAA_CHOICES_FILTERED),
                            text(R::RES_VIEW_V5_SEARCH_EMPTY), colour(R::RES_UI_COLOR_CANDIDATE_LIST)};
  ChoicePicker::Hooks hooks;
  // Runs when the picker reports a pick. It shows the choice in the box, records it in the model,
  // and enables and focuses the proceed button. The cast is sound because every key above comes
  // from a Choice.
  hooks.pickChanged = [this](const PickerChoice& picked) {
    const auto& choice = *static_cast<const Choice*>(picked.key);
    choiceBox_->showChoice(choice.number(), choiceDescription(choice));
    ActionButton& proceed = window().rightButton();
    proceed.disabled(false);
    model().unpick(choice);
    model().pick(choice);
    proceed.take_focus();
    proceed.redraw();
  };
  // Keeps the clear button's enabled and shown states equal.
  hooks.clearButtonActive = [this](bool active) {
    clearButton_->disabled(!active);
    if (active) {
      clearButton_->show();
    } else {
      clearButton_->hide();
    }
  };
  // The picker holds references to the tree and the search field, which is why startView() and the
  // destructor reset it before those widgets go.
  picker_ = std::make_unique<ChoicePicker>(std::move(lists), pick, *tree, *search, std::move(texts), std::move(hooks));
  tree->callback(onTreeEvent, this);
  search->callback(onSearchChanged, this);
  clear->callback(onClearSearch, this);

  // An earlier pick is shown only when the picker found it among its items; otherwise the box is
  // empty.
  if (pick != nullptr && picker_->pickedItem() != nullptr) {
    box->showChoice(pick->number(), choiceDescription(*pick));
  } else {
    box->showNothing();
  }

  w.showText(fillMask(text(R::RES_VIEW_V5_TEXT_MASK), {ballot->questionTitle(), ballot->districtName()}), l.choiceText,
             0);
  // questionCursor() is non-null here, since a null cursor gave a null ballot and returned above.
  const bool multi = questionCursor()->multiQuestion();
  w.setLeftButton(text(multi ? R::RES_BTN_BACK : R::RES_BTN_STOP_VOTE), l.wideLeftButton, false);
  w.setRightButton(text(R::RES_BTN_SELECT_CANDIDATE), l.wideRightButton, false);
  // Proceed stays disabled until a pick exists, whether restored here or made later through
  // pickChanged.
  if (picker_->picked() == nullptr) w.rightButton().disabled(true);

  keep(std::move(box));
  keep(std::move(group));
  keep(std::move(divider));
  // By the child-order rule noted in showIdentifierEntry, the tree, kept last, comes first among
  // these widgets.
  keep(std::move(tree));
  // Typing searches at once; the arrow keys lead on into the list.
  search->take_focus();
}

// The search field reports every change, so each keystroke re-filters the list and tells screen
// readers the tree's content changed.
void WizardViews::onSearchChanged(Fl_Widget*, void* views) {
  auto* self = static_cast<WizardViews*>(views);
  // Null picker: no picker_ to forward to, so a callback reaching here then does nothing.
  if (!self->picker_) return;
  self->picker_->search();
  accessibility::notify(*self->choiceTree_, accessibility::Change::Content);
}

void WizardViews::onClearSearch(Fl_Widget* button, void* views) {
  auto* self = static_cast<WizardViews*>(views);
  // A click that arrives while the button is disabled does nothing.
  if (!self->picker_ || static_cast<ActionButton*>(button)->disabled()) return;
  self->picker_->clearSearch();
  accessibility::notify(*self->choiceTree_, accessibility::Change::Content);
}

void WizardViews::onTreeEvent(Fl_Widget*, void* views) {
  auto* self = static_cast<WizardViews*>(views);
  if (self->picker_) self->picker_->treeEvent();
}

namespace {

std::string methodReviewText(int method) {
  // There is no default case, so a method value the enum does not name still falls through to the
  // ID-card text below.
  switch (static_cast<IdentificationMethod>(method)) {
    case IdentificationMethod::MobileId:
      return text(R::RES_VIEW_V6_TEXT_MID);
    case IdentificationMethod::SmartId:
      return text(R::RES_VIEW_V6_TEXT_SMARTID);
    case IdentificationMethod::IdCard:
      break;
  }
  return text(R::RES_VIEW_V6_TEXT_ID);
}

}  // namespace

// With a single pick, the mask's %1% gets the question title and %2% the method text, and a choice
// box shows the pick. Otherwise the method text is followed by the model's review of all picks in
// the tall text area.
void WizardViews::showReview() {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  w.setStage(3);
  const AppModel& m = model();
  const std::string method = methodReviewText(m.method());
  if (const Choice* pick = m.singlePick()) {
    std::string review = text(R::RES_VIEW_V6_MASK_REVIEW_SINGLE);
    replaceAll(review, "%1%", pick->list().ballot().questionTitle());
    replaceAll(review, "%2%", method);
    w.showText(review, l.reviewText, 0);
    auto box = std::make_unique<ChoiceBox>(l.reviewBox.x, l.reviewBox.y, l.reviewBox.w, l.reviewBox.h,
                                           choiceBoxStyleFromResources());
    box->showChoice(pick->number(), choiceDescription(*pick));
    choiceBox_ = &keep(std::move(box));
  } else {
    w.showText(method + m.reviewText(text(R::RES_VIEW_V6_MASK_REVIEW_PARTY)), l.textTall, 0);
  }
  w.setLeftButton(text(R::RES_BTN_BACK), l.leftButton, false);
  w.setRightButton(text(R::RES_BTN_SIGN), l.rightButton, true);
  w.rightButton().currentColour(colour(R::RES_UI_COLOR_VOTE_BTN));
  focusForDefaultButton(w);
}

void WizardViews::showNextQuestion() {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  w.setStage(2);
  // replaceAll runs on the joined string, so a %1% in the review part also gets the current
  // question's title. Without a cursor or ballot, every %1% stays.
  std::string review = model().reviewText(text(R::RES_VIEW_V6_MASK_REVIEW_PARTY)) + text(R::RES_VIEW_V_MASK_NEXT_QUESTION);
  if (const Ballot* ballot = questionCursor() != nullptr ? questionCursor()->ballot() : nullptr) {
    replaceAll(review, "%1%", ballot->questionTitle());
  }
  w.showText(review, l.textTall, 0);
  w.setLeftButton(text(R::RES_BTN_BACK), l.leftButton, false);
  w.setRightButton(text(R::RES_BTN_MAKE_DECISION), l.rightButton, true);
  focusForDefaultButton(w);
}

// %1% gets the mobile text for MobileId and SmartId and the ID-card text otherwise. %2% gets the
// test-vote note or nothing. The QR box keeps its right edge at kQrRight and grows leftwards with
// the code.
void WizardViews::showResult() {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  w.setStage(4);
  const AppModel& m = model();
  const bool mobile = m.method() == static_cast<int>(IdentificationMethod::MobileId) ||
                      m.method() == static_cast<int>(IdentificationMethod::SmartId);
  std::string result = text(R::RES_VIEW_V8_TEXT_GOOD_END);
  replaceAll(result, "%1%", text(mobile ? R::RES_VIEW_V8_MID : R::RES_VIEW_V8_IDCARD));
  replaceAll(result, "%2%", m.testVote() ? text(R::RES_VIEW_V8_TEST_VOTE) : std::string());
  w.showText(result, l.resultText, size(R::RES_UI_TEXT_FONT_SIZE));
  auto qr = std::make_unique<QrCodeBox>(ViewLayout::kQrRight, ViewLayout::kQrTop, colour(R::RES_UI_COLOR_CHOICE_BOX_BG));
  // The text is set before keep(), so the box has its final size when the window receives it.
  qr->text(m.verificationText());
  qrCodeBox_ = &keep(std::move(qr));
  w.setRightButton(text(R::RES_BTN_QUIT), l.rightButton, true);
  focusForDefaultButton(w);
}

// The caller passes the stage, so the progress indicator stays on the step that is waiting.
void WizardViews::showNetworkWait(int stage) {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  w.setStage(stage);
  w.showText(text(R::RES_VIEW_V_NETWORK), l.textTop, 0);
  w.setLeftButton(text(R::RES_BTN_STOP_VOTE), l.leftButton, false);
}

// The retry button appears only when offerRetry is set; the stop button is always shown.
void WizardViews::showError(const std::string& message, bool offerRetry) {
  startView();
  MainWindow& w = window();
  const ViewLayout l = layout();
  w.showText(message, l.errorText, size(R::RES_UI_TEXT_FONT_SIZE));
  w.setLeftButton(text(R::RES_BTN_STOP_VOTE_ERR), l.leftButton, false);
  w.showErrorMark(l.errorMark);
  if (offerRetry) w.setRightButton(text(R::RES_BTN_RETRY), l.rightButton, false);
  w.setStage(0);
}

// The window is busy while the quit dialog runs. On quit the window closes with busy still set; on
// cancel busy is cleared.
void WizardViews::confirmQuit() {
  MainWindow& w = window();
  w.setBusy();
  const bool quit = QuitDialog().run();
  if (quit) {
    closeWindow();
  } else {
    w.clearBusy();
  }
}

ProxyPromptResult WizardViews::askProxy(ProxyDialogFields& fields, bool modal) {
  return ProxyDialog(fields).run(modal);
}

}  // namespace sorvimend
