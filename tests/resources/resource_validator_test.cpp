/*
 * Tests the resource validators the way the bundle loader uses them. accepts finds the catalogue
 * entry for an id, takes the validator registered for the entry's type, parses a JSON value and
 * asks that validator. The cases cover each resource type with accepted and rejected values. They
 * also cover PEM certificate lists, text examined only up to its first zero byte, validators asked
 * about entries of other types, and releasing and re-registering the registry.
 */
#include "resources/resource_validator.h"

#include <gtest/gtest.h>

#include "bundle_fixture.h"

namespace sorvimend {
namespace {

class ValidatorTest : public testing::ResourcesTest {
 protected:
  // Returns false when no validator is registered for the type, so an unregistered type reads as a
  // rejection. The id must be in the catalogue, because entry is used without a null check.
  static bool accepts(ResourceId id, const std::string& json) {
    const CatalogueEntry* entry = resourceCatalogue().entry(id);
    const ResourceValidator* validator = validatorRegistry().find(entry->type);
    if (validator == nullptr) return false;
    rapidjson::Document value;
    value.Parse(json.c_str(), json.size());
    // A parse error points at the test JSON itself, so it is not mistaken for a rejection by the
    // validator.
    EXPECT_FALSE(value.HasParseError()) << json;
    return validator->validate(*entry, value);
  }
};

// Wraps text in quotes without escaping it, so callers pass text already written as JSON, such as
// \n for a newline.
std::string jsonString(const std::string& text) { return "\"" + text + "\""; }

TEST_F(ValidatorTest, ValuesByType) {
  // key is a JSON string literal, quotes included. In the second case, key.substr(1, 20) takes its
  // first 20 characters and key.substr(21, size - 22) the rest without the closing quote, with a
  // JSON newline between them. The key still passes, so whitespace inside the base64 is skipped.
  // Text masks must hold each placeholder of their entry and no higher one: %1% to %3% in any
  // order for the error mask. The caption takes any text.
  const std::string key = jsonString(testing::electionKeyBase64("E"));
  const struct {
    ResourceId id;
    std::string json;
    bool ok;
  } cases[] = {
      // key
      {ResourceId::RES_DATA_PUBLIC_ENC_KEY, key, true},
      {ResourceId::RES_DATA_PUBLIC_ENC_KEY, jsonString(key.substr(1, 20) + "\\n" + key.substr(21, key.size() - 22)), true},
      {ResourceId::RES_DATA_PUBLIC_ENC_KEY, "\"\"", false},
      {ResourceId::RES_DATA_PUBLIC_ENC_KEY, "\"aGVsbG8=\"", false},
      {ResourceId::RES_DATA_PUBLIC_ENC_KEY, "17", false},
      // text with 0, 1 and 3 placeholders
      {ResourceId::RES_UI_CAPTION, "\"%1%\"", true},
      {ResourceId::RES_UI_CAPTION, "\"\"", true},
      {ResourceId::RES_UI_CAPTION, "1", false},
      {ResourceId::RES_UI_CAPTION, "null", false},
      {ResourceId::RES_VIEW_V3_7_TEXT_MASK, "\"<p>%1%</p>\"", true},
      {ResourceId::RES_VIEW_V3_7_TEXT_MASK, "\"%1\"", false},
      {ResourceId::RES_VIEW_V3_7_TEXT_MASK, "\"%2%\"", false},
      {ResourceId::RES_VIEW_V3_7_TEXT_MASK, "\"x\\u0000%1%\"", false},  // examined up to the zero
      {ResourceId::RES_ERROR_MASK, "\"%1%%3%%2%\"", true},
      {ResourceId::RES_ERROR_MASK, "\"%1% %3%\"", false},
      {ResourceId::RES_ERROR_MASK, "\"%1% %2% %4%\"", false},
      // text list
      {ResourceId::RES_APP_EVOTE_SERVER, "[\"a\"]", true},
      {ResourceId::RES_APP_EVOTE_SERVER, "[\"a\", \"\"]", true},
      {ResourceId::RES_APP_EVOTE_SERVER, "[]", false},
      {ResourceId::RES_APP_EVOTE_SERVER, "[\"a\", 1]", false},
      {ResourceId::RES_APP_EVOTE_SERVER, "\"a\"", false},
      {ResourceId::RES_APP_EVOTE_SERVER, "null", false},
      // questions
      {ResourceId::RES_APP_QUESTIONS, "{\"Q1\":\"a\",\"Q2\":\"b\"}", true},
      {ResourceId::RES_APP_QUESTIONS, "{}", false},
      {ResourceId::RES_APP_QUESTIONS, "{\"Q1\":\"a\",\"Q1\":\"b\"}", false},
      {ResourceId::RES_APP_QUESTIONS, "{\"Q1\":1}", false},
      {ResourceId::RES_APP_QUESTIONS, "[\"Q1\"]", false},
      // integer and colour
      {ResourceId::RES_UI_FONT_SIZE, "14", true},
      {ResourceId::RES_UI_FONT_SIZE, "-3", true},
      {ResourceId::RES_UI_FONT_SIZE, "1.5", true},
      {ResourceId::RES_UI_FONT_SIZE, "\"14\"", false},
      {ResourceId::RES_UI_FONT_SIZE, "true", false},
      {ResourceId::RES_UI_COLOR_TEXT, "4278190080", true},
      {ResourceId::RES_UI_COLOR_TEXT, "null", false},
      // boolean
      {ResourceId::RES_APP_HAVE_MOBID, "true", true},
      {ResourceId::RES_APP_HAVE_MOBID, "false", true},
      {ResourceId::RES_APP_HAVE_MOBID, "1", false},
      {ResourceId::RES_APP_HAVE_MOBID, "\"true\"", false},
      // image and JSON: anything
      {ResourceId::RES_DATA_IMG_IDCARD, "\"Qk0=\"", true},
      {ResourceId::RES_DATA_IMG_IDCARD, "[1,{}]", true},
      {ResourceId::RES_APP_VOTE_DISTRICTS, "null", true},
      {ResourceId::RES_APP_VOTE_DISTRICTS, "{\"a\":[]}", true},
      // certificate list
      {ResourceId::RES_DATA_MID_CERTS, "null", true},
      {ResourceId::RES_DATA_MID_CERTS, "[]", true},
      {ResourceId::RES_DATA_MID_CERTS, "[\"not a certificate\"]", false},
      {ResourceId::RES_DATA_MID_CERTS, "[1]", false},
      {ResourceId::RES_DATA_MID_CERTS, "\"x\"", false},
      // period
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-01 - 2027-12-31\"", true},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-01 - 2026-01-02\"", true},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-01 - 2026-01-01\"", false},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-02 - 2026-01-01\"", false},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2024-3-1 - 2024-04-01\"", false},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-01-2027-12-31\"", false},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-01 \xe2\x80\x93 2027-12-31\"", false},  // en dash
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-01  - 2027-12-31\"", false},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-13-01 - 2027-12-31\"", false},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-00 - 2027-12-31\"", false},
      // 31 February 2026 is carried to 3 March: equal to an end of 3 March, so rejected.
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-02-31 - 2026-03-04\"", true},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-02-31 - 2026-03-03\"", false},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-03-02 - 2026-02-31\"", true},
      {ResourceId::RES_APP_VALID_PERIOD, "\"2026-01-01 - 2027-12-31\\n\"", false},
      {ResourceId::RES_APP_VALID_PERIOD, "20260101", false},
  };
  // The other rules: a text list is a non-empty array of strings, empty strings allowed. Questions
  // are a non-empty object of strings without duplicate keys. Integers and colours take any JSON
  // number; booleans only true or false; images and JSON anything. Certificate lists take null or
  // an array of certificates. A period is two zero-padded dates joined by exactly one space,
  // hyphen and space, with the end strictly later, overflowing days carried forward, and nothing
  // after the end.
  for (const auto& c : cases) {
    EXPECT_EQ(accepts(c.id, c.json), c.ok) << resourceCatalogue().entry(c.id)->fullName() << " " << c.json;
  }
}

