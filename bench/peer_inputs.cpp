/*
 * Draws synthetic screenshots and photos in memory, encodes them as PNG, WebP, GIF or JPEG, and
 * writes the wanted ones to a folder for the benchmarks to read. One routine walks a fixed list of
 * sizes and formats. For each entry it passes a label, a file name and a drawing callback to a
 * local helper, which filters, draws, writes and records. The GIF and palette PNG paths first
 * reduce the screenshot to the same colour cube, so both hold the same colours.
 */
#include "peer_inputs.h"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include "support/image_fixtures.h"

namespace tolvo::bench {
namespace {

// A colour channel on the six levels of a 6×6×6 cube: 216 colours, as a GIF
// or a palette PNG holds a screenshot.
int cubeLevel(std::uint8_t value) { return (value + 25) / 51; }

// The palette is filled with red changing slowest and blue fastest, so a colour's index is red
// level * 36 + green level * 6 + blue level. The loops and that formula must keep the same order.
// For example (255, 128, 0) has levels 5, 3 and 0, giving index 198, whose entry is (255, 153, 0).
std::string screenshotGif(int width, int height) {
  const test::testPicture picture = test::screenshotLike(width, height);
  std::vector<std::uint8_t> palette;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        for (int level : {r, g, b}) palette.push_back(static_cast<std::uint8_t>(level * 51));
  test::gifFrame frame{.left = 0, .top = 0, .width = width, .height = height, .indexes = {}};
  frame.indexes.reserve(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
    frame.indexes.push_back(static_cast<std::uint8_t>(
        cubeLevel(picture.rgba[i]) * 36 + cubeLevel(picture.rgba[i + 1]) * 6 + cubeLevel(picture.rgba[i + 2])));
  return test::encodeGif(width, height, palette, {frame});
}

std::string screenshotPalettePng(int width, int height) {
  test::testPicture picture = test::screenshotLike(width, height);
  // Snapping each channel to a cube level leaves at most 216 colours, which fit the 256 entries a
  // PNG palette can have.
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) picture.rgba[i + c] = static_cast<std::uint8_t>(cubeLevel(picture.rgba[i + c]) * 51);
  return test::encodePng(picture, {.alpha = false, .colours = test::pngColours::palette});
}

}  // namespace

// Sky gradient, rolling hills, soft blobs of colour and sensor grain, so
// that JPEG has the detail a camera picture has.
test::testPicture photoLike(int width, int height) {
  test::testPicture picture(width, height);
  // The fixed seed repeats the grain on every run. Pixels draw from it in row order, red then
  // green then blue, so reordering the loops or the draws changes the picture.
  std::mt19937 random(7);
  std::normal_distribution<double> grain(0, 4);
  for (int y = 0; y < height; ++y) {
    const double v = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      // The horizon stays between 0.33 and 0.57 of the height, measured from the top.
      const double horizon = 0.45 + 0.08 * std::sin(u * 9) + 0.04 * std::sin(u * 23 + 1);
      double r, g, b;
      if (v < horizon) {
        r = 90 + 120 * v;
        g = 140 + 90 * v;
        b = 230 - 40 * v;
      } else {
        // Shade runs from 0.2 to 1.0, so red on the hills spans 70 to 110 before the blob and
        // grain.
        const double shade = 0.6 + 0.4 * std::sin(u * 40 + v * 30) * std::cos(u * 17 - v * 11);
        r = 60 + 50 * shade;
        g = 110 + 70 * shade;
        b = 40 + 30 * shade;
      }
      const double blob = std::exp(-(std::pow((u - 0.7) * 6, 2) + std::pow((v - 0.3) * 8, 2)));
      r += 120 * blob;
      g += 90 * blob;
      std::uint8_t* p = picture.at(x, y);
      // Clamping comes before the cast because a double outside the byte's range has no defined
      // conversion. At the blob's centre green is already 140 + 27 + 90 = 257 without grain.
      p[0] = static_cast<std::uint8_t>(std::clamp(r + grain(random), 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(g + grain(random), 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + grain(random), 0.0, 255.0));
      p[3] = 255;
    }
  }
  return picture;
}

std::vector<peerInput> writePeerInputs(const std::filesystem::path& folder, std::string_view only) {
  std::filesystem::create_directories(folder);
  std::vector<peerInput> inputs;
  // Each picture is drawn only when its label is wanted.
  const auto add = [&](std::string label, const std::string& name, const auto& draw) {
    // An empty filter is found at position 0 of any label, so it selects everything.
    if (label.find(only) == std::string::npos) return;
    const std::string bytes = draw();
    const std::filesystem::path file = folder / name;
    // The temporary stream closes at the end of this statement, so the file is flushed before it
    // is listed.
    std::ofstream(file, std::ios::binary) << bytes;
    inputs.push_back({std::move(label), file, bytes.size()});
  };
  // Screen captures are saved with an alpha channel that is opaque everywhere.
  for (const auto& [width, height] : {std::pair{1920, 1080}, {2560, 1440}, {3840, 2160}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The callback may capture the loop's variables by reference because the helper calls it
    // before returning and does not keep it.
    add("png " + size, "screen-" + size + ".png", [&] { return test::encodePng(test::screenshotLike(width, height)); });
    // Image editors, browsers and most encoders save RGB, choosing each
    // row's filter.
    add("png rgb " + size, "screen-rgb-" + size + ".png", [&] {
      return test::encodePng(test::screenshotLike(width, height), {.alpha = false, .filters = SPNG_FILTER_CHOICE_ALL});
    });
    add("png palette " + size, "screen-palette-" + size + ".png", [&] { return screenshotPalettePng(width, height); });
    add("webp " + size, "screen-" + size + ".webp",
        [&] { return test::encodeWebp(test::screenshotLike(width, height), false); });
    add("gif " + size, "screen-" + size + ".gif", [&] { return screenshotGif(width, height); });
  }
  add("png grey 2560x1440", "screen-grey-2560x1440.png", [] {
    return test::encodePng(test::screenshotLike(2560, 1440),
                           {.alpha = false, .filters = SPNG_FILTER_CHOICE_ALL, .colours = test::pngColours::grey});
  });
  // Camera and phone pictures at the sizes they are commonly saved in.
  for (const auto& [width, height] : {std::pair{1920, 1080}, {2560, 1440}, {4032, 3024}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    add("jpeg " + size, "photo-" + size + ".jpg",
        [&] { return test::encodeJpegFile(photoLike(width, height), false, 88); });
  }
  return inputs;
}

}  // namespace tolvo::bench
