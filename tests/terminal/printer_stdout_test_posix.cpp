// The real printer writes to the process's standard output.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/styled_text.h"
#include "support/temp_dir.h"
#include "terminal/printer.h"

namespace tolvo {
namespace {

// Points file descriptor 1 at a file for one scope.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path)
      : saved_(::dup(STDOUT_FILENO)), file_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
    // Empties stdio's buffer while descriptor 1 still has its old target; otherwise earlier output
    // would land in the file.
    std::fflush(stdout);
    ::dup2(file_, STDOUT_FILENO);
  }
  ~StdoutToFile() {
    // Flushed before the switch back, or buffered reply text would miss the file.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(file_);
  }
  // A copy would restore and close the same descriptors a second time.
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

 private:
  int saved_;
  int file_;
};

TEST(PrinterOnStandardOutput, WritesTheReplyAtTheTerminalWidth) {
  test::TempDir dir;
  const std::string path = (dir.path() / "out.txt").string();
  test::ScopedEnv columns{{{"COLUMNS", "40"}}};
  test::ColourScope colour(true);
  {
    // The inner scope ends the redirection before the file is read.
    StdoutToFile redirect(path);
    auto reply = newPrinter();
    reply->beginReply();
    reply->token("aaaaaaaaa bbbbbbbbb ccccccccc ");
    reply->token("ddddddddd **eeeee**");
    reply->endReply();
  }
  // Three words with their spaces take 30 columns; a fourth would reach 39, past the 38 left for
  // text.
  EXPECT_EQ(test::readFile(path),
            test::styled("{erase}{lime}⏺{/} aaaaaaaaa bbbbbbbbb ccccccccc \nddddddddd {b}eeeee{/}\n"));
}

}  // namespace
}  // namespace tolvo
