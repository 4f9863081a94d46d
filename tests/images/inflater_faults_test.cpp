// The inflater on broken streams: every fault deflate allows is refused
// with the same error whole and windowed, the codes zlib lets through pass,
// and a stream cut anywhere ends early.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "images/inflater.h"
#include "support/deflate_streams.h"

namespace tolvo {
namespace {

using byteString = std::vector<std::uint8_t>;

// These must match the inflater's messages to the letter: outcomes are compared as text, and
// faultCases and its test also use them to tell refusals from decoded bytes.
const std::string endsEarly = "PNG image data ends early";
const std::string damaged = "PNG image data is damaged";

// What the stream gives when `size` bytes are expected: its bytes, or the
// error's message. Whole and windowed (pulls of 3 through a chunk of 5) must
// agree.
std::string outcomeOf(const byteString& stream, std::size_t size) {
  // The buffer has exactly the expected size, so a stream that gives more or fewer bytes is an
  // error here and does not show as a longer or shorter result.
  byteString whole(size);
  const Status wholeDone = inflateWhole(stream, whole);
  std::string windowed;
  auto inflater = windowedInflater::open(stream, size, 5);
  Status windowDone;
  // The loop stops at the first failed pull and keeps its error. Thirteen bytes are pulled as 3,
  // 3, 3, 3 and 1; since 3 does not divide the chunk of 5, pieces also end and begin inside
  // chunks.
  for (std::size_t at = 0; at < size && windowDone;) {
    auto piece = inflater->pull(std::min<std::size_t>(3, size - at));
    if (!piece) windowDone = piece.error();
    else windowed.append(piece->begin(), piece->end()), at += piece->size();
  }
  // Finishing is tried only after clean pulls, so it cannot replace an earlier error. When no
  // bytes are expected the loop does not run, and this call alone has to find the fault.
  if (windowDone) windowDone = inflater->finish();
  const std::string wholeOutcome = wholeDone ? std::string(whole.begin(), whole.end()) : wholeDone.error().message;
  const std::string windowOutcome = windowDone ? windowed : windowDone.error().message;
  EXPECT_EQ(wholeOutcome, windowOutcome) << "whole and windowed differ";
  return wholeOutcome;
}

// The padding and the four bytes of the zlib trailer after a stream.
byteString ended(test::deflateWriter& writer) {
  // Seven zero bits complete any byte already begun. The trailer then starts wherever that leaves
  // off, at bit 2 after a byte with three bits used. That does no harm, since its made-up value is
  // not checked. Input remaining after the block also keeps a fault from being taken for an early
  // end.
  writer.bits(0, 7);
  writer.bits(0xdeadbeef, 32);
  return writer.bytes();
}

// A dynamic block header with these code lengths, each written as its own
// precode symbol, unless `steps` gives the precode symbols (with their extra
// bits) instead. The precode has 4-bit codewords for 0 to 12 and 5-bit ones
// for 13 to 18, unless `precode` gives other lengths.
struct lengthStep {
  // Symbols 0 to 15 are code lengths themselves and take no extra bits. 16 repeats the previous
  // length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives 11 to 138, so an extra of 127 with
  // symbol 18 means 138 zeros.
  unsigned symbol, extra = 0;
};
using precodeLengths = std::array<std::uint8_t, 19>;
// The lengths make a complete code: 13 codewords of 4 bits fill 13/16 of the code space and 6 of 5
// bits the other 3/16. Changing one entry makes the code incomplete or over-subscribed.
constexpr precodeLengths usualPrecode = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};

void dynamicHeader(test::deflateWriter& writer, unsigned litlenCount, unsigned distanceCount,
                   const std::vector<lengthStep>& steps, const precodeLengths& precode = usualPrecode) {
  writer.blockHeader(true, 2);
  // The counts are stored less their minimum: 258 literal/length codes are written as 1 and one
  // distance code as 0. Five bits have room for more codes than the format allows, which the cases
  // with 287 and 31 rely on.
  writer.bits(litlenCount - 257, 5);
  writer.bits(distanceCount - 1, 5);
  // All 19 precode lengths are written, stored as 19 less the minimum of 4, so no entry is left to
  // be zero by default.
  writer.bits(19 - 4, 4);
  static constexpr std::array<unsigned, 19> order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // Deflate stores the precode lengths in this fixed order, not by symbol. Written in any other
  // order, valid lengths would land on the wrong symbols.
  for (const unsigned symbol : order) writer.bits(precode[symbol], 3);
  const std::vector<unsigned> codes = test::canonicalCodes(precode);
  // With no steps the header ends after the precode, which is enough for the cases whose fault
  // lies in the precode itself.
  for (const lengthStep& step : steps) {
    writer.codeword(codes[step.symbol], precode[step.symbol]);
    if (step.symbol == 16) writer.bits(step.extra, 2);
    if (step.symbol == 17) writer.bits(step.extra, 3);
    if (step.symbol == 18) writer.bits(step.extra, 7);
  }
}

std::vector<lengthStep> stepsOf(const byteString& lengths) {
  std::vector<lengthStep> steps;
  // Repeats are not used, so a length must be 15 or less to be a symbol of its own. Cases about
  // the repeat symbols write their steps by hand.
  for (const std::uint8_t length : lengths) steps.push_back({length});
  return steps;
}

// A dynamic block of these codes, holding `symbols` (a literal/length
// symbol, then for a length its distance symbol, no extra bits: lengths 3
// to 10 and distances 1 to 4), then the end of the block.
byteString dynamicBlock(const byteString& litlen, const byteString& distance, const std::vector<unsigned>& symbols) {
  test::deflateWriter writer;
  // The two sets of lengths are sent as one list, literal/length codes first. The counts in the
  // header alone tell where the distance codes begin.
  byteString lengths = litlen;
  lengths.insert(lengths.end(), distance.begin(), distance.end());
  dynamicHeader(writer, static_cast<unsigned>(litlen.size()), static_cast<unsigned>(distance.size()), stepsOf(lengths));
  const std::vector<unsigned> litlenCodes = test::canonicalCodes(litlen),
                              distanceCodes = test::canonicalCodes(distance);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    writer.codeword(litlenCodes[symbols[i]], litlen[symbols[i]]);
    // Symbols above 256 are lengths, so the next entry is taken as a distance symbol and skipped
    // by the loop. {'a', 257, 0, 'b'} writes 'a', length 3, distance 1 and 'b', which stands for
    // "aaaab".
    if (symbols[i] > 256) {
      ++i;
      writer.codeword(distanceCodes[symbols[i]], distance[symbols[i]]);
    }
  }
  writer.codeword(litlenCodes[256], litlen[256]);
  return ended(writer);
}

