/*
 * Reads typed values for resource ids from the loaded bundle document. The catalogue gives each id
 * a group, key and type; valueOf finds that key inside the group's object, and each accessor
 * converts the value it finds. Absent, mistyped or wrongly catalogued values give an empty or zero
 * result rather than an error. Two helpers fill %1%, %2% and so on in text masks.
 */
#include "resources/resource_access.h"

#include <cmath>
#include <limits>

#include "resources/resource_bundle.h"
#include "resources/resource_catalogue.h"
#include "util/base64.h"

namespace sorvimend {
namespace {

// The value of the entry's key in its group, or null when either is absent.
const rapidjson::Value* valueOf(ResourceId id, const CatalogueEntry** entryOut = nullptr) {
  const CatalogueEntry* entry = resourceCatalogue().entry(id);
  // The entry is reported even when the lookup fails afterwards; a non-null result always comes
  // with a non-null entry.
  if (entryOut != nullptr) *entryOut = entry;
  if (entry == nullptr) return nullptr;
  const rapidjson::Document& doc = bundleDocument();
  if (!doc.IsObject()) return nullptr;
  auto group = doc.FindMember(rapidjson::StringRef(entry->group.data(), entry->group.size()));
  if (group == doc.MemberEnd() || !group->value.IsObject()) return nullptr;
  auto member = group->value.FindMember(rapidjson::StringRef(entry->key.data(), entry->key.size()));
  return member == group->value.MemberEnd() ? nullptr : &member->value;
}

std::string stringOf(const rapidjson::Value& value) {
  if (!value.IsString()) return {};
  std::string text(value.GetString(), value.GetStringLength());
  const auto zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// The number as a 64-bit integer: fractions truncated, out of range saturated, NaN is 0.
std::int64_t wholeNumber(const rapidjson::Value& value) {
  if (value.IsInt64()) return value.GetInt64();
  // Reached only for values above the int64 range, which saturate to its maximum.
  if (value.IsUint64()) return std::numeric_limits<std::int64_t>::max();
  if (!value.IsNumber()) return 0;
  const double d = value.GetDouble();
  if (std::isnan(d)) return 0;
  // The bound lies just below 2^63, so the cast below always stays in range; 1e19 gives the int64
  // maximum.
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace

bool resourcePresent(ResourceId id) { return valueOf(id) != nullptr; }

Bytes resourceText(ResourceId id) {
  const CatalogueEntry* entry = nullptr;
  const rapidjson::Value* value = valueOf(id, &entry);
  // A non-null value means entry is non-null as well, so the dereference below is reached only
  // with an entry.
  if (value == nullptr) return {};
  if (entry->type == ResourceType::Key || entry->type == ResourceType::Image) {
    // Decoded up to the first zero byte, as the key's validator read it at load.
    return value->IsString() ? base64Decode(stringOf(*value)) : Bytes();
  }
  return stringOf(*value);
}

Bytes resourceTextOrEmpty(ResourceId id) { return resourcePresent(id) ? resourceText(id) : Bytes(); }

std::int32_t resourceInteger(ResourceId id) {
  const rapidjson::Value* value = valueOf(id);
  if (value == nullptr) return 0;
  const std::int64_t n = wholeNumber(*value);
  // Clamped to 32 bits: 3000000000 gives 2147483647.
  if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

std::uint32_t resourceColour(ResourceId id) {
  const rapidjson::Value* value = valueOf(id);
  if (value == nullptr) return 0;
  // Colours such as 0xFFFFFF00 lie above the signed range; keep their bit pattern.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(wholeNumber(*value)) & 0xffffffffu);
}

bool resourceBoolean(ResourceId id) {
  const rapidjson::Value* value = valueOf(id);
  // Only a JSON true counts; absent, false or any other type gives false.
  return value != nullptr && value->IsTrue();
}

std::vector<std::string> resourceTextList(ResourceId id) {
  const CatalogueEntry* entry = nullptr;
  const rapidjson::Value* value = valueOf(id, &entry);
  std::vector<std::string> list;
  if (value == nullptr || !value->IsArray()) return list;
  // Only text and certificate list entries are read; a null certificate list, which the validator
  // accepts, gives an empty list.
  if (entry->type != ResourceType::TextList && entry->type != ResourceType::CertificateList) return list;
  // Non-string elements become empty strings through stringOf.
  for (const auto& element : value->GetArray()) list.push_back(stringOf(element));
  return list;
}

std::map<std::string, std::string> resourceQuestions(ResourceId id) {
  const CatalogueEntry* entry = nullptr;
  const rapidjson::Value* value = valueOf(id, &entry);
  std::map<std::string, std::string> questions;
  if (value == nullptr || !value->IsObject() || entry->type != ResourceType::Questions) return questions;
  for (const auto& member : value->GetObject()) {
    // emplace keeps the first of duplicate names; the questions validator rejects duplicates at
    // load.
    questions.emplace(std::string(member.name.GetString(), member.name.GetStringLength()), stringOf(member.value));
  }
  return questions;
}

void replaceAll(std::string& text, std::string_view placeholder, std::string_view replacement) {
  // An empty placeholder would match at every position and never end the loop.
  if (placeholder.empty() || text.empty()) return;
  std::size_t position = 0;
  while ((position = text.find(placeholder, position)) != std::string::npos) {
    text.replace(position, placeholder.size(), replacement);
    // The search resumes after the replacement, so a replacement that contains the placeholder is
    // not expanded again.
    position += replacement.size();
  }
}

// The nth value replaces every %n%: fillMask("%1% of %2%", {"3", "5"}) gives "3 of 5";
// placeholders without a value stay as they are.
std::string fillMask(std::string mask, std::initializer_list<std::string_view> values) {
  int number = 1;
  for (std::string_view value : values) {
    replaceAll(mask, "%" + std::to_string(number) + "%", value);
    ++number;
  }
  return mask;
}

}  // namespace sorvimend
