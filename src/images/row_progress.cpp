/*
 * Guards a row count and a failure flag with one mutex, and still reports enough rows as ready
 * after the decoder has given up.
 */
#include "images/row_progress.h"

namespace tolvo {

void rowProgress::publish(int rows) {
  {
    std::lock_guard lock(mutex_);
    rows_ = rows;
  }
  changed_.notify_all();
}

void rowProgress::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

int rowProgress::awaitRows(int rows) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return rows_ >= rows || abandoned_; });
  return rows_ >= rows ? rows_ : -1;
}

}  // namespace tolvo
