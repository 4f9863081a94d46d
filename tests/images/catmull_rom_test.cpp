// The scaler against a direct, slow evaluation of the same convolution.
#include "images/catmull_rom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "images/fit.h"
#include "support/image_fixtures.h"
#include "support/vector_levels.h"

namespace tolvo {
namespace {

rgbaImage premultipliedCopy(const test::testPicture& picture) {
  rgbaImage image(picture.width, picture.height);
  std::copy(picture.rgba.begin(), picture.rgba.end(), image.data());
  premultiplyAlpha(image.data(), picture.rgba.size() / 4);
  return image;
}

// Every source pixel whose centre lies within twice the (stretched) kernel
// width of a target pixel's centre, weighted by the product of the two
// one-dimensional kernels, divided by the sum of those products.
std::vector<double> referenceScale(const rgbaImage& source, int width, int height) {
  std::vector<double> out(static_cast<std::size_t>(width) * height * 4);
  const double sx = static_cast<double>(source.width()) / width, sy = static_cast<double>(source.height()) / height;
  const double fx = std::max(1.0, sx), fy = std::max(1.0, sy);
  for (int y = 0; y < height; ++y) {
    const double cy = (y + 0.5) * sy;
    for (int x = 0; x < width; ++x) {
      const double cx = (x + 0.5) * sx;
      double sum[4] = {0, 0, 0, 0}, total = 0;
      // Only pixels near the centre can be within reach; the range is
      // generous and the distance test below decides.
      const int j0 = std::max(0, static_cast<int>(cy - 2 * fy) - 2),
                j1 = std::min(source.height(), static_cast<int>(cy + 2 * fy) + 2);
      const int i0 = std::max(0, static_cast<int>(cx - 2 * fx) - 2),
                i1 = std::min(source.width(), static_cast<int>(cx + 2 * fx) + 2);
      for (int j = j0; j < j1; ++j) {
        const double dy = std::abs(j + 0.5 - cy) / fy;
        if (dy >= 2) continue;
        for (int i = i0; i < i1; ++i) {
          const double dx = std::abs(i + 0.5 - cx) / fx;
          if (dx >= 2) continue;
          const double w = catmullRom(dx) * catmullRom(dy);
          total += w;
          for (int c = 0; c < 4; ++c) sum[c] += w * source.row(j)[i * 4 + c];
        }
      }
      for (int c = 0; c < 4; ++c) out[(static_cast<std::size_t>(y) * width + x) * 4 + c] = sum[c] / total;
    }
  }
  return out;
}

void expectMatchesReference(const rgbaImage& source, const rgbaImage& scaled) {
  const auto expected = referenceScale(source, scaled.width(), scaled.height());
  int worst = 0;
  for (int y = 0; y < scaled.height(); ++y) {
    for (int x = 0; x < scaled.width() * 4; ++x) {
      const double exact = expected[static_cast<std::size_t>(y) * scaled.width() * 4 + x];
      const int wanted = static_cast<int>(std::floor(std::clamp(exact, 0.0, 255.0) + 0.5));
      worst = std::max(worst, std::abs(wanted - scaled.row(y)[x]));
    }
  }
  EXPECT_LE(worst, 1) << source.width() << "x" << source.height() << " -> " << scaled.width() << "x" << scaled.height();
}

TEST(CatmullRom, KernelPieces) {
  EXPECT_DOUBLE_EQ(catmullRom(0), 1);
  EXPECT_DOUBLE_EQ(catmullRom(0.5), 0.5625);
  EXPECT_DOUBLE_EQ(catmullRom(1), 0);
  EXPECT_DOUBLE_EQ(catmullRom(1.5), -0.0625);
  EXPECT_DOUBLE_EQ(catmullRom(2), 0);
  EXPECT_DOUBLE_EQ(catmullRom(3), 0);
}

TEST(CatmullRom, FittedSizes) {
  const struct {
    pixelSize from, to;
  } cases[] = {
      {{1920, 1080}, {1568, 882}}, {{1568, 100}, {1568, 100}}, {{3000, 2000}, {1567, 1045}}, {{5000, 1}, {1568, 1}},
      {{1, 5000}, {1, 1568}},      {{600, 400}, {600, 400}},   {{1569, 1569}, {1568, 1568}},
  };
  for (const auto& c : cases) {
    const pixelSize got = fittedSize(c.from, 1568);
    EXPECT_EQ(got.width, c.to.width) << c.from.width << "x" << c.from.height;
    EXPECT_EQ(got.height, c.to.height) << c.from.width << "x" << c.from.height;
  }
}

TEST(CatmullRom, MatchesDirectEvaluation) {
  const struct {
    int width, height, toWidth, toHeight;
    bool translucent;
  } cases[] = {
      {40, 30, 20, 15, false},    // exactly half
      {97, 61, 31, 40, false},    // odd ratios
      {64, 48, 64, 17, false},    // one axis kept
      {50, 50, 49, 49, true},     // barely smaller, premultiplied alpha
      {120, 90, 13, 7, true},     // strong shrink: wide kernels
      {400, 30, 9, 30, false},    // very wide kernels (more taps than the unrolled loops)
      {5000, 1, 1568, 1, false},  // the extreme aspect ratio
      {3, 700, 1, 100, false},    // rows narrower than a target pixel's taps
      // So wide that the weights are worked out per row instead of kept.
      {2000000, 1, 1568, 1, true},
  };
  for (const auto& c : cases) {
    const rgbaImage source = premultipliedCopy(test::patternPicture(c.width, c.height, 7, c.translucent));
    const rgbaImage scaled = resampleCatmullRom(source.view(), {c.toWidth, c.toHeight});
    ASSERT_EQ(scaled.width(), c.toWidth);
    ASSERT_EQ(scaled.height(), c.toHeight);
    expectMatchesReference(source, scaled);
  }
}

// Every vector path scales to the bytes of the plain loops, at sizes whose
// rows and taps leave remainders after the widest loops' steps.
TEST(CatmullRom, EveryVectorPathGivesTheSameBytes) {
  const struct {
    int width, height, toWidth, toHeight;
  } cases[] = {{97, 61, 31, 40},
               {400, 30, 9, 30},
               {3, 700, 1, 100},
               {1811, 29, 1567, 25},
               {70, 70, 33, 69},
               {150, 40, 34, 20},
               {9, 9, 2, 9},
               {1811, 3, 1566, 2},
               // Weights worked out per row, not kept in a table.
               {600000, 1, 1566, 1}};
  for (const auto& c : cases) {
    const rgbaImage source = premultipliedCopy(test::patternPicture(c.width, c.height, 11, true));
    rgbaImage plain;
    {
      test::vectorLevelLimit limit(vectorLevel::portable);
      plain = resampleCatmullRom(source.view(), {c.toWidth, c.toHeight});
    }
    for (const vectorLevel level : test::allVectorLevels) {
      test::vectorLevelLimit limit(level);
      const rgbaImage scaled = resampleCatmullRom(source.view(), {c.toWidth, c.toHeight});
      EXPECT_TRUE(std::equal(plain.data(), plain.data() + plain.stride() * c.toHeight, scaled.data()))
          << test::vectorLevelName(level) << " " << c.width << "x" << c.height << " -> " << c.toWidth << "x"
          << c.toHeight;
    }
  }
}

// The weights of every target pixel sum to exactly one, so a flat picture
// keeps its value to the last level whatever the scale: the tolerance of the
// comparison above could not see a sum one step off.
TEST(CatmullRom, FlatPicturesKeepTheirValueExactly) {
  const struct {
    int width, height, toWidth, toHeight;
  } sizes[] = {
      {40, 30, 20, 15},   {97, 61, 31, 40}, {7, 5, 13, 11},       {120, 90, 13, 7},      {400, 300, 3, 2},
      {5000, 1, 1568, 1}, {3, 700, 1, 100}, {1, 100000, 1, 1568}, {2000000, 1, 1568, 1},
  };
  // Premultiplied pixels (each colour at most its alpha) with levels next to
  // both ends: a weight sum one step off moves them.
  const std::uint8_t pixels[][4] = {{1, 128, 254, 255}, {3, 100, 199, 200}};
  for (const auto& size : sizes) {
    for (const auto& pixel : pixels) {
      rgbaImage source(size.width, size.height);
      for (std::size_t i = 0; i < static_cast<std::size_t>(size.width) * size.height; ++i)
        std::copy(pixel, pixel + 4, source.data() + i * 4);
      const rgbaImage scaled = resampleCatmullRom(source.view(), {size.toWidth, size.toHeight});
      ASSERT_EQ(scaled.width(), size.toWidth);
      ASSERT_EQ(scaled.height(), size.toHeight);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < static_cast<std::size_t>(size.toWidth) * size.toHeight; ++i)
        wrong += !std::equal(pixel, pixel + 4, scaled.data() + i * 4);
      EXPECT_EQ(wrong, 0u) << size.width << "x" << size.height << " -> " << size.toWidth << "x" << size.toHeight
                           << ", pixel " << int{pixel[0]} << "," << int{pixel[1]} << "," << int{pixel[2]} << ","
                           << int{pixel[3]};
    }
  }
}

TEST(CatmullRom, SameSizeCopiesPixelsExactly) {
  const rgbaImage source = premultipliedCopy(test::patternPicture(31, 17, 3, true));
  const rgbaImage scaled = resampleCatmullRom(source.view(), {31, 17});
  EXPECT_TRUE(std::equal(source.data(), source.data() + 31 * 17 * 4, scaled.data()));
}

TEST(CatmullRom, FitImageKeepsFittingPicturesAndShrinksOthers) {
  rgbaImage small(1568, 100);
  const std::uint8_t* pixels = small.data();
  const rgbaImage kept = fitImage(std::move(small), 1568);
  EXPECT_EQ(kept.data(), pixels) << "the same picture, not a copy";

  const rgbaImage wide = premultipliedCopy(test::patternPicture(1600, 10, 5));
  const rgbaImage fitted = fitImage(premultipliedCopy(test::patternPicture(1600, 10, 5)), 1568);
  EXPECT_EQ(fitted.width(), 1568);
  EXPECT_EQ(fitted.height(), 9);
  expectMatchesReference(wide, fitted);
}

// A premultiplied picture of steps, ramps, translucent patches and noise,
// the same on every run and every machine.
rgbaImage goldenSource(int width, int height) {
  rgbaImage image(width, height);
  std::uint32_t state = 12345u + static_cast<std::uint32_t>(width) * 7919u + static_cast<std::uint32_t>(height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 4;
      const int alpha = ((x / 5 + y / 3) % 4 == 0) ? static_cast<int>(state >> 24) : 255;
      for (int c = 0; c < 3; ++c) {
        const int value =
            ((x * (c + 1) * 3 + y * 5) % 256 + ((x / 7 + y / 4) % 2) * 90 + static_cast<int>((state >> (c * 8)) & 31)) %
            256;
        p[c] = static_cast<std::uint8_t>(value * alpha / 255);
      }
      p[3] = static_cast<std::uint8_t>(alpha);
    }
  return image;
}

std::uint64_t fnvHash(const rgbaImage& image) {
  std::uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < image.height(); ++y)
    for (std::size_t i = 0; i < image.stride(); ++i) hash = (hash ^ image.row(y)[i]) * 1099511628211ull;
  return hash;
}

