// JPEG rows come from libjpeg-turbo's row interface, a region's rows and
// columns alone, at the picture's size or reduced by the library's DCT
// scaling: always TurboJPEG's own whole-picture decoding at that size,
// pixel for pixel, in every layout the files use.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "images/decode_reduction.h"
#include "images/image_decoder.h"
#include "support/image_fixtures.h"

namespace tolvo {
namespace {

struct turboHandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// Whether TurboJPEG, asked for `reduced`, decodes `whole` at 1/`factor`:
// it takes the largest of its scaling factors that fits, which for
// pictures of a few pixels is another one.
bool turboTakesFactor(pixelSize whole, pixelSize reduced, int factor) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (TJSCALED(whole.width, f) <= reduced.width && TJSCALED(whole.height, f) <= reduced.height)
      return f.num * factor == f.denom;
  }
  return false;
}

// TurboJPEG's decoding of the whole file at `size`, RGBA.
std::vector<std::uint8_t> turboDecoding(const std::string& file, pixelSize size) {
  std::unique_ptr<void, turboHandleCloser> handle(tjInitDecompress());
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * size.height * 4);
  if (tjDecompress2(handle.get(), reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), pixels.data(),
                    size.width, size.width * 4, size.height, TJPF_RGBA, TJFLAG_STOPONWARNING) != 0)
    return {};
  return pixels;
}

// Regions touching each edge and corner, one pixel wide or high at each
// edge, one starting on a column and a row of blocks, and one inside.
std::vector<imageRegion> regionsOf(pixelSize size) {
  const int w = size.width, h = size.height;
  return {{0, 0, w, h},
          {0, 0, (w + 1) / 2, (h + 1) / 2},
          {w / 2, h / 2, w, h},
          {0, 0, 1, h},
          {w - 1, 0, w, h},
          {0, 0, w, 1},
          {0, h - 1, w, h},
          {std::min(16, w - 1), std::min(8, h - 1), w, h},
          {w / 3, h / 3, std::max(w / 3 + 1, 2 * w / 3), std::max(h / 3 + 1, 2 * h / 3)}};
}

struct fileCase {
  const char* name;
  test::jpegOptions options;
};

TEST(JpegDecoder, EveryLayoutRegionAndReductionAsTurboJpegDecodesIt) {
  const fileCase files[] = {
      {"4:4:4", {.layout = test::jpegLayout::yuv444}},
      {"4:2:2", {.layout = test::jpegLayout::yuv422}},
      {"4:2:0", {.layout = test::jpegLayout::yuv420}},
      {"grey", {.layout = test::jpegLayout::grey}},
      {"4:2:0 progressive", {.layout = test::jpegLayout::yuv420, .progressive = true}},
      {"4:4:4 progressive", {.layout = test::jpegLayout::yuv444, .progressive = true}},
      {"grey progressive", {.layout = test::jpegLayout::grey, .progressive = true}},
      {"4:2:0 restarts", {.layout = test::jpegLayout::yuv420, .restartRows = 1}},
      {"4:2:2 restarts", {.layout = test::jpegLayout::yuv422, .restartRows = 2}},
  };
  const pixelSize sizes[] = {{1, 1}, {17, 1}, {1, 23}, {61, 37}, {257, 130}, {64, 48}};
  int reducedCompared = 0;
  for (const fileCase& c : files) {
    for (const pixelSize size : sizes) {
      const std::string file = test::encodeJpegWith(test::patternPicture(size.width, size.height, 8), c.options);
      for (const int factor : {1, 2, 4, 8}) {
        const pixelSize reduced = reducedSize(size, factor);
        if (!turboTakesFactor(size, reduced, factor)) continue;
        reducedCompared += factor > 1;
        const std::vector<std::uint8_t> expected = turboDecoding(file, reduced);
        ASSERT_FALSE(expected.empty()) << c.name;
        for (const imageRegion& region : regionsOf(reduced)) {
          auto decoder = openImageDecoder(test::fileBytes(file));
          ASSERT_TRUE(decoder.ok()) << decoder.error().message;
          ASSERT_EQ((*decoder)->reduceBy(factor), factor > 1);
          ASSERT_EQ((*decoder)->size().width, reduced.width);
          ASSERT_EQ((*decoder)->size().height, reduced.height);
          auto image = decodeRegion(**decoder, region);
          ASSERT_TRUE(image.ok()) << image.error().message;
          std::size_t wrong = 0;
          for (int y = 0; y < image->height(); ++y)
            wrong += std::memcmp(image->row(y), expected.data() + ((region.top + y) * reduced.width + region.left) * 4,
                                 image->stride()) != 0;
          EXPECT_EQ(wrong, 0u) << c.name << " " << size.width << "x" << size.height << " at 1/" << factor << ", region "
                               << region.left << "," << region.top << " to " << region.right << "," << region.bottom;
        }
      }
    }
  }
  EXPECT_GT(reducedCompared, 100) << "the reductions were compared";
}

// Only 2, 4 and 8 are the library's reductions; any other keeps the picture
// whole.
TEST(JpegDecoder, ReducesByTwoFourOrEightOnly) {
  const std::string file = test::encodeJpegFile(test::patternPicture(40, 24, 3));
  for (const int factor : {-2, 0, 1, 3, 6, 16}) {
    auto decoder = openImageDecoder(test::fileBytes(file));
    ASSERT_TRUE(decoder.ok());
    EXPECT_FALSE((*decoder)->reduceBy(factor)) << factor;
    EXPECT_EQ((*decoder)->size().width, 40) << factor;
    EXPECT_EQ((*decoder)->size().height, 24) << factor;
  }
}

// A file cut short fails, whatever part of it a region needs: the rows
// below a region are still read, and those above are skipped through.
TEST(JpegDecoder, TruncatedFilesFailForEveryRegionAndReduction) {
  for (const bool progressive : {false, true}) {
    const std::string file = test::encodeJpegWith(test::patternPicture(96, 80, 4),
                                                  {.layout = test::jpegLayout::yuv420, .progressive = progressive});
    for (const std::size_t cut : {file.size() / 10, file.size() / 2, file.size() * 9 / 10, file.size() - 2}) {
      const std::string shorter = file.substr(0, cut);
      for (const int factor : {1, 2, 8}) {
        const pixelSize reduced = reducedSize({96, 80}, factor);
        for (const imageRegion& region :
             {imageRegion{0, 0, reduced.width, reduced.height}, imageRegion{0, 0, reduced.width, 1},
              imageRegion{0, reduced.height - 1, reduced.width, reduced.height}}) {
          auto decoder = openImageDecoder(test::fileBytes(shorter));
          if (!decoder.ok()) continue;  // cut inside the headers
          (*decoder)->reduceBy(factor);
          EXPECT_FALSE(decodeRegion(**decoder, region).ok())
              << (progressive ? "progressive" : "baseline") << " cut at " << cut << " of " << file.size() << ", 1/"
              << factor << ", rows " << region.top << " to " << region.bottom;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvo
