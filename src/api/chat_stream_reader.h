#pragma once
// Turns the body of a chat answer into the reply while it arrives: splits the
// event stream into lines, decodes each event, hands the text to the sink and
// assembles the tool calls. Every size the service controls has a ceiling;
// crossing one stops the reading with a reason.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/event_lines.h"
#include "api/http_client.h"
#include "api/inline_thinking.h"
#include "api/split_surrogates.h"
#include "api/stream_chunk.h"
#include "core/message.h"
#include "core/reply_sink.h"
#include "core/usage.h"

namespace tolvo {

// Ceilings far above anything a model writes into one reply.
struct replyLimits {
  std::size_t lineBytes = eventLines::defaultLongestLine;  // one line of the event stream
  std::size_t callBytes = 8u << 20;                        // one tool call: arguments, name, id and type
  std::size_t allCallsBytes = 32u << 20;                   // every tool call of the reply together
  std::size_t textBytes = 16u << 20;                       // the reply text
  std::size_t thinkingBytes = 16u << 20;                   // the reply's thinking
  // No event with data for this long, the status line included, ends the
  // reading; zero waits for ever.
  std::chrono::milliseconds idle{0};
};

// The service numbers calls from 0; a larger index is a broken stream and
// its fragments are dropped. A reply asking for more calls than this (told
// apart by their ids) is refused.
inline constexpr std::int64_t callIndexLimit = 128;
inline constexpr std::size_t callCountLimit = 128;

class chatStreamReader final : public httpResponseSink {
 public:
  // Grows `text` and `toolCalls` while the body arrives and hands every text
  // fragment to `sink`: beginReply once a status below 300 arrived. The
  // reply's thinking, from "reasoning_content", "reasoning" or <think> tags
  // at the start of the content, goes to the sink's `thinking` and is kept
  // apart from the text. Tool-call fragments are assembled by their index;
  // a fragment bringing a new id where a call with another id stands
  // begins a call of its own.
  chatStreamReader(replySink& sink, std::string& text, std::vector<ToolCall>& toolCalls,
                   const replyLimits& limits = {});

  // A status below 300 whose content type is not an event stream is not
  // read as one.
  void status(int code, std::string_view contentType) override;
  // False once the reading stopped: an in-stream error, a ceiling crossed,
  // an answer that is not an event stream, or a full error body.
  bool body(std::string_view bytes) override;
  // False once the idle limit passed without an event with data.
  bool keepWaiting() override;

  // The body ended normally: its last line may lack a line feed.
  void finishBody();
  // Text held back for the other half of a split character, as U+FFFD.
  void flushHeldText();

  int statusCode() const { return status_; }
  // The body of an answer with a status of 300 or more (at most 1 MiB).
  const std::string& errorBody() const { return errorBody_; }
  // The last usage the service reported.
  const std::optional<Usage>& usage() const { return usage_; }
  // The reply's thinking so far, and the field it came in (see
  // Message::ReasoningField; empty without thinking).
  std::string& reasoning() { return reasoning_; }
  std::string_view reasoningField() const { return reasoningField_; }
  // The service's own message for an error inside the stream.
  const std::optional<std::string>& streamError() const { return streamError_; }
  // The code that came with it, when it was a text.
  const std::string& streamErrorCode() const { return streamErrorCode_; }
  // Which ceiling was crossed, worded for the user ("the reply text is
  // longer than 16 MiB").
  const std::optional<std::string>& limitCrossed() const { return limitCrossed_; }
  // Why a successful answer was not an event stream, naming what came
  // instead ("Tolvo answered with text/html, not an event stream").
  const std::optional<std::string>& notAStream() const { return notAStream_; }
  // Whether the reading was given up for the idle limit.
  bool idleTooLong() const { return idleTooLong_; }

 private:
  bool onLine(std::string_view line);
  bool emit(const std::string& fragment);
  bool emitContent(const std::string& fragment);
  bool think(const std::string& fragment, std::string_view field);
  bool assemble(const toolCallFragment& fragment, bool marked);
  bool refuse(std::string reason);

  replySink& sink_;
  std::string& text_;
  std::vector<ToolCall>& calls_;
  replyLimits limits_;
  int status_ = 0;
  std::string errorBody_;
  eventLines lines_;
  streamChunkDecoder decoder_;
  surrogates::joiner content_;
  surrogates::joiner thinking_;
  inlineThinking inline_;
  std::string reasoning_;
  std::string_view reasoningField_;
  std::vector<surrogates::joiner> arguments_;  // one per call
  std::vector<std::size_t> positions_;         // for each index, the call its fragments now build
  std::size_t callsBytes_ = 0;                 // of every call together
  std::optional<Usage> usage_;
  std::string streamErrorCode_;
  std::optional<std::string> streamError_;
  std::optional<std::string> limitCrossed_;
  std::optional<std::string> notAStream_;
  bool dataSeen_ = false;         // a "data:" line came
  std::size_t foreignLines_ = 0;  // lines no event stream has
  std::chrono::steady_clock::time_point lastData_ = std::chrono::steady_clock::now();
  bool idleTooLong_ = false;
};

// "8 MiB" for a whole number of mebibytes, "300 bytes" otherwise.
std::string sizeText(std::size_t bytes);

}  // namespace tolvo
