#pragma once
// The pictures both peers of the image benchmark turn into attachments:
// desktop-like screenshots at three common sizes as PNG (RGBA, RGB,
// palette), WebP and GIF, a grey PNG and photo JPEGs at three sizes, drawn
// the same way on every run and written to files.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/image_fixtures.h"

namespace tolvo::bench {

struct peerInput {
  std::string label;  // for the table: "png 2560x1440"
  std::filesystem::path file;
  std::size_t bytes = 0;
};

// A landscape-like photo with a camera's detail and grain, the same on
// every run.
test::testPicture photoLike(int width, int height);

// Draws the inputs whose label contains `only` (all for an empty one) into
// `folder` (created when missing) and lists them.
std::vector<peerInput> writePeerInputs(const std::filesystem::path& folder, std::string_view only = {});

}  // namespace tolvo::bench
