/*
 * Reads the root window's pixels and converts them to packed red, green and blue bytes. The
 * server's description of its pixel format comes first, because both ways of reading depend on its
 * row stride and colour masks. Shared memory is tried next, and if it does not work out the same
 * picture is fetched through the connection; only a failure of that second way is reported. Both
 * ways end in the same conversion.
 */
#include "desktop/x11_capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>
#include <optional>

namespace tolvo {
namespace {

// How the screen's pixels are laid out in an image the server sends.
struct pixelLayout {
  int bitsPerPixel = 0;
  std::size_t stride = 0;  // bytes per row
  bool bigEndian = false;
  std::uint32_t masks[3] = {};  // red, green, blue
};

// Gathers the layout from two places in the server's setup: the pixmap format with the root
// window's depth gives pixel size and row padding, and the root window's visual gives the masks.
// Whatever is not found stays 0 and is rejected at the end.
std::optional<pixelLayout> layoutOf(x11Display& display) {
  const xcbLibrary& xcb = display.xcb();
  const xcb_setup_t& setup = display.setup();
  const xcb_screen_t& screen = display.screen();
  pixelLayout layout;
  const xcb_format_t* formats = xcb.xcb_setup_pixmap_formats(&setup);
  for (int i = 0; i < xcb.xcb_setup_pixmap_formats_length(&setup); ++i) {
    if (formats[i].depth != screen.root_depth) continue;
    layout.bitsPerPixel = formats[i].bits_per_pixel;
    const std::size_t pad = formats[i].scanline_pad;
    // Rows are padded to a multiple of scanline_pad bits. For 1366 pixels of 24 bits and a pad of
    // 32, 32784 bits round up to 32800, so a row takes 4100 bytes and not 4098.
    layout.stride = (static_cast<std::size_t>(screen.width_in_pixels) * layout.bitsPerPixel + pad - 1) / pad * pad / 8;
  }
  for (xcb_depth_iterator_t depths = xcb.xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0;
       xcb.xcb_depth_next(&depths)) {
    const xcb_visualtype_t* visuals = xcb.xcb_depth_visuals(depths.data);
    for (int i = 0; i < xcb.xcb_depth_visuals_length(depths.data); ++i) {
      if (visuals[i].visual_id != screen.root_visual) continue;
      layout.masks[0] = visuals[i].red_mask;
      layout.masks[1] = visuals[i].green_mask;
      layout.masks[2] = visuals[i].blue_mask;
    }
  }
  layout.bigEndian = setup.image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const bool known = layout.bitsPerPixel == 16 || layout.bitsPerPixel == 24 || layout.bitsPerPixel == 32;
  // A zero mask must not get through: channel would shift by 32 and divide by zero.
  if (!known || layout.masks[0] == 0 || layout.masks[1] == 0 || layout.masks[2] == 0) return std::nullopt;
  return layout;
}

// One channel of a pixel value scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // Needs a mask that is not zero and whose bits are contiguous.
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint32_t value = (pixel & mask) >> shift;
  // Wide channels drop their low bits, so 1023 of ten bits becomes 255. Narrow ones are stretched
  // over the full range: with five bits, 31 becomes 255 and 16 becomes 131.
  return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1u << bits) - 1));
}

// The data must hold stride times height bytes; nothing is checked here, so each caller makes sure
// of it first.
void toRgb(const std::uint8_t* data, const pixelLayout& layout, rgbPicture& picture) {
  const auto pixels = static_cast<std::size_t>(picture.width) * picture.height;
  picture.rgb.resize(pixels * 3);
  std::uint8_t* out = picture.rgb.data();
  const bool commonCase = layout.bitsPerPixel == 32 && !layout.bigEndian && layout.masks[0] == 0xFF0000 &&
                          layout.masks[1] == 0xFF00 && layout.masks[2] == 0xFF;
  const int bytes = layout.bitsPerPixel / 8;
  for (int y = 0; y < picture.height; ++y) {
    // Each row starts at a multiple of the stride, because the padding at the end of a row is not
    // pixel data.
    const std::uint8_t* in = data + static_cast<std::size_t>(y) * layout.stride;
    if (commonCase) {
      // Blue, green, red, unused: by far the most common layout.
      for (int x = 0; x < picture.width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      continue;
    }
    for (int x = 0; x < picture.width; ++x, in += bytes, out += 3) {
      std::uint32_t pixel = 0;
      for (int b = 0; b < bytes; ++b)
        pixel |= static_cast<std::uint32_t>(in[b]) << (8 * (layout.bigEndian ? bytes - 1 - b : b));
      for (int c = 0; c < 3; ++c) out[c] = channel(pixel, layout.masks[c]);
    }
  }
}

// A System V shared memory segment, removed once both sides let go of it.
class sharedSegment {
 public:
  explicit sharedSegment(std::size_t size) {
    // The private key always creates a new segment, and the mode limits it to processes of the
    // same user and privileged ones.
    id_ = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id_ < 0) return;
    void* address = shmat(id_, nullptr, 0);
    // shmat reports failure as -1 and not as null. The pointer then stays null, which is what
    // callers test through data().
    if (address != reinterpret_cast<void*>(-1)) address_ = static_cast<std::uint8_t*>(address);
  }
  ~sharedSegment() {
    if (address_) shmdt(address_);
    // Detaching alone would leave the segment in the kernel even after the process ends. Removal
    // only marks it, so a server still attached keeps its mapping until it detaches.
    if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
  }
  sharedSegment(const sharedSegment&) = delete;
  sharedSegment& operator=(const sharedSegment&) = delete;

  int id() const { return id_; }
  const std::uint8_t* data() const { return address_; }

 private:
  int id_ = -1;
  std::uint8_t* address_ = nullptr;
};

