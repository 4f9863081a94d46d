// The JPEG encoder takes its rows one at a time: its files are those of
// TurboJPEG's whole-picture encoding at the same settings, byte for byte.
#include "images/jpeg_encoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/image_fixtures.h"

namespace tolvo {
namespace {

rgbaImage premultiplied(const test::testPicture& picture) {
  rgbaImage image(picture.width, picture.height);
  std::copy(picture.rgba.begin(), picture.rgba.end(), image.data());
  premultiplyAlpha(image.data(), picture.rgba.size() / 4);
  return image;
}

std::string turboJpeg(const rgbaImage& image, int quality) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle.get(), image.data(), image.width(), static_cast<int>(image.stride()), image.height(),
                  TJPF_RGBX, &data, &size, TJSAMP_420, quality, 0) != 0)
    return {};
  std::string bytes(reinterpret_cast<const char*>(data), size);
  tjFree(data);
  return bytes;
}

TEST(JpegEncoder, RowByRowGivesTurboJpegsBytes) {
  const struct {
    int width, height, quality;
  } cases[] = {{1, 1, 78},   {17, 1, 78},  {1, 33, 78},     {31, 17, 78}, {64, 48, 78},
               {97, 61, 95}, {97, 61, 96}, {1568, 882, 78}, {100, 16, 1}, {23, 40, 100}};
  for (const auto& c : cases) {
    const rgbaImage image = premultiplied(test::patternPicture(c.width, c.height, 31, true));
    const std::string expected = turboJpeg(image, c.quality);
    ASSERT_FALSE(expected.empty());
    auto encoded = encodeJpeg(image.view(), c.quality);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message;
    const std::string got(reinterpret_cast<const char*>(encoded->bytes().data()), encoded->size());
    EXPECT_TRUE(got == expected) << c.width << "x" << c.height << " quality " << c.quality;

    // Rows reported a few at a time, as a decoder does, give the same.
    jpegRows rows({c.width, c.height}, c.quality);
    for (int y = 0; y < c.height; ++y) {
      std::memcpy(rows.rowAt(y), image.row(y), image.stride());
      if ((y + 1) % 5 == 0 || y + 1 == c.height) rows.rowsDone(y + 1);
    }
    auto batched = rows.finish();
    ASSERT_TRUE(batched.ok()) << batched.error().message;
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(batched->bytes().data()), batched->size()) == expected)
        << c.width << "x" << c.height << " in batches";
  }
}

TEST(JpegEncoder, MissingRowsAndImpossibleSizesFail) {
  jpegRows short3({8, 4}, 78);
  for (int y = 0; y < 3; ++y) {
    std::memset(short3.rowAt(y), 0, 32);
    short3.rowsDone(y + 1);
  }
  EXPECT_EQ(short3.finish().error().message, "the JPEG encoder did not get every row");

  jpegRows tooWide({70000, 1}, 78);
  std::memset(tooWide.rowAt(0), 0, 70000 * 4);
  tooWide.rowsDone(1);
  auto refused = tooWide.finish();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("65500"), std::string::npos) << refused.error().message;
}

}  // namespace
}  // namespace tolvo
