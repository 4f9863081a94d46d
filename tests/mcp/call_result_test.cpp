// A tools/call result as the model receives it: which results fail, and
// what stands in for parts without text.
#include "mcp/call_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tolvo::mcp {
namespace {

// Only the JSON value true marks a failure: null, the string "true" and the number 1 all leave the
// result ok. The text is the same in every row, so a failed call still hands its text on.
TEST(McpCallResult, OnlyIsErrorTrueIsAFailure) {
  const std::string content = R"("content":[{"type":"text","text":"said"}])";
  const struct {
    std::string result;
    bool ok;
  } cases[] = {
      {"{" + content + "}", true},
      {"{" + content + R"(,"isError":false})", true},
      {"{" + content + R"(,"isError":true})", false},
      {"{" + content + R"(,"isError":null})", true},
      {"{" + content + R"(,"isError":"true"})", true},
      {"{" + content + R"(,"isError":1})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    const toolResult result = callResult(c.result, "s", "t");
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.text, "said");
  }
}

// Structured content stands in only when the content list gives no text. Then it is written
// without its blanks, so {"a": [1, 2]} comes out as {"a":[1,2]}; beside the text "words" it is
// left out. An empty text part counts as no output, and several text parts are joined by a line
// feed.
TEST(McpCallResult, WhatStandsInForAResultWithoutText) {
  const struct {
    std::string result;
    bool ok;
    std::string text;
  } cases[] = {
      {R"({"content":[]})", true, "(no output)"},
      {R"({"content":[],"isError":true})", false, "the tool failed without saying why"},
      {R"({"content":[{"type":"text","text":""}]})", true, "(no output)"},
      {R"({"content":[],"structuredContent":{"a": [1, 2]}})", true, R"({"a":[1,2]})"},
      {R"({"content":[{"type":"text","text":"words"}],"structuredContent":{"a":1}})", true, "words"},
      {R"({"content":"not a list"})", true, "(no output)"},
      {R"({"content":[{"type":"audio","mimeType":"audio/wav"}]})", true, "[audio, audio/wav, not shown]"},
      {R"({"content":[{"type":"hologram"}]})", true, "[content of an unknown type]"},
      {R"({"content":[{"type":"resource","resource":{"uri":"file:///a","text":"body"}}]})", true,
       "[embedded resource: file:///a]\nbody"},
      {R"({"content":[{"type":"resource"}]})", true, "[an embedded resource without content]"},
      {R"({"content":[{"type":"text","text":"one"},{"type":"text","text":"two"}]})", true, "one\ntwo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    const toolResult result = callResult(c.result, "s", "t");
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.text, c.text);
  }
  // JSON of the wrong kind and text that is no JSON at all end the same way: a failure with one
  // fixed message, though no isError was read.
  for (const char* notAnObject : {"[]", "\"text\"", "not JSON"}) {
    const toolResult result = callResult(notAnObject, "s", "t");
    EXPECT_FALSE(result.ok) << notAnObject;
    EXPECT_EQ(result.text, "the server's answer to tools/call is not a JSON object");
  }
}

// A 1×1 PNG.
constexpr std::string_view tinyPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

TEST(McpCallResult, ImagesAreAttachedUpToTheirLimit) {
  // One below the limit, at it and one above. With the 4 that the message below names, that is 3,
  // 4 and 5 images, and the fifth is counted in the text instead of attached.
  for (const std::size_t images : {maxImagesPerResult - 1, maxImagesPerResult, maxImagesPerResult + 1}) {
    SCOPED_TRACE(images);
    std::string content;
    // The comma goes before every entry but the first, which keeps the list valid JSON for any
    // count.
    for (std::size_t i = 0; i < images; ++i)
      content += std::string(i > 0 ? "," : "") + R"({"type":"image","mimeType":"image/png","data":")" +
                 std::string(tinyPng) + "\"}";
    const toolResult result = callResult(R"({"content":[)" + content + "]}", "s", "t");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.attachments.size(), std::min(images, maxImagesPerResult));
    // The expected "1 more image" fits only a count that is one over the limit; a larger count in
    // the loop above would need another text.
    if (images > maxImagesPerResult) {
      EXPECT_EQ(result.text, "[1 more image not attached: at most 4 per result]");
    } else {
      EXPECT_EQ(result.text, "The image is attached below.");
    }
  }
  // "@" is outside the Base64 alphabet, so nothing is attached and the text names the image's type
  // instead.
  const toolResult broken =
      callResult(R"({"content":[{"type":"image","mimeType":"image/png","data":"@@"}]})", "s", "t");
  EXPECT_TRUE(broken.attachments.empty());
  EXPECT_EQ(broken.text, "[an image (image/png) whose data is not Base64]");
}

}  // namespace
}  // namespace tolvo::mcp
