/*
 * Turns kept sessions into terminal text and reads the user's choice back. sessionListText and
 * sessionQuestion build strings for the caller to write, chosenSession turns the answer into an
 * index into that same list, and printResumed writes directly to the sink and the reply renderer
 * it is given. Transcript text passes through visibleLine on its way to the output sink, while the
 * last reply goes to the reply sink unfiltered. Nothing is remembered between calls.
 */
#include "session/resume_view.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::size_t shownLineLength = 60;

// localtime returns null for a time it cannot represent; the text then stays empty and the list
// shows a blank date. Its result lives in a shared buffer, so it is formatted before anything else
// can call it.
std::string localMinute(std::filesystem::file_time_type time) {
  const auto system = std::chrono::file_clock::to_sys(time);
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  const std::tm* local = std::localtime(&seconds);
  char text[32] = "";
  if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local);
  return text;
}

// At most `length` code points, an ellipsis marking a cut.
std::string shortened(std::string_view text, std::size_t length) {
  // `length` must be at least 1, because `length - 1` below is unsigned and would wrap at 0.
  if (utf8::length(text) <= length) return std::string(text);
  std::string out;
  std::size_t kept = 0;
  // One place is held back for the ellipsis: at length 60, a line of 61 characters keeps 59 and
  // ends up 60 long.
  for (std::size_t at = 0; at < text.size() && kept < length - 1; ++kept) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so `next` runs past them and the copy
    // takes whole characters.
    std::size_t next = at + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    out.append(text.substr(at, next - at));
    at = next;
  }
  return out + "…";
}

// Right-aligns by counting bytes, which equals columns only for ASCII such as the numbers and
// counts passed here.
std::string padded(std::string text, std::size_t width) {
  while (text.size() < width) text.insert(text.begin(), ' ');
  return text;
}

// The user's last typed line (not a screenshot handed to the model) and
// the last reply with text after it.
struct lastExchange {
  const Message* user = nullptr;
  const Message* reply = nullptr;
};

// Walks from the newest message back, so the first reply with text it meets is the last one given.
// It stops at the typed line, which keeps replies to earlier questions out.
lastExchange findLastExchange(const std::vector<Message>& conversation) {
  lastExchange found;
  for (auto it = conversation.rbegin(); it != conversation.rend(); ++it) {
    if (it->Role == "assistant" && !it->Content.empty() && !found.reply) found.reply = &*it;
    // In a reverse walk `it + 1` is the message before this one. The turn loop appends a tool's
    // images as user messages after the tool's answer, so a user message in that place is not
    // taken as typed.
    const bool typed = it->Role == "user" && (it + 1 == conversation.rend() || (it + 1)->Role != "tool");
    if (typed) {
      found.user = &*it;
      break;
    }
  }
  // A reply without the line it answers is not shown.
  if (!found.user) found.reply = nullptr;
  return found;
}

}  // namespace

std::string sessionListText(const std::vector<sessionSummary>& sessions) {
  std::string out;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const sessionSummary& session = sessions[i];
    const std::string count = std::to_string(session.messages) + (session.messages == 1 ? " message " : " messages");
    out += "  " + limeText(padded(std::to_string(i + 1), 2)) + "  " + grayText(localMinute(session.changed)) + "  " +
           grayText(padded(count, 13)) + "  " +
           whiteText(visibleLine(shortened(session.firstUserLine, shownLineLength))) + "\n";
  }
  return out;
}

std::string sessionQuestion(std::size_t count) {
  return "Resume which session? (1" + (count > 1 ? "-" + std::to_string(count) : std::string()) +
         ", Enter for a new one) ";
}

std::optional<std::size_t> chosenSession(std::string_view answer, std::size_t count) {
  const std::string_view number = trimSpace(answer);
  // Four digits at most keep the value under 10000, so the sum below cannot overflow.
  if (number.empty() || number.size() > 4) return std::nullopt;
  std::size_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    // "12" gives 1, then 1 * 10 + 2 = 12, and the function returns index 11.
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value < 1 || value > count) return std::nullopt;
  return value - 1;
}

namespace {

// A reminder of where the conversation stood, not the whole of it: a reply
// of hundreds of megabytes would fill the terminal's history.
constexpr std::size_t maxResumedShownBytes = 16 * 1024;

std::string shownPart(const std::string& text) {
  if (text.size() <= maxResumedShownBytes) return text;
  // text[cut] is the first byte left out. If it continues a character, the cut moves back to where
  // that character starts: a three-byte character starting at 16383 moves it from 16384 to 16383.
  std::size_t cut = maxResumedShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // between characters
  return text.substr(0, cut);
}

}  // namespace

void printResumed(std::string_view id, const std::vector<Message>& conversation,
                  const std::vector<std::string>& notices, outputSink& out, replySink& reply) {
  // The system message in front is not counted, so a conversation of 13 messages is shown as 12.
  const std::size_t messages = conversation.empty() ? 0 : conversation.size() - 1;
  // The id comes from the transcript, which anyone who can write there chose.
  out.write(dimText("  resumed session " + visibleLine(id) + " · " + std::to_string(messages) +
                    (messages == 1 ? " message" : " messages")) +
            "\n");
  for (const std::string& notice : notices) out.write(dimText("  " + visibleLine(notice)) + "\n");
  const lastExchange last = findLastExchange(conversation);
  if (!last.user) return;
  const std::string typed = last.user->Content.empty() ? "(an image)" : last.user->Content;
  out.write("\n" + limeText(">") + " " + visibleLine(shownPart(typed)) + "\n");
  if (!last.reply) return;
  reply.token(shownPart(last.reply->Content));
  reply.endReply();
  if (last.reply->Content.size() > maxResumedShownBytes)
    out.write(dimText("  … the rest of that reply (" +
                      std::to_string(last.reply->Content.size() - maxResumedShownBytes) +
                      " bytes) is in the conversation, not shown here") +
              "\n");
}

}  // namespace tolvo
