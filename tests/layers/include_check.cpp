/*
 * Finds the include directives in source text and reports those that break the floor plan.
 * `parseFloors` turns the plan's lines into numbered floors, and `includesOf` scans a source with
 * just enough C++ lexing to ignore comments and literals. The checker brings both together: its
 * pass over the files reports bad includes and records the good and bad ones as edges, and only
 * then can the cycle search walk them. Folder and file names are matched in lower case, so a
 * difference in letter case does not hide an include.
 */
#include "layers/include_check.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace layers {
namespace {

// The cast matters: passing a negative char, such as a byte of UTF-8 text, to std::isalnum is
// undefined.
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The source with every backslash-newline removed, and the line each
// remaining character stood on.
struct splicedSource {
  std::string text;
  // Parallel to `text`: lines[i] is the 1-based line of text[i], so both have to grow together.
  std::vector<int> lines;
};

splicedSource spliced(std::string_view source) {
  splicedSource out;
  int line = 1;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '\n') {
      ++i;
      ++line;
      continue;
    }
    // At the last character i + 1 equals the size, which substr accepts and answers with an empty
    // view.
    if (source[i] == '\\' && source.substr(i + 1, 2) == "\r\n") {
      i += 2;
      ++line;
      continue;
    }
    out.text.push_back(source[i]);
    out.lines.push_back(line);
    // Counted after the push, so a newline belongs to the line it ends.
    if (source[i] == '\n') ++line;
  }
  return out;
}

// Reads the directive that begins at `pos` (just after the "#"); returns
// where it ends, and adds it to `found` when it is an include.
std::size_t readDirective(const splicedSource& source, std::size_t pos, std::vector<includeDirective>& found) {
  const std::string& text = source.text;
  // Takes the line of the "#" itself, so a directive continued over several lines is reported
  // where it starts.
  const int line = source.lines[pos - 1];
  const auto skipBlanks = [&] {
    for (;;) {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
      // Block comments count as blanks here, even across lines; an unclosed one runs to the end of
      // the text.
      if (text.compare(pos, 2, "/*") != 0) return;
      const std::size_t end = text.find("*/", pos + 2);
      pos = end == std::string::npos ? text.size() : end + 2;
    }
  };
  skipBlanks();
  const std::size_t nameStart = pos;
  while (pos < text.size() && isIdentifierChar(text[pos])) ++pos;
  const std::string name = text.substr(nameStart, pos - nameStart);
  // Other directives stop after their name, and `includesOf` scans the rest as ordinary text.
  if (name != "include" && name != "include_next" && name != "import") return pos;
  skipBlanks();
  if (pos < text.size() && (text[pos] == '"' || text[pos] == '<')) {
    const char close = text[pos] == '"' ? '"' : '>';
    // Stopping at a newline as well keeps an unclosed name from swallowing the following line.
    const std::size_t end = text.find_first_of(std::string{close, '\n'}, pos + 1);
    if (end != std::string::npos && text[end] == close) {
      found.push_back({text.substr(pos + 1, end - pos - 1), close == '>', line});
      return end + 1;
    }
  }
  // The empty target is the mark by which `checkFile` reports such an include.
  found.push_back({"", false, line});  // computed by a macro, or malformed
  return pos;
}

// Where a raw string literal that begins with R" at `pos` (the quote) ends.
std::size_t rawStringEnd(const std::string& text, std::size_t quote) {
  const std::size_t open = text.find('(', quote + 1);
  if (open == std::string::npos) return text.size();
  // Whatever stands between the quote and the "(" has to come back before the closing quote:
  // R"ab(x)ab" ends at )ab", so quotes inside the literal do not end it.
  const std::string closing = ")" + text.substr(quote + 1, open - quote - 1) + "\"";
  const std::size_t end = text.find(closing, open + 1);
  return end == std::string::npos ? text.size() : end + closing.size();
}

// Where a quoted literal (string or character) that begins at `pos` ends.
std::size_t quotedEnd(const std::string& text, std::size_t pos) {
  const char quote = text[pos];
  for (++pos; pos < text.size() && text[pos] != quote && text[pos] != '\n'; ++pos)
    if (text[pos] == '\\') ++pos;
  // A backslash as the very last character carries `pos` past the end, hence the clamp.
  return std::min(pos + 1, text.size());
}

