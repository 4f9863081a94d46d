#include "images/inflate_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tolvo::inflating {
namespace {

// The fast loop runs while one round of it can reach neither end: its two
// refills read eight bytes each, the second at most seven bytes after the
// first, and it writes a literal and a match of at most 258 bytes, the word
// copies up to 31 bytes past the match.
constexpr std::ptrdiff_t fastLoopInputBytes = 15;
constexpr std::ptrdiff_t fastLoopOutputBytes = 1 + 258 + 32;

constexpr std::uint64_t litlenIndexMask = (1u << litlenTableBits) - 1;
constexpr std::uint64_t distanceIndexMask = (1u << distanceTableBits) - 1;
constexpr std::uint64_t precodeIndexMask = (1u << precodeTableBits) - 1;

constexpr std::size_t maxLitlenSymbols = 286;
constexpr std::size_t maxDistanceSymbols = 30;

std::uint64_t loadLittleEndian64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, sizeof value);
  } else {
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  }
  return value;
}

void copyWord(std::uint8_t* to, const std::uint8_t* from) {
  std::uint64_t word;
  std::memcpy(&word, from, sizeof word);
  std::memcpy(to, &word, sizeof word);
}

void copyDoubleWord(std::uint8_t* to, const std::uint8_t* from) {
  unsigned char words[16];
  std::memcpy(words, from, sizeof words);
  std::memcpy(to, words, sizeof words);
}

// The extra bits after an entry's codeword, from the bits at its codeword on.
unsigned extraBitsOf(tableEntry entry, std::uint64_t bits) {
  return static_cast<unsigned>((bits & ((std::uint64_t{1} << consumedBits(entry)) - 1)) >> codewordBits(entry));
}

// The entry for the next codeword, through the subtable where the main
// table links to one; `linkBits` is what the link takes before it.
tableEntry lookUp(const tableEntry* table, std::uint64_t bits, unsigned tableBits, unsigned& linkBits) {
  tableEntry entry = table[bits & ((std::uint64_t{1} << tableBits) - 1)];
  linkBits = 0;
  if ((entry & subtableFlag) != 0) {
    linkBits = tableBits;
    entry = table[entryValue(entry) + ((bits >> tableBits) & ((std::uint64_t{1} << codewordBits(entry)) - 1))];
  }
  return entry;
}

// Copies a match of `length` bytes from `distance` back (the output holds
// them), in words that may write up to 31 bytes past it: the room the fast
// loop keeps.
void copyMatchInWords(std::uint8_t* out, unsigned distance, unsigned length) {
  std::uint8_t* to = out;
  const std::uint8_t* from = out - distance;
  std::uint8_t* const end = out + length;
  if (distance >= 16) {
    // Each double word is read after the one before it was written.
    do {
      copyDoubleWord(to, from);
      copyDoubleWord(to + 16, from + 16);
      to += 32;
      from += 32;
    } while (to < end);
  } else if (distance == 1) {
    const std::uint64_t fill = from[0] * std::uint64_t{0x0101010101010101};
    do {
      std::memcpy(to, &fill, 8);
      std::memcpy(to + 8, &fill, 8);
      std::memcpy(to + 16, &fill, 8);
      std::memcpy(to + 24, &fill, 8);
      to += 32;
    } while (to < end);
  } else if (distance >= 8) {
    do {
      copyWord(to, from);
      copyWord(to + 8, from + 8);
      to += 16;
      from += 16;
    } while (to < end);
  } else {
    // The first word a byte at a time; then words from the largest multiple
    // of the distance that fits in one back, each giving that many bytes.
    for (unsigned i = 0; i < 8; ++i) to[i] = from[i];  // from i = distance on, the bytes just written
    static constexpr std::uint8_t strides[8] = {0, 0, 8, 6, 8, 5, 6, 7};
    const unsigned stride = strides[distance];
    for (to += 8; to < end; to += stride) copyWord(to, to - stride);
  }
}

// The same for the checked loop: exactly `length` bytes.
void copyMatchExactly(std::uint8_t* out, unsigned distance, std::size_t length) {
  const std::uint8_t* from = out - distance;
  for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
}

}  // namespace

inline void inflateDecoder::bitReader::refill() {
  if (end - next >= 8) {
    // Whole bytes fill the buffer up to 56 to 63 bits; the bits of the next
    // byte that also fit are loaded again the next time, the same.
    bits |= loadLittleEndian64(next) << count;
    next += (63 - count) >> 3;
    count |= 56;
  } else {
    for (; count < 56; count += 8) {
      if (next != end) {
        bits |= std::uint64_t{*next++} << count;
      } else {
        ++phantom;
      }
    }
  }
}

