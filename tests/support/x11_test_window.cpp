// A small X client the desktop tests start on Xvfb: one titled window at a
// given place that draws known colours at known places and logs, one line
// each, every key press with its text, every button press and release and
// every pointer motion with root coordinates, and when it is ready.
//
// Usage: x11_test_window <log file> <title> <x> <y> <width> <height> [pattern]
// With "pattern" the window is filled with a desktop-like picture instead
// (for the screenshot benchmark).
//
// Log lines:
//   ready <root x> <root y> <width> <height>
//   key keysym=0x<hex> state=<state> text=<UTF-8 text>
//   press button=<n> state=<state> x=<root x> y=<root y>
//   release button=<n> state=<state> x=<root x> y=<root y>
//   motion state=<state> x=<root x> y=<root y>
//   focus
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The blocks drawn in window coordinates; the tests know the same table.
struct block {
  int x, y, width, height;
  unsigned long rgb;
};
constexpr block blocks[] = {
    {20, 20, 120, 80, 0xFF0000},   // red
    {160, 20, 120, 80, 0x00C800},  // green
    {300, 20, 120, 80, 0x0000FF},  // blue
    {20, 120, 120, 80, 0xFFDC00},  // yellow
};
constexpr unsigned long background = 0x303030;

std::FILE* logFile = nullptr;

void logLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), logFile);
  std::fflush(logFile);
}

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of a keysym as toolkits produce it: Latin-1 keysyms are their own
// code points, Unicode keysyms carry theirs; function keys have none.
std::string keysymText(KeySym symbol) {
  std::string text;
  if ((symbol >= 0x20 && symbol <= 0x7E) || (symbol >= 0xA0 && symbol <= 0xFF)) appendUtf8(text, symbol);
  else if ((symbol & 0xFF000000) == 0x01000000) appendUtf8(text, symbol & 0x00FFFFFF);
  return text;
}

unsigned long pixelOf(Display* display, unsigned long rgb) {
  XColor colour{};
  colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
  colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
  colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
  XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &colour);
  return colour.pixel;
}

// The pixel of a colour on a true-colour visual, without a round trip.
unsigned long trueColour(const Visual* visual, unsigned long rgb) {
  const auto scale = [](unsigned long value, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return (value * mask / 255) << shift;
  };
  return scale((rgb >> 16) & 0xFF, visual->red_mask) | scale((rgb >> 8) & 0xFF, visual->green_mask) |
         scale(rgb & 0xFF, visual->blue_mask);
}

// Flat panels, bars, glyph-like rows and a gradient: about what a desktop
// screenshot holds, so that compressing it costs what it costs in use.
void drawPattern(Display* display, Window window, GC gc, int width, int height) {
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))),
                               ZPixmap, 0, nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long rgb;
      if (y < 40) rgb = 0x2B2B2B;                                    // a top bar
      else if (x < 260) rgb = 0xF0F0F0 - ((y / 28) % 2) * 0x080808;  // a side panel with rows
      else if (y > height - 300 && x > width - 500) {
        seed = seed * 1103515245 + 12345;  // a photo-like corner
        const unsigned noise = (seed >> 16) & 0x1F;
        rgb = ((x * 255 / width + noise) & 0xFF) << 16 | ((y * 255 / height + noise) & 0xFF) << 8 | 0x60;
      } else {
        const bool glyph = (y % 22) > 6 && (y % 22) < 18 && ((x / 7) * 31 + (y / 22) * 17) % 11 > 3 && (x % 7) < 5;
        rgb = glyph ? 0x202020 : 0xFFFFFF;  // lines of text on a page
      }
      XPutPixel(image, x, y, trueColour(visual, rgb));
    }
  XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XDestroyImage(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: x11_test_window <log> <title> <x> <y> <width> <height> [pattern]\n");
    return 2;
  }
  logFile = std::fopen(argv[1], "a");
  if (!logFile) return 1;
  const std::string title = argv[2];
  const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
  const int width = std::atoi(argv[5]), height = std::atoi(argv[6]);
  const bool pattern = argc > 7 && std::strcmp(argv[7], "pattern") == 0;

  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, pixelOf(display, background));
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(display, window, &hints);
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XSelectInput(display, window,
               ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   StructureNotifyMask | FocusChangeMask);
  XMapRaised(display, window);
  const GC gc = XCreateGC(display, window, 0, nullptr);

  bool ready = false;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    char line[512];
    switch (event.type) {
      case Expose: {
        if (event.xexpose.count > 0) break;
        if (pattern) {
          drawPattern(display, window, gc, width, height);
        } else {
          for (const block& b : blocks) {
            XSetForeground(display, gc, pixelOf(display, b.rgb));
            XFillRectangle(display, window, gc, b.x, b.y, static_cast<unsigned>(b.width),
                           static_cast<unsigned>(b.height));
          }
        }
        XSync(display, False);
        if (!ready) {
          ready = true;
          int rootX = 0, rootY = 0;
          Window child;
          XTranslateCoordinates(display, window, RootWindow(display, screen), 0, 0, &rootX, &rootY, &child);
          std::snprintf(line, sizeof line, "ready %d %d %d %d", rootX, rootY, width, height);
          logLine(line);
        }
        break;
      }
      case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); break;
      case KeyPress: {
        char bytes[32];
        KeySym symbol = NoSymbol;
        XLookupString(&event.xkey, bytes, sizeof bytes, &symbol, nullptr);
        std::snprintf(line, sizeof line, "key keysym=0x%lx state=%u text=", symbol, event.xkey.state);
        logLine(line + keysymText(symbol));
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        std::snprintf(line, sizeof line, "%s button=%u state=%u x=%d y=%d",
                      event.type == ButtonPress ? "press" : "release", event.xbutton.button, event.xbutton.state,
                      event.xbutton.x_root, event.xbutton.y_root);
        logLine(line);
        break;
      case MotionNotify:
        std::snprintf(line, sizeof line, "motion state=%u x=%d y=%d", event.xmotion.state, event.xmotion.x_root,
                      event.xmotion.y_root);
        logLine(line);
        break;
      case FocusIn: logLine("focus"); break;
      default: break;
    }
  }
}
