#include "workspace/wild_match.h"

#include <bitset>
#include <cctype>
#include <cstdint>
#include <vector>

namespace tolvo {
namespace {

// The pattern is read into steps once, then run over the path as a set of
// the steps reached so far (a Thompson simulation): every character of the
// path moves each reached step at most once, so no pattern, however many
// stars it holds, costs more than the product of the two lengths, and
// nothing recurses.
enum class stepKind : std::uint8_t {
  literal,      // one character, `ch`
  anyButSlash,  // "?"
  member,       // a class: classes[set]
  star,         // "*": any run of characters but "/"
  starStar,     // "**" between slashes or at an end: any run of characters
  never,        // a class that is not one, or a "\" at the end: nothing matches
};

struct step {
  stepKind kind = stepKind::literal;
  char ch = 0;
  // starStar before a "/": the directories may be none, the slash skipped too.
  bool orNoDirectory = false;
  std::uint32_t set = 0;
};

using byteSet = std::bitset<256>;

// Takes an unsigned char because the ctype functions are undefined for negative values. `known`
// separates an unknown class name from a character that is not in the class.
bool inNamedClass(std::string_view name, unsigned char c, bool& known) {
  known = true;
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  known = false;
  return false;
}

bool isSpecial(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// The character at `i`, or NUL past the end, as git's reading has it.
char charAt(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

// The class that opens at `p` ("["), read as git reads it: its members, and
// `p` left on its closing "]". False when it is no class (unclosed, an
// unknown "[:name:]", a "\" at the end).
bool readClass(std::string_view pattern, std::size_t& p, byteSet& members) {
  byteSet in;
  char pc = charAt(pattern, ++p);
  if (pc == '^') pc = '!';
  const bool negated = pc == '!';
  if (negated) pc = charAt(pattern, ++p);
  char previous = '\0';
  do {
    if (pc == '\0') return false;
    if (pc == '\\') {
      pc = charAt(pattern, ++p);
      if (pc == '\0') return false;
      in.set(static_cast<unsigned char>(pc));
    } else if (pc == '-' && previous != '\0' && charAt(pattern, p + 1) != '\0' && charAt(pattern, p + 1) != ']') {
      pc = charAt(pattern, ++p);
      if (pc == '\\') {
        pc = charAt(pattern, ++p);
        if (pc == '\0') return false;
      }
      for (unsigned c = static_cast<unsigned char>(previous); c <= static_cast<unsigned char>(pc); ++c) in.set(c);
      pc = '\0';  // no range may follow a range
    } else if (pc == '[' && charAt(pattern, p + 1) == ':') {
      const std::size_t nameStart = p + 2;
      std::size_t end = nameStart;
      while (charAt(pattern, end) != '\0' && pattern[end] != ']') ++end;
      if (charAt(pattern, end) == '\0') return false;
      if (end == nameStart || pattern[end - 1] != ':') {
        in.set('[');  // not "[:name:]": the bracket is an ordinary member
      } else {
        const std::string_view name = pattern.substr(nameStart, end - 1 - nameStart);
        bool known = false;
        for (unsigned c = 1; c < 256; ++c)
          if (inNamedClass(name, static_cast<unsigned char>(c), known)) in.set(c);
        inNamedClass(name, 0, known);
        if (!known) return false;
        p = end;
        pc = '\0';
      }
    } else {
      in.set(static_cast<unsigned char>(pc));
    }
    previous = pc;
    pc = charAt(pattern, ++p);
  } while (pc != ']');
  if (negated) in.flip();
  in.reset('/');  // a class never matches a slash
  in.reset(0);
  members = in;
  return true;
}

// One thread's room for reading and running patterns, kept from call to call.
struct matcherRoom {
  std::vector<step> steps;
  std::vector<byteSet> classes;
  std::vector<std::uint32_t> reached, next;
  struct arrival {
    std::uint32_t step;
    bool entered;
  };
  std::vector<arrival> pending;
  std::vector<std::uint64_t> seenAt;  // the round a step was last reached in
  std::uint64_t round = 0;
};

void readSteps(std::string_view pattern, matcherRoom& room) {
  room.steps.clear();
  room.classes.clear();
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    step made;
    switch (pattern[p]) {
      case '\\':
        if (p + 1 >= pattern.size()) made.kind = stepKind::never;
        else made.ch = pattern[++p];
        break;
      case '?': made.kind = stepKind::anyButSlash; break;
      case '[': {
        byteSet members;
        if (!readClass(pattern, p, members)) {
          made.kind = stepKind::never;
          p = pattern.size();
          break;
        }
        made.kind = stepKind::member;
        made.set = static_cast<std::uint32_t>(room.classes.size());
        room.classes.push_back(members);
        break;
      }
      case '*': {
        const std::size_t first = p;
        while (p + 1 < pattern.size() && pattern[p + 1] == '*') ++p;
        made.kind = stepKind::star;
        const char after = charAt(pattern, p + 1);
        if (p > first && (first == 0 || pattern[first - 1] == '/') &&
            (after == '\0' || after == '/' || (after == '\\' && charAt(pattern, p + 2) == '/'))) {
          made.kind = stepKind::starStar;
          made.orNoDirectory = after == '/';
        }
        break;
      }
      default: made.ch = pattern[p]; break;
    }
    room.steps.push_back(made);
  }
}

// Adds step `i` to `into`, with every step reached from it without reading
// a character: past a star, and, when the step is entered rather than
// stayed in, past a "**/" and its slash (no directory at all).
void reach(matcherRoom& room, std::uint32_t i, bool entered, std::vector<std::uint32_t>& into) {
  room.pending.clear();
  room.pending.push_back({i, entered});
  while (!room.pending.empty()) {
    const auto [at, fresh] = room.pending.back();
    room.pending.pop_back();
    if (fresh && at < room.steps.size() && room.steps[at].orNoDirectory) room.pending.push_back({at + 2, true});
    if (room.seenAt[at] == room.round) continue;
    room.seenAt[at] = room.round;
    into.push_back(at);
    if (at >= room.steps.size()) continue;
    const stepKind kind = room.steps[at].kind;
    if (kind == stepKind::star || kind == stepKind::starStar) room.pending.push_back({at + 1, true});
  }
}

bool runSteps(matcherRoom& room, std::string_view path) {
  const auto count = static_cast<std::uint32_t>(room.steps.size());
  room.seenAt.assign(count + 1, 0);
  room.round = 1;
  room.reached.clear();
  reach(room, 0, true, room.reached);
  for (const char c : path) {
    ++room.round;
    room.next.clear();
    for (const std::uint32_t at : room.reached) {
      if (at >= count) continue;
      const step& s = room.steps[at];
      switch (s.kind) {
        case stepKind::literal:
          if (c == s.ch) reach(room, at + 1, true, room.next);
          break;
        case stepKind::anyButSlash:
          if (c != '/') reach(room, at + 1, true, room.next);
          break;
        case stepKind::member:
          if (room.classes[s.set].test(static_cast<unsigned char>(c))) reach(room, at + 1, true, room.next);
          break;
        case stepKind::star:
          if (c != '/') reach(room, at, false, room.next);
          break;
        case stepKind::starStar: reach(room, at, false, room.next); break;
        case stepKind::never: break;
      }
    }
    room.reached.swap(room.next);
    if (room.reached.empty()) return false;
  }
  for (const std::uint32_t at : room.reached)
    if (at == count) return true;
  return false;
}

}  // namespace

bool wildMatch(std::string_view pattern, std::string_view path) {
  thread_local matcherRoom room;
  readSteps(pattern, room);
  return runSteps(room, path);
}

// A backslash counts too, because a quoted pattern such as "a\*" differs from the name it matches,
// "a*".
bool hasWildcards(std::string_view pattern) {
  for (const char c : pattern)
    if (isSpecial(c)) return true;
  return false;
}

}  // namespace tolvo
