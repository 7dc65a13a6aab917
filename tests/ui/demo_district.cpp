/*
 * Gives tests a Ballot of a large demo district by running the demo's Python generator once per
 * process into a temporary folder, then parsing that district's choices document from it. The
 * folder is removed when the program exits, and any failure leads to a null ballot with a message
 * on standard error.
 */
#include "tests/ui/demo_district.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "vote/ballot.h"

namespace sorvimend::testing {
namespace {

// The generator's output folder, made on first use and removed when the program ends.
const std::filesystem::path& generatedElection() {
  // Made once; when mkdtemp fails the path is empty and generation is skipped.
  static const std::filesystem::path folder = [] {
    char name[] = "/tmp/sv-demo-district-XXXXXX";
    const char* made = mkdtemp(name);
    return std::filesystem::path(made != nullptr ? made : "");
  }();
  static const bool generated = [] {
    if (folder.empty()) return false;
    // The cleanup is registered only once the folder exists.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    // Without SV_SOURCE_DIR the generator is looked for under the current directory.
    const char* source = std::getenv("SV_SOURCE_DIR");
    const std::string command = "python3 '" + std::string(source != nullptr ? source : ".") +
                                "/demo/election_data.py' '" + folder.string() + "' - 0";
    return std::system(command.c_str()) == 0;
  }();
  // An empty path stands for failure, which the caller checks with empty().
  static const std::filesystem::path none;
  return generated ? folder : none;
}

}  // namespace

std::unique_ptr<Ballot> largeDemoDistrict() {
  const std::string districtId = "0003.1";
  const std::filesystem::path& folder = generatedElection();
  if (folder.empty()) {
    std::cerr << "demo district: demo/election_data.py failed (is SV_SOURCE_DIR the source tree?)\n";
    return nullptr;
  }
  // A missing file leaves the document empty, which the parse below rejects.
  std::ifstream in(folder / "choices" / (districtId + ".json"), std::ios::binary);
  std::stringstream document;
  document << in.rdbuf();
  auto ballot = std::make_unique<Ballot>("DEMO2026", "RK2026", "Riigikogu valimised 2026", districtId,
                                         "Suur katseringkond");
  // A document that parses but has no lists also counts as failure.
  if (parseChoicesDocument(document.str(), *ballot) != ChoicesStatus::Ok || ballot->lists().empty()) {
    std::cerr << "demo district: no choices document for " << districtId << "\n";
    return nullptr;
  }
  return ballot;
}

}  // namespace sorvimend::testing
