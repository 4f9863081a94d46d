/*
 * Runs the screenshot tool against a fake desktop and a temporary home, then checks the result
 * text, the attached picture, the saved file and the calls made to the overlay. The Screenshot
 * fixture drives the whole path: create the directory, hide the overlay, capture, show the overlay
 * again, cut and scale the picture, and prune old files. Settings on the fake desktop choose the
 * screen size, the capture size and the failures, and have to be made before the shot they affect.
 * The remaining tests call the path, file name, script and pruning functions directly.
 */
#include "computer/screenshot_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "desktop/screen_queries.h"
#include "images/attachment_loader.h"
#include "platform/files.h"
#include "support/fake_desktop.h"
#include "support/tool_bench.h"
#include "util/paths.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using Report = test::RecordingHud::report;

toolArgs arguments(std::string_view text) { return test::args(text); }

// Each test gets its own home, so the screenshot directory starts out missing and the tool has to
// create it. home is declared before homeEnv and shots because both are built from its path.
class Screenshot : public ::testing::Test {
 protected:
  // The one file a capture left in the screenshot directory.
  fs::path onlyShot() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(shots)) files.push_back(entry.path());
    // This check does not end the function, so the return below still has to cope with an empty
    // list; indexing it would be undefined.
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? fs::path() : files[0];
  }
  // Success messages and refused regions both begin with this text. It relies on exactly one file
  // being present, so a test that shoots repeatedly must clear the directory first or avoid this
  // helper.
  std::string saved() const { return "Saved " + utf8FromPath(onlyShot()); }

  // Takes a screenshot; the picture its result carries is lastShot, with
  // its note for the model.
  toolResult shoot(std::string_view text) {
    const toolResult result = screenshotTool(arguments(text), bench.context());
    EXPECT_LE(result.attachments.size(), 1u);
    // Cleared on each call, so a shot without an attachment cannot pass a check on the picture of
    // the shot before it.
    lastShot.reset();
    lastNote.clear();
    if (!result.attachments.empty()) {
      lastShot = result.attachments.front().image;
      lastNote = result.attachments.front().note;
    }
    return result;
  }

  test::ToolBench bench;
  // Refers to the overlay inside bench, so bench has to be declared first.
  test::RecordingHud& overlay = bench.hud;
  std::optional<imageAttachment> lastShot;
  std::string lastNote;
  test::FakeDesktop desktop;
  test::TempDir home;
  test::ScopedEnv homeEnv{test::homeAt(home.str())};
  fs::path shots = home.path() / ".tolvo" / "screenshots";
};

TEST_F(Screenshot, WholeScreenIsScaledAndMappedOntoTheScreen) {
  // The longer side shrinks to 1568 and the other follows in proportion: 1440 * 1568 / 2560 = 882.
  // The source and screen sizes stay at 2560 by 1440, and the map covers the full screen, so
  // clicks are still given in screen coordinates.
  desktop.set("FAKE_PS_SCREEN", "2560x1440");
  desktop.set("FAKE_PS_POINTER", "100,50");
  // The quotes in the title come back escaped in the result, so the title's end stays
  // recognisable.
  desktop.set("FAKE_PS_ACTIVE", "Inbox \"new\"");
  const toolResult result = shoot("{}");
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, saved() +
                             ". A 1568×882 image of the 2560×1440 screen is attached to your next turn. Pointer at "
                             "100,50. Active window \"Inbox \\\"new\\\"\". Click, drag and move use screen "
                             "coordinates.");
  ASSERT_TRUE(lastShot);
  const imageAttachment& image = *lastShot;
  EXPECT_EQ(image.Width, 1568);
  EXPECT_EQ(image.Height, 882);
  EXPECT_EQ(image.SourceWidth, 2560);
  EXPECT_EQ(image.SourceHeight, 1440);
  EXPECT_EQ(image.ScreenWidth, 2560);
  EXPECT_EQ(image.ScreenHeight, 1440);
  EXPECT_EQ((std::vector<int>{image.MapX, image.MapY, image.MapW, image.MapH}), (std::vector<int>{0, 0, 2560, 1440}));
  EXPECT_EQ(image.DataURL.rfind("data:image/jpeg;base64,", 0), 0u);

  EXPECT_EQ(overlay.reports(), (std::vector<Report>{{"Reading the screen", "capturing the desktop", 0, 0}}));
  // One hide and one show: the overlay is kept out of the picture and put back afterwards.
  EXPECT_EQ(overlay.hideCalls, 1);
  EXPECT_EQ(overlay.showCalls, 1);
  const std::vector<std::string> scripts = desktop.scripts();
  ASSERT_FALSE(scripts.empty());
  // Only the first script is compared, because the capture comes first and other queries may
  // follow it.
  EXPECT_EQ(scripts[0], captureScript(utf8FromPath(onlyShot())));
  EXPECT_EQ(onlyShot().parent_path(), shots);
}