// Each entry of the list must be a PEM certificate. One or several are accepted, and a single
// entry that does not parse fails the whole list.
TEST_F(ValidatorTest, CertificateListTakesRealCertificates) {
  // Made with the openssl tool (EC P-256, self-signed), so the reader meets a PEM it did not write.
  const std::string pem =
      "-----BEGIN CERTIFICATE-----\\n"
      "MIIBcjCCARmgAwIBAgIUbrbFw2D/3sYwkrCOvtrxQv8izXEwCgYIKoZIzj0EAwIw\\n"
      "DzENMAsGA1UEAwwEVGVzdDAeFw0yNjEyMTExMjM0MjlaFw0zNjEyMDgxMjM0Mjla\\n"
      "MA8xDTALBgNVBAMMBFRlc3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQXBxhX\\n"
      "DjEr2sASpKMPAHbaQzp9UrK9aCB5i+A8N12psR8Dr7S9DdAL9jPZByjg7dz2t3wg\\n"
      "VtCIDulMgRbQm6jno1MwUTAdBgNVHQ4EFgQUdbPDf64n6qS/pRgp9RZwN4uXdHow\\n"
      "HwYDVR0jBBgwFoAUdbPDf64n6qS/pRgp9RZwN4uXdHowDwYDVR0TAQH/BAUwAwEB\\n"
      "/zAKBggqhkjOPQQDAgNHADBEAiAMpBgPaxGDVPDBwRjZ2ztkXSgw9dyoefFUaxpw\\n"
      "6jRNigIgalZQyyLcmAryiOeyB/DKIEAHKqnwGf1dlpvi+0PPigU=\\n"
      "-----END CERTIFICATE-----\\n";
  EXPECT_TRUE(accepts(ResourceId::RES_DATA_OCSP_CERTS, "[" + jsonString(pem) + "]"));
  EXPECT_TRUE(accepts(ResourceId::RES_DATA_OCSP_CERTS, "[" + jsonString(pem) + "," + jsonString(pem) + "]"));
  EXPECT_FALSE(accepts(ResourceId::RES_DATA_OCSP_CERTS, "[" + jsonString(pem) + ",\"\"]"));
  // One damaged character in the body.
  std::string damaged = pem;
  // Six body characters replaced by characters outside base64 must make the list fail.
  damaged.replace(damaged.find("IgalZQ"), 6, "!!!!!!");
  EXPECT_FALSE(accepts(ResourceId::RES_DATA_OCSP_CERTS, "[" + jsonString(damaged) + "]"));

  // Examined up to the first zero, as the accessor delivers it: a certificate hidden behind a zero
  // would pass here and leave the trust store empty at run time.
  const struct {
    std::string text;
    bool ok;
  } zeroCases[] = {
      {pem + "\\u0000junk", true},
      {pem + "\\u0000" + pem, true},
      {"x\\u0000\\n" + pem, false},
      {"\\u0000" + pem, false},
  };
  // A certificate followed by a zero passes, whatever comes after the zero. Text before the zero
  // that is not a certificate fails, even when a certificate follows the zero.
  for (const auto& c : zeroCases) {
    EXPECT_EQ(accepts(ResourceId::RES_DATA_OCSP_CERTS, "[" + jsonString(c.text) + "]"), c.ok) << c.text.substr(0, 12);
  }
}

