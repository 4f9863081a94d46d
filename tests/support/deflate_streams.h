#pragma once
// Deflate streams for the inflater's tests and benchmarks: zlib's, made
// with any of its settings, and hand-written ones bit by bit, for what zlib
// never writes (the farthest distances, faults of every kind).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvo::test {

struct deflateSettings {
  int level = 6;
  int strategy = 0;  // Z_DEFAULT_STRATEGY; Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED
  int windowBits = 15;
  int memLevel = 8;
  std::size_t flushEvery = 0;  // a sync flush (an empty stored block) after every this many bytes; 0: none
};

// zlib's raw deflate stream of `data` (the zlib header's two bytes left
// out), followed by the four bytes of its Adler-32, as a PNG's image data
// has it.
std::vector<std::uint8_t> zlibDeflate(std::span<const std::uint8_t> data, const deflateSettings& settings = {});

// zlib's inflating of a raw deflate stream into at most `limit` bytes:
// nothing when zlib refuses it, finds it cut short or it holds more.
std::optional<std::vector<std::uint8_t>> zlibInflate(std::span<const std::uint8_t> stream, std::size_t limit);

// The raw deflate stream of a PNG file's image data (its IDAT chunks
// joined, after the zlib header).
std::vector<std::uint8_t> pngImageStream(const std::string& png);

// Writes a deflate stream, its bits from the low end of each byte.
class deflateWriter {
 public:
  void bits(unsigned value, unsigned count);
  // A Huffman codeword, its first bit the code's top one.
  void codeword(unsigned code, unsigned length);
  void blockHeader(bool final, unsigned type);
  // A whole stored block: header, LEN, NLEN (its complement unless told)
  // and the bytes.
  void storedBlock(bool final, std::span<const std::uint8_t> bytes, std::optional<unsigned> complement = {});

  // Symbols of the fixed code (block type 1): literal/length 0-287 and
  // distance 0-31.
  void fixedSymbol(unsigned symbol);
  void fixedDistanceSymbol(unsigned symbol);
  // A match in the fixed code, its symbols and extra bits chosen for it.
  void fixedMatch(unsigned length, unsigned distance);

  // The bytes so far, the last one padded with zero bits.
  std::vector<std::uint8_t> bytes() const;

 private:
  std::vector<std::uint8_t> bytes_;
  unsigned bitCount_ = 0;
};

// The codewords of the canonical code of `lengths` (0 for a symbol not
// used), each as the number its bits spell from the first.
std::vector<unsigned> canonicalCodes(std::span<const std::uint8_t> lengths);

}  // namespace tolvo::test
