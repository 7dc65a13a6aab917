#pragma once
// The demo election's bundle as the program carries it (demo/bundle.json of the source folder
// named by SV_SOURCE_DIR), for tests that load a real bundle.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace sorvimend::testing {

inline std::string demoBundleText() {
  const char* source = std::getenv("SV_SOURCE_DIR");
  std::ifstream in(std::string(source != nullptr ? source : ".") + "/demo/bundle.json", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The demo bundle with the RES_APP text of key replaced by value.
inline std::string demoBundleWithAppText(const char* key, const char* value) {
  rapidjson::Document document;
  document.Parse(demoBundleText().c_str());
  document["RES_APP"][key].SetString(value, document.GetAllocator());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return buffer.GetString();
}

}  // namespace sorvimend::testing
