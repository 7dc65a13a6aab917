#include <cstdio>

#include "bundle_file.h"
#include "command.h"
#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"

namespace sorvimend::bundletool {

// check FILE: runs the program's own loader over a bundle JSON or over the bundle embedded in a
// built program. Prints the loader's message and exits 1 on failure; silent on success.
int checkCommand(const Arguments& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: bundle-tool check FILE\n");
    return kExitUsage;
  }
  registerCatalogue();
  ErrorPtr error;
  const BundleLoad load = loadBundleFile(args[0], error);
  resetBundle();
  if (load == BundleLoad::Loaded) return kExitOk;
  if (load == BundleLoad::Unreadable) return kExitFailure;
  // Names from the bundle may hold zero bytes: write the message whole.
  const std::string line = error->message() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return kExitFailure;
}

}  // namespace sorvimend::bundletool
