#include "api/thinking_refusal.h"

#include <array>
#include <string>

#include "core/message.h"
#include "util/strings.h"

namespace tolvo {
namespace {

// Error bodies are short; a long one is read only this far.
constexpr std::size_t refusalBodyLimit = 64 * 1024;

// Lower-case wordings of a demand for thinking that was left out.
constexpr std::array missingWordings{
    std::string_view("must be passed back"), std::string_view("must be provided"), std::string_view("must be included"),
    std::string_view("is required"),         std::string_view("is missing"),       std::string_view("field required"),
};

// Lower-case wordings of a refusal for a member that was sent.
constexpr std::array unwantedWordings{
    std::string_view("not allowed"),   std::string_view("not permitted"), std::string_view("not supported"),
    std::string_view("unsupported"),   std::string_view("unrecognized"),  std::string_view("unrecognised"),
    std::string_view("unknown field"), std::string_view("unexpected"),    std::string_view("extra_forbidden"),
    std::string_view("please remove"), std::string_view("must not"),      std::string_view("should not"),
};

template <std::size_t N>
bool saysAny(std::string_view lowered, const std::array<std::string_view, N>& wordings) {
  for (std::string_view wording : wordings)
    if (lowered.find(wording) != std::string_view::npos) return true;
  return false;
}

// A byte of a member name in lowered text.
bool isMemberNameByte(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// The thinking member the text names; "reasoning" only as a word of its own,
// not inside "reasoning_effort" or "reasoning_tokens".
std::optional<std::string_view> namedField(std::string_view lowered) {
  if (lowered.find(thinkingInReasoningContent) != std::string_view::npos) return thinkingInReasoningContent;
  for (std::size_t at = lowered.find(thinkingInReasoning); at != std::string_view::npos;
       at = lowered.find(thinkingInReasoning, at + 1)) {
    const std::size_t end = at + thinkingInReasoning.size();
    if ((at == 0 || !isMemberNameByte(lowered[at - 1])) && (end == lowered.size() || !isMemberNameByte(lowered[end])))
      return thinkingInReasoning;
  }
  return std::nullopt;
}

}  // namespace

std::optional<thinkingRefusal> thinkingRefusalOf(int status, std::string_view body) {
  if (status != 400 && status != 422) return std::nullopt;
  const std::string lowered = toLower(body.substr(0, refusalBodyLimit));
  const auto field = namedField(lowered);
  if (!field) return std::nullopt;
  if (saysAny(lowered, missingWordings)) return thinkingRefusal{thinkingRefusal::kind::missing, *field};
  if (saysAny(lowered, unwantedWordings)) return thinkingRefusal{thinkingRefusal::kind::unwanted, *field};
  return std::nullopt;
}

}  // namespace tolvo
