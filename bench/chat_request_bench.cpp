// Encoding the chat request of a conversation that carries 20 screenshots or
// attached images as 500 KB data URLs: the whole list is sent with every
// request of the session, so this runs before each one.
#include <benchmark/benchmark.h>

#include <random>

#include "api/chat_request.h"

namespace {

using namespace tolvo;

std::string dataURL(std::size_t size, unsigned seed) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(seed);
  std::string url = "data:image/jpeg;base64,";
  while (url.size() < size) url.push_back(alphabet[random() % 64]);
  return url;
}

void BM_EncodeImageConversation(benchmark::State& state) {
  Config config;
  config.Model = "tolvo-large";
  std::vector<Message> conversation = {Message{"system", "You are Tolvo Code.", {}, {}, "", ""}};
  for (unsigned i = 0; i < 20; ++i) {
    conversation.push_back(
        Message{"user", "Screenshot after computer_screenshot.", {dataURL(500 * 1000, i)}, {}, "", ""});
    conversation.push_back(Message{"assistant", "I see the editor; clicking Save.", {}, {}, "", ""});
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string body = encodeChatRequest(config, conversation, {});
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeImageConversation)->Unit(benchmark::kMillisecond);

}  // namespace
