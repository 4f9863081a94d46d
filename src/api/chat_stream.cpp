#include "api/chat_stream.h"

#include "api/chat_request.h"
#include "api/event_lines.h"
#include "api/http_client.h"
#include "api/service_errors.h"
#include "api/service_requests.h"
#include "api/split_surrogates.h"
#include "api/stream_chunk.h"
#include "util/strings.h"

namespace tolvo {
namespace {

constexpr std::size_t errorBodyLimit = 1 << 20;
// The service numbers calls from 0; a larger index is a broken stream that
// must not make the client allocate without bound.
constexpr std::int64_t callIndexLimit = 128;

// Turns the response into the reply as it arrives.
class chatStreamReader final : public httpResponseSink {
 public:
  chatStreamReader(replySink& sink, chatReply& reply) : sink_(sink), reply_(reply) {}

  void status(int code) override {
    status_ = code;
    if (code < 300) sink_.beginReply();
  }

  bool body(std::string_view bytes) override {
    if (status_ >= 300) {
      errorBody_.append(bytes.substr(0, errorBodyLimit - errorBody_.size()));
      return errorBody_.size() < errorBodyLimit;
    }
    const auto outcome = lines_.feed(bytes, [this](std::string_view line) { return onLine(line); });
    lineTooLong_ = outcome == eventLines::outcome::tooLong;
    return outcome == eventLines::outcome::more;
  }

  // The body ended normally: its last line may lack a line feed.
  void finishBody() {
    lines_.finish([this](std::string_view line) { return onLine(line); });
  }

  // Text held back for the other half of a split character, as U+FFFD.
  void flushHeldText() {
    std::string tail;
    content_.finish(tail);
    emit(tail);
    for (std::size_t i = 0; i < arguments_.size(); ++i) arguments_[i].finish(reply_.toolCalls[i].Function.Arguments);
  }

  int statusCode() const { return status_; }
  const std::string& errorBody() const { return errorBody_; }
  bool lineTooLong() const { return lineTooLong_; }
  const std::optional<std::string>& streamError() const { return streamError_; }

 private:
  bool onLine(std::string_view line) {
    if (!line.starts_with("data:")) return true;
    const std::string_view payload = trimSpace(line.substr(5));
    if (payload.empty() || payload == "[DONE]") return true;
    const streamChunk* chunk = decoder_.decode(payload);
    if (chunk == nullptr) return true;
    if (!chunk->errorMessage.empty()) {
      streamError_ = chunk->marked ? surrogates::resolve(chunk->errorMessage) : std::string(chunk->errorMessage);
      return false;
    }
    for (const chunkChoice& choice : chunk->choices) {
      if (!choice.content.empty()) {
        std::string text;
        content_.append(choice.content, chunk->marked, text);
        emit(text);
      }
      for (std::size_t i = 0; i < choice.fragmentCount; ++i) {
        assemble(chunk->fragments[choice.firstFragment + i], chunk->marked);
      }
    }
    if (chunk->usage) reply_.usage = chunk->usage;
    return true;
  }

  void emit(const std::string& text) {
    if (text.empty()) return;
    reply_.text.append(text);
    sink_.token(text);
  }

  void assemble(const toolCallFragment& fragment, bool marked) {
    if (fragment.index < 0 || fragment.index >= callIndexLimit) return;
    const auto index = static_cast<std::size_t>(fragment.index);
    while (reply_.toolCalls.size() <= index) {
      reply_.toolCalls.emplace_back();
      arguments_.emplace_back();
    }
    ToolCall& call = reply_.toolCalls[index];
    const auto replace = [marked](std::string& field, std::string_view value) {
      if (!value.empty()) field = marked ? surrogates::resolve(value) : std::string(value);
    };
    replace(call.ID, fragment.id);
    replace(call.Type, fragment.type);
    replace(call.Function.Name, fragment.name);
    arguments_[index].append(fragment.arguments, marked, call.Function.Arguments);
  }

  replySink& sink_;
  chatReply& reply_;
  int status_ = 0;
  std::string errorBody_;
  eventLines lines_;
  streamChunkDecoder decoder_;
  surrogates::joiner content_;
  std::vector<surrogates::joiner> arguments_;  // one per call
  bool lineTooLong_ = false;
  std::optional<std::string> streamError_;
};

}  // namespace

chatReply streamChat(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                     const std::vector<json::Value>& tools, replySink& sink) {
  chatReply reply;
  auto authorization = authorizationHeader(config);
  if (!authorization) {
    reply.error = netError{netErrorKind::other, authorization.error().message, 0};
    return reply;
  }
  auto url = endpointURL(config.BaseURL, "/chat/completions");
  if (!url) {
    reply.error = netError{netErrorKind::other, url.error().message, 0};
    return reply;
  }
  const httpRequest request{
      "POST",
      std::move(*url),
      {*authorization, "Content-Type: application/json", "Accept: text/event-stream"},
      encodeChatRequest(config, conversation, tools),
  };

  chatStreamReader reader(sink, reply);
  const std::optional<netError> failure = httpSend(context, request, reader);

  if (reader.statusCode() == 0) {  // no answer at all
    reply.error = failure ? friendlyNetError(*failure)
                          : netError{netErrorKind::other, "POST " + request.url + ": no HTTP answer", 0};
    return reply;
  }
  if (reader.statusCode() >= 300) {
    reply.error = context.cancelled() ? cancellationError() : apiError(reader.statusCode(), reader.errorBody());
    return reply;
  }
  if (!failure) reader.finishBody();
  if (reader.streamError()) {
    reply.error = netError{netErrorKind::other, *reader.streamError(), 0};
    return reply;
  }
  reader.flushHeldText();
  sink.endReply();
  if (context.cancelled()) {
    reply.error = cancellationError();
  } else if (reader.lineTooLong()) {
    reply.error =
        netError{netErrorKind::other,
                 "reading the reply from " + request.url + ": a line of the event stream is longer than 8 MiB", 0};
  } else if (failure) {
    reply.error = friendlyNetError(*failure);
  }
  return reply;
}

}  // namespace tolvo
