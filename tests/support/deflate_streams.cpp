/*
 * Makes and reads deflate data in two ways that can be held against each other. One part goes
 * through zlib, to compress, to inflate and to pull the compressed image out of a PNG. The other
 * writes a stream bit by bit: every piece, from block header to match, ends in
 * deflateWriter::bits, which appends to one byte vector and keeps the bit position between calls.
 * The writer checks nothing, so a caller can write broken streams and must itself keep the order
 * of header, symbols and end of block.
 */
#include "support/deflate_streams.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tolvo::test {
namespace {

constexpr std::array<unsigned, 29> testLengthBases = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<unsigned, 29> testLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned, 30> testDistanceBases = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

constexpr std::array<unsigned, 30> testDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A length's or a distance's symbol, its extra bits' count and value.
struct symbolWithExtra {
  unsigned symbol, extraBits, extra;
};

// Finds the last base not above `value`; the rest goes into the extra bits. Length 20 stops at
// base 19, index 12, which gives symbol 257 + 12 = 269 with 2 extra bits holding 1. Searching from
// the end gives length 258 its own symbol, 285. `value` must be at least the first base: 3 for a
// length, 1 for a distance.
template <std::size_t N>
symbolWithExtra withExtra(unsigned value, const std::array<unsigned, N>& bases, const std::array<unsigned, N>& extra,
                          unsigned first) {
  std::size_t index = N - 1;
  while (bases[index] > value) --index;
  return {first + static_cast<unsigned>(index), extra[index], value - bases[index]};
}

symbolWithExtra lengthSymbol(unsigned length) { return withExtra(length, testLengthBases, testLengthExtra, 257); }

symbolWithExtra distanceSymbol(unsigned distance) {
  return withExtra(distance, testDistanceBases, testDistanceExtra, 0);
}

}  // namespace

std::vector<std::uint8_t> zlibDeflate(std::span<const std::uint8_t> data, const deflateSettings& settings) {
  z_stream stream{};
  if (deflateInit2(&stream, settings.level, Z_DEFLATED, settings.windowBits, settings.memLevel, settings.strategy) !=
      Z_OK)
    throw std::runtime_error("deflateInit2 refused the settings");
  // The loop below never supplies more output space, so the buffer must hold everything from the
  // start. Each sync flush adds bytes of its own, for which 400 a piece are set aside.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64 +
                                (settings.flushEvery ? (data.size() / settings.flushEvery + 1) * 400 : 0));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  std::size_t at = 0;
  int result = Z_OK;
  do {
    // With flushEvery 4, ten bytes go in as 4, 4 and 2; the last piece is the one sent with
    // Z_FINISH.
    const std::size_t piece = settings.flushEvery ? std::min(settings.flushEvery, data.size() - at) : data.size();
    stream.next_in = const_cast<Bytef*>(data.data() + at);
    stream.avail_in = static_cast<uInt>(piece);
    at += piece;
    result = deflate(&stream, at == data.size() ? Z_FINISH : Z_SYNC_FLUSH);
  } while (result == Z_OK && stream.avail_in == 0 && at < data.size());
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish: " + std::to_string(result));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Positive windowBits make zlib write its two-byte header, dropped here; the Adler-32 at the end
  // stays.
  out.erase(out.begin(), out.begin() + 2);
  return out;
}