TEST_F(Screenshot, RegionIsCutOutAndMappedAtFullResolution) {
  // No screen size is set here, so the fake desktop's 1920 by 1080 applies. The region lies inside
  // it and is small enough to be sent without scaling.
  const toolResult result = shoot(R"({"region":{"x":100,"y":200,"width":400,"height":300}})");
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text.rfind(saved() + ". The attached image is the 400×300 screen region starting at 100,200, "
                                        "rendered at 400×300 pixels. Pointer at 640,360. Click, drag",
                              0),
            0u)
      << result.text;
  const imageAttachment& image = *lastShot;
  EXPECT_EQ(image.SourceWidth, 400);
  EXPECT_EQ(image.SourceHeight, 300);
  // The map starts at the region's corner, not at 0,0; image point 10,20 is therefore screen point
  // 110,220.
  EXPECT_EQ((std::vector<int>{image.MapX, image.MapY, image.MapW, image.MapH}), (std::vector<int>{100, 200, 400, 300}));
  EXPECT_EQ(overlay.reports(), (std::vector<Report>{{"Reading the screen", "region 100,200 400×300", 0, 0}}));

  // The same cut-out, loaded by hand from the saved file, is the picture sent.
  const Result<imageAttachment> expected = loadImageAttachmentCrop(utf8FromPath(onlyShot()), {100, 200, 500, 500});
  ASSERT_TRUE(expected);
  EXPECT_EQ(image.DataURL, expected->DataURL);
}

TEST_F(Screenshot, TheImagesNoteTellsTheModelHowTheImageMaps) {
  desktop.set("FAKE_PS_SCREEN", "2560x1440");
  ASSERT_TRUE(shoot("{}").ok);
  ASSERT_TRUE(lastShot);
  // Worked through, the middle of the image at 784,441 gives x = 784 * 2560 / 1568 = 1280 and y =
  // 441 * 1440 / 882 = 720, the middle of the screen.
  EXPECT_EQ(lastNote,
            "Screenshot after computer_screenshot. The image is 1568×882 and covers screen x 0..2560, y 0..1440. "
            "Convert an image point (ix,iy) to screen coordinates with x = 0 + ix*2560/1568 and y = 0 + iy*1440/882. "
            "Click, drag and move take those screen coordinates. Take another screenshot after acting to verify the "
            "result.");

  // A second shot may leave a second file, so from here on only the note is compared, not the
  // saved path.
  ASSERT_TRUE(shoot(R"({"region":{"x":100,"y":200,"width":400,"height":300}})").ok);
  EXPECT_EQ(lastNote,
            "Screenshot after computer_screenshot. The image is 400×300 and covers screen x 100..500, y 200..500. "
            "Convert an image point (ix,iy) to screen coordinates with x = 100 + ix*400/400 and y = 200 + "
            "iy*300/300. Click, drag and move take those screen coordinates. Take another screenshot after acting to "
            "verify the result.");
}