// "a/./b/../c" → "a/c"; backslashes count as slashes; ".." that climbs
// above the start stays in front ("../x").
std::string normalised(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  const auto flush = [&] {
    // "a/../../x" gives "../x": the first ".." removes "a", the second finds nothing to remove and
    // is kept. Empty parts are dropped, so a leading slash disappears as well.
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') flush();
    else part.push_back(c);
  }
  flush();
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : "/") + p;
  return joined;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// For "a/b/c.h" this is "a/b", while `folderOf` gives "a". Both are empty for a file directly in
// src/.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class checker {
 public:
  checker(const floorPlan& plan, const std::map<std::string, std::string>& sources) : plan_(plan), sources_(sources) {
    for (const auto& [path, text] : sources_) {
      if (const std::string folder = folderOf(path); !folder.empty()) folders_.insert(lowered(folder));
      byLowerName_[lowered(path)] = path;
    }
  }

  std::vector<std::string> run() {
    for (const auto& [folder, floor] : plan_.floors)
      if (!folders_.count(lowered(folder))) report("src/floors.txt names " + folder + ", which is no folder of src/");
    for (const auto& [path, text] : sources_) checkFile(path, text);
    // Needs the complete graph, so it has to follow the `checkFile` pass over all sources.
    for (const auto& [file, includes] : graph_) findCycle(file, {});
    return std::move(found_);
  }

 private:
  void report(std::string message) { found_.push_back(std::move(message)); }

  // The floor of a folder, by its name in any letter case; -1 for none.
  int floorOf(const std::string& folder) const {
    for (const auto& [name, floor] : plan_.floors)
      if (lowered(name) == lowered(folder)) return floor;
    return -1;
  }

  bool isGenerated(const std::string& folder) const {
    return std::any_of(plan_.generated.begin(), plan_.generated.end(),
                       [&](const std::string& name) { return lowered(name) == lowered(folder); });
  }

  // The source an include names, below src/ ("../x" when it leads out):
  // for quotes the including file's own folder first, as the compiler
  // looks; then src/, which is on the include path.
  std::string resolve(const std::string& file, const includeDirective& include) const {
    if (!include.angled) {
      // For a file directly in src/ the directory is empty and the joined path starts with a
      // slash, which `normalised` drops. A quoted "b.h" in "ui/a.h" becomes "ui/b.h" if that
      // source exists, otherwise "b.h".
      const std::string besideFile = normalised(directoryOf(file) + "/" + include.target);
      if (byLowerName_.count(lowered(besideFile))) return besideFile;
    }
    return normalised(include.target);
  }

  void checkFile(const std::string& file, const std::string& text) {
    const std::string folder = folderOf(file);
    const int own = floorOf(folder);
    // Without a floor there is nothing to compare, so the file's includes are skipped. Files
    // directly in src/ have no folder and go on.
    if (!folder.empty() && own < 0) {
      report("src/" + file + ": the folder " + folder + " has no floor in src/floors.txt");
      return;
    }
    std::vector<std::string>& edges = graph_[file];
    for (const includeDirective& include : includesOf(text)) {
      const std::string where = "src/" + file + ":" + std::to_string(include.line) + ": ";
      if (include.target.empty()) {
        report(where + "an include the check cannot follow (computed by a macro)");
        continue;
      }
      const std::string target = resolve(file, include);
      // Normalising leaves ".." only at the front, so looking at the start is enough.
      if (target == ".." || target.starts_with("../")) {
        report(where + "includes " + include.target + ", which leads out of src/");
        continue;
      }
      const std::string targetFolder = folderOf(target);
      if (targetFolder.empty() || isGenerated(targetFolder)) continue;  // build_config.h, embedded/...
      const int floor = floorOf(targetFolder);
      if (floor < 0) {
        // Angle brackets name system and library headers (<sys/stat.h>,
        // <curl/curl.h>) unless the folder is one of src/.
        if (include.angled && !folders_.count(lowered(targetFolder))) continue;
        report(where + "includes " + include.target + ", but the folder " + targetFolder +
               " has no floor in src/floors.txt");
        continue;
      }
      // The edge is added before the floors are compared, so includes within one folder take part
      // in the cycle search too. The stored spelling is used because the graph's keys are spelled
      // that way.
      if (const auto known = byLowerName_.find(lowered(target)); known != byLowerName_.end())
        edges.push_back(known->second);
      // A larger number is a lower floor. With plan lines "app", "ui", "base" numbered 0, 1, 2, ui
      // may include base (2 > 1) but not app (0 < 1). Files directly in src/ may include from all
      // floors.
      if (folder.empty() || lowered(targetFolder) == lowered(folder) || floor > own) continue;
      const std::string kind = floor == own ? "its own floor" : "a higher floor";
      report(where + "includes " + include.target + ", but " + folder + " may not include " + targetFolder + " (" +
             kind + ")");
    }
  }

  // Depth-first search for a file that includes itself through others.
  void findCycle(const std::string& file, std::vector<std::string> path) {
    if (done_.count(file)) return;
    // Only the part from the first sighting belongs to the cycle: reaching b again along a, b, c
    // reports "b → c → b" without a.
    if (const auto seen = std::find(path.begin(), path.end(), file); seen != path.end()) {
      std::string chain;
      for (auto it = seen; it != path.end(); ++it) chain += *it + " → ";
      report("include cycle: " + chain + file);
      return;
    }
    path.push_back(file);
    for (const std::string& next : graph_[file]) findCycle(next, path);
    // Marked only after its includes are searched. Marked earlier, a file met again on its own
    // path would return at the top and the cycle would go unreported.
    done_.insert(file);
  }

  const floorPlan& plan_;
  const std::map<std::string, std::string>& sources_;
  std::set<std::string> folders_;                   // lower case
  std::map<std::string, std::string> byLowerName_;  // lower case → as stored
  std::map<std::string, std::vector<std::string>> graph_;
  std::set<std::string> done_;
  std::vector<std::string> found_;
};

}  // namespace

