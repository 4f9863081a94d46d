/*
 * Builds test pictures in memory and turns them into PNG, JPEG, WebP and GIF bytes, mostly through
 * each format's library and in places byte by byte. The noisy generators draw from a seeded
 * engine, so the same arguments give the same pixels with a given standard library. PNG takes
 * three steps: samplesOf turns pixels into values at the file's depth, packedRows packs those into
 * bytes, and encodePng hands them to spng. The library-backed encoders throw std::runtime_error
 * when encoding fails, while the two JPEG readers at the end return an empty result instead.
 */
#include "support/image_fixtures.h"

#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include "images/jpeg_library.h"

namespace tolvo::test {

testPicture solidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  testPicture picture(width, height);
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    picture.rgba[i] = r;
    picture.rgba[i + 1] = g;
    picture.rgba[i + 2] = b;
    picture.rgba[i + 3] = a;
  }
  return picture;
}

// One noise value is drawn per colour channel, and one more per pixel for alpha when translucent.
// The same seed therefore gives different colours with and without translucency from the second
// pixel on.
testPicture patternPicture(int width, int height, unsigned seed, bool translucent) {
  testPicture picture(width, height);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-40, 40);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.at(x, y);
      // Blue jumps between 230 and 20 in cells of 7 by 5 pixels, high in every third cell along a
      // row: x = 14, y = 5 gives 2 + 1 = 3, a bright cell.
      const bool stripe = ((x / 7) + (y / 5)) % 3 == 0;
      // The ramps reach 255 exactly at the last column and row. The max keeps a picture one pixel
      // wide or high from dividing by zero.
      const int base[3] = {x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), stripe ? 230 : 20};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(random), 0, 255));
      // Three times the noise spans -120 to 120, so alpha stays between 8 and 248: a translucent
      // picture has no fully opaque or fully clear pixel.
      p[3] = translucent ? static_cast<std::uint8_t>(std::clamp(128 + noise(random) * 3, 0, 255)) : 255;
    }
  }
  return picture;
}

namespace {

// The rectangle is cut at the picture's edges, so callers may pass one that hangs over them. A
// width or height of zero or less paints nothing. Painted pixels become opaque.
void fillRect(testPicture& picture, int left, int top, int width, int height, std::uint32_t rgb) {
  for (int y = std::max(top, 0); y < std::min(top + height, picture.height); ++y) {
    for (int x = std::max(left, 0); x < std::min(left + width, picture.width); ++x) {
      std::uint8_t* p = picture.at(x, y);
      p[0] = static_cast<std::uint8_t>(rgb >> 16);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb);
      p[3] = 255;
    }
  }
}

// Lines of glyph-like marks, as text looks from a distance: strokes with a
// grey anti-aliased rim, words of varying length, ragged line ends.
void drawText(testPicture& picture, std::mt19937& random, int left, int top, int width, int height, std::uint32_t ink,
              int lineHeight) {
  // lineEnd needs a width of zero or more, since a distribution's lower bound may not exceed its
  // upper one. Each line then ends somewhere between a third of the width and the full width.
  std::uniform_int_distribution<int> glyphWidth(4, 8), wordLength(2, 9), lineEnd(width / 3, width);
  std::uniform_int_distribution<int> strokeShape(0, 15), colourPick(0, 9);
  const std::uint32_t accents[] = {0x4fa3ff, 0xe0a040, 0x60c070};
  // Only whole lines are drawn: one that would reach below the area is left out.
  for (int line = top; line + lineHeight <= top + height; line += lineHeight) {
    const int end = left + lineEnd(random);
    int x = left;
    while (x < end) {
      const int letters = wordLength(random);
      // About one word in ten takes an accent colour. The second draw happens only for those
      // words, so it also shifts the random sequence for everything after it.
      const std::uint32_t colour = colourPick(random) == 0 ? accents[colourPick(random) % 3] : ink;
      for (int i = 0; i < letters && x < end; ++i) {
        const int w = glyphWidth(random);
        // Each of the four bits turns on one stroke: left stem, right stem, middle bar, bottom
        // bar. Zero leaves just the rim along the top.
        const int shape = strokeShape(random);
        const int glyphTop = line + 3, glyphHeight = lineHeight - 7;
        if (shape & 1) fillRect(picture, x, glyphTop, 1, glyphHeight, colour);
        if (shape & 2) fillRect(picture, x + w - 2, glyphTop + 2, 1, glyphHeight - 2, colour);
        if (shape & 4) fillRect(picture, x, glyphTop + glyphHeight / 2, w - 1, 1, colour);
        if (shape & 8) fillRect(picture, x, glyphTop + glyphHeight - 1, w - 1, 1, colour);
        // Halves all three channels at once and adds mid-grey. The mask clears each channel's
        // lowest bit so that halving cannot push it into the channel below, and 0x7f + 0x7f still
        // fits a byte. Ink 0x202124 becomes 0x101012 + 0x7f7f7f = 0x8f8f91.
        fillRect(picture, x + 1, glyphTop, w - 2, 1, (colour & 0xfefefe) / 2 + 0x7f7f7f);
        x += w;
      }
      x += 5;
    }
  }
}

}  // namespace

