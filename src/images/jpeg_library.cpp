/*
 * Routes the library's fatal errors, and warnings where asked, back to the setjmp in attempt,
 * leaving the reason in the shared jpegFailures.
 */
#include "images/jpeg_library.h"

#include <cstring>

namespace tolvo {
namespace {

jpegFailures& failuresOf(j_common_ptr common) { return *reinterpret_cast<jpegFailures*>(common->err); }

void failOnError(j_common_ptr common) {
  jpegFailures& failures = failuresOf(common);
  common->err->format_message(common, failures.reason);
  std::longjmp(failures.jump, 1);
}

// Warnings (level −1) fail the work when they are to; messages are never
// printed.
void onMessage(j_common_ptr common, int level) {
  if (level < 0 && failuresOf(common).warningsFail) failOnError(common);
}

}  // namespace

void jpegFailures::watch(jpeg_common_struct& common) {
  // Fills in the default handlers, so the two replacements must follow.
  common.err = jpeg_std_error(&manager);
  manager.error_exit = failOnError;
  manager.emit_message = onMessage;
}

void jpegFailures::failWith(j_common_ptr common, const char* why) {
  jpegFailures& failures = failuresOf(common);
  // The last byte stays zero, so a longer reason is cut but still terminated.
  std::strncpy(failures.reason, why, sizeof failures.reason - 1);
  std::longjmp(failures.jump, 1);
}

}  // namespace tolvo