floorPlan parseFloors(std::string_view text, std::vector<std::string>& problems) {
  floorPlan plan;
  std::istringstream lines{std::string(text)};
  std::string line;
  // Counts down from the top: the first line of folders is floor 0, and folders on the same line
  // share a floor.
  int floor = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    // Leaves the loop before the count goes up, so this line does not take a floor; nor do blank
    // lines or comments.
    if (word == "generated:") {
      while (words >> word) plan.generated.insert(word);
      continue;
    }
    do {
      // emplace keeps the first floor of a repeated name, and the later one is only reported.
      if (!plan.floors.emplace(word, floor).second) problems.push_back("src/floors.txt names " + word + " twice");
    } while (words >> word);
    ++floor;
  }
  if (plan.floors.empty()) problems.push_back("src/floors.txt names no floor");
  return plan;
}

std::vector<includeDirective> includesOf(std::string_view source) {
  const splicedSource spliced = layers::spliced(source);
  const std::string& text = spliced.text;
  std::vector<includeDirective> found;
  bool lineStart = true;  // only blanks and comments since the line began
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    if (c == '\n') {
      lineStart = true;
      ++pos;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos;
    } else if (text.compare(pos, 2, "//") == 0) {
      // Stops on the newline rather than after it, so the next round sees it and sets `lineStart`.
      pos = std::min(text.find('\n', pos), text.size());
    } else if (text.compare(pos, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", pos + 2);
      pos = end == std::string::npos ? text.size() : end + 2;
    } else if (c == '#' && lineStart) {
      pos = readDirective(spliced, pos + 1, found);
      lineStart = false;
    } else if (c == '"' && pos > 0 && text[pos - 1] == 'R') {
      // Skipped whole, so an #include written inside a raw string is not taken for a directive.
      pos = rawStringEnd(text, pos);
      lineStart = false;
    } else if (c == '"' || (c == '\'' && (pos == 0 || !isIdentifierChar(text[pos - 1])))) {
      pos = quotedEnd(text, pos);  // a ' after a digit separates digits (1'000)
      lineStart = false;
    } else {
      ++pos;
      lineStart = false;
    }
  }
  return found;
}

// Builds a new checker for each call, because run() moves its list of findings out and leaves its
// graph filled.
std::vector<std::string> violations(const floorPlan& plan, const std::map<std::string, std::string>& sources) {
  return checker(plan, sources).run();
}

}  // namespace layers
