// The inflater against zlib: the streams zlib writes with every setting,
// and ones written by hand for what zlib never writes (the farthest
// distances, empty stored blocks), inflate to the bytes deflated, whole and
// through windows of every size pulled in pieces of every size.
#include "images/inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "support/deflate_streams.h"
#include "support/image_fixtures.h"

namespace tolvo {
namespace {

using byteString = std::vector<std::uint8_t>;

byteString randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  byteString made(size);
  // The low byte of each number is kept. Such data hardly compresses, which leads the stream
  // towards literals and stored blocks.
  for (auto& byte : made) byte = static_cast<std::uint8_t>(random());
  return made;
}

byteString runsOfBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  byteString made;
  while (made.size() < size) made.insert(made.end(), 1 + random() % 300, static_cast<std::uint8_t>(random() % 4));
  // The last run may pass the size and is cut here. Runs of 1 to 300 equal bytes go beyond 258,
  // the longest match, so some need more than one match at distance 1.
  made.resize(size);
  return made;
}

byteString wordsOfText(std::size_t size, unsigned seed) {
  static const char* const words[] = {"the ", "image ", "data ", "inflates ", "window ", "chunk ", "\n", "of ", "a "};
  std::mt19937 random(seed);
  byteString made;
  while (made.size() < size) {
    // The few short words come back at varying distances, which gives many matches of moderate
    // length, unlike the long runs of runsOfBytes.
    const std::string word = words[random() % std::size(words)];
    made.insert(made.end(), word.begin(), word.end());
  }
  made.resize(size);
  return made;
}

// Scanlines of a screenshot-like picture as a PNG holds them: a filter
// byte (none or sub), then RGBA.
byteString pictureRows(std::size_t size, unsigned seed) {
  // The picture is made once and shared by later calls, as building 1280 x 720 pixels for each of
  // the many streams would dominate the test.
  static const test::testPicture picture = test::screenshotLike(1280, 720);
  byteString made;
  for (int y = 0; made.size() < size; ++y) {
    // The seed decides which rows are filtered: with seed 3 row 0 is sub and row 1 is none, with
    // an even seed the other way round. A row takes 1 + 5120 bytes, so 300000 bytes are 59 rows,
    // the last one cut.
    const bool sub = (y + static_cast<int>(seed)) % 2 == 1;
    const std::uint8_t* row = picture.at(0, y % picture.height);
    made.push_back(sub ? 1 : 0);
    // Sub stores the difference from the same channel one pixel, or 4 bytes, to the left, modulo
    // 256: 10 after 20 is stored as 246. The first pixel has no left neighbour and is stored as it
    // is.
    for (int i = 0; i < picture.width * 4; ++i)
      made.push_back(static_cast<std::uint8_t>(row[i] - (sub && i >= 4 ? row[i - 4] : 0)));
  }
  made.resize(size);
  return made;
}

// A view, not a copy: the vector must outlive it. It is there so that first and subspan can be
// used on the expected bytes.
std::span<const std::uint8_t> spanOf(const byteString& bytes) { return bytes; }

// The stream inflated whole into exactly `size` bytes.
Result<byteString> inflatedWhole(const byteString& stream, std::size_t size) {
  // The size of the buffer is what tells the inflater how many bytes to expect, so it is set
  // before the call and not grown to fit.
  byteString out(size);
  if (Status done = inflateWhole(stream, out); !done) return done.error();
  return out;
}

// The stream inflated through a window of `chunk`, pulled in pieces of the
// sizes of `pulls` in turn (0, or more than the chunk: the chunk), then
// finished.
Result<byteString> inflatedInPieces(const byteString& stream, std::size_t size, std::size_t chunk,
                                    const std::vector<std::size_t>& pulls) {
  auto inflater = windowedInflater::open(stream, size, chunk);
  if (!inflater) return inflater.error();
  byteString out;
  // The pulls are taken in turn until the size is reached, so `pulls` must not be empty unless no
  // bytes are expected. With {1000, 1, 32769, 5} the fifth pull is 1000 again.
  for (std::size_t turn = 0; out.size() < size; ++turn) {
    const std::size_t wanted = pulls[turn % pulls.size()] == 0 ? chunk : std::min(pulls[turn % pulls.size()], chunk);
    // The last pull is trimmed to what remains, because asking for more than the expected bytes is
    // an error in itself: 2000 bytes in pulls of 1201 are taken as 1201 and 799.
    auto piece = inflater->pull(std::min(wanted, size - out.size()));
    if (!piece) return piece.error();
    out.insert(out.end(), piece->begin(), piece->end());
  }
  // Having all the bytes does not yet show that the stream ends there. Finishing checks this, and
  // for a size of 0 it is the only call that decodes.
  if (Status ended = inflater->finish(); !ended) return ended.error();
  return out;
}

