// Each format decodes to the pixels that were written, premultiplied.
#include "images/image_decoder.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "images/image_format.h"
#include "support/image_fixtures.h"

namespace tolvo {
namespace {

// The whole picture, as the decoder hands its rows on.
Result<rgbaImage> decodeFile(const std::string& file) {
  // A refusal at opening and a fault found later in the rows come back through the same Result, so
  // a test that expects failure through this helper does not learn which stage refused the file.
  auto decoder = openImageDecoder(test::fileBytes(file));
  if (!decoder) return decoder.error();
  const pixelSize size = (*decoder)->size();
  return decodeRegion(**decoder, {0, 0, size.width, size.height});
}

// The largest difference of any channel against the premultiplied picture.
int worstDifference(const rgbaImage& image, const test::testPicture& picture) {
  // The loops run over the size of the written picture, so the image must have at least as many
  // rows and columns; tests that care about the exact size compare width and height themselves.
  int worst = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* want = picture.at(x, y);
      const std::uint8_t* got = image.row(y) + x * 4;
      for (int c = 0; c < 4; ++c) {
        // Adding 127 before dividing rounds to the nearest value: a channel of 200 at alpha 128
        // gives (25600 + 127) / 255 = 100. At alpha 255 the channel comes back unchanged, and
        // alpha itself is compared as it was written.
        const int expected = c == 3 ? want[3] : (want[c] * want[3] + 127) / 255;
        worst = std::max(worst, std::abs(expected - got[c]));
      }
    }
  }
  return worst;
}

TEST(ImageFormat, RecognisedFromTheFirstBytesOnly) {
  const auto sniff = [](std::string_view head) {
    return sniffImageFormat({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
  };
  EXPECT_EQ(sniff("\x89PNG\r\n\x1a\nrest"), imageFormat::png);
  EXPECT_EQ(sniff("\xff\xd8\xff\xe0"), imageFormat::jpeg);
  EXPECT_EQ(sniff("GIF89a..."), imageFormat::gif);
  EXPECT_EQ(sniff("GIF87a..."), imageFormat::gif);
  // The length is spelled out because the literal holds zero bytes: a view made from the bare
  // pointer would stop after "RIFF\x10", five bytes in. The 16 are the tag, the size, the form
  // type and the first chunk's tag, four bytes apiece.
  EXPECT_EQ(sniff(std::string_view("RIFF\x10\0\0\0WEBPVP8L", 16)), imageFormat::webp);
  // RIFF is a container for other kinds of file too, so the form type at offset 8 has to decide,
  // not the first four bytes.
  EXPECT_EQ(sniff(std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), imageFormat::unknown);
  // Four of the eight signature bytes are not enough: a head shorter than the signature is
  // unknown, not a guess at PNG.
  EXPECT_EQ(sniff("\x89PNG"), imageFormat::unknown);
  EXPECT_EQ(sniff("hello, this is text"), imageFormat::unknown);
  EXPECT_EQ(sniff(""), imageFormat::unknown);
}

TEST(ImageDecoders, PngInEveryLayoutTheFilesUse) {
  // The layouts without alpha take the opaque picture, because a file that stores no alpha could
  // not give back a translucent one. The table below refers to these two pictures, so they have to
  // outlive it.
  const test::testPicture translucent = test::patternPicture(37, 23, 4, true);
  const test::testPicture opaque = test::patternPicture(37, 23, 5, false);
  const struct {
    const char* name;
    const test::testPicture& picture;
    test::pngOptions options;
  } cases[] = {
      {"RGBA", translucent, {.alpha = true}},
      {"RGB", opaque, {.alpha = false}},
      {"RGBA interlaced", translucent, {.alpha = true, .interlaced = true}},
      {"RGB 16-bit", opaque, {.alpha = false, .sixteenBit = true}},
      {"RGBA 16-bit", translucent, {.alpha = true, .sixteenBit = true}},
  };
  for (const auto& c : cases) {
    auto image = decodeFile(test::encodePng(c.picture, c.options));
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
    // PNG loses nothing, so no difference is allowed. This also ties the decoder's premultiplying
    // to the rounding in worstDifference, and the 16-bit layouts to the 8-bit values they were
    // made from.
    EXPECT_EQ(worstDifference(*image, c.picture), 0) << c.name;
  }
}

// The fast road undoes the row filters itself, a pixel's channels at once;
// the library's own decoding of the same file is the reference, for every
// filter the format has, at odd widths and at one row and one column.
TEST(ImageDecoders, PngRowFiltersMatchTheLibrary) {
  // One column has no pixel to the left and one row has none above, where the filters take the
  // missing neighbours as zero. The widths 53, 19 and 1 also leave a remainder for code that works
  // on several pixels at once.
  const pixelSize sizes[] = {{53, 29}, {1, 17}, {19, 1}, {2, 2}};
  for (const pixelSize size : sizes) {
    for (const bool alpha : {false, true}) {
      const test::testPicture picture = test::patternPicture(size.width, size.height, 9, alpha);
      for (const int filter : {SPNG_FILTER_CHOICE_NONE, SPNG_FILTER_CHOICE_SUB, SPNG_FILTER_CHOICE_UP,
                               SPNG_FILTER_CHOICE_AVG, SPNG_FILTER_CHOICE_PAETH, SPNG_FILTER_CHOICE_ALL}) {
        const std::string file = test::encodePng(picture, {.alpha = alpha, .filters = filter});
        auto image = decodeFile(file);
        ASSERT_TRUE(image.ok()) << image.error().message;

        // The context is owned by a smart pointer because a failing ASSERT returns from the test
        // at once, and it must be freed on that path as well.
        std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(0), spng_ctx_free);
        spng_set_png_buffer(context.get(), file.data(), file.size());
        const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
        std::vector<std::uint8_t> expected(pixels * 4);
        ASSERT_EQ(spng_decode_image(context.get(), expected.data(), expected.size(), SPNG_FMT_RGBA8, 0), 0);
        // The library hands out straight alpha while the decoder's rows are premultiplied, so the
        // reference has to go through the same step before the bytes can be compared.
        premultiplyAlpha(expected.data(), pixels);
        // The bytes are compared in one run across all rows, which needs the image's rows to lie
        // packed at width * 4 bytes: 53 x 29 pixels are 6148 bytes without a gap.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image->data()))
            << size.width << "x" << size.height << " alpha " << alpha << " filter " << filter;
      }
    }
  }
}

TEST(ImageDecoders, JpegBaselineAndProgressive) {
  // A single flat colour has no detail for the compression to lose, so what remains is the
  // rounding of the colour conversion and the quantising. That is why a limit as tight as 3 holds
  // below.
  const test::testPicture picture = test::solidPicture(48, 32, 200, 40, 90);
  for (const bool progressive : {false, true}) {
    auto image = decodeFile(test::encodeJpegFile(picture, progressive));
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->width(), 48);
    EXPECT_EQ(image->height(), 32);
    EXPECT_LE(worstDifference(*image, picture), 3) << "progressive " << progressive;
  }
}