inflateDecoder::inflateDecoder(std::span<const std::uint8_t> stream)
    : reader_{stream.data(), stream.data() + stream.size()} {}

void inflateDecoder::faultWith(fault reason, std::ptrdiff_t bitsLeft) {
  // A stream cut short shows itself as a fault in its last bits, where the
  // phantom bytes past the input were read.
  if (reason == fault::damaged && bitsLeft < static_cast<std::ptrdiff_t>(maxCodewordBits)) reason = fault::endsEarly;
  fault_ = reason;
  state_ = blockState::faulted;
}

decodeEnd inflateDecoder::decode(const std::uint8_t* history, std::uint8_t*& out, std::uint8_t* limit) {
  bitReader reader = reader_;
  const auto leave = [&](decodeEnd end) {
    reader_ = reader;
    return end;
  };
  for (;;) {
    switch (state_) {
      case blockState::header: readBlockHeader(reader); break;
      case blockState::stored:
        if (!copyStored(reader, out, limit)) return leave(decodeEnd::full);
        break;
      case blockState::huffman:
        if (!decodeHuffman(reader, history, out, limit)) return leave(decodeEnd::full);
        break;
      case blockState::done: return leave(decodeEnd::done);
      case blockState::faulted: return leave(decodeEnd::faulted);
    }
  }
}

void inflateDecoder::readBlockHeader(bitReader& reader) {
  reader.refill();
  const auto header = static_cast<unsigned>(reader.bits & 7);
  if ((header >> 1) == 3) return faultWith(fault::damaged, reader.bitsLeft());
  reader.drop(3);
  if (reader.usedPhantom()) return faultWith(fault::endsEarly, reader.bitsLeft());
  finalBlock_ = (header & 1) != 0;
  switch (header >> 1) {
    case 0: {
      // A stored block starts at a byte: the whole bytes held go back to
      // the input, which is read directly from there.
      reader.drop(reader.count & 7);
      reader.next -= reader.count / 8 - reader.phantom;
      reader.bits = 0;
      reader.count = 0;
      reader.phantom = 0;
      if (reader.end - reader.next < 4) return faultWith(fault::endsEarly, reader.bitsLeft());
      const unsigned length = reader.next[0] | (unsigned{reader.next[1]} << 8);
      const unsigned complement = reader.next[2] | (unsigned{reader.next[3]} << 8);
      if (length != (~complement & 0xffff)) return faultWith(fault::damaged, reader.bitsLeft());
      reader.next += 4;
      storedLeft_ = length;
      state_ = blockState::stored;
      return;
    }
    case 1:
      if (!fixedTablesLoaded_) buildFixedTables(litlen_, distance_);
      fixedTablesLoaded_ = true;
      state_ = blockState::huffman;
      return;
    default:
      fixedTablesLoaded_ = false;
      if (readDynamicTables(reader)) state_ = blockState::huffman;
      return;
  }
}

bool inflateDecoder::readDynamicTables(bitReader& reader) {
  reader.refill();
  const unsigned litlenCount = reader.take(5) + 257;
  const unsigned distanceCount = reader.take(5) + 1;
  const unsigned precodeCount = reader.take(4) + 4;
  if (litlenCount > maxLitlenSymbols || distanceCount > maxDistanceSymbols) {
    faultWith(fault::damaged, reader.bitsLeft());
    return false;
  }
  static constexpr std::array<std::uint8_t, 19> precodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> precodeLengths{};
  for (unsigned i = 0; i < precodeCount; ++i) {
    reader.refill();
    precodeLengths[precodeOrder[i]] = static_cast<std::uint8_t>(reader.take(3));
  }
  precodeTable precode;
  if (reader.usedPhantom() || !buildPrecodeTable(precodeLengths, precode)) {
    faultWith(fault::damaged, reader.bitsLeft());
    return false;
  }

  // The code lengths of both codes in one run, which a repeat may cross.
  std::array<std::uint8_t, maxLitlenSymbols + maxDistanceSymbols> lengths{};
  const unsigned total = litlenCount + distanceCount;
  for (unsigned i = 0; i < total;) {
    reader.refill();  // a codeword of at most 7 bits and at most 7 extra ones
    const tableEntry entry = precode[reader.bits & precodeIndexMask];
    reader.drop(consumedBits(entry));
    const unsigned symbol = entryValue(entry);
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    unsigned times = 0;
    if (symbol == 16) {
      if (i == 0) {
        faultWith(fault::damaged, reader.bitsLeft());
        return false;
      }
      repeated = lengths[i - 1];
      times = 3 + reader.take(2);
    } else {
      times = symbol == 17 ? 3 + reader.take(3) : 11 + reader.take(7);
    }
    if (times > total - i || reader.usedPhantom()) {
      faultWith(fault::damaged, reader.bitsLeft());
      return false;
    }
    std::fill_n(lengths.begin() + i, times, repeated);
    i += times;
  }
  const std::span<const std::uint8_t> all(lengths.data(), total);
  if (reader.usedPhantom() || lengths[256] == 0 || !buildLitlenTable(all.first(litlenCount), litlen_) ||
      !buildDistanceTable(all.subspan(litlenCount), distance_)) {
    faultWith(fault::damaged, reader.bitsLeft());
    return false;
  }
  return true;
}

