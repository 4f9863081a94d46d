#pragma once
// The decode tables of a deflate block's Huffman codes. One lookup with the
// next bits of the input gives what a codeword means, a length's or a
// distance's base and extra bits included; codewords longer than the main
// table's index go through a subtable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvo::inflating {

// One entry of a table:
//   bits 0-5    bits to consume: the codeword's and its extra bits' (in
//               six bits, so that a shift by the entry needs no masking)
//   bits 8-11   the codeword's bits (in a subtable: those past the main
//               table's); a subtable link: the subtable's index bits
//   bits 12-15  what the entry is (the flags below; none: a length or a
//               distance)
//   bits 16-31  the literal, the length's or distance's base, the precode's
//               symbol, or the subtable's first entry
using tableEntry = std::uint32_t;
constexpr tableEntry invalidFlag = 1u << 12;  // a codeword no symbol has, or a symbol deflate does not use
constexpr tableEntry subtableFlag = 1u << 13;
constexpr tableEntry endOfBlockFlag = 1u << 14;
constexpr tableEntry literalFlag = 1u << 15;
constexpr tableEntry exceptionalFlags = invalidFlag | subtableFlag | endOfBlockFlag;

constexpr unsigned consumedBits(tableEntry entry) { return entry & 63; }
constexpr unsigned codewordBits(tableEntry entry) { return (entry >> 8) & 0xf; }
constexpr unsigned entryValue(tableEntry entry) { return entry >> 16; }

constexpr unsigned maxCodewordBits = 15;
constexpr unsigned litlenTableBits = 11;
constexpr unsigned distanceTableBits = 8;
constexpr unsigned precodeTableBits = 7;  // the precode's codewords have at most 7 bits

// Room for the main table and the subtables of any code of at most 15-bit
// codewords over the alphabet (with margin; the builder checks it anyway).
using litlenTable = std::array<tableEntry, (1u << litlenTableBits) + 1024>;
using distanceTable = std::array<tableEntry, (1u << distanceTableBits) + 768>;
using precodeTable = std::array<tableEntry, 1u << precodeTableBits>;

// Each builder takes the codeword length of every symbol (0: the symbol is
// not used; at most 15, at most 7 for the precode) and answers false for a
// code zlib refuses: an over-subscribed one, or an incomplete one, except
// that a literal/length or distance code may be a single codeword of one
// bit and a distance code may have none (its codewords are then invalid).
bool buildLitlenTable(std::span<const std::uint8_t> lengths, litlenTable& table);
bool buildDistanceTable(std::span<const std::uint8_t> lengths, distanceTable& table);
bool buildPrecodeTable(std::span<const std::uint8_t> lengths, precodeTable& table);

// The fixed code of block type 1.
void buildFixedTables(litlenTable& litlen, distanceTable& distance);

}  // namespace tolvo::inflating