// JPEG rows come one at a time from the library's row interface: the
// pixels of TurboJPEG's whole-picture decoding, for baseline and
// progressive files at odd sizes, and for regions at every edge.
TEST(ImageDecoders, JpegRowByRowAsTurboJpegDecodesIt) {
  // None of the sizes fills whole 8 x 8 blocks in both directions, so the last blocks hold padding
  // that must not reach the rows.
  const pixelSize sizes[] = {{1, 1}, {17, 1}, {1, 23}, {61, 37}, {257, 130}};
  for (const pixelSize size : sizes) {
    for (const bool progressive : {false, true}) {
      const std::string file = test::encodeJpegFile(test::patternPicture(size.width, size.height, 8), progressive);
      std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
      std::vector<std::uint8_t> expected(static_cast<std::size_t>(size.width) * size.height * 4);
      // TurboJPEG would otherwise carry on after a warning and return success for doubtful pixels;
      // with this flag the reference fails instead of becoming a wrong expectation.
      ASSERT_EQ(
          tjDecompress2(handle.get(), reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), expected.data(),
                        size.width, size.width * 4, size.height, TJPF_RGBA, TJFLAG_STOPONWARNING),
          0);
      // A region is left, top, right, bottom, with the last two exclusive. For 61 x 37 these are
      // the whole, (0, 0, 31, 19), (30, 18, 61, 37) and the last column. Rounding the half up
      // keeps the second region from being empty at a size of 1.
      const imageRegion regions[] = {{0, 0, size.width, size.height},
                                     {0, 0, (size.width + 1) / 2, (size.height + 1) / 2},
                                     {size.width / 2, size.height / 2, size.width, size.height},
                                     {size.width - 1, 0, size.width, size.height}};
      for (const imageRegion& region : regions) {
        // A fresh decoder is opened for each region, so that it starts at the file's first row
        // whatever the region before has consumed.
        auto decoder = openImageDecoder(test::fileBytes(file));
        ASSERT_TRUE(decoder.ok()) << decoder.error().message;
        auto image = decodeRegion(**decoder, region);
        ASSERT_TRUE(image.ok()) << image.error().message;
        // Rows that differ are counted, so a failure tells how much is wrong without a message for
        // each. In the 61 x 37 picture, row 0 of the region at (30, 18) is compared with the
        // reference from byte (18 * 61 + 30) * 4 = 4512, for the 31 * 4 = 124 bytes of its own
        // width.
        std::size_t wrong = 0;
        for (int y = 0; y < image->height(); ++y)
          wrong += std::memcmp(image->row(y), expected.data() + ((region.top + y) * size.width + region.left) * 4,
                               image->stride()) != 0;
        EXPECT_EQ(wrong, 0u) << size.width << "x" << size.height << (progressive ? " progressive" : "") << " region "
                             << region.left << "," << region.top;
      }
    }
  }
}

