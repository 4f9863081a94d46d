#include "entry/exec_events.h"

#include <string>

#include "context/compaction.h"
#include "util/json_writer.h"

namespace tolvo {
namespace {

// One event: its type first, then what `members` writes; one line.
template <class Members>
std::string eventLine(std::string_view type, Members&& members) {
  std::string line;
  json::Writer writer(line);
  writer.beginObject().key("type").string(type);
  members(writer);
  writer.endObject();
  line += '\n';
  return line;
}

// A text, or null when there is none.
void textOrNull(json::Writer& writer, std::string_view text) {
  if (text.empty()) writer.null();
  else writer.string(text);
}

}  // namespace

std::string_view execStatusName(execStatus status) {
  switch (status) {
    case execStatus::done: return "done";
    case execStatus::turnLimit: return "turn_limit";
    case execStatus::stopped: return "stopped";
    case execStatus::failed: return "failed";
  }
  return "failed";
}

void execEvents::started(const execStart& start) {
  out_.write(eventLine("start", [&](json::Writer& w) {
    w.key("version").integer(execEventsVersion);
    w.key("session");
    textOrNull(w, start.session);
    w.key("model").string(start.model);
    w.key("workingDir").string(start.workingDir);
    w.key("tools").beginArray();
    for (const std::string& name : start.tools) w.string(name);
    w.endArray();
    w.key("sandbox").string(start.sandbox);
    w.key("allowEdits").boolean(start.allowEdits);
    w.key("turnRequests").integer(start.turnRequests);
  }));
}

void execEvents::noticed(std::string_view text) {
  out_.write(eventLine("notice", [&](json::Writer& w) { w.key("text").string(text); }));
}

void execEvents::replyPiece(int request, std::string_view text) {
  out_.write(eventLine("message_delta", [&](json::Writer& w) {
    w.key("request").integer(request);
    w.key("text").string(text);
  }));
}

void execEvents::replied(int request, const Message& assistant) {
  out_.write(eventLine("message", [&](json::Writer& w) {
    w.key("request").integer(request);
    w.key("text").string(assistant.Content);
    w.key("reasoning").string(assistant.Reasoning);
    w.key("toolCalls").beginArray();
    for (const ToolCall& call : assistant.ToolCalls) w.string(call.ID);
    w.endArray();
  }));
}

void execEvents::toolCalled(const ToolCall& call) {
  out_.write(eventLine("tool_call", [&](json::Writer& w) {
    w.key("id").string(call.ID);
    w.key("name").string(call.Function.Name);
    // As the model wrote them, which need not be JSON.
    w.key("arguments").string(call.Function.Arguments);
  }));
}

void execEvents::decided(const ToolCall& call, const approvalQuestion& question, const unattendedAnswer& answer) {
  out_.write(eventLine("approval", [&](json::Writer& w) {
    w.key("id").string(call.ID);
    w.key("action").string(question.declines);
    w.key("subject").string(question.subject);
    w.key("decision").string(answer.allowed ? "allowed" : "declined");
    w.key("by");
    textOrNull(w, answer.by);
    w.key("rule");
    textOrNull(w, answer.rule);
    w.key("reason");
    textOrNull(w, answer.reason);
  }));
}

void execEvents::toolAnswered(const ToolCall& call, const toolResult& result) {
  out_.write(eventLine("tool_result", [&](json::Writer& w) {
    w.key("id").string(call.ID);
    w.key("name").string(call.Function.Name);
    w.key("ok").boolean(result.ok);
    w.key("text").string(result.text);
    w.key("attachments").beginArray();
    for (const toolAttachment& attachment : result.attachments) {
      w.beginObject();
      w.key("note").string(attachment.note);
      w.key("width").integer(attachment.image.Width);
      w.key("height").integer(attachment.image.Height);
      w.key("bytes").integer(static_cast<std::int64_t>(attachment.image.EncodedBytes));
      w.endObject();
    }
    w.endArray();
  }));
}

void execEvents::condensed(const compactionRecord& record) {
  out_.write(eventLine("compaction", [&](json::Writer& w) {
    w.key("messagesBefore").integer(static_cast<std::int64_t>(record.messagesBefore));
    w.key("messagesAfter").integer(static_cast<std::int64_t>(record.messagesAfter));
    w.key("tokensBefore").integer(record.tokensBefore);
    w.key("tokensAfter").integer(record.tokensAfter);
    w.key("text").string(describeCompaction(record));
  }));
}

void execEvents::used(int request, const Usage& usage) {
  out_.write(eventLine("usage", [&](json::Writer& w) {
    w.key("request").integer(request);
    w.key("promptTokens").integer(usage.PromptTokens);
    w.key("completionTokens").integer(usage.CompletionTokens);
    w.key("totalTokens").integer(usage.TotalTokens);
  }));
}

void execEvents::failed(std::string_view message) {
  out_.write(eventLine("error", [&](json::Writer& w) { w.key("message").string(message); }));
}

void execEvents::finished(const execEnd& end) {
  out_.write(eventLine("result", [&](json::Writer& w) {
    w.key("version").integer(execEventsVersion);
    w.key("status").string(execStatusName(end.status));
    w.key("reply").string(end.reply);
    w.key("requests").integer(end.requests);
    w.key("tokensIn").integer(end.tokensIn);
    w.key("tokensOut").integer(end.tokensOut);
    w.key("exitCode").integer(end.exitCode);
    w.key("session");
    textOrNull(w, end.session);
  }));
}

}  // namespace tolvo
