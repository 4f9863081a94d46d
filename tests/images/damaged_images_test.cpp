// Truncated and bit-flipped files of every format: a clean refusal or the
// whole picture, never a crash, a hang or a half-decoded attachment.
#include <gtest/gtest.h>

#include <random>

#include "images/attachment_loader.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

// `name` is both the file name written to disk and the text expected at the start of the error
// message, so it must stay a bare name without a directory.
struct sample {
  const char* name;
  std::string file;
};

// Builds every sample from fixed inputs, so each test that calls it damages the same starting
// pictures.
std::vector<sample> samples() {
  const test::testPicture opaque = test::patternPicture(120, 80, 21);
  const test::testPicture translucent = test::patternPicture(120, 80, 22, true);
  test::gifFrame frame{.left = 0, .top = 0, .width = 120, .height = 80, .indexes = {}};
  // Copied while `indexes` is still empty; the pixels are assigned after the loop below fills
  // them, so both GIFs show the same picture and differ only in row order.
  test::gifFrame interlaced = frame;
  interlaced.interlaced = true;
  // The `i / 120` term shifts each row by one more: row 0 starts at 0, row 1 at (840 + 1) % 16 =
  // 9. The modulus keeps every index inside the 16-entry palette.
  for (int i = 0; i < 120 * 80; ++i) frame.indexes.push_back(static_cast<std::uint8_t>((i * 7 + i / 120) % 16));
  interlaced.indexes = frame.indexes;
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < 16 * 3; ++i) palette.push_back(static_cast<std::uint8_t>(i * 5));
  return {
      {"rgba.png", test::encodePng(translucent)},
      {"rgb.png", test::encodePng(opaque, {.alpha = false})},
      {"interlaced.png", test::encodePng(translucent, {.alpha = true, .interlaced = true})},
      {"deep.png", test::encodePng(opaque, {.alpha = false, .sixteenBit = true})},
      {"baseline.jpg", test::encodeJpegFile(opaque)},
      {"progressive.jpg", test::encodeJpegFile(opaque, true)},
      {"frame.gif", test::encodeGif(120, 80, palette, {frame})},
      {"interlaced.gif", test::encodeGif(120, 80, palette, {interlaced})},
      {"lossy.webp", test::encodeWebp(opaque, false)},
      {"lossless.webp", test::encodeWebp(translucent, true)},
      {"animated.webp", test::encodeAnimatedWebp({translucent, opaque})},
  };
}

// One message serves every kind of damage, and the tests compare it whole, so a decoder's own
// error text leaking through would fail them.
std::string notSupported(const std::string& name) {
  return name + " is not a supported image (PNG, JPEG, WebP or GIF)";
}

TEST(DamagedImages, TruncatedFilesAreRefusedOrWhole) {
  test::TempDir dir;
  for (const sample& s : samples()) {
    // The undamaged file must load first: its data URL is the reference for every cut.
    auto intact = loadImageAttachmentCrop(dir.write(s.name, s.file).string());
    ASSERT_TRUE(intact.ok()) << s.name << ": " << intact.error().message;
    const std::size_t size = s.file.size();
    std::vector<std::size_t> cuts;
    // Cuts of 0 to 63 bytes, starting with the empty file, end inside the leading bytes.
    for (std::size_t cut = 0; cut < std::min<std::size_t>(size, 64); ++cut) cuts.push_back(cut);
    // 39 evenly spaced cuts; a file of 4000 bytes is cut at 100, 200 and so on up to 3900.
    for (int step = 1; step < 40; ++step) cuts.push_back(size * static_cast<std::size_t>(step) / 40);
    // The last 16 bytes one by one, where a cut may cost only an end marker. The guard keeps the
    // unsigned subtraction from wrapping on a tiny file. No cut equals `size`, so the intact file
    // is never retried here.
    for (std::size_t cut = size > 16 ? size - 16 : 0; cut < size; ++cut) cuts.push_back(cut);
    for (const std::size_t cut : cuts) {
      auto loaded = loadImageAttachmentCrop(dir.write(s.name, s.file.substr(0, cut)).string());
      if (loaded.ok()) {
        // Success is allowed only with the identical result, so a picture with its missing rows
        // filled in fails here.
        EXPECT_EQ(loaded->DataURL, intact->DataURL) << s.name << " cut at " << cut << " of " << size;
      } else {
        EXPECT_EQ(loaded.error().message, notSupported(s.name)) << s.name << " cut at " << cut;
      }
      // Measuring may succeed on a cut that loading refuses, so only the text of a failure is
      // checked.
      auto measured = imagePixelSize(dir.write(s.name, s.file.substr(0, cut)).string());
      if (!measured.ok()) {
        EXPECT_EQ(measured.error().message, notSupported(s.name));
      }
    }
  }
}