// Lengths for a literal/length code of 'a' and 'b', the end of the block and
// length 3 (symbol 257), all of two bits unless changed.
byteString litlenLengths(std::initializer_list<std::pair<unsigned, std::uint8_t>> changes = {}) {
  byteString lengths(258, 0);
  // Four codewords of two bits fill the code space exactly. Adding 'c' at two bits makes 5/4,
  // over-subscribed; dropping 257 leaves 3/4, incomplete; giving 'c' the place of 256 keeps the
  // code complete but leaves the block without an end.
  lengths['a'] = lengths['b'] = lengths[256] = lengths[257] = 2;
  for (const auto& [symbol, length] : changes) lengths[symbol] = length;
  return lengths;
}

struct faultCase {
  const char* name;
  byteString stream;
  // The bytes expected by the caller. For a fault after some output this counts the bytes before
  // it, and those of a refused match as well, so that a wrong size is not what gets refused.
  std::size_t size;
  std::string outcome;
};

std::vector<faultCase> faultCases() {
  std::vector<faultCase> cases;
  // Literal/length and distance symbols share one list, the latter raised by 1000: {'a', 257,
  // 1001} is the byte 'a', then length 3 at distance symbol 1, which is distance 2.
  const auto fixed = [](const std::vector<unsigned>& symbols) {
    test::deflateWriter writer;
    writer.blockHeader(true, 1);
    for (const unsigned symbol : symbols) {
      if (symbol >= 1000) writer.fixedDistanceSymbol(symbol - 1000);
      else writer.fixedSymbol(symbol);
    }
    writer.fixedSymbol(256);
    return ended(writer);
  };
  {
    test::deflateWriter writer;
    writer.blockHeader(true, 3);
    cases.push_back({"block type 3", ended(writer), 0, damaged});
  }
  {
    test::deflateWriter writer;
    const byteString bytes = {'a', 'b', 'c'};
    // The length 3 should be followed by its complement 0xfffc. 0x1234 takes that place, so the
    // two fields contradict each other while the data itself is whole.
    writer.storedBlock(true, bytes, 0x1234);
    cases.push_back({"stored length and complement differ", ended(writer), 3, damaged});
  }
  // The fixed code assigns codewords to 286 and 287 although no length belongs to them, so
  // decoding the codeword succeeds and the symbol has to be refused afterwards. Distance symbols
  // 30 and 31 below are alike.
  cases.push_back({"literal/length symbol 286", fixed({'a', 286}), 1, damaged});
  cases.push_back({"literal/length symbol 287", fixed({'a', 287}), 1, damaged});
  cases.push_back({"distance symbol 30", fixed({'a', 257, 1030}), 4, damaged});
  cases.push_back({"distance symbol 31", fixed({'a', 257, 1031}), 4, damaged});
  // A match may overlap the bytes it is writing: one 'a' at distance 1 and length 3 gives three
  // more. Distance 2 in the next case reaches before the first byte and is refused.
  cases.push_back({"distance 1 after one byte", fixed({'a', 257, 1000}), 4, "aaaa"});
  cases.push_back({"distance 2 after one byte", fixed({'a', 257, 1001}), 4, damaged});
  cases.push_back({"a match first", fixed({257, 1000}), 3, damaged});

  cases.push_back({"complete dynamic codes", dynamicBlock(litlenLengths(), {1, 1}, {'a', 257, 0, 'b'}), 5, "aaaab"});
  cases.push_back(
      {"over-subscribed literal/length code", dynamicBlock(litlenLengths({{'c', 2}}), {1, 1}, {'a'}), 1, damaged});
  cases.push_back(
      {"incomplete literal/length code", dynamicBlock(litlenLengths({{257, 0}}), {1, 1}, {'a'}), 1, damaged});
  // A lone codeword of one bit fills half the code space, yet it passes: that is the one
  // incomplete code zlib accepts. The three codewords of the case above do not qualify.
  cases.push_back({"a literal/length code of only the end of the block",
                   dynamicBlock(litlenLengths({{'a', 0}, {'b', 0}, {256, 1}, {257, 0}}), {1, 1}, {}), 0, ""});
  cases.push_back(
      {"no end of the block", dynamicBlock(litlenLengths({{256, 0}, {'c', 2}}), {1, 1}, {'a'}), 1, damaged});
  cases.push_back({"a single one-bit distance code", dynamicBlock(litlenLengths(), {1}, {'a', 257, 0}), 4, "aaaa"});
  {
    // The codeword the single distance code leaves unused.
    test::deflateWriter writer;
    const byteString litlen = litlenLengths();
    byteString lengths = litlen;
    lengths.push_back(1);
    dynamicHeader(writer, 258, 1, stepsOf(lengths));
    const std::vector<unsigned> codes = test::canonicalCodes(litlen);
    writer.codeword(codes['a'], 2);
    writer.codeword(codes[257], 2);
    // The single distance code has the codeword 0, so the bit 1 belongs to no symbol. The code is
    // accepted in the header, and the fault appears when this bit is met.
    writer.codeword(1, 1);
    writer.codeword(codes[256], 2);
    cases.push_back({"the unused codeword of a single distance code", ended(writer), 4, damaged});
  }
  // A distance length of 0 means that no distance code exists. This is valid as long as the block
  // holds only literals; the next case adds a match and has nothing to decode its distance with.
  cases.push_back({"no distance codes and only literals", dynamicBlock(litlenLengths(), {0}, {'a', 'b'}), 2, "ab"});
  cases.push_back({"no distance codes and a match", dynamicBlock(litlenLengths(), {0, 0}, {'a', 257, 0}), 4, damaged});
  cases.push_back({"over-subscribed distance code", dynamicBlock(litlenLengths(), {1, 1, 1}, {'a'}), 1, damaged});
  // Two codewords of two bits fill half the space, as a single one of one bit does, but the
  // allowance is for the single codeword alone.
  cases.push_back(
      {"incomplete distance code of two codewords", dynamicBlock(litlenLengths(), {2, 2}, {'a'}), 1, damaged});
  {
    test::deflateWriter writer;
    byteString lengths = litlenLengths();
    // The added lengths are zeros, so the code stays complete and the count of 287, one above the
    // limit of 286, is the fault.
    lengths.resize(287, 0);
    lengths.push_back(1);
    dynamicHeader(writer, 287, 1, stepsOf(lengths));
    cases.push_back({"287 literal/length codes", ended(writer), 0, damaged});
  }
  {
    test::deflateWriter writer;
    byteString lengths = litlenLengths();
    lengths.resize(258 + 31, 5);
    dynamicHeader(writer, 258, 31, stepsOf(lengths));
    cases.push_back({"31 distance codes", ended(writer), 0, damaged});
  }
  {
    test::deflateWriter writer;
    dynamicHeader(writer, 258, 1, {{16, 0}});
    cases.push_back({"a repeat before the first length", ended(writer), 0, damaged});
  }
  {
    // 258 + 1 lengths: 255 zeros, then four of 2 and a repeat of six.
    test::deflateWriter writer;
    // Extras of 127 and 106 give 138 + 117 = 255 zeros. The four lengths of 2 bring the total to
    // 259, all the header announced, so the repeat of 3 + 3 = 6 has no place left.
    dynamicHeader(writer, 258, 1, {{18, 127}, {18, 106}, {2}, {2}, {2}, {2}, {16, 3}});
    cases.push_back({"a repeat past the last length", ended(writer), 0, damaged});
  }
  {
    test::deflateWriter writer;
    precodeLengths oversubscribed{};
    oversubscribed.fill(1);
    dynamicHeader(writer, 257, 1, {}, oversubscribed);
    cases.push_back({"over-subscribed precode", ended(writer), 0, damaged});
  }
  {
    test::deflateWriter writer;
    precodeLengths incomplete = usualPrecode;
    // Without its 5-bit codeword for 18 the precode fills 31/32 of the space. The allowance for a
    // lone codeword does not extend to this.
    incomplete[18] = 0;
    dynamicHeader(writer, 257, 1, {}, incomplete);
    cases.push_back({"incomplete precode", ended(writer), 0, damaged});
  }
  {
    test::deflateWriter writer;
    writer.blockHeader(false, 1);
    writer.fixedSymbol('a');
    writer.fixedSymbol(256);
    // The bytes are taken without the trailer, so nothing follows the block. A block not marked
    // final promises another, and its header is missing even though all the expected output is
    // there.
    cases.push_back({"no final block", writer.bytes(), 1, endsEarly});
  }
  {
    test::deflateWriter writer;
    const byteString bytes(100, 'x');
    writer.storedBlock(true, bytes);
    byteString cut = writer.bytes();
    // The block's header and its two length fields take 5 bytes, so 45 of the 100 announced bytes
    // remain.
    cut.resize(50);
    cases.push_back({"input ending inside a stored block", cut, 100, endsEarly});
  }
  // Even when no bytes are expected a stream needs a final block, so empty input is an early end
  // and not a success.
  cases.push_back({"no input", {}, 0, endsEarly});
  return cases;
}

