/*
 * Counts the length of all that is appended but stores only what fits, so that result can still
 * name the full length after a cut.
 */
#include "workspace/output_budget.h"

#include <algorithm>

namespace tolvo {

void budgetedText::append(std::string_view piece) {
  size_ += piece.size();
  if (kept_.size() < outputBudgetBytes) kept_.append(piece.substr(0, outputBudgetBytes - kept_.size()));
}

void budgetedText::appendRepeated(char c, std::uint64_t count) {
  size_ += count;
  // The subtraction cannot wrap, because neither way of appending lets kept_ grow beyond the
  // budget.
  const std::uint64_t room = outputBudgetBytes - kept_.size();
  kept_.append(static_cast<std::size_t>(std::min(count, room)), c);
}

std::string budgetedText::result() const {
  if (size_ <= outputBudgetBytes) return kept_;
  return kept_ + "\n… truncated (" + std::to_string(size_) + " bytes total)";
}

std::string withinBudget(std::string_view text) {
  budgetedText budgeted;
  budgeted.append(text);
  return budgeted.result();
}

}  // namespace tolvo