// Panels are painted back to front, so the order of the calls decides what covers what. One engine
// with a fixed seed serves all the text and the photo grain: adding or moving a draw changes every
// random detail after it, and with it the sizes and checks that depend on this picture.
testPicture screenshotLike(int width, int height) {
  testPicture picture(width, height);
  std::mt19937 random(2024);
  // Desktop: a soft diagonal gradient.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.at(x, y);
      p[0] = static_cast<std::uint8_t>(30 + 60 * x / width);
      p[1] = static_cast<std::uint8_t>(60 + 80 * y / height);
      p[2] = static_cast<std::uint8_t>(120 + 100 * (x + y) / (width + height));
      p[3] = 255;
    }
  }
  const int taskbar = std::max(24, height / 30);
  // A browser-like window with text, a photo and a sidebar.
  const int w1 = width * 3 / 5, h1 = height * 4 / 5;
  fillRect(picture, width / 40, height / 30, w1, h1, 0xffffff);
  fillRect(picture, width / 40, height / 30, w1, 32, 0xdfe3ea);
  fillRect(picture, width / 40 + 8, height / 30 + 40, w1 - 16, 28, 0xf1f3f4);
  drawText(picture, random, width / 40 + 240, height / 30 + 90, w1 - 480, h1 / 2, 0x202124, 22);
  const int photoLeft = width / 40 + 240, photoTop = height / 30 + 110 + h1 / 2, photoW = w1 / 3, photoH = h1 / 3;
  std::uniform_int_distribution<int> grain(-12, 12);
  // Clipped at the right and bottom by hand, as fillRect is not used here. Alpha is not written
  // because the desktop gradient has already made every pixel opaque.
  for (int y = photoTop; y < std::min(photoTop + photoH, height); ++y) {
    for (int x = photoLeft; x < std::min(photoLeft + photoW, width); ++x) {
      std::uint8_t* p = picture.at(x, y);
      const double u = (x - photoLeft) / 40.0, v = (y - photoTop) / 33.0;
      p[0] = static_cast<std::uint8_t>(std::clamp(int(120 + 80 * std::sin(u) * std::cos(v)) + grain(random), 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(int(140 + 70 * std::sin(u * 0.7 + v)) + grain(random), 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(int(90 + 60 * std::cos(u * 1.3 - v)) + grain(random), 0, 255));
    }
  }
  fillRect(picture, width / 40, height / 30 + 76, 220, h1 - 76, 0xf8f9fa);
  drawText(picture, random, width / 40 + 16, height / 30 + 90, 180, h1 - 120, 0x3c4043, 28);
  // A dark editor with coloured code.
  const int edLeft = width * 2 / 3, edTop = height / 12, edW = width / 3 - width / 40, edH = height * 3 / 4;
  fillRect(picture, edLeft, edTop, edW, edH, 0x1e1e1e);
  fillRect(picture, edLeft, edTop, edW, 30, 0x323233);
  fillRect(picture, edLeft, edTop + 30, 48, edH - 30, 0x252526);
  drawText(picture, random, edLeft + 60, edTop + 40, edW - 80, edH - 50, 0xd4d4d4, 19);
  // Taskbar with icons.
  fillRect(picture, 0, height - taskbar, width, taskbar, 0x202020);
  // The colour is stepped as one number, so blue carries into green and the hues spread: icon 2 is
  // 0x3070c0 + 0x202040 = 0x509100. The last icon, 0xe12220, still fits 24 bits.
  for (int i = 0; i < 12; ++i)
    fillRect(picture, width / 2 - 300 + i * 50, height - taskbar + 4, taskbar - 8, taskbar - 8,
             0x3070c0 + static_cast<std::uint32_t>(i) * 0x101020);
  return picture;
}

namespace {

// The samples of a PNG picture before packing: one value per channel at the
// file's depth.
struct pngSamples {
  int colourType = 0, depth = 8, channels = 0;
  // Row after row without padding, `channels` values for each pixel; for a palette picture these
  // are indexes into it.
  std::vector<std::uint16_t> values;
  spng_plte palette{};
  spng_trns transparency{};
  bool hasTransparency = false;
};

// A palette picture takes the first branch and returns early; grey and truecolour share the rest.
// The result fixes the colour type, depth and channel count that packedRows and encodePng rely on.
pngSamples samplesOf(const testPicture& picture, const pngOptions& options) {
  pngSamples out;
  const std::size_t pixels = picture.rgba.size() / 4;
  if (options.colours == pngColours::palette) {
    out.colourType = SPNG_COLOR_TYPE_INDEXED;
    out.depth = options.bitDepth ? options.bitDepth : 8;
    out.channels = 1;
    std::vector<std::uint32_t> colours;
    std::unordered_map<std::uint32_t, std::uint16_t> indexes;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t* p = picture.rgba.data() + i * 4;
      // Red sits in the lowest byte and alpha in the highest. Without alpha the top byte is always
      // 255, so pixels that differ only in alpha share one palette entry.
      const std::uint32_t colour = static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
                                   static_cast<std::uint32_t>(options.alpha ? p[3] : 255) << 24;
      // A colour seen before keeps its index; a new one gets the next free number, which is its
      // position in `colours`.
      auto [found, added] = indexes.try_emplace(colour, static_cast<std::uint16_t>(colours.size()));
      if (added) {
        // Checked before the colour is added, so every index fits the depth: at depth 1 the third
        // distinct colour throws. At depth 8 the limit of 256 is also what the palette arrays
        // hold.
        if (colours.size() == (std::size_t{1} << out.depth)) throw std::runtime_error("too many colours");
        colours.push_back(colour);
      }
      out.values.push_back(found->second);
    }
    out.palette.n_entries = static_cast<std::uint32_t>(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
      out.palette.entries[i] = {static_cast<std::uint8_t>(colours[i]), static_cast<std::uint8_t>(colours[i] >> 8),
                                static_cast<std::uint8_t>(colours[i] >> 16), 255};
      out.transparency.type3_alpha[i] = static_cast<std::uint8_t>(colours[i] >> 24);
    }
    out.transparency.n_type3_entries = out.palette.n_entries;
    out.hasTransparency = options.alpha;
    return out;
  }
  const bool grey = options.colours == pngColours::grey;
  // sixteenBit wins over bitDepth, and bitDepth counts for grey only: truecolour is 8 or 16 bits.
  out.depth = options.sixteenBit ? 16 : (grey && options.bitDepth ? options.bitDepth : 8);
  out.colourType = grey ? (options.alpha ? SPNG_COLOR_TYPE_GRAYSCALE_ALPHA : SPNG_COLOR_TYPE_GRAYSCALE)
                        : (options.alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR);
  out.channels = (grey ? 1 : 3) + (options.alpha ? 1 : 0);
  // A sample of 200 becomes 200 * 256 + 123 = 51323 at depth 16, since (200 * 7 + 3) & 0xff is
  // 123, and 200 >> 6 = 3 at depth 2. The varying low byte shows whether a decoder takes the high
  // byte or mixes in the low one.
  const auto atDepth = [&](std::uint8_t value) {
    // Sixteen-bit samples: the value in the high byte, a low byte of its own.
    return static_cast<std::uint16_t>(out.depth == 16 ? value << 8 | ((value * 7 + 3) & 0xff)
                                                      : value >> (8 - out.depth));
  };
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = picture.rgba.data() + i * 4;
    if (grey) out.values.push_back(atDepth(p[0]));
    else
      for (int c = 0; c < 3; ++c) out.values.push_back(atDepth(p[c]));
    if (options.alpha) out.values.push_back(atDepth(p[3]));
  }
  // The key is taken after the reduction to the file's depth, so every pixel that lands on the
  // same samples turns transparent: in 2-bit grey, 200 and 250 are both 3. An empty picture has no
  // first pixel to take it from.
  if (options.colourKey && !options.alpha && pixels > 0) {
    out.hasTransparency = true;
    out.transparency.gray = out.values[0];
    if (!grey) {
      out.transparency.red = out.values[0];
      out.transparency.green = out.values[1];
      out.transparency.blue = out.values[2];
    }
  }
  return out;
}

