// Every PNG layout, at odd sizes, one row and one column, plain and
// interlaced, with every filter: the program's own road decodes it to the
// library's own decoding of the same file, premultiplied, on every vector
// path.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "images/image_decoder.h"
#include "support/image_fixtures.h"
#include "support/vector_levels.h"

namespace tolvo {
namespace {

// The library's decoding at sixteen bits a channel reduced to the high
// bytes, premultiplied: the reference for every depth.
std::vector<std::uint8_t> libraryDecoding(const std::string& file) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(context.get(), file.data(), file.size());
  std::size_t bytes = 0;
  if (spng_decoded_image_size(context.get(), SPNG_FMT_RGBA16, &bytes) != 0) return {};
  std::vector<std::uint16_t> wide(bytes / 2);
  if (spng_decode_image(context.get(), wide.data(), bytes, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS) != 0) return {};
  std::vector<std::uint8_t> narrow(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) narrow[i] = static_cast<std::uint8_t>(wide[i] >> 8);
  premultiplyAlpha(narrow.data(), narrow.size() / 4);
  return narrow;
}

// The rows of `region` (the whole picture when empty) as the decoder hands
// them on; nothing when it fails.
std::vector<std::uint8_t> ownDecoding(const std::string& file, imageRegion region = {}) {
  auto decoder = openImageDecoder(test::fileBytes(file));
  if (!decoder) return {};
  const pixelSize size = (*decoder)->size();
  if (region.empty()) region = {0, 0, size.width, size.height};
  auto rows = decodeRegion(**decoder, region);
  if (!rows) return {};
  return {rows->data(), rows->data() + rows->stride() * static_cast<std::size_t>(rows->height())};
}

// The part of a whole decoding that `region` covers.
std::vector<std::uint8_t> cutOut(const std::vector<std::uint8_t>& whole, int width, const imageRegion& region) {
  std::vector<std::uint8_t> part;
  for (auto y = region.top; y < region.bottom; ++y)
    part.insert(part.end(), whole.begin() + (y * width + region.left) * 4,
                whole.begin() + (y * width + region.right) * 4);
  return part;
}

// A picture of at most `colours` different colours (each with its own
// alpha when translucent), as a palette of that many entries holds it.
test::testPicture fewColours(int width, int height, int colours, bool translucent) {
  std::mt19937 random(static_cast<unsigned>(width * 131 + height));
  std::vector<std::array<std::uint8_t, 4>> table(static_cast<std::size_t>(colours));
  for (auto& colour : table)
    colour = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
              static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(translucent ? random() : 255)};
  test::testPicture picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto& colour = table[random() % table.size()];
      std::copy(colour.begin(), colour.end(), picture.at(x, y));
    }
  return picture;
}

struct layoutCase {
  std::string name;
  test::pngOptions options;
};

std::vector<layoutCase> everyLayout() {
  using test::pngColours;
  std::vector<layoutCase> cases;
  for (const int depth : {1, 2, 4, 8, 16})
    for (const bool key : {false, true})
      cases.push_back({"grey " + std::to_string(depth) + (key ? " keyed" : ""),
                       {.alpha = false,
                        .sixteenBit = depth == 16,
                        .colours = pngColours::grey,
                        .bitDepth = depth == 16 ? 0 : depth,
                        .colourKey = key}});
  for (const bool deep : {false, true}) {
    const std::string depth = deep ? " 16" : " 8";
    cases.push_back({"grey+alpha" + depth, {.alpha = true, .sixteenBit = deep, .colours = pngColours::grey}});
    cases.push_back({"RGBA" + depth, {.alpha = true, .sixteenBit = deep}});
    for (const bool key : {false, true})
      cases.push_back({"RGB" + depth + (key ? " keyed" : ""), {.alpha = false, .sixteenBit = deep, .colourKey = key}});
  }
  for (const int depth : {1, 2, 4, 8})
    for (const bool alpha : {false, true})
      cases.push_back({"palette " + std::to_string(depth) + (alpha ? " with alpha" : ""),
                       {.alpha = alpha, .colours = pngColours::palette, .bitDepth = depth}});
  return cases;
}

