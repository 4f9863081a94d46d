/*
 * Feeds a chat answer's bytes through a chain of decoders and collects the reply. status decides
 * how body treats what follows: error text is stored, while stream bytes are cut into lines for
 * onLine, which decodes each data payload and passes its parts to think, emitContent and assemble.
 * A false from one of these travels back through onLine and body to stop the transfer, with the
 * reason left in a member. After a normal end finishBody must run before flushHeldText, because
 * the last line can still add to what is held back.
 */
#include "api/chat_stream_reader.h"

#include "util/strings.h"

namespace tolvo {
namespace {

constexpr std::size_t errorBodyLimit = 1 << 20;

std::size_t callSize(const ToolCall& call) {
  return call.ID.size() + call.Type.size() + call.Function.Name.size() + call.Function.Arguments.size();
}

// "text/event-stream", in any letter case, with or without parameters.
bool isEventStream(std::string_view contentType) {
  return toLower(trimSpace(contentType.substr(0, contentType.find(';')))) == "text/event-stream";
}

// Whether an event stream may hold the line: a blank line, a comment, or a
// field it defines (with or without a value).
bool isStreamLine(std::string_view line) {
  if (line.empty() || line.front() == ':') return true;
  const std::string_view field = line.substr(0, line.find(':'));
  return field == "data" || field == "event" || field == "id" || field == "retry";
}

}  // namespace

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t mebibyte = 1 << 20;
  // So 8388608 gives "8 MiB", while 1572864 stays "1572864 bytes".
  if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

chatStreamReader::chatStreamReader(replySink& sink, std::string& text, std::vector<ToolCall>& toolCalls,
                                   const replyLimits& limits)
    : sink_(sink), text_(text), calls_(toolCalls), limits_(limits), lines_(limits.lineBytes) {}

void chatStreamReader::status(int code, std::string_view contentType) {
  status_ = code;
  if (code >= 300) return;
  if (!isEventStream(contentType)) {
    constexpr std::size_t shown = 100;  // the service chooses its length
    const std::string type = contentType.empty()          ? "no content type"
                             : contentType.size() > shown ? std::string(contentType.substr(0, shown)) + "…"
                                                          : std::string(contentType);
    notAStream_ = "Tolvo answered with " + type + ", not an event stream";
    return;
  }
  sink_.beginReply();
}

bool chatStreamReader::body(std::string_view bytes) {
  if (status_ >= 300) {
    // The append cuts at the limit, so the room left cannot wrap below zero; filling it returns
    // false and ends the transfer.
    errorBody_.append(bytes.substr(0, errorBodyLimit - errorBody_.size()));
    return errorBody_.size() < errorBodyLimit;
  }
  if (streamError_ || limitCrossed_ || notAStream_ || idleTooLong_) return false;
  const auto outcome = lines_.feed(bytes, [this](std::string_view line) { return onLine(line); });
  if (outcome == eventLines::outcome::tooLong)
    return refuse("a line of the event stream is longer than " + sizeText(limits_.lineBytes));
  return outcome == eventLines::outcome::more;
}

void chatStreamReader::finishBody() {
  if (streamError_ || limitCrossed_ || notAStream_) return;
  lines_.finish([this](std::string_view line) { return onLine(line); });
  // Nothing of an event stream but other text: a page from something in
  // between, or bytes in an encoding nobody asked for.
  if (!dataSeen_ && foreignLines_ > 0)
    notAStream_ = "Tolvo's answer was not an event stream: " + std::to_string(foreignLines_) +
                  (foreignLines_ == 1 ? " line" : " lines") + " of something else and no event";
}

bool chatStreamReader::keepWaiting() {
  // The flag stays set once raised, and body then refuses further bytes. Time spent connecting and
  // waiting for the status counts too, as lastData_ starts at construction.
  if (limits_.idle.count() > 0 && std::chrono::steady_clock::now() - lastData_ >= limits_.idle) idleTooLong_ = true;
  return !idleTooLong_;
}

// The content tail must still pass through inline_ before inline_.finish gives up what it holds.
// The loop relies on arguments_ and calls_ having the same length, so the caller's vector has to
// be empty at construction.
void chatStreamReader::flushHeldText() {
  std::string tail, thought;
  thinking_.finish(thought);
  think(thought, reasoningField_);
  content_.finish(tail);
  emitContent(tail);
  const inlineThinking::pieces held = inline_.finish();
  think(held.thinking, thinkingInline);
  emit(held.answer);
  for (std::size_t i = 0; i < arguments_.size(); ++i) arguments_[i].finish(calls_[i].Function.Arguments);
}

bool chatStreamReader::onLine(std::string_view line) {
  if (!line.starts_with("data:")) {
    if (!isStreamLine(line)) ++foreignLines_;
    return true;
  }
  dataSeen_ = true;
  const std::string_view payload = trimSpace(line.substr(5));
  if (payload.empty()) return true;
  // A non-empty payload restarts the idle clock even when it does not decode; comments and blank
  // data lines do not.
  lastData_ = std::chrono::steady_clock::now();
  if (payload == "[DONE]") return true;
  const streamChunk* chunk = decoder_.decode(payload);
  if (chunk == nullptr) return true;
  if (!chunk->errorMessage.empty()) {
    streamError_ = chunk->marked ? surrogates::resolve(chunk->errorMessage) : std::string(chunk->errorMessage);
    streamErrorCode_ = std::string(chunk->errorCode.substr(0, 200));
    return false;
  }
  for (const chunkChoice& choice : chunk->choices) {
    // Servers that send both fields send the same text in each.
    const bool inReasoningContent = !choice.reasoningContent.empty();
    if (const std::string_view thought = inReasoningContent ? choice.reasoningContent : choice.reasoning;
        !thought.empty()) {
      std::string fragment;
      thinking_.append(thought, chunk->marked, fragment);
      if (!think(fragment, inReasoningContent ? thinkingInReasoningContent : thinkingInReasoning)) return false;
    }
    if (!choice.content.empty()) {
      std::string fragment;
      content_.append(choice.content, chunk->marked, fragment);
      if (!emitContent(fragment)) return false;
    }
    for (std::size_t i = 0; i < choice.fragmentCount; ++i) {
      // A choice's fragments are a run within the chunk's shared list: firstFragment 2 and
      // fragmentCount 3 mean entries 2, 3 and 4.
      if (!assemble(chunk->fragments[choice.firstFragment + i], chunk->marked)) return false;
    }
  }
  if (chunk->usage) usage_ = chunk->usage;
  return true;
}

bool chatStreamReader::emit(const std::string& fragment) {
  if (fragment.empty()) return true;
  // Checked before appending, so a fragment that would cross the ceiling is neither kept nor
  // passed to the sink.
  if (text_.size() + fragment.size() > limits_.textBytes)
    return refuse("the reply text is longer than " + sizeText(limits_.textBytes));
  text_.append(fragment);
  sink_.token(fragment);
  return true;
}

bool chatStreamReader::emitContent(const std::string& fragment) {
  if (fragment.empty()) return true;
  const inlineThinking::pieces split = inline_.feed(fragment);
  // Thinking is handed on first, and when it crosses its ceiling the answer part is dropped.
  return think(split.thinking, thinkingInline) && emit(split.answer);
}

bool chatStreamReader::think(const std::string& fragment, std::string_view field) {
  if (fragment.empty()) return true;
  if (reasoning_.size() + fragment.size() > limits_.thinkingBytes)
    return refuse("the reply's thinking is longer than " + sizeText(limits_.thinkingBytes));
  // The first field to bring thinking names it for the whole reply, even if later fragments come
  // in another.
  if (reasoningField_.empty()) reasoningField_ = field;
  reasoning_.append(fragment);
  sink_.thinking(fragment);
  return true;
}

bool chatStreamReader::assemble(const toolCallFragment& fragment, bool marked) {
  if (fragment.index < 0 || fragment.index >= callIndexLimit) return true;
  const auto index = static_cast<std::size_t>(fragment.index);
  const auto text = [marked](std::string_view value) {
    return marked ? surrogates::resolve(value) : std::string(value);
  };
  const std::string id = text(fragment.id);
  // Some servers number every call of a reply 0 and tell them apart by id.
  const bool known = index < positions_.size();
  // A missing or repeated id continues the call; only a different id against one already set
  // starts another.
  const bool another =
      known && !id.empty() && !calls_[positions_[index]].ID.empty() && calls_[positions_[index]].ID != id;
  // Checked before anything grows: the calls this fragment creates (empty
  // but for their type) and the fragment itself, with names and ids
  // replacing and arguments extending what its call holds.
  const std::size_t emptyCall = callSize(ToolCall{});
  // A first fragment with index 2 creates three calls, since positions_ is filled without gaps; 0
  // and 1 stay empty until their own fragments come.
  const std::size_t newCalls = another ? 1 : known ? 0 : index + 1 - positions_.size();
  if (calls_.size() + newCalls > callCountLimit)
    return refuse("the reply asks for more than " + std::to_string(callCountLimit) + " tool calls");
  const std::size_t before = known && !another ? callSize(calls_[positions_[index]]) : emptyCall;
  // Id, type and name replace what the call holds, yet old and new are both counted, so the sum
  // errs on the high side.
  const std::size_t grown =
      before + fragment.id.size() + fragment.type.size() + fragment.name.size() + fragment.arguments.size();
  if (grown > limits_.callBytes) return refuse("one tool call is larger than " + sizeText(limits_.callBytes));
  // For a known call newCalls is 0 and callsBytes_ already includes `before`; for new calls one
  // emptyCall cancels it. Either way the unsigned sum does not wrap.
  if (callsBytes_ + newCalls * emptyCall - before + grown > limits_.allCallsBytes)
    return refuse("the tool calls are larger than " + sizeText(limits_.allCallsBytes) + " together");

  const auto newCall = [this] {
    callsBytes_ += callSize(calls_.emplace_back());
    arguments_.emplace_back();
    return calls_.size() - 1;
  };
  if (another) positions_[index] = newCall();
  while (positions_.size() <= index) positions_.push_back(newCall());
  const std::size_t position = positions_[index];
  // The reference is taken after the last emplace_back, which could have moved the calls.
  ToolCall& call = calls_[position];
  // The old size comes off here and the new one is added after the edits, which keeps callsBytes_
  // the sum over calls_.
  callsBytes_ -= callSize(call);
  const auto replace = [&text](std::string& field, std::string_view value) {
    if (!value.empty()) field = text(value);
  };
  if (!id.empty()) call.ID = id;
  replace(call.Type, fragment.type);
  replace(call.Function.Name, fragment.name);
  // Each call has its own joiner, because fragments of other calls may arrive between the two
  // halves of a split character.
  arguments_[position].append(fragment.arguments, marked, call.Function.Arguments);
  callsBytes_ += callSize(call);
  return true;
}

bool chatStreamReader::refuse(std::string reason) {
  limitCrossed_ = std::move(reason);
  return false;
}

}  // namespace tolvo