bool inflateDecoder::copyStored(bitReader& reader, std::uint8_t*& out, std::uint8_t* limit) {
  const std::size_t copied = std::min(
      {storedLeft_, static_cast<std::size_t>(limit - out), static_cast<std::size_t>(reader.end - reader.next)});
  if (copied != 0) std::memcpy(out, reader.next, copied);
  out += copied;
  reader.next += copied;
  storedLeft_ -= copied;
  if (storedLeft_ == 0) {
    state_ = finalBlock_ ? blockState::done : blockState::header;
    return true;
  }
  if (out == limit) return false;
  faultWith(fault::endsEarly, reader.bitsLeft());
  return true;
}

bool inflateDecoder::decodeHuffman(bitReader& readerKept, const std::uint8_t* history, std::uint8_t*& outKept,
                                   std::uint8_t* limit) {
  if (matchLeft_ != 0) {
    const auto copied =
        static_cast<unsigned>(std::min<std::size_t>(matchLeft_, static_cast<std::size_t>(limit - outKept)));
    copyMatchExactly(outKept, matchDistance_, copied);
    outKept += copied;
    matchLeft_ -= copied;
    if (matchLeft_ != 0) return false;
  }
  // Copies that the bytes written cannot alias, so that they stay in
  // registers.
  bitReader reader = readerKept;
  std::uint8_t* out = outKept;
  huffmanStop stop = decodeFar(reader, litlen_.data(), distance_.data(), history, out, limit);
  if (stop == huffmanStop::nearAnEnd) stop = decodeNear(reader, history, out, limit);
  readerKept = reader;
  outKept = out;
  switch (stop) {
    case huffmanStop::blockEnded: state_ = finalBlock_ ? blockState::done : blockState::header; return true;
    case huffmanStop::full: return false;
    case huffmanStop::damaged: faultWith(fault::damaged, reader.bitsLeft()); return true;
    case huffmanStop::endsEarly:
    case huffmanStop::nearAnEnd: break;
  }
  faultWith(fault::endsEarly, reader.bitsLeft());
  return true;
}

