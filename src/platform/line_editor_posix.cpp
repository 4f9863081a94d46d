// The prompt's editor on POSIX terminals, built on libedit. libedit never
// reads the terminal here: its character reader is replaced by one that asks
// the caller's source, so a read gives up whenever the caller's does.
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/line_editor.h"
#include "platform/terminal_restore_posix.h"
#include "util/control_characters.h"
#include "util/utf8.h"

namespace tolvo::platform {
namespace {

constexpr int historySize = 1000;
// A paste longer than this is cut: the rest of it is read and dropped.
constexpr std::size_t pasteLimit = 1 << 20;
constexpr std::wstring_view pasteEnd = L"\x1b[201~";
// Marks the escape sequences of the prompt for libedit, which gives them no
// room on the screen.
constexpr wchar_t promptIgnore = L'\1';

// libedit shows and measures wide characters through the C library's
// character type, which must be UTF-8 for it: the user's own when it is,
// otherwise the C locale's UTF-8 form. Only the character type changes;
// numbers and messages stay as they were.
bool useUtf8CharacterType() {
  const auto isUtf8 = [] { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; };
  if (std::setlocale(LC_CTYPE, "") && isUtf8()) return true;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") && isUtf8()) return true;
  std::setlocale(LC_CTYPE, "C");
  return false;
}

std::wstring wideFromUtf8(std::string_view text) {
  std::wstring wide;
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    wide.push_back(static_cast<wchar_t>(decoded.codePoint));
    pos += decoded.length;
  }
  return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
  std::string text;
  for (const wchar_t c : wide) utf8::append(text, static_cast<char32_t>(c));
  return text;
}

// The prompt with each escape sequence (ESC up to the letter that ends it)
// between two ignore marks.
std::wstring markedPrompt(std::string_view prompt) {
  std::wstring marked;
  bool inSequence = false;
  for (const wchar_t c : wideFromUtf8(prompt)) {
    if (c == L'\x1b' && !inSequence) {
      marked.push_back(promptIgnore);
      inSequence = true;
    }
    marked.push_back(c);
    if (inSequence && ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) {
      marked.push_back(promptIgnore);
      inSequence = false;
    }
  }
  if (inSequence) marked.push_back(promptIgnore);
  return marked;
}

// Whether the terminal, in its own line mode, holds an end of input (Ctrl+D
// on an empty line) before anything typed: it says there is something to
// read, yet no byte of it.
bool endOfInputWaiting() {
  struct termios modes {};
  if (::tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_lflag & ICANON) == 0) return false;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int bytes = 0;
  return ::poll(&input, 1, 0) == 1 && (input.revents & POLLIN) != 0 && ::ioctl(STDIN_FILENO, FIONREAD, &bytes) == 0 &&
         bytes == 0;
}

class libeditEditor final : public lineEditor {
 public:
  libeditEditor() {
    editor_ = el_init("tolvo", stdin, stdout, stderr);
    history_ = history_winit();
    HistEventW event;
    history_w(history_, &event, H_SETSIZE, historySize);
    history_w(history_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_SIGNAL, 0);
    el_wset(editor_, EL_HIST, history_w, history_);
    el_set(editor_, EL_GETCFN, &libeditEditor::nextKey);
    el_wset(editor_, EL_PROMPT_ESC, &libeditEditor::currentPrompt, promptIgnore);
    // The wide form: the narrow one keeps wide copies of the name and the
    // help that the library never frees.
    el_wset(editor_, EL_ADDFN, L"tolvo-paste", L"Take a bracketed paste as it is", &libeditEditor::paste);
    el_wset(editor_, EL_ADDFN, L"tolvo-end-or-delete", L"End the input on an empty line, else delete",
            &libeditEditor::endOrDelete);
    bindKeys();
  }

  ~libeditEditor() override {
    el_end(editor_);
    history_wend(history_);
  }

  libeditEditor(const libeditEditor&) = delete;
  libeditEditor& operator=(const libeditEditor&) = delete;

