/*
 * Walks a GIF from its signature to its first frame's compressed data, then gathers that data into
 * one buffer. A single cursor moves strictly forward, checking each length before it advances,
 * while one header is filled as the records go by, so a later record overwrites what an earlier
 * one set. The walk ends by saving the offset of the first data block, which is where the joining
 * starts.
 */
#include "images/gif_blocks.h"

#include <cstring>

namespace tolvo {
namespace {

constexpr std::uint8_t gifImageIntroducer = 0x2c, gifExtensionIntroducer = 0x21, gifTrailer = 0x3b;
constexpr std::uint8_t gifGraphicControlLabel = 0xf9;

// Reads a GIF's bytes in order; every read fails once the file is short.
class gifByteCursor {
 public:
  explicit gifByteCursor(std::span<const std::uint8_t> file) : file_(file) {}

  std::size_t position() const { return at_; }
  bool take(std::size_t count, const std::uint8_t*& out) {
    // at_ never passes the file's size, so this subtraction cannot wrap. A failed take leaves both
    // `out` and the position unchanged.
    if (file_.size() - at_ < count) return false;
    out = file_.data() + at_;
    at_ += count;
    return true;
  }
  bool byte(int& out) {
    const std::uint8_t* p = nullptr;
    if (!take(1, p)) return false;
    out = p[0];
    return true;
  }
  bool word(int& out) {
    const std::uint8_t* p = nullptr;
    if (!take(2, p)) return false;
    // Low byte first: 0x40 0x01 reads as 320.
    out = p[0] | (p[1] << 8);
    return true;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t at_ = 0;
};

// A colour table of 2^(bits+1) entries after a descriptor whose flags say so.
bool readGifColourTable(gifByteCursor& cursor, int flags, gifFrameHeader& header) {
  // The low three flag bits give the size: 0 means 2 entries, 7 means 256, which is all that
  // header.colours can hold.
  header.colourCount = 2 << (flags & 7);
  const std::uint8_t* rgb = nullptr;
  if (!cursor.take(static_cast<std::size_t>(header.colourCount) * 3, rgb)) return false;
  for (int i = 0; i < header.colourCount; ++i)
    header.colours[static_cast<std::size_t>(i)] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
  return true;
}

// An extension after its introducer: its label and sub-blocks up to the empty
// one. Only a graphic control extension whose first block has its four bytes
// says anything about the first frame.
Status readGifExtension(gifByteCursor& cursor, gifFrameHeader& header) {
  const auto cut = [] { return fail("GIF extension: the file ends inside it"); };
  int label = 0;
  if (!cursor.byte(label)) return cut();
  for (bool first = true;; first = false) {
    int length = 0;
    const std::uint8_t* block = nullptr;
    if (!cursor.byte(length)) return cut();
    if (length == 0) return {};
    if (!cursor.take(static_cast<std::size_t>(length), block)) return cut();
    // Bit 0 of the first byte says whether the fourth is a transparent index. A later control
    // block with that bit clear puts back -1, undoing an earlier block's index.
    if (first && label == gifGraphicControlLabel && length == 4)
      header.transparentIndex = (block[0] & 1) ? block[3] : -1;
  }
}

}  // namespace

Result<gifFrameHeader> readGifFrameHeader(std::span<const std::uint8_t> file) {
  gifByteCursor cursor(file);
  gifFrameHeader header;
  const std::uint8_t* signature = nullptr;
  // Six bytes are consumed but three compared, so the version after "GIF" may be anything.
  if (!cursor.take(6, signature) || std::memcmp(signature, "GIF", 3) != 0) return fail("GIF header: not a GIF file");
  int flags = 0, ignored = 0;
  if (!cursor.word(header.screenWidth) || !cursor.word(header.screenHeight) || !cursor.byte(flags) ||
      !cursor.byte(ignored) || !cursor.byte(ignored))
    return fail("GIF header: the screen descriptor is cut short");
  if ((flags & 0x80) && !readGifColourTable(cursor, flags, header))
    return fail("GIF header: the global colour table is cut short");

  for (;;) {
    int record = 0;
    if (!cursor.byte(record)) return fail("GIF data: the file ends before a picture");
    if (record == gifTrailer) return fail("GIF data: the file holds no picture");
    if (record == gifExtensionIntroducer) {
      if (Status read = readGifExtension(cursor, header); !read) return read.error();
      continue;
    }
    if (record != gifImageIntroducer) return fail("GIF data: a record of unknown kind");
    int frameFlags = 0;
    if (!cursor.word(header.left) || !cursor.word(header.top) || !cursor.word(header.width) ||
        !cursor.word(header.height) || !cursor.byte(frameFlags))
      return fail("GIF frame: the descriptor is cut short");
    header.interlaced = (frameFlags & 0x40) != 0;
    // Uses the same array and count as the global table, so the frame's own colours replace it;
    // without this flag the global ones stay in force.
    if ((frameFlags & 0x80) && !readGifColourTable(cursor, frameFlags, header))
      return fail("GIF frame: the local colour table is cut short");
    if (!cursor.byte(header.minimumCodeSize)) return fail("GIF frame: the code size is missing");
    // At 8 there are 256 literal codes, the most whose values fit the single byte the LZW table
    // keeps for each.
    if (header.minimumCodeSize > 8) return fail("GIF frame: a code size above 8");
    header.dataStart = cursor.position();
    return header;
  }
}

gifFrameData joinGifFrameData(std::span<const std::uint8_t> file, std::size_t start, std::size_t reservedAfter) {
  // The blocks that are there whole, up to the empty one or the file's end:
  // counted first, so that an animation's later frames reserve nothing.
  std::size_t end = start, payload = 0;
  // The order of the tests matters: end < file.size() keeps both the read and the subtraction in
  // range. For 3 a b c 2 d e 0 from offset 0, `end` goes to 4 and then 7, and `payload` reaches 5.
  while (end < file.size() && file[end] != 0 && file.size() - end - 1 >= file[end]) {
    payload += file[end];
    end += 1 + file[end];
  }
  gifFrameData data;
  // The loop also stops at the file's end or at a block that is cut short, and both leave this
  // false.
  data.terminated = end < file.size() && file[end] == 0;
  data.bytes.reserve(payload + reservedAfter);
  for (std::size_t at = start; at < end; at += 1 + file[at])
    data.bytes.insert(data.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 1),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 1 + file[at]));
  return data;
}

}  // namespace tolvo
