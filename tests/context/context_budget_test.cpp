// What the session knows of the model's window: the settings member, the
// refusal and the model list, and when it condenses ahead of time.
#include "context/context_budget.h"

#include <gtest/gtest.h>

#include "context/token_estimate.h"

namespace tolvo {
namespace {

// Checks where the token window comes from and when a conversation is due for condensing. The
// forecast for the next request starts from the last reported prompt, or without a report from an
// estimate plus what travels beside the conversation. Condensing is due once that forecast passes
// 85% of the window.
TEST(ContextBudget, TheWindowFromTheSettingsFile) {
  const struct {
    const char* file;
    std::optional<std::int64_t> window;
  } cases[] = {
      {R"({"model":"m","contextWindow":32768})", 32768},
      {R"({"CONTEXTWINDOW":8000})", 8000},
      {R"({"contextWindow":"32768"})", std::nullopt},
      {R"({"contextWindow":12})", std::nullopt},
      {R"({"contextWindow":255})", std::nullopt},
      {R"({"contextWindow":256})", 256},
      {R"({"contextWindow":100000000})", 100'000'000},
      {R"({"contextWindow":100000001})", std::nullopt},
      {R"({"contextWindow":null})", std::nullopt},
      {R"({"contextWindow":true})", std::nullopt},
      {R"({"contextWindow":1e12})", std::nullopt},
      {R"({"contextWindow":-5})", std::nullopt},
      {R"({"model":"m"})", std::nullopt},
  };
  // The rows pin the edges: 256 and 100,000,000 are the lowest and highest values taken, the name
  // also matches in capitals, and a number in quotes gives no window instead of being converted.
  for (const auto& c : cases) EXPECT_EQ(configuredWindow(parseConfig(c.file)), c.window) << c.file;
}

TEST(ContextBudget, TheSmallestKnownWindowAndWhereItComesFrom) {
  contextBudget budget;
  EXPECT_FALSE(budget.window());
  EXPECT_EQ(budget.windowSource(), "unknown");
  budget.setListed(128'000);
  EXPECT_EQ(budget.window(), 128'000);
  EXPECT_EQ(budget.windowSource(), "from the model list");
  budget.learn({std::nullopt});
  EXPECT_EQ(budget.window(), 128'000) << "a refusal without a number teaches nothing";
  // Each figure set here is below the one before it, so every step has to move the window and its
  // source together.
  budget.learn({32'000});
  EXPECT_EQ(budget.window(), 32'000);
  EXPECT_EQ(budget.windowSource(), "as the service reported it");
  budget.setConfigured(16'000);
  EXPECT_EQ(budget.window(), 16'000);
  EXPECT_EQ(budget.windowSource(), "from the settings");
}

TEST(ContextBudget, AheadOfTimeFromTheLastReportedPromptAndWhatCameSince) {
  std::vector<Message> conversation{makeMessage("system", "prompt"), makeMessage("user", "hello")};
  contextBudget budget;
  EXPECT_FALSE(budget.dueBeforeSending(conversation)) << "no window, nothing due";
  budget.setConfigured(10'000);
  // The size marks the two messages the report covers; only later ones are estimated on top. The
  // forecast takes the prompt's 8,000, not the total of 8,010.
  budget.noteUsage(Usage{8'000, 10, 8'010}, conversation.size());
  EXPECT_EQ(budget.expectedTokens(conversation), 8'000);
  EXPECT_FALSE(budget.dueBeforeSending(conversation)) << "80% of the window";
  // The limit is 8,500, so this message must be estimated at more than 500 tokens to tip it.
  conversation.push_back(makeMessage("tool", std::string(2'000, 'x')));
  EXPECT_EQ(budget.expectedTokens(conversation), 8'000 + estimateTokens(conversation.back()));
  EXPECT_TRUE(budget.dueBeforeSending(conversation)) << "past 85%";

  // A target worked out from the window alone could lie above the estimate, leaving condensing
  // nothing to remove.
  const compactionGoal goal = budget.goal(conversation);
  EXPECT_GT(goal.target, 0);
  EXPECT_LT(goal.target, estimateTokens(conversation)) << "the service counts more than the estimate here";
  EXPECT_GT(goal.summaryBudget, 0u);

  budget.forgetUsage();
  EXPECT_EQ(budget.expectedTokens(conversation), estimateTokens(conversation));
}

// The session context and the tool schemas travel with every request: they
// count until the service reports a request's tokens, which include them.
TEST(ContextBudget, WhatTravelsBesideTheConversationCountsUntilTheServiceReports) {
  // Due starts past 1,700: the estimate must stay within that on its own, yet exceed 800 so that
  // 900 more crosses it.
  std::vector<Message> conversation{makeMessage("system", "prompt"), makeMessage("user", std::string(3'500, 'u'))};
  contextBudget budget;
  budget.setConfigured(2'000);
  EXPECT_FALSE(budget.dueBeforeSending(conversation));
  budget.setBeside(900);
  EXPECT_EQ(budget.expectedTokens(conversation), estimateTokens(conversation) + 900);
  EXPECT_TRUE(budget.dueBeforeSending(conversation)) << "the conversation and what travels with it pass 85%";
  budget.noteUsage(Usage{1'000, 10, 1'010}, conversation.size());
  EXPECT_EQ(budget.expectedTokens(conversation), 1'000) << "the report already counts it";
}

}  // namespace
}  // namespace tolvo
