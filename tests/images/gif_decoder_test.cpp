// The GIF decoder against giflib, the library it replaced: files from
// giflib's encoder in every layout, hand-made LZW data for what encoders
// rarely or never write, and damaged files. Where giflib decodes, the pixels
// are the same; where it fails, so does the decoder; the one exception (a
// code not yet in the table) is named.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "images/image_decoder.h"
#include "images/row_sink.h"
#include "support/giflib_first_frame.h"
#include "support/image_fixtures.h"
#include "support/vector_levels.h"

namespace tolvo {
namespace {

// Codes packed the way a decoder reads them: least significant bit first,
// each code one bit wider once the table's next entry needs it, up to 12.
// Keeps the table's string lengths, so that it knows how many indexes the
// codes stand for.
class lzwCodeWriter {
 public:
  explicit lzwCodeWriter(int minimumCodeSize) : clear_(1 << minimumCodeSize), first_(minimumCodeSize + 1) { restart(); }

  int clear() const { return clear_; }
  int end() const { return clear_ + 1; }
  int defined() const { return defined_; }  // the next entry's code
  long indexes() const { return indexes_; }

  lzwCodeWriter& code(int value) {
    put(value);
    if (value == clear_) {
      restart();
      return *this;
    }
    if (value == end()) return *this;
    const bool known = value < defined_;
    if (previous_ >= 0 && defined_ < 4096) lengths_[static_cast<std::size_t>(defined_++)] = length(previous_) + 1;
    if (defined_ >= (1 << bits_) && bits_ < 12) ++bits_;
    if (known || value == defined_ - 1) indexes_ += length(value);
    previous_ = value;
    return *this;
  }
  lzwCodeWriter& literals(int value, int count) {
    for (int i = 0; i < count; ++i) code(value);
    return *this;
  }
  // Literals of `value` until the indexes fill whole rows of `width`.
  lzwCodeWriter& fillRows(int width, int value = 0) {
    while (indexes_ % width != 0) code(value);
    return *this;
  }
  std::string payload() const {
    std::string bytes = bytes_;
    if (bitCount_ > 0) bytes.push_back(static_cast<char>(pending_));
    return bytes;
  }

 private:
  void restart() {
    bits_ = first_;
    defined_ = clear_ + 2;
    previous_ = -1;
  }
  int length(int value) const { return value < clear_ ? 1 : lengths_[static_cast<std::size_t>(value)]; }
  void put(int value) {
    pending_ |= static_cast<std::uint32_t>(value) << bitCount_;
    bitCount_ += bits_;
    while (bitCount_ >= 8) {
      bytes_.push_back(static_cast<char>(pending_ & 0xff));
      pending_ >>= 8;
      bitCount_ -= 8;
    }
  }

  int clear_, first_;
  int bits_ = 0, defined_ = 0, previous_ = -1;
  long indexes_ = 0;
  std::vector<int> lengths_ = std::vector<int>(4096, 0);
  std::string bytes_;
  std::uint32_t pending_ = 0;
  int bitCount_ = 0;
};

// Keeps the rows a decoder hands on (in its own form, at most RGBA's
// bytes), checking the sink's rules as it goes: rows asked for in order,
// each once, never more than rowsAheadOfDone past those reported done, and
// done rows only ever more.
class checkedGifRows final : public rowSink {
 public:
  explicit checkedGifRows(pixelSize size) : image_(size.width, size.height) {}

  std::uint8_t* rowAt(int y) override {
    EXPECT_EQ(y, asked_++);
    EXPECT_LE(y, done_ + rowsAheadOfDone);
    return image_.row(y);
  }
  void rowsDone(int rows) override {
    EXPECT_GT(rows, done_);
    EXPECT_LE(rows, asked_);
    done_ = rows;
    ++reports_;
  }
  int done() const { return done_; }
  int reports() const { return reports_; }
  // The rows in RGBA, as the decoder's finishRow turns them.
  rgbaImage take(const imageDecoder& decoder, const imageRegion& region) {
    std::vector<std::uint8_t> rgba(image_.stride());
    for (int y = 0; y < image_.height(); ++y)
      std::memmove(image_.row(y), decoder.finishRow(region, image_.row(y), rgba.data()), image_.stride());
    return std::move(image_);
  }