TEST_F(Screenshot, RegionOnAScaledCaptureIsCutInImagePixels) {
  // The capture has half the screen's resolution, so the region must be converted to image pixels
  // before cutting.
  desktop.set("FAKE_PS_SCREEN", "2000x1000");
  desktop.set("FAKE_PS_CAPTURE", "1000x500");
  const toolResult result = shoot(R"({"region":{"x":101,"y":51,"width":1999,"height":999}})");
  ASSERT_TRUE(result.ok) << result.text;
  const imageAttachment& image = *lastShot;
  // 101·1000/2000 = 50 to (101 + 1899)·1000/2000 = 1000; 51·500/1000 = 25 to 500
  EXPECT_EQ(image.SourceWidth, 950);
  EXPECT_EQ(image.SourceHeight, 475);
  // The map stays in screen units after clipping: 2000 - 101 = 1899 wide and 1000 - 51 = 949 high.
  // It does not use the size of the cut-out, 950 by 475.
  EXPECT_EQ((std::vector<int>{image.MapX, image.MapY, image.MapW, image.MapH}), (std::vector<int>{101, 51, 1899, 949}));
  EXPECT_NE(result.text.find(". The attached image is the 1899×949 screen region starting at 101,51, rendered at "
                             "950×475 pixels."),
            std::string::npos)
      << result.text;
}

TEST_F(Screenshot, RefusedRegionsStillLeaveTheCapture) {
  // The cases cover a width below 32, a negative start, and an empty object whose missing numbers
  // count as 0. Next, a start at 1900 leaves only 1920 - 1900 = 20 pixels after clipping. The last
  // two start at 1920 and 1080, one past the last column and row.
  const struct {
    const char* arguments;
    const char* reason;
  } cases[] = {
      {R"({"region":{"x":0,"y":0,"width":20,"height":300}})",
       ". The region must start at 0,0 or above and be at least 32×32 screen pixels (the screen is 1920×1080)."},
      {R"({"region":{"x":-1,"y":0,"width":200,"height":300}})",
       ". The region must start at 0,0 or above and be at least 32×32 screen pixels (the screen is 1920×1080)."},
      {R"({"region":{}})",
       ". The region must start at 0,0 or above and be at least 32×32 screen pixels (the screen is 1920×1080)."},
      {R"({"region":{"x":1900,"y":0,"width":100,"height":100}})",
       ". The region is too small after clipping it to the screen."},
      {R"({"region":{"x":1920,"y":0,"width":100,"height":100}})", ". The region starts outside the 1920×1080 screen."},
      {R"({"region":{"x":0,"y":1080,"width":100,"height":100}})", ". The region starts outside the 1920×1080 screen."},
  };
  for (const auto& c : cases) {
    fs::remove_all(shots);  // a new second would add a second file
    const toolResult result = shoot(c.arguments);
    EXPECT_FALSE(result.ok) << c.arguments;
    // The text still begins with the saved path: the region is judged after the capture, so a
    // refusal costs the attachment but not the file.
    EXPECT_EQ(result.text, saved() + c.reason) << c.arguments;
    EXPECT_FALSE(lastShot) << c.arguments;
  }
}

TEST_F(Screenshot, ARegionThatIsNotAnObjectIsIgnored) {
  // Anything other than an object counts as no region at all, so the whole 1920-pixel width is
  // mapped instead of the call being refused.
  for (const char* text :
       {R"({"region":"100,200,400,300"})", R"({"region":null})", R"({"region":[1,2,3,4]})", R"({"region":5})", "{}"}) {
    EXPECT_FALSE(screenshotRegionArg(arguments(text)).given) << text;
    lastShot.reset();
    const toolResult result = shoot(text);
    EXPECT_TRUE(result.ok) << text;
    EXPECT_EQ(lastShot->MapW, 1920) << text;
  }
  // Inside an object the numbers are read leniently: the string "7" becomes 7, 40.9 loses its
  // fraction, and the missing y and height become 0.
  const screenRegion partial = screenshotRegionArg(arguments(R"({"region":{"x":"7","width":40.9}})"));
  EXPECT_TRUE(partial.given);
  EXPECT_EQ((std::vector<std::int64_t>{partial.x, partial.y, partial.width, partial.height}),
            (std::vector<std::int64_t>{7, 0, 40, 0}));
}

TEST_F(Screenshot, UnknownScreenSizeMeansImageCoordinates) {
  // With no screen size to go by, the capture's own 800 by 600 stands in for it, and image and
  // screen coordinates coincide.
  desktop.set("FAKE_PS_SCREEN", "unavailable");
  desktop.set("FAKE_PS_CAPTURE", "800x600");
  // The failure is limited to scripts that ask for the pointer, so the capture still works and the
  // result merely lacks the pointer sentence.
  desktop.set("FAKE_PS_MODE", "exit:1");
  desktop.set("FAKE_PS_MODE_WHEN", "Cursor]::Position");
  const toolResult result = shoot("{}");
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, saved() +
                             ". A 800×600 image of the 800×600 screen is attached to your next turn. Click, "
                             "drag and move use screen coordinates.");
  EXPECT_EQ(lastShot->ScreenWidth, 800);
}

