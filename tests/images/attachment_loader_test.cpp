// Image files turned into attachments, with every check and message.
#include "images/attachment_loader.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <memory>

#include "images/catmull_rom.h"
#include "images/fit.h"
#include "images/jpeg_encoder.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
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

// What the attachment of a PNG must be, worked out one step after the other
// on one task: the library decodes the whole picture, the scaler shrinks it,
// the encoder encodes it. The encoder is deterministic, so the same pixels
// give the same bytes.
std::string expectedPngDataURL(const std::string& file) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(0), spng_ctx_free);
  // The decoder reads straight from these bytes, so file has to stay alive and unchanged until
  // decoding is done.
  spng_set_png_buffer(context.get(), file.data(), file.size());
  spng_ihdr header{};
  spng_get_ihdr(context.get(), &header);
  rgbaImage picture(static_cast<int>(header.width), static_cast<int>(header.height));
  const std::size_t pixels = static_cast<std::size_t>(header.width) * header.height;
  // Whatever the file's layout, this asks for 8-bit RGBA with transparency from a tRNS chunk
  // applied, four bytes a pixel. A failure returns an empty string, which the caller asserts
  // against.
  if (spng_decode_image(context.get(), picture.data(), pixels * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return {};
  // Alpha has to be multiplied in before scaling; otherwise the colours of transparent pixels
  // would bleed into their neighbours.
  premultiplyAlpha(picture.data(), pixels);
  // The edge limit and the JPEG quality must be the ones the loader uses, or the bytes could not
  // match.
  const rgbaImage fitted = fitImage(std::move(picture), maxImageEdge);
  auto jpeg = encodeJpeg(fitted.view(), attachmentJpegQuality);
  if (!jpeg) return {};
  std::string url = "data:image/jpeg;base64,";
  appendBase64(url, jpeg->bytes());
  return url;
}

// Large PNGs are decoded and shrunk on two tasks at once, rows flowing from
// one to the other; whatever the layout and however the rows fall, the
// result is that of doing it step by step.
TEST_F(AttachmentLoader, ShrunkPngsAsIfDecodedWhole) {
  // Every size has one edge above 1568, so each row really goes through the scaler. One-pixel
  // edges, interlacing, 16-bit samples and a fixed row filter vary how rows are decoded and
  // consumed.
  const struct {
    int width, height;
    bool translucent;
    test::pngOptions options;
  } cases[] = {
      {1601, 211, false, {.alpha = false}},
      {1613, 97, true, {.alpha = true}},
      {1700, 1, false, {.alpha = true}},
      {1, 1700, false, {.alpha = false}},
      {3, 1601, true, {.alpha = true}},
      {1601, 3, false, {.alpha = false, .filters = SPNG_FILTER_CHOICE_PAETH}},
      {1811, 29, true, {.alpha = true, .interlaced = true}},
      {23, 1603, false, {.alpha = false, .sixteenBit = true}},
  };
  for (const auto& c : cases) {
    const std::string file = test::encodePng(test::patternPicture(c.width, c.height, 13, c.translucent), c.options);
    const std::string expected = expectedPngDataURL(file);
    ASSERT_FALSE(expected.empty());
    auto attachment = loadImageAttachmentCrop(write("shrunk.png", file));
    ASSERT_TRUE(attachment.ok()) << errorOf(attachment);
    const pixelSize fitted = fittedSize({c.width, c.height}, maxImageEdge);
    EXPECT_EQ(attachment->Width, fitted.width) << c.width << "x" << c.height;
    EXPECT_EQ(attachment->Height, fitted.height) << c.width << "x" << c.height;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole base64 strings.
    EXPECT_TRUE(attachment->DataURL == expected) << c.width << "x" << c.height;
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
