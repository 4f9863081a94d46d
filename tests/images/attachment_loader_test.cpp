// Image files turned into attachments, with every check and message.
#include "images/attachment_loader.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <zlib.h>

#include <memory>

#include "images/catmull_rom.h"
#include "images/decode_reduction.h"
#include "images/fit.h"
#include "images/image_decoder.h"
#include "images/jpeg_encoder.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/vector_levels.h"
#include "util/base64.h"

namespace tolvo {
namespace {

// Each test gets its own directory, writes image files into it and passes their paths to the
// loader as text. Results are judged on the decoded JPEG as well as on the reported fields, so a
// field that disagrees with the sent picture shows up.
class AttachmentLoader : public ::testing::Test {
 protected:
  test::TempDir dir;

  std::string write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes).string(); }

  // The blue level of 230 is what the scaling test looks for again after shrinking and JPEG
  // encoding.
  std::string pngFile(const std::string& name, int width, int height) {
    return write(name, test::encodePng(test::solidPicture(width, height, 10, 120, 230), {.alpha = false}));
  }

  // The picture inside an attachment's data URL.
  static test::testPicture sentPicture(const imageAttachment& attachment) {
    return test::decodeJpegBytes(test::jpegFromDataURL(attachment.DataURL));
  }

  // The placeholder for success avoids asking a loaded result for its error, and makes a
  // comparison with an expected message fail readably.
  static std::string errorOf(const Result<imageAttachment>& result) {
    return result.ok() ? "(loaded)" : result.error().message;
  }
};

// Mean of one channel over a picture.
double meanChannel(const test::testPicture& picture, int channel) {
  double sum = 0;
  // Pixels are four bytes, red, green, blue and alpha, so channel 2 reads bytes 2, 6, 10 and so
  // on.
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) sum += picture.rgba[i + static_cast<std::size_t>(channel)];
  return sum / (picture.rgba.size() / 4);
}