 private:
  rgbaImage image_;
  int asked_ = 0, done_ = 0, reports_ = 0;
};

struct ownGifRows {
  rgbaImage image;
  int reports = 0;  // how often rows were reported done
};

// The region's rows (the whole picture by default) as the decoder hands
// them on; all of them once it succeeds.
Result<ownGifRows> decodeOwnGifRows(const std::string& file, std::optional<imageRegion> region = {}) {
  auto decoder = openImageDecoder(test::fileBytes(file));
  if (!decoder) return decoder.error();
  const pixelSize size = (*decoder)->size();
  if (Status fits = checkPictureSize(size); !fits) return fits.error();
  const imageRegion area = region.value_or(imageRegion{0, 0, size.width, size.height});
  checkedGifRows rows({static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top)});
  if (Status status = (*decoder)->decode(area, rows); !status) return status.error();
  EXPECT_EQ(rows.done(), area.bottom - area.top);
  return ownGifRows{rows.take(**decoder, area), rows.reports()};
}

Result<rgbaImage> decodeOwnGif(const std::string& file) {
  auto decoded = decodeOwnGifRows(file);
  if (!decoded) return decoded.error();
  return std::move(decoded->image);
}

std::string outcomeText(const Result<rgbaImage>& result) {
  if (!result) return "failed: " + result.error().message;
  return "decoded " + std::to_string(result->width()) + "x" + std::to_string(result->height());
}

// Both decoders agree: both fail, or both give the same pixels.
void expectAsGiflib(const std::string& file, const std::string& label) {
  const auto ours = decodeOwnGif(file);
  const auto theirs = test::giflibFirstFrame(test::fileBytes(file));
  ASSERT_EQ(ours.ok(), theirs.ok()) << label << ": ours " << outcomeText(ours) << ", giflib " << outcomeText(theirs);
  if (!ours) return;
  ASSERT_EQ(ours->width(), theirs->width()) << label;
  ASSERT_EQ(ours->height(), theirs->height()) << label;
  for (int y = 0; y < ours->height(); ++y)
    ASSERT_EQ(std::memcmp(ours->row(y), theirs->row(y), ours->stride()), 0) << label << ": row " << y;
}

// A region of the picture comes out as the same region of giflib's.
void expectRegionAsGiflib(const std::string& file, const imageRegion& region, const std::string& label) {
  const auto ours = decodeOwnGifRows(file, region);
  const auto theirs = test::giflibFirstFrame(test::fileBytes(file));
  ASSERT_TRUE(ours.ok() && theirs.ok()) << label << ": ours " << (ours ? "decoded" : ours.error().message);
  const auto bytes = static_cast<std::size_t>(region.right - region.left) * 4;
  for (int y = 0; y < ours->image.height(); ++y)
    ASSERT_EQ(std::memcmp(ours->image.row(y), theirs->row(static_cast<int>(region.top) + y) + region.left * 4, bytes),
              0)
        << label << ": region row " << y;
}

// Indexes that vary along and across rows and repeat, so that the encoder
// makes strings of many lengths.
std::vector<std::uint8_t> patternIndexes(int width, int height, int colours, int seed) {
  std::vector<std::uint8_t> indexes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      indexes.push_back(static_cast<std::uint8_t>(((x / (1 + seed % 3)) * 7 + y * seed + (x * y) % 5) % colours));
  return indexes;
}

std::vector<std::uint8_t> paletteOf(int entries, int seed) {
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < entries * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 29 + seed * 13));
  return rgb;
}

