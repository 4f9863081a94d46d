#include "hud/hud_banner.h"

#include "terminal/console.h"
#include "terminal/palette.h"

namespace tolvo {

namespace {
constexpr std::string_view bar = "\u258C";  // ▌
constexpr std::string_view sentence = "Tolvo is using your computer.";
constexpr std::string_view tapToStop = "Tap to stop.";
}  // namespace

std::string terminalAurora() {
  // The plain line spells its text out, so a change to sentence or tapToStop has to be repeated
  // here. It closes with a right half block, whereas the coloured line uses the left one on both
  // sides.
  if (!colourEnabled()) return "  \u258C Tolvo is using your computer. Tap to stop. \u2590";
  // One run of colour changes ended by a single reset, as a gradient.
  std::string line;
  for (std::string_view colour : {palette::lime, palette::aqua, palette::violet}) line.append(colour).append(bar);
  line.append(" ").append(whiteText(sentence)).append(" ").append(limeText(tapToStop)).append(" ");
  // The colours run in reverse, so the two ends mirror each other with lime outermost.
  for (std::string_view colour : {palette::violet, palette::aqua, palette::lime}) line.append(colour).append(bar);
  line.append(palette::reset);
  return line;
}

void printTerminalHUD() {
  writeOut("\n" + terminalAurora() + "\n" + dimText("    Press Ctrl+C in this terminal to stop.") + "\n");
}

void printOverlayAnnouncement() {
  writeOut("\n" + limeText("  \u258C") + " " + whiteText(sentence) + " " + limeText(tapToStop) + " " +
           limeText("\u2590") + "\n" + dimText("    Aurora HUD active \u00B7 click the banner to stop") + "\n");
}

}  // namespace tolvo
