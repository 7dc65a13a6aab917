#pragma once
// The folder of static files the verification listener serves (the web verifier): which file a
// request path names, and its media type. No directory listings, nothing outside the folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorvimend::demo {

class StaticFolder {
 public:
  // Nothing when the folder does not exist or is not a directory.
  [[nodiscard]] static std::optional<StaticFolder> open(const std::filesystem::path& dir);

  // The regular file that a request path (already percent-decoded, without the query) names:
  // "/" is index.html; otherwise every segment must be non-empty, must not start with "." and
  // must hold no backslash or zero byte, and the file, once symbolic links are resolved, must
  // lie inside the folder. Nothing otherwise (the listener answers 404).
  [[nodiscard]] std::optional<std::filesystem::path> resolve(std::string_view requestPath) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit StaticFolder(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;  // canonical
};

// The media type by file extension (case-insensitive); application/octet-stream for others.
[[nodiscard]] std::string_view mediaTypeOf(const std::filesystem::path& file);

}  // namespace sorvimend::demo