TEST(GifDecoder, EncodedFilesInEveryLayoutDecodeAsGiflibDoes) {
  struct layout {
    const char* name;
    int screenWidth, screenHeight;
    int left, top, width, height;
    bool interlaced;
  };
  const layout layouts[] = {
      {"whole screen", 37, 23, 0, 0, 37, 23, false},
      {"interlaced", 37, 23, 0, 0, 37, 23, true},
      {"smaller frame, offset", 40, 30, 5, 7, 17, 11, false},
      {"interlaced frame, offset", 40, 30, 3, 2, 9, 19, true},
      {"past the screen's edges", 20, 10, 12, 4, 15, 9, false},
      {"interlaced past the bottom", 20, 10, 0, 3, 6, 13, true},
      {"one row", 301, 1, 0, 0, 301, 1, false},
      {"one column", 1, 97, 0, 0, 1, 97, false},
      {"one column interlaced", 1, 97, 0, 0, 1, 97, true},
      {"one pixel", 1, 1, 0, 0, 1, 1, true},
      {"interlaced, each pass short", 3, 5, 0, 0, 3, 5, true},
      {"no screen size", 0, 0, 2, 2, 13, 7, false},
  };
  int seed = 1;
  for (const layout& l : layouts) {
    for (const int colours : {2, 4, 8, 16, 32, 64, 128, 256}) {
      for (const bool local : {false, true}) {
        for (const int transparent : {-1, 0, colours - 1}) {
          test::gifFrame frame{.left = l.left,
                               .top = l.top,
                               .width = l.width,
                               .height = l.height,
                               .indexes = patternIndexes(l.width, l.height, colours, ++seed),
                               .transparentIndex = transparent,
                               .interlaced = l.interlaced};
          if (local) frame.localPaletteRGB = paletteOf(colours, seed);
          // A global palette of another size, so that the wrong one shows.
          const std::vector<std::uint8_t> global = local ? paletteOf(colours == 2 ? 4 : 2, 99) : paletteOf(colours, 7);
          const std::string label = std::string(l.name) + ", " + std::to_string(colours) + " colours" +
                                    (local ? " local" : " global") + ", transparent " + std::to_string(transparent);
          const std::string file = test::encodeGif(l.screenWidth, l.screenHeight, global, {frame});
          expectAsGiflib(file, label);
          EXPECT_TRUE(decodeOwnGif(file).ok()) << label;
          const int shown = std::min(l.width, l.screenWidth ? l.screenWidth - l.left : l.width);
          const int shownRows = std::min(l.height, l.screenHeight ? l.screenHeight - l.top : l.height);
          if (shown > 2 && shownRows > 2)
            expectRegionAsGiflib(file, {1, 1, shown - 1, shownRows - 1}, label + ", inside");
        }
      }
    }
  }
}

// The colour lookup on every vector path the processor has: rows of a width
// that is no multiple of the widest step, regions starting at odd columns,
// every index of a full palette with one transparent.
TEST(GifDecoder, EveryVectorPathLooksColoursUpAlike) {
  test::gifFrame frame{.left = 0, .top = 0, .width = 333, .height = 9, .indexes = {}, .transparentIndex = 200};
  for (int i = 0; i < 333 * 9; ++i) frame.indexes.push_back(static_cast<std::uint8_t>(i * 7 + i / 333));
  const std::string file = test::encodeGif(333, 9, paletteOf(256, 4), {frame});
  for (const vectorLevel level : test::allVectorLevels) {
    const test::vectorLevelLimit limit(level);
    expectAsGiflib(file, test::vectorLevelName(level));
    for (const int left : {1, 63, 64, 200})
      expectRegionAsGiflib(file, {left, 2, 333, 8}, test::vectorLevelName(level) + " from " + std::to_string(left));
  }
}

