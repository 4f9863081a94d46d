// -image on the real program: what it reports, and when it gives up.
#include <gtest/gtest.h>

#include "images/attachment_loader.h"
#include "support/image_fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

class CommandLineImages : public ::testing::Test {
 protected:
  test::TempDir home;

  // Each path gets its own -image flag, in the order given, so two images become -image a -image b
  // ahead of the prompt.
  test::ProgramResult run(const std::vector<std::string>& images) {
    test::ProgramRun r;
    for (const std::string& image : images) {
      r.args.push_back("-image");
      r.args.push_back(image);
    }
    // A key, so no first-run setup; a one-shot prompt to a closed port, so
    // whatever follows the attachment ends quickly.
    r.args.insert(r.args.end(), {"-p", "describe", "-base", "http://127.0.0.1:9/v1"});
    r.env = test::cleanEnv(home.str());
    r.env["TOLVO_API_KEY"] = "tv_test";
    r.workingDir = home.str();
    return test::runTolvo(r);
  }
};

TEST_F(CommandLineImages, FiveImagesAreRefused) {
  const std::string photo = home.write("p.png", test::encodePng(test::solidPicture(30, 20, 9, 9, 9))).string();
  // Five is one above the limit. Naming the same file each time shows that repeats count
  // separately, and the empty standard output shows that the refusal comes before any reply.
  const auto result = run({photo, photo, photo, photo, photo});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "at most 4 images per message\n");
  EXPECT_EQ(result.out, "");
}

TEST_F(CommandLineImages, EachAttachedImageIsReported) {
  const std::string photo = home.write("photo.jpg", test::encodeJpegFile(test::patternPicture(600, 400, 1))).string();
  const std::string wide = home.write("wide.png", test::encodePng(test::solidPicture(3000, 2000, 0, 90, 0))).string();
  // The test loads the same files through the loader to learn their encoded sizes, so the expected
  // text doesn't depend on fixed byte counts from an encoder.
  auto photoAttachment = loadImageAttachmentCrop(photo);
  auto wideAttachment = loadImageAttachmentCrop(wide);
  ASSERT_TRUE(photoAttachment.ok() && wideAttachment.ok());
  // Adding 1023 before dividing rounds up: 1024 bytes give 1, and 1025 bytes give 2.
  const auto kib = [](const imageAttachment& a) { return std::to_string((a.EncodedBytes + 1023) / 1024); };

  const auto result = run({photo, wide});
  // The small photo keeps its 600×400, while 3000×2000 is reported at its reduced size, still
  // about 3:2.
  const std::string expected = "  image attached 600×400 · " + kib(*photoAttachment) + " KB\n" +
                               "  image attached 1567×1045 · " + kib(*wideAttachment) + " KB\n";
  // Only the start is compared, because the request to the closed port may add its own error after
  // these lines.
  EXPECT_EQ(result.err.substr(0, expected.size()), expected) << result.err;
}

TEST_F(CommandLineImages, AnUnreadableImageEndsTheProgram) {
  const std::string missing = (home.path() / "missing.png").string();
  const auto result = run({missing});
  EXPECT_EQ(result.status, 1);
  // The text after the colon is left open, and only the path and the wording before it are fixed.
  EXPECT_EQ(result.err.rfind("cannot read " + missing + ": ", 0), 0u) << result.err;
  EXPECT_EQ(result.err.find("image attached"), std::string::npos);
}

}  // namespace
}  // namespace tolvo