TEST_F(AttachmentLoader, APhotoOf600By400) {
  const std::string jpeg = test::encodeJpegFile(test::patternPicture(600, 400, 3));
  const std::string path = write("photo.jpg", jpeg);
  auto attachment = loadImageAttachmentCrop(path);
  ASSERT_TRUE(attachment.ok()) << attachment.error().message;
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(attachment->DataURL.rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_EQ(attachment->Width, 600);
  EXPECT_EQ(attachment->Height, 400);
  EXPECT_EQ(attachment->SourceWidth, 600);
  EXPECT_EQ(attachment->SourceHeight, 400);
  // The screen and map fields stay zero for a picture loaded from a file.
  EXPECT_EQ(attachment->ScreenWidth, 0);
  EXPECT_EQ(attachment->ScreenHeight, 0);
  EXPECT_EQ(attachment->MapX, 0);
  EXPECT_EQ(attachment->MapY, 0);
  EXPECT_EQ(attachment->MapW, 0);
  EXPECT_EQ(attachment->MapH, 0);
  // OriginalBytes is the size of the file as read, whereas EncodedBytes counts the new JPEG before
  // base64 makes it longer.
  EXPECT_EQ(attachment->OriginalBytes, jpeg.size());
  EXPECT_EQ(attachment->EncodedBytes, test::jpegFromDataURL(attachment->DataURL).size());
  const test::testPicture sent = sentPicture(*attachment);
  EXPECT_EQ(sent.width, 600);
  EXPECT_EQ(sent.height, 400);
}

// For 1920x1080 the height is 1080 * 1568 / 1920 = 882. An edge of exactly 1568 is left alone,
// 3000x2000 ends one below the limit at 1567, and 5000x1 keeps a height of 1 although 1 * 1568 /
// 5000 is under a third.
TEST_F(AttachmentLoader, LongEdgesShrinkTo1568) {
  const struct {
    int width, height, sentWidth, sentHeight;
  } cases[] = {{1920, 1080, 1568, 882}, {1568, 100, 1568, 100}, {3000, 2000, 1567, 1045}, {5000, 1, 1568, 1}};
  for (const auto& c : cases) {
    auto attachment = loadImageAttachmentCrop(pngFile("size.png", c.width, c.height));
    ASSERT_TRUE(attachment.ok()) << attachment.error().message;
    EXPECT_EQ(attachment->Width, c.sentWidth) << c.width << "x" << c.height;
    EXPECT_EQ(attachment->Height, c.sentHeight) << c.width << "x" << c.height;
    EXPECT_EQ(attachment->SourceWidth, c.width);
    EXPECT_EQ(attachment->SourceHeight, c.height);
    const test::testPicture sent = sentPicture(*attachment);
    EXPECT_EQ(sent.width, c.sentWidth);
    EXPECT_EQ(sent.height, c.sentHeight);
    EXPECT_NEAR(meanChannel(sent, 2), 230, 3) << "the colour survives scaling";
  }
}

TEST_F(AttachmentLoader, PathsAsUsersTypeThem) {
  const std::string path = pngFile("my shot.png", 20, 10);
  // The last form needs trimming twice: outside the quotes first, then again between the quotes
  // and the path.
  for (const std::string& typed :
       {path, "\"" + path + "\"", "'" + path + "'", "  " + path + "\t ", " \" " + path + " \" "}) {
    auto attachment = loadImageAttachmentCrop(typed);
    EXPECT_TRUE(attachment.ok()) << "[" << typed << "]: " << errorOf(attachment);
  }
  // A quote without its partner counts as part of the name, so the message shows it. Only the
  // start is compared, as the reason after the colon comes from the system.
  const std::string oneSided = "\"" + path;
  EXPECT_EQ(errorOf(loadImageAttachmentCrop(oneSided)).rfind("cannot read \"" + path + ": ", 0), 0u)
      << errorOf(loadImageAttachmentCrop(oneSided));
}

TEST_F(AttachmentLoader, FileChecksInOrder) {
  const std::string missing = (dir.path() / "none.png").string();
  EXPECT_EQ(errorOf(loadImageAttachmentCrop(missing)).rfind("cannot read " + missing + ": ", 0), 0u);
  // The trailing slash is gone from the message.
  EXPECT_EQ(errorOf(loadImageAttachmentCrop(dir.str() + "/")), dir.str() + " is a directory, not an image");
  // A rejected format is reported by file name alone, while an unreadable path above is reported
  // in full.
  EXPECT_EQ(errorOf(loadImageAttachmentCrop(write("notes.png", "just some text\n"))),
            "notes.png is not a supported image (PNG, JPEG, WebP or GIF)");
  EXPECT_EQ(errorOf(loadImageAttachmentCrop(write("empty.gif", ""))),
            "empty.gif is not a supported image (PNG, JPEG, WebP or GIF)");

  // The format comes from the content, not the name.
  auto misnamed =
      loadImageAttachmentCrop(write("actually-a-png.jpg", test::encodePng(test::solidPicture(8, 8, 1, 2, 3))));
  EXPECT_TRUE(misnamed.ok()) << errorOf(misnamed);
}

TEST_F(AttachmentLoader, TenMegabytesIsTheLimit) {
  // A real PNG padded after its end to exactly the limit still loads.
  std::string png = test::encodePng(test::solidPicture(16, 16, 200, 0, 0));
  // Bytes after the end of the PNG data do not disturb decoding, so padding reaches the exact size
  // without needing a picture that large.
  png.resize(maxImageFileBytes, '\0');
  auto atLimit = loadImageAttachmentCrop(write("limit.png", png));
  ASSERT_TRUE(atLimit.ok()) << errorOf(atLimit);
  EXPECT_EQ(atLimit->OriginalBytes, maxImageFileBytes);

  // One byte over the limit is enough to be refused, and the message drops the folder from
  // sub/over.png.
  png.push_back('\0');
  EXPECT_EQ(errorOf(loadImageAttachmentCrop(write("sub/over.png", png))),
            "over.png is larger than 10 MB — resize it first");
}

TEST_F(AttachmentLoader, RegionsAreCutOutFirst) {
  // Four quadrants: red, green / blue, white.
  test::testPicture picture = test::solidPicture(600, 400, 255, 255, 255);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 600; ++x) {
      std::uint8_t* p = picture.at(x, y);
      // The lower half adds 2 and the right half adds 1, so pixel (450, 100) gives 0 + 1 = 1,
      // green. Only three bytes are copied below, which leaves alpha as it was.
      const int quadrant = (y < 200 ? 0 : 2) + (x < 300 ? 0 : 1);
      const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      std::copy(colours[quadrant], colours[quadrant] + 3, p);
    }
  }
  const std::string path = write("quadrants.png", test::encodePng(picture));

  // A region is given as left, top, right, bottom with the far edges excluded: 600 - 300 by 200 -
  // 0 is 300x200. The source size then means the cut, not the whole file.
  auto green = loadImageAttachmentCrop(path, {300, 0, 600, 200});
  ASSERT_TRUE(green.ok()) << errorOf(green);
  EXPECT_EQ(green->SourceWidth, 300);
  EXPECT_EQ(green->SourceHeight, 200);
  const test::testPicture sent = sentPicture(*green);
  // The margins of 10 levels allow for JPEG loss.
  EXPECT_LT(meanChannel(sent, 0), 10);
  EXPECT_GT(meanChannel(sent, 1), 245);

  // The region is clipped to the picture: 500 to 600 by 300 to 400 remains, hence 100x100.
  auto partly = loadImageAttachmentCrop(path, {500, 300, 900, 700});
  ASSERT_TRUE(partly.ok()) << errorOf(partly);
  EXPECT_EQ(partly->SourceWidth, 100);
  EXPECT_EQ(partly->SourceHeight, 100);
  EXPECT_EQ(partly->Width, 100);
  EXPECT_GT(meanChannel(sentPicture(*partly), 2), 245) << "the white corner";

  // A region without area means the whole picture, be it all default, of zero width (10 to 10) or
  // upside down (50 to 20).
  for (const imageRegion whole : {imageRegion{}, imageRegion{10, 10, 10, 50}, imageRegion{10, 50, 40, 20}}) {
    auto all = loadImageAttachmentCrop(path, whole);
    ASSERT_TRUE(all.ok()) << errorOf(all);
    EXPECT_EQ(all->SourceWidth, 600);
    EXPECT_EQ(all->SourceHeight, 400);
  }

  // These regions do have an area but share no pixel with the picture, so they are errors and do
  // not fall back to the whole. Starting at x = 600 or ending at 0 already misses, since far edges
  // are excluded.
  for (const imageRegion outside :
       {imageRegion{600, 0, 700, 100}, imageRegion{-50, -50, 0, 0}, imageRegion{0, 400, 10, 500}})
    EXPECT_EQ(errorOf(loadImageAttachmentCrop(path, outside)), "the requested region is outside the image");

  // A big picture cut to a region that still needs shrinking.
  const std::string large = pngFile("large.png", 4000, 300);
  // The edge limit applies to the cut: 3800x200 shrinks to 1568 wide, and 200 * 1568 / 3800 = 82.5
  // becomes 82.
  auto cut = loadImageAttachmentCrop(large, {100, 50, 3900, 250});
  ASSERT_TRUE(cut.ok()) << errorOf(cut);
  EXPECT_EQ(cut->SourceWidth, 3800);
  EXPECT_EQ(cut->SourceHeight, 200);
  EXPECT_EQ(cut->Width, 1568);
  EXPECT_EQ(cut->Height, 82);
}