// Long runs make long strings, and a frame of some megabytes makes the
// decoder's window of recent output move on under entries defined before.
TEST(GifDecoder, LongStringsInALargeFrame) {
  for (const int run : {9, 60, 700}) {
    const int width = 1499, height = 1201;
    test::gifFrame frame{.left = 0, .top = 0, .width = width, .height = height, .indexes = {}};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        frame.indexes.push_back(static_cast<std::uint8_t>((x / run + y / 7 + (x * y % 97 == 0)) % 16));
    expectAsGiflib(test::encodeGif(width, height, paletteOf(16, run), {frame}), "runs of " + std::to_string(run));
  }
}

// Rows go on as soon as they are final: each row of a frame that is not
// interlaced as it is read, those of an interlaced one as its last pass
// completes them.
TEST(GifDecoder, RowsGoOnAsTheyBecomeFinal) {
  for (const bool interlaced : {false, true}) {
    const test::gifFrame frame{.left = 0,
                               .top = 0,
                               .width = 5,
                               .height = 97,
                               .indexes = patternIndexes(5, 97, 4, 2),
                               .interlaced = interlaced};
    const std::string file = test::encodeGif(5, 97, paletteOf(4, 3), {frame});
    auto whole = decodeOwnGifRows(file);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole->reports, interlaced ? 48 : 97) << interlaced;
    auto middle = decodeOwnGifRows(file, imageRegion{1, 10, 4, 60});
    ASSERT_TRUE(middle.ok()) << middle.error().message;
    EXPECT_EQ(middle->reports, interlaced ? 26 : 50) << interlaced;
    expectRegionAsGiflib(file, {1, 10, 4, 60}, interlaced ? "interlaced" : "not interlaced");
  }
}

TEST(GifDecoder, ALocalPaletteWithoutAGlobalOneAndTransparencyPremultiplied) {
  test::gifFrame frame{.left = 0, .top = 0, .width = 3, .height = 1, .indexes = {0, 1, 2}, .transparentIndex = 1};
  frame.localPaletteRGB = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const std::string file = test::encodeGif(3, 1, {}, {frame});
  expectAsGiflib(file, "local only");
  auto image = decodeOwnGif(file);
  ASSERT_TRUE(image.ok()) << image.error().message;
  const std::vector<std::uint8_t> row(image->row(0), image->row(0) + 12);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{10, 20, 30, 255, 0, 0, 0, 0, 70, 80, 90, 255}));
}

// Hand-made data: the case, the frame's layout and the codes.
struct lzwCase {
  std::string name;
  test::gifLayout layout;
  std::string data;
};

// The frame holds exactly the indexes the codes stand for, in rows of
// `width`.
lzwCase lzwFrame(std::string name, int width, const lzwCodeWriter& codes, int minimumCodeSize, bool end = true) {
  lzwCodeWriter ended = codes;
  if (end) ended.code(ended.end());
  const int height = static_cast<int>(codes.indexes() / width);
  return {std::move(name),
          {.screenWidth = width,
           .screenHeight = height,
           .width = width,
           .height = height,
           .minimumCodeSize = minimumCodeSize},
          test::gifDataBlocks(ended.payload())};
}

