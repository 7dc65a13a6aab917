#pragma once
// For tests that load bundles and set the resources' clock: the catalogue registered once, the
// clock and the loaded bundle undone after each test, and local times to set the clock to.

#include <gtest/gtest.h>

#include <ctime>

#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"

namespace sorvimend::testing {

class BundleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerCatalogue(); }
  void TearDown() override {
    setResourceClock({});
    resetBundle();
  }
};

// The given hour of a day in the local time zone, which decides on summer time itself.
inline std::time_t localTime(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace sorvimend::testing