TEST_F(AttachmentLoader, TransparencyComesOutBlack) {
  // The left half is white with alpha 0, so a loader that merely dropped alpha would send white
  // there. Multiplying colour by alpha gives black.
  test::testPicture picture = test::solidPicture(64, 32, 255, 255, 255, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 64; ++x) picture.at(x, y)[3] = 255;  // right half opaque white
  for (const std::string& file : {test::encodePng(picture), test::encodeWebp(picture, true)}) {
    auto attachment = loadImageAttachmentCrop(write("clear.img", file));
    ASSERT_TRUE(attachment.ok()) << errorOf(attachment);
    const test::testPicture sent = sentPicture(*attachment);
    // Both sample points lie well away from the border at x = 32, where JPEG compression blurs the
    // two halves together.
    EXPECT_LT(sent.at(5, 16)[0], 8) << "transparent part";
    EXPECT_GT(sent.at(60, 16)[0], 247) << "opaque part";
  }
}

TEST_F(AttachmentLoader, EveryFormatAndVariant) {
  const test::testPicture blue = test::solidPicture(40, 30, 0, 0, 255);
  const test::testPicture red = test::solidPicture(40, 30, 255, 0, 0);
  // All 1200 pixels (40 * 30) use palette entry 1, blue; the second frame uses entry 0, red. A
  // loader that took the last frame would therefore show up as red.
  test::gifFrame first{.left = 0, .top = 0, .width = 40, .height = 30, .indexes = std::vector<std::uint8_t>(1200, 1)};
  test::gifFrame second{.left = 0, .top = 0, .width = 40, .height = 30, .indexes = std::vector<std::uint8_t>(1200, 0)};
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"progressive.jpg", test::encodeJpegFile(blue, true)},
      {"baseline.jpg", test::encodeJpegFile(blue, false)},
      {"animated.gif", test::encodeGif(40, 30, {255, 0, 0, 0, 0, 255}, {first, second})},
      {"lossless.webp", test::encodeWebp(blue, true)},
      {"lossy.webp", test::encodeWebp(blue, false)},
      {"animated.webp", test::encodeAnimatedWebp({blue, red})},
      {"interlaced.png", test::encodePng(blue, {.alpha = true, .interlaced = true})},
  };
  for (const auto& c : cases) {
    auto attachment = loadImageAttachmentCrop(write(c.name, c.file));
    ASSERT_TRUE(attachment.ok()) << c.name << ": " << errorOf(attachment);
    const test::testPicture sent = sentPicture(*attachment);
    EXPECT_EQ(sent.width, 40) << c.name;
    EXPECT_GT(meanChannel(sent, 2), 240) << c.name << ": blue, the first frame";
    EXPECT_LT(meanChannel(sent, 0), 15) << c.name;
  }
}