struct dataKind {
  const char* name;
  byteString (*make)(std::size_t, unsigned);
};
const dataKind dataKinds[] = {
    {"random", randomBytes}, {"runs", runsOfBytes}, {"text", wordsOfText}, {"picture rows", pictureRows}};

// Windows and pulls the table below goes through in turn.
struct windowing {
  std::size_t chunk;
  std::vector<std::size_t> pulls;
};
// The chunks lie on both sides of deflate's 32 KiB of history, with 32769 just above it and 1 as
// the smallest allowed. The mixed pulls of 32769 let a full chunk be asked for while the position
// is in the middle of one.
const windowing windowings[] = {
    {65536, {1}}, {65536, {7}}, {262144, {1201}}, {300000, {0}}, {32769, {1000, 1, 32769, 5}}, {1, {1}},
};

TEST(Inflater, ZlibStreamsOfEverySettingInflateToTheirBytes) {
  std::vector<test::deflateSettings> settings;
  for (int level = 0; level <= 9; ++level) settings.push_back({.level = level});
  for (const int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
    for (const int level : {1, 6, 9}) settings.push_back({.level = level, .strategy = strategy});
  for (int windowBits = 8; windowBits <= 15; ++windowBits) settings.push_back({.level = 9, .windowBits = windowBits});
  for (const int memLevel : {1, 9}) settings.push_back({.memLevel = memLevel});
  // Many blocks, with the empty stored block of each flush between them,
  // and the empty final fixed block zlib ends such a stream with.
  settings.push_back({.level = 6, .flushEvery = 1000});
  settings.push_back({.level = 0, .flushEvery = 65536});

  // 257 to 259 lie around the longest match of 258 bytes, 32768 is the farthest distance, and
  // 65535 and 65536 lie around the most a stored block can hold.
  const std::size_t sizes[] = {0, 1, 257, 258, 259, 32768, 65535, 65536, 100000};
  std::size_t round = 0;
  for (const test::deflateSettings& setting : settings) {
    for (const dataKind& kind : dataKinds) {
      for (const std::size_t size : sizes) {
        // The windowings rotate and do not multiply the table: 34 settings, 4 kinds and 9 sizes
        // make 1224 streams, each paired with one of the six. The round also seeds the data, so
        // neighbouring streams differ.
        const windowing& window = windowings[round++ % std::size(windowings)];
        const byteString data = kind.make(size, static_cast<unsigned>(round));
        const byteString stream = test::zlibDeflate(data, setting);
        SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(size) + " bytes, level " +
                     std::to_string(setting.level) + ", strategy " + std::to_string(setting.strategy) +
                     ", window bits " + std::to_string(setting.windowBits) + ", memory level " +
                     std::to_string(setting.memLevel) + ", flushes every " + std::to_string(setting.flushEvery));
        const auto whole = inflatedWhole(stream, size);
        ASSERT_TRUE(whole) << whole.error().message;
        EXPECT_TRUE(*whole == data);
        if (window.chunk == 1 && size > 259) continue;  // a 32 KiB slide at every byte: small sizes only
        const auto pieces = inflatedInPieces(stream, size, window.chunk, window.pulls);
        ASSERT_TRUE(pieces) << pieces.error().message << " (chunk " << window.chunk << ")";
        EXPECT_TRUE(*pieces == data) << "chunk " << window.chunk;
      }
    }
  }
}

TEST(Inflater, WindowsOfEverySizePulledInPiecesOfEverySizeGiveTheWholeBytes) {
  const byteString data = pictureRows(300000, 3);
  const byteString stream = test::zlibDeflate(data);
  std::mt19937 random(5);
  for (const std::size_t chunk :
       {std::size_t{7}, std::size_t{4096}, std::size_t{32767}, std::size_t{32768}, std::size_t{32769},
        std::size_t{65536}, std::size_t{262144}, std::size_t{300000}, std::size_t{300001}}) {
    // The empty last entry is filled just below with 50 random pulls of 1 up to the chunk. The 0
    // stands for a whole chunk, and 1201 is capped at the chunk when that is 7.
    std::vector<std::vector<std::size_t>> pullings = {{1}, {7}, {1201}, {0}, {}};
    for (int i = 0; i < 50; ++i) pullings.back().push_back(1 + random() % chunk);
    for (const auto& pulls : pullings) {
      if (chunk < 4096 && pulls.size() == 1 && pulls[0] == 1) continue;  // 300,000 slides
      const auto pieces = inflatedInPieces(stream, data.size(), chunk, pulls);
      ASSERT_TRUE(pieces) << pieces.error().message << " (chunk " << chunk << ")";
      EXPECT_TRUE(*pieces == data) << "chunk " << chunk << ", first pull " << pulls[0];
    }
  }
}

