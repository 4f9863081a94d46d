// Files of a few bytes whose headers claim enormous pictures: each is refused
// (or fails on its missing data) without costing more memory than the pixel
// limit allows for the size it claims. The peak is the kernel's own count of
// this process's resident memory, reset before each load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "images/attachment_loader.h"
#include "images/image_decoder.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

std::int64_t statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

// Starts a new peak of resident memory at the current size; false where the
// kernel offers no reset.
bool resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good() && statusKiB("VmHWM") >= 0;
}

std::string bigEndian32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
  return bytes;
}

// An 8-bit PNG header for the claimed size, a few bytes of image data and
// the end: 68 bytes in all.
std::string claimingPng(std::uint32_t width, std::uint32_t height, bool alpha) {
  const std::string header =
      bigEndian32(width) + bigEndian32(height) + std::string{'\x08', alpha ? '\x06' : '\x02'} + std::string(3, '\0');
  return "\x89PNG\r\n\x1a\n" + test::pngChunk("IHDR", header) + test::pngChunk("IDAT", "x\x9c\x03\0\0\0\0\x01") +
         test::pngChunk("IEND", "");
}

// A real little JPEG whose frame header claims another size.
std::string claimingJpeg(std::uint16_t width, std::uint16_t height) {
  std::string jpeg = test::encodeJpegFile(test::patternPicture(16, 16, 5));
  const std::size_t frame = jpeg.find("\xff\xc0");
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xff);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xff);
  return jpeg;
}

// A real little lossy WebP whose frame header claims 16383×16383.
std::string claimingWebp() {
  std::string webp = test::encodeWebp(test::patternPicture(16, 16, 6), false);
  const std::size_t start = webp.find("\x9d\x01\x2a");
  for (int i = 3; i < 7; ++i) webp[start + i] = i % 2 ? '\xff' : '\x3f';
  return webp;
}

// A GIF frame of the claimed size on a screen of its own size or, when
// given, of another, and data for a few pixels of it.
std::string claimingGif(int width, int height, int screenWidth = 0, int screenHeight = 0) {
  return test::handMadeGif({.screenWidth = screenWidth,
                            .screenHeight = screenHeight,
                            .width = width,
                            .height = height,
                            .paletteEntries = 4,
                            .minimumCodeSize = 2},
                           test::gifDataBlocks(std::string("\x04\x01", 2)));
}

struct claim {
  const char* name;
  std::string file;
  std::int64_t width, height;
};

TEST(ClaimedSizes, CostNoMoreMemoryThanTheLimitAllowsForThem) {
  if (!resetPeakMemory()) GTEST_SKIP() << "this kernel cannot reset the peak of resident memory";
  test::TempDir dir;
  const claim claims[] = {
      {"tall.png", claimingPng(1, 2147483647, true), 1, 2147483647},
      {"wide.png", claimingPng(1u << 29, 1, true), 1 << 29, 1},
      {"wide-rgb.png", claimingPng(1u << 29, 1, false), 1 << 29, 1},
      {"under-the-limit.png", claimingPng(1u << 26, 1, true), 1 << 26, 1},
      {"tall-under-the-limit.png", claimingPng(1, 1u << 26, true), 1, 1 << 26},
      {"huge.jpg", claimingJpeg(60000, 60000), 60000, 60000},
      {"under-the-limit.jpg", claimingJpeg(10000, 9999), 10000, 9999},
      {"huge.webp", claimingWebp(), 16383, 16383},
      {"huge.gif", claimingGif(65535, 65535), 65535, 65535},
      {"under-the-limit.gif", claimingGif(10000, 10000), 10000, 10000},
      {"huge-frame-small-screen.gif", claimingGif(65535, 65535, 3, 2), 3, 2},
  };
  for (const claim& c : claims) {
    const std::string path = dir.write(c.name, c.file).string();
    auto measured = imagePixelSize(path);
    ASSERT_TRUE(measured.ok()) << c.name << ": " << measured.error().message;
    EXPECT_EQ(measured->width, c.width) << c.name;
    EXPECT_EQ(measured->height, c.height) << c.name;

    ASSERT_TRUE(resetPeakMemory());
    const std::int64_t before = statusKiB("VmRSS");
    auto loaded = loadImageAttachmentCrop(path);
    const std::int64_t grown = statusKiB("VmHWM") - before;
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_EQ(loaded.error().message, std::string(c.name) + " is not a supported image (PNG, JPEG, WebP or GIF)");

    // A picture under the limit may take its canvas and a third more; one
    // over it nothing that grows with it. 32 MiB cover the rest (and a
    // sanitizer's shadow memory).
    const std::int64_t pixels = c.width * c.height;
    const std::int64_t allowedKiB = (pixels <= maxDecodedPixels ? pixels * 4 * 13 / 10 / 1024 : 0) + 32 * 1024;
    EXPECT_LE(grown, allowedKiB) << c.name << " claims " << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace tolvo
