#pragma once
// Small pictures made on the fly and written in every supported format with
// the same libraries the program decodes with, plus helpers to look inside
// an attachment's data URL.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::test {

// Straight (not premultiplied) RGBA, as image files hold it.
struct testPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  testPicture() = default;
  testPicture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4) {}
  std::uint8_t* at(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const std::uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

testPicture solidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

// Smooth gradients with sharp edges and noise: every scaler path gets work.
testPicture patternPicture(int width, int height, unsigned seed, bool translucent = false);

// Something like a desktop screenshot: flat panels, title bars, text-like
// glyph rows, a gradient banner and a photo-like area.
testPicture screenshotLike(int width, int height);

enum class pngColours { truecolour, grey, palette };
struct pngOptions {
  bool alpha = true;        // RGBA, else RGB (grey with alpha, else grey)
  bool interlaced = false;  // Adam7
  bool sixteenBit = false;  // each sample's value in the high byte, the low byte varies
  int filters = 0;          // an SPNG_FILTER_CHOICE_* set; 0 lets the library choose
  pngColours colours = pngColours::truecolour;
  // Grey (1, 2, 4, 8) and palette (1, 2, 4, 8) depths; 0 is 8, or 16 with
  // sixteenBit. Grey keeps the red channel's top bits; a palette lists the
  // picture's colours in order of appearance (at most 2^depth of them) and,
  // with alpha, their alpha in a tRNS chunk.
  int bitDepth = 0;
  // A tRNS colour key for grey and truecolour: the first pixel's colour
  // (alpha is then ignored).
  bool colourKey = false;
};
std::string encodePng(const testPicture& picture, const pngOptions& options = {});
// One PNG chunk: length, type, data and CRC.
std::string pngChunk(std::string_view type, std::string_view data);

// Opaque colour channels only.
std::string encodeJpegFile(const testPicture& picture, bool progressive = false, int quality = 90);

// How a JPEG holds its colours: chroma at full resolution (4:4:4), halved
// across (4:2:2), halved both ways (4:2:0), or grey alone.
enum class jpegLayout { yuv444, yuv422, yuv420, grey };
struct jpegOptions {
  jpegLayout layout = jpegLayout::yuv420;
  bool progressive = false;
  int restartRows = 0;  // a restart marker after every this many rows of blocks; 0 for none
  int quality = 90;
};
// Written through libjpeg's row interface, which also writes restart
// markers; opaque colour channels only.
std::string encodeJpegWith(const testPicture& picture, const jpegOptions& options);

// Lossless or lossy; alpha is kept when any pixel is not opaque.
std::string encodeWebp(const testPicture& picture, bool lossless);
// An animation of lossless frames covering the whole canvas.
std::string encodeAnimatedWebp(const std::vector<testPicture>& frames);

// One frame of a GIF: colour indexes into its own palette when it has one,
// else into the global palette.
struct gifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> indexes;
  int transparentIndex = -1;
  bool interlaced = false;
  std::vector<std::uint8_t> localPaletteRGB{};
};
// A palette's table holds the next power of two of entries (at least 2); an
// empty global palette writes none.
std::string encodeGif(int screenWidth, int screenHeight, const std::vector<std::uint8_t>& paletteRGB,
                      const std::vector<gifFrame>& frames);

// A GIF written byte by byte around a frame's LZW data, for what an encoder
// would never write: the screen, a global palette of `paletteEntries`
// colours (none for 0), the frame's descriptor and code size, the data as
// given and the trailer.
struct gifLayout {
  int screenWidth = 0, screenHeight = 0;
  int left = 0, top = 0, width = 0, height = 0;
  int paletteEntries = 256;  // a power of two from 2 to 256, or 0
  int minimumCodeSize = 8;
  bool interlaced = false;
  bool trailer = true;
};
std::string handMadeGif(const gifLayout& layout, std::string_view data);
// `payload` in sub-blocks of up to 255 bytes, and the empty block that ends
// them when `terminated`.
std::string gifDataBlocks(std::string_view payload, bool terminated = true);

// A file held in a string, as the decoders take it.
inline std::span<const std::uint8_t> fileBytes(const std::string& file) {
  return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// The JPEG bytes inside a "data:image/jpeg;base64," URL.
std::string jpegFromDataURL(std::string_view dataURL);
// Decodes JPEG bytes to opaque RGBA; an empty picture when they are no JPEG.
testPicture decodeJpegBytes(std::string_view jpeg);

}  // namespace tolvo::test
