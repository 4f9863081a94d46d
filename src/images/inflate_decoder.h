#pragma once
// The decoding core of the inflater (images/inflater.h): a raw deflate
// stream held whole in memory, decoded into whatever stretch of output the
// caller offers, stopping when it is full and going on from there at the
// next call. Its bit reader never reads outside the input, and nothing is
// written outside the stretch offered.
#include <cstddef>
#include <cstdint>
#include <span>

#include "images/inflate_tables.h"

namespace tolvo::inflating {

// Why a stream could not be inflated.
enum class fault {
  endsEarly,  // the input ends inside the stream (or, to the caller, the stream ends before the bytes expected)
  tooLong,    // the stream holds more bytes than expected (the callers' verdict; the core only stops)
  damaged,    // anything else the stream breaks
};

// What one call of decode ended with.
enum class decodeEnd {
  full,     // the stretch is full and the stream has more
  done,     // the final block has ended; the input after it is not read
  faulted,  // the stream is broken: fault() says how
};

class inflateDecoder {
 public:
  explicit inflateDecoder(std::span<const std::uint8_t> stream);

  // Decodes from `out` on, never at or past `limit`, and moves `out` past
  // what it wrote. The output before `out` back to `history` must be the
  // stream's (all of it, or at least its last 32 KiB): matches copy from it,
  // and a distance reaching before `history` is a fault. Once done or
  // faulted it stays so.
  decodeEnd decode(const std::uint8_t* history, std::uint8_t*& out, std::uint8_t* limit);

  fault lastFault() const { return fault_; }

 private:
  // The input's bits, the next ones at the low end of `bits`. Past the end
  // of the input it reads zero bytes that are not there ("phantom" ones),
  // counting them, so that a caller can tell when it used one.
  struct bitReader {
    const std::uint8_t* next;
    const std::uint8_t* end;
    std::uint64_t bits = 0;
    unsigned count = 0;    // bits held; those above them in `bits` are the input's next ones or zero
    unsigned phantom = 0;  // phantom bytes among those held, the last ones

    void refill();
    void drop(unsigned taken) {
      bits >>= taken;
      count -= taken;
    }
    unsigned take(unsigned taken) {
      const auto value = static_cast<unsigned>(bits & ((std::uint64_t{1} << taken) - 1));
      drop(taken);
      return value;
    }
    bool usedPhantom() const { return count < 8 * phantom; }
    // The input's bits not yet consumed, negative when phantom ones were.
    std::ptrdiff_t bitsLeft() const {
      return static_cast<std::ptrdiff_t>(count) - 8 * static_cast<std::ptrdiff_t>(phantom) + 8 * (end - next);
    }
  };

  enum class blockState { header, stored, huffman, done, faulted };

  // Each step below ends in a fault by calling faultWith; copyStored and
  // decodeHuffman answer false when the stretch is full.
  void faultWith(fault reason, std::ptrdiff_t bitsLeft);
  void readBlockHeader(bitReader& reader);
  bool readDynamicTables(bitReader& reader);
  bool copyStored(bitReader& reader, std::uint8_t*& out, std::uint8_t* limit);
  bool decodeHuffman(bitReader& reader, const std::uint8_t* history, std::uint8_t*& out, std::uint8_t* limit);

  // How a Huffman block's loops stopped.
  enum class huffmanStop { nearAnEnd, blockEnded, full, damaged, endsEarly };
  // The fast loop, far from the ends of the input and of the stretch.
  static huffmanStop decodeFar(bitReader& reader, const tableEntry* litlen, const tableEntry* distances,
                               const std::uint8_t* history, std::uint8_t*& out, std::uint8_t* limit);
  // The checked loop, for the rest of the block.
  huffmanStop decodeNear(bitReader& reader, const std::uint8_t* history, std::uint8_t*& out, std::uint8_t* limit);

  bitReader reader_;
  blockState state_ = blockState::header;
  bool finalBlock_ = false;
  bool fixedTablesLoaded_ = false;
  fault fault_ = fault::damaged;
  std::size_t storedLeft_ = 0;
  // A match the end of a stretch cut short, carried on at the next call.
  unsigned matchLeft_ = 0;
  unsigned matchDistance_ = 0;
  litlenTable litlen_;
  distanceTable distance_;
};

}  // namespace tolvo::inflating
