#pragma once
// A reply sink for benchmarks: takes every token and keeps none, while the
// compiler still has to produce each one.
#include <benchmark/benchmark.h>

#include <string_view>

#include "core/reply_sink.h"

namespace tolvo::bench {

struct discardedReply : replySink {
  void beginReply() override {}
  void token(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void endReply() override {}
};

}  // namespace tolvo::bench
