#pragma once
// How a session begins on disk: as a new one, or by taking up one the
// user kept (-continue, -resume, -resume ID, /resume).
#include <string>

#include "session/agent_session.h"

namespace tolvo {

struct sessionStart {
  enum class kind {
    fresh,   // a new session
    newest,  // this directory's newest
    choose,  // one of this directory's, chosen from a list
    named,   // the one with this id
  };
  kind what = kind::fresh;
  std::string id;  // for named
};

// Begins the session's keeping as asked. A session taken up gets its
// conversation back (with today's system prompt first) and shows which
// session it is and its last exchange; when there is none to take up, or
// none is chosen, the session is a new one and says so.
void beginKeeping(agentSession& session, const sessionStart& start);

// /resume: lists this directory's sessions and takes up the one chosen; the
// session goes on as it was when none is.
void resumeChosen(agentSession& session);

}  // namespace tolvo
