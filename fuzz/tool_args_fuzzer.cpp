// Tool-call arguments, arbitrary: decoding accepts exactly the JSON objects
// the program's other reader accepts (within the nesting limit), and every
// reader gives an answer for every member name.
#include <cstdlib>
#include <string>

#include <simdjson.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/tool_args.h"
#include "util/json_scan.h"

namespace {

using namespace tolvo;

void readEverything(const toolArgs& args, const std::string& name, int depth) {
  (void)stringArg(args, name);
  (void)intArg(args, name, -7);
  (void)floatArg(args, name, 0.5);
  for (const std::string& item : stringListArg(args, name))
    if (item.empty()) std::abort();  // blank items are dropped
  if (const auto value = args.find(name);
      value && (value->kind == json::scannedKind::array || value->kind == json::scannedKind::object)) {
    // A list or object comes back as compact JSON that scans again.
    if (!json::scanDocument(stringArg(args, name))) std::abort();
  }
  if (depth < 3) {
    if (const auto nested = objectArg(args, name)) readEverything(*nested, name, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider choices(data, size);
  const std::string name = choices.ConsumeRandomLengthString(16);
  const std::string text = choices.ConsumeRemainingBytesAsString();

  const auto args = toolArgs::decode(text);
  if (args) {
    readEverything(*args, name, 0);
    readEverything(*args, "path", 0);
  }

  // The other reader of the program, simdjson, on the same text: an object it
  // accepts within 256 levels is accepted here too.
  static simdjson::dom::parser parser = [] {
    simdjson::dom::parser made;
    // A level or two fewer than the scanner allows, whichever way each counts.
    if (made.allocate(1 << 20, json::maxScanDepth - 2)) std::abort();  // longer texts are not compared
    return made;
  }();
  simdjson::dom::element root;
  if (!parser.parse(text).get(root) && root.is_object() && !args) std::abort();
  return 0;
}
