// The Markdown renderer on arbitrary bytes, widths and pieces: nothing
// crashes, the output is valid UTF-8 that carries no escape sequence of the
// input's own (with colour off no ESC at all, with colour on only the
// palette's own), and for valid UTF-8 cut between characters the pieces do
// not change the output.
#include <array>
#include <cstdlib>
#include <string>

#include "fragments.h"
#include "terminal/markdown_renderer.h"
#include "terminal/palette.h"
#include "util/utf8.h"

namespace {

using namespace tolvo;

std::string render(const std::vector<std::string_view>& pieces, int width) {
  stringSink out;
  mdRenderer renderer(out, width);
  for (std::string_view piece : pieces) renderer.write(piece);
  renderer.flush();
  return out.text();
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

constexpr std::array ownSequences{palette::lime,  palette::grey, palette::stone,     palette::ink,      palette::coral,
                                  palette::amber, palette::aqua, palette::violet,    palette::paleLime, palette::sage,
                                  palette::bold,  palette::dim,  palette::underline, palette::reset};

// Every ESC opens one of the palette's sequences (none at all with colour
// off), and no other control character that starts a sequence or rings
// (C0 but tab, line feed and carriage return; DEL; C1, CSI among them) is
// left.
bool onlyOwnControls(std::string_view text, bool colour) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    const char32_t c = decoded.codePoint;
    if (c == 0x1B) {
      if (!colour) return false;
      std::size_t length = 0;
      for (std::string_view own : ownSequences)
        if (text.substr(pos).starts_with(own)) length = own.size();
      if (length == 0) return false;
      pos += length;
      continue;
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F)) return false;
    pos += decoded.length;
  }
  return true;
}

// The pieces moved back to character boundaries.
std::vector<std::string_view> atCharacters(std::string_view text, const std::vector<std::string_view>& pieces) {
  std::vector<std::string_view> whole;
  std::size_t start = 0, end = 0;
  for (std::string_view piece : pieces) {
    end += piece.size();
    std::size_t cut = end;
    while (cut < text.size() && cut > start && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if (cut > start) {
      whole.push_back(text.substr(start, cut - start));
      start = cut;
    }
  }
  if (start < text.size()) whole.push_back(text.substr(start));
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider choices(data, size);
  const bool colour = choices.ConsumeBool();
  const int width = choices.ConsumeIntegralInRange<int>(-2, 200);
  const std::string text = choices.ConsumeRandomLengthString(size);
  setColourEnabled(colour);

  const std::string whole = render({text}, width);
  if (!isValidUtf8(whole) || !onlyOwnControls(whole, colour)) std::abort();

  const std::vector<std::string_view> pieces = fuzz::fragments(text, choices);
  const std::string cut = render(pieces, width);
  if (!isValidUtf8(cut) || !onlyOwnControls(cut, colour)) std::abort();
  if (isValidUtf8(text) && render(atCharacters(text, pieces), width) != whole) std::abort();
  return 0;
}
