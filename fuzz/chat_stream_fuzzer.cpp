// The chat answer's body in arbitrary bytes and arbitrary pieces: nothing
// crashes, the ceilings hold, and the reply does not depend on how the
// bytes were cut.
#include <cstdlib>
#include <string>
#include <vector>

#include "api/chat_stream_reader.h"
#include "fragments.h"

namespace {

using namespace tolvo;

// Small ceilings, so that short inputs reach them.
constexpr replyLimits limits{
    .lineBytes = 512, .callBytes = 160, .allCallsBytes = 320, .textBytes = 256, .thinkingBytes = 256};

struct recordingSink final : replySink {
  std::vector<std::string> tokens;
  std::string thoughts;
  void beginReply() override {}
  void token(std::string_view text) override { tokens.emplace_back(text); }
  void thinking(std::string_view text) override { thoughts.append(text); }
  void endReply() override {}
};

struct outcome {
  std::string text;
  std::vector<ToolCall> calls;
  std::vector<std::string> tokens;
  std::string thinking, thoughts, thinkingField;  // kept, handed to the sink, where it came from
  std::optional<Usage> usage;
  std::optional<std::string> streamError, limit;
};

// What the client makes of `pieces`, in the order streamChat reads them.
outcome readAll(const std::vector<std::string_view>& pieces) {
  outcome result;
  recordingSink sink;
  chatStreamReader reader(sink, result.text, result.calls, limits);
  reader.status(200, "text/event-stream");
  bool stopped = false;
  for (std::size_t i = 0; i < pieces.size() && !stopped; ++i) stopped = !reader.body(pieces[i]);
  if (!stopped) reader.finishBody();
  if (!reader.streamError()) reader.flushHeldText();
  result.tokens = std::move(sink.tokens);
  result.thinking = reader.reasoning();
  result.thoughts = std::move(sink.thoughts);
  result.thinkingField = std::string(reader.reasoningField());
  result.usage = reader.usage();
  result.streamError = reader.streamError();
  result.limit = reader.limitCrossed();
  return result;
}

bool sameCalls(const std::vector<ToolCall>& a, const std::vector<ToolCall>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].ID != b[i].ID || a[i].Type != b[i].Type || a[i].Function.Name != b[i].Function.Name ||
        a[i].Function.Arguments != b[i].Function.Arguments) {
      return false;
    }
  }
  return true;
}

bool sameUsage(const std::optional<Usage>& a, const std::optional<Usage>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->PromptTokens == b->PromptTokens && a->CompletionTokens == b->CompletionTokens &&
                a->TotalTokens == b->TotalTokens && a->ReasoningTokens == b->ReasoningTokens);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider choices(data, size);
  const std::string body = choices.ConsumeRandomLengthString(size);
  const outcome whole = readAll({body});
  const outcome cut = readAll(fuzz::fragments(body, choices));

  if (whole.text != cut.text || whole.tokens != cut.tokens || !sameCalls(whole.calls, cut.calls) ||
      !sameUsage(whole.usage, cut.usage) || whole.streamError != cut.streamError || whole.limit != cut.limit ||
      whole.thinking != cut.thinking || whole.thinkingField != cut.thinkingField) {
    std::abort();  // the pieces changed the reply
  }
  // The sink saw exactly the thinking kept, which has its own ceiling (a
  // held half character may add one U+FFFD).
  if (whole.thoughts != whole.thinking || whole.thinking.size() > limits.thinkingBytes + 3) std::abort();
  // The ceilings: the text, each call and all calls (a held half character
  // may add one U+FFFD of three bytes per call at the end).
  if (whole.text.size() > limits.textBytes + 3) std::abort();
  std::size_t all = 0;
  for (const ToolCall& call : whole.calls) {
    const std::size_t bytes =
        call.ID.size() + call.Type.size() + call.Function.Name.size() + call.Function.Arguments.size();
    if (bytes > limits.callBytes + 3) std::abort();
    all += bytes;
  }
  if (all > limits.allCallsBytes + 3 * whole.calls.size()) std::abort();
  if (whole.calls.size() > static_cast<std::size_t>(callIndexLimit)) std::abort();
  return 0;
}
