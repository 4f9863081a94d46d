/*
 * Checks Base64 in both directions: encoding against fixed strings, and decoding by taking encoded
 * text back to its bytes. Decoding is more lenient than encoding, as it accepts line feeds and
 * absent padding, but it still rejects malformed text.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

// The prefix shows that appendBase64 adds to the string and keeps what it held.
std::string encoded(std::string_view text) {
  std::string out = "prefix:";
  appendBase64(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return out;
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(encoded(""), "prefix:");
  EXPECT_EQ(encoded("f"), "prefix:Zg==");
  EXPECT_EQ(encoded("fo"), "prefix:Zm8=");
  EXPECT_EQ(encoded("foo"), "prefix:Zm9v");
  EXPECT_EQ(encoded("foob"), "prefix:Zm9vYg==");
  EXPECT_EQ(encoded("fooba"), "prefix:Zm9vYmE=");
  EXPECT_EQ(encoded("foobar"), "prefix:Zm9vYmFy");
  // These 24 bits split into the values 62, 63, 62, 63, the two symbols outside letters and
  // digits.
  EXPECT_EQ(encoded("\xfb\xff\xbf"), "prefix:+/+/");
  EXPECT_EQ(base64Length(0), 0u);
  EXPECT_EQ(base64Length(4), 8u);
}

}  // namespace
}  // namespace tolvo

namespace tolvo {
namespace {

// Decoding takes back what encoding wrote, skips white space, and refuses
// what no encoder writes.
TEST(Base64Decode, RoundTripsAndRefusesForeignText) {
  for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    std::string encoded;
    appendBase64(encoded, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const auto decoded = decodeBase64(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
  }
  EXPECT_TRUE(decodeBase64("Zm9v\nYmFy"));
  EXPECT_TRUE(decodeBase64("Zm8"));
  // In turn: a foreign character, a lone character whose 6 bits can't fill a byte, data after
  // padding, and too much padding.
  for (const char* bad : {"Zm9v!", "Z", "Zm9v=Zm9v", "Zg==="}) EXPECT_FALSE(decodeBase64(bad)) << bad;
}

}  // namespace
}  // namespace tolvo