// While far from both ends. At the top of each round at least 56 bits are
// held, and the round's first entry has been looked up: enough for two
// literals, or a literal, a length (15 + 15 + 5) and the distance's entry
// (8). Each lookup comes before the refill after it, which then needs not
// wait for the lookup, and the next round's entry before the match is
// copied, so that the copy does not wait for it either; after the refill
// before it, the distance takes at most 15 + 13 bits.
inflateDecoder::huffmanStop inflateDecoder::decodeFar(bitReader& reader, const tableEntry* litlen,
                                                      const tableEntry* distances, const std::uint8_t* history,
                                                      std::uint8_t*& outKept, std::uint8_t* limit) {
  std::uint8_t* out = outKept;
  // The loop's last starts, formed only when they lie inside the buffers.
  if (reader.end - reader.next < fastLoopInputBytes || limit - out < fastLoopOutputBytes) return huffmanStop::nearAnEnd;
  std::uint64_t bits = reader.bits;
  // Only the low six bits of `count` mean anything here: an entry is taken
  // off whole, which saves masking it.
  unsigned count = reader.count;
  const std::uint8_t* next = reader.next;
  const std::uint8_t* const inputEnd = reader.end - fastLoopInputBytes;
  const std::uint8_t* const outputEnd = limit - fastLoopOutputBytes;
  const auto refill = [&bits, &count, &next] {
    bits |= loadLittleEndian64(next) << (count & 63);
    next += ((count & 63) ^ 63) >> 3;
    count |= 56;
  };
  const auto drop = [&bits, &count](unsigned taken) {
    bits >>= taken;
    count -= taken;
  };
  const auto consume = [&bits, &count](tableEntry entry) {
    bits >>= consumedBits(entry);
    count -= entry;
  };
  huffmanStop stop = huffmanStop::nearAnEnd;
  refill();
  tableEntry entry = litlen[bits & litlenIndexMask];
  while (next <= inputEnd && out <= outputEnd) {
    if ((entry & literalFlag) != 0) {
      consume(entry);
      *out++ = static_cast<std::uint8_t>(entryValue(entry));
      entry = litlen[bits & litlenIndexMask];
      if ((entry & literalFlag) != 0) {
        consume(entry);
        *out++ = static_cast<std::uint8_t>(entryValue(entry));
        entry = litlen[bits & litlenIndexMask];
        refill();
        continue;
      }
    }
    if ((entry & exceptionalFlags) != 0) {
      if ((entry & subtableFlag) != 0) {
        drop(litlenTableBits);
        entry = litlen[entryValue(entry) + (bits & ((std::uint64_t{1} << codewordBits(entry)) - 1))];
        if ((entry & literalFlag) != 0) {
          consume(entry);
          *out++ = static_cast<std::uint8_t>(entryValue(entry));
          entry = litlen[bits & litlenIndexMask];
          refill();
          continue;
        }
      }
      if ((entry & endOfBlockFlag) != 0) {
        consume(entry);
        stop = huffmanStop::blockEnded;
        break;
      }
      if ((entry & invalidFlag) != 0) {
        stop = huffmanStop::damaged;
        break;
      }
    }
    const unsigned length = entryValue(entry) + extraBitsOf(entry, bits);
    consume(entry);
    tableEntry far = distances[bits & distanceIndexMask];
    refill();
    if ((far & exceptionalFlags) != 0) {
      if ((far & subtableFlag) != 0) {
        drop(distanceTableBits);
        far = distances[entryValue(far) + (bits & ((std::uint64_t{1} << codewordBits(far)) - 1))];
      }
      if ((far & invalidFlag) != 0) {
        stop = huffmanStop::damaged;
        break;
      }
    }
    const unsigned distance = entryValue(far) + extraBitsOf(far, bits);
    consume(far);
    if (distance > static_cast<std::size_t>(out - history)) {
      stop = huffmanStop::damaged;
      break;
    }
    entry = litlen[bits & litlenIndexMask];
    refill();
    copyMatchInWords(out, distance, length);
    out += length;
  }
  reader.bits = bits;
  reader.count = count & 63;
  reader.next = next;
  outKept = out;
  return stop;
}

// Near an end: every step checked, and nothing of the phantom bytes past
// the input used.
inflateDecoder::huffmanStop inflateDecoder::decodeNear(bitReader& reader, const std::uint8_t* history,
                                                       std::uint8_t*& out, std::uint8_t* limit) {
  const tableEntry* const litlen = litlen_.data();
  const tableEntry* const distances = distance_.data();
  for (;;) {
    reader.refill();
    unsigned linkBits = 0;
    const tableEntry entry = lookUp(litlen, reader.bits, litlenTableBits, linkBits);
    if ((entry & invalidFlag) != 0) return huffmanStop::damaged;
    if (reader.count < linkBits + consumedBits(entry) + 8 * reader.phantom) return huffmanStop::endsEarly;
    if ((entry & literalFlag) != 0) {
      if (out == limit) return huffmanStop::full;  // read again at the next call
      reader.drop(linkBits + consumedBits(entry));
      *out++ = static_cast<std::uint8_t>(entryValue(entry));
      continue;
    }
    reader.drop(linkBits);
    if ((entry & endOfBlockFlag) != 0) {
      reader.drop(consumedBits(entry));
      return huffmanStop::blockEnded;
    }
    const unsigned length = entryValue(entry) + extraBitsOf(entry, reader.bits);
    reader.drop(consumedBits(entry));
    reader.refill();
    const tableEntry far = lookUp(distances, reader.bits, distanceTableBits, linkBits);
    if ((far & invalidFlag) != 0) return huffmanStop::damaged;
    reader.drop(linkBits);
    const unsigned distance = entryValue(far) + extraBitsOf(far, reader.bits);
    reader.drop(consumedBits(far));
    if (reader.usedPhantom()) return huffmanStop::endsEarly;
    if (distance > static_cast<std::size_t>(out - history)) return huffmanStop::damaged;
    const auto copied = static_cast<unsigned>(std::min<std::size_t>(length, static_cast<std::size_t>(limit - out)));
    copyMatchExactly(out, distance, copied);
    out += copied;
    if (copied < length) {
      matchLeft_ = length - copied;
      matchDistance_ = distance;
      return huffmanStop::full;
    }
  }
}

}  // namespace tolvo::inflating