std::vector<lzwCase> lzwCases() {
  std::vector<lzwCase> cases;
  for (int size = 2; size <= 8; ++size) {
    lzwCodeWriter codes(size);
    codes.code(codes.clear());
    for (int i = 0; i < 700; ++i) codes.code((i * 5 + i / 9) % codes.clear());
    cases.push_back(lzwFrame("literals, code size " + std::to_string(size), 1, codes, size));
  }
  // giflib reads code sizes 0 and 1 too, which no encoder writes.
  for (const int size : {0, 1}) {
    lzwCodeWriter codes(size);
    codes.code(codes.clear()).literals(0, 3).code(codes.defined()).literals(size, 5).code(codes.defined() - 2);
    cases.push_back(lzwFrame("code size " + std::to_string(size), 1, codes.fillRows(4), size));
  }
  {
    // The entry being defined, again and again: runs that double.
    lzwCodeWriter codes(2);
    codes.code(codes.clear()).code(1);
    for (int i = 0; i < 40; ++i) codes.code(codes.defined());
    codes.code(3).code(codes.defined()).code(codes.defined());
    cases.push_back(lzwFrame("the entry being defined", 13, codes.fillRows(13), 2));
  }
  {
    // No clear code at the start, then clears mid-stream, one right after
    // another and one as the last code.
    lzwCodeWriter codes(3);
    codes.literals(2, 3).code(codes.defined() - 1).code(codes.clear()).literals(5, 2).code(codes.defined() - 1);
    codes.code(codes.clear()).code(codes.clear()).literals(7, 4).code(codes.defined() - 2).fillRows(6);
    codes.code(codes.clear());
    cases.push_back(lzwFrame("clear codes mid-stream", 6, codes, 3));
  }
  for (const bool clearAfter : {false, true}) {
    // Literals fill the table to its 4096th entry; 12-bit codes go on using
    // it unchanged (the deferred clear), then a clear starts over at 9 bits.
    lzwCodeWriter codes(8);
    codes.code(codes.clear());
    for (int i = 0; codes.defined() < 4096; ++i) codes.code((i * 7 + i / 3) & 0xff);
    for (const int code : {4095, 4094, 258, 1000, 17, 4095}) codes.code(code);
    if (clearAfter) codes.code(codes.clear()).literals(9, 300).code(codes.defined() - 1).code(codes.defined());
    cases.push_back(
        lzwFrame(clearAfter ? "a full table, then a clear" : "a full table kept", 64, codes.fillRows(64, 3), 8));
  }
  {
    // Strings longer than a row, and than many rows.
    lzwCodeWriter codes(4);
    codes.code(codes.clear()).code(6).code(6);
    for (int i = 0; i < 120; ++i) codes.code(codes.defined() - 1);
    codes.code(2);
    for (int i = 0; i < 100; ++i) codes.code(codes.defined());
    cases.push_back(lzwFrame("strings across rows", 7, codes.fillRows(7), 4));
  }
  {
    lzwCodeWriter codes(8);
    codes.code(codes.clear()).literals(1, 40);
    cases.push_back(lzwFrame("no end code", 8, codes.fillRows(8), 8, false));
  }
  return cases;
}

TEST(GifDecoder, HandMadeCodesDecodeAsGiflibDoes) {
  for (const lzwCase& c : lzwCases()) {
    ASSERT_GT(c.layout.width * c.layout.height, 0) << c.name;
    const std::string file = test::handMadeGif(c.layout, c.data);
    expectAsGiflib(file, c.name);
    EXPECT_TRUE(decodeOwnGif(file).ok()) << c.name;
  }
}