// Rows as the file stores them: samples packed from the top bit down, 16-bit
// ones big-endian, each row starting on a byte.
std::vector<std::uint8_t> packedRows(const pngSamples& samples, int width, int height) {
  const std::size_t perRow = static_cast<std::size_t>(width) * samples.channels;
  // Rounds up to whole bytes: five 2-bit samples are 10 bits, hence 2 bytes.
  const std::size_t rowBytes = (perRow * samples.depth + 7) / 8;
  std::vector<std::uint8_t> rows(rowBytes * height, 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rows.data() + rowBytes * y;
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::uint16_t value = samples.values[perRow * y + i];
      if (samples.depth == 16) {
        row[i * 2] = static_cast<std::uint8_t>(value >> 8);
        row[i * 2 + 1] = static_cast<std::uint8_t>(value);
      } else {
        const std::size_t bit = i * samples.depth;
        // At depth 2 the second sample starts at bit 2 and shifts left by 8 - 2 - 2 = 4, so 3
        // becomes 0x30. The OR relies on the rows starting as zero. Depths below 16 divide 8, so
        // no sample straddles two bytes.
        row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - samples.depth - bit % 8));
      }
    }
  }
  return rows;
}

}  // namespace

// The header goes in before the palette and transparency, whose meaning depends on its colour
// type, and the palette before the transparency that gives alpha to its entries. All of them must
// be set before the image is encoded.
std::string encodePng(const testPicture& picture, const pngOptions& options) {
  pngSamples samples = samplesOf(picture, options);
  std::vector<std::uint8_t> raw = packedRows(samples, picture.width, picture.height);
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (options.filters != 0) spng_set_option(context.get(), SPNG_FILTER_CHOICE, options.filters);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(picture.width);
  header.height = static_cast<std::uint32_t>(picture.height);
  header.bit_depth = static_cast<std::uint8_t>(samples.depth);
  header.color_type = static_cast<std::uint8_t>(samples.colourType);
  header.interlace_method = options.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(context.get(), &header);
  if (samples.colourType == SPNG_COLOR_TYPE_INDEXED) spng_set_plte(context.get(), &samples.palette);
  if (samples.hasTransparency) spng_set_trns(context.get(), &samples.transparency);
  // SPNG_FMT_RAW takes samples as the file stores them, 16-bit ones big-endian, which is what
  // packedRows writes. Rows are passed top to bottom even for Adam7, where spng picks out the
  // passes. Finalizing writes the closing chunk, so the buffer fetched next is a complete file.
  if (int code = spng_encode_image(context.get(), raw.data(), raw.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
      code != 0)
    throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(code));
  std::size_t size = 0;
  int error = 0;
  // spng hands the buffer over to the caller, so it is released with free and not with the
  // context.
  std::unique_ptr<void, void (*)(void*)> buffer(spng_get_png_buffer(context.get(), &size, &error), std::free);
  if (!buffer) throw std::runtime_error("PNG encoding gave no buffer");
  return std::string(static_cast<const char*>(buffer.get()), size);
}

