#pragma once
// Hands rows of a picture from the task that decodes them to a task that
// already works on the finished ones (the scaler on the other core).
#include <condition_variable>
#include <mutex>

namespace tolvo {

// Rows of a picture that become final one after another, top to bottom.
class rowFeed {
 public:
  virtual ~rowFeed() = default;
  // Waits until at least `rows` rows are final and returns how many are;
  // -1 when decoding failed before that. Only one task calls it.
  virtual int awaitRows(int rows) = 0;
};

// A feed written by the decoding task.
class rowProgress final : public rowFeed {
 public:
  // `finished` rows are there from the start (all of them for a picture
  // that was decoded beforehand).
  explicit rowProgress(int finished = 0) : rows_(finished) {}

  // Rows 0 .. rows-1 are final.
  void publish(int rows);
  // The decoder gave up: waiting readers stop waiting and get -1.
  void abandon();
  int awaitRows(int rows) override;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int rows_ = 0;
  bool abandoned_ = false;
};

}  // namespace tolvo
