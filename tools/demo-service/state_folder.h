#pragma once
// The service's state folder as the voting side writes it and the verification sides read it:
// containers/VOTEID.asice for every accepted vote, beside the logs votes.jsonl and
// verifications.jsonl, whose lines carry their time as UTC text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sorvimend::demo {

// A stored container is a few kilobytes; anything far larger is not one and is not read whole.
inline constexpr std::uintmax_t kMaxContainerBytes = 16u << 20;

// Letters, digits, '-' and '_', 1 to 64 of them: such an id names a file in the containers
// folder and nowhere else.
[[nodiscard]] bool isVoteId(std::string_view id);

// STATE/containers/VOTEID.asice (the id not checked: see isVoteId).
[[nodiscard]] std::filesystem::path containerFile(const std::string& stateDir, std::string_view voteId);

// Milliseconds since 1970 as the logs' Time member writes them: "2026-03-01T10:00:00Z".
[[nodiscard]] std::string logTimeText(std::int64_t milliseconds);

}  // namespace sorvimend::demo
