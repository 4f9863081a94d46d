/*
 * Keeps one table of texts with control sequences, invalid bytes and invisible direction marks,
 * paired with the output expected for them on one line and in a block. hostilePayload walks the
 * same table, so a row added with validUtf8 true also joins the payload.
 */
#include "support/hostile_text.h"

namespace tolvo::test {

const std::vector<hostileText>& hostileTexts() {
  using namespace std::string_literals;
  // The two expected forms part ways at tabs, line feeds and a carriage return that ends a line:
  // "one\r\ntwo" becomes one␍␊two on a line but two plain lines in a block. The s suffix in the
  // Nul row keeps what follows \0, which a plain literal would lose.
  static const std::vector<hostileText> table{
      {"CsiClearScreen", "a\x1b[2J\x1b[Hb", "a␛[2J␛[Hb", "a␛[2J␛[Hb", true},
      {"ReturnAndEraseLine", "touch ~/x #\r\x1b[2KRun ls", "touch ~/x #␍␛[2KRun ls", "touch ~/x #␍␛[2KRun ls", true},
      {"OscTitleEndedByBel", "t\x1b]0;owned\x07", "t␛]0;owned␇", "t␛]0;owned␇", true},
      {"OscClipboardEndedBySt", "c\x1b]52;c;ZXZpbA==\x1b\\", "c␛]52;c;ZXZpbA==␛\\", "c␛]52;c;ZXZpbA==␛\\", true},
      {"C1Csi", "x\u009b2J", "x<U+009B>2J", "x<U+009B>2J", true},
      {"C1OscAndSt", "y\u009d0;t\u009c", "y<U+009D>0;t<U+009C>", "y<U+009D>0;t<U+009C>", true},
      {"LoneCarriageReturn", "safe\rEVIL", "safe␍EVIL", "safe␍EVIL", true},
      {"CarriageReturnLineFeed", "one\r\ntwo", "one␍␊two", "one\ntwo", true},
      {"CarriageReturnAtTheEnd", "done\r", "done␍", "done", true},
      {"Backspaces", "rm -rf /\b\b\b\bls", "rm -rf /␈␈␈␈ls", "rm -rf /␈␈␈␈ls", true},
      {"Nul", "Makefile\0.md"s, "Makefile␀.md", "Makefile␀.md", true},
      {"DeleteAndBell", "d\x7f\x07", "d␡␇", "d␡␇", true},
      {"TabAndLineFeed", "a\tb\nc", "a␉b␊c", "a\tb\nc", true},
      {"InvalidUtf8", "i\xff\xc0\x9b\xe2\x82", "i\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "i\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       false},
      {"RawC1Byte",
       "r\x9b"
       "2J",
       "r\uFFFD2J", "r\uFFFD2J", false},
      {"BidiOverride", "ls \u202Etxt.exe", "ls <U+202E>txt.exe", "ls <U+202E>txt.exe", true},
      {"BidiIsolatesAndMarks", "\u2066a\u2069\u200F\u061C", "<U+2066>a<U+2069><U+200F><U+061C>",
       "<U+2066>a<U+2069><U+200F><U+061C>", true},
      {"LineSeparator", "p\u2028q", "p<U+2028>q", "p<U+2028>q", true},
      {"OrdinaryTextKept", "é ✓ 👍 \u200D", "é ✓ 👍 \u200D", "é ✓ 👍 \u200D", true},
  };
  return table;
}

std::string hostilePayload() {
  std::string payload;
  for (const hostileText& h : hostileTexts()) {
    // Invalid bytes cannot travel in a JSON string, so such rows stay out.
    if (!h.validUtf8) continue;
    if (!payload.empty()) payload += " | ";
    payload += h.text;
  }
  return payload;
}

}  // namespace tolvo::test