TEST(DamagedImages, FlippedBitsAreRefusedOrDecoded) {
  test::TempDir dir;
  // A fixed seed repeats the same flips on each run. The generator is shared by all samples, so
  // adding or reordering one changes the damage done to those after it.
  std::mt19937 random(99);
  for (const sample& s : samples()) {
    // The first 20 attempts stay within the leading 64 bytes, or the whole file if shorter; the
    // other 40 may hit any byte.
    for (int attempt = 0; attempt < 60; ++attempt) {
      std::string damaged = s.file;
      // Headers first, then anywhere.
      const std::size_t at =
          attempt < 20 ? random() % std::min<std::size_t>(damaged.size(), 64) : random() % damaged.size();
      // XOR with a single set bit always changes the byte: 0x41 with bit 3 becomes 0x49.
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
      auto loaded = loadImageAttachmentCrop(dir.write(s.name, damaged).string());
      if (!loaded.ok()) {
        EXPECT_EQ(loaded.error().message, notSupported(s.name)) << s.name << " byte " << at;
      } else {
        // A flip in pixel data can still decode, to a different picture, so the result can't be
        // compared with the intact one. `rfind` from position 0 tests for the prefix alone.
        EXPECT_EQ(loaded->DataURL.rfind("data:image/jpeg;base64,", 0), 0u);
      }
    }
  }
}

TEST(DamagedImages, HugeClaimedSizesAreRefusedWithoutTryingThem) {
  test::TempDir dir;
  // A valid PNG header for 60000×60000 pixels (14 GB decoded), and a few
  // bytes of image data.
  std::string header("\0\0\xea\x60\0\0\xea\x60\x08\x06\0\0\0", 13);
  const std::string png =
      "\x89PNG\r\n\x1a\n" + test::pngChunk("IHDR", header) + test::pngChunk("IDAT", "xx") + test::pngChunk("IEND", "");
  EXPECT_EQ(loadImageAttachmentCrop(dir.write("huge.png", png).string()).error().message, notSupported("huge.png"));
  // The size limit applies to loading, not to measuring: the file just refused must still report
  // its dimensions.
  auto size = imagePixelSize(dir.write("huge.png", png).string());
  ASSERT_TRUE(size.ok()) << "the header alone is fine for measuring";
  EXPECT_EQ(size->width, 60000);

  // A GIF whose screen is 65535×65535 around a frame of 4×4: the frame is
  // the picture, at the cost of its own 16 pixels.
  std::string gif =
      test::encodeGif(4, 4, {0, 0, 0, 255, 255, 255},
                      {{.left = 0, .top = 0, .width = 4, .height = 4, .indexes = std::vector<std::uint8_t>(16, 1)}});
  // Bytes 6 to 9, right after the six-byte signature, hold the screen's width and height; the
  // frame's own descriptor keeps its 4×4.
  gif[6] = gif[7] = gif[8] = gif[9] = '\xff';
  const auto small = loadImageAttachmentCrop(dir.write("huge.gif", gif).string());
  ASSERT_TRUE(small.ok()) << small.error().message;
  EXPECT_EQ(small->Width, 4);
  EXPECT_EQ(small->Height, 4);
}

// The fuzzer's 55-byte GIF: a logical screen of 2054×61815 (127 megapixels,
// 0.7 s and 256 MB to make and scale) around a frame of one pixel.
TEST(DamagedImages, AClaimedScreenCostsNothingBeyondTheFrame) {
  // The bytes of fuzz/regressions/image_loader/gif-screen-2054x61815.
  const std::string gif(
      "\x47\x49\x46\x38\x39\x61\x06\x08\x77\xf1\x80\x00\x00\x00\x00\x00\xff\xff"
      "\xff\x21\xfe\x10\x63\x6c\x61\x69\x6d\x73\x20\x31\x32\x37\x20\x4d\x70\x78"
      "\x21\x21\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00"
      "\x3b",
      55);
  // The explicit length above keeps the zero bytes; without it the string would end at the first
  // one.
  ASSERT_EQ(gif.size(), 55u);
  const test::TempDir dir;
  const auto loaded = loadImageAttachmentCrop(dir.write("screen.gif", gif).string());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->Width, 1);
  EXPECT_EQ(loaded->Height, 1);
  // The reported source size is also the frame's, not the claimed screen's.
  EXPECT_EQ(loaded->SourceWidth, 1);
}

}  // namespace
}  // namespace tolvo
