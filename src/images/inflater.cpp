/*
 * Runs the decoding core over a deflate stream and turns the way it stopped into a Status or an
 * error. inflateWhole needs one call; windowedInflater keeps a buffer in which read_ and written_
 * bound the bytes decoded but not handed out. pull and finish call slide to make room, then
 * decodeMore to fill it, and act on the end_ it leaves.
 */
#include "images/inflater.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tolvo {
namespace {

Error inflateFaultError(inflating::fault reason) {
  switch (reason) {
    case inflating::fault::endsEarly: return fail("PNG image data ends early");
    case inflating::fault::tooLong: return fail("PNG image data is longer than the picture");
    case inflating::fault::damaged: break;
  }
  return fail("PNG image data is damaged");
}

}  // namespace

Status inflateWhole(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out) {
  const auto decoder = std::make_unique<inflating::inflateDecoder>(stream);
  std::uint8_t* at = out.data();
  std::uint8_t* const end = out.data() + out.size();
  switch (decoder->decode(out.data(), at, end)) {
    case inflating::decodeEnd::done:
      if (at == end) return {};
      return inflateFaultError(inflating::fault::endsEarly);
    case inflating::decodeEnd::full: return inflateFaultError(inflating::fault::tooLong);
    case inflating::decodeEnd::faulted: break;
  }
  return inflateFaultError(decoder->lastFault());
}

Result<windowedInflater> windowedInflater::open(std::span<const std::uint8_t> stream, std::size_t expectedBytes,
                                                std::size_t chunkBytes) {
  if (chunkBytes == 0 || chunkBytes > maxChunkBytes)
    return fail("inflating: a chunk of " + std::to_string(chunkBytes) + " bytes (from 1 byte to 64 MiB)");
  return windowedInflater(stream, expectedBytes, chunkBytes);
}

// A chunk of 1000 makes a window of 32768 + 1000 + 16 = 33784 bytes, of which 33768 may be decoded
// into.
windowedInflater::windowedInflater(std::span<const std::uint8_t> stream, std::size_t expectedBytes,
                                   std::size_t chunkBytes)
    : decoder_(std::make_unique<inflating::inflateDecoder>(stream)),
      window_(historyBytes + chunkBytes + pieceSlack),
      chunkBytes_(chunkBytes),
      undecoded_(expectedBytes) {}

Result<std::span<const std::uint8_t>> windowedInflater::pull(std::size_t bytes) {
  if (finished_) return fail("inflating: a pull after the end");
  if (bytes > chunkBytes_) return fail("inflating: a pull of more than the chunk");
  if (bytes > undecoded_ + (written_ - read_)) return fail("inflating: a pull past the bytes expected");
  // Each round decodes at least one byte or ends the stream: after the
  // slide the window has room for the bytes asked for, and some of them
  // are still expected.
  while (written_ - read_ < bytes) {
    // Reached only when the bytes held are too few. read_ has not moved, so a smaller pull can
    // still get them after this error.
    if (end_ == inflating::decodeEnd::faulted) return inflateFaultError(decoder_->lastFault());
    if (end_ == inflating::decodeEnd::done) return inflateFaultError(inflating::fault::endsEarly);
    if (read_ + bytes > windowBytes()) slide();
    decodeMore();
  }
  const std::span<const std::uint8_t> piece(window_.data() + read_, bytes);
  read_ += bytes;
  return piece;
}

Status windowedInflater::finish() {
  finished_ = true;
  read_ = written_;
  for (;;) {
    if (end_ == inflating::decodeEnd::faulted) return inflateFaultError(decoder_->lastFault());
    if (end_ == inflating::decodeEnd::done) {
      if (undecoded_ == 0) return {};
      return inflateFaultError(inflating::fault::endsEarly);
    }
    if (undecoded_ == 0) {
      // No room at all: whether anything but the end of the stream is left.
      std::uint8_t* at = window_.data() + written_;
      // The last decoding may have stopped at the last expected byte with the end-of-block
      // codeword still unread. The empty stretch lets the core go on without writing; done or
      // faulted is settled at the top of the loop.
      end_ = decoder_->decode(window_.data(), at, at);
      if (end_ == inflating::decodeEnd::full) return inflateFaultError(inflating::fault::tooLong);
      continue;
    }
    slide();
    decodeMore();
    read_ = written_;
  }
}

void windowedInflater::slide() {
  // Unread bytes are kept even when they reach back further than the history. With a chunk of
  // 1000, read_ 33500 and written_ 33768, a pull of 500 does not fit; 1000 bytes are dropped,
  // leaving read_ 32500 and written_ 32768, and it does.
  const std::size_t keepFrom = std::min(read_, written_ - std::min(written_, historyBytes));
  if (keepFrom == 0) return;
  std::memmove(window_.data(), window_.data() + keepFrom, written_ - keepFrom);
  read_ -= keepFrom;
  written_ -= keepFrom;
}

void windowedInflater::decodeMore() {
  std::uint8_t* const from = window_.data() + written_;
  std::uint8_t* out = from;
  // Matches may copy from anywhere back to the window's start. Stopping at undecoded_ keeps the
  // subtraction below from wrapping.
  end_ = decoder_->decode(window_.data(), out, from + std::min(windowBytes() - written_, undecoded_));
  const auto made = static_cast<std::size_t>(out - from);
  written_ += made;
  undecoded_ -= made;
}

}  // namespace tolvo
