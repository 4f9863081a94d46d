#pragma once
// A session's life on disk: the transcript, written as the conversation
// changes, and the copies /undo puts back. It watches the conversation
// and is the tools' keeper of what writes replace. Whatever fails on the
// way (a full disk, a settings directory that cannot be written) is said
// in one dim line and never ends the session or touches the conversation
// in memory.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/conversation_log.h"
#include "store/transcript_reader.h"
#include "store/transcript_writer.h"
#include "store/undo_store.h"
#include "terminal/output_sink.h"

namespace tolvo {

// Whether transcripts are kept: on unless the settings file says
// "transcripts": false.
bool transcriptsWanted(const Config& config);

class sessionKeeper final : public conversationLog::observer {
 public:
  // Keeps nothing until begin or resume; says its failures to `out`.
  explicit sessionKeeper(outputSink& out);

  // A new session in `workingDir` for `conversation`: its transcript begins
  // with the first user message (unless transcripts are off; the undo
  // copies are kept either way). Old sessions are pruned first. Keeps
  // nothing when there is no home directory.
  void begin(const Config& config, const std::filesystem::path& workingDir, const conversationLog& conversation);

  // Takes up the kept session at `transcript`: returns what it recorded,
  // and from then on the conversation goes on in the same transcript and
  // /undo reaches that session's turns. The caller puts the conversation in
  // place while this keeper does not watch it yet (see watching).
  Result<loadedTranscript> resume(const Config& config, const std::filesystem::path& transcript,
                                  const conversationLog& conversation);

  // Whether the keeper records the conversation's changes now; a resumed
  // conversation is put in place with this off.
  void watching(bool on) { watching_ = on; }

  // The session's id; empty while nothing is kept.
  const std::string& id() const { return id_; }
  // The undo store of the session; none while nothing is kept.
  undoStore* undo() { return undo_.get(); }

  void appended(const Message& message) override;
  void replaced(const std::vector<Message>& messages) override;

 private:
  void report(const Status& status);

  outputSink& out_;
  std::string id_;
  std::optional<transcriptWriter> writer_;
  std::unique_ptr<undoStore> undo_;
  const conversationLog* conversation_ = nullptr;
  bool watching_ = true;
  bool begun_ = false;        // the transcript holds the conversation
  std::size_t recorded_ = 0;  // messages the transcript holds
  std::string lastFailure_;   // said once until the transcript works again
};

}  // namespace tolvo