// What the attachment of a picture must be, worked out one step after the
// other on one task from the whole decoded picture (premultiplied): the
// region cut out, the scaler shrinking it, the encoder encoding it. The
// encoder is deterministic, so the same pixels give the same bytes.
// A `target` other than zero is the size to shrink to, for a picture that
// was decoded smaller than the file's.
std::string expectedDataURL(const rgbaImage& picture, imageRegion region = {}, pixelSize target = {}) {
  if (region.empty()) region = {0, 0, picture.width(), picture.height()};
  const rgbaView part = picture.view().sub(region);
  if (target.width == 0) target = fittedSize({part.width, part.height}, maxImageEdge);
  const rgbaImage fitted = resampleCatmullRom(part, target);
  auto jpeg = encodeJpeg(fitted.view(), attachmentJpegQuality);
  if (!jpeg) return {};
  std::string url = "data:image/jpeg;base64,";
  appendBase64(url, jpeg->bytes());
  return url;
}

// The library's decoding of a PNG, premultiplied.
rgbaImage libraryPng(const std::string& file) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(context.get(), file.data(), file.size());
  spng_ihdr header{};
  spng_get_ihdr(context.get(), &header);
  rgbaImage picture(static_cast<int>(header.width), static_cast<int>(header.height));
  const std::size_t pixels = static_cast<std::size_t>(header.width) * header.height;
  if (spng_decode_image(context.get(), picture.data(), pixels * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return {};
  premultiplyAlpha(picture.data(), pixels);
  return picture;
}

// The library's decoding of a WebP, premultiplied by it.
rgbaImage libraryWebp(const std::string& file) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return {};
  config.output.colorspace = MODE_rgbA;
  if (WebPDecode(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), &config) != VP8_STATUS_OK) return {};
  rgbaImage picture(config.output.width, config.output.height);
  std::copy(config.output.u.RGBA.rgba, config.output.u.RGBA.rgba + config.output.u.RGBA.size, picture.data());
  WebPFreeDecBuffer(&config.output);
  return picture;
}

