# Tolvo's on-screen overlay while the agent controls the desktop: aurora rails
# down both screen edges, a ring that follows the pointer and pulses at each
# action, and a banner that names the action and stops the agent when clicked.
#
# The program talks to this script only through files in the overlay
# directory: it writes state.json (replaced whole on every change); the script
# writes "ready" once its windows are up, "ack" whenever it hides or shows
# ("1" hidden, "0" shown) and "stop" when the banner is clicked. The script
# ends when the state turns inactive or disappears, or when the agent's
# process is gone.
#
# Keep this file ASCII: Windows PowerShell reads scripts without a byte order
# mark in the system code page.

$ErrorActionPreference = 'Stop'

Add-Type -AssemblyName PresentationFramework, PresentationCore, WindowsBase
Add-Type -AssemblyName System.Windows.Forms, System.Drawing

$dir = $env:TOLVO_HUD_DIR
if ([string]::IsNullOrEmpty($dir)) { $dir = Join-Path $env:USERPROFILE '.tolvo\hud' }
$statePath = Join-Path $dir 'state.json'
$stopPath = Join-Path $dir 'stop'
$readyPath = Join-Path $dir 'ready'
$ackPath = Join-Path $dir 'ack'

Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;

public static class TolvoHudNative {
    [DllImport("user32.dll")]
    public static extern int GetWindowLong(IntPtr hWnd, int nIndex);
    [DllImport("user32.dll")]
    public static extern int SetWindowLong(IntPtr hWnd, int nIndex, int dwNewLong);
    [DllImport("user32.dll")]
    public static extern bool SetWindowDisplayAffinity(IntPtr hWnd, uint dwAffinity);
}
'@

# The whole state file as an object, or $null when it is missing or unreadable.
# Opened with full sharing so the program can replace it while it is read.
function Read-HudState {
    try {
        $stream = [System.IO.File]::Open($statePath, [System.IO.FileMode]::Open, [System.IO.FileAccess]::Read,
            [System.IO.FileShare]'ReadWrite, Delete')
        try {
            $text = (New-Object System.IO.StreamReader($stream)).ReadToEnd()
        } finally {
            $stream.Dispose()
        }
        return ($text | ConvertFrom-Json)
    } catch {
        return $null
    }
}

$state = Read-HudState
if ($null -eq $state -or -not $state.active) { exit 0 }

$screen = [System.Windows.Forms.Screen]::PrimaryScreen.Bounds
$dipW = [System.Windows.SystemParameters]::PrimaryScreenWidth
$dipH = [System.Windows.SystemParameters]::PrimaryScreenHeight
$dpiScale = $screen.Width / $dipW

$lime = [System.Windows.Media.Color]::FromRgb(216, 251, 80)
$aqua = [System.Windows.Media.Color]::FromRgb(94, 234, 212)
$violet = [System.Windows.Media.Color]::FromRgb(124, 108, 246)
$ink = [System.Windows.Media.Color]::FromRgb(241, 240, 234)
$muted = [System.Windows.Media.Color]::FromRgb(154, 160, 166)
$bg = [System.Windows.Media.Color]::FromArgb(240, 8, 9, 11)

# Script-wide, so they survive from one timer tick to the next.
$script:hiddenNow = $null
$script:lastSeq = 0

$dispatcher = [System.Windows.Threading.Dispatcher]::CurrentDispatcher

function New-AuroraBrush {
    $brush = New-Object System.Windows.Media.LinearGradientBrush
    $brush.StartPoint = New-Object System.Windows.Point(0, 0)
    $brush.EndPoint = New-Object System.Windows.Point(0, 1)
    $brush.GradientStops.Add((New-Object System.Windows.Media.GradientStop($lime, 0.0)))
    $brush.GradientStops.Add((New-Object System.Windows.Media.GradientStop($aqua, 0.32)))
    $brush.GradientStops.Add((New-Object System.Windows.Media.GradientStop($violet, 0.68)))
    $brush.GradientStops.Add((New-Object System.Windows.Media.GradientStop($bg, 1.0)))
    return $brush
}