// The picture is the first frame's rectangle on the screen, whatever size
// the screen claims: its cost follows the pixels the file really has.
TEST(ImageDecoders, GifFirstFrameItsOwnRectangleWithTransparency) {
  // Four RGB entries: red, green, blue and a dark grey. The grey is the transparent one, so any
  // trace of 9 in a result would mean its colour was used.
  const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  test::gifFrame first{.left = 2, .top = 1, .width = 4, .height = 3, .indexes = {}, .transparentIndex = 3};
  first.indexes = {0, 0, 1, 1, 0, 3, 3, 1, 2, 2, 2, 2};
  // Its 40 indexes cover the whole 8 x 5 screen in blue. Drawn over the first frame, it would wipe
  // out the red and green pixels checked below.
  test::gifFrame second{.left = 0, .top = 0, .width = 8, .height = 5, .indexes = std::vector<std::uint8_t>(40, 2)};
  auto image = decodeFile(test::encodeGif(8, 5, palette, {first, second}));
  ASSERT_TRUE(image.ok()) << image.error().message;
  ASSERT_EQ(image->width(), 4);
  ASSERT_EQ(image->height(), 3);
  const auto pixel = [&](int x, int y) {
    const std::uint8_t* p = image->row(y) + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(2, 0), (std::vector<int>{0, 255, 0, 255}));
  // Transparent pixels are zero in the colour channels too, not 9, 9, 9 with alpha 0, because
  // premultiplied colour cannot exceed its alpha.
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{0, 0, 0, 0})) << "the transparent index";
  EXPECT_EQ(pixel(3, 2), (std::vector<int>{0, 0, 255, 255})) << "the second frame is not drawn";

  // A frame reaching past the screen's edge is cut there.
  test::gifFrame wide{.left = 6, .top = 3, .width = 4, .height = 3, .indexes = std::vector<std::uint8_t>(12, 1)};
  auto cut = decodeFile(test::encodeGif(8, 5, palette, {wide}));
  ASSERT_TRUE(cut.ok()) << cut.error().message;
  // The frame spans columns 6 to 9 of a screen 8 wide and rows 3 to 5 of one 5 high, so columns 6
  // and 7 and rows 3 and 4 are left.
  EXPECT_EQ(cut->width(), 2);
  EXPECT_EQ(cut->height(), 2);
  // One wholly outside it leaves nothing to show.
  test::gifFrame outside{.left = 8, .top = 0, .width = 2, .height = 2, .indexes = std::vector<std::uint8_t>(4, 1)};
  // Column 8 is the first one past the right edge, so the cut leaves a width of 0. That is
  // reported as an error, not as an empty image.
  EXPECT_FALSE(decodeFile(test::encodeGif(8, 5, palette, {outside})).ok());
}