// A GIF frame of the picture's colours on a 6×6×6 cube, and what it shows.
struct gifPicture {
  std::string file;
  rgbaImage shown;
};
gifPicture cubeGif(int width, int height, bool interlaced) {
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < 216; ++i)
    for (const int level : {i / 36, i / 6 % 6, i % 6}) palette.push_back(static_cast<std::uint8_t>(level * 51));
  const test::testPicture picture = test::patternPicture(width, height, 17);
  test::gifFrame frame{.left = 0, .top = 0, .width = width, .height = height, .indexes = {}, .interlaced = interlaced};
  gifPicture made{{}, rgbaImage(width, height)};
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    const int index = picture.rgba[i] / 43 * 36 + picture.rgba[i + 1] / 43 * 6 + picture.rgba[i + 2] / 43;
    frame.indexes.push_back(static_cast<std::uint8_t>(index));
    const std::uint8_t shown[4] = {palette[static_cast<std::size_t>(index) * 3],
                                   palette[static_cast<std::size_t>(index) * 3 + 1],
                                   palette[static_cast<std::size_t>(index) * 3 + 2], 255};
    std::copy(shown, shown + 4, made.shown.data() + i);
  }
  made.file = test::encodeGif(width, height, palette, {frame});
  return made;
}

// Large pictures are decoded and shrunk row by row, the rows flowing from
// one task to the other (or staying on one when no second can be had);
// whatever the format, the layout, the region, the vector path and however
// the rows fall, the result is that of doing it step by step.
TEST_F(AttachmentLoader, ShrunkPicturesAsIfDecodedWhole) {
  struct pictureCase {
    std::string name;
    std::string file;
    rgbaImage whole;
  };
  std::vector<pictureCase> cases;
  const auto png = [&](int width, int height, bool translucent, test::pngOptions options) {
    test::testPicture picture = test::patternPicture(width, height, 13, translucent);
    // A palette of 256 opaque colours holds those of a 6×6×6 cube; smaller
    // or translucent ones a table of as many colours as the depth allows,
    // alpha 0 among them.
    const int entries = 1 << (options.bitDepth == 0 ? 8 : options.bitDepth);
    const bool cube = entries == 256 && !translucent;
    if (options.colours == test::pngColours::palette)
      for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        std::uint8_t* pixel = picture.rgba.data() + i;
        const int k = (pixel[0] / 16 + pixel[1] / 16 * 3 + pixel[2] / 16 * 7) % entries;
        const std::uint8_t colour[4] = {static_cast<std::uint8_t>(k * 97), static_cast<std::uint8_t>(k * 57 + 30),
                                        static_cast<std::uint8_t>(255 - k * 23),
                                        static_cast<std::uint8_t>(translucent ? k * 41 : 255)};
        for (int c = 0; c < 4; ++c)
          pixel[c] = cube ? (c < 3 ? static_cast<std::uint8_t>(pixel[c] / 43 * 51) : pixel[c]) : colour[c];
      }
    std::string file = test::encodePng(picture, options);
    rgbaImage whole = libraryPng(file);
    cases.push_back({"png " + std::to_string(width) + "x" + std::to_string(height), std::move(file), std::move(whole)});
  };
  png(1601, 211, false, {.alpha = false});
  png(1613, 97, true, {.alpha = true});
  png(1700, 1, false, {.alpha = true});
  png(1, 1700, false, {.alpha = false});
  png(3, 1601, true, {.alpha = true});
  png(1601, 3, false, {.alpha = false, .filters = SPNG_FILTER_CHOICE_PAETH});
  png(1811, 29, true, {.alpha = true, .interlaced = true});
  png(23, 1603, false, {.alpha = false, .sixteenBit = true});
  png(1700, 41, false, {.alpha = false, .colours = test::pngColours::palette, .bitDepth = 8});
  // Colour tables, turned into RGBA on the decoding task: translucent and
  // opaque palettes of every depth below 8, grey of 8 bits and fewer, with
  // and without a colour key.
  png(1703, 39, true, {.alpha = true, .colours = test::pngColours::palette, .bitDepth = 8});
  png(1605, 23, true, {.alpha = true, .colours = test::pngColours::palette, .bitDepth = 4});
  png(1607, 19, false, {.alpha = false, .colours = test::pngColours::palette, .bitDepth = 2});
  png(13, 1609, false, {.alpha = false, .colours = test::pngColours::palette, .bitDepth = 1});
  png(1611, 21, false, {.alpha = false, .colours = test::pngColours::grey, .bitDepth = 8, .colourKey = true});
  png(1615, 17, false, {.alpha = false, .colours = test::pngColours::grey, .bitDepth = 4});
  png(1617, 15, false, {.alpha = false, .colours = test::pngColours::grey, .bitDepth = 1, .colourKey = true});
  // Regions up to 2048 pixels wide go across as RGBA, wider ones as
  // scanlines (the regions below also cut the columns to three quarters).
  png(2048, 9, true, {.alpha = true, .colours = test::pngColours::palette, .bitDepth = 8});
  png(2049, 9, true, {.alpha = true, .colours = test::pngColours::palette, .bitDepth = 8});
  png(2731, 7, false, {.alpha = false, .colours = test::pngColours::grey, .bitDepth = 2, .colourKey = true});
  for (const bool interlaced : {false, true}) {
    gifPicture gif = cubeGif(1633, 37, interlaced);
    cases.push_back({interlaced ? "interlaced gif" : "gif", std::move(gif.file), std::move(gif.shown)});
  }
  for (const bool lossless : {false, true}) {
    std::string file = test::encodeWebp(test::patternPicture(1651, 43, 19, lossless), lossless);
    rgbaImage whole = libraryWebp(file);
    cases.push_back({lossless ? "lossless webp" : "lossy webp", std::move(file), std::move(whole)});
  }
  for (const pictureCase& c : cases) {
    ASSERT_FALSE(c.whole.empty()) << c.name;
    const std::string path = write("shrunk.img", c.file);
    const int width = c.whole.width(), height = c.whole.height();
    // The whole picture, and regions at each edge that still shrink.
    const imageRegion regions[] = {{},
                                   {0, 0, width, (height + 1) / 2},
                                   {0, height / 2, width, height},
                                   {width - std::max(1, width * 3 / 4), 0, width, height},
                                   {0, 0, std::max(1, width * 3 / 4), height}};
    for (const imageRegion& region : regions) {
      const imageRegion area = region.empty() ? imageRegion{0, 0, width, height} : region;
      const pixelSize areaSize{static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top)};
      const pixelSize fitted = fittedSize(areaSize, maxImageEdge);
      if (fitted.width == areaSize.width && fitted.height == areaSize.height) continue;
      const std::string expected = expectedDataURL(c.whole, area);
      ASSERT_FALSE(expected.empty());
      for (const vectorLevel level : {vectorLevel::portable, vectorLevel::avx2, vectorLevel::avx512}) {
        for (const bool secondTask : {true, false}) {
          test::vectorLevelLimit limit(level);
          allowScalerTask(secondTask);
          auto attachment = loadImageAttachmentCrop(path, region);
          allowScalerTask(true);
          ASSERT_TRUE(attachment.ok()) << c.name << ": " << errorOf(attachment);
          EXPECT_EQ(attachment->Width, fitted.width) << c.name;
          EXPECT_EQ(attachment->Height, fitted.height) << c.name;
          EXPECT_TRUE(attachment->DataURL == expected)
              << c.name << " region " << area.left << "," << area.top << " " << area.right << "," << area.bottom << " "
              << test::vectorLevelName(level) << (secondTask ? " on two tasks" : " on one task");
        }
      }
    }
  }
}

