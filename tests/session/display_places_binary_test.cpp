// The places where the program itself prints what the service sent, run as
// the real binary against a scripted service, with every hostile text at
// once: `tolvo models` (to a pipe, too), the errors of `tolvo -p` on standard
// error, the reply of `tolvo -p` and the messages of `tolvo setup`.
#include <gtest/gtest.h>

#include <functional>

#include "support/hostile_text.h"
#include "support/mock_service.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/terminal_screen.h"
#include "terminal/visible_text.h"
#include "util/json_writer.h"

namespace tolvo {
namespace {

// A JSON string holding `text` (escaped as the service would).
std::string jsonString(const std::string& text) {
  std::string out;
  json::Writer(out).string(text);
  return out;
}

// Goes through jsonString, which adds the quotes and escapes the text, so a message holding a
// quote or a control byte cannot end the JSON early. The message a"b becomes
// {"error":{"message":"a\"b"}}.
std::string errorBody(const std::string& message) { return R"({"error":{"message":)" + jsonString(message) + "}}"; }

// Every hostile text, broken bytes included, for bodies that are not JSON.
std::string rawPayload() {
  // Takes all the texts, unlike jsonSafeTexts, so the result may hold bytes that are not UTF-8 and
  // must not be put into a JSON body.
  std::string payload;
  for (const test::hostileText& h : test::hostileTexts()) payload += h.text + " | ";
  // The closing word stands behind the last text, so an expectation built from the whole payload
  // also fails when the tail is lost.
  return payload + "end";
}

// One row of the table: script prepares the service, args and input run the program, and out and
// err give the pieces each stream must contain. The expectations are functions, so they are worked
// out when the test asks for them and not when the table is built.
struct servicePlace {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  // Called before the program starts, because the answer must be in place when the first request
  // comes in.
  std::function<void(test::mockService&)> script;
  // What standard output and standard error must hold.
  std::function<std::vector<std::string>()> out;
  // An empty list means more here than it does for out: the test then demands that standard error
  // is completely empty.
  std::function<std::vector<std::string>()> err;
};

// Leaves out the texts with broken bytes, since a JSON body has to be valid UTF-8. The models row
// calls this both for the answer and for the expected lines, so both sides hold the same ids in
// the same order.
std::vector<std::string> jsonSafeTexts() {
  std::vector<std::string> texts;
  for (const test::hostileText& h : test::hostileTexts())
    if (h.validUtf8) texts.push_back(h.text);
  return texts;
}

// The table is a local static, built on the first call and alive until the program ends. The
// returned reference therefore stays valid, and the order in which globals are initialised does
// not matter.
const std::vector<servicePlace>& places() {
  static const std::vector<servicePlace> table{
      {"ModelIdsToAPipe",
       {"models"},
       "",
       [](test::mockService& service) {
         service.serve("GET", "/models", test::answer(200, test::modelsBody(jsonSafeTexts())));
       },
       [] {
         // One joined string instead of one piece per id: the search then also fails on a changed
         // order or on an extra line between two ids.
         std::string lines;
         for (const std::string& id : jsonSafeTexts()) lines += visibleLine(id) + "\n";
         return std::vector{lines};
       },
       [] { return std::vector<std::string>{}; }},
      {"ModelsErrorLine",
       {"models"},
       "",
       [](test::mockService& service) {
         service.serve("GET", "/models", test::answer(401, errorBody(test::hostilePayload())));
       },
       [] { return std::vector<std::string>{}; },
       [] {
         // The newline at the end is part of the expected piece, so nothing may follow the message
         // on its line.
         return std::vector{"Tolvo rejected the API key (401). Run /key or `tolvo setup`. " +
                            visibleLine(test::hostilePayload()) + "\n"};
       }},
      {"OneShotErrorInTheStream",
       {"-q", "-p", "hi"},
       "",
       [](test::mockService& service) {
         // The error arrives as an event inside the stream, not as an HTTP status, so the expected
         // line has no "Tolvo returned" in front.
         service.queueChat(test::eventStream({test::chunk::error(test::hostilePayload())}));
       },
       [] { return std::vector<std::string>{}; },
       [] { return std::vector{visibleLine(test::hostilePayload()) + "\n"}; }},
      {"OneShotHttpErrorMessage",
       {"-q", "-p", "hi"},
       "",
       [](test::mockService& service) { service.queueChat(test::answer(500, errorBody(test::hostilePayload()))); },
       [] { return std::vector<std::string>{}; },
       [] { return std::vector{"Tolvo returned 500: " + visibleLine(test::hostilePayload()) + "\n"}; }},
      {"OneShotErrorBodyThatIsNotJson",
       {"-q", "-p", "hi"},
       "",
       [](test::mockService& service) { service.queueChat(test::answer(502, rawPayload(), "text/plain")); },
       [] { return std::vector<std::string>{}; },
       [] { return std::vector{"Tolvo returned 502: " + visibleLine(rawPayload()) + "\n"}; }},
      {"OneShotReply",
       {"-q", "-p", "hi"},
       "",
       [](test::mockService& service) { service.queueChat(test::textReply(test::hostilePayload())); },
       [] {
         // Fragments, not one visibleLine of the whole payload. Each keeps ordinary text next to
         // the control sign, which shows that the control was turned into something visible and
         // that its neighbours survived: a carriage return between safe and EVIL has to read
         // safe␍EVIL.
         return std::vector<std::string>{"c␛]52;c;ZXZpbA==␛\\", "x<U+009B>2J", "safe␍EVIL", "rm -rf /␈␈␈␈ls", "d␡␇"};
       },
       [] { return std::vector<std::string>{}; }},
      {"SetupMessage",
       {"setup"},
       "\n\n",
       [](test::mockService& service) {
         // The same 401 answer as in ModelsErrorLine, but setup reports it on standard output, so
         // the text is expected in out and standard error has to stay empty.
         service.serve("GET", "/models", test::answer(401, errorBody(test::hostilePayload())));
       },
       [] {
         return std::vector{
             "Saved, but the model list did not answer: Tolvo rejected the API key (401). Run /key or "
             "`tolvo setup`. " +
             visibleLine(test::hostilePayload()) + "\n"};
       },
       [] { return std::vector<std::string>{}; }},
  };
  return table;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// servicePlace. Failure messages then show the name of the row and not a dump of its bytes.
void PrintTo(const servicePlace& place, std::ostream* os) { *os << place.name; }

class ServiceText : public ::testing::TestWithParam<servicePlace> {
 protected:
  test::TempDir home;
  test::mockService service;
};

TEST_P(ServiceText, ReachesTheUserHarmlessAndWhole) {
  const servicePlace& place = GetParam();
  // The error rows expect the payload whole. If a new hostile text pushed it to 400 bytes, they
  // would fail with a confusing difference, so the test stops here with the reason.
  ASSERT_LT(test::hostilePayload().size(), 400u) << "error details are cut after 400 bytes";
  ASSERT_LT(rawPayload().size(), 400u);
  place.script(service);
  test::ProgramRun run;
  run.args = place.args;
  run.env = test::cleanEnv(home.str());
  // Set after cleanEnv so that these values win. Address, key and model all come from the
  // environment, so the empty home needs no config file.
  run.env["TOLVO_BASE_URL"] = service.baseURL();
  run.env["TOLVO_API_KEY"] = "tv_key";
  run.env["TOLVO_MODEL"] = "m";
  run.stdinText = place.input;
  run.workingDir = home.str();
  const test::ProgramResult result = test::runTolvo(run);
  ASSERT_FALSE(result.timedOut);

  // Holds for both streams in each row, whatever text the row expects: the empty string is the
  // result for output without a foreign control.
  EXPECT_EQ(test::foreignControl(result.out), "") << result.out;
  EXPECT_EQ(test::foreignControl(result.err), "") << result.err;
  for (const std::string& shown : place.out()) EXPECT_NE(result.out.find(shown), std::string::npos) << result.out;
  for (const std::string& shown : place.err()) EXPECT_NE(result.err.find(shown), std::string::npos) << result.err;
  // With an empty list the loop above checks nothing, so the silence of standard error needs its
  // own check.
  if (place.err().empty()) {
    EXPECT_EQ(result.err, "");
  }
}

// The name of the row becomes part of the test name. GoogleTest accepts letters, digits and
// underscores there and wants no duplicates, so a new row must be named accordingly.
INSTANTIATE_TEST_SUITE_P(DisplayRule, ServiceText, ::testing::ValuesIn(places()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tolvo
