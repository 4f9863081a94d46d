/*
 * Builds the scripts that focus a window, list the open ones or read the active title, and words
 * the first two results for the model. Most of the work happens in small C# classes that
 * PowerShell compiles on each run, because walking the windows needs a native callback. The script
 * and the function reading its output form a pair: empty output is a signal with its own meaning
 * for focusing and for listing.
 */
#include "desktop/window_actions.h"

#include "desktop/script_parts.h"
#include "util/quote.h"
#include "util/strings.h"

namespace tolvo {
namespace {

// Find walks the top-level windows from front to back, skips hidden and untitled ones, and stops
// at the first title containing the part in any letter case, so the frontmost match wins.
// Returning true from the callback continues the walk and false ends it. The buffer of 512
// includes the terminator, so a title is compared by its first 511 characters. ActiveTitle asks
// for ancestor 2, the root window, so that the title read is that of a top-level window, the kind
// Find searches.
constexpr std::string_view focusClass = R"ps(public class TFocus {
  public delegate bool EnumProc(IntPtr h, IntPtr p);
  [DllImport("user32.dll")] public static extern bool EnumWindows(EnumProc cb, IntPtr p);
  [DllImport("user32.dll")] public static extern bool IsWindowVisible(IntPtr h);
  [DllImport("user32.dll", CharSet = CharSet.Unicode)] public static extern int GetWindowText(IntPtr h, StringBuilder s, int n);
  [DllImport("user32.dll")] public static extern bool SetForegroundWindow(IntPtr h);
  [DllImport("user32.dll")] public static extern bool ShowWindow(IntPtr h, int cmd);
  [DllImport("user32.dll")] public static extern IntPtr GetForegroundWindow();
  [DllImport("user32.dll")] public static extern IntPtr GetAncestor(IntPtr h, uint flags);
  public static string Title(IntPtr h) {
    StringBuilder s = new StringBuilder(512);
    GetWindowText(h, s, 512);
    return s.ToString();
  }
  public static IntPtr Find(string part) {
    string want = part.ToLowerInvariant();
    IntPtr found = IntPtr.Zero;
    EnumWindows(delegate(IntPtr h, IntPtr p) {
      if (!IsWindowVisible(h)) return true;
      string title = Title(h);
      if (title.Length == 0 || !title.ToLowerInvariant().Contains(want)) return true;
      found = h;
      return false;
    }, IntPtr.Zero);
    return found;
  }
  public static string ActiveTitle() { return Title(GetAncestor(GetForegroundWindow(), 2)); }
  public static bool Matches(string title, string part) {
    return title != null && title.ToLowerInvariant().Contains(part.ToLowerInvariant());
  }
})ps";

// Expects $part to be set. Without a match it prints an empty line and exits with 0, which
// focusedTitle turns into its own message. Command 9 restores a minimised window before it is
// brought forward. Windows may refuse the foreground change, so the call results are dropped and
// the active title, read after 120 ms, decides. The throw makes PowerShell exit with a nonzero
// code, so runCmd reports it as a failure. The check compares titles and not handles, so another
// window with a matching title also passes.
constexpr std::string_view focusSteps = R"ps($h = [TFocus]::Find($part)
if ($h -eq [IntPtr]::Zero) { ''; exit 0 }
[TFocus]::ShowWindow($h, 9) | Out-Null
[TFocus]::SetForegroundWindow($h) | Out-Null
Start-Sleep -Milliseconds 120
$active = [TFocus]::ActiveTitle()
if (-not [TFocus]::Matches($active, $part)) { throw "Windows did not bring the window forward (active: $active)" }
$active
)ps";

// The foreground window is read once before the walk, so at most one line gets the star. The size
// is computed from the edges: left 100, top 50, right 900 and bottom 650 on the active window give
// * 800x600+100+50 followed by two spaces and the title. The invariant culture keeps the number
// format independent of the user's regional settings.
constexpr std::string_view windowListClass = R"ps(public class TWin {
  public delegate bool EnumProc(IntPtr h, IntPtr p);
  [StructLayout(LayoutKind.Sequential)] public struct RECT { public int Left; public int Top; public int Right; public int Bottom; }
  [DllImport("user32.dll")] public static extern bool EnumWindows(EnumProc cb, IntPtr p);
  [DllImport("user32.dll")] public static extern bool IsWindowVisible(IntPtr h);
  [DllImport("user32.dll", CharSet = CharSet.Unicode)] public static extern int GetWindowText(IntPtr h, StringBuilder s, int n);
  [DllImport("user32.dll")] public static extern IntPtr GetForegroundWindow();
  [DllImport("user32.dll")] public static extern bool GetWindowRect(IntPtr h, out RECT r);
  public static System.Collections.Generic.List<string> List() {
    IntPtr fore = GetForegroundWindow();
    var lines = new System.Collections.Generic.List<string>();
    EnumWindows(delegate(IntPtr h, IntPtr p) {
      if (!IsWindowVisible(h)) return true;
      StringBuilder s = new StringBuilder(512);
      GetWindowText(h, s, 512);
      string title = s.ToString();
      if (title.Length == 0) return true;
      RECT r;
      GetWindowRect(h, out r);
      lines.Add(String.Format(System.Globalization.CultureInfo.InvariantCulture, "{0} {1}x{2}+{3}+{4}  {5}",
          h == fore ? "*" : " ", r.Right - r.Left, r.Bottom - r.Top, r.Left, r.Top, title));
      return true;
    }, IntPtr.Zero);
    return lines;
  }
})ps";

constexpr std::string_view activeWindowClass = R"ps(public class TFore {
  [DllImport("user32.dll")] public static extern IntPtr GetForegroundWindow();
  [DllImport("user32.dll", CharSet = CharSet.Unicode)] public static extern int GetWindowText(IntPtr h, StringBuilder s, int n);
})ps";

}  // namespace

std::string focusScript(std::string_view titlePart) {
  // The order matters: the steps use both the class and $part, so they come last.
  return addTypeBlock(focusClass) + "$part = " + singleQuoted(titlePart) + "\n" + std::string(focusSteps);
}

Result<std::string> focusedTitle(std::string_view part, std::string_view output) {
  const std::string_view active = trimSpace(output);
  // Only the no-match branch prints nothing: a title that passed the script's check contains the
  // non-blank part and so cannot be blank.
  if (active.empty())
    return fail("no window title contains " + quote(part) + " — run computer_windows to see what is open");
  return std::string(active);
}

std::string windowListScript() {
  // The walk runs front to back, so the limit keeps the 25 frontmost windows.
  return addTypeBlock(windowListClass) + "[TWin]::List() | Select-Object -First 25 | ForEach-Object { $_ }\n";
}

std::string windowListText(std::string_view output) {
  const std::string_view lines = trimSpace(output);
  // Having no windows is a normal answer here and not a failure.
  if (lines.empty()) return "No visible windows found.";
  return "* = active window\n" + std::string(lines);
}

std::string activeWindowScript() {
  // The length that GetWindowText returns is discarded so that the title is the only output. The
  // buffer of 256 leaves room for 255 characters.
  return addTypeBlock(activeWindowClass) +
         "$s = New-Object System.Text.StringBuilder 256\n"
         "[TFore]::GetWindowText([TFore]::GetForegroundWindow(), $s, 256) | Out-Null\n"
         "$s.ToString()\n";
}

}  // namespace tolvo
