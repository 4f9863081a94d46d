#pragma once
// An image ready to send: scaled, JPEG-encoded, as a data URL, with the
// geometry the turn loop needs to map a screenshot back to the screen.
#include <cstddef>
#include <string>

namespace tolvo {

struct imageAttachment {
  std::string DataURL;                         // "data:image/jpeg;base64,..."
  int Width = 0, Height = 0;                   // the encoded image
  int SourceWidth = 0, SourceHeight = 0;       // the decoded picture (or cut-out) before scaling
  int ScreenWidth = 0, ScreenHeight = 0;       // screenshots only; zero otherwise
  int MapX = 0, MapY = 0, MapW = 0, MapH = 0;  // screen rectangle shown; screenshots only
  std::size_t EncodedBytes = 0;                // JPEG bytes before Base64
  std::size_t OriginalBytes = 0;               // size of the file read
};

}  // namespace tolvo
