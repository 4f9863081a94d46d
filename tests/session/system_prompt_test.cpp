/*
 * Checks that the embedded prompt keeps its exact size and that systemPrompt() returns it with its
 * opening sentence, its three headings and no line end at the close.
 */
#include "session/system_prompt.h"

#include <gtest/gtest.h>

#include "embedded/system_prompt.h"

namespace tolvo {
namespace {

TEST(SystemPrompt, HasItsSectionsAndIsTrimmed) {
  // Any edit that changes the text's length needs a new number here.
  EXPECT_EQ(embedded_system_prompt.size(), 2576u);
  const std::string& prompt = systemPrompt();
  EXPECT_EQ(prompt.rfind("You are Tolvo Code, a terminal coding agent running on the user's own computer.", 0), 0u);
  for (const char* heading : {"\n\nWorking style\n- ", "\n\nSafety\n- ", "\n\nComputer use\n- "})
    EXPECT_NE(prompt.find(heading), std::string::npos) << heading;
  EXPECT_NE(prompt.back(), '\n');
  EXPECT_EQ(prompt.back(), '.');
}

}  // namespace
}  // namespace tolvo
