/*
 * Validates vote ids, builds the path of a vote's container under the state folder, and turns
 * milliseconds into the UTC text that the logs carry.
 */
#include "tools/demo-service/state_folder.h"

#include <ctime>

namespace sorvimend::demo {

bool isVoteId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    // Explicit ASCII ranges, so the result does not depend on the locale.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::filesystem::path containerFile(const std::string& stateDir, std::string_view voteId) {
  return std::filesystem::path(stateDir) / "containers" / (std::string(voteId) + ".asice");
}

std::string logTimeText(std::int64_t milliseconds) {
  char when[32] = "";
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm utc{};
  // If gmtime_r fails, the result is an empty string.
  if (gmtime_r(&seconds, &utc)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return when;
}

}  // namespace sorvimend::demo
