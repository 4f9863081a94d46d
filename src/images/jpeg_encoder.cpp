/*
 * Compresses rows of RGBA into one JPEG held in memory. The constructor sets up the library and
 * starts the file, addRow passes it one scanline at a time, and finish closes the file and hands
 * its buffer over. Calls that can fail run inside attempt, so an error in one step makes the later
 * steps do nothing and surfaces in finish.
 */
#include "images/jpeg_encoder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "images/jpeg_library.h"

namespace tolvo {

// The buffer comes from realloc, so it goes back through free rather than delete.
void jpegBytes::releaser::operator()(std::uint8_t* data) const { std::free(data); }

struct jpegRows::encoder {
  jpeg_compress_struct info{};
  jpegFailures failures;
  // The file so far: `outBytes` of `outRoom` bytes, grown by doubling.
  jpeg_destination_mgr destination{};
  unsigned char* out = nullptr;
  std::size_t outRoom = 0, outBytes = 0;
  int height = 0;
  int rowsIn = 0;

  static encoder& of(j_compress_ptr info) { return *static_cast<encoder*>(info->client_data); }
  // The destination: the library fills the room past what it wrote.
  static void startFile(j_compress_ptr info) { of(info).grow(); }
  static boolean moreRoom(j_compress_ptr info) {
    of(info).grow();
    return TRUE;
  }
  static void endFile(j_compress_ptr info) {
    encoder& self = of(info);
    self.outBytes = self.outRoom - self.destination.free_in_buffer;
  }
  // Starts with 64 KiB, then doubles: a full 65536 bytes become 131072, with writing resumed at
  // offset 65536 and 65536 bytes free. The library calls for more room when the buffer is full, so
  // all of the old room counts as written.
  void grow() {
    const std::size_t had = destination.next_output_byte ? outRoom : 0;
    const std::size_t room = had == 0 ? std::size_t{64} << 10 : had * 2;
    auto* bigger = static_cast<unsigned char*>(std::realloc(out, room));
    // `out` still holds the old block here, which the destructor frees.
    if (!bigger) jpegFailures::failWith(reinterpret_cast<j_common_ptr>(&info), "the JPEG encoder ran out of memory");
    out = bigger;
    outRoom = room;
    destination.next_output_byte = out + had;
    destination.free_in_buffer = room - had;
  }
};

jpegRows::jpegRows(pixelSize size, int quality) : encoder_(std::make_unique<encoder>()) {
  encoder& e = *encoder_;
  e.height = size.height;
  // Errors must have somewhere to go before the first library call, jpeg_create_compress included.
  e.failures.watch(*reinterpret_cast<jpeg_common_struct*>(&e.info));
  e.info.client_data = &e;
  e.destination.init_destination = encoder::startFile;
  e.destination.empty_output_buffer = encoder::moreRoom;
  e.destination.term_destination = encoder::endFile;
  e.failures.attempt([&] {
    jpeg_create_compress(&e.info);
    // Creating the compressor clears the struct except for its error manager and client data, so
    // the destination is set after it.
    e.info.dest = &e.destination;
    e.info.image_width = static_cast<JDIMENSION>(size.width);
    e.info.image_height = static_cast<JDIMENSION>(size.height);
    e.info.in_color_space = JCS_EXT_RGBX;
    e.info.input_components = 4;
    // TurboJPEG's settings: the fast DCT below quality 96, YCbCr, and luma
    // sampled twice as densely as chroma both ways.
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, quality, TRUE);
    e.info.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    // This resets the sampling factors, so they are set afterwards.
    jpeg_set_colorspace(&e.info, JCS_YCbCr);
    e.info.comp_info[0].h_samp_factor = 2;
    e.info.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) e.info.comp_info[c].h_samp_factor = e.info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&e.info, TRUE);
  });
}

jpegRows::~jpegRows() {
  jpeg_destroy_compress(&encoder_->info);
  std::free(encoder_->out);
}

void jpegRows::addRow(const std::uint8_t* rgba) {
  encoder& e = *encoder_;
  // Later rows are ignored once the work is broken, which keeps the first reason.
  if (e.failures.broken) return;
  if (e.rowsIn == e.height) {
    std::strcpy(e.failures.reason, "the JPEG encoder got more rows than the picture has");
    e.failures.broken = true;
    return;
  }
  // The library only reads the rows it is given.
  JSAMPROW row = const_cast<JSAMPROW>(rgba);
  e.failures.attempt([&] { jpeg_write_scanlines(&e.info, &row, 1); });
  ++e.rowsIn;
}

Result<jpegBytes> jpegRows::finish() {
  encoder& e = *encoder_;
  // A broken encoder skips this check, so that its own reason is reported below.
  if (!e.failures.broken && e.rowsIn != e.height) return fail("the JPEG encoder did not get every row");
  e.failures.attempt([&] { jpeg_finish_compress(&e.info); });
  if (e.failures.broken) return fail(e.failures.reason[0] ? e.failures.reason : "the JPEG encoder could not start");
  jpegBytes encoded;
  // endFile has set `outBytes` by now. Ownership moves to the result, and clearing `out` keeps the
  // destructor from freeing the same block.
  encoded.data_.reset(e.out);
  encoded.size_ = e.outBytes;
  e.out = nullptr;
  return encoded;
}

Result<jpegBytes> encodeJpeg(rgbaView image, int quality) {
  jpegRows rows({image.width, image.height}, quality);
  for (int y = 0; y < image.height; ++y) rows.addRow(image.row(y));
  return rows.finish();
}

}  // namespace tolvo
