/*
 * Builds the program's process-wide objects in a fixed order and tears them down again. Each core
 * object comes from its factory in the parts when one is given, and otherwise from the program's
 * default. The view and the PIN prompt live in function-local singletons that teardown leaves
 * alone, while the other objects go through the register functions. The controller is started
 * before the model is registered. The proxy prompt finds the view only when a question is asked.
 */
#include "app/assembly.h"

#include "app/session_controller.h"
#include "app/wizard_states.h"
#include "identity/id_card.h"
#include "identity/pkcs11_id_card.h"
#include "net/proxy_prompt.h"
#include "protocol/app_model.h"
#include "protocol/question_cursor.h"
#include "protocol/rpc_client.h"
#include "protocol/transport_config.h"
#include "resources/resource_access.h"

namespace sorvimend {

namespace {

// The proxy question goes to the view's dialog.
class ViewProxyPrompt final : public ProxyPrompt {
 public:
  // Looks the view up on every question instead of holding it, so a question asked while no view
  // exists is answered Cancelled.
  ProxyPromptResult askProxy(ProxyDialogFields& fields) override {
    ViewPort* view = viewPort();
    return view ? view->askProxy(fields, true) : ProxyPromptResult::Cancelled;
  }
};

std::unique_ptr<ViewPort>& viewSingleton() {
  static std::unique_ptr<ViewPort> view;
  return view;
}

std::unique_ptr<PinPrompt>& pinPromptSingleton() {
  static std::unique_ptr<PinPrompt> prompt;
  return prompt;
}

ViewProxyPrompt& proxyPrompt() {
  static ViewProxyPrompt prompt;
  return prompt;
}

}  // namespace

ViewPort* viewPort() { return viewSingleton().get(); }

// Model initialisation comes first, and its error is returned unchanged without looking at the
// clock. After that, a clock that is before or after the valid period gives an environment-class
// error.
ErrorPtr checkElectionAtStart(AppModel& model) {
  if (ErrorPtr error = model.initialise()) return error;
  const std::string period = resourceText(ResourceId::RES_APP_VALID_PERIOD);
  if (clockBeforePeriod(period) || clockAfterPeriod(period)) {
    return makeError(ErrorClass::Environment, resourceText(ResourceId::STR_ERR_VALID_PERIOD));
  }
  return nullptr;
}

void assembleApplication(const AssemblyParts& parts) {
  auto model = parts.makeModel ? parts.makeModel() : std::make_unique<AppModel>();
  const std::vector<std::string> modules = modulePathList(resourceTextList(ResourceId::RES_TECH_P11_LIBS_LINUX));
  registerIdCard(parts.makeIdCard ? parts.makeIdCard(modules) : std::make_unique<Pkcs11IdCard>(modules));
  IdCard* card = idCard();
  // With no factory, the card gets whatever the singleton already holds, which is null on a first
  // assembly.
  if (parts.makePinPrompt) pinPromptSingleton() = parts.makePinPrompt();
  card->setPinPrompt(pinPromptSingleton().get());
  // An unreadable issuer list leaves the card without trusted issuers: no certificate is found.
  (void)card->setIssuerCertificates(resourceTextList(ResourceId::RES_DATA_ISSUER_CERTS));

  // makeView has no default, so the parts must always supply it.
  viewSingleton() = parts.makeView();
  ViewPort& view = *viewSingleton();
  // The controller is looked up on each event, so an event that arrives while none is registered
  // is dropped.
  view.connectControls([](UiEvent event) {
    if (SessionController* controller = sessionController()) controller->dispatch(event);
  });

  auto controller = parts.makeController ? parts.makeController(view)
                                         : std::make_unique<SessionController>(view, serviceOperations);
  if (ErrorPtr error = checkElectionAtStart(*model)) {
    controller->start(makeErrorState(std::move(error)));
  } else {
    controller->start(makeAuthChoiceState());
  }
  // Read while the local model still owns the object, because handing it to the registry below
  // leaves that pointer empty.
  const std::string osDescription = model->systemDescription();
  registerSessionController(std::move(controller));
  registerAppModel(std::move(model));
  registerQuestionCursor(parts.makeCursor ? parts.makeCursor() : std::make_unique<SingleQuestionCursor>(false));

  const TransportConfig config = transportConfigFromBundle();
  RpcClient::install(parts.makeRpcClient ? parts.makeRpcClient(config) : std::make_unique<RpcClient>(config));
  RpcClient& rpc = *RpcClient::instance();
  rpc.setOsDescription(osDescription);
  // The prompt is a static object, so the client's pointer to it stays valid until the process
  // ends.
  rpc.setProxyPrompt(&proxyPrompt());
}

void tearDownApplication() {
  RpcClient::destroy();
  registerIdCard(nullptr);
  registerAppModel(nullptr);
  registerQuestionCursor(nullptr);
  registerSessionController(nullptr);
}

}  // namespace sorvimend
