/*
 * Reads a file whole and loads the bundle in it with the program's own loader, taking the
 * scrambled region when one is found, refusing other ELF images, and treating any remaining file
 * as a bundle text.
 */
#include "bundle_file.h"

#include <cstdio>

#include "program_image.h"
#include "resources/bundle_storage.h"
#include "resources/resource_access.h"
#include "resources/resource_bundle.h"

namespace sorvimend::bundletool {
namespace {

// An ELF image starts with byte 0x7F then "ELF"; a shorter file compares unequal.
bool isElf(const Bytes& content) { return content.compare(0, 4, "\x7f" "ELF") == 0; }

}  // namespace

BundleLoad loadBundleFile(const std::string& path, ErrorPtr& error) {
  const auto content = readFile(path);
  if (!content) return BundleLoad::Unreadable;
  std::string message;
  if (const auto at = findBundleRegion(*content, &message)) {
    // Only kBundleRegionSize bytes from the region's start are passed to the loader.
    error = loadScrambledBundle(std::string_view(*content).substr(*at, kBundleRegionSize));
  } else if (isElf(*content)) {
    std::fprintf(stderr, "bundle-tool: cannot read the bundle of %s: %s\n", path.c_str(), message.c_str());
    return BundleLoad::Unreadable;
  } else {
    error = loadBundleText(*content);
  }
  // The loader's error alone decides Refused or Loaded.
  return error ? BundleLoad::Refused : BundleLoad::Loaded;
}

}  // namespace sorvimend::bundletool