# Lets mouse input through the window, keeps it out of the task switcher and
# from taking focus, and out of screen captures where Windows allows it.
function Set-ClickThrough($window) {
    $handle = (New-Object System.Windows.Interop.WindowInteropHelper($window)).Handle
    if ($handle -eq [IntPtr]::Zero) { return }
    $style = [TolvoHudNative]::GetWindowLong($handle, -20)
    [void][TolvoHudNative]::SetWindowLong($handle, -20, ($style -bor 0x20 -bor 0x80 -bor 0x08000000))
    try { [void][TolvoHudNative]::SetWindowDisplayAffinity($handle, 0x11) } catch { }
}

function New-Rail([double]$left) {
    $rail = New-Object System.Windows.Shapes.Rectangle
    $rail.Width = 108
    $rail.Height = $dipH
    $rail.Fill = (New-AuroraBrush)
    $rail.Opacity = 0.82
    $blur = New-Object System.Windows.Media.Effects.BlurEffect
    $blur.Radius = 12
    $rail.Effect = $blur
    [System.Windows.Controls.Canvas]::SetLeft($rail, $left)
    [System.Windows.Controls.Canvas]::SetTop($rail, 0)
    return $rail
}

# --- The overlay window: rails, edge lines and the pointer ring ---

$overlay = New-Object System.Windows.Window
$overlay.WindowStyle = [System.Windows.WindowStyle]::None
$overlay.AllowsTransparency = $true
$overlay.Background = [System.Windows.Media.Brushes]::Transparent
$overlay.Topmost = $true
$overlay.ShowInTaskbar = $false
$overlay.ShowActivated = $false
$overlay.ResizeMode = [System.Windows.ResizeMode]::NoResize
$overlay.WindowStartupLocation = [System.Windows.WindowStartupLocation]::Manual
$overlay.Left = 0
$overlay.Top = 0
$overlay.Width = $dipW
$overlay.Height = $dipH

$canvas = New-Object System.Windows.Controls.Canvas
$canvas.Background = [System.Windows.Media.Brushes]::Transparent

$leftRail = New-Rail (-8)
$rightRail = New-Rail ($dipW - 100)
[void]$canvas.Children.Add($leftRail)
[void]$canvas.Children.Add($rightRail)

foreach ($edgeX in @(99, ($dipW - 100))) {
    $edge = New-Object System.Windows.Shapes.Rectangle
    $edge.Width = 1
    $edge.Height = $dipH
    $edge.Fill = New-Object System.Windows.Media.SolidColorBrush($lime)
    $edge.Opacity = 0.65
    [System.Windows.Controls.Canvas]::SetLeft($edge, $edgeX)
    [System.Windows.Controls.Canvas]::SetTop($edge, 0)
    [void]$canvas.Children.Add($edge)
}

$pointerLayer = New-Object System.Windows.Controls.Canvas
$pointerLayer.Width = $dipW
$pointerLayer.Height = $dipH

$ring = New-Object System.Windows.Shapes.Ellipse
$ring.Width = 34
$ring.Height = 34
$ring.StrokeThickness = 2.2
$ringBrush = New-Object System.Windows.Media.LinearGradientBrush
$ringBrush.StartPoint = New-Object System.Windows.Point(0, 0)
$ringBrush.EndPoint = New-Object System.Windows.Point(1, 1)
$ringBrush.GradientStops.Add((New-Object System.Windows.Media.GradientStop($lime, 0.0)))
$ringBrush.GradientStops.Add((New-Object System.Windows.Media.GradientStop($aqua, 1.0)))
$ring.Stroke = $ringBrush
$ring.Fill = [System.Windows.Media.Brushes]::Transparent
$ringGlow = New-Object System.Windows.Media.Effects.DropShadowEffect
$ringGlow.Color = $lime
$ringGlow.BlurRadius = 12
$ringGlow.ShadowDepth = 0
$ringGlow.Opacity = 0.9
$ring.Effect = $ringGlow
$ringScale = New-Object System.Windows.Media.ScaleTransform(1.0, 1.0, 17.0, 17.0)
$ring.RenderTransform = $ringScale