TEST_F(Screenshot, AnImageThatCannotBeAttachedStillSucceeds) {
  desktop.set("FAKE_PS_CAPTURE_DAMAGED", "1");
  const toolResult result = shoot("{}");
  // The file is on disk even though it cannot be decoded, so the call succeeds and the text gives
  // the reason no picture is attached.
  EXPECT_TRUE(result.ok);
  const std::string name = utf8FromPath(onlyShot().filename());
  EXPECT_EQ(result.text, saved() + ". The screenshot could not be attached for you to see: " + name +
                             " is not a supported image (PNG, JPEG, WebP or GIF)");
  EXPECT_FALSE(lastShot);
}

TEST_F(Screenshot, CaptureFailuresAndStops) {
  // This setting stays on for all three calls. The later two return other messages because they
  // end before a script runs.
  desktop.set("FAKE_PS_MODE", "throw:Screen capture is blocked");
  const toolResult failed = shoot("{}");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text.rfind("powershell failed: Screen capture is blocked", 0), 0u) << failed.text;
  EXPECT_EQ(overlay.showCalls, 1);

  overlay.hides = false;
  const toolResult hidden = shoot("{}");
  EXPECT_EQ(hidden.text,
            "The computer-use overlay did not hide, so I did not take a screenshot. Try again in a moment.");
  // The show count grows with each call, even when hiding failed or the turn was stopped, so no
  // early return may skip showing the overlay.
  EXPECT_EQ(overlay.showCalls, 2);

  overlay.hides = true;
  bench.turn.stop(stopCause::interrupt);
  const toolResult stopped = shoot("{}");
  EXPECT_EQ(stopped.text, "Stopped before the screenshot was taken.");
  EXPECT_EQ(overlay.showCalls, 3);
  EXPECT_EQ(desktop.scripts().size(), 1u);  // only the failed capture ran
  EXPECT_FALSE(lastShot);
}

TEST_F(Screenshot, DirectoryThatCannotBeCreatedIsReported) {
  // A plain file named .tolvo blocks the directory below it. No script runs, which shows that the
  // directory is prepared before the capture.
  home.write(".tolvo", "a file where the directory should be");
  const toolResult result = shoot("{}");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text.rfind("could not create " + utf8FromPath(shots) + ": ", 0), 0u) << result.text;
  EXPECT_TRUE(desktop.scripts().empty());
}

TEST(ScreenshotDir, HomeOrTheTemporaryDirectory) {
  test::TempDir home, temp;
  {
    // The block ends this environment before the next one is set up, so the two do not overlap.
    test::ScopedEnv env(test::homeAt(home.str()));
    EXPECT_EQ(screenshotDir(), utf8FromPath(home.path() / ".tolvo" / "screenshots"));
  }
  // The system home has to be emptied along with the variables, or the fallback to the temporary
  // directory would not be reached.
  const platform::scopedSystemHome none("");
  test::ScopedEnv env({{"HOME", std::nullopt},
                       {"USERPROFILE", std::nullopt},
                       {"TMPDIR", temp.str()},
                       {"TMP", temp.str()},
                       {"TEMP", temp.str()}});
  EXPECT_EQ(fs::path(screenshotDir()), fs::temp_directory_path() / platform::ownName("tolvo-screens"));
  EXPECT_EQ(fs::path(screenshotDir()).parent_path(), fs::path(temp.str()));
}

TEST(ScreenshotFileName, LocalTimeToTheSecondWithThreeZeros) {
  std::tm time{};
  // tm_year counts from 1900 and tm_mon from 0, so month 0 must appear as 01 in the name.
  time.tm_year = 2026 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  EXPECT_EQ(screenshotFileName(time), "screen-20260105-070809-000.png");
  // Hour 23 shows that the name uses a 24-hour clock, which keeps morning and evening shots apart.
  time.tm_hour = 23;
  EXPECT_EQ(screenshotFileName(time), "screen-20260105-230809-000.png");
}