// TurboJPEG's decoding of a JPEG at 1/`factor` of its size.
rgbaImage turboJpegAt(const std::string& file, int factor) {
  auto decoder = openImageDecoder(test::fileBytes(file));
  if (!decoder) return {};
  const pixelSize size = reducedSize((*decoder)->size(), factor);
  rgbaImage picture(size.width, size.height);
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (tjDecompress2(handle.get(), reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), picture.data(),
                    size.width, static_cast<int>(picture.stride()), size.height, TJPF_RGBA, 0) != 0)
    return {};
  return picture;
}

// A JPEG at least twice the target on both edges is decoded at a half, a
// quarter or an eighth of its size, the largest that keeps it no smaller
// than the target, and then shrunk the rest of the way: at each threshold,
// just below it and just above, for the whole picture and regions.
TEST_F(AttachmentLoader, LargeJpegsReducedWhileDecodingThenShrunk) {
  const struct {
    pixelSize size;
    imageRegion region;
    int factor;
  } cases[] = {
      {{3136, 40}, {}, 2},  // 1568×20, twice
      {{3134, 40}, {}, 1},  // 1568×20, two pixels short
      {{3135, 40}, {}, 2},  // 1567×20: the edge truncated makes it twice
      {{3137, 41}, {}, 2},
      {{40, 3136}, {}, 2},
      {{40, 3134}, {}, 1},
      {{6272, 80}, {}, 4},
      {{6271, 80}, {}, 2},
      {{6273, 81}, {}, 4},
      {{12544, 160}, {}, 8},
      {{12543, 160}, {}, 4},
      {{3300, 60}, {101, 7, 101 + 3137, 7 + 41}, 2},  // a region inside, starting on odd pixels
      {{3300, 60}, {163, 19, 3300, 60}, 2},           // one at the right and bottom edges
      {{3300, 60}, {0, 0, 3134, 60}, 1},
  };
  for (const auto& c : cases) {
    const std::string file = test::encodeJpegWith(test::patternPicture(c.size.width, c.size.height, 29),
                                                  {.layout = test::jpegLayout::yuv420});
    const imageRegion area = c.region.empty() ? imageRegion{0, 0, c.size.width, c.size.height} : c.region;
    const pixelSize areaSize{static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top)};
    const pixelSize target = fittedSize(areaSize, maxImageEdge);
    const rgbaImage decoded = turboJpegAt(file, c.factor);
    ASSERT_FALSE(decoded.empty());
    const std::string expected = expectedDataURL(decoded, reducedRegion(area, c.factor), target);
    auto attachment = loadImageAttachmentCrop(write("large.jpg", file), c.region);
    ASSERT_TRUE(attachment.ok()) << errorOf(attachment);
    EXPECT_EQ(attachment->Width, target.width);
    EXPECT_EQ(attachment->Height, target.height);
    EXPECT_EQ(attachment->SourceWidth, areaSize.width);
    EXPECT_EQ(attachment->SourceHeight, areaSize.height);
    const test::testPicture sent = sentPicture(*attachment);
    EXPECT_EQ(sent.width, target.width) << "a JPEG of the target's size";
    EXPECT_EQ(sent.height, target.height);
    EXPECT_TRUE(attachment->DataURL == expected)
        << c.size.width << "x" << c.size.height << " region " << area.left << "," << area.top << " at 1/" << c.factor;
  }
}

