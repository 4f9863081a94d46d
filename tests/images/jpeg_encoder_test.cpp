// The JPEG encoder takes its rows one at a time: its files are those of
// TurboJPEG's whole-picture encoding at the same settings, byte for byte.
#include "images/jpeg_encoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/image_fixtures.h"

namespace tolvo {
namespace {

// The flat copy relies on the image's rows lying end to end, as the picture's do. Alpha is then
// multiplied in place, and the byte count over 4 gives the number of pixels.
rgbaImage premultiplied(const test::testPicture& picture) {
  rgbaImage image(picture.width, picture.height);
  std::copy(picture.rgba.begin(), picture.rgba.end(), image.data());
  premultiplyAlpha(image.data(), picture.rgba.size() / 4);
  return image;
}

// The reference bytes, or an empty string when compression fails. TJPF_RGBX skips the fourth byte,
// so the premultiplied colours are encoded as they stand, without alpha.
std::string turboJpeg(const rgbaImage& image, int quality) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
  // A null buffer makes TurboJPEG allocate one itself, which is why tjFree has to release it once
  // the bytes are copied out.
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
  // With 4:2:0 a coded block covers 16x16 pixels: 64x48 fills its blocks exactly, while 17 and 33
  // run one pixel into another block, so the edge has to be padded as TurboJPEG pads it.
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

    // Each row is read when it is given: one place written over for every
    // row, as a ring's slot is, gives the same.
    jpegRows rows({c.width, c.height}, c.quality);
    std::vector<std::uint8_t> slot(image.stride());
    for (int y = 0; y < c.height; ++y) {
      std::memcpy(slot.data(), image.row(y), image.stride());
      rows.addRow(slot.data());
      // An encoder that kept the pointer and read the row later would find 0x5a in every byte, and
      // its file would differ from the expected one.
      std::fill(slot.begin(), slot.end(), std::uint8_t{0x5a});
    }
    auto reused = rows.finish();
    ASSERT_TRUE(reused.ok()) << reused.error().message;
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(reused->bytes().data()), reused->size()) == expected)
        << c.width << "x" << c.height << " through one place";
  }
}

TEST(JpegEncoder, MissingRowsAndImpossibleSizesFail) {
  // Wide enough for the 70000-pixel picture below; the 8-pixel rows use only its start.
  const std::vector<std::uint8_t> row(70000 * 4, 0);
  // One row short, every row, one row too many.
  for (const int given : {3, 4, 5}) {
    jpegRows rows({8, 4}, 78);
    // A surplus row raises nothing here: the error is held until finish().
    for (int y = 0; y < given; ++y) rows.addRow(row.data());
    auto encoded = rows.finish();
    if (given == 4) {
      EXPECT_TRUE(encoded.ok()) << encoded.error().message;
      continue;
    }
    ASSERT_FALSE(encoded.ok()) << given << " rows";
    EXPECT_EQ(encoded.error().message, given == 3 ? "the JPEG encoder did not get every row"
                                                  : "the JPEG encoder got more rows than the picture has");
  }

  // libjpeg's largest dimension is 65500, and the refusal, again reported by finish(), must name
  // that limit.
  jpegRows tooWide({70000, 1}, 78);
  tooWide.addRow(row.data());
  auto refused = tooWide.finish();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("65500"), std::string::npos) << refused.error().message;
}

}  // namespace
}  // namespace tolvo