std::optional<std::vector<std::uint8_t>> zlibInflate(std::span<const std::uint8_t> stream, std::size_t limit) {
  z_stream inflating{};
  // Negative window bits mean a raw stream: no header is expected, and an Adler-32 after the last
  // block is left unread.
  if (inflateInit2(&inflating, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  // The spare byte tells a stream of exactly `limit` bytes from a longer one, which either fills
  // it or doesn't reach its end.
  std::vector<std::uint8_t> out(limit + 1);
  inflating.next_in = const_cast<Bytef*>(stream.data());
  inflating.avail_in = static_cast<uInt>(stream.size());
  inflating.next_out = out.data();
  inflating.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&inflating, Z_FINISH);
  const std::size_t made = inflating.total_out;
  inflateEnd(&inflating);
  if (result != Z_STREAM_END || made > limit) return std::nullopt;
  out.resize(made);
  return out;
}

std::vector<std::uint8_t> pngImageStream(const std::string& png) {
  std::vector<std::uint8_t> zlibStream;
  // Skips the 8-byte signature. Each chunk has 12 bytes around its data: length, type and
  // checksum.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto* chunk = reinterpret_cast<const std::uint8_t*>(png.data() + at);
    const std::size_t length =
        (std::size_t{chunk[0]} << 24) | (std::size_t{chunk[1]} << 16) | (std::size_t{chunk[2]} << 8) | chunk[3];
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0) zlibStream.insert(zlibStream.end(), chunk + 8, chunk + 8 + length);
    at += 12 + length;
  }
  if (zlibStream.size() < 2) throw std::runtime_error("the PNG has no image data");
  // The zlib header stands once, at the front of the joined data, not in each chunk.
  zlibStream.erase(zlibStream.begin(), zlibStream.begin() + 2);
  return zlibStream;
}

// Lowest bit first, with a new byte begun at every eighth bit. bits(1, 1) and then bits(1, 2), the
// header of a final block in the fixed code, give the byte 3.
void deflateWriter::bits(unsigned value, unsigned count) {
  for (unsigned i = 0; i < count; ++i, ++bitCount_) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (bitCount_ % 8)));
  }
}

void deflateWriter::codeword(unsigned code, unsigned length) {
  // Codewords go in from the top bit, the reverse of bits(), so they are handed over one bit at a
  // time.
  for (unsigned i = length; i-- > 0;) bits((code >> i) & 1, 1);
}

void deflateWriter::blockHeader(bool final, unsigned type) {
  bits(final ? 1 : 0, 1);
  bits(type, 2);
}

void deflateWriter::storedBlock(bool final, std::span<const std::uint8_t> data, std::optional<unsigned> complement) {
  blockHeader(final, 0);
  // Moves on to the next byte boundary, from 3 to 8 for example; the bits passed over are already
  // zero. The length field has 16 bits, so a block holds at most 65535 bytes.
  bitCount_ = (bitCount_ + 7) / 8 * 8;
  const auto length = static_cast<unsigned>(data.size());
  bits(length, 16);
  bits(complement.value_or(~length & 0xffff), 16);
  for (const std::uint8_t byte : data) bits(byte, 8);
}

// The four ranges have codes of 8, 9, 7 and 8 bits. Symbol 65 becomes 0x71 in 8 bits; 256, the end
// of a block, becomes seven zero bits.
void deflateWriter::fixedSymbol(unsigned symbol) {
  if (symbol < 144) return codeword(0x30 + symbol, 8);
  if (symbol < 256) return codeword(0x190 + symbol - 144, 9);
  if (symbol < 280) return codeword(symbol - 256, 7);
  codeword(0xc0 + symbol - 280, 8);
}

void deflateWriter::fixedDistanceSymbol(unsigned symbol) { codeword(symbol, 5); }

void deflateWriter::fixedMatch(unsigned length, unsigned distance) {
  const symbolWithExtra forLength = lengthSymbol(length);
  fixedSymbol(forLength.symbol);
  bits(forLength.extra, forLength.extraBits);
  const symbolWithExtra forDistance = distanceSymbol(distance);
  fixedDistanceSymbol(forDistance.symbol);
  bits(forDistance.extra, forDistance.extraBits);
}

std::vector<std::uint8_t> deflateWriter::bytes() const { return bytes_; }

// Lengths must be at most 15. Shorter codes come first, and symbols of equal length get
// consecutive codes in symbol order: lengths 2, 1, 3, 3 give 2, 0, 6, 7, which are 10, 0, 110 and
// 111 in bits.
std::vector<unsigned> canonicalCodes(std::span<const std::uint8_t> lengths) {
  std::array<unsigned, 16> count{};
  for (const std::uint8_t length : lengths) ++count[length];
  // Unused symbols take no code; counted, they would shift the first code of every length.
  count[0] = 0;
  std::array<unsigned, 16> next{};
  for (unsigned bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<unsigned> codes(lengths.size(), 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol] != 0) codes[symbol] = next[lengths[symbol]]++;
  return codes;
}

}  // namespace tolvo::test