$dot = New-Object System.Windows.Shapes.Ellipse
$dot.Width = 5
$dot.Height = 5
$dot.Fill = New-Object System.Windows.Media.SolidColorBrush($aqua)

[void]$pointerLayer.Children.Add($ring)
[void]$pointerLayer.Children.Add($dot)
[void]$canvas.Children.Add($pointerLayer)
$overlay.Content = $canvas

$overlay.Show()
Set-ClickThrough $overlay

# --- The banner: what the agent is doing; a click stops it ---

$banner = New-Object System.Windows.Window
$banner.WindowStyle = [System.Windows.WindowStyle]::None
$banner.AllowsTransparency = $true
$banner.Background = [System.Windows.Media.Brushes]::Transparent
$banner.Topmost = $true
$banner.ShowInTaskbar = $false
$banner.ShowActivated = $false
$banner.ResizeMode = [System.Windows.ResizeMode]::NoResize
$banner.WindowStartupLocation = [System.Windows.WindowStartupLocation]::Manual
$banner.Width = 640
$banner.Height = 70
$banner.Left = ($dipW - 640) / 2
$banner.Top = 18
$banner.Cursor = [System.Windows.Input.Cursors]::Hand

$box = New-Object System.Windows.Controls.Border
$box.CornerRadius = New-Object System.Windows.CornerRadius(16)
$box.Background = New-Object System.Windows.Media.SolidColorBrush($bg)
$box.BorderBrush = New-Object System.Windows.Media.SolidColorBrush([System.Windows.Media.Color]::FromArgb(90, 216, 251, 80))
$box.BorderThickness = New-Object System.Windows.Thickness(1)
$boxShadow = New-Object System.Windows.Media.Effects.DropShadowEffect
$boxShadow.Color = [System.Windows.Media.Colors]::Black
$boxShadow.BlurRadius = 26
$boxShadow.ShadowDepth = 8
$boxShadow.Opacity = 0.5
$box.Effect = $boxShadow

$grid = New-Object System.Windows.Controls.Grid

$strip = New-Object System.Windows.Controls.Border
$strip.Height = 3
$strip.VerticalAlignment = [System.Windows.VerticalAlignment]::Top
$strip.CornerRadius = New-Object System.Windows.CornerRadius(2)
$strip.Background = (New-AuroraBrush)
[void]$grid.Children.Add($strip)

$row = New-Object System.Windows.Controls.StackPanel
$row.Orientation = [System.Windows.Controls.Orientation]::Horizontal
$row.Margin = New-Object System.Windows.Thickness(18, 15, 18, 0)

$liveDot = New-Object System.Windows.Shapes.Ellipse
$liveDot.Width = 8
$liveDot.Height = 8
$liveDot.Fill = New-Object System.Windows.Media.SolidColorBrush($lime)
$liveDot.Margin = New-Object System.Windows.Thickness(0, 5, 10, 0)
$liveGlow = New-Object System.Windows.Media.Effects.DropShadowEffect
$liveGlow.Color = $lime
$liveGlow.BlurRadius = 8
$liveGlow.ShadowDepth = 0
$liveDot.Effect = $liveGlow
[void]$row.Children.Add($liveDot)

$title = New-Object System.Windows.Controls.TextBlock
$title.Text = 'Tolvo is using your computer.'
$title.Foreground = New-Object System.Windows.Media.SolidColorBrush($ink)
$title.FontFamily = New-Object System.Windows.Media.FontFamily('Segoe UI Semibold')
$title.FontSize = 13
[void]$row.Children.Add($title)

$tapLabel = New-Object System.Windows.Controls.TextBlock
$tapLabel.Text = ' Tap to stop.'
$tapLabel.Foreground = New-Object System.Windows.Media.SolidColorBrush($lime)
$tapLabel.FontFamily = New-Object System.Windows.Media.FontFamily('Segoe UI Semibold')
$tapLabel.FontSize = 13
[void]$row.Children.Add($tapLabel)
[void]$grid.Children.Add($row)

