// An image file that is a pipe: its size is only known while reading, so the
// limit must stop the reading itself.
#include "images/attachment_loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "support/temp_dir.h"

namespace tolvo {
namespace {

// A writer that never stops on its own (it offers four times the limit) is
// cut off once the loader holds one byte more than the limit: what the
// writer got into the pipe stays within the limit and the buffers between.
TEST(AttachmentLoaderPipe, ReadingStopsOneByteAfterTheLimit) {
  test::TempDir dir;
  const std::string path = (dir.path() / "endless.png").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  constexpr std::uint64_t offered = 4 * maxImageFileBytes;
  std::uint64_t written = 0;
  std::thread writer([&] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a reader that left shows as EPIPE
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string block(64 << 10, '\0');
    while (written < offered) {
      const ssize_t n = write(fd, block.data(), block.size());
      if (n <= 0) break;
      written += static_cast<std::uint64_t>(n);
    }
    close(fd);
  });
  const auto loaded = loadImageAttachmentCrop(path);
  writer.join();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "endless.png is larger than 10 MB — resize it first");
  EXPECT_LT(written, maxImageFileBytes + (2u << 20)) << "the loader read on past the limit";
}

}  // namespace
}  // namespace tolvo
