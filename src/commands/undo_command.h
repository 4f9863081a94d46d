#pragma once
// /undo: puts back the files the last turn wrote, after showing what it
// will do and asking; repeated, it walks back turn by turn.
#include "core/tool_context.h"
#include "store/undo_store.h"
#include "terminal/output_sink.h"

namespace tolvo {

// `store` is the session's (none when nothing is kept); `ask` puts the
// yes/no question.
void undoLastTurn(undoStore* store, const approvalPrompt& ask, outputSink& out);

}  // namespace tolvo
