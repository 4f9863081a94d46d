/*
 * Pins how settings are found, read, merged and written back. The file-based tests point the home
 * directory at a temporary one, so a test can write .tolvo/config.json by hand, load it, change
 * the Config, save, and check the resulting text; the parsing tests hand JSON straight to
 * parseConfig. Six keys have fields of their own in Config, while other members travel in Others
 * as raw text. saveConfig writes a whole Config, whereas keepSetting and saveSettings lay single
 * changes over what the file holds at that moment.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "build_config.h"
#include "core/show_thinking_setting.h"
#include "entry/entry.h"
#include "platform/env.h"
#include "support/scoped_env.h"
#include "support/scoped_working_dir.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// The order of the two members matters: env is built from the path of home, and members are
// constructed in declaration order and destroyed in reverse, so the directory outlives the
// environment that points to it.
class ConfigFile : public ::testing::Test {
 protected:
  test::TempDir home;
  test::ScopedEnv env{test::homeAt(home.str())};

  void writeConfig(std::string_view text) { home.write(".tolvo/config.json", text); }
};

TEST_F(ConfigFile, PathIsUnderTheHomeDirectory) {
  ASSERT_TRUE(configPath());
  EXPECT_EQ(fs::path(*configPath()), home.path() / ".tolvo" / "config.json");
}

// A service account or `env -i` has no HOME: the system's own idea of the
// home counts then, and an empty variable is as good as none.
TEST(ConfigPath, WithoutHomeInTheEnvironmentTheSystemsHomeCounts) {
  const test::TempDir systemHome;
  const platform::scopedSystemHome standIn(systemHome.str());
  // The first round leaves both variables unset, the second sets them to empty text; the two must
  // lead to the same path. HOME and USERPROFILE change together so that the test means the same on
  // every platform.
  for (const std::optional<std::string>& variable : {std::optional<std::string>(), std::optional<std::string>("")}) {
    test::ScopedEnv noHome{{{"HOME", variable}, {"USERPROFILE", variable}}};
    ASSERT_TRUE(configPath());
    EXPECT_EQ(fs::path(*configPath()), systemHome.path() / ".tolvo" / "config.json");
  }
}

// With no home at all, nothing of the working directory (which a cloned
// project chooses) is taken for the settings, and nothing is saved there.
TEST(ConfigPath, WithNoHomeAtAllThereIsNoSettingsFile) {
  const test::TempDir work;
  const test::ScopedWorkingDir inWork(work.path());
  // The planted key and address differ from the defaults, so if this file were read, the checks on
  // the loaded Config would show it.
  work.write(".tolvo.json", R"({"api_key": "tv_planted", "base_url": "http://planted/v1"})");
  const platform::scopedSystemHome none("");
  test::ScopedEnv noHome{{{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}}};
  EXPECT_FALSE(configPath());
  EXPECT_TRUE(settingsOutOfReach().empty());
  const Config config = loadConfig();
  EXPECT_EQ(config.APIKey, "");
  EXPECT_EQ(config.BaseURL, build::defaultBaseURL);
  const Status saved = saveConfig(config);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, settingsCannotBeSaved);
  // Saving single changes takes another route than saving a whole Config, and it has to refuse
  // with the same message.
  const Status kept = saveSettings({textSetting("model", "m")});
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message, settingsCannotBeSaved);
  // Unchanged text shows that the planted file was not written to, and the listing shows that no
  // new file or directory appeared next to it.
  EXPECT_EQ(work.read(".tolvo.json"), R"({"api_key": "tv_planted", "base_url": "http://planted/v1"})");
  EXPECT_EQ(test::treeOf(work.path()), std::vector<std::string>{".tolvo.json"});
}

TEST_F(ConfigFile, MissingFileGivesDefaults) {
  const Config config = loadConfig();
  EXPECT_EQ(config.BaseURL, build::defaultBaseURL);
  EXPECT_EQ(config.APIKey, "");
  EXPECT_EQ(config.Model, "");
  EXPECT_EQ(config.Effort, "");
  EXPECT_TRUE(config.Tools);
  EXPECT_TRUE(config.Computer);
}

// The rows show where the keys differ. A blank base URL falls back to the default and a padded one
// is trimmed, while the API key keeps its spaces. A switch that is absent is on, but one that is
// null is off. One value of the wrong kind discards the whole set: in the row with "tools": "no",
// the perfectly good key "k" is lost as well.
TEST(ConfigParse, FollowsTheFallbackRules) {
  const std::string def = build::defaultBaseURL;
  const struct {
    std::string_view text;
    std::string base, key, model;
    bool tools, computer;
  } cases[] = {
      {R"({"tools": false})", def, "", "", false, true},
      {R"({"base_url": "  "})", def, "", "", true, true},
      {R"({"base_url": " http://h/v1 ", "api_key": " k "})", "http://h/v1", " k ", "", true, true},
      {R"({"Tools": false})", def, "", "", true, true},  // capitalised key: decoded, then switched on again
      {R"({"tools": "no", "api_key": "k"})", def, "", "", true, true},  // wrong kind: all defaults
      {R"({"model": 5, "api_key": "k"})", def, "", "", true, true},
      {"\xEF\xBB\xBF{\"api_key\": \"k\"}", def, "", "", true, true},  // byte-order mark
      {R"(not json)", def, "", "", true, true},
      {R"(["api_key"])", def, "", "", true, true},
      {R"({"API_KEY": "k", "MODEL": "m", "unknown": [1,2]})", def, "k", "m", true, true},
      {R"({"base_url": null, "model": null, "tools": null, "computer": null})", def, "", "", false, false},
      {R"({"tools": true, "computer": false, "api_key": "k"})", def, "k", "", true, false},
  };
  for (const auto& c : cases) {
    const Config config = parseConfig(c.text);
    EXPECT_EQ(config.BaseURL, c.base) << c.text;
    EXPECT_EQ(config.APIKey, c.key) << c.text;
    EXPECT_EQ(config.Model, c.model) << c.text;
    EXPECT_EQ(config.Tools, c.tools) << c.text;
    EXPECT_EQ(config.Computer, c.computer) << c.text;
  }
}

TEST_F(ConfigFile, SaveWritesTheExactFormatAndReadsBack) {
  Config config{"http://localhost:1/v1", "tv_secret<&>", "model-x", "high", false, true};
  ASSERT_TRUE(saveConfig(config).ok());
  EXPECT_EQ(home.read(".tolvo/config.json"),
            "{\n"
            "  \"base_url\": \"http://localhost:1/v1\",\n"
            "  \"api_key\": \"tv_secret\\u003c\\u0026\\u003e\",\n"
            "  \"model\": \"model-x\",\n"
            "  \"effort\": \"high\",\n"
            "  \"tools\": false,\n"
            "  \"computer\": true\n"
            "}\n");
  const Config back = loadConfig();
  EXPECT_EQ(back.BaseURL, config.BaseURL);
  EXPECT_EQ(back.APIKey, config.APIKey);
  EXPECT_EQ(back.Model, config.Model);
  EXPECT_EQ(back.Effort, config.Effort);
  EXPECT_EQ(back.Tools, config.Tools);
  EXPECT_EQ(back.Computer, config.Computer);
}

TEST_F(ConfigFile, SaveIsOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; the Windows access list is checked by PrivateDirectoriesWindows";
#else
  ASSERT_TRUE(saveConfig(defaultConfig()).ok());
  using fs::perms;
  // Masking with perms::all leaves the read, write and execute bits alone in the comparison, so a
  // set-group-ID bit inherited from the parent directory cannot fail the test.
  EXPECT_EQ(fs::status(home.path() / ".tolvo").permissions() & perms::all, perms::owner_all);
  EXPECT_EQ(fs::status(home.path() / ".tolvo" / "config.json").permissions() & perms::all,
            perms::owner_read | perms::owner_write);
#endif
}

// A directory made by hand, or by an earlier version, may be open to others.
TEST_F(ConfigFile, SaveMakesAnExistingSettingsDirectoryOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; the Windows access list is checked by PrivateDirectoriesWindows";
#else
  using fs::perms;
  fs::create_directory(home.path() / ".tolvo");
  // The mode is set in a step of its own because create_directory is subject to the process's
  // umask and might already have produced a closed directory, which would prove nothing.
  fs::permissions(home.path() / ".tolvo", static_cast<perms>(0755));
  ASSERT_TRUE(saveConfig(defaultConfig()).ok());
  EXPECT_EQ(fs::status(home.path() / ".tolvo").permissions() & perms::all, perms::owner_all);
#endif
}

// Dotfile managers keep the settings file elsewhere and link it in: a save
// replaces the file the links lead to, whole, and the links stay.
TEST_F(ConfigFile, SaveThroughLinksReplacesTheirTargetAndKeepsThem) {
  // The chain runs from config.json to middle.json, both in the settings directory, and on to
  // settings.json in another temporary directory. A save that followed just one link would replace
  // middle.json with a regular file.
  const test::TempDir dotfiles;
  const fs::path target = dotfiles.write("tolvo/settings.json", "{}");
  const fs::path link = home.path() / ".tolvo" / "config.json";
  const fs::path middle = home.path() / ".tolvo" / "middle.json";
  fs::create_directories(link.parent_path());
  std::error_code error;
  fs::create_symlink(target, middle, error);
  // Creating symbolic links can need a privilege, or a file system that supports them, so the
  // first failure skips the test instead of failing it.
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  fs::create_symlink("middle.json", link);  // a relative link to an absolute one

  Config config = defaultConfig();
  config.APIKey = "tv_linked";
  ASSERT_TRUE(saveConfig(config).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  // The text of the link is compared, not just where it leads: it has to stay relative, as it was
  // made.
  EXPECT_EQ(fs::read_symlink(link), "middle.json");
  EXPECT_TRUE(fs::is_symlink(middle));
  EXPECT_EQ(test::readFile(target), encodeConfig(config));
  EXPECT_EQ(loadConfig().APIKey, "tv_linked");
  int beside = 0;
  // The target's directory held one file to begin with, so a count of one means the replacement
  // left nothing extra there.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target.parent_path())) ++beside;
  EXPECT_EQ(beside, 1) << "no temporary file left beside the target";
}

// A file-size limit makes the write itself fail midway, as a full disk would,
// even for root.
TEST_F(ConfigFile, FailedWriteKeepsThePreviousFileAndSaysWhy) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file-size limit (setrlimit), which Windows does not have";
#else
  Config config = defaultConfig();
  config.APIKey = "tv_first";
  ASSERT_TRUE(saveConfig(config).ok());
  const std::string before = home.read(".tolvo/config.json");

  // This runs in the child process of EXPECT_EXIT, so the size limit and the ignored signal end
  // with that process and don't reach later tests. Expectations failing in the child would not be
  // counted by the parent, so the three findings are folded into the exit code: 0 if all hold,
  // otherwise 1.
  const auto saveUnderASizeLimit = [&] {
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error instead, and that is the path under test.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 64 bytes. The 4096-character key makes the encoded settings far
    // longer, so they cannot be written in full.
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    Config bigger = defaultConfig();
    bigger.APIKey = std::string(4096, 'k');
    const Status failed = saveConfig(bigger);
    const bool reported = !failed.ok() && failed.error().message.find("config.json") != std::string::npos;
    const bool kept = home.read(".tolvo/config.json") == before;
    int leftovers = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.path() / ".tolvo")) ++leftovers;
    std::exit(reported && kept && leftovers == 1 ? 0 : 1);
  };
  EXPECT_EXIT(saveUnderASizeLimit(), ::testing::ExitedWithCode(0), "");
#endif
}

// With a regular file named .tolvo, the settings directory cannot be created. The save has to
// report that and leave the file as it was, not clear it out of the way.
TEST_F(ConfigFile, FailedSaveOfADirectoryBlockedByAFile) {
  home.write(".tolvo", "a regular file where the directory belongs");
  const Status failed = saveConfig(defaultConfig());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(home.read(".tolvo"), "a regular file where the directory belongs");
}

TEST_F(ConfigFile, SaveOverAnExistingFileReplacesItWhole) {
  // The old text is valid JSON but longer than the new one, so writing over it without cutting it
  // off would leave a tail of the old content behind.
  writeConfig(std::string(4096, ' ') + "{}");
  ASSERT_TRUE(saveConfig(defaultConfig()).ok());
  EXPECT_EQ(home.read(".tolvo/config.json"), encodeConfig(defaultConfig()));
  // No temporary files left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.path() / ".tolvo")) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(ConfigFile, SaveKeepsEveryOtherMemberExactlyAsWritten) {
  writeConfig(
      "{\n"
      "  \"mcpServers\": {\"files\": {\"command\": \"srv\",\n      \"args\": [\"-v\", 1.50, null]}},\n"
      "  \"Model\": \"old\",\n"
      "  \"contextWindow\": 128000,\n"
      "  \"note\" : \"caf\\u00e9 <\",\n"
      "  \"transcripts\": true\n"
      "}\n");
  Config config = loadConfig();
  EXPECT_EQ(config.Model, "old") << "keys are read in any letter case";
  config.Model = "new";  // as /model does
  ASSERT_TRUE(saveConfig(config).ok());
  const std::string kept =
      ",\n"
      "  \"mcpServers\": {\"files\": {\"command\": \"srv\",\n      \"args\": [\"-v\", 1.50, null]}},\n"
      "  \"contextWindow\": 128000,\n"
      "  \"note\": \"caf\\u00e9 <\",\n"
      "  \"transcripts\": true\n"
      "}\n";
  const std::string saved = home.read(".tolvo/config.json");
  EXPECT_EQ(saved,
            "{\n"
            "  \"base_url\": \"" +
                std::string(build::defaultBaseURL) +
                "\",\n"
                "  \"api_key\": \"\",\n"
                "  \"model\": \"new\",\n"
                "  \"effort\": \"\",\n"
                "  \"tools\": true,\n"
                "  \"computer\": true" +
                kept);

  const Config again = loadConfig();
  EXPECT_EQ(again.Model, "new");
  // Saving the loaded result again must reproduce it byte for byte; otherwise repeated saves could
  // duplicate or shift the kept members.
  ASSERT_TRUE(saveConfig(again).ok());
  EXPECT_EQ(home.read(".tolvo/config.json"), saved) << "a second save changes nothing";
}

TEST_F(ConfigFile, AMemberAddedByHandWhileTheSessionRunsSurvivesTheNextSave) {
  writeConfig(R"({"model": "m"})");
  Config config = loadConfig();
  // The Config was loaded before this member existed, so its Others cannot hold it. The member
  // survives only if saveConfig reads the file again at the time of the save.
  writeConfig(R"({"model": "m", "streamIdleSeconds": 90})");
  config.Effort = "low";
  ASSERT_TRUE(saveConfig(config).ok());
  const std::string saved = home.read(".tolvo/config.json");
  EXPECT_TRUE(saved.ends_with("  \"computer\": true,\n  \"streamIdleSeconds\": 90\n}\n")) << saved;
  EXPECT_EQ(loadConfig().Effort, "low");
}

// The member is matched in any letter case, and the replacement keeps the file's spelling and
// place: SHOWTHINKING stays first among the extras with its value now false. The member byHand,
// written after the load, survives too. Where the file has no such member, the name is written as
// the caller spelled it.
TEST_F(ConfigFile, ASettingSavedByACommandReplacesItsMemberAndKeepsTheRest) {
  writeConfig(R"({"model": "m", "SHOWTHINKING": true, "note": 1})");
  Config config = loadConfig();
  writeConfig(R"({"model": "m", "SHOWTHINKING": true, "note": 1, "byHand": 2})");
  ASSERT_TRUE(keepSetting(config, switchSetting("showThinking", false)).ok());
  EXPECT_FALSE(showThinking(config)) << "in force for the session at once";
  const std::string saved = home.read(".tolvo/config.json");
  EXPECT_TRUE(saved.ends_with("  \"SHOWTHINKING\": false,\n  \"note\": 1,\n  \"byHand\": 2\n}\n")) << saved;
  EXPECT_FALSE(showThinking(loadConfig()));

  writeConfig(R"({"model": "m"})");
  config = loadConfig();
  ASSERT_TRUE(keepSetting(config, switchSetting("showThinking", true)).ok());
  EXPECT_TRUE(home.read(".tolvo/config.json").ends_with("  \"showThinking\": true\n}\n"))
      << "a member the file lacked is added at its end";
}

// Only the JSON literal false hides the thinking. The text "false", the number 0 and null all
// leave it shown, unlike "tools" and "computer", where null means off.
TEST(ConfigParse, ShowThinkingIsOffOnlyWhenFalse) {
  const std::pair<const char*, bool> cases[] = {
      {R"({})", true},
      {R"({"showThinking": true})", true},
      {R"({"showThinking": false})", false},
      {R"({"showthinking": false})", false},
      {R"({"showThinking": "false"})", true},
      {R"({"showThinking": 0})", true},
      {R"({"showThinking": null})", true},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(showThinking(parseConfig(text)), shown) << text;
}

TEST_F(ConfigFile, AFileThatIsNoObjectIsReplacedByTheSixKeys) {
  // In turn: an object cut short, a list, a bare string, an object behind a byte-order mark, and
  // empty text. None is read as an object, so nothing is carried over, not even the "extra" member
  // that a person could still make out in two of them.
  const char* broken[] = {"{\"model\": \"m\", \"extra\": ", "[1, 2]", "\"text\"", "\xEF\xBB\xBF{\"extra\": 1}", ""};
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    writeConfig(text);
    Config config = loadConfig();
    EXPECT_TRUE(config.Others.empty());
    config.Model = "m2";
    ASSERT_TRUE(saveConfig(config).ok());
    EXPECT_EQ(home.read(".tolvo/config.json"), encodeConfig(config));
    EXPECT_EQ(home.read(".tolvo/config.json").find("extra"), std::string::npos);
  }
}

TEST(ConfigParse, OtherMembersAreReadByNameInAnyCase) {
  const Config config = parseConfig(
      R"({"model": "m", "contextWindow": 64000, "mcpServers": {"a": {"command": "x"}}, "transcripts": false})");
  // Four members are given, but "model" belongs to the six keys and goes into its own field, which
  // leaves three here, in the order of the text.
  ASSERT_EQ(config.Others.size(), 3u);
  EXPECT_EQ(config.Others[0].Name, "contextWindow");

  const auto window = extraSetting(config, "CONTEXTWINDOW");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->kind, json::scannedKind::number);
  EXPECT_EQ(json::decodeNumber(window->text), 64000);
  const auto servers = extraSetting(config, "mcpServers");
  ASSERT_TRUE(servers);
  EXPECT_EQ(servers->kind, json::scannedKind::object);
  EXPECT_EQ(servers->text, R"({"a": {"command": "x"}})");
  EXPECT_FALSE(extraSetting(config, "model")) << "the six keys are not extras";
  EXPECT_FALSE(extraSetting(config, "missing"));
}

// Each setting is decided by itself. In the first block the model comes from the environment (m1
// over m2 and from-file), the base URL from the options, and the key from the file, since no other
// source gives one.
TEST_F(ConfigFile, SettingsPrecedenceIsEnvironmentThenOptionsThenFile) {
  writeConfig(R"({"model": "from-file", "api_key": "file-key", "base_url": "http://file/v1"})");
  commandOptions options;
  options.model = "m2";
  options.base = "http://option/v1";
  {
    // Variables given as nullopt are removed for the block, so values set in the environment of
    // whoever runs the tests cannot change the outcome.
    test::ScopedEnv vars{{{"TOLVO_MODEL", "m1"}, {"TOLVO_API_KEY", std::nullopt}, {"TOLVO_BASE_URL", std::nullopt}}};
    const Config config = mergeSettings(options);
    EXPECT_EQ(config.Model, "m1");
    EXPECT_EQ(config.BaseURL, "http://option/v1");
    EXPECT_EQ(config.APIKey, "file-key");
  }
  {
    test::ScopedEnv vars{{{"TOLVO_MODEL", ""}, {"TOLVO_API_KEY", "env-key"}, {"TOLVO_BASE_URL", std::nullopt}}};
    const Config config = mergeSettings(options);
    EXPECT_EQ(config.Model, "m2") << "an empty variable counts as unset";
    EXPECT_EQ(config.APIKey, "env-key");
  }
}

}  // namespace
}  // namespace tolvo

namespace tolvo {
namespace {

// A save lays only the command's change over the file's own values: what
// came for one run (a key or base URL from the environment or the command
// line, already in the running settings) is never written.
TEST_F(ConfigFile, ASaveWritesOnlyTheChangeOverTheFilesOwnValues) {
  writeConfig(R"({"base_url": "http://saved/v1", "api_key": "tv_saved", "model": "m", "sandbox": "off"})");
  Config running = loadConfig();
  running.APIKey = "tv_for_this_run";
  running.BaseURL = "http://this-run/v1";
  const struct {
    settingChange change;
    std::string_view expectLine;
  } cases[] = {
      {textSetting("model", "m2"), R"("model": "m2")"},     {textSetting("effort", "high"), R"("effort": "high")"},
      {switchSetting("tools", false), R"("tools": false)"}, {switchSetting("computer", false), R"("computer": false)"},
      {textSetting("sandbox", "on"), R"("sandbox": "on")"}, {switchSetting("Thinking", true), R"("Thinking": true)"},
  };
  // The rows share one file and one running Config, so their changes add up. That is why the
  // checks after the loop can expect the results of several rows at once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change.key);
    ASSERT_TRUE(keepSetting(running, c.change).ok());
    const std::string saved = home.read(".tolvo/config.json");
    EXPECT_NE(saved.find(c.expectLine), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("api_key": "tv_saved")"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("base_url": "http://saved/v1")"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("this-run"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("tv_for_this_run"), std::string::npos) << saved;
  }
  EXPECT_EQ(running.APIKey, "tv_for_this_run") << "the running settings keep what this run was given";
  EXPECT_EQ(running.Model, "m2");
  EXPECT_FALSE(running.Tools);
  // An extra setting is held as JSON text, so the string on is compared with its quotes included.
  EXPECT_EQ(extraSetting(running, "sandbox")->text, R"("on")");
  EXPECT_EQ(extraSetting(running, "thinking")->text, "true");
  const Config back = loadConfig();
  EXPECT_EQ(back.Model, "m2");
  EXPECT_EQ(back.Effort, "high");
  EXPECT_FALSE(back.Computer);
  ASSERT_EQ(back.Others.size(), 2u) << "a member of the file is replaced, a new one joins: no twin";
  EXPECT_EQ(back.Others[0].Name, "sandbox");
  EXPECT_EQ(back.Others[1].Value, "true");
}

// With no file to lay the change over, the save starts from defaultConfig and writes all six keys,
// not just the one that was changed.
TEST_F(ConfigFile, ASaveWithoutAFileStartsFromTheDefaults) {
  ASSERT_TRUE(saveSettings({textSetting("api_key", "tv_new")}).ok());
  Config expected = defaultConfig();
  expected.APIKey = "tv_new";
  EXPECT_EQ(home.read(".tolvo/config.json"), encodeConfig(expected));
}

// A file whose six keys are unusable still keeps its other members when one
// setting is saved.
TEST_F(ConfigFile, ASaveOverAFileWithAWrongKindKeepsItsOtherMembers) {
  // The wrong kind of "tools" sends the six keys back to their defaults, yet the text is still a
  // JSON object, so its other members can be kept. Text that is no object at all loses everything.
  writeConfig(R"({"tools": "no", "mcpServers": {}})");
  ASSERT_TRUE(saveSettings({textSetting("model", "m")}).ok());
  const Config back = loadConfig();
  EXPECT_EQ(back.Model, "m");
  ASSERT_EQ(back.Others.size(), 1u);
  EXPECT_EQ(back.Others[0].Name, "mcpServers");
}

}  // namespace
}  // namespace tolvo