TEST(CaptureScript, SavesThePrimaryScreenAsPngAtAQuotedPath) {
  // PowerShell ends a single-quoted string at a lone apostrophe, so the one in the path has to be
  // doubled. The script's last line prints the screen size, for example 1920x1080.
  EXPECT_EQ(captureScript("C:\\Users\\o'brien\\.tolvo\\screenshots\\screen-20260105-070809-000.png"),
            "Add-Type -AssemblyName System.Windows.Forms\n"
            "Add-Type -AssemblyName System.Drawing\n"
            "$b = [System.Windows.Forms.Screen]::PrimaryScreen.Bounds\n"
            "$bmp = New-Object System.Drawing.Bitmap $b.Width, $b.Height\n"
            "$g = [System.Drawing.Graphics]::FromImage($bmp)\n"
            "$g.CopyFromScreen($b.Location, [System.Drawing.Point]::Empty, $b.Size)\n"
            "$bmp.Save('C:\\Users\\o''brien\\.tolvo\\screenshots\\screen-20260105-070809-000.png', "
            "[System.Drawing.Imaging.ImageFormat]::Png)\n"
            "$g.Dispose()\n"
            "$bmp.Dispose()\n"
            "\"$($b.Width)x$($b.Height)\"\n");
}

class Pruning : public ::testing::Test {
 protected:
  // A file whose modification time lies `age` seconds in the past.
  void file(const std::string& name, int age) {
    const fs::path path = dir.write(name, "x");
    // Ages are set explicitly, since files written in quick succession could share a modification
    // time and leave their order open.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path())) out.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  test::TempDir dir;
};

TEST_F(Pruning, KeepsTheNewestPngFilesOnly) {
  // Higher numbers are newer: shot-01 is 99 seconds old and shot-25 is 75. Keeping 20 of the 25
  // removes shot-01 to shot-05.
  for (int i = 1; i <= 25; ++i) file("shot-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png", 100 - i);
  // These three neither count towards the limit nor get deleted: an upper-case extension, another
  // file type, and a directory whose name ends in .png. The two files are older than every
  // numbered shot, so counting them would make them the first to go.
  file("shot.PNG", 1000);
  file("notes.txt", 1000);
  fs::create_directory(dir.path() / "old.png");
  pruneScreenshots(dir.str(), 20);
  std::vector<std::string> expected{"notes.txt", "old.png"};
  for (int i = 6; i <= 25; ++i)
    expected.push_back("shot-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png");
  expected.push_back("shot.PNG");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

TEST_F(Pruning, NothingHappensAtOrBelowTheLimitOrWithoutADirectory) {
  for (int i = 0; i < 20; ++i) file("a" + std::to_string(i) + ".png", i);
  // Brings the directory to 21 entries with only 20 PNG files; if the text file counted, something
  // would be deleted.
  file("b.txt", 0);
  pruneScreenshots(dir.str(), 20);
  EXPECT_EQ(names().size(), 21u);
  // A missing directory must be tolerated: an exception from this call would fail the test.
  pruneScreenshots(utf8FromPath(dir.path() / "missing"), 0);
}

TEST_F(Screenshot, TheNewCaptureCountsForPruning) {
  fs::create_directories(shots);
  for (int i = 0; i < 24; ++i) {
    const fs::path path = shots / ("old-" + std::to_string(i) + ".png");
    // The stream is a temporary that closes at the end of this statement, so its write cannot
    // overwrite the time set next.
    std::ofstream(path) << "x";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1 + i));
  }
  // The capture makes 25 files, so the five oldest go: old-19 to old-23, which are 20 to 24 hours
  // old. Pruning before the save would leave 21.
  ASSERT_TRUE(shoot("{}").ok);
  std::size_t count = 0;
  bool newestKept = false;
  for (const auto& entry : fs::directory_iterator(shots)) {
    ++count;
    newestKept = newestKept || entry.path().filename().string().rfind("screen-", 0) == 0;
    EXPECT_NE(entry.path().filename(), "old-23.png");
  }
  EXPECT_EQ(count, 20u);
  EXPECT_TRUE(newestKept);
}

}  // namespace
}  // namespace tolvo