  std::optional<std::string> edit(std::string_view prompt, const byteSource& source) override {
    // A Ctrl+D typed while the terminal still edited lines itself (during a
    // turn) waits as its end of input, which only a read in that mode sees:
    // the source reads it so.
    if (endOfInputWaiting()) {
      std::optional<std::string> typed = source();
      if (!typed) return std::nullopt;
      pending_ += *typed;
    }
    prompt_ = markedPrompt(prompt);
    pasteOnShown_ = false;
    source_ = &source;
    int count = 0;
    const wchar_t* line = nullptr;
    {
      const pasteMode pasting;
      // The terminal gives keys as they come before the prompt shows, so
      // nothing typed right after it is taken by the terminal's own line
      // editing; libedit hands the terminal back when the read ends.
      el_set(editor_, EL_PREP_TERM, 1);
      line = el_wgets(editor_, &count);
    }
    source_ = nullptr;
    if (!line || count <= 0) return std::nullopt;
    std::wstring_view entry(line, static_cast<std::size_t>(count));
    if (entry.ends_with(L'\n')) entry.remove_suffix(1);
    return utf8FromWide(entry);
  }

  void remember(std::string_view entry) override {
    HistEventW event;
    history_w(history_, &event, H_ENTER, wideFromUtf8(entry).c_str());
  }

 private:
  // Bracketed paste is turned on once the prompt shows (by the first wait
  // for a key) and off again however the read ends, a signal that ends the
  // program included.
  class pasteMode {
   public:
    pasteMode() {
      struct termios modes {};
      if (::tcgetattr(STDIN_FILENO, &modes) == 0) restore_.emplace(modes, bracketedPasteOff);
    }
    ~pasteMode() { writeStream(stdStream::Out, bracketedPasteOff); }
    pasteMode(const pasteMode&) = delete;
    pasteMode& operator=(const pasteMode&) = delete;

   private:
    std::optional<terminalRestore> restore_;
  };

  static libeditEditor& of(EditLine* editor) {
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return *static_cast<libeditEditor*>(self);
  }

  // The keys libedit's emacs map lacks or binds otherwise, as terminals
  // send them.
  void bindKeys() {
    static constexpr const char* bindings[][2] = {
        {"^W", "ed-delete-prev-word"},     {"^U", "vi-kill-line-prev"},     {"\\e[A", "ed-prev-history"},
        {"\\eOA", "ed-prev-history"},      {"\\e[B", "ed-next-history"},    {"\\eOB", "ed-next-history"},
        {"\\e[C", "ed-next-char"},         {"\\eOC", "ed-next-char"},       {"\\e[D", "ed-prev-char"},
        {"\\eOD", "ed-prev-char"},         {"\\e[H", "ed-move-to-beg"},     {"\\eOH", "ed-move-to-beg"},
        {"\\e[1~", "ed-move-to-beg"},      {"\\e[7~", "ed-move-to-beg"},    {"\\e[F", "ed-move-to-end"},
        {"\\eOF", "ed-move-to-end"},       {"\\e[4~", "ed-move-to-end"},    {"\\e[8~", "ed-move-to-end"},
        {"\\e[3~", "ed-delete-next-char"}, {"\\e[1;5D", "ed-prev-word"},    {"\\e[1;3D", "ed-prev-word"},
        {"\\eb", "ed-prev-word"},          {"\\e[1;5C", "em-next-word"},    {"\\e[1;3C", "em-next-word"},
        {"\\ef", "em-next-word"},          {"\\ed", "em-delete-next-word"}, {"\\e^?", "ed-delete-prev-word"},
        {"\\e^H", "ed-delete-prev-word"},  {"\\e[200~", "tolvo-paste"},     {"^D", "tolvo-end-or-delete"},
    };
    for (const auto& [keys, action] : bindings) el_set(editor_, EL_BIND, keys, action, nullptr);
  }

  static wchar_t* currentPrompt(EditLine* editor) { return of(editor).prompt_.data(); }

