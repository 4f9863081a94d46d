#include "entry/command_line_images.h"

#include <string>

#include "images/attachment_loader.h"
#include "terminal/console.h"
#include "terminal/palette.h"

namespace tolvo {

Status attachCommandLineImages(const std::vector<std::string>& paths, turnState& turn) {
  auto loaded = loadImageDataURLs(paths);
  if (!loaded) return loaded.error();
  turn.replacePendingImages(std::move(loaded->dataURLs));
  for (const imageAttachment& image : loaded->attachments) {
    const std::size_t kib = (image.EncodedBytes + 1023) / 1024;
    writeErr(dimText("  image attached ") +
             grayText(std::to_string(image.Width) + "×" + std::to_string(image.Height) + " · " + std::to_string(kib) +
                      " KB") +
             "\n");
  }
  return {};
}

}  // namespace tolvo
