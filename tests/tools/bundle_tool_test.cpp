// Drives bin/bundle-tool and bin/sorvimend as an administrator's script would.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "resources/bundle_storage.h"
#include "tests/support/test_files.h"

namespace sorvimend {
namespace {

using testing::CommandResult;
using testing::readFile;
using testing::writeFile;

// Standard output only: standard error goes where the command line sends it.
CommandResult run(const std::string& command) { return testing::run(command, false); }

// Each test gets its own scratch folder, named "bundle-tool" plus the process id, and the paths to
// the built tool, the built program and the demo bundle. The file-scope run() keeps standard error
// out of CommandResult::output, so output holds only what the tool printed on standard output.
class BundleToolTest : public ::testing::Test {
 protected:
  // ASSERT_NE in SetUp ends the test before its body runs, so no test builds commands from a null
  // path when SV_BUILD_DIR or SV_SOURCE_DIR is unset.
  void SetUp() override {
    const char* build = std::getenv("SV_BUILD_DIR");
    const char* source = std::getenv("SV_SOURCE_DIR");
    ASSERT_NE(build, nullptr);
    ASSERT_NE(source, nullptr);
    build_ = build;
    tool_ = build_ + "/bin/bundle-tool";
    program_ = build_ + "/bin/sorvimend";
    demo_ = std::string(source) + "/demo/bundle.json";
  }

  // Only the tool's path is quoted here; callers quote their own file arguments inside args.
  // Standard error goes to dir_/stderr and overwrites it on every call, so stderrText() shows the
  // errors of the most recent tool command only.
  std::string tool(const std::string& args) { return "'" + tool_ + "' " + args + " 2>'" + dir_ + "/stderr'"; }
  std::string stderrText() { return readFile(dir_ + "/stderr"); }
  // A private copy of the built program, so that the tests never touch the build's own.
  std::string copyOfProgram() {
    // cp -p keeps the mode bits, so a test can set an unusual mode on the copy and check that
    // embed preserves it.
    const std::string copy = dir_ + "/sorvimend";
    EXPECT_EQ(run("cp -p '" + program_ + "' '" + copy + "'").status, 0);
    return copy;
  }

