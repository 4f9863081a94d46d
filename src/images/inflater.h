#pragma once
// Inflates a raw deflate stream (RFC 1951) held whole in memory: a PNG's
// image data, the IDAT payloads joined, after the two zlib header bytes.
// The bytes come either all at once into the caller's buffer
// (inflateWhole), or a piece at a time through a window of bounded size
// (windowedInflater); both decode with the same core and give the same
// bytes and the same faults. The stream is untrusted: nothing is read
// outside it or written outside the output, and a broken one is an error:
//   "PNG image data ends early"                 the input ends inside the
//                                               stream, or the stream ends
//                                               before the bytes expected
//   "PNG image data is longer than the picture" the stream holds more
//   "PNG image data is damaged"                 anything else
// The input after the final block (the zlib trailer) is not read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "images/inflate_decoder.h"
#include "util/result.h"

namespace tolvo {

// Inflates `stream` into `out`, which it must fill exactly.
Status inflateWhole(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out);

// Inflates `stream`, expected to hold exactly `expectedBytes`, through a
// window of the last 32 KiB and a chunk: memory of 32 KiB plus the chunk
// (and 16 KiB of decode tables), whatever the stream's size. The caller
// pulls the bytes in pieces of any size up to the chunk, in order, and
// finally asks whether the stream ended where expected. For a PNG that is
// not interlaced, a band of scanlines at a time:
//
//   auto inflater = windowedInflater::open(data.subspan(2), (rowBytes + 1) * height, 32 * (rowBytes + 1));
//   if (!inflater) return inflater.error();
//   for (int y = 0; y < height; y += band) {
//     auto rows = inflater->pull(std::min(band, height - y) * (rowBytes + 1));
//     if (!rows) return rows.error();
//     ...  // unfilter *rows, each scanline its filter byte and rowBytes
//   }
//   if (Status ended = inflater->finish(); !ended) return ended.error();
//
// A chunk of a few hundred KiB decodes as fast as inflateWhole; much
// smaller ones cost a 32 KiB move every chunk.
class windowedInflater {
 public:
  static constexpr std::size_t historyBytes = 32768;
  static constexpr std::size_t maxChunkBytes = std::size_t{64} << 20;
  // Bytes after every piece pulled that may be read (their values mean
  // nothing), for loops that read a few bytes past what they use.
  static constexpr std::size_t pieceSlack = 16;

  // Fails for a chunk of 0 or more than maxChunkBytes. `stream` must stay
  // valid while the inflater is used.
  static Result<windowedInflater> open(std::span<const std::uint8_t> stream, std::size_t expectedBytes,
                                       std::size_t chunkBytes);

  // The next `bytes` of the stream, valid until the next pull. A pull of
  // more than the chunk, or past the expected bytes, is refused; a fault is
  // given once the bytes before it have been pulled, and again at every
  // pull after it.
  Result<std::span<const std::uint8_t>> pull(std::size_t bytes);

  // Whether the stream ends exactly after the expected bytes, as
  // inflateWhole would say; the bytes not pulled yet are decoded and
  // dropped. Pulls after it are refused.
  Status finish();

 private:
  windowedInflater(std::span<const std::uint8_t> stream, std::size_t expectedBytes, std::size_t chunkBytes);
  // Moves the bytes not pulled and the 32 KiB before the next byte to
  // decode to the window's start.
  void slide();
  // Decodes into the window after the bytes held, up to its end or the
  // expected bytes.
  void decodeMore();
  // The window's bytes, the slack after it left out.
  std::size_t windowBytes() const { return window_.size() - pieceSlack; }

  std::unique_ptr<inflating::inflateDecoder> decoder_;
  std::vector<std::uint8_t> window_;
  std::size_t chunkBytes_;
  std::size_t read_ = 0;                                   // the window's next byte to pull
  std::size_t written_ = 0;                                // the window's bytes decoded
  std::size_t undecoded_;                                  // expected bytes not yet decoded
  inflating::decodeEnd end_ = inflating::decodeEnd::full;  // how the last decoding ended
  bool finished_ = false;
};

}  // namespace tolvo
