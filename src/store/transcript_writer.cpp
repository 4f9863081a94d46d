/*
 * Appends transcript lines through a backlog that outlives failed writes. Each append or replace
 * encodes its line and passes it to write, which queues it, makes the file if needed, cuts off
 * leftovers and flushes the whole queue. size_ moves only after a good flush, so it marks the end
 * of the last whole line.
 */
#include "store/transcript_writer.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "store/session_paths.h"
#include "util/paths.h"

namespace tolvo {
namespace {

std::string systemReason(int error) { return error != 0 ? std::strerror(error) : "the write failed"; }

}  // namespace

transcriptWriter::transcriptWriter(std::filesystem::path path, transcriptHeader header)
    : path_(std::move(path)), header_(headerLine(header)) {}

transcriptWriter transcriptWriter::continuing(std::filesystem::path path, std::uint64_t validBytes) {
  transcriptWriter writer;
  writer.path_ = std::move(path);
  // With begun_ set, begin() is not reached and the existing header stays.
  writer.begun_ = true;
  writer.size_ = validBytes;
  writer.cut_ = true;
  return writer;
}

Status transcriptWriter::append(const Message& message) { return write(messageLine(message)); }

Status transcriptWriter::replace(std::size_t from, std::size_t to, const std::vector<Message>& with) {
  return write(replaceLine(from, to, with));
}

Status transcriptWriter::begin() {
  Status made = makePrivateDir(path_.parent_path());
  if (made) made = platform::writePrivateFile(path_, header_);
  if (!made) return fail("could not write the transcript " + utf8FromPath(path_) + ": " + made.error().message);
  size_ = header_.size();
  // Reached only on success; after a failure the header is still here for the next attempt.
  header_.clear();
  begun_ = true;
  return {};
}

Status transcriptWriter::write(const std::string& line) {
  if (stopped_) return fail("the transcript " + utf8FromPath(path_) + " is no longer written");
  // Tested before the line is added: the line that would pass the limit is dropped with the
  // backlog, and stopped_ is not reset.
  if (backlog_.size() + line.size() > maxTranscriptBacklog) {
    stopped_ = true;
    backlog_.clear();
    return fail("the transcript " + utf8FromPath(path_) + " could not be written for too long and is stopped");
  }
  backlog_ += line;
  if (!begun_) {
    if (auto begun = begin(); !begun) return begun;
  }
  if (cut_) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path_, error) && std::filesystem::file_size(path_, error) != size_ && !error)
      std::filesystem::resize_file(path_, size_, error);
    if (error) return fail("could not write the transcript " + utf8FromPath(path_) + ": " + error.message());
    cut_ = false;
  }
  if (!stream_.is_open()) {
    stream_.clear();
    stream_.open(path_, std::ios::binary | std::ios::app);
  }
  // Cleared so that systemReason cannot report an older error.
  errno = 0;
  // The flush hands the whole backlog to the system at once.
  if (stream_.is_open()) stream_.write(backlog_.data(), static_cast<std::streamsize>(backlog_.size())).flush();
  if (stream_.is_open() && stream_.good()) {
    size_ += backlog_.size();
    backlog_.clear();
    return {};
  }
  const int error = errno;
  stream_.close();
  // Part of the backlog may have landed. With size_ at 500 and 120 of 300 bytes written, the next
  // write cuts the file from 620 back to 500 and sends all 300 again, so no line is doubled.
  cut_ = true;
  return fail("could not write the transcript " + utf8FromPath(path_) + ": " + systemReason(error));
}

}  // namespace tolvo