$actionLine = New-Object System.Windows.Controls.TextBlock
$actionLine.Text = 'Starting'
$actionLine.Foreground = New-Object System.Windows.Media.SolidColorBrush($muted)
$actionLine.FontFamily = New-Object System.Windows.Media.FontFamily('Segoe UI')
$actionLine.FontSize = 10
$actionLine.Margin = New-Object System.Windows.Thickness(20, 36, 18, 0)
[void]$grid.Children.Add($actionLine)

$box.Child = $grid
$banner.Content = $box

$banner.Add_MouseLeftButtonUp({
    try { [System.IO.File]::WriteAllText($stopPath, 'stop') } catch { }
    $timer.Stop()
    $banner.Close()
    $overlay.Close()
    $dispatcher.InvokeShutdown()
})

$banner.Show()
try {
    $bannerHandle = (New-Object System.Windows.Interop.WindowInteropHelper($banner)).Handle
    [void][TolvoHudNative]::SetWindowDisplayAffinity($bannerHandle, 0x11)
} catch { }

[System.IO.File]::WriteAllText($readyPath, '1')

# --- Every 80 ms: follow the state file and the pointer ---

$timer = New-Object System.Windows.Threading.DispatcherTimer
$timer.Interval = [TimeSpan]::FromMilliseconds(80)
$timer.Add_Tick({
    $hud = Read-HudState
    $finished = ($null -eq $hud) -or (-not $hud.active)
    if (-not $finished -and $null -ne $hud.pid) {
        $finished = $null -eq (Get-Process -Id ([int]$hud.pid) -ErrorAction SilentlyContinue)
    }
    if ($finished) {
        $timer.Stop()
        $banner.Close()
        $overlay.Close()
        $dispatcher.InvokeShutdown()
        return
    }

    $seq = 0
    if ($null -ne $hud.seq) { $seq = [int]$hud.seq }
    if ($seq -ne $script:lastSeq) {
        $script:lastSeq = $seq
        $pulse = New-Object System.Windows.Media.Animation.DoubleAnimation(1.0, 1.55,
            (New-Object System.Windows.Duration([TimeSpan]::FromMilliseconds(320))))
        $pulse.AutoReverse = $true
        $pulse.EasingFunction = New-Object System.Windows.Media.Animation.CubicEase
        $ringScale.BeginAnimation([System.Windows.Media.ScaleTransform]::ScaleXProperty, $pulse)
        $ringScale.BeginAnimation([System.Windows.Media.ScaleTransform]::ScaleYProperty, $pulse)
    }

    $hidden = $false
    if ($null -ne $hud.hidden) { $hidden = [bool]$hud.hidden }
    if ($null -eq $script:hiddenNow -or $hidden -ne $script:hiddenNow) {
        if ($hidden) {
            $overlay.Hide()
            $banner.Hide()
        } else {
            $overlay.Show()
            $banner.Show()
        }
        $script:hiddenNow = $hidden
        $ackText = '0'
        if ($hidden) { $ackText = '1' }
        try { [System.IO.File]::WriteAllText($ackPath, $ackText) } catch { }
    }
    if ($hidden) { return }

    $t = [DateTime]::Now.TimeOfDay.TotalSeconds
    $leftRail.Opacity = 0.76 + 0.10 * [Math]::Sin(0.8 * $t)
    $rightRail.Opacity = 0.76 + 0.10 * [Math]::Sin(0.8 * $t + 1.6)
    $ring.Opacity = 0.78 + 0.16 * [Math]::Sin(1.7 * $t)

    $pointer = [System.Windows.Forms.Cursor]::Position
    $x = $pointer.X / $dpiScale
    $y = $pointer.Y / $dpiScale
    [System.Windows.Controls.Canvas]::SetLeft($ring, $x - 17)
    [System.Windows.Controls.Canvas]::SetTop($ring, $y - 17)
    [System.Windows.Controls.Canvas]::SetLeft($dot, $x - 2.5)
    [System.Windows.Controls.Canvas]::SetTop($dot, $y - 2.5)

    if ($hud.action) {
        $line = [string]$hud.action
        if ($hud.detail) { $line = $line + ' ' + [char]0x00B7 + ' ' + [string]$hud.detail }
        $actionLine.Text = $line
    }
})
$timer.Start()

[System.Windows.Threading.Dispatcher]::Run()
exit 0
