/*
 * Checks which tools the model is offered and how its calls are answered. toolsFor turns the
 * settings and a flag for a usable desktop into an ordered list, which is compared as JSON text.
 * runTool takes the same settings with one call and either refuses it or hands it to the tool. The
 * calls run in a temporary working directory, so files and commands are real. Both halves build
 * their settings with switches() and fourOnly(), which ties what is offered to what is accepted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "computer/computer_tools.h"
#include "session/tool_catalogue.h"
#include "support/scoped_working_dir.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "util/json_value.h"

namespace tolvo {
namespace {

// Starts from the defaults, which leave the additional workspace tools on. With tools set, the
// list therefore has seven workspace tools; fourOnly() gives the shorter one.
Config switches(bool tools, bool computer) {
  Config config = defaultConfig();
  config.Tools = tools;
  config.Computer = computer;
  return config;
}

ToolCall catalogueCall(const std::string& name, const std::string& arguments) {
  return test::toolCall(name, arguments);
}

// The tools switch on, computer use as given, and the settings member that
// turns the workspace tools beyond the four off.
Config fourOnly(bool computer) {
  Config config = parseConfig(R"({"extraTools": false})");
  config.Computer = computer;
  return config;
}

TEST(ToolsFor, TheFourWorkspaceToolsExactly) {
  const auto tools = toolsFor(fourOnly(false), true);
  // The entries are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(tools.size(), 4u);
  // The whole schema is compared as text, so any change of wording in a description shows up here.
  // The keys of each object come out in alphabetical order, while the "required" array keeps the
  // order it was given.
  EXPECT_EQ(
      json::toJson(tools[0]),
      R"({"function":{"description":"Read a UTF-8 text file inside the project directory and return its contents )"
      R"(with line numbers.","name":"read_file","parameters":{"properties":{"lines":{"description":"How many )"
      R"(lines to read (default 200).","type":"integer"},"path":{"description":"Path relative to the working )"
      R"(directory.","type":"string"},"start":{"description":"First line to read (1-based, default 1).",)"
      R"("type":"integer"}},"required":["path"],"type":"object"}},"type":"function"})");
  // The path is optional for this tool, so its schema has no "required" member at all.
  EXPECT_EQ(json::toJson(tools[1]),
            R"({"function":{"description":"List the entries of a directory inside the project directory.",)"
            R"("name":"list_files","parameters":{"properties":{"path":{"description":"Directory relative to the )"
            R"(working directory. Defaults to '.'.","type":"string"}},"type":"object"}},"type":"function"})");
  EXPECT_EQ(json::toJson(tools[2]),
            R"({"function":{"description":"Create or replace a text file inside the project directory. The user is )"
            R"(asked to approve each write.","name":"write_file","parameters":{"properties":{"content":)"
            R"({"description":"Full new contents of the file.","type":"string"},"path":{"description":"Path )"
            R"(relative to the working directory.","type":"string"}},"required":["path","content"],"type":"object"}},)"
            R"("type":"function"})");
  EXPECT_EQ(json::toJson(tools[3]),
            R"({"function":{"description":"Run a shell command in the project directory and return its combined )"
            R"(output. The user is asked to approve each command.","name":"run_command","parameters":{"properties":)"
            R"({"command":{"description":"Command line to run.","type":"string"},"timeout":{"description":"Seconds )"
            R"(before the command is stopped (default 120, max 600).","type":"integer"}},"required":["command"],)"
            R"("type":"object"}},"type":"function"})");
}

TEST(ToolsFor, TheThreeAdditionsFollowTheFourUnlessSwitchedOff) {
  const auto four = toolsFor(fourOnly(false), true);
  const auto seven = toolsFor(switches(true, false), true);
  // Only a JSON false switches the additions off. A value of another type, such as "no" or null,
  // leaves them on, and so does true.
  for (const char* settings : {R"({"extraTools": true})", R"({"extraTools": "no"})", R"({"extraTools": null})"})
    EXPECT_EQ(toolsFor(parseConfig(settings), false).size(), 7u) << settings;
  ASSERT_EQ(seven.size(), 7u);
  // The additions come after the four and must not change them or their order.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(json::toJson(seven[i]), json::toJson(four[i]));
  const std::vector<std::pair<std::string, std::string>> additions = {
      {"edit_file", R"("required":["path","old_text","new_text"])"},
      {"search_files", R"("required":["pattern"])"},
      {"find_files", R"("required":["pattern"])"},
  };
  for (std::size_t i = 0; i < additions.size(); ++i) {
    // The additions take the places after the four: edit_file is at index 4, search_files at 5 and
    // find_files at 6.
    const std::string schema = json::toJson(seven[4 + i]);
    EXPECT_NE(schema.find("\"name\":\"" + additions[i].first + "\""), std::string::npos) << schema;
    EXPECT_NE(schema.find(additions[i].second), std::string::npos) << schema;
  }
  // replace_all is described to the model but is not in the required list checked above, so a call
  // may leave it out.
  EXPECT_NE(json::toJson(seven[4]).find(R"("replace_all":{"description":"Replace every occurrence instead of )"
                                        R"(exactly one (default false).","type":"boolean"})"),
            std::string::npos);
  // With computer use the computer tools follow all seven.
  const auto withComputer = toolsFor(switches(true, true), true);
  ASSERT_EQ(withComputer.size(), 7 + computerTools().size());
  EXPECT_EQ(json::toJson(withComputer[7]), json::toJson(toolSchema(computerTools()[0])));
}

TEST(ToolsFor, SwitchesDecideTheList) {
  // The tools switch governs the whole list: with it off, computer use adds nothing even when it
  // is on and a desktop is there.
  EXPECT_TRUE(toolsFor(switches(false, true), true).empty());
  EXPECT_TRUE(toolsFor(switches(false, false), true).empty());

  const auto workspaceOnly = toolsFor(fourOnly(false), true);
  const auto both = toolsFor(fourOnly(true), true);
  const auto& computer = computerTools();
  ASSERT_EQ(both.size(), 4 + computer.size());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(json::toJson(both[i]), json::toJson(workspaceOnly[i]));
  // The computer tools follow in the order computerTools() gives them, starting right after the
  // four at index 4.
  for (std::size_t i = 0; i < computer.size(); ++i)
    EXPECT_EQ(json::toJson(both[4 + i]), json::toJson(toolSchema(computer[i])));

  // A machine without a desktop to drive is offered the workspace tools only.
  const auto noDesktop = toolsFor(fourOnly(true), false);
  ASSERT_EQ(noDesktop.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(json::toJson(noDesktop[i]), json::toJson(workspaceOnly[i]));
}

class RunTool : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Declared after dir on purpose: the directory has to exist before it is entered. Members are
  // destroyed in reverse order, so the process is out of it again before it is removed.
  test::ScopedWorkingDir inside{dir.path()};
  test::ToolBench bench;

  toolResult run(const Config& config, const ToolCall& toolCall) {
    // The current path is the temporary directory by now, so the tools resolve relative paths
    // there.
    return runTool(config, toolCall, bench.context(false, std::filesystem::current_path()));
  }
};

// The cases fix the order of the checks. Arguments are decoded first, so "no_such_tool" with
// broken JSON reports the JSON. The "computer_" prefix alone is enough for the computer switch to
// answer, whether or not such a tool exists. Names are case-sensitive, and valid JSON that is not
// an object, such as "[1]", counts as a decoding failure.
TEST_F(RunTool, OwnFailures) {
  const struct {
    Config config;
    std::string name;
    std::string arguments;
    std::string text;  // for decoding failures: the beginning of the text
  } cases[] = {
      {switches(true, true), "Read_File", "{}", "unknown tool: Read_File"},
      {switches(true, true), "readfile", "", "unknown tool: readfile"},
      {switches(true, false), "computer_screenshot", "{}", "computer use is off — turn it on with /computer on"},
      {switches(true, false), "computer_", "", "computer use is off — turn it on with /computer on"},
      {switches(false, false), "read_file", R"({"path":"x"})",
       "the file and shell tools are off — turn them on with /tools on"},
      {switches(true, true), "read_file", "[1]", "invalid tool arguments: "},
      {switches(true, true), "read_file", R"("path")", "invalid tool arguments: "},
      {switches(true, true), "read_file", R"({"path":)", "invalid tool arguments: "},
      {switches(true, true), "no_such_tool", "{oops", "invalid tool arguments: "},
  };
  for (const auto& c : cases) {
    const toolResult result = run(c.config, catalogueCall(c.name, c.arguments));
    EXPECT_FALSE(result.ok) << c.name << " " << c.arguments;
    EXPECT_EQ(result.text.substr(0, c.text.size()), c.text) << c.name << " " << c.arguments;
    // A decoding failure must add some detail after the fixed beginning, but its wording is left
    // open. Every other text has to match in full.
    if (c.text == "invalid tool arguments: ") EXPECT_GT(result.text.size(), c.text.size());
    else EXPECT_EQ(result.text, c.text);
  }
}

// Empty text, white space, null and an empty object all mean "no arguments". The tool itself runs
// and complains about the missing path, so no decoding error appears.
TEST_F(RunTool, MissingArgumentsRunTheToolWithNone) {
  for (const std::string arguments : {"", "   \n", "null", "{}"}) {
    const toolResult result = run(switches(true, true), catalogueCall("read_file", arguments));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "no path given") << "[" << arguments << "]";
  }
}

TEST_F(RunTool, HandsCallsToTheirTools) {
  dir.write("notes.txt", "hello");
  // The line number is right-aligned in five columns and followed by two spaces. The output ends
  // with a line end although the file has none.
  EXPECT_EQ(run(switches(true, false), catalogueCall("read_file", R"({"path":"notes.txt"})")).text, "    1  hello\n");
  // This runs before new.txt is written, so notes.txt is the only entry. Its 5 B are the letters
  // of "hello".
  EXPECT_EQ(run(switches(true, false), catalogueCall("list_files", "{}")).text, "notes.txt  (5 B)\n");

  const toolResult written =
      run(switches(true, false), catalogueCall("write_file", R"({"path":"new.txt","content":"abc"})"));
  EXPECT_EQ(written.text, "Wrote 3 B to new.txt.");
  // The file is read back from disk, as the tool's own message would not prove that the write took
  // place.
  EXPECT_EQ(dir.read("new.txt"), "abc");

  const toolResult ran = run(switches(true, false), catalogueCall("run_command", R"({"command":"echo ran"})"));
  EXPECT_TRUE(ran.ok);
#ifdef _WIN32
  EXPECT_EQ(ran.text, "ran\r");  // cmd ends lines with CR LF; only the line feed goes
#else
  EXPECT_EQ(ran.text, "ran");
#endif
}

// A pending stop is checked before the tool's name is looked up: "computer_nothing" gets the stop
// text first and is called unknown only after clearStop. The text depends on the cause, so the
// first stop is cleared before the second is set.
TEST_F(RunTool, ComputerToolsAreRefusedOnceAStopIsPending) {
  bench.turn.stop(stopCause::interrupt);
  EXPECT_EQ(run(switches(true, true), catalogueCall("computer_move", R"({"x":1,"y":2})")).text, "Stopped.");
  bench.turn.clearStop();
  bench.turn.stop(stopCause::hud);
  EXPECT_EQ(run(switches(true, true), catalogueCall("computer_nothing", "{}")).text, "Stopped from the Tolvo HUD.");
  EXPECT_TRUE(bench.hud.reports().empty()) << "nothing was reported to the overlay";
  bench.turn.clearStop();
  EXPECT_EQ(run(switches(true, true), catalogueCall("computer_nothing", "{}")).text,
            "unknown computer tool: computer_nothing");
  EXPECT_TRUE(
      run(switches(true, true), catalogueCall("read_file", R"({"path":"."})")).text.starts_with("could not read"))
      << "the workspace tools have no such check";
}

TEST_F(RunTool, TheAdditionsAnswerToBothSwitches) {
  // The temporary stream closes at the end of this statement, so the text is on disk before any
  // tool looks at it.
  std::ofstream("a.txt") << "old\n";
  const ToolCall edit = catalogueCall("edit_file", R"({"path":"a.txt","old_text":"old","new_text":"new"})");
  // Here the tools are on and only the additions are off, so the answer names the tool and the
  // settings. With the tools off, an addition gets the same answer as the four.
  EXPECT_EQ(run(fourOnly(false), edit).text, "edit_file is switched off in the settings");
  EXPECT_EQ(run(switches(false, false), edit).text, "the file and shell tools are off — turn them on with /tools on");
  EXPECT_EQ(run(switches(false, false), catalogueCall("search_files", R"({"pattern":"old"})")).text,
            "the file and shell tools are off — turn them on with /tools on");
  {
    std::ifstream in("a.txt");  // closed before the edit: Windows replaces no file that is open
    // The old text is still there, so the refused edits changed nothing.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\n");
  }
  EXPECT_TRUE(run(switches(true, false), edit).ok);
  EXPECT_EQ(run(switches(true, false), catalogueCall("search_files", R"({"pattern":"new"})")).text, "a.txt:1: new\n");
}

TEST_F(RunTool, NothingHappensWhileTheToolsAreOff) {
  // Computer use stays on to show that it does not open the file and shell tools by itself.
  const Config off = switches(false, true);
  EXPECT_FALSE(run(off, catalogueCall("write_file", R"({"path":"w.txt","content":"x"})")).ok);
  EXPECT_FALSE(run(off, catalogueCall("run_command", R"({"command":"echo x > r.txt"})")).ok);
  EXPECT_FALSE(run(off, catalogueCall("list_files", "{}")).ok);
  // A result that is not ok could still have left something behind, so the disk is checked as
  // well. Both names are relative to the temporary directory the test runs in.
  EXPECT_FALSE(std::filesystem::exists("w.txt"));
  EXPECT_FALSE(std::filesystem::exists("r.txt"));
}

}  // namespace
}  // namespace tolvo