// A stream of fixed blocks: `history` as literals, then `matches` (length,
// distance) after them; and the bytes it stands for.
struct handWritten {
  byteString stream, bytes;
};
handWritten fixedStream(const byteString& history, const std::vector<std::pair<unsigned, unsigned>>& matches) {
  test::deflateWriter writer;
  writer.blockHeader(true, 1);
  for (const std::uint8_t byte : history) writer.fixedSymbol(byte);
  byteString bytes = history;
  // The stream and the expected bytes are built side by side. Copying one byte at a time makes
  // overlapping matches repeat: after "xy", length 5 at distance 2 adds "xyxyx". A distance may
  // not exceed the bytes already there.
  for (const auto& [length, distance] : matches) {
    writer.fixedMatch(length, distance);
    for (unsigned i = 0; i < length; ++i) bytes.push_back(bytes[bytes.size() - distance]);
  }
  writer.fixedSymbol(256);
  writer.bits(0, 32);  // where the zlib trailer would be
  return {writer.bytes(), bytes};
}

TEST(Inflater, MatchesOfEveryDistanceAndLengthCopyTheirBytes) {
  // The distances lie around 8 and 16, where copying by words begins to overlap its own output,
  // and end at 32768, the farthest that deflate can express.
  for (const unsigned distance : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 32767u, 32768u}) {
    std::vector<std::pair<unsigned, unsigned>> matches;
    // The steps of 17 run from 3 to exactly 258, so both ends of the allowed range are met, with
    // 14 lengths between them.
    for (unsigned length = 3; length <= 258; length += 17) matches.push_back({length, distance});
    matches.push_back({258, distance});
    matches.push_back({3, distance});
    // Long runs at the same distance, which the word copies overlap.
    for (int i = 0; i < 40; ++i) matches.push_back({258, distance});
    // The history is just as long as the distance, so the first match begins at the very first
    // byte. With the matches' 12669 bytes after it, distance 32768 gives 45437 bytes, and the
    // smaller windows must keep the full history across a slide.
    const handWritten written = fixedStream(randomBytes(distance, distance), matches);
    SCOPED_TRACE("distance " + std::to_string(distance));
    const auto whole = inflatedWhole(written.stream, written.bytes.size());
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_TRUE(*whole == written.bytes);
    for (const windowing& window : windowings) {
      if (window.chunk == 1) continue;
      const auto pieces = inflatedInPieces(written.stream, written.bytes.size(), window.chunk, window.pulls);
      ASSERT_TRUE(pieces) << pieces.error().message;
      EXPECT_TRUE(*pieces == written.bytes) << "chunk " << window.chunk;
    }
  }
}

TEST(Inflater, StoredBlocksOfNoneAndOfTheMostBytesAndAnEmptyFinalFixedBlock) {
  // 65535 is the most that the 16-bit length of a stored block can say.
  const byteString most = randomBytes(65535, 9);
  test::deflateWriter writer;
  writer.storedBlock(false, {});
  writer.storedBlock(false, most);
  writer.storedBlock(false, {});
  writer.blockHeader(true, 1);
  writer.fixedSymbol(256);
  // No trailer is added, so the end of the final block is the end of the input. The inflater may
  // not depend on having bytes to read ahead into.
  const byteString stream = writer.bytes();
  EXPECT_TRUE(inflatedWhole(stream, most.size()).value() == most);
  // A chunk of 4096 splits the stored block over many windows, while the 65535 below takes it in
  // one, so both a resumed and an undivided copy are covered.
  EXPECT_TRUE(inflatedInPieces(stream, most.size(), 4096, {1000}).value() == most);
  EXPECT_TRUE(inflatedInPieces(stream, most.size(), 65535, {0}).value() == most);

  // A stream of one empty final block of either kind holds nothing.
  test::deflateWriter stored;
  stored.storedBlock(true, {});
  EXPECT_TRUE(inflatedWhole(stored.bytes(), 0));
  test::deflateWriter fixed;
  fixed.blockHeader(true, 1);
  fixed.fixedSymbol(256);
  EXPECT_TRUE(inflatedWhole(fixed.bytes(), 0));
  // With no bytes expected there is no pull, and finishing alone has to read the empty block and
  // accept it.
  EXPECT_TRUE(inflatedInPieces(fixed.bytes(), 0, 1, {1}));
}