std::string pngChunk(std::string_view type, std::string_view data) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((data.size() >> shift) & 0xff));
  chunk.append(type).append(data);
  // The CRC covers type and data but not the length, hence the skip of four bytes. `type` should
  // be four characters; it is not checked.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((crc >> shift) & 0xff));
  return chunk;
}

std::string encodeJpegFile(const testPicture& picture, bool progressive, int quality) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // A null buffer with size 0 lets TurboJPEG allocate the output, which must then go back through
  // tjFree. A pitch of 0 means tightly packed rows, and RGBX skips the alpha byte.
  if (tjCompress2(handle.get(), picture.rgba.data(), picture.width, 0, picture.height, TJPF_RGBX, &data, &size,
                  TJSAMP_420, quality, progressive ? TJFLAG_PROGRESSIVE : 0) != 0)
    throw std::runtime_error("JPEG encoding failed");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  tjFree(data);
  return bytes;
}

// Errors from libjpeg are collected in `failures`, watched before jpeg_create_compress because
// that call can already report one. Cleanup runs whether or not the attempt succeeded, and only
// then is the failure thrown.
std::string encodeJpegWith(const testPicture& picture, const jpegOptions& options) {
  jpeg_compress_struct info{};
  jpegFailures failures;
  failures.watch(*reinterpret_cast<jpeg_common_struct*>(&info));
  unsigned char* data = nullptr;
  unsigned long size = 0;
  failures.attempt([&] {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    // The defaults derive from the input colour space, so that must be set first; the layout,
    // quality and progression override them afterwards, and all must be settled before
    // jpeg_start_compress.
    jpeg_set_defaults(&info);
    if (options.layout == jpegLayout::grey) {
      jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    } else {
      // Chroma keeps its default factors of 1 by 1, so luma alone sets the ratio: 2 by 2 is 4:2:0,
      // 2 across by 1 down is 4:2:2, and 1 by 1 is 4:4:4.
      info.comp_info[0].h_samp_factor = options.layout == jpegLayout::yuv444 ? 1 : 2;
      info.comp_info[0].v_samp_factor = options.layout == jpegLayout::yuv420 ? 2 : 1;
    }
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.progressive) jpeg_simple_progression(&info);
    info.restart_in_rows = options.restartRows;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      // libjpeg's row type is not const, though compression only reads the row. next_scanline
      // advances as rows are written and ends the loop.
      JSAMPROW row = const_cast<std::uint8_t*>(picture.at(0, static_cast<int>(info.next_scanline)));
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
  });
  jpeg_destroy_compress(&info);
  // The memory destination's buffer does not belong to the compressor, so it outlives
  // jpeg_destroy_compress and is freed here. A failed run copies nothing, as `size` is settled
  // only on finishing.
  std::string bytes(reinterpret_cast<const char*>(data), failures.broken ? 0 : size);
  std::free(data);
  if (failures.broken) throw std::runtime_error(std::string("JPEG encoding failed: ") + failures.reason);
  return bytes;
}

