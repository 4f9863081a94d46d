#include "images/inflate_tables.h"

#include <algorithm>

namespace tolvo::inflating {
namespace {

constexpr std::array<std::uint16_t, 29> lengthBases = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> lengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distanceBases = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distanceExtraBits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::size_t endOfBlockSymbol = 256;
constexpr std::size_t litlenSymbolsUsed = 286;  // 286 and 287 have fixed codewords but mean nothing
constexpr std::size_t distanceSymbolsUsed = 30;

// An entry for a codeword of `bits` (past the main table's, in a subtable)
// followed by `extra` extra bits.
constexpr tableEntry entryOf(unsigned value, tableEntry flags, unsigned bits, unsigned extra) {
  return (static_cast<tableEntry>(value) << 16) | flags | (bits << 8) | (bits + extra);
}

tableEntry litlenEntry(std::size_t symbol, unsigned bits) {
  if (symbol < endOfBlockSymbol) return entryOf(static_cast<unsigned>(symbol), literalFlag, bits, 0);
  if (symbol == endOfBlockSymbol) return entryOf(0, endOfBlockFlag, bits, 0);
  if (symbol >= litlenSymbolsUsed) return entryOf(0, invalidFlag, bits, 0);
  const std::size_t index = symbol - endOfBlockSymbol - 1;
  return entryOf(lengthBases[index], 0, bits, lengthExtraBits[index]);
}

tableEntry distanceEntry(std::size_t symbol, unsigned bits) {
  if (symbol >= distanceSymbolsUsed) return entryOf(0, invalidFlag, bits, 0);
  return entryOf(distanceBases[symbol], 0, bits, distanceExtraBits[symbol]);
}

tableEntry precodeEntry(std::size_t symbol, unsigned bits) {
  return entryOf(static_cast<unsigned>(symbol), 0, bits, 0);
}

enum class incompleteCodes { refused, oneBitCodewordAllowed, noneAllowedToo };

// Fills `table` for the canonical code of `lengths`, codewords read from
// their first bit on (deflate packs them from the low bit of each byte), so
// an entry is at the bit-reversed codeword, repeated for every value of the
// bits after it.
template <class Entry>
bool buildTable(std::span<const std::uint8_t> lengths, unsigned tableBits, std::span<tableEntry> table,
                incompleteCodes incomplete, Entry entry) {
  std::array<unsigned, maxCodewordBits + 1> count{};
  for (const std::uint8_t length : lengths) ++count[length];
  count[0] = 0;
  int left = 1;
  unsigned longest = 0;
  for (unsigned bits = 1; bits <= maxCodewordBits; ++bits) {
    left = 2 * left - static_cast<int>(count[bits]);
    if (left < 0) return false;  // over-subscribed
    if (count[bits] != 0) longest = bits;
  }
  const std::size_t mainEntries = std::size_t{1} << tableBits;
  if (left > 0) {
    const bool allowed = longest == 0 ? incomplete == incompleteCodes::noneAllowedToo
                                      : longest == 1 && incomplete != incompleteCodes::refused;
    if (!allowed) return false;
    std::fill_n(table.begin(), mainEntries, entryOf(0, invalidFlag, 1, 0));
    if (longest == 0) return true;
  }

  // The symbols in the order of their codewords: by length, then by symbol.
  std::array<unsigned, maxCodewordBits + 2> offsets{};
  for (unsigned bits = 1; bits <= maxCodewordBits; ++bits) offsets[bits + 1] = offsets[bits] + count[bits];
  std::array<std::uint16_t, 288> sorted{};
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol] != 0) sorted[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);

  unsigned reversed = 0;  // the next codeword, bit-reversed; a longer codeword after it starts with the same bits
  std::size_t nextSubtable = mainEntries;
  std::size_t subtableStart = 0;
  unsigned subtableBits = 0;
  unsigned subtablePrefix = ~0u;
  std::size_t symbolIndex = 0;
  for (unsigned bits = 1; bits <= longest; ++bits) {
    for (; count[bits] != 0; --count[bits]) {
      const std::size_t symbol = sorted[symbolIndex++];
      if (bits <= tableBits) {
        const tableEntry made = entry(symbol, bits);
        for (std::size_t at = reversed; at < mainEntries; at += std::size_t{1} << bits) table[at] = made;
      } else {
        const unsigned prefix = reversed & (static_cast<unsigned>(mainEntries) - 1);
        if (prefix != subtablePrefix) {
          // Wide enough for every codeword sharing the prefix: the codes
          // left, this one included, fill it from here on.
          subtableBits = bits - tableBits;
          for (int room = 1 << subtableBits; subtableBits + tableBits < longest; room <<= 1, ++subtableBits) {
            room -= static_cast<int>(count[subtableBits + tableBits]);
            if (room <= 0) break;
          }
          subtableStart = nextSubtable;
          nextSubtable += std::size_t{1} << subtableBits;
          if (nextSubtable > table.size()) return false;
          table[prefix] =
              (static_cast<tableEntry>(subtableStart) << 16) | subtableFlag | (subtableBits << 8) | tableBits;
          subtablePrefix = prefix;
        }
        const tableEntry made = entry(symbol, bits - tableBits);
        for (std::size_t at = reversed >> tableBits; at < (std::size_t{1} << subtableBits);
             at += std::size_t{1} << (bits - tableBits))
          table[subtableStart + at] = made;
      }
      // The next codeword of this length, counted in reverse: the highest
      // clear bit is set and the ones above it cleared.
      unsigned step = 1u << (bits - 1);
      while ((reversed & step) != 0) step >>= 1;
      reversed = step == 0 ? 0 : (reversed & (step - 1)) + step;
    }
  }
  return true;
}

}  // namespace

bool buildLitlenTable(std::span<const std::uint8_t> lengths, litlenTable& table) {
  return buildTable(lengths, litlenTableBits, table, incompleteCodes::oneBitCodewordAllowed, litlenEntry);
}

bool buildDistanceTable(std::span<const std::uint8_t> lengths, distanceTable& table) {
  return buildTable(lengths, distanceTableBits, table, incompleteCodes::noneAllowedToo, distanceEntry);
}

bool buildPrecodeTable(std::span<const std::uint8_t> lengths, precodeTable& table) {
  return buildTable(lengths, precodeTableBits, table, incompleteCodes::refused, precodeEntry);
}

void buildFixedTables(litlenTable& litlen, distanceTable& distance) {
  std::array<std::uint8_t, 288> lengths{};
  std::fill(lengths.begin(), lengths.begin() + 144, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  std::fill(lengths.begin() + 280, lengths.end(), 8);
  (void)buildLitlenTable(lengths, litlen);
  std::array<std::uint8_t, 32> distances{};
  distances.fill(5);
  (void)buildDistanceTable(distances, distance);
}

}  // namespace tolvo::inflating