// Through shared memory; false when the server cannot share memory with this
// process (another machine, or the extension missing).
bool readShared(x11Display& display, const pixelLayout& layout, rgbPicture& picture) {
  const xcbLibrary& xcb = display.xcb();
  xcb_connection_t* connection = display.connection();
  const xcbReply<xcb_shm_query_version_reply_t> version(
      xcb.xcb_shm_query_version_reply(connection, xcb.xcb_shm_query_version(connection), nullptr));
  if (!version) return false;
  sharedSegment segment(layout.stride * static_cast<std::size_t>(picture.height));
  if (!segment.data()) return false;
  const xcb_shm_seg_t id = xcb.xcb_generate_id(connection);
  // The checked request waits for the server's verdict, so a refusal shows up here and not later
  // as a stray error event. A server on another machine cannot find this segment id and refuses.
  const xcbReply<xcb_generic_error_t> refused(xcb.xcb_request_check(
      connection, xcb.xcb_shm_attach_checked(connection, id, static_cast<std::uint32_t>(segment.id()), 0)));
  if (refused) return false;
  // The server writes the pixels into the segment before it sends this reply, so the segment must
  // not be read until the reply has arrived. The plane mask of all ones asks for every bit of each
  // pixel.
  const xcbReply<xcb_shm_get_image_reply_t> image(xcb.xcb_shm_get_image_reply(
      connection,
      xcb.xcb_shm_get_image(connection, display.root(), 0, 0, static_cast<std::uint16_t>(picture.width),
                            static_cast<std::uint16_t>(picture.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0),
      nullptr));
  // Done whether or not the image arrived, so the server does not hold on to the segment. This
  // process's own mapping remains, and the conversion below can still read it.
  xcb.xcb_shm_detach(connection, id);
  if (!image) return false;
  toRgb(segment.data(), layout, picture);
  return true;
}

Status readOverConnection(x11Display& display, const pixelLayout& layout, rgbPicture& picture) {
  const xcbLibrary& xcb = display.xcb();
  xcb_connection_t* connection = display.connection();
  const xcbReply<xcb_get_image_reply_t> image(xcb.xcb_get_image_reply(
      connection,
      xcb.xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, display.root(), 0, 0,
                        static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height), ~0u),
      nullptr));
  if (!image) return fail("the X display did not hand over the screen's pixels");
  const auto length = static_cast<std::size_t>(xcb.xcb_get_image_data_length(image.get()));
  // Ensures that the conversion, which steps through the data by stride, does not read past the
  // end of the reply.
  if (length < layout.stride * static_cast<std::size_t>(picture.height))
    return fail("the X display handed over fewer pixels than the screen has");
  // The pixels belong to the reply, which is freed on return, so they are converted into the
  // picture before that.
  toRgb(xcb.xcb_get_image_data(image.get()), layout, picture);
  return {};
}

}  // namespace

Result<rgbPicture> captureScreenPixels(x11Display& display) {
  const std::optional<pixelLayout> layout = layoutOf(display);
  if (!layout) return fail("the X display's pixel format is not one the screenshot can read");
  rgbPicture picture;
  picture.width = display.size().width;
  picture.height = display.size().height;
  // A failed attempt leaves the picture's pixels untouched, since converting is its last step, so
  // the second way starts from the same state.
  if (readShared(display, *layout, picture)) return picture;
  if (Status read = readOverConnection(display, *layout, picture); !read) return read.error();
  return picture;
}

}  // namespace tolvo