// Files both decoders refuse, and those both accept although they are not
// quite right.
TEST(GifDecoder, DamagedDataAsGiflibJudgesIt) {
  const test::gifLayout frame{.screenWidth = 8, .screenHeight = 4, .width = 8, .height = 4, .minimumCodeSize = 2};
  lzwCodeWriter whole(2);
  whole.code(whole.clear()).literals(1, 32).code(whole.end());
  lzwCodeWriter early(2);
  early.code(early.clear()).literals(1, 20).code(early.end()).literals(1, 12);
  lzwCodeWriter firstNotLiteral(2);
  firstNotLiteral.code(firstNotLiteral.clear()).code(6).literals(1, 31);
  lzwCodeWriter clearThenEntry(2);
  clearThenEntry.code(clearThenEntry.clear()).literals(1, 9).code(clearThenEntry.clear()).code(7).literals(2, 30);
  const std::string payload = whole.payload();
  test::gifLayout tall = frame;
  tall.height = 40;  // 36 rows below the screen, never read
  test::gifLayout tallInterlaced = tall;
  tallInterlaced.interlaced = true;  // read, as giflib read them
  const struct {
    const char* name;
    std::string file;
    bool decodes;
  } cases[] = {
      {"intact", test::handMadeGif(frame, test::gifDataBlocks(payload)), true},
      {"no trailer",
       test::handMadeGif(
           {.screenWidth = 8, .screenHeight = 4, .width = 8, .height = 4, .minimumCodeSize = 2, .trailer = false},
           test::gifDataBlocks(payload)),
       true},
      {"bytes after the trailer", test::handMadeGif(frame, test::gifDataBlocks(payload)) + "junk", true},
      {"blocks of data after the last pixel", test::handMadeGif(frame, test::gifDataBlocks(payload + "more")), true},
      {"rows below the screen missing", test::handMadeGif(tall, test::gifDataBlocks(payload, false)), true},
      {"interlaced rows below the screen missing", test::handMadeGif(tallInterlaced, test::gifDataBlocks(payload)),
       false},
      {"end code before the last pixel", test::handMadeGif(frame, test::gifDataBlocks(early.payload())), false},
      {"codes end before the last pixel", test::handMadeGif(frame, test::gifDataBlocks(payload.substr(0, 5))), false},
      {"no empty block after the data", test::handMadeGif(frame, test::gifDataBlocks(payload, false)), false},
      {"an empty block inside the data",
       test::handMadeGif(frame, test::gifDataBlocks(payload.substr(0, 3)) + test::gifDataBlocks(payload.substr(3))),
       false},
      {"a block longer than the file", test::handMadeGif(frame, std::string(1, '\xff') + payload), false},
      {"an entry first after the clear", test::handMadeGif(frame, test::gifDataBlocks(firstNotLiteral.payload())),
       false},
      {"an entry first after a later clear", test::handMadeGif(frame, test::gifDataBlocks(clearThenEntry.payload())),
       false},
      {"code size 9",
       test::handMadeGif({.screenWidth = 8, .screenHeight = 4, .width = 8, .height = 4, .minimumCodeSize = 9},
                         test::gifDataBlocks(payload)),
       false},
      {"no colour table",
       test::handMadeGif(
           {.screenWidth = 8, .screenHeight = 4, .width = 8, .height = 4, .paletteEntries = 0, .minimumCodeSize = 2},
           test::gifDataBlocks(payload)),
       false},
  };
  for (const auto& c : cases) {
    expectAsGiflib(c.file, c.name);
    EXPECT_EQ(decodeOwnGif(c.file).ok(), c.decodes) << c.name;
  }
}

// giflib turns a code past the table's next entry into whatever its stale
// entries hold; that is damage, and the decoder refuses it.
TEST(GifDecoder, ACodeNotYetDefinedIsDamage) {
  for (const int ahead : {1, 2, 7}) {
    lzwCodeWriter codes(2);
    codes.code(codes.clear()).literals(1, 3);
    codes.code(codes.defined() + ahead).literals(2, 40).code(codes.end());
    const std::string file =
        test::handMadeGif({.screenWidth = 4, .screenHeight = 2, .width = 4, .height = 2, .minimumCodeSize = 2},
                          test::gifDataBlocks(codes.payload()));
    const auto decoded = decodeOwnGif(file);
    ASSERT_FALSE(decoded.ok()) << ahead;
    EXPECT_EQ(decoded.error().message, "GIF frame: a code not yet defined");
  }
}

TEST(GifDecoder, CutAtEveryByteAsGiflibJudgesIt) {
  std::vector<std::string> files;
  for (const bool interlaced : {false, true}) {
    test::gifFrame frame{.left = 1,
                         .top = 1,
                         .width = 9,
                         .height = 6,
                         .indexes = patternIndexes(9, 6, 4, 3),
                         .transparentIndex = 2,
                         .interlaced = interlaced};
    frame.localPaletteRGB = paletteOf(4, 5);
    test::gifFrame second{.left = 0, .top = 0, .width = 2, .height = 2, .indexes = {0, 1, 1, 0}};
    files.push_back(test::encodeGif(11, 8, paletteOf(8, 1), {frame, second}));
  }
  for (const std::string& file : files) {
    for (std::size_t cut = 0; cut < file.size(); ++cut)
      expectAsGiflib(file.substr(0, cut), "cut at " + std::to_string(cut) + " of " + std::to_string(file.size()));
  }
}