TEST(Inflater, TheBytesAfterTheFinalBlockAreNotRead) {
  const byteString data = wordsOfText(5000, 1);
  byteString stream = test::zlibDeflate(data);
  // Random bytes would most likely decode to damage if the inflater went on past the final block,
  // so success shows that it stopped.
  const byteString trailing = randomBytes(100, 2);
  stream.insert(stream.end(), trailing.begin(), trailing.end());
  EXPECT_TRUE(inflatedWhole(stream, data.size()).value() == data);
  EXPECT_TRUE(inflatedInPieces(stream, data.size(), 1024, {100}).value() == data);
}

TEST(Inflater, AStreamOfOtherThanTheBytesExpectedIsRefusedEitherWay) {
  const byteString data = wordsOfText(70000, 4);
  const byteString stream = test::zlibDeflate(data);
  // The small chunk meets the wrong length after many windows, the large one holds all 70000 bytes
  // at once. Both have to give the message that inflating whole gives.
  for (const std::size_t chunk : {std::size_t{1000}, std::size_t{100000}}) {
    EXPECT_EQ(inflatedWhole(stream, data.size() - 1).error().message, "PNG image data is longer than the picture");
    EXPECT_EQ(inflatedInPieces(stream, data.size() - 1, chunk, {0}).error().message,
              "PNG image data is longer than the picture");
    // The stream itself is sound and gives all its bytes. The one byte still missing when the
    // final block ends is what makes it an early end.
    EXPECT_EQ(inflatedWhole(stream, data.size() + 1).error().message, "PNG image data ends early");
    EXPECT_EQ(inflatedInPieces(stream, data.size() + 1, chunk, {0}).error().message, "PNG image data ends early");
  }
  EXPECT_EQ(inflatedWhole(stream, 0).error().message, "PNG image data is longer than the picture");
}

TEST(Inflater, AWindowTakesChunksAndPullsWithinItsLimits) {
  const byteString data = wordsOfText(2000, 6);
  const byteString stream = test::zlibDeflate(data);
  // The limits are inclusive, from 1 to maxChunkBytes, and are checked at opening, before anything
  // is decoded.
  EXPECT_FALSE(windowedInflater::open(stream, data.size(), 0));
  EXPECT_TRUE(windowedInflater::open(stream, data.size(), 1));
  EXPECT_TRUE(windowedInflater::open(stream, data.size(), windowedInflater::maxChunkBytes));
  EXPECT_FALSE(windowedInflater::open(stream, data.size(), windowedInflater::maxChunkBytes + 1));

  auto inflater = windowedInflater::open(stream, data.size(), 500);
  ASSERT_TRUE(inflater);
  // A refused pull takes nothing: the first 500 bytes are still the next ones handed out below. A
  // pull of 0 is valid and does not move the position either.
  EXPECT_EQ(inflater->pull(501).error().message, "inflating: a pull of more than the chunk");
  EXPECT_EQ(inflater->pull(0)->size(), 0u);
  EXPECT_TRUE(std::ranges::equal(inflater->pull(500).value(), spanOf(data).first(500)));
  // One byte less than the chunk puts the following pulls of 500 out of step with it. After them
  // 500 + 499 + 500 + 500 = 1999 bytes are taken and a single one remains.
  EXPECT_TRUE(std::ranges::equal(inflater->pull(499).value(), spanOf(data).subspan(500, 499)));
  EXPECT_EQ(inflater->pull(500)->size(), 500u);
  EXPECT_EQ(inflater->pull(500)->size(), 500u);
  // Two bytes are refused outright, not answered with the one that is left, and that byte can
  // still be pulled afterwards.
  EXPECT_EQ(inflater->pull(2).error().message, "inflating: a pull past the bytes expected");
  EXPECT_TRUE(std::ranges::equal(inflater->pull(1).value(), spanOf(data).subspan(1999, 1)));
  EXPECT_EQ(inflater->pull(1).error().message, "inflating: a pull past the bytes expected");
  EXPECT_TRUE(inflater->finish());
  // After finishing even a pull of 0 is an error, although it was accepted while the stream was
  // open.
  EXPECT_EQ(inflater->pull(0).error().message, "inflating: a pull after the end");

  // Finishing decodes the bytes not pulled and checks the end.
  auto unpulled = windowedInflater::open(stream, data.size(), 7);
  ASSERT_TRUE(unpulled);
  EXPECT_EQ(unpulled->pull(7)->size(), 7u);
  // One chunk of 7 was pulled, so finishing has 1993 bytes left to decode and drop, across many
  // slides of the window, before it can check the end.
  EXPECT_TRUE(unpulled->finish());
  auto longer = windowedInflater::open(stream, data.size() - 1, 7);
  ASSERT_TRUE(longer);
  // Nothing was pulled here, so the surplus byte is found by finishing itself and gives the
  // message that pulling all the bytes first would lead to.
  EXPECT_EQ(longer->finish().error().message, "PNG image data is longer than the picture");
}

}  // namespace
}  // namespace tolvo