// libwebp allocates the output, so WebPFree releases it. Lossless covers visible pixels: by the
// library's default, colours under fully transparent ones may change.
std::string encodeWebp(const testPicture& picture, bool lossless) {
  std::uint8_t* output = nullptr;
  const int stride = picture.width * 4;
  const std::size_t size =
      lossless ? WebPEncodeLosslessRGBA(picture.rgba.data(), picture.width, picture.height, stride, &output)
               : WebPEncodeRGBA(picture.rgba.data(), picture.width, picture.height, stride, 85, &output);
  if (size == 0) throw std::runtime_error("WebP encoding failed");
  std::string bytes(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return bytes;
}

namespace {

// Low byte first: 300 in three bytes is 2c 01 00.
void putLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The size field leaves out the padding byte that keeps chunks at even offsets: a 5-byte payload
// records 5 and takes 4 + 4 + 5 + 1 = 14 bytes.
std::string riffChunk(std::string_view tag, std::string_view payload) {
  std::string out(tag);
  putLE(out, static_cast<std::uint32_t>(payload.size()), 4);
  out.append(payload);
  if (payload.size() % 2) out.push_back('\0');
  return out;
}

}  // namespace

// Needs at least one frame, and all of the first one's size: that size is written both as the
// canvas and for each frame.
std::string encodeAnimatedWebp(const std::vector<testPicture>& frames) {
  const int width = frames.front().width, height = frames.front().height;
  std::string header;
  header.push_back(static_cast<char>(0x10 | 0x02));  // alpha, animation
  putLE(header, 0, 3);
  // WebP stores canvas and frame sizes less one, so 100 pixels are written as 99.
  putLE(header, static_cast<std::uint32_t>(width - 1), 3);
  putLE(header, static_cast<std::uint32_t>(height - 1), 3);
  std::string body = "WEBP" + riffChunk("VP8X", header);
  std::string animation;
  putLE(animation, 0, 4);  // background
  putLE(animation, 0, 2);  // loop forever
  body += riffChunk("ANIM", animation);
  for (const testPicture& frame : frames) {
    const std::string still = encodeWebp(frame, true);  // RIFF, size, WEBP, then the VP8L chunk
    std::string payload;
    // The frame's left and top offsets, both zero as it covers the canvas.
    putLE(payload, 0, 3);
    putLE(payload, 0, 3);
    putLE(payload, static_cast<std::uint32_t>(width - 1), 3);
    putLE(payload, static_cast<std::uint32_t>(height - 1), 3);
    putLE(payload, 100, 3);   // duration in ms
    payload.push_back(0x02);  // do not blend
    payload.append(still.substr(12));
    body += riffChunk("ANMF", payload);
  }
  std::string file = "RIFF";
  // The RIFF size counts from "WEBP" on, without the 8 bytes before it. riffChunk has padded each
  // chunk, so the body is even already.
  putLE(file, static_cast<std::uint32_t>(body.size()), 4);
  return file + body;
}

namespace {

// giflib calls this for its output, with the string given to EGifOpen in UserData. It takes any
// count but the full length as a failed write.
int writeToString(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return length;
}

// A giflib colour map for a palette of RGB triples; null for an empty one.
ColorMapObject* gifColourMap(const std::vector<std::uint8_t>& paletteRGB) {
  if (paletteRGB.empty()) return nullptr;
  // giflib accepts only powers of two here. Five colours are 15 bytes, so the size goes 2, 4, 8,
  // and the three spare entries stay black.
  int colours = 2;
  while (colours * 3 < static_cast<int>(paletteRGB.size())) colours *= 2;
  std::vector<GifColorType> table(static_cast<std::size_t>(colours));
  for (std::size_t i = 0; i * 3 < paletteRGB.size(); ++i)
    table[i] = {paletteRGB[i * 3], paletteRGB[i * 3 + 1], paletteRGB[i * 3 + 2]};
  return GifMakeMapObject(colours, table.data());
}

}  // namespace

// `ok` remembers the first failure and skips the writes after it, but the loop runs on so that
// every colour map is freed and the file closed before the throw.
std::string encodeGif(int screenWidth, int screenHeight, const std::vector<std::uint8_t>& paletteRGB,
                      const std::vector<gifFrame>& frames) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToString, &error);
  if (!gif) throw std::runtime_error("GIF writer did not start");
  ColorMapObject* map = gifColourMap(paletteRGB);
  // The version goes into the header that the screen descriptor call writes, so it is set first;
  // graphic control extensions belong to GIF89a.
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map) == GIF_OK;
  for (const gifFrame& frame : frames) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, frame.transparentIndex};
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    // A graphic control extension applies to the image after it, so it must precede the frame's
    // descriptor. A transparent index of -1 is giflib's value for none.
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
    ColorMapObject* local = gifColourMap(frame.localPaletteRGB);
    // giflib drops the previous frame's palette unfreed when this one has none.
    if (!local && gif->Image.ColorMap) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    ok = ok &&
         EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local) == GIF_OK;
    // giflib keeps its own copy of the map, so this one can go at once; freeing null does nothing.
    GifFreeMapObject(local);
    const auto row = [&](int y) {
      return const_cast<GifPixelType*>(frame.indexes.data() + static_cast<std::size_t>(y) * frame.width);
    };
    if (frame.interlaced) {
      // giflib only records the interlace flag and writes lines in the order given, so the passes
      // are made here. With 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < frame.height; y += step[pass])
          ok = ok && EGifPutLine(gif, row(y), frame.width) == GIF_OK;
    } else {
      for (int y = 0; y < frame.height; ++y) ok = ok && EGifPutLine(gif, row(y), frame.width) == GIF_OK;
    }
  }
  // The close stands first in the condition so that it runs even after a failure.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("GIF writing failed");
  return out;
}