TEST(GifDecoder, ExtensionsBeforeTheFrame) {
  lzwCodeWriter codes(2);
  codes.code(codes.clear()).literals(0, 2).literals(1, 2).code(codes.end());
  const std::string data = test::gifDataBlocks(codes.payload());
  const std::string plain = test::handMadeGif(
      {.screenWidth = 4, .screenHeight = 1, .width = 4, .height = 1, .paletteEntries = 4, .minimumCodeSize = 2}, data);
  const std::size_t frameAt = 13 + 4 * 3;  // the header and the palette
  const auto withBefore = [&](const std::string& records) {
    return plain.substr(0, frameAt) + records + plain.substr(frameAt);
  };
  const std::string transparent1 = std::string("\x21\xf9\x04\x01\0\0\x01\0", 8);
  const struct {
    const char* name;
    std::string records;
  } cases[] = {
      {"a transparent index", transparent1},
      {"the last control wins", transparent1 + std::string("\x21\xf9\x04\x01\0\0\x00\0", 8)},
      {"one saying no transparency", transparent1 + std::string("\x21\xf9\x04\x00\0\0\x01\0", 8)},
      {"a control of another length", std::string("\x21\xf9\x05\x01\0\0\x01\0\0", 9)},
      {"a control with more blocks", std::string("\x21\xf9\x04\x01\0\0\x01\x02xy\0", 11)},
      {"a comment", std::string("\x21\xfe\x03hey\x02yo\0", 10)},
      {"a control cut short", std::string("\x21\xf9\x04\x01\0", 5)},
      {"an unknown record", std::string("\x33", 1)},
      {"the trailer", std::string(";", 1)},
  };
  for (const auto& c : cases) expectAsGiflib(withBefore(c.records), c.name);
  EXPECT_FALSE(decodeOwnGif(withBefore(";")).ok());
}

// A header's claims are checked before anything of their size is allocated;
// the frame's own size counts, however little of it the screen shows.
TEST(GifDecoder, AbsurdSizesAreRefusedBeforeDecoding) {
  const std::string data = test::gifDataBlocks(std::string("\x04\x01", 2));
  const struct {
    const char* name;
    test::gifLayout layout;
    int width, height;  // what opening reports
  } cases[] = {
      {"frame of 65535x65535", {.width = 65535, .height = 65535, .minimumCodeSize = 2}, 65535, 65535},
      {"frame of 65535x65535 on a screen of 1x1",
       {.screenWidth = 1, .screenHeight = 1, .width = 65535, .height = 65535, .minimumCodeSize = 2},
       1,
       1},
      {"frame of 10000x10001 on a screen of 2x2",
       {.screenWidth = 2, .screenHeight = 2, .width = 10000, .height = 10001, .minimumCodeSize = 2},
       2,
       2},
  };
  for (const auto& c : cases) {
    const std::string file = test::handMadeGif(c.layout, data);
    auto decoder = openImageDecoder(test::fileBytes(file));
    ASSERT_TRUE(decoder.ok()) << c.name << ": " << decoder.error().message;
    EXPECT_EQ((*decoder)->size().width, c.width) << c.name;
    EXPECT_EQ((*decoder)->size().height, c.height) << c.name;
    checkedGifRows none({1, 1});
    EXPECT_FALSE((*decoder)->decode({0, 0, 1, 1}, none).ok()) << c.name;
    EXPECT_EQ(none.done(), 0) << c.name;
    expectAsGiflib(file, c.name);
  }
  // Just under the limit, the frame is decoded (and fails on its missing data).
  const std::string under = test::handMadeGif(
      {.screenWidth = 2, .screenHeight = 2, .width = 10000, .height = 10000, .minimumCodeSize = 2}, data);
  const auto decoded = decodeOwnGif(under);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().message, "GIF frame: the data ends before the picture does");
}

}  // namespace
}  // namespace tolvo
