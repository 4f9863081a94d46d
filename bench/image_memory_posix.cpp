// Peak memory of turning one picture into its attachment. Run it twice:
//   tolvo_image_memory write FILE WIDTH HEIGHT   (draws a screenshot-like PNG,
//                                                 or a photo when FILE ends
//                                                 in .jpg, progressive when in
//                                                 progressive.jpg)
//   tolvo_image_memory load FILE                 (loads it, reports the peak)
// The load runs in a process of its own so that nothing else has raised the
// peak resident size before.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "images/attachment_loader.h"
#include "peer_inputs.h"
#include "support/image_fixtures.h"

namespace {

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
    const int width = std::stoi(argv[3]), height = std::stoi(argv[4]);
    const std::string_view file = argv[2];
    const bool photo = file.ends_with(".jpg"), progressive = file.ends_with("progressive.jpg");
    std::ofstream(argv[2], std::ios::binary)
        << (photo ? tolvo::test::encodeJpegFile(tolvo::bench::photoLike(width, height), progressive, 88)
                  : tolvo::test::encodePng(tolvo::test::screenshotLike(width, height)));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
    const long before = peakKiB();
    auto size = tolvo::imagePixelSize(argv[2]);
    auto attachment = tolvo::loadImageAttachmentCrop(argv[2]);
    if (!size || !attachment) {
      std::fprintf(stderr, "%s\n", attachment ? size.error().message.c_str() : attachment.error().message.c_str());
      return 1;
    }
    const long after = peakKiB();
    const double decoded = static_cast<double>(size->width) * size->height * 4 / 1024;
    std::printf("%dx%d decoded %.0f KiB; peak resident %ld KiB before, %ld KiB after: +%ld KiB = %.2f x decoded\n",
                size->width, size->height, decoded, before, after, after - before, (after - before) / decoded);
    return 0;
  }
  std::fprintf(stderr, "usage: %s write FILE WIDTH HEIGHT | load FILE\n", argv[0]);
  return 2;
}