TEST(ImageDecoders, InterlacedGifRowsLandInPlace) {
  // Interlaced rows are stored in four passes: 0 and 8, then 4, then 2, 6 and 10, then the odd
  // ones. Eleven rows give the passes unequal lengths, so the step from one pass to the next is
  // tested as well.
  test::gifFrame frame{.left = 0, .top = 0, .width = 3, .height = 11, .indexes = {}, .interlaced = true};
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 3; ++x) frame.indexes.push_back(static_cast<std::uint8_t>(y % 4));
  auto image = decodeFile(test::encodeGif(3, 11, {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0}, {frame}));
  ASSERT_TRUE(image.ok()) << image.error().message;
  // Row y has index y % 4 and so the red 10, 20, 30 or 40. If rows stayed in stored order, row 1
  // would show row 8's value of 10 where 20 is expected.
  for (int y = 0; y < 11; ++y) EXPECT_EQ(image->row(y)[0], 10 * (y % 4 + 1)) << "row " << y;
}

TEST(ImageDecoders, WebpLossyLosslessAlphaAndAnimation) {
  const test::testPicture translucent = test::patternPicture(40, 24, 2, true);
  auto lossless = decodeFile(test::encodeWebp(translucent, true));
  ASSERT_TRUE(lossless.ok()) << lossless.error().message;
  // The file keeps the pixels exactly, but premultiplying may round otherwise than worstDifference
  // does, hence the one step allowed.
  EXPECT_LE(worstDifference(*lossless, translucent), 1) << "lossless with alpha";

  const test::testPicture flat = test::solidPicture(40, 24, 30, 160, 220);
  auto lossy = decodeFile(test::encodeWebp(flat, false));
  ASSERT_TRUE(lossy.ok()) << lossy.error().message;
  EXPECT_LE(worstDifference(*lossy, flat), 6) << "lossy";

  const test::testPicture red = test::solidPicture(16, 8, 255, 0, 0), blue = test::solidPicture(16, 8, 0, 0, 255);
  auto animated = decodeFile(test::encodeAnimatedWebp({red, blue}));
  ASSERT_TRUE(animated.ok()) << animated.error().message;
  // The frames share no colour, so a difference of 0 from red means that nothing of the second
  // frame was blended in.
  EXPECT_EQ(worstDifference(*animated, red), 0) << "the first frame";
}

// Still pictures are decoded a step of the file at a time: the bytes are
// those of decoding the file in one call, for files of many steps.
TEST(ImageDecoders, WebpStepByStepGivesTheOneCallBytes) {
  for (const bool lossless : {false, true}) {
    for (const bool translucent : {false, true}) {
      const std::string file = test::encodeWebp(test::patternPicture(601, 401, 12, translucent), lossless);
      // The comparison would prove nothing about stepping if the whole file fitted into one step,
      // so the pattern is large enough to compress badly.
      ASSERT_GT(file.size(), 64u * 1024) << "several steps";
      WebPDecoderConfig config;
      ASSERT_TRUE(WebPInitDecoderConfig(&config));
      // The output mode is set after the init call, which resets the whole configuration.
      // MODE_rgbA is the premultiplied order of channels, so no further step is needed before
      // comparing.
      config.output.colorspace = MODE_rgbA;
      ASSERT_EQ(WebPDecode(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), &config), VP8_STATUS_OK);
      // The library owns the output buffer, so the 601 * 401 * 4 = 964004 bytes are copied out
      // before the buffer is freed.
      const std::vector<std::uint8_t> expected(config.output.u.RGBA.rgba,
                                               config.output.u.RGBA.rgba + config.output.u.RGBA.size);
      WebPFreeDecBuffer(&config.output);
      auto image = decodeFile(file);
      ASSERT_TRUE(image.ok()) << image.error().message;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image->data()))
          << (lossless ? "lossless" : "lossy") << (translucent ? " with alpha" : "");
      // Cut short, it is refused rather than passed off as the picture.
      EXPECT_FALSE(decodeFile(file.substr(0, file.size() * 2 / 3)).ok());
    }
  }
}

TEST(ImageDecoders, RefuseWhatTheyCannotRead) {
  for (const std::string& file :
       {std::string("plain text, not an image"), std::string("\x89PNG\r\n\x1a\n"), std::string("\xff\xd8\xff"),
        std::string("GIF89a"), std::string("RIFF\0\0\0\0WEBPVP8 ", 16)}) {
    // The decoder is opened directly and not through decodeFile, because the refusal has to come
    // at opening, before a size or a row is asked for. Apart from the plain text, the files have a
    // valid signature with too little after it.
    auto decoder = openImageDecoder(test::fileBytes(file));
    EXPECT_FALSE(decoder.ok()) << file.size() << " bytes: " << file;
  }
}

}  // namespace
}  // namespace tolvo