std::string handMadeGif(const gifLayout& layout, std::string_view data) {
  std::string file = "GIF89a";
  const auto word = [&](int value) {
    file.push_back(static_cast<char>(value & 0xff));
    file.push_back(static_cast<char>((value >> 8) & 0xff));
  };
  // The format stores a table of 2^(n+1) colours as n: 256 entries give 7, 2 give 0.
  const auto tableBits = [](int entries) {
    int bits = 0;
    while ((2 << bits) < entries) ++bits;
    return bits;
  };
  const auto palette = [&](int entries) {
    // Red equals the entry's index up to 255, so a decoded pixel tells which index it came from:
    // entry 10 is (10, 245, 114).
    for (int i = 0; i < entries; ++i)
      for (const int channel : {i, 255 - i, (i * 37) & 0xff}) file.push_back(static_cast<char>(channel));
  };
  word(layout.screenWidth);
  word(layout.screenHeight);
  // The top bit announces a global palette and the low three bits hold its size.
  file.push_back(static_cast<char>(layout.paletteEntries ? 0x80 | tableBits(layout.paletteEntries) : 0));
  file.append(2, '\0');
  palette(layout.paletteEntries);
  file.push_back(',');
  word(layout.left);
  word(layout.top);
  word(layout.width);
  word(layout.height);
  file.push_back(static_cast<char>(layout.interlaced ? 0x40 : 0));
  // The data follows as it stands, so it must bring its own sub-block lengths, as gifDataBlocks
  // makes them.
  file.push_back(static_cast<char>(layout.minimumCodeSize));
  file.append(data);
  if (layout.trailer) file.push_back(';');
  return file;
}

