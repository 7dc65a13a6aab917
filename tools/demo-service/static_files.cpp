/*
 * Maps request paths onto regular files below one canonical folder, and names a media type by file
 * extension. open resolves the folder once. resolve builds a relative path one segment at a time,
 * refusing empty segments, segments that start with a dot, and segments holding a backslash or
 * zero byte. It then resolves links and accepts the file only when it still lies below the root.
 * Without the final component check, a symbolic link inside the folder could expose files outside
 * it.
 */
#include "tools/demo-service/static_files.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <utility>

namespace sorvimend::demo {

namespace fs = std::filesystem;

std::optional<StaticFolder> StaticFolder::open(const fs::path& dir) {
  std::error_code ec;
  // canonical requires the folder to exist and resolves its links, so root_ compares component by
  // component with the resolved files.
  fs::path root = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(root, ec)) return std::nullopt;
  return StaticFolder(std::move(root));
}

std::optional<fs::path> StaticFolder::resolve(std::string_view requestPath) const {
  if (requestPath.empty() || requestPath[0] != '/') return std::nullopt;
  fs::path relative;
  if (requestPath == "/") {
    relative = "index.html";
  } else {
    std::string_view rest = requestPath.substr(1);
    // "/css/site.css" gives the segments "css" and "site.css", so relative is css/site.css;
    // "/css/" ends in an empty segment and names nothing.
    while (true) {
      const auto slash = rest.find('/');
      const std::string_view segment = rest.substr(0, slash);
      // Empty segments would make "a//b" and "a/" name something; dot segments climb or hide.
      if (segment.empty() || segment[0] == '.' || segment.find('\\') != std::string_view::npos ||
          segment.find('\0') != std::string_view::npos)
        return std::nullopt;
      relative /= std::string(segment);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  std::error_code ec;
  const fs::path file = fs::canonical(root_ / relative, ec);
  // canonical fails for a missing file, and directories are refused here, so a folder is never
  // listed.
  if (ec || !fs::is_regular_file(file, ec) || ec) return std::nullopt;
  // A symbolic link inside the folder may point anywhere: only what lies inside is served.
  const auto [rootEnd, fileAt] = std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
  if (rootEnd != root_.end() || fileAt == file.end()) return std::nullopt;
  return file;
}

std::string_view mediaTypeOf(const fs::path& file) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  std::string extension = file.extension().string();
  // Lowercased, so "INDEX.HTML" matches ".html"; only the last extension counts, so "a.tar.gz" is
  // looked up as ".gz" and falls back to octet-stream.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [ext, type] : types)
    if (extension == ext) return type;
  return "application/octet-stream";
}

}  // namespace sorvimend::demo
