/*
 * Turns the JSON of a tool call's result into a toolResult. callResult parses it and feeds each
 * content part to a resultBuilder, which by the part's type adds text or an image attachment.
 * Fallbacks follow in a fixed order, each depending on what was gathered before it: structured
 * content, then a stock phrase. finish comes last, since it moves the attachments out.
 */
#include "mcp/call_result.h"

#include <simdjson.h>

#include "images/attachment_loader.h"
#include "util/base64.h"
#include "util/strings.h"
#include "workspace/output_budget.h"

namespace tolvo::mcp {
namespace {

using simdjson::dom::element;

// A missing member, one that is not a string and an item that is not an object all give an empty
// view. The view points into the parser's memory, so it is valid only while the parser keeps this
// document.
std::string_view member(element item, std::string_view name) {
  std::string_view text;
  if (item[name].get_string().get(text) != simdjson::SUCCESS) return {};
  return text;
}

// Division rounds down: 1536 bytes read "1 KB", and 1048575 read "1023 KB".
std::string sizeText(std::size_t bytes) {
  if (bytes >= 1024 * 1024) return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes >= 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

class resultBuilder {
 public:
  resultBuilder(std::string_view server, std::string_view tool) : server_(server), tool_(tool) {}

  void add(element part) {
    const std::string_view type = member(part, "type");
    if (type == "text") return addText(member(part, "text"));
    if (type == "image") return addImage(part);
    if (type == "resource_link") {
      std::string line = "[resource link: " + std::string(member(part, "uri"));
      if (const auto name = member(part, "name"); !name.empty()) line += " (" + std::string(name) + ")";
      if (const auto mime = member(part, "mimeType"); !mime.empty()) line += ", " + std::string(mime);
      if (const auto description = member(part, "description"); !description.empty())
        line += ": " + std::string(description);
      return addText(line + "]");
    }
    if (type == "resource") {
      element resource;
      if (part["resource"].get(resource) != simdjson::SUCCESS) return addText("[an embedded resource without content]");
      std::string head = "[embedded resource: " + std::string(member(resource, "uri"));
      if (const auto mime = member(resource, "mimeType"); !mime.empty()) head += ", " + std::string(mime);
      std::string_view text;
      if (resource["text"].get_string().get(text) == simdjson::SUCCESS)
        return addText(head + "]\n" + std::string(text));
      // Four Base64 characters carry three bytes, so a blob of 4096 characters reads "3 KB".
      // Padding is counted too, and a missing blob gives "0 bytes".
      return addText(head + ", " + sizeText(member(resource, "blob").size() / 4 * 3) + " of binary data not shown]");
    }
    if (type == "audio") return addText("[audio, " + std::string(member(part, "mimeType")) + ", not shown]");
    addText("[content of an unknown type]");
  }

  void addText(std::string_view text) {
    // Empty text leaves anyText_ false, so the fallbacks in callResult still apply.
    if (text.empty()) return;
    if (text_.size() > 0) text_.append("\n");
    text_.append(text);
    anyText_ = true;
  }

  bool anyText() const { return anyText_; }
  bool anyImage() const { return !attachments_.empty(); }

  toolResult finish(bool ok) {
    // The total is known only now. With six usable images four are attached and skippedImages_ is
    // 2; this note counts as text, so the line below is then not added.
    if (skippedImages_ > 0)
      addText("[" + plural(skippedImages_, "more image") + " not attached: at most " +
              std::to_string(maxImagesPerResult) + " per result]");
    if (!anyText_ && !attachments_.empty()) addText("The image is attached below.");
    return {text_.result(), ok, std::move(attachments_)};
  }

 private:
  void addImage(element part) {
    // Only attached images count: one that failed to decode became a line of text and takes no
    // place. Checking first spares decoding the surplus.
    if (attachments_.size() >= maxImagesPerResult) {
      ++skippedImages_;
      return;
    }
    const std::string mime(member(part, "mimeType"));
    const auto bytes = decodeBase64(member(part, "data"));
    if (!bytes) return addText("[an image (" + mime + ") whose data is not Base64]");
    auto image = imageAttachmentFromBytes(*bytes, "the image from " + std::string(tool_));
    if (!image) return addText("[" + image.error().message + "]");
    attachments_.push_back({std::move(*image), "The image returned by the tool " + std::string(tool_) +
                                                   " of the MCP server " + std::string(server_) + "."});
  }

  // Views of callResult's arguments, which must outlive the builder.
  std::string_view server_, tool_;
  budgetedText text_;
  bool anyText_ = false;
  std::vector<toolAttachment> attachments_;
  std::size_t skippedImages_ = 0;
};

}  // namespace

toolResult callResult(std::string_view resultJson, std::string_view server, std::string_view tool) {
  simdjson::dom::parser parser;
  element result;
  if (parser.parse(resultJson).get(result) != simdjson::SUCCESS || !result.is_object())
    return toolFailure("the server's answer to tools/call is not a JSON object");
  resultBuilder built(server, tool);
  simdjson::dom::array content;
  if (result["content"].get_array().get(content) == simdjson::SUCCESS)
    for (element part : content) built.add(part);
  element structured;
  // Images alone do not hold this back; only text does.
  if (!built.anyText() && result["structuredContent"].get(structured) == simdjson::SUCCESS)
    built.addText(simdjson::minify(structured));
  // A missing or non-boolean isError counts as success.
  const auto flag = result["isError"].get_bool();
  const bool isError = !flag.error() && flag.value_unsafe();
  if (!built.anyText() && !built.anyImage())
    built.addText(isError ? "the tool failed without saying why" : "(no output)");
  return built.finish(!isError);
}

}  // namespace tolvo::mcp
