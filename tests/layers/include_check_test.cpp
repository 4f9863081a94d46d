// The layer check against every way of slipping an include past it, and
// against the includes it must let through.
#include "layers/include_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace layers {
namespace {

// Small source trees held in memory are handed to the layer check, and its messages are compared
// with the expected ones. The plan below puts session on floor 0, left and right together on floor
// 1 and core on floor 2, with embedded as a generated folder. violationsWith lays one file over a
// fixed tree and returns parse problems and violations in one list, so a table case is judged by
// that list alone: one message for a bypass, none for an allowed include. The last two tests call
// parseFloors and includesOf directly.
constexpr std::string_view floorsText = R"(# top to bottom
session
left right
core
generated: embedded
)";

// A small tree: each folder has a header, and the case adds one file.
std::vector<std::string> violationsWith(const std::string& file, const std::string& text) {
  std::vector<std::string> problems;
  const floorPlan plan = parseFloors(floorsText, problems);
  // Each folder with a floor needs a file here: a floor that names no folder is itself a violation
  // and would add a message to every case.
  std::map<std::string, std::string> sources{
      {"session/s.h", ""}, {"left/l.h", ""}, {"right/r.h", ""}, {"core/c.h", ""}, {"main.cpp", ""},
  };
  // Assigning through the index also replaces. Most cases add a sixth file, but the cycle case
  // gives core/c.h again, now with text that includes itself.
  sources[file] = text;
  std::vector<std::string> found = violations(plan, sources);
  // Parse problems go in front, so that a mistake in floorsText fails the cases instead of being
  // lost with this local list.
  found.insert(found.begin(), problems.begin(), problems.end());
  return found;
}

