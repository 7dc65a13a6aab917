// The start check: the election configuration first, then the clock against VALID_PERIOD.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "app/assembly.h"
#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"
#include "tests/support/bundle_test.h"
#include "tests/support/demo_bundle.h"

namespace sorvimend {
namespace {

using StartCheckTest = testing::BundleTest;

TEST_F(StartCheckTest, ClockAgainstThePeriod) {
  // The demo period runs from 2026-01-01 to 2027-12-31, the last day excluded.
  struct Case {
    // The clock value used as "now" for the start check.
    const char* name;
    std::time_t now;
    bool fails;
  };
  // The cases probe both ends of the period: its first midnight is accepted, while the last day
  // itself is not. One second before the last day's midnight passes; one second after it fails.
  const Case cases[] = {
      {"one second before the first midnight", testing::localTime(2026, 1, 1, 0) - 1, true},
      {"the first midnight", testing::localTime(2026, 1, 1, 0), false},
      {"inside", testing::localTime(2026, 12, 11, 0), false},
      {"just before the last day", testing::localTime(2027, 12, 31, 0) - 1, false},
      {"after midnight of the last day", testing::localTime(2027, 12, 31, 0) + 1, true},
  };
  // Loaded once, because the cases change only the clock.
  ASSERT_EQ(loadBundleText(testing::demoBundleText()), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::time_t now = c.now;
    setResourceClock([now] { return now; });
    AppModel model;
    ErrorPtr error = checkElectionAtStart(model);
    // Asserted so that the error's fields are read only when a failure was expected.
    ASSERT_EQ(error != nullptr, c.fails);
    if (error) {
      EXPECT_EQ(error->errorClass(), static_cast<int>(ErrorClass::Environment));
      EXPECT_EQ(error->message(), resourceText(ResourceId::STR_ERR_VALID_PERIOD));
      EXPECT_EQ(error->detail(), 0u);
    }
  }
}

TEST_F(StartCheckTest, ConfigurationIsCheckedBeforeTheClock) {
  struct Case {
    const char* key;
    const char* value;
  };
  // Each case breaks the election configuration in one key of the app section.
  const Case cases[] = {{"ELECTION_ID", "DEMO2027"}, {"ELECTION_ID", "demo2026"}, {"DEFAULT_QUESTION_ID", "XX"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    // Each case loads a differently edited bundle, so the previous bundle is dropped first.
    resetBundle();
    ASSERT_EQ(loadBundleText(testing::demoBundleWithAppText(c.key, c.value)), nullptr);
    // The clock lies outside the period as well. If the clock were checked first, the error would
    // be the Environment class with the period message rather than System with the
    // election-resource message.
    setResourceClock([] { return testing::localTime(2020, 1, 1, 0); });  // outside as well
    AppModel model;
    ErrorPtr error = checkElectionAtStart(model);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorClass(), static_cast<int>(ErrorClass::System));
    EXPECT_EQ(error->message(), resourceText(ResourceId::STR_ERR_ELEC_RES));
  }
}

}  // namespace
}  // namespace sorvimend
