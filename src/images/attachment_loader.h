#pragma once
// Turning image files into attachments: read, decode, cut out, shrink,
// encode as a JPEG data URL.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "images/attachment.h"
#include "images/rgba_image.h"
#include "util/result.h"

namespace tolvo {

inline constexpr std::uintmax_t maxImageFileBytes = 10485760;  // larger files are refused
inline constexpr int maxImageEdge = 1568;                      // longest edge sent
inline constexpr int attachmentJpegQuality = 78;
inline constexpr std::size_t maxEncodedImageBytes = 4194304;  // larger JPEGs are refused
inline constexpr std::size_t maxImagesPerMessage = 4;

// Loads the image at `path` (tidied with trimPath first) as an attachment.
// A non-empty `region` (corners in the decoded picture's pixels, right and
// bottom exclusive) is cut out first; an empty one means the whole picture.
// The screen and map fields stay zero for the caller. Every failure comes
// back as an error worded for the user, naming the file.
Result<imageAttachment> loadImageAttachmentCrop(std::string_view path, const imageRegion& region = {});

// The same for an image already in memory (a server's result); `name`
// stands for it in the errors.
Result<imageAttachment> imageAttachmentFromBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                                                 const imageRegion& region = {});

// Whether a picture that must shrink is scaled on a task of its own beside
// the decoding one (the default), or on the decoding task as when no
// second task can be had: for tests of that road.
void allowScalerTask(bool allowed);

struct loadedImages {
  std::vector<std::string> dataURLs;
  std::vector<imageAttachment> attachments;
};

// Loads the -image paths in order, at most four; the first failure is the
// result and nothing loaded is returned with it.
Result<loadedImages> loadImageDataURLs(const std::vector<std::string>& paths);

// The width and height of the image at `path` from its header alone.
Result<pixelSize> imagePixelSize(std::string_view path);

}  // namespace tolvo
