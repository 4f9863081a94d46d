// Heap bytes that tool arguments cost while they are decoded and read, per
// byte of argument text, for 20 MB of arguments in three shapes. Every
// allocation of the process is counted, so the figures are exact.
//   tolvo_args_memory
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "core/tool_args.h"

namespace {

// live sums the requested sizes of blocks not yet freed, headers left out; peak is its highest
// value since peakOf last reset it.
std::atomic<std::size_t> live{0}, peak{0};

// Each block carries its size in front of it.
constexpr std::size_t header = alignof(std::max_align_t);

// The size is stored because plain delete passes only a pointer. The header's length equals the
// strictest basic alignment, so the address handed out stays suitably aligned.
void* allocate(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + header));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::size_t now = live += size;
  // A failed exchange reloads seen with the current peak, so the loop ends once this total is
  // stored or another thread has recorded one at least as high.
  for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return block + header;
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - header;
  live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

// The most heap bytes `work` held at once beyond what was live before it.
std::size_t peakOf(const std::function<void()>& work) {
  // Resetting the peak drops earlier highs: with 20 MB live before and 50 MB at the top, the
  // result is 30 MB. Memory that the work keeps is counted too.
  const std::size_t before = live;
  peak = before;
  work();
  return peak - before;
}

constexpr std::size_t targetBytes = 20'000'000;

std::string smallNumbers() {
  std::string text = R"({"values":[)";
  // An element takes two bytes, so 9,999,995 of them after the 11-byte opening reach 20,000,001.
  // The last comma then becomes the closing bracket.
  for (int i = 0; text.size() < targetBytes; ++i) text += std::to_string(i % 10) + ",";
  text.back() = ']';
  return text + "}";
}

std::string longString() {
  std::string text = R"({"content":")";
  text.append(targetBytes, 'x');
  return text + "\"}";
}

std::string manyMembers() {
  std::string text = "{";
  for (int i = 0; text.size() < targetBytes; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i % 10) + ",";
  text.back() = '}';
  return text;
}

void report(const char* shape, const std::string& text, const char* name) {
  const double size = static_cast<double>(text.size());
  std::printf("%s (%.1f MB of arguments), heap bytes per argument byte at the peak:\n", shape, size / 1e6);
  std::optional<tolvo::toolArgs> args;
  const auto line = [&](const char* what, const std::function<void()>& work) {
    std::printf("  %-16s %6.2f\n", what, static_cast<double>(peakOf(work)) / size);
  };
  // Decoding comes first because the other rows read args. The decoded object stays live through
  // them, so their figures show only what a read adds on top.
  line("decode", [&] { args.emplace(tolvo::toolArgs::decode(text).value()); });
  line("stringArg", [&] { (void)tolvo::stringArg(*args, name); });
  line("stringListArg", [&] { (void)tolvo::stringListArg(*args, name); });
  line("intArg", [&] { (void)tolvo::intArg(*args, name, 0); });
  line("floatArg", [&] { (void)tolvo::floatArg(*args, name, 0); });
  line("objectArg", [&] { (void)tolvo::objectArg(*args, name); });
  line("missing member", [&] { (void)tolvo::stringArg(*args, "absent"); });
}

}  // namespace

// These forms are replaced together: a pointer from allocate lies past the start of its malloc
// block, so it must come back through release.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

int main() {
  report("small numbers in one list", smallNumbers(), "values");
  report("one long string", longString(), "content");
  report("many small members", manyMembers(), "k1");
  return 0;
}