// Damage in the middle of the picture, after rows already went to the
// scaler: the load fails as a whole, on two tasks or on one.
TEST_F(AttachmentLoader, DamageMidPictureFailsWithNoPartialPicture) {
  const test::testPicture picture = test::patternPicture(1700, 300, 23);
  std::string png = test::encodePng(picture, {.alpha = false, .filters = SPNG_FILTER_CHOICE_NONE});
  // A wrong filter type inside the image data after the first rows: the
  // data is stored (filter none, little compression), so it is rewritten
  // with the zlib stream and chunk CRC intact by building the file anew.
  std::string raw;
  for (int y = 0; y < 300; ++y) {
    raw.push_back(static_cast<char>(y == 200 ? 9 : 0));
    for (int x = 0; x < 1700; ++x) raw.append(reinterpret_cast<const char*>(picture.at(x, y)), 3);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), 1),
            Z_OK);
  packed.resize(packedSize);
  const std::string header = {0, 0, 6, static_cast<char>(0xa4), 0, 0, 1, 44, 8, 2, 0, 0, 0};  // 1700×300 RGB
  const std::string badRow = std::string("\x89PNG\r\n\x1a\n", 8) + test::pngChunk("IHDR", header) +
                             test::pngChunk("IDAT", packed) + test::pngChunk("IEND", "");
  // Cut inside the image data: the inflater runs out part way.
  const std::string cut = png.substr(0, png.size() * 2 / 3);
  // A GIF whose LZW data ends part way through the frame.
  const std::string gif = cubeGif(1633, 300, false).file;
  for (const auto& [name, file] :
       {std::pair{"bad-row.png", badRow}, {"cut.png", cut}, {"cut.gif", gif.substr(0, gif.size() / 2)}}) {
    for (const bool secondTask : {true, false}) {
      allowScalerTask(secondTask);
      EXPECT_EQ(errorOf(loadImageAttachmentCrop(write(name, file))),
                std::string(name) + " is not a supported image (PNG, JPEG, WebP or GIF)")
          << (secondTask ? "two tasks" : "one task");
      allowScalerTask(true);
    }
  }
}

