#pragma once
// What the model is told of where it works, beside the system prompt: the
// operating system, the interpreter of run_command, the working directory,
// the date, the repository's branch, the sandbox mode, and the project's
// instruction files (AGENTS.md) from the repository's root down to the
// working directory, after the user's own ~/.tolvo/AGENTS.md.
//
// It travels in front of the first user message of every request rather
// than as a message of its own: some servers' chat templates refuse a
// second system message, others insist that user and assistant take turns,
// and all of them accept a longer first user message.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/message.h"

namespace tolvo {

// The instruction files read, together, are cut at this many bytes.
inline constexpr std::size_t maxInstructionBytes = 32 * 1024;

struct instructionFile {
  std::string shown;  // the path as the user knows it: "~/.tolvo/AGENTS.md", "AGENTS.md", "src/AGENTS.md"
  std::size_t bytes;  // its size as read
  std::size_t sent;   // how much of it is sent
};

struct projectContext {
  // The whole block as the model reads it; never empty.
  std::string text;
  // The instruction files found, in the order they are sent.
  std::vector<instructionFile> files;
};

// What is known of the place, gathered once for a session.
struct placeFacts {
  std::string system;       // "Linux 6.1.0 (x86_64)"
  std::string interpreter;  // "/bin/sh"
  std::filesystem::path workingDir;
  std::string date;    // YYYY-MM-DD, local
  std::string branch;  // empty when not in a repository, or none is checked out
  std::string sandbox;
};

// The facts of this process: its system, interpreter, working directory,
// today's date, the branch of the repository around `workingDir`, and the
// "sandbox" setting ("off" when absent).
placeFacts factsOfThisPlace(const Config& config, const std::filesystem::path& workingDir);

// The block for those facts, with the instruction files unless the settings
// say "projectInstructions": false. `home` bounds the search for the
// repository's root and holds the user's own file (.tolvo/AGENTS.md); none:
// the search stops at the working directory.
projectContext makeProjectContext(const Config& config, const placeFacts& facts,
                                  const std::optional<std::filesystem::path>& home);

// The block for this process's place: factsOfThisPlace, with the user's
// home directory for the search and the user's own file. `sandboxMode`,
// when given, is the mode in force (from the command line or /sandbox)
// instead of the setting's.
projectContext contextOfThisPlace(const Config& config, const std::filesystem::path& workingDir,
                                  const std::optional<std::string>& sandboxMode = std::nullopt);

// The nearest directory at or above `dir` that holds a .git entry, never
// above `home` (when `dir` is below it); none when there is none.
std::optional<std::filesystem::path> repositoryRoot(const std::filesystem::path& dir,
                                                    const std::optional<std::filesystem::path>& home);

// The conversation as it is sent: the block in front of the first user
// message's text. The conversation without a user message is sent as it is.
std::vector<Message> withProjectContext(const std::vector<Message>& conversation, const std::string& context);

}  // namespace tolvo
