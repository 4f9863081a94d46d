#pragma once
// What the terminal shows about the overlay.
#include <string>

namespace tolvo {

// The banner line that stands in for the overlay: aurora bars around
// "Tolvo is using your computer. Tap to stop." (plain bars without colour).
std::string terminalAurora();

// An empty line, the banner line and the Ctrl+C hint, to standard output.
void printTerminalHUD();

// An empty line and the notice that the on-screen overlay is active, to
// standard output.
void printOverlayAnnouncement();

}  // namespace tolvo
