/*
 * Expands a GIF frame's LZW codes into colour indexes, one row per call. Codes come from a 64-bit
 * store of bits, and each string is written whole, even past the row's end; the excess opens the
 * next row. Table entries hold a string's last one to eight bytes and link to the entry before
 * them, so strings are copied backwards by words. All state carries over between calls, so rows
 * come strictly in order.
 */
#include "images/gif_lzw.h"

#include <bit>
#include <cstring>
#include <string>

namespace tolvo {
namespace {

static_assert(std::endian::native == std::endian::little, "string words are stored with their first byte lowest");

constexpr unsigned lzwWidestCode = 12;

void storeStringWord(std::uint8_t* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

std::uint64_t loadCodeWord(const std::uint8_t* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

gifLzwDecoder::gifLzwDecoder(int minimumCodeSize, std::vector<std::uint8_t> codes, int rowWidth)
    : codes_(std::move(codes)),
      codeBytes_(codes_.size()),
      table_(std::make_unique<entry[]>(tableSize)),
      rowWidth_(static_cast<std::size_t>(rowWidth)),
      clear_(1u << minimumCodeSize),
      firstCodeBits_(static_cast<unsigned>(minimumCodeSize) + 1) {
  codes_.resize(codeBytes_ + codePadding);
  // A row, the rest of a string that ran past it, and the slack of the last
  // word stored.
  row_.resize(rowWidth_ + longestString + sizeof(std::uint64_t));
  for (unsigned code = 0; code < clear_; ++code) table_[code] = {code, 1, 0, static_cast<std::uint8_t>(code)};
  codeBits_ = firstCodeBits_;
  limit_ = 1u << codeBits_;
  // The two codes after the literals are clear and end. With a minimum size of 2, literals are 0
  // to 3, clear is 4, end is 5, and new strings start at 6.
  defined_ = clear_ + 2;
}

Result<const std::uint8_t*> gifLzwDecoder::nextRow() {
  std::uint8_t* const row = row_.data();
  // The previous row is dropped only now, so the pointer returned for it stays valid until this
  // call.
  if (handedOut_) {
    std::memmove(row, row + rowWidth_, filled_ - rowWidth_);
    filled_ -= rowWidth_;
  }
  // The loop works on locals, written back once.
  const unsigned clear = clear_;
  const std::uint8_t* const codes = codes_.data();
  const std::size_t codeBytes = codeBytes_;
  entry* const table = table_.get();
  std::size_t filled = filled_, position = position_;
  std::uint64_t bits = bits_;
  unsigned bitCount = bitCount_, codeBits = codeBits_, limit = limit_, defined = defined_, previous = previous_;
  const char* problem = nullptr;

  while (filled < rowWidth_) {
    if (bitCount < codeBits) {
      // Whole bytes up to 64 bits; the padding is zeros and is not counted.
      bits |= loadCodeWord(codes + position) << bitCount;
      // With 5 bits held, 7 bytes are counted, making 61. The few bits loaded above that belong to
      // the next byte, and the next refill ORs the same values over them.
      const std::size_t taken = (63 - bitCount) >> 3;
      position += taken;
      bitCount += static_cast<unsigned>(taken) * 8;
      if (position > codeBytes) {
        bitCount -= static_cast<unsigned>(position - codeBytes) * 8;
        position = codeBytes;
      }
      if (bitCount < codeBits) {
        problem = "the data ends before the picture does";
        break;
      }
    }
    const unsigned code = static_cast<unsigned>(bits) & ((1u << codeBits) - 1);
    bits >>= codeBits;
    bitCount -= codeBits;

    unsigned firstOf = code;  // whose first byte ends the entry defined now
    if (code < defined) {
      // Unsigned wrap-around makes literals huge here, so one comparison picks out clear and end.
      if (code - clear < 2) {
        if (code != clear) {
          problem = "the end code comes before the picture is complete";
          break;
        }
        codeBits = firstCodeBits_;
        limit = 1u << codeBits;
        defined = clear + 2;
        previous = noCode;
        continue;
      }
    } else if (code == defined && previous != noCode) {
      firstOf = previous;  // the string of the previous code and its own first byte
    } else {
      problem = "a code not yet defined";
      break;
    }
    // The first code after a clear has no predecessor and adds nothing; a full table stays as it
    // is until the next clear.
    if (previous != noCode && defined < tableSize) {
      const entry& before = table[previous];
      entry& added = table[defined];
      const std::uint64_t last = table[firstOf].first;
      // After 3 bytes the new one joins the same word as its fourth; after 8, `used` is 0, so a
      // new word starts and links to the previous code.
      const unsigned used = before.length & 7;
      added.tail = used ? before.tail | (last << (used * 8)) : last;
      added.earlier = static_cast<std::uint16_t>(used ? before.earlier : previous);
      added.length = before.length + 1;
      added.first = before.first;
      ++defined;
    }
    if (defined >= limit && codeBits < lzwWidestCode) {
      ++codeBits;
      limit <<= 1;
    }

    const entry& string = table[code];
    std::uint8_t* const out = row + filled;
    // For length 11 this is 8: the tail supplies bytes 8 to 10, then the linked entry bytes 0 to
    // 7.
    std::size_t at = (string.length - 1) & ~std::size_t{7};
    storeStringWord(out + at, string.tail);
    for (unsigned earlier = string.earlier; at != 0; earlier = table[earlier].earlier) {
      at -= 8;
      storeStringWord(out + at, table[earlier].tail);
    }
    filled += string.length;
    previous = code;
  }

  filled_ = filled, position_ = position, bits_ = bits;
  bitCount_ = bitCount, codeBits_ = codeBits, limit_ = limit, defined_ = defined, previous_ = previous;
  if (problem) return fail(std::string("GIF frame: ") + problem);
  handedOut_ = true;
  return static_cast<const std::uint8_t*>(row);
}

}  // namespace tolvo
