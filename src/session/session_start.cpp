/*
 * Decides which kept transcript a session goes on with and puts its conversation in place.
 * beginKeeping gets a path from requestedSession and hands it to takeUp; when either comes to
 * nothing, the keeper begins a new session. resumeChosen shares the list and takeUp but begins no
 * new session. In takeUp the keeper stops watching before the transcript is loaded and watches
 * again once the conversation has been replaced.
 */
#include "session/session_start.h"
#include "context/conversation_shape.h"

#include <optional>

#include "session/resume_view.h"
#include "session/system_prompt.h"
#include "store/session_list.h"
#include "store/session_paths.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/printer.h"
#include "terminal/visible_text.h"
#include "util/paths.h"

namespace tolvo {
namespace {

// The most sessions the list offers.
constexpr std::size_t listedSessions = 10;

void say(const std::string& sentence) { writeOut(dimText("  " + sentence) + "\n"); }

std::string workingDirText(agentSession& session) { return utf8FromPath(session.workingDir()); }

// The session the user picks from this directory's list; none when there
// is none or the answer picks none.
std::optional<std::filesystem::path> chooseSession(agentSession& session, const std::filesystem::path& dir) {
  const auto sessions = listSessions(dir, workingDirText(session), listedSessions);
  if (sessions.empty()) {
    say("no earlier session in this directory");
    return std::nullopt;
  }
  writeOut("\n" + sessionListText(sessions) + "\n" + goldText(sessionQuestion(sessions.size())));
  const lineResult answer = session.console().readLine();
  // A failed read counts as picking none, the same as an empty answer.
  if (answer.err) return std::nullopt;
  const auto chosen = chosenSession(answer.line, sessions.size());
  if (!chosen) return std::nullopt;
  // chosenSession has checked the number against this list's size, so the index is in range.
  return sessions[*chosen].transcript;
}

// Each way of finding nothing returns none, which beginKeeping answers with a new session.
std::optional<std::filesystem::path> requestedSession(agentSession& session, const sessionStart& start,
                                                      const std::filesystem::path& dir) {
  switch (start.what) {
    case sessionStart::kind::fresh: return std::nullopt;
    case sessionStart::kind::choose: return chooseSession(session, dir);
    case sessionStart::kind::newest: {
      const auto newest = listSessions(dir, workingDirText(session), 1);
      if (newest.empty()) say("no earlier session in this directory; this one is new");
      if (newest.empty()) return std::nullopt;
      return newest.front().transcript;
    }
    case sessionStart::kind::named: {
      // Unlike the list, this search is not given the working directory; takeUp names the
      // directory the session began in when it differs from the present one.
      const auto found = findSession(dir, start.id);
      if (!found) say("there is no kept session " + visibleLine(start.id) + "; this one is new");
      return found;
    }
  }
  return std::nullopt;
}

// Takes up the session at `transcript`; false when it cannot be read.
bool takeUp(agentSession& session, const std::filesystem::path& transcript) {
  sessionKeeper& keeper = session.keeper();
  // With watching on, putting the loaded conversation in place would reach the keeper as a change
  // to record. Both ways out below switch it on again, or later messages would go unrecorded.
  keeper.watching(false);
  auto loaded = keeper.resume(session.config(), transcript, session.conversation());
  if (!loaded) {
    keeper.watching(true);
    say("could not resume: " + visibleLine(loaded.error().message));
    return false;
  }
  // Only the conversation is moved out; the header and notices in `loaded` are still needed below.
  std::vector<Message> conversation = std::move(loaded->conversation);
  // The system message is today's, whatever the session began with.
  if (!conversation.empty() && conversation.front().Role == "system") conversation.erase(conversation.begin());
  // Goes in even when nothing was loaded, so the conversation has a system message first in every
  // case. Old system, user, assistant becomes today's system, user, assistant.
  conversation.insert(conversation.begin(), makeMessage("system", systemPrompt()));
  // A question or a call still open when the last run ended was never
  // answered: the model is told so, not that the user declined.
  answerOpenCalls(conversation, unansweredText);
  // The repairs are made on the local copy first, so the live conversation changes in one step and
  // is never seen with an open call.
  session.conversation().replace(std::move(conversation));
  keeper.watching(true);

  if (loaded->header.workingDir != workingDirText(session))
    say("it began in " + visibleLine(loaded->header.workingDir));
  const std::unique_ptr<printer> reply = newPrinter();
  // Reads the messages from the live conversation, since the local vector has been moved from.
  printResumed(loaded->header.id, session.conversation().messages(), loaded->notices, standardOutput(), *reply);
  return true;
}

}  // namespace

void beginKeeping(agentSession& session, const sessionStart& start) {
  const auto dir = sessionsDir();
  if (dir) {
    // A transcript that cannot be read falls through to begin below, after takeUp has said why and
    // switched watching back on.
    if (const auto transcript = requestedSession(session, start, *dir); transcript && takeUp(session, *transcript))
      return;
  } else if (start.what != sessionStart::kind::fresh) {
    say("no sessions are kept without a home directory");
  }
  // Also reached without a home directory, where the keeper itself keeps nothing.
  session.keeper().begin(session.config(), session.workingDir(), session.conversation());
}

void resumeChosen(agentSession& session) {
  const auto dir = sessionsDir();
  if (!dir) return say("no sessions are kept without a home directory");
  // The result can be dropped because takeUp reports its own failure.
  if (const auto transcript = chooseSession(session, *dir)) takeUp(session, *transcript);
}

}  // namespace tolvo