TEST(InflaterFaults, EveryFaultIsRefusedAndWhatZlibAllowsPasses) {
  for (const faultCase& each : faultCases()) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(outcomeOf(each.stream, each.size), each.outcome);
    // zlib, the reference, agrees on which pass.
    EXPECT_EQ(test::zlibInflate(each.stream, each.size + 1).has_value(),
              each.outcome != damaged && each.outcome != endsEarly);
  }
}

TEST(InflaterFaults, AWindowGivesTheBytesBeforeAFaultThenTheFaultAtEveryPull) {
  // Ten literals, then a match from before the start.
  test::deflateWriter writer;
  writer.blockHeader(true, 1);
  for (int i = 0; i < 10; ++i) writer.fixedSymbol('0' + i);
  // Distance 11 with ten bytes written reaches one byte before the start. The size of 13 given
  // below counts the match's three bytes, so the stream is refused for its distance and not for
  // its length.
  writer.fixedMatch(3, 11);
  writer.fixedSymbol(256);
  const byteString stream = ended(writer);
  auto inflater = windowedInflater::open(stream, 13, 4);
  ASSERT_TRUE(inflater);
  std::string pulled;
  // Two pulls of 4 and one of 2 take exactly the ten good bytes. The last two share a chunk with
  // the broken match, so they have to be handed out even though that chunk cannot be filled.
  for (int i = 0; i < 2; ++i) {
    auto piece = inflater->pull(4);
    ASSERT_TRUE(piece) << piece.error().message;
    pulled.append(piece->begin(), piece->end());
  }
  auto last = inflater->pull(2);
  ASSERT_TRUE(last) << last.error().message;
  pulled.append(last->begin(), last->end());
  EXPECT_EQ(pulled, "0123456789");
  // The error stays: a second pull and the finish report the same damage and do not decode on from
  // the broken place.
  EXPECT_EQ(inflater->pull(1).error().message, damaged);
  EXPECT_EQ(inflater->pull(1).error().message, damaged);
  EXPECT_EQ(inflater->finish().error().message, damaged);

  // Finishing without pulling meets the fault too.
  auto unpulled = windowedInflater::open(stream, 13, 4);
  ASSERT_TRUE(unpulled);
  EXPECT_EQ(unpulled->finish().error().message, damaged);
}