  // scratch_ must be declared before dir_: members are built in declaration order, and dir_ reads
  // scratch_'s path while it is initialised.
  testing::ScratchDir scratch_{"bundle-tool"};
  const std::string dir_ = scratch_.path().string();
  std::string build_, tool_, program_, demo_;
};

// The loader's messages come out on standard output with status 1. An unknown member in a group is
// reported under the group and member names joined by an underscore.
TEST_F(BundleToolTest, CheckPrintsTheLoadersMessage) {
  const std::string demo = readFile(demo_);
  ASSERT_FALSE(demo.empty());
  // The searched text `"RES_UI": {` is 11 characters long, so group + 11 is the position just
  // after the opening brace. The inserted member therefore becomes the first member of RES_UI.
  const auto group = demo.find("\"RES_UI\": {");
  ASSERT_NE(group, std::string::npos);
  std::string broken = demo;
  broken.insert(group + 11, "\n  \"ELECTION_ID\": \"DEMO2026\",");
  writeFile(dir_ + "/broken.json", broken);
  const CommandResult result = run(tool("check '" + dir_ + "/broken.json'"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Tundmatu ressurss: RES_UI_ELECTION_ID\n");

  // An empty file gets the same message that the probe prints before any bundle is embedded (see
  // ProgramReadsTheBytesOfItsFile).
  writeFile(dir_ + "/empty.json", "");
  const CommandResult empty = run(tool("check '" + dir_ + "/empty.json'"));
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.output, "Rakenduse tööks vajalikud ressursid on seadistamata (5).\n");
}

// check takes either a bundle file or a program carrying one, and on success prints nothing.
TEST_F(BundleToolTest, DemoBundleAndBuiltProgramPassTheCheck) {
  const CommandResult bundle = run(tool("check '" + demo_ + "'"));
  EXPECT_EQ(bundle.status, 0) << bundle.output << stderrText();
  EXPECT_EQ(bundle.output, "");
  const CommandResult program = run(tool("check '" + program_ + "'"));
  EXPECT_EQ(program.status, 0) << program.output << stderrText();
  EXPECT_EQ(program.output, "");
}

// Round trip of embed and extract. The copy's mode is set to 0751 so that the later stat can show
// that embed keeps the permission bits of the file it rewrites.
TEST_F(BundleToolTest, EmbedThenExtractGivesTheBundleBack) {
  const std::string program = copyOfProgram();
  ::chmod(program.c_str(), 0751);
  // The non-ASCII bytes and the trailing line feed and spaces must come back exactly, so extract
  // returns the raw bytes and does not reformat them.
  const std::string bundle = "{\"RES_APP\": {\"ELECTION_ID\": \"\xc3\xb5\xc3\xa4\xc3\xb6\xc3\xbc\"}}\n  ";
  writeFile(dir_ + "/small.json", bundle);
  ASSERT_EQ(run(tool("embed '" + dir_ + "/small.json' '" + program + "'")).status, 0) << stderrText();
  const CommandResult extracted = run(tool("extract '" + program + "'"));
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(extracted.output, bundle);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // Masking with 07777 compares the permission, setuid, setgid and sticky bits, not the file type.
  EXPECT_EQ(st.st_mode & 07777, 0751u);

  // The demo bundle, embedded again, reads back byte for byte and passes.
  ASSERT_EQ(run(tool("embed '" + demo_ + "' '" + program + "'")).status, 0);
  // A bundle the size of the demo one also reads back byte for byte.
  EXPECT_EQ(run(tool("extract '" + program + "'")).output, readFile(demo_));
  EXPECT_EQ(run(tool("check '" + program + "'")).status, 0);
  // Through a symbolic link the program itself is rewritten and the link kept.
  ASSERT_EQ(::symlink(program.c_str(), (dir_ + "/link").c_str()), 0);
  // The embed goes through the link, but the extract reads the program's own path, so the new
  // bytes must have reached the link's target.
  ASSERT_EQ(run(tool("embed '" + dir_ + "/small.json' '" + dir_ + "/link'")).status, 0);
  EXPECT_EQ(run(tool("extract '" + program + "'")).output, bundle);
  struct stat link {};
  // lstat, unlike stat, does not follow the link, so S_ISLNK shows the link itself was not
  // replaced by a regular file.
  ASSERT_EQ(::lstat((dir_ + "/link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  // No temporary file is left beside the program.
  EXPECT_EQ(run("ls '" + dir_ + "' | grep -c bundle-").output, "0\n");
}

// A package rebuilt from the same source and bundle must come out byte-identical: the result of
// embed may depend on nothing but the bundle and the program, not on what the program carried
// before (no trace of a longer bundle, nor a piece of another election's data).
TEST_F(BundleToolTest, EmbedDependsOnlyOnTheBundleAndTheProgram) {
  const std::string first = dir_ + "/first";
  const std::string second = dir_ + "/second";
  ASSERT_EQ(run("cp '" + program_ + "' '" + first + "' && cp '" + program_ + "' '" + second + "'").status, 0);
  // This bundle carries 5000 trailing spaces, so bytes it leaves in the region would show up
  // against the other copy.
  writeFile(dir_ + "/other.json", "{\"RES_APP\": {\"ELECTION_ID\": \"OTHER-ELECTION-2027\"}}" + std::string(5000, ' '));
  writeFile(dir_ + "/small.json", "{\"RES_APP\": {}}");
  ASSERT_EQ(run(tool("embed '" + demo_ + "' '" + first + "'")).status, 0) << stderrText();
  ASSERT_EQ(run(tool("embed '" + dir_ + "/other.json' '" + second + "'")).status, 0) << stderrText();
  // The two copies must differ at this point; otherwise the equality checked below would prove
  // nothing.
  ASSERT_FALSE(readFile(first) == readFile(second));
  ASSERT_EQ(run(tool("embed '" + dir_ + "/small.json' '" + first + "'")).status, 0) << stderrText();
  ASSERT_EQ(run(tool("embed '" + dir_ + "/small.json' '" + second + "'")).status, 0) << stderrText();
  // Both copies now carry the same small bundle. They can only be equal if each embed rewrites the
  // whole region, padding included.
  EXPECT_TRUE(readFile(first) == readFile(second)) << "the bundle embedded before left bytes behind";
  // Embedding what the program already carries changes nothing.
  const std::string before = readFile(first);
  ASSERT_EQ(run(tool("embed '" + dir_ + "/small.json' '" + first + "'")).status, 0) << stderrText();
  EXPECT_TRUE(readFile(first) == before);
}

// embed does not validate the bundle, so a RES_APP that is an array is written with status 0. Only
// check and the program itself refuse it.
TEST_F(BundleToolTest, ProgramWithBrokenBundleExitsZero) {
  const std::string program = copyOfProgram();
  writeFile(dir_ + "/broken.json", "{\"RES_APP\": []}");
  ASSERT_EQ(run(tool("embed '" + dir_ + "/broken.json' '" + program + "'")).status, 0);
  const CommandResult check = run(tool("check '" + program + "'"));
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.output, "Rakenduse tööks vajalikud ressursid on seadistamata (1).\n");
  // Arguments are ignored; without a display the failure page cannot open, and still 0.
  EXPECT_EQ(run("DISPLAY= '" + program + "' --any argument </dev/null >/dev/null 2>&1").status, 0);
}

// embedded-bundle-probe is a built test program that loads the bundle from its own file. Its
// standard output shows which loader result it got.
TEST_F(BundleToolTest, ProgramReadsTheBytesOfItsFile) {
  const std::string probe = dir_ + "/probe";
  ASSERT_EQ(run("cp -p '" + build_ + "/bin/embedded-bundle-probe' '" + probe + "'").status, 0);
  EXPECT_EQ(run("'" + probe + "'").output, "Rakenduse tööks vajalikud ressursid on seadistamata (5).\n");
  ASSERT_EQ(run(tool("embed '" + demo_ + "' '" + probe + "'")).status, 0) << stderrText();
  const CommandResult loaded = run("'" + probe + "'");
  EXPECT_EQ(loaded.status, 0);
  // After a successful load the probe prints "loaded", then the bundle's ELECTION_ID.
  EXPECT_EQ(loaded.output, "loaded\nDEMO2026\n");
  writeFile(dir_ + "/broken.json", "{\"RES_APP\": {\"HAVE_MOBID\": 1}}");
  ASSERT_EQ(run(tool("embed '" + dir_ + "/broken.json' '" + probe + "'")).status, 0);
  const CommandResult broken = run("'" + probe + "'");
  EXPECT_EQ(broken.status, 1);
  // HAVE_MOBID given as a number makes the loader refuse that resource, named by group and key,
  // with status 1.
  EXPECT_EQ(broken.output, "Vigaste andmetega ressurss RES_APP_HAVE_MOBID.\n");
}

TEST_F(BundleToolTest, RefusesWhatDoesNotFit) {
  const std::string program = copyOfProgram();
  const std::string before = readFile(program);
  const struct {
    const char* name;
    std::string bundle;
  } cases[] = {
      {"larger than the region", "{" + std::string(kBundleRegionSize, ' ') + "}"},
      {"holds a zero byte", std::string("{}\0{}", 5)},
  };
  // Each refused embed must exit non-zero, print "cannot embed" on standard error, and leave the
  // program byte-identical.
  for (const auto& c : cases) {
    writeFile(dir_ + "/big.json", c.bundle);
    const CommandResult result = run(tool("embed '" + dir_ + "/big.json' '" + program + "'"));
    EXPECT_NE(result.status, 0) << c.name;
    EXPECT_NE(stderrText().find("cannot embed"), std::string::npos) << c.name;
    EXPECT_TRUE(readFile(program) == before) << c.name;
  }
  // A bundle of exactly the region's size fits.
  writeFile(dir_ + "/exact.json", "{" + std::string(kBundleRegionSize - 2, ' ') + "}");
  EXPECT_EQ(run(tool("embed '" + dir_ + "/exact.json' '" + program + "'")).status, 0) << stderrText();
}

TEST_F(BundleToolTest, RefusesFilesWithoutExactlyOneRegion) {
  // The marker's bytes as a string. A region is the marker, kBundleRegionSize zero bytes, then the
  // marker again.
  const std::string marker(reinterpret_cast<const char*>(kBundleMarker.data()), kBundleMarker.size());
  const std::string region = marker + std::string(kBundleRegionSize, '\0') + marker;
  const struct {
    const char* name;
    std::string image;
    bool ok;
  } cases[] = {
      {"no markers", "\x7f" "ELF not really a program", false},
      {"markers too close", "\x7f" "ELF" + marker + "abc" + marker, false},
      {"one region", "\x7f" "ELF" + region + "tail", true},
      {"two regions", "\x7f" "ELF" + region + region, false},
  };
  writeFile(dir_ + "/b.json", "{}");
  // A file without exactly one region must stay untouched, and extract and check must fail on it
  // too. With one region, extract gives back just the two bytes embedded, not the zero padding
  // after them, and the file keeps its size.
  for (const auto& c : cases) {
    writeFile(dir_ + "/image", c.image);
    const CommandResult result = run(tool("embed '" + dir_ + "/b.json' '" + dir_ + "/image'"));
    EXPECT_EQ(result.status == 0, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(readFile(dir_ + "/image") == c.image) << c.name;
      EXPECT_NE(run(tool("extract '" + dir_ + "/image'")).status, 0) << c.name;
      EXPECT_NE(run(tool("check '" + dir_ + "/image'")).status, 0) << c.name;
    } else {
      EXPECT_EQ(run(tool("extract '" + dir_ + "/image'")).output, "{}") << c.name;
      EXPECT_EQ(readFile(dir_ + "/image").size(), c.image.size()) << c.name;
    }
  }
}

TEST_F(BundleToolTest, ScrambleAndUnscrambleFiles) {
  // The appended high bytes make sure scrambling works on any bytes, not only on text.
  const std::string plain = readFile(demo_) + "\x80\xff";
  writeFile(dir_ + "/plain", plain);
  ASSERT_EQ(run(tool("scramble '" + dir_ + "/plain' '" + dir_ + "/scrambled'")).status, 0);
  const std::string scrambled = readFile(dir_ + "/scrambled");
  // Scrambling keeps the length and changes the content; unscramble restores it exactly. A missing
  // input file gives a non-zero status.
  EXPECT_EQ(scrambled.size(), plain.size());
  EXPECT_NE(scrambled, plain);
  ASSERT_EQ(run(tool("unscramble '" + dir_ + "/scrambled' '" + dir_ + "/back'")).status, 0);
  EXPECT_TRUE(readFile(dir_ + "/back") == plain);
  EXPECT_NE(run(tool("scramble '" + dir_ + "/missing' '" + dir_ + "/out'")).status, 0);
}

// catalogue prints one entry per line, with tab-separated fields. The test counts 180 lines and
// looks for four whole lines, their tabs and line feeds included.
TEST_F(BundleToolTest, CatalogueListsEveryEntry) {
  const CommandResult result = run(tool("catalogue"));
  EXPECT_EQ(result.status, 0);
  std::istringstream lines(result.output);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  EXPECT_EQ(count, 180);
  EXPECT_NE(result.output.find("22\tRES_UI\tFONT_NAME\t1\t0\tno\n"), std::string::npos);
  EXPECT_NE(result.output.find("82\tRES_ROADMAP\tFONT_NAME\t1\t0\tno\n"), std::string::npos);
  EXPECT_NE(result.output.find("18\tRES_DATA\tIMG_IDCARD\t6\t0\tyes\n"), std::string::npos);
  EXPECT_NE(result.output.find("98\tRES_ERROR\tMASK\t1\t3\tno\n"), std::string::npos);
}

// Usage errors (no command, an unknown command, a missing argument) exit with 2, kept apart from
// the 1 that a refused bundle gives.
TEST_F(BundleToolTest, UsageErrors) {
  EXPECT_EQ(run(tool("")).status, 2);
  EXPECT_EQ(run(tool("frobnicate")).status, 2);
  EXPECT_EQ(run(tool("embed onlyone")).status, 2);
  EXPECT_EQ(run(tool("check")).status, 2);
}

}  // namespace
}  // namespace sorvimend
