/*
 * Tests the typed accessors of a loaded resource bundle and the two text helpers that fill message
 * masks. The accessor tests edit a valid bundle document, load it with loadBundleText, and read
 * each value back with the accessor for its type. Reading through the wrong accessor gives empty
 * text, zero or false; so does reading an absent entry, reading ResourceId::None, or reading with
 * no bundle loaded. The helper tests pin down the order of replacement and what stays unreplaced.
 */
#include "resources/resource_access.h"

#include <gtest/gtest.h>

#include "bundle_fixture.h"
#include "util/base64.h"
#include "util/elgamal_public_key.h"

namespace sorvimend {
namespace {

using testing::toJson;
using testing::validBundle;

class AccessTest : public testing::ResourcesTest {
 protected:
  // The failure message is streamed only when the assertion fails, so error is dereferenced only
  // when it is set. The assertion returns from this helper, not from the test.
  void load(const rapidjson::Document& doc) {
    ErrorPtr error = loadBundleText(toJson(doc));
    ASSERT_FALSE(error) << error->message();
  }
};

TEST_F(AccessTest, ReadsEachType) {
  auto doc = validBundle();
  auto& a = doc.GetAllocator();
  // An 11-byte string with a zero byte inside; the text read back ends at the zero.
  doc["RES_APP"]["ELECTION_ID"].SetString("VALIMISED\0X", 11, a);
  doc["RES_APP"]["EVOTE_SERVER"].SetArray().PushBack("a.example", a).PushBack("b.example", a);
  // Added in reverse order and read back as a map, so the order comes from the keys.
  doc["RES_APP"]["QUESTIONS"].SetObject().AddMember("Q2", "Teine", a).AddMember("Q1", "Esimene", a);
  doc["RES_APP"]["HAVE_MOBID"] = false;
  doc["RES_APP"]["HAVE_SMARTID"] = true;
  doc["RES_UI"]["FONT_SIZE"] = -14;
  doc["RES_UI"]["COLOR_TEXT"] = 0xFFFFFF00u;
  doc["RES_UI"]["COLOR_ERROR"] = 88;
  // A fraction is truncated toward zero, and a value beyond int range reads as the int maximum,
  // 2147483647.
  doc["RES_UI"]["BTN_FONT_SIZE"] = 12.9;
  doc["RES_UI"]["TEXT_FONT_SIZE"] = 1e12;
  // Image text is base64-decoded with the inner newline skipped. The decoded bytes keep their
  // zeros, since only the source text is cut at a zero.
  doc["RES_DATA"]["IMG_IDCARD"] = "Qk0\nAAE=";
  // A null certificate list counts as present but lists nothing.
  doc["RES_DATA"]["MID_CERTS"].SetNull();
  load(doc);

  EXPECT_EQ(resourceText(ResourceId::RES_APP_ELECTION_ID), "VALIMISED");
  EXPECT_EQ(resourceTextList(ResourceId::RES_APP_EVOTE_SERVER), (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(resourceQuestions(ResourceId::RES_APP_QUESTIONS),
            (std::map<std::string, std::string>{{"Q1", "Esimene"}, {"Q2", "Teine"}}));
  EXPECT_FALSE(resourceBoolean(ResourceId::RES_APP_HAVE_MOBID));
  EXPECT_TRUE(resourceBoolean(ResourceId::RES_APP_HAVE_SMARTID));
  EXPECT_EQ(resourceInteger(ResourceId::RES_UI_FONT_SIZE), -14);
  EXPECT_EQ(resourceColour(ResourceId::RES_UI_COLOR_TEXT), 0xFFFFFF00u);
  EXPECT_EQ(resourceColour(ResourceId::RES_UI_COLOR_ERROR), 88u);
  EXPECT_EQ(resourceInteger(ResourceId::RES_UI_BTN_FONT_SIZE), 12);
  EXPECT_EQ(resourceInteger(ResourceId::RES_UI_TEXT_FONT_SIZE), 2147483647);
  EXPECT_EQ(resourceText(ResourceId::RES_DATA_IMG_IDCARD), std::string("BM\0\0", 4));
  EXPECT_TRUE(resourceTextList(ResourceId::RES_DATA_MID_CERTS).empty());
  EXPECT_TRUE(resourcePresent(ResourceId::RES_DATA_MID_CERTS));
  // The key reads as its decoded DER.
  EXPECT_EQ(resourceText(ResourceId::RES_DATA_PUBLIC_ENC_KEY).substr(0, 1), "\x30");
}

// Bytes after a zero byte are not part of the text, for the decoded types as for the rest: the key
// read at start is the key its validator accepted at load.
TEST_F(AccessTest, DecodedValuesEndAtTheFirstZeroByte) {
  auto doc = validBundle();
  auto& a = doc.GetAllocator();
  std::string key = doc["RES_DATA"]["PUBLIC_ENC_KEY"].GetString();
  // The DER that the unmodified key decodes to, which the cut-off key must still give.
  const Bytes der = base64Decode(key);
  // Without its "=" padding, so that only the zero byte can end the decoding.
  key.erase(key.find_last_not_of('=') + 1);
  // A zero byte followed by more base64. If decoding went past the zero, the extra bytes would be
  // appended to the key.
  key += std::string("\0QUJD", 5);
  doc["RES_DATA"]["PUBLIC_ENC_KEY"].SetString(key.data(), static_cast<rapidjson::SizeType>(key.size()), a);
  // The same for an image, whose decoded bytes here also contain a zero of their own.
  doc["RES_DATA"]["IMG_MOBID"].SetString("Qk0A\0QUJD", 9, a);
  load(doc);

  EXPECT_EQ(resourceText(ResourceId::RES_DATA_PUBLIC_ENC_KEY), der);
  // The cut-off text still parses as an election key.
  EXPECT_TRUE(parseElectionKey(resourceText(ResourceId::RES_DATA_PUBLIC_ENC_KEY)).has_value());
  EXPECT_EQ(resourceText(ResourceId::RES_DATA_IMG_MOBID), std::string("BM\0", 3));
}

// Reading an entry through an accessor for another type gives that accessor's empty value, and so
// does ResourceId::None.
TEST_F(AccessTest, AccessorsOfOtherTypesReadEmpty) {
  load(validBundle());
  EXPECT_TRUE(resourceTextList(ResourceId::RES_UI_CAPTION).empty());
  EXPECT_TRUE(resourceQuestions(ResourceId::RES_APP_EVOTE_SERVER).empty());
  EXPECT_EQ(resourceText(ResourceId::RES_UI_FONT_SIZE), "");
  EXPECT_EQ(resourceInteger(ResourceId::RES_UI_CAPTION), 0);
  EXPECT_FALSE(resourceBoolean(ResourceId::RES_UI_FONT_SIZE));
  EXPECT_EQ(resourceText(ResourceId::None), "");
  EXPECT_FALSE(resourcePresent(ResourceId::None));
}

// The three image entries are optional. The bundle loads without them, and each accessor reads
// them as empty.
TEST_F(AccessTest, AbsentOptionalImagesReadEmpty) {
  auto doc = validBundle();
  doc["RES_DATA"].RemoveMember("IMG_IDCARD");
  doc["RES_DATA"].RemoveMember("IMG_MOBID");
  doc["RES_DATA"].RemoveMember("IMG_SMARTID");
  load(doc);
  for (ResourceId id : {ResourceId::RES_DATA_IMG_IDCARD, ResourceId::RES_DATA_IMG_MOBID, ResourceId::RES_DATA_IMG_SMARTID}) {
    EXPECT_FALSE(resourcePresent(id));
    EXPECT_EQ(resourceTextOrEmpty(id), "");
    EXPECT_EQ(resourceText(id), "");
  }
}

// After resetBundle no entry is present, and every accessor gives its empty value.
TEST_F(AccessTest, NothingLoadedReadsEmpty) {
  resetBundle();
  EXPECT_FALSE(resourcePresent(ResourceId::RES_UI_CAPTION));
  EXPECT_EQ(resourceText(ResourceId::RES_UI_CAPTION), "");
  EXPECT_EQ(resourceColour(ResourceId::RES_UI_COLOR_TEXT), 0u);
  EXPECT_TRUE(resourceTextList(ResourceId::RES_APP_EVOTE_SERVER).empty());
}

// replaceAll scans left to right and does not search inserted text again. An empty placeholder
// changes nothing, and matches do not overlap, so "aa" in four a's becomes "bb".
TEST(ReplaceAllTest, Cases) {
  const struct {
    std::string text;
    std::string placeholder;
    std::string replacement;
    std::string expected;
  } cases[] = {
      {"a%1%b%1%", "%1%", "x%1%y", "ax%1%ybx%1%y"},  // inserted text is not searched again
      {"%1%%1%", "%1%", "", ""},
      {"abc", "%1%", "x", "abc"},
      {"abc", "", "x", "abc"},
      {"", "%1%", "x", ""},
      {"%1%", "%1%", "%1%%1%", "%1%%1%"},
      {"aaaa", "aa", "b", "bb"},
      {"%1 %1% 1%", "%1%", "Z", "%1 Z 1%"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    replaceAll(text, c.placeholder, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(FillMaskTest, FillsInAscendingOrder) {
  // A value for %1% that holds %2% is filled by the second pass; one for %2% holding %1% is not.
  EXPECT_EQ(fillMask("[%1%|%2%]", {"a%2%", "b%1%"}), "[ab%1%|b%1%]");
  EXPECT_EQ(fillMask("%2%%1%%2%", {"x", "y"}), "yxy");
  // Placeholders with no value, such as %3% when there are two values, stay as they are.
  EXPECT_EQ(fillMask("%1%%3%", {"a", "b"}), "a%3%");
  EXPECT_EQ(fillMask("plain", {}), "plain");
  // %10% is a placeholder of its own: the %1% pass does not match inside it, and the tenth value
  // fills it.
  EXPECT_EQ(fillMask("%10%%1%", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}), "j" "a");
}

}  // namespace
}  // namespace sorvimend
