#pragma once
// The wizard's views as the program builds them, over the demo bundle, in a private X server: the
// set-up that the tests of whole views share. A fixture gives the ballot the views show; the
// buttons' events are kept in events_.

// Before any toolkit header: X11 defines None as a macro.
#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"
#include "protocol/app_model.h"
#include "protocol/question_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "tests/support/demo_bundle.h"
#include "tests/ui/x_server.h"
#include "ui/views/wizard_views.h"
#include "vote/ballot.h"

namespace sorvimend::testing {

class WizardViewsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerCatalogue();
    ASSERT_EQ(loadBundleText(demoBundleText()), nullptr);
  }

  void SetUp() override {
    ASSERT_TRUE(requireDisplay());
    registerAppModel(std::make_unique<AppModel>());
    registerQuestionCursor(std::make_unique<SingleQuestionCursor>());
    std::unique_ptr<Ballot> ballot = makeBallot();
    ASSERT_NE(ballot, nullptr);
    questionCursor()->setBallot(std::move(ballot));
    views_ = std::make_unique<WizardViews>();
    views_->connectControls([this](UiEvent e) { events_.push_back(static_cast<int>(e)); });
    win().show();
    settle(0.3);
  }

  void TearDown() override {
    views_.reset();
    settle(0.05);
  }

  [[nodiscard]] virtual std::unique_ptr<Ballot> makeBallot() = 0;

  MainWindow& win() { return views_->window(); }

  std::unique_ptr<WizardViews> views_;
  std::vector<int> events_;
};

}  // namespace sorvimend::testing
