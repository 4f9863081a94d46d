#pragma once
// A reply sink that shows nothing, for tests that look only at what a
// stream gave back.
#include "core/reply_sink.h"

namespace tolvo::test {

class quietSink final : public replySink {
 public:
  void beginReply() override {}
  void token(std::string_view) override {}
  void endReply() override {}
};

}  // namespace tolvo::test
