// The verification listener's static folder: which request paths name a file, and which do not
// (nothing outside the folder, no hidden files, no listings), and the media types.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"
#include "tools/demo-service/static_files.h"

namespace sorvimend::demo {
namespace {

namespace fs = std::filesystem;
namespace files = sorvimend::testing;

TEST(StaticFolder, ServesFilesInsideTheFolderOnly) {
  files::ScratchDir scratch("static-files");
  const fs::path web = scratch.path() / "web";
  fs::create_directories(web / "assets");
  fs::create_directories(web / ".git");
  files::writeFile(web / "index.html", "<!doctype html>");
  files::writeFile(web / "app.js", "x");
  files::writeFile(web / "assets" / "a.css", "y");
  files::writeFile(web / ".env", "secret");
  files::writeFile(web / ".git" / "config", "secret");
  files::writeFile(scratch.path() / "outside.txt", "secret");
  fs::create_symlink(scratch.path() / "outside.txt", web / "escape.txt");
  fs::create_symlink(web / "app.js", web / "alias.js");
  // The link "up" points at the folder's parent, so "/up/outside.txt" reaches a file outside
  // through it while "/up/web/app.js" reaches one inside; whether a file is served depends on
  // where its resolved target lies, not on how the path is spelled.
  fs::create_symlink(scratch.path(), web / "up");
  const auto folder = StaticFolder::open(web);
  ASSERT_TRUE(folder);

  // The case with a NUL byte is built with an explicit length of 12 so the string keeps the bytes
  // after the NUL; it must name no file, neither app.js nor a .png.
  const struct {
    std::string path;
    const char* file;  // relative to the folder; null: not served
  } cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/app.js", "app.js"},
      {"/assets/a.css", "assets/a.css"},
      {"/alias.js", "app.js"},
      {"/assets", nullptr},
      {"/assets/", nullptr},
      {"/missing.js", nullptr},
      {"/../outside.txt", nullptr},
      {"/assets/../app.js", nullptr},
      {"/./app.js", nullptr},
      {"//app.js", nullptr},
      {"/app.js/", nullptr},
      {"/.env", nullptr},
      {"/.git/config", nullptr},
      {"/escape.txt", nullptr},
      {"/up/outside.txt", nullptr},
      {"/up/web/app.js", "app.js"},  // through a link, but the file itself lies inside
      {"/assets\\a.css", nullptr},
      {std::string("/app.js\0.png", 12), nullptr},
      {"app.js", nullptr},
      {"", nullptr},
  };
  // Expected files are compared with fs::canonical, so a served path must come back with links
  // resolved: "/alias.js" yields the path of app.js itself, not of the link.
  for (const auto& c : cases) {
    const auto file = folder->resolve(c.path);
    // A case with a file must resolve, and to exactly that file; a null case must not resolve, and
    // the message shows what it resolved to if it did.
    if (c.file) {
      ASSERT_TRUE(file) << c.path;
      EXPECT_EQ(*file, fs::canonical(web / c.file)) << c.path;
    } else {
      EXPECT_FALSE(file) << c.path << " -> " << (file ? file->string() : "");
    }
  }
  // open refuses a regular file and a path that does not exist, as well as succeeding for a
  // directory.
  EXPECT_FALSE(StaticFolder::open(scratch.path() / "outside.txt"));
  EXPECT_FALSE(StaticFolder::open(scratch.path() / "none"));
}

// Extensions match without regard to case ("style.CSS"); text types carry charset=utf-8 and the
// others do not. A name whose extension has no entry (".gz") or that has none ("README") gets
// application/octet-stream.
TEST(StaticFolder, MediaTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"worker.mjs", "text/javascript; charset=utf-8"},
      {"style.CSS", "text/css; charset=utf-8"},
      {"config.json", "application/json"},
      {"app.webmanifest", "application/manifest+json"},
      {"icon.svg", "image/svg+xml"},
      {"icon.png", "image/png"},
      {"favicon.ico", "image/x-icon"},
      {"decoder.wasm", "application/wasm"},
      {"LICENSES.txt", "text/plain; charset=utf-8"},
      {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
  };
  for (const auto& [file, type] : cases) EXPECT_EQ(mediaTypeOf(file), type) << file;
}

}  // namespace
}  // namespace sorvimend::demo