TEST_F(AttachmentLoader, CommandLineListsLoadInOrderAtMostFour) {
  const std::string small = pngFile("a.png", 10, 20), wide = pngFile("b.png", 30, 5);
  auto two = loadImageDataURLs({small, wide});
  ASSERT_TRUE(two.ok()) << two.error().message;
  ASSERT_EQ(two->attachments.size(), 2u);
  ASSERT_EQ(two->dataURLs.size(), 2u);
  EXPECT_EQ(two->attachments[0].Width, 10);
  EXPECT_EQ(two->attachments[1].Width, 30);
  EXPECT_EQ(two->dataURLs[1], two->attachments[1].DataURL);

  auto five = loadImageDataURLs({small, small, small, small, small});
  ASSERT_FALSE(five.ok());
  EXPECT_EQ(five.error().message, "at most 4 images per message");

  // Five paths are too many here as well, but the directory error wins: paths are loaded in turn,
  // and the count only matters once the fifth is reached.
  auto badFirst = loadImageDataURLs({dir.str(), small, small, small, small});
  ASSERT_FALSE(badFirst.ok());
  EXPECT_EQ(badFirst.error().message, dir.str() + " is a directory, not an image");

  // An empty list is a success with nothing in it, not an error.
  auto none = loadImageDataURLs({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->dataURLs.empty());
}

// A JPEG whose frame header comes after more than 64 KB of metadata.
std::string jpegWithLargeMetadata(const test::testPicture& picture) {
  const std::string plain = test::encodeJpegFile(picture);
  std::string segments;
  for (int i = 0; i < 3; ++i) {
    // An APP1 marker, followed by a big-endian length that counts its own two bytes: 60000 is
    // 0xEA60, so EA and 60 are written and 59998 filler bytes follow. Three segments come to
    // 180006 bytes.
    segments += "\xff\xe1";
    const int length = 60000;
    segments.push_back(static_cast<char>(length >> 8));
    segments.push_back(static_cast<char>(length & 0xff));
    segments.append(static_cast<std::size_t>(length - 2), 'x');
  }
  // The segments go right after the two-byte start-of-image marker, which must stay first in a
  // JPEG.
  return plain.substr(0, 2) + segments + plain.substr(2);
}

TEST_F(AttachmentLoader, PixelSizeFromHeaders) {
  const test::testPicture picture = test::solidPicture(33, 17, 1, 2, 3);
  test::gifFrame frame{
      .left = 0, .top = 0, .width = 33, .height = 17, .indexes = std::vector<std::uint8_t>(33 * 17, 0)};
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"a.png", test::encodePng(picture)},
      {"a.jpg", test::encodeJpegFile(picture)},
      {"metadata.jpg", jpegWithLargeMetadata(picture)},
      {"a.gif", test::encodeGif(33, 17, {0, 0, 0, 255, 255, 255}, {frame})},
      {"a.webp", test::encodeWebp(picture, false)},
  };
  for (const auto& c : cases) {
    // The path is wrapped in spaces and quotes, as the size query has to clean up typed paths just
    // as the loader does.
    auto size = imagePixelSize(" \"" + write(c.name, c.file) + "\" ");
    ASSERT_TRUE(size.ok()) << c.name << ": " << size.error().message;
    EXPECT_EQ(size->width, 33) << c.name;
    EXPECT_EQ(size->height, 17) << c.name;
  }
  // The full loader must also get past the long metadata, not just the header query.
  auto loaded = loadImageAttachmentCrop(write("metadata.jpg", jpegWithLargeMetadata(picture)));
  EXPECT_TRUE(loaded.ok()) << errorOf(loaded);

  // Unlike the loader, the size query names only the file, not its whole path, when it cannot be
  // read.
  auto missing = imagePixelSize(dir.str() + "/gone.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message.rfind("cannot read gone.png: ", 0), 0u) << missing.error().message;
  // The text opens with RIFF as a WebP file does, so those four letters alone must not be enough
  // to accept it.
  auto text = imagePixelSize(write("words.webp", "RIFF but not really"));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "words.webp is not a supported image (PNG, JPEG, WebP or GIF)");
}

}  // namespace
}  // namespace tolvo
