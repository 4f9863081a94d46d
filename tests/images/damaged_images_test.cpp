// Truncated and bit-flipped files of every format: a clean refusal or the
// whole picture, never a crash, a hang or a half-decoded attachment.
#include <gtest/gtest.h>

#include <random>

#include "images/attachment_loader.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

// The name serves twice: the file is written under it, and the loader's refusal is expected to
// begin with it.
struct sample {
  const char* name;
  std::string file;
};

std::vector<sample> samples() {
  const test::testPicture opaque = test::patternPicture(120, 80, 21);
  const test::testPicture translucent = test::patternPicture(120, 80, 22, true);
  test::gifFrame frame{.left = 0, .top = 0, .width = 120, .height = 80, .indexes = {}};
  // Copied while `indexes` is still empty, so only the `interlaced` flag differs. Both frames get
  // the same indexes below and should show the same picture.
  test::gifFrame interlaced = frame;
  interlaced.interlaced = true;
  // The row number shifts the pattern: the first pixel of row 0 has index 0, that of row 1 (840 +
  // 1) % 16 = 9. The remainder keeps indexes inside the 16-colour palette.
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

std::string notSupported(const std::string& name) {
  return name + " is not a supported image (PNG, JPEG, WebP or GIF)";
}

TEST(DamagedImages, TruncatedFilesAreRefusedOrWhole) {
  test::TempDir dir;
  for (const sample& s : samples()) {
    auto intact = loadImageAttachmentCrop(dir.write(s.name, s.file).string());
    ASSERT_TRUE(intact.ok()) << s.name << ": " << intact.error().message;
    const std::size_t size = s.file.size();
    std::vector<std::size_t> cuts;
    // Cut lengths come from three ranges: the first 64 bytes one by one, starting with the empty
    // file; 39 even steps, at 25, 50 … 975 for 1000 bytes; and the last 16 bytes one by one.
    // Lengths that fall in two ranges are merely tried twice.
    for (std::size_t cut = 0; cut < std::min<std::size_t>(size, 64); ++cut) cuts.push_back(cut);
    for (int step = 1; step < 40; ++step) cuts.push_back(size * static_cast<std::size_t>(step) / 40);
    // Sizes are unsigned, so a file of 16 bytes or fewer starts at 0 instead of wrapping around.
    for (std::size_t cut = size > 16 ? size - 16 : 0; cut < size; ++cut) cuts.push_back(cut);
    for (const std::size_t cut : cuts) {
      auto loaded = loadImageAttachmentCrop(dir.write(s.name, s.file.substr(0, cut)).string());
      if (loaded.ok()) {
        // A cut that still loads has to give the intact file's exact data URL. Checking only for
        // success would let a partly filled canvas pass.
        EXPECT_EQ(loaded->DataURL, intact->DataURL) << s.name << " cut at " << cut << " of " << size;
      } else {
        EXPECT_EQ(loaded.error().message, notSupported(s.name)) << s.name << " cut at " << cut;
      }
      // Measuring can succeed on a cut that does not load, because the header may be whole while
      // the pixels are missing. So only the refusal's text is checked.
      auto measured = imagePixelSize(dir.write(s.name, s.file.substr(0, cut)).string());
      if (!measured.ok()) {
        EXPECT_EQ(measured.error().message, notSupported(s.name));
      }
    }
  }
}

TEST(DamagedImages, FlippedBitsAreRefusedOrDecoded) {
  test::TempDir dir;
  // The fixed seed repeats the same flips on each run, so a failure can be reproduced. Two numbers
  // are drawn per attempt from one shared sequence; a sample added in the middle changes the flips
  // of those after it.
  std::mt19937 random(99);
  for (const sample& s : samples()) {
    for (int attempt = 0; attempt < 60; ++attempt) {
      std::string damaged = s.file;
      // Headers first, then anywhere.
      const std::size_t at =
          attempt < 20 ? random() % std::min<std::size_t>(damaged.size(), 64) : random() % damaged.size();
      // Flips exactly one bit of a fresh copy: with bit 3 chosen, 0x89 becomes 0x81.
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
      auto loaded = loadImageAttachmentCrop(dir.write(s.name, damaged).string());
      if (!loaded.ok()) {
        EXPECT_EQ(loaded.error().message, notSupported(s.name)) << s.name << " byte " << at;
      } else {
        // A flipped bit may decode to a different but complete picture, so there is nothing to
        // compare it with except the kind of URL.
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
  auto size = imagePixelSize(dir.write("huge.png", png).string());
  ASSERT_TRUE(size.ok()) << "the header alone is fine for measuring";
  EXPECT_EQ(size->width, 60000);

  // A GIF whose screen is 65535×65535.
  std::string gif =
      test::encodeGif(4, 4, {0, 0, 0, 255, 255, 255},
                      {{.left = 0, .top = 0, .width = 4, .height = 4, .indexes = std::vector<std::uint8_t>(16, 1)}});
  // Bytes 6 to 9 hold the screen's width and height, two bytes each. The frame stays 4×4, so the
  // claim rests on the screen alone.
  gif[6] = gif[7] = gif[8] = gif[9] = '\xff';
  EXPECT_EQ(loadImageAttachmentCrop(dir.write("huge.gif", gif).string()).error().message, notSupported("huge.gif"));
}

}  // namespace
}  // namespace tolvo
