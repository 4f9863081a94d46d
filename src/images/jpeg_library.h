#pragma once
// What the JPEG encoder and decoder share of libjpeg-turbo's row
// interface: its headers, and its errors turned into failures.
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace tolvo {

// The library reports an error by calling error_exit, which must not
// return: it jumps back into `attempt`, which marks the work broken with
// the library's reason. With `warningsFail`, warnings are failures too (a
// damaged file would otherwise decode with grey where its data is
// missing). Only plain values live across the jump.
struct jpegFailures {
  jpeg_error_mgr manager{};  // first, so that the library's pointer to it is one to this
  std::jmp_buf jump{};
  char reason[JMSG_LENGTH_MAX] = {};
  bool broken = false;
  bool warningsFail = false;

  // Makes `common` report here.
  void watch(jpeg_common_struct& common);

  // Runs `step`, which calls into the library, unless the work is broken
  // already; an error it reports marks the work broken instead.
  template <typename stepType>
  void attempt(const stepType& step) {
    if (broken) return;
    if (setjmp(jump)) {
      broken = true;
      return;
    }
    step();
  }

  // From a callback of the library: fails the work with `why`.
  [[noreturn]] static void failWith(j_common_ptr common, const char* why);
};

}  // namespace tolvo
