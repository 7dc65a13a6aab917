#pragma once
// A bundle as the commands take it: a bundle JSON text, or the bundle embedded in a built program.

#include <string>

#include "util/error_info.h"

namespace sorvimend::bundletool {

enum class BundleLoad {
  Loaded,       // the program's loader accepted the bundle; the accessors read it
  Refused,      // the loader refused it: error holds its message
  Unreadable,   // the file cannot be read, or is a program without exactly one bundle region
};

// Loads the bundle of FILE with the program's own loader (registerCatalogue() first). A file
// with one bundle region is a program; any other file that is not an ELF image is a JSON text.
// Says on standard error why a file is Unreadable. resetBundle() afterwards.
[[nodiscard]] BundleLoad loadBundleFile(const std::string& path, ErrorPtr& error);

}  // namespace sorvimend::bundletool
