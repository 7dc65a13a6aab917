// Before any toolkit header: X11 defines None as a macro.
#include "resources/resource_access.h"

#include "ui/dialogs/proxy_dialog.h"

#include <string>

#include "ui/dialogs/dialog_loop.h"
#include "ui/secret_field.h"
#include "util/bytes.h"

namespace sorvimend {
namespace {

using R = ResourceId;

// White flat box with its resource text left-aligned inside; copy_label keeps the toolkit's own
// copy of the temporary string.
void labelBox(Fl_Box& box, ResourceId label) {
  box.box(FL_FLAT_BOX);
  box.color(FL_WHITE);
  box.copy_label(resourceText(label).c_str());
  box.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

// These read the resources again on each call.
Fl_Color activeColour() { return resourceColour(R::RES_UI_COLOR_ACTIVE); }
Fl_Color inactiveColour() { return resourceColour(R::RES_UI_COLOR_INACTIVE); }
int buttonSize() { return resourceInteger(R::RES_DIA_PROXY_DIA_BTN_FONT_SIZE); }

// The focus frame's insets (9 above, 9 below) leave 12 of the fields' 30 pixels for the text.
constexpr int kFieldTextSize = 11;

// All four fields share the font and size that fit inside the focus frame.
void fillField(Fl_Input& field, const std::string& value) {
  field.textfont(FL_HELVETICA);
  field.textsize(kFieldTextSize);
  field.value(value.c_str());
}

// Far beyond any proxy password; the field's buffers are grown to it before the password shows.
constexpr int kPasswordMaxCharacters = 256;

}  // namespace

// Members are constructed while the window is the current group, so each widget becomes a child in
// declaration order.
ProxyDialog::ProxyDialog(ProxyDialogFields& fields)
    : Fl_Double_Window(470, 310),
      fields_(fields),
      text_(30, 30, 340, 50),
      hostLabel_(30, 80, 240, 30),
      portLabel_(370, 80, 70, 30),
      host_(30, 110, 310, 30),
      port_(370, 110, 70, 30),
      userLabel_(30, 150, 155, 30),
      passwordLabel_(250, 150, 155, 30),
      user_(30, 180, 190, 30),
      password_(250, 180, 190, 30),
      cancel_(30, 230, 190, 50, activeColour(), inactiveColour(), buttonSize()),
      ok_(250, 230, 190, 50, activeColour(), inactiveColour(), buttonSize()) {
  // Closes the group so no later widget joins the dialog.
  end();
  copy_label(resourceText(R::RES_DIA_PROXY_DIA_CAPTION).c_str());
  color(FL_WHITE);
  text_.box(FL_FLAT_BOX);
  text_.color(FL_WHITE);
  text_.textfont(FL_HELVETICA);
  text_.textsize(18);
  text_.value(resourceText(R::RES_DIA_PROXY_DIA_TEXT));
  labelBox(hostLabel_, R::RES_DIA_PROXY_DIA_LBL_URL);
  labelBox(portLabel_, R::RES_DIA_PROXY_DIA_LBL_PORT);
  labelBox(userLabel_, R::RES_DIA_PROXY_DIA_LBL_USERNAME);
  labelBox(passwordLabel_, R::RES_DIA_PROXY_DIA_LBL_PASSWORD);
  fillField(host_, fields_.host);
  fillField(port_, fields_.port);
  fillField(user_, fields_.user);
  // The buffers are grown before the password is put in, so placing it never reallocates and frees
  // an unwiped copy.
  reserveSecretField(password_, kPasswordMaxCharacters);
  fillField(password_, fields_.password);
  cancel_.text(resourceText(R::RES_DIA_PROXY_DIA_BTN_CANCEL));
  ok_.text(resourceText(R::RES_DIA_PROXY_DIA_BTN_OK));
  cancel_.callback(onCancel, this);
  ok_.callback(onOk, this);
}

// Overwrites the password's buffers and the shared undo buffer when the dialog goes.
ProxyDialog::~ProxyDialog() { wipeSecretField(password_); }

// The callbacks only raise flags; run() watches them.
void ProxyDialog::onOk(Fl_Widget*, void* dialog) { static_cast<ProxyDialog*>(dialog)->okFlag_ = true; }
void ProxyDialog::onCancel(Fl_Widget*, void* dialog) { static_cast<ProxyDialog*>(dialog)->cancelFlag_ = true; }

void ProxyDialog::apply() {
  fields_.host = host_.value();
  fields_.port = port_.value();
  fields_.user = user_.value();
  // The old password goes through secureWipe before the new value replaces it.
  secureWipe(fields_.password);
  fields_.password = password_.value();
}

ProxyPromptResult ProxyDialog::run(bool modal) {
  // Reset so a second run does not end at once on a flag from the first.
  okFlag_ = false;
  cancelFlag_ = false;
  if (modal) set_modal();
  show();
  // !shown() ends the wait when the window is closed, which sets neither flag.
  waitUntil([this] { return okFlag_ || cancelFlag_ || !shown(); });
  hide();
  // OK is tested first; only this path writes the fields, so Cancel and Closed leave them
  // unchanged.
  if (okFlag_) {
    apply();
    return ProxyPromptResult::Confirmed;
  }
  return cancelFlag_ ? ProxyPromptResult::Cancelled : ProxyPromptResult::Closed;
}

}  // namespace sorvimend