TEST_F(ValidatorTest, TypeMismatchIsARejection) {
  // Each validator serves its own types only: the number validator asked about a text entry.
  const ResourceValidator* number = validatorRegistry().find(ResourceType::Integer);
  ASSERT_NE(number, nullptr);
  rapidjson::Value value(5);
  EXPECT_FALSE(number->validate(*resourceCatalogue().entry(ResourceId::RES_UI_CAPTION), value));
  // The number validator serves colour entries as well as integer entries.
  EXPECT_TRUE(number->validate(*resourceCatalogue().entry(ResourceId::RES_UI_COLOR_TEXT), value));
  // The image validator accepts any value for an image entry, yet refuses an entry of another
  // type.
  const ResourceValidator* always = validatorRegistry().find(ResourceType::Image);
  EXPECT_FALSE(always->validate(*resourceCatalogue().entry(ResourceId::RES_UI_CAPTION), value));
}

// Types 0 to 10 each have a validator. releaseValidators empties the registry, and
// registerValidators puts the validators back, so tests that run later still find them.
TEST_F(ValidatorTest, EveryTypeHasAValidatorUntilReleased) {
  for (int type = 0; type <= 10; ++type) EXPECT_NE(validatorRegistry().find(static_cast<ResourceType>(type)), nullptr);
  releaseValidators();
  EXPECT_EQ(validatorRegistry().find(ResourceType::Text), nullptr);
  registerValidators();
}

}  // namespace
}  // namespace sorvimend
