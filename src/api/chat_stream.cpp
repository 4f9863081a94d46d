#include "api/chat_stream.h"

#include "api/chat_request.h"
#include "api/chat_stream_reader.h"
#include "api/http_client.h"
#include "api/service_errors.h"
#include "api/service_requests.h"

namespace tolvo {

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

  chatStreamReader reader(sink, reply.text, reply.toolCalls);
  const std::optional<netError> failure = httpSend(context, request, reader);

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
    return reply;
  }
  if (!failure) reader.finishBody();
  reply.usage = reader.usage();
  if (reader.streamError()) {
    reply.error = netError{netErrorKind::other, *reader.streamError(), 0};
    reply.overflow = overflowFromStreamError(*reader.streamError(), reader.streamErrorCode());
    return reply;
  }
  reader.flushHeldText();
  sink.endReply();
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

}  // namespace tolvo