TEST(PngLayouts, EveryLayoutDecodesAsTheLibraryDoes) {
  const pixelSize sizes[] = {{53, 29}, {1, 17}, {19, 1}, {1, 1}, {9, 10}};
  const int filters[] = {SPNG_FILTER_CHOICE_NONE, SPNG_FILTER_CHOICE_SUB,   SPNG_FILTER_CHOICE_UP,
                         SPNG_FILTER_CHOICE_AVG,  SPNG_FILTER_CHOICE_PAETH, SPNG_FILTER_CHOICE_ALL};
  for (layoutCase c : everyLayout()) {
    for (const pixelSize size : sizes) {
      const bool palette = c.options.colours == test::pngColours::palette;
      const test::testPicture picture =
          palette ? fewColours(size.width, size.height, 1 << c.options.bitDepth, c.options.alpha)
                  : test::patternPicture(size.width, size.height, 3, c.options.alpha);
      for (const bool interlaced : {false, true}) {
        for (const int filter : filters) {
          c.options.interlaced = interlaced;
          c.options.filters = filter;
          const std::string file = test::encodePng(picture, c.options);
          const std::vector<std::uint8_t> expected = libraryDecoding(file);
          ASSERT_FALSE(expected.empty()) << c.name;
          for (const vectorLevel level : test::allVectorLevels) {
            test::vectorLevelLimit limit(level);
            EXPECT_EQ(ownDecoding(file), expected)
                << c.name << " " << size.width << "x" << size.height << (interlaced ? " interlaced" : "") << " filters "
                << filter << " " << test::vectorLevelName(level);
          }
        }
      }
    }
  }
}

// A region touching each edge, a corner, one row, one column or one
// pixel: the decoder hands on exactly that part of the picture, for every
// layout, plain and interlaced, on the plain loops and the widest.
TEST(PngLayouts, RegionsAtEveryEdgeAreThatPartOfThePicture) {
  const int width = 53, height = 29;
  const imageRegion regions[] = {{0, 0, 53, 29}, {0, 0, 20, 10}, {33, 19, 53, 29}, {0, 5, 53, 6},  {52, 0, 53, 29},
                                 {7, 3, 8, 4},   {0, 0, 1, 1},   {52, 28, 53, 29}, {1, 1, 52, 28}, {17, 0, 40, 29}};
  for (layoutCase c : everyLayout()) {
    const bool palette = c.options.colours == test::pngColours::palette;
    const test::testPicture picture = palette ? fewColours(width, height, 1 << c.options.bitDepth, c.options.alpha)
                                              : test::patternPicture(width, height, 6, c.options.alpha);
    for (const bool interlaced : {false, true}) {
      c.options.interlaced = interlaced;
      const std::string file = test::encodePng(picture, c.options);
      const std::vector<std::uint8_t> whole = libraryDecoding(file);
      ASSERT_FALSE(whole.empty()) << c.name;
      for (const vectorLevel level : {vectorLevel::portable, vectorLevel::avx512}) {
        test::vectorLevelLimit limit(level);
        for (const imageRegion& region : regions)
          EXPECT_EQ(ownDecoding(file, region), cutOut(whole, width, region))
              << c.name << (interlaced ? " interlaced" : "") << " region " << region.left << "," << region.top << " "
              << region.right << "," << region.bottom << " " << test::vectorLevelName(level);
      }
    }
  }
}

// A row with an unknown filter type fails the picture, wherever it is.
TEST(PngLayouts, AnUnknownFilterFailsThePicture) {
  const int width = 600, height = 80;
  for (const int badRow : {0, 1, 37, 79}) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
      raw.push_back(static_cast<char>(y == badRow ? 7 : 4));
      raw.append(static_cast<std::size_t>(width) * 3, static_cast<char>(y));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                        reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6),
              Z_OK);
    packed.resize(packedSize);
    const std::string header = {0, 0, 2, 88, 0, 0, 0, 80, 8, 2, 0, 0, 0};  // 600×80, 8-bit RGB
    const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + test::pngChunk("IHDR", header) +
                             test::pngChunk("IDAT", packed) + test::pngChunk("IEND", "");
    EXPECT_TRUE(ownDecoding(file).empty()) << "row " << badRow;
  }
}

}  // namespace
}  // namespace tolvo
