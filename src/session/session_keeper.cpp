/*
 * Keeps a transcript in step with the conversation and opens the session's undo store. Either
 * begin or resume sets the state, after which appended and replaced pass each change to the
 * writer. recorded_ holds the number of messages counted as written, which replaced uses as the
 * range to overwrite. Write failures reach the user through report and do not stop the session.
 */
#include "session/session_keeper.h"

#include <chrono>

#include "build_config.h"
#include "store/session_paths.h"
#include "store/session_pruning.h"
#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/json_scan.h"
#include "util/paths.h"

namespace tolvo {

bool transcriptsWanted(const Config& config) {
  const auto member = extraSetting(config, "transcripts");
  // Only a boolean false turns transcripts off; a missing setting or the string "false" leaves
  // them on.
  return !(member && member->kind == json::scannedKind::boolean && member->text == "false");
}

sessionKeeper::sessionKeeper(outputSink& out) : out_(out) {}

void sessionKeeper::report(const Status& status) {
  if (status) {
    // Success forgets the last failure, so the same message is shown again if it returns later,
    // while repeats in a row are shown once.
    lastFailure_.clear();
    return;
  }
  if (status.error().message == lastFailure_) return;
  lastFailure_ = status.error().message;
  out_.write(dimText("  " + visibleLine(lastFailure_)) + "\n");
}

void sessionKeeper::begin(const Config& config, const std::filesystem::path& workingDir,
                          const conversationLog& conversation) {
  const auto dir = sessionsDir();
  if (!dir) return;
  const auto now = std::chrono::system_clock::now();
  id_ = newSessionId(now);
  pruneSessions(*dir, {}, id_, std::filesystem::file_time_type::clock::now());
  if (transcriptsWanted(config))
    writer_.emplace(transcriptPath(*dir, id_), transcriptHeader{transcriptVersion, id_, utf8FromPath(workingDir),
                                                                config.Model, utcTimestamp(now), build::version});
  // The callback holds this, so the keeper must stay at the same address while the undo store can
  // call it.
  undo_ = std::make_unique<undoStore>(undoCopiesPath(*dir, id_),
                                      [this](const std::string& sentence) { report(fail(sentence)); });
  conversation_ = &conversation;
  begun_ = false;
  recorded_ = 0;
}

Result<loadedTranscript> sessionKeeper::resume(const Config& config, const std::filesystem::path& transcript,
                                               const conversationLog& conversation) {
  auto loaded = loadTranscript(transcript);
  // A failed load returns before any member is changed.
  if (!loaded) return loaded;
  id_ = loaded->header.id;
  // Drops an earlier writer, which would otherwise go on recording when transcripts are turned
  // off.
  writer_.reset();
  if (transcriptsWanted(config)) writer_ = transcriptWriter::continuing(transcript, loaded->validBytes);
  undo_ = std::make_unique<undoStore>(undoCopiesPath(transcript.parent_path(), utf8FromPath(transcript.stem())),
                                      [this](const std::string& sentence) { report(fail(sentence)); });
  conversation_ = &conversation;
  begun_ = true;
  recorded_ = loaded->conversation.size();
  return loaded;
}

void sessionKeeper::appended(const Message& message) {
  if (!writer_ || !watching_) return;
  if (!begun_) {
    // Nothing is kept of a session until the user says something.
    if (message.Role != "user") return;
    begun_ = true;
    // The log already contains the new message, so this writes everything up to and including it:
    // a system prompt and a first line make recorded_ 2. The return then avoids writing that line
    // twice.
    for (const Message& earlier : conversation_->messages()) report(writer_->append(earlier));
    recorded_ = conversation_->size();
    return;
  }
  report(writer_->append(message));
  ++recorded_;
}

void sessionKeeper::replaced(const std::vector<Message>& messages) {
  // Changes before the first user message need no record, since that message writes out the whole
  // log as it then stands.
  if (!writer_ || !watching_ || !begun_) return;
  report(writer_->replace(0, recorded_, messages));
  recorded_ = messages.size();
}

}  // namespace tolvo
