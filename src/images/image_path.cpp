/*
 * Tidies typed paths and takes their last element, working on filesystem paths between UTF-8
 * conversions.
 */
#include "images/image_path.h"

#include <filesystem>

#include "util/paths.h"
#include "util/strings.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

// Drops trailing separators that do not belong to a root ("a/b/" → "a/b").
fs::path withoutTrailingSeparators(fs::path path) {
  while (!path.empty() && !path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

std::string trimPath(std::string_view typed) {
  std::string_view text = trimSpace(typed);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = trimSpace(text.substr(1, text.size() - 2));
  // Normalising keeps a trailing separator: "a/./b/" becomes "a/b/", and only the second step
  // makes it "a/b".
  const fs::path cleaned = withoutTrailingSeparators(pathFromUtf8(text).lexically_normal());
  return cleaned.empty() ? "." : utf8FromPath(cleaned);
}

std::string baseName(std::string_view text) {
  const fs::path path = withoutTrailingSeparators(pathFromUtf8(text));
  if (path.empty()) return ".";
  // Only a root such as "/" still lacks a filename here.
  if (!path.has_filename()) return utf8FromPath(path);
  return utf8FromPath(path.filename());
}

}  // namespace tolvo