// The table spells forbidden includes in many ways that lead to the same place. For example
// "../session/s.h" in core/a.cpp becomes core/../session/s.h, then session/s.h: floor 0 seen from
// floor 2, so a higher floor. With "../../tests/support/x.h" the second ".." climbs past src/
// itself.
TEST(IncludeCheck, EveryBypassIsCaught) {
  const struct {
    std::string what;
    std::string file;
    std::string text;
    std::string violation;  // a part of the one message expected
  } cases[] = {
      {"quotes, upward", "core/a.cpp", "#include \"session/s.h\"\n", "core may not include session (a higher floor)"},
      {"angle brackets, upward", "core/a.cpp", "#include <session/s.h>\n", "(a higher floor)"},
      {"a sibling", "left/a.cpp", "#include \"right/r.h\"\n", "left may not include right (its own floor)"},
      {"a sibling in angle brackets", "left/a.cpp", "#include <right/r.h>\n", "(its own floor)"},
      {"relative to the file", "core/a.cpp", "#include \"../session/s.h\"\n", "(a higher floor)"},
      {"through its own folder and back", "core/a.cpp", "#include \"./../core/../session/s.h\"\n", "(a higher floor)"},
      {"dots after the folder", "core/a.cpp", "#include \"core/../session/s.h\"\n", "(a higher floor)"},
      {"doubled slashes", "core/a.cpp", "#include \"session//s.h\"\n", "(a higher floor)"},
      {"backslashes", "core/a.cpp", "#include \"..\\session\\s.h\"\n", "(a higher floor)"},
      {"another letter case", "core/a.cpp", "#include <Session/s.h>\n", "(a higher floor)"},
      {"blanks around the hash", "core/a.cpp", "  #  include \"session/s.h\"\n", "(a higher floor)"},
      {"a comment before it", "core/a.cpp", "/* x */ #include \"session/s.h\"\n", "(a higher floor)"},
      {"a comment inside it", "core/a.cpp", "#/* x */include /* y */ \"session/s.h\"\n", "(a higher floor)"},
      {"a continued line", "core/a.cpp", "#include \\\n  \"session/s.h\"\n", "(a higher floor)"},
      {"include_next", "core/a.cpp", "#include_next <session/s.h>\n", "(a higher floor)"},
      {"after a string on an earlier line", "core/a.cpp", "const char* s = \"a\";\n#include <session/s.h>\n",
       "(a higher floor)"},
      {"a file missing yet", "core/a.cpp", "#include \"session/later.h\"\n", "(a higher floor)"},
      {"a folder without a floor", "core/a.cpp", "#include \"tools/t.h\"\n", "the folder tools has no floor"},
      {"a source in a folder without a floor", "tools/t.cpp", "", "the folder tools has no floor"},
      {"out of src/", "core/a.cpp", "#include \"../../tests/support/x.h\"\n", "leads out of src/"},
      {"out of src/ in angle brackets", "core/a.cpp", "#include <../x.h>\n", "leads out of src/"},
      {"computed by a macro", "core/a.cpp", "#include HEADER\n", "an include the check cannot follow"},
      {"a cycle", "core/c.h", "#include \"core/c.h\"\n", "include cycle: core/c.h → core/c.h"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> found = violationsWith(c.file, c.text);
    // Exactly one message is required, so an include reported twice fails as well as one that is
    // missed. The assertion also guards found[0] below, and it ends the whole test at the first
    // case that fails.
    ASSERT_EQ(found.size(), 1u) << c.what << ": " << (found.empty() ? "nothing found" : found.back());
    EXPECT_NE(found[0].find(c.violation), std::string::npos) << c.what << ": " << found[0];
  }
}

// Angle brackets matter here: <sys/stat.h> and <curl/curl.h> pass although sys and curl have no
// floor, while the quoted "tools/t.h" is caught in the table above. The raw string case puts its
// include at the start of a line, where only knowing that the literal is still open tells it from
// a real one.
TEST(IncludeCheck, WhatOnlyLooksLikeAnIncludeOrIsAllowedPasses) {
  const struct {
    std::string what;
    std::string file;
    std::string text;
  } cases[] = {
      {"a line comment", "core/a.cpp", "// #include \"session/s.h\"\n"},
      {"a block comment over lines", "core/a.cpp", "/*\n#include \"session/s.h\"\n*/\n"},
      {"a string", "core/a.cpp", "const char* s = \"#include \\\"session/s.h\\\"\";\n"},
      {"a raw string over lines", "core/a.cpp", "auto s = R\"x(\n#include \"session/s.h\"\n)x\";\n"},
      {"a character and a digit separator", "core/a.cpp", "char c = '\"'; int n = 1'000;\n// \"\n"},
      {"a lower floor", "session/a.cpp", "#include \"left/l.h\"\n#include <core/c.h>\n"},
      {"its own folder, beside the file", "left/a.cpp", "#include \"l.h\"\n#include \"../left/l.h\"\n"},
      {"system and library headers", "core/a.cpp",
       "#include <vector>\n#include <sys/stat.h>\n#include <curl/curl.h>\n"},
      {"generated headers", "left/a.cpp", "#include \"embedded/hud.h\"\n#include \"build_config.h\"\n"},
      {"the entry above every floor", "main.cpp", "#include \"session/s.h\"\n#include \"core/c.h\"\n"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> found = violationsWith(c.file, c.text);
    // The message is built only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(found.empty()) << c.what << ": " << found.front();
  }
}

TEST(IncludeCheck, TheFloorsFileIsCheckedToo) {
  std::vector<std::string> problems;
  // The second line repeats core and adds extra. The repeat is the only problem parsing reports,
  // and extra still gets its floor, which is why violations can then find no folder for it.
  const floorPlan plan = parseFloors("core\ncore extra\n", problems);
  EXPECT_EQ(problems, std::vector<std::string>{"src/floors.txt names core twice"});
  const std::vector<std::string> found = violations(plan, {{"core/c.h", ""}});
  EXPECT_EQ(found, std::vector<std::string>{"src/floors.txt names extra, which is no folder of src/"});

  // parseFloors appends to the list it is given, so the earlier problem has to go before the next
  // comparison.
  problems.clear();
  EXPECT_TRUE(parseFloors("# only a comment\n", problems).floors.empty());
  EXPECT_EQ(problems, std::vector<std::string>{"src/floors.txt names no floor"});
}

TEST(IncludeCheck, LinesAreCountedAcrossContinuations) {
  const std::vector<includeDirective> found = includesOf("#define A \\\n  1\n#include <x/y.h>\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].target, "x/y.h");
  EXPECT_TRUE(found[0].angled);
  EXPECT_EQ(found[0].line, 3);
}

}  // namespace
}  // namespace layers
