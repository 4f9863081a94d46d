#pragma once
// Reading JSON with simdjson, under the program's conventions: member names
// match fields without regard to letter case (an exact match wins) and
// unknown members are ignored. Include this only where documents are read.
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "util/result.h"

namespace tolvo::json {

using DomElement = simdjson::dom::element;
using DomObject = simdjson::dom::object;

// ASCII letter case is ignored; other bytes must match exactly.
bool namesMatch(std::string_view a, std::string_view b);

// The member of `object` named `name`: an exact match if there is one,
// otherwise the last member whose name matches without regard to case.
std::optional<DomElement> findMember(DomObject object, std::string_view name);

// Parses `text` with a parser the caller keeps (so its buffers are reused);
// the element stays valid until the parser parses again.
Result<DomElement> parseDocument(simdjson::dom::parser& parser, std::string_view text);

// Typed reads of one member for record decoding. Each returns:
//   - true and leaves `out` alone when the member is absent;
//   - true and sets `out` to the zero value when the member is null;
//   - true and sets `out` when the member has the right kind;
//   - false when the member has another kind (the caller decides what that means).
bool readString(DomObject object, std::string_view name, std::string& out);
bool readBool(DomObject object, std::string_view name, bool& out);
bool readInt64(DomObject object, std::string_view name, long long& out);

}  // namespace tolvo::json