// The bytes the scaler made before it took its rows one at a time, when it
// read them from a whole picture on two tasks: fed row by row, on every
// vector path, it still makes exactly those, for screens, odd ratios, one
// row, one column and growing.
TEST(CatmullRom, StreamedRowsGiveTheBytesOfTheWholePictureScaler) {
  const struct {
    int width, height, toWidth, toHeight;
    std::uint64_t hash;
  } cases[] = {
      {1920, 1080, 1568, 882, 0x70ef0cb796e1b079ull}, {97, 61, 31, 40, 0x50bf13a5664ed4e4ull},
      {1811, 29, 1567, 25, 0x74f2b72f4877c6c7ull},    {3, 700, 1, 100, 0xdad690588604bb30ull},
      {700, 3, 100, 1, 0xc41bfcc14bfb50cbull},        {1, 1600, 1, 1568, 0xfcfc31b8fe79f495ull},
      {1600, 1, 1568, 1, 0x034301dfa5695c06ull},      {70, 70, 33, 69, 0xaa79a64525022df6ull},
      {7, 5, 13, 11, 0xf57a6ca23b393a26ull},          {401, 301, 400, 300, 0xdd6fc2756afe7ce0ull},
  };
  for (const auto& c : cases) {
    const rgbaImage source = goldenSource(c.width, c.height);
    for (const vectorLevel level : test::allVectorLevels) {
      test::vectorLevelLimit limit(level);
      pictureSink scaled({c.toWidth, c.toHeight});
      streamingResample resample({c.width, c.height}, {c.toWidth, c.toHeight}, scaled);
      for (int y = 0; y < c.height; ++y) resample.addRow(source.row(y));
      EXPECT_EQ(fnvHash(scaled.take()), c.hash) << c.width << "x" << c.height << " -> " << c.toWidth << "x"
                                                << c.toHeight << " " << test::vectorLevelName(level);
    }
  }
}

TEST(Premultiply, RoundsToNearestForEveryValue) {
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int colour = 0; colour < 256; ++colour) {
      std::uint8_t pixel[4] = {static_cast<std::uint8_t>(colour), 0, 255, static_cast<std::uint8_t>(alpha)};
      premultiplyAlpha(pixel, 1);
      ASSERT_EQ(pixel[0], static_cast<int>(std::floor(colour * alpha / 255.0 + 0.5))) << colour << " " << alpha;
      ASSERT_EQ(pixel[2], alpha);
      ASSERT_EQ(pixel[3], alpha);
    }
  }
}

}  // namespace
}  // namespace tolvo
