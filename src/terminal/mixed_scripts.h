#pragma once
// Letters that look like others: a word that mixes scripts whose letters
// are alike ("gіthub.com" with a Cyrillic і) reads as the word it imitates.
// Text about to be acted on marks such letters as it marks invisible
// characters (marked_text.h).
#include <string>
#include <vector>

namespace tolvo {

// For each code point of `text`, whether it is a letter that stands out of
// its word's script: in a run of letters and digits that holds letters of
// more than one of Latin, Greek, Cyrillic and Armenian, every letter not of
// the script most of the run's letters are in (Latin on a tie). Letters of
// other scripts, digits and everything else are never marked.
std::vector<bool> lettersOutOfTheirWordsScript(const std::u32string& text);

}  // namespace tolvo
