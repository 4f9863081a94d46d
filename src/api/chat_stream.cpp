/*
 * Sends a conversation to the chat endpoint and turns the streamed answer, or the way it failed,
 * into a chatReply. streamChat makes a first request through sendChat; when the service refused it
 * over thinking, adjusted works out another way of giving thinking back and one further request
 * goes out. Within sendChat a chatStreamReader passes fragments to the sink as httpSend delivers
 * them. The reader's state is then examined in a fixed order: idle limit, no answer, error status,
 * wrong content, in-stream error, and last cancellation, ceilings and transport failure.
 */
#include "api/chat_stream.h"

#include <algorithm>
#include <cmath>

#include "api/chat_request.h"
#include "api/chat_stream_reader.h"
#include "api/http_client.h"
#include "api/service_errors.h"
#include "api/service_requests.h"
#include "api/thinking_refusal.h"

namespace tolvo {

std::chrono::seconds streamIdleLimit(const Config& config) {
  const auto member = extraSetting(config, "streamIdleSeconds");
  if (member && member->kind == json::scannedKind::number) {
    const double seconds = json::decodeNumber(member->text);
    // The comparison with trunc keeps the cast exact: 90 is taken, while 0, 90.5 and 86401 fall
    // through to the default.
    if (seconds >= 1 && seconds <= longestStreamIdleSeconds && seconds == std::trunc(seconds))
      return std::chrono::seconds(static_cast<long long>(seconds));
  }
  return std::chrono::seconds(defaultStreamIdleSeconds);
}

Message chatReply::assistantMessage() const {
  Message message = makeMessage("assistant", text);
  message.ToolCalls = toolCalls;
  message.Reasoning = reasoning;
  message.ReasoningField = reasoningField;
  if (usage) message.ReasoningTokens = usage->ReasoningTokens;
  return message;
}

namespace {

// One request and its answer; a refusal for the thinking it gave back is
// noted beside the error.
chatReply sendChat(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                   const std::vector<json::Value>& tools, replySink& sink, const thinkingReturn& thinking,
                   std::optional<thinkingRefusal>& refusal) {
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
      encodeChatRequest(config, conversation, tools, thinking),
  };

  const std::chrono::seconds idle = streamIdleLimit(config);
  replyLimits limits;
  limits.idle = idle;
  // The reader grows reply.text and reply.toolCalls in place through references, so what arrived
  // stays in the reply on each return below. Its idle clock starts at construction, so it is made
  // just before sending.
  chatStreamReader reader(sink, reply.text, reply.toolCalls, limits);
  const std::optional<netError> failure = httpSend(context, request, reader);

  // A service that stops sending, or sends only keep-alive comments, would
  // otherwise hold a one-shot run for ever.
  if (reader.idleTooLong() && !context.cancelled()) {
    reply.error = netError{netErrorKind::timedOut,
                           "Tolvo sent nothing of the reply for " + std::to_string(idle.count()) +
                               " seconds — it was given up (\"streamIdleSeconds\" in the settings sets the wait)",
                           0};
    return reply;
  }
  if (reader.statusCode() == 0) {  // no answer at all
    reply.error = failure ? friendlyNetError(*failure)
                          : netError{netErrorKind::other, "POST " + request.url + ": no HTTP answer", 0};
    return reply;
  }
  if (reader.statusCode() >= 300) {
    if (context.cancelled()) {
      reply.error = cancellationError();
      return reply;
    }
    reply.error = apiError(reader.statusCode(), reader.errorBody());
    reply.overflow = overflowFromReply(reader.statusCode(), reader.errorBody());
    // A refusal for length leaves `refusal` empty, so streamChat does not send such a conversation
    // again.
    if (!reply.overflow) refusal = thinkingRefusalOf(reader.statusCode(), reader.errorBody());
    return reply;
  }
  // After a broken transfer the unterminated last line may be half an event, so it is decoded only
  // when the transfer succeeded.
  if (!failure) reader.finishBody();
  if (reader.notAStream()) {
    reply.error = netError{netErrorKind::other, *reader.notAStream(), 0};
    return reply;
  }
  reply.usage = reader.usage();
  reply.reasoning = std::move(reader.reasoning());
  reply.reasoningField = std::string(reader.reasoningField());
  if (reader.streamError()) {
    reply.error = netError{netErrorKind::other, *reader.streamError(), 0};
    reply.overflow = overflowFromStreamError(*reader.streamError(), reader.streamErrorCode());
    return reply;
  }
  // Held-back text has to reach the sink before endReply, and it may itself cross a ceiling, so
  // limitCrossed is read only afterwards.
  reader.flushHeldText();
  sink.endReply();
  // A cause known here wins over the transport's report, so `failure` counts only when neither
  // cancelling nor a ceiling explains the end.
  if (context.cancelled()) {
    reply.error = cancellationError();
  } else if (reader.limitCrossed()) {
    reply.error =
        netError{netErrorKind::other, "reading the reply from " + request.url + ": " + *reader.limitCrossed(), 0};
  } else if (failure) {
    reply.error = friendlyNetError(*failure);
  }
  return reply;
}

// The way of giving thinking back that answers `refusal`; none when it
// would send the same request again.
std::optional<thinkingReturn> adjusted(const thinkingRefusal& refusal, const std::vector<Message>& conversation) {
  const auto isReply = [](const Message& message) { return message.Role == "assistant"; };
  if (refusal.what == thinkingRefusal::kind::missing) {
    // Only assistant messages are replies, so without one the field would be added nowhere and the
    // second request would equal the first.
    if (std::none_of(conversation.begin(), conversation.end(), isReply)) return std::nullopt;
    return thinkingReturn{thinkingReturn::scope::everyReply, refusal.field};
  }
  // The first request gave back thinking only from the current turn on, so with none there,
  // dropping it would change nothing.
  const auto from = conversation.begin() + static_cast<std::ptrdiff_t>(currentTurnStart(conversation));
  if (std::none_of(from, conversation.end(), [](const Message& message) { return !message.Reasoning.empty(); }))
    return std::nullopt;
  return thinkingReturn{thinkingReturn::scope::none};
}

}  // namespace

chatReply streamChat(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                     const std::vector<json::Value>& tools, replySink& sink) {
  std::optional<thinkingRefusal> refusal;
  chatReply reply = sendChat(context, config, conversation, tools, sink, {}, refusal);
  if (!refusal) return reply;
  const std::optional<thinkingReturn> instead = adjusted(*refusal, conversation);
  if (!instead) return reply;
  refusal.reset();
  // An error status leaves the sink untouched, so this request can begin the reply afresh. Its own
  // refusal is not looked at, which bounds the exchange to two requests.
  return sendChat(context, config, conversation, tools, sink, *instead, refusal);
}

}  // namespace tolvo