TEST(InflaterFaults, AStreamCutAtAnyByteEndsEarly) {
  std::string text;
  // The changing number keeps the rows from being plain copies of each other, so the compressed
  // streams mix literals with matches and the cuts fall inside both.
  for (int i = 0; text.size() < 3000; ++i) text += "row " + std::to_string(i * i % 97) + " of the picture\n";
  const byteString data(text.begin(), text.end());
  // Level 0 writes stored blocks and Z_FIXED the fixed codes, while the default leaves the choice
  // to zlib, so the cuts fall into differently built blocks.
  for (const test::deflateSettings& settings :
       {test::deflateSettings{.level = 0}, test::deflateSettings{.strategy = Z_FIXED}, test::deflateSettings{}}) {
    byteString stream = test::zlibDeflate(data, settings);
    // The trailer has to go first: the inflater does not read it, so a cut inside it would still
    // inflate to the whole text and break the expectation below.
    stream.resize(stream.size() - 4);  // the trailer
    ASSERT_EQ(outcomeOf(stream, data.size()), text);
    for (std::size_t size = 0; size < stream.size(); ++size) {
      // The cut is copied into a vector of its own, so the bytes after it are truly absent and not
      // merely outside a shorter view. The loop begins at size 0, the empty stream.
      const byteString cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_EQ(outcomeOf(cut, data.size()), endsEarly) << "cut at " << size << " of " << stream.size();
    }
  }
}

}  // namespace
}  // namespace tolvo
