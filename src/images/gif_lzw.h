#pragma once
// The colour indexes of a GIF frame from its LZW codes, a row at a time.
//
// Each table entry keeps the last one to eight bytes of its string in one
// 64-bit word and the entry whose string ends eight bytes earlier, so that a
// string is written with one 8-byte store per eight bytes, from its end
// backwards, straight into the row buffer.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "util/result.h"

namespace tolvo {

class gifLzwDecoder {
 public:
  // Bytes past the end of the codes that the decoder may read (and pads
  // them itself): a vector with this much room spare is padded without a
  // copy.
  static constexpr std::size_t codePadding = 8;

  // `codes` is the frame's joined data (gifFrameData::bytes), `minimumCodeSize`
  // 0 to 8, `rowWidth` the frame's width, above 0.
  gifLzwDecoder(int minimumCodeSize, std::vector<std::uint8_t> codes, int rowWidth);

  // The next row's `rowWidth` indexes, valid until the next call. Fails when
  // the codes run out or end (end-of-information code) before the row is
  // full, and on a code not yet in the table: giflib turns that one into
  // bytes of no meaning, here it is damage.
  Result<const std::uint8_t*> nextRow();

 private:
  struct entry {
    std::uint64_t tail = 0;     // the string's last ((length - 1) % 8) + 1 bytes
    std::uint32_t length = 0;   // of the whole string
    std::uint16_t earlier = 0;  // the entry of the first length - that count bytes
    std::uint8_t first = 0;     // the string's first byte
  };
  static constexpr unsigned tableSize = 4096, noCode = tableSize;
  // The longest string a table of 4096 entries can hold is shorter than it.
  static constexpr std::size_t longestString = tableSize;

  std::vector<std::uint8_t> codes_;
  std::size_t codeBytes_ = 0;
  std::unique_ptr<entry[]> table_;
  std::vector<std::uint8_t> row_;  // rowWidth_ indexes, what overflowed them and store slack
  std::size_t rowWidth_ = 0;
  std::size_t filled_ = 0;  // indexes in row_, counting those already handed out
  bool handedOut_ = false;

  unsigned clear_ = 0, firstCodeBits_ = 0, codeBits_ = 0, limit_ = 0, defined_ = 0, previous_ = noCode;
  std::uint64_t bits_ = 0;  // the codes' next bits, the earliest lowest
  unsigned bitCount_ = 0;
  std::size_t position_ = 0;  // the next byte of codes_ to take into bits_
};

}  // namespace tolvo
