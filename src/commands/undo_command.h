#pragma once
// /undo: puts back the files the last turn wrote, after showing what it
// will do and asking; repeated, it walks back turn by turn.
#include <string>
#include <vector>

#include "core/tool_context.h"
#include "store/undo_store.h"
#include "terminal/output_sink.h"

namespace tolvo {

// `store` is the session's (none when nothing is kept); `ask` puts the
// yes/no question. Returns what became of each file put back; nothing when
// nothing was undone.
std::vector<restoredFile> undoLastTurn(undoStore* store, const approvalPrompt& ask, outputSink& out);

// The note that tells the model what /undo did to the files: which were put
// back, removed, or left as they are and why. Empty for no files.
std::string undoNote(const std::vector<restoredFile>& files);

}  // namespace tolvo
