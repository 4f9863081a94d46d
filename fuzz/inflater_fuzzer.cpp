// The inflater on arbitrary deflate streams against zlib, the reference:
// where zlib inflates a stream, the inflater gives the same bytes, whole and
// through a window pulled in pieces, and refuses one byte more or less;
// where zlib refuses it, so does the inflater, having given no byte zlib
// did not.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "images/inflater.h"

namespace {

using namespace tolvo;

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t inflatedLimit = std::size_t{1} << 20;

// zlib's bytes for the stream, at most inflatedLimit of them and as far as
// it got, and whether the stream ended there.
struct zlibVerdict {
  std::vector<std::uint8_t> bytes;
  bool ended = false;
  bool overLimit = false;
};

zlibVerdict zlibInflated(const std::vector<std::uint8_t>& stream) {
  zlibVerdict verdict;
  verdict.bytes.resize(inflatedLimit);
  z_stream inflating{};
  require(inflateInit2(&inflating, -15) == Z_OK);
  inflating.next_in = const_cast<Bytef*>(stream.data());
  inflating.avail_in = static_cast<uInt>(stream.size());
  inflating.next_out = verdict.bytes.data();
  inflating.avail_out = static_cast<uInt>(verdict.bytes.size());
  const int result = inflate(&inflating, Z_FINISH);
  verdict.ended = result == Z_STREAM_END;
  verdict.overLimit = !verdict.ended && inflating.avail_out == 0;
  verdict.bytes.resize(inflating.total_out);
  inflateEnd(&inflating);
  return verdict;
}

// The bytes the window gave, pulled in pieces of the sizes the fuzzer
// chose, and whether it finished without a fault.
struct windowedOutcome {
  std::vector<std::uint8_t> bytes;
  bool ok = false;
};

windowedOutcome inflatedInPieces(const std::vector<std::uint8_t>& stream, std::size_t expected, std::size_t chunk,
                                 const std::vector<std::size_t>& pulls) {
  windowedOutcome outcome;
  auto inflater = windowedInflater::open(stream, expected, chunk);
  require(inflater.ok());
  for (std::size_t turn = 0; outcome.bytes.size() < expected; ++turn) {
    const std::size_t wanted = std::min({pulls[turn % pulls.size()], chunk, expected - outcome.bytes.size()});
    auto piece = inflater->pull(wanted);
    if (!piece) return outcome;
    require(piece->size() == wanted);
    outcome.bytes.insert(outcome.bytes.end(), piece->begin(), piece->end());
  }
  outcome.ok = inflater->finish().ok();
  return outcome;
}

bool inflatesWhole(const std::vector<std::uint8_t>& stream, std::size_t expected, std::vector<std::uint8_t>* bytes) {
  std::vector<std::uint8_t> out(expected);
  const bool ok = inflateWhole(stream, out).ok();
  if (ok && bytes) *bytes = std::move(out);
  return ok;
}

}  // namespace

// The first bytes choose the window's chunk and the sizes of the pulls; the
// rest is the raw deflate stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::size_t chunk = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<std::size_t>(1, 300)
                                             : provider.ConsumeIntegralInRange<std::size_t>(1024, 1 << 18);
  std::vector<std::size_t> pulls;
  for (int i = provider.ConsumeIntegralInRange(1, 8); i > 0; --i)
    pulls.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 1 << 18));
  const std::vector<std::uint8_t> stream = provider.ConsumeRemainingBytes<std::uint8_t>();

  const zlibVerdict reference = zlibInflated(stream);
  if (reference.overLimit) return 0;  // more than the check affords
  const std::size_t made = reference.bytes.size();
  // A tiny chunk slides the window at every pull: kept to small outputs.
  if (chunk < 1024 && made > 65536) chunk = 65536;
  if (reference.ended) {
    std::vector<std::uint8_t> whole;
    require(inflatesWhole(stream, made, &whole) && whole == reference.bytes);
    const windowedOutcome pieces = inflatedInPieces(stream, made, chunk, pulls);
    require(pieces.ok && pieces.bytes == reference.bytes);
    require(!inflatesWhole(stream, made + 1, nullptr));
    if (made > 0) require(!inflatesWhole(stream, made - 1, nullptr));
    return 0;
  }
  // Refused, or cut short: whatever is expected of it, it fails, and
  // nothing past zlib's bytes came out.
  require(!inflatesWhole(stream, made, nullptr));
  require(!inflatesWhole(stream, made + 1, nullptr));
  const windowedOutcome pieces = inflatedInPieces(stream, made + 1, chunk, pulls);
  require(!pieces.ok && pieces.bytes.size() <= made &&
          std::equal(pieces.bytes.begin(), pieces.bytes.end(), reference.bytes.begin()));
  return 0;
}