// 600 bytes become blocks of 255, 255 and 90. An empty payload gives the end block alone, or
// nothing when not terminated.
std::string gifDataBlocks(std::string_view payload, bool terminated) {
  std::string blocks;
  for (std::size_t at = 0; at < payload.size(); at += 255) {
    const std::string_view block = payload.substr(at, 255);
    blocks.push_back(static_cast<char>(block.size()));
    blocks.append(block);
  }
  if (terminated) blocks.push_back('\0');
  return blocks;
}

// A different prefix or a character outside the base64 alphabet gives an empty string, not a
// partial result. Padding ends the reading, and leftover bits are dropped.
std::string jpegFromDataURL(std::string_view dataURL) {
  static constexpr std::string_view prefix = "data:image/jpeg;base64,";
  if (dataURL.substr(0, prefix.size()) != prefix) return {};
  dataURL.remove_prefix(prefix.size());
  std::string out;
  unsigned group = 0;
  int bits = 0;
  for (char c : dataURL) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') break;
    else return {};
    // Each character adds 6 bits and a byte leaves once 8 are waiting: "TW" is 19 and 22, 12 bits
    // in all, giving 77 ('M') with 4 bits kept for the next byte.
    group = (group << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xff));
    }
  }
  return out;
}

testPicture decodeJpegBytes(std::string_view jpeg) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // The header is read first because its size determines the buffer that the second call fills.
  if (tjDecompressHeader3(handle.get(), data, jpeg.size(), &width, &height, &subsampling, &colourspace) != 0) return {};
  testPicture picture(width, height);
  if (tjDecompress2(handle.get(), data, jpeg.size(), picture.rgba.data(), width, 0, height, TJPF_RGBA, 0) != 0)
    return {};
  return picture;
}

}  // namespace tolvo::test