  // One byte from the source, or nothing once it ended.
  std::optional<unsigned char> nextByte() {
    if (pending_.empty()) {
      std::optional<std::string> more;
      try {
        if (source_) more = (*source_)();
      } catch (...) {
        // Nothing may cross libedit's C frames: a failing source ends the read.
      }
      if (!more || more->empty()) return std::nullopt;
      pending_ = std::move(*more);
    }
    const auto byte = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return byte;
  }

  // libedit's character reader: one whole UTF-8 character; bytes that form
  // none are skipped. 1 with a character, -1 once the source ended.
  static int nextKey(EditLine* editor, wchar_t* key) {
    libeditEditor& self = of(editor);
    if (!self.pasteOnShown_) {
      writeStream(stdStream::Out, bracketedPasteOn);
      self.pasteOnShown_ = true;
    }
    std::string bytes;
    for (;;) {
      const std::optional<unsigned char> byte = self.nextByte();
      if (!byte) {
        *key = L'\0';
        return -1;
      }
      const bool continuation = (*byte & 0xC0) == 0x80;
      if (!continuation) bytes.clear();
      if (continuation && bytes.empty()) continue;
      bytes.push_back(static_cast<char>(*byte));
      if (utf8::completePrefix(bytes) != bytes.size()) continue;
      const utf8::Decoded decoded = utf8::decode(bytes, 0);
      bytes.clear();
      if (!decoded.valid) continue;
      *key = static_cast<wchar_t>(decoded.codePoint);
      return 1;
    }
  }

  // Ctrl+D: the end of the input on an empty line, as the terminal's own
  // line editing has it (and without showing a ^D), else the character
  // under the cursor goes.
  static unsigned char endOrDelete(EditLine* editor, int) {
    const LineInfoW* line = el_wline(editor);
    if (line->buffer == line->lastchar) return CC_EOF;
    if (line->cursor == line->lastchar) return CC_NORM;
    el_cursor(editor, 1);
    el_wdeletestr(editor, 1);
    return CC_REFRESH;
  }

  // Bound to the start of a bracketed paste: takes everything up to its end
  // into the line as text, line ends included, so that Enter inside it does
  // not send the line. Other control characters are dropped.
  static unsigned char paste(EditLine* editor, int) {
    std::wstring pasted;
    // The last characters read: they join the paste once they cannot be the
    // end mark.
    std::wstring tail;
    for (;;) {
      wchar_t c = 0;
      if (el_wgetc(editor, &c) != 1) return CC_EOF;
      tail.push_back(c);
      if (tail.size() > pasteEnd.size()) {
        if (pasted.size() < pasteLimit) pasted.push_back(tail.front());
        tail.erase(0, 1);
      }
      if (tail == pasteEnd) break;
    }
    std::wstring text;
    for (std::size_t i = 0; i < pasted.size(); ++i) {
      const wchar_t c = pasted[i];
      if (c == L'\r') {
        if (i + 1 < pasted.size() && pasted[i + 1] == L'\n') continue;
        text.push_back(L'\n');
      } else if (c == L'\n' || c == L'\t' || !isAsciiControl(static_cast<char32_t>(c))) {
        text.push_back(c);
      }
    }
    if (!text.empty()) el_winsertstr(editor, text.c_str());
    return CC_REFRESH;
  }

  EditLine* editor_ = nullptr;
  HistoryW* history_ = nullptr;
  std::wstring prompt_;
  const byteSource* source_ = nullptr;
  std::string pending_;  // bytes from the source not yet taken
  bool pasteOnShown_ = false;
};

}  // namespace

std::unique_ptr<lineEditor> openLineEditor() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return nullptr;
  // A terminal that cannot move its cursor (or one that edits lines itself,
  // such as an editor's shell window) says so as "dumb".
  if (const std::string term = getEnv("TERM"); term.empty() || term == "dumb") return nullptr;
  if (!useUtf8CharacterType()) return nullptr;
  return std::make_unique<libeditEditor>();
}

}  // namespace tolvo::platform
