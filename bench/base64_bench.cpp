// In-process speed of the MIME Base64 codec on every dispatch level the processor has,
// beside the plain reference: encoding random bytes and decoding their MIME text, once on
// 64 MiB (memory-bound) and once on 192 KiB (the size the file tool codes at a time, which
// stays in the level-2 cache).
#include "base64/codec/MimeBase64.h"
#include "base64/codec/MimeBase64Reference.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr std::int64_t kLargeSize = 64 << 20;
constexpr std::int64_t kSmallSize = 192 << 10;

const std::string& Data() {
  static const std::string data = [] {
    std::string bytes(kLargeSize, '\0');
    std::mt19937_64 rng(1);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = rng();
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<char>(v >> (8 * k));
    }
    return bytes;
  }();
  return data;
}

using Encoder = void (*)(const char*, std::int64_t, char*, util::SimdLevel);
using Decoder = std::int64_t (*)(const char*, std::int64_t, char*, base64::Base64DecodeState&, util::SimdLevel);

void ReferenceEncode(const char* in, std::int64_t n, char* out, util::SimdLevel) {
  base64::reference::Base64EncodeBuffer(in, n, out);
}
std::int64_t ReferenceDecode(const char* in, std::int64_t n, char* out, base64::Base64DecodeState& state,
                             util::SimdLevel) {
  return base64::reference::Base64DecodeChunk(in, n, out, state);
}
void LevelEncode(const char* in, std::int64_t n, char* out, util::SimdLevel level) {
  base64::Base64EncodeBuffer(in, n, out, level);
}
std::int64_t LevelDecode(const char* in, std::int64_t n, char* out, base64::Base64DecodeState& state,
                         util::SimdLevel level) {
  return base64::Base64DecodeChunk(in, n, out, state, level);
}

void BM_Encode(benchmark::State& state, Encoder encode, util::SimdLevel level) {
  const std::int64_t size = state.range(0);
  const char* data = Data().data();
  // One output buffer for all iterations: the first touch of fresh memory is slow here.
  std::string out(static_cast<size_t>(base64::Base64EncodedLength(size)), '\0');
  for (auto _ : state) {
    encode(data, size, out.data(), level);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// `lf`: lines end in LF alone, as other tools write them.
void BM_Decode(benchmark::State& state, Decoder decode, util::SimdLevel level, bool lf) {
  const std::int64_t size = state.range(0);
  std::string text = base64::Base64EncodeBytes(Data().substr(0, static_cast<size_t>(size)));
  if (lf) std::erase(text, '\r');
  const auto n = static_cast<std::int64_t>(text.size());
  std::string out(static_cast<size_t>(base64::Base64DecodedMaxLength(n)), '\0');
  for (auto _ : state) {
    base64::Base64DecodeState decodeState;
    std::int64_t written = decode(text.data(), n, out.data(), decodeState, level);
    written += base64::Base64DecodeFinish(out.data() + written, decodeState);
    if (written != size) state.SkipWithError("decoded size differs");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Decoded bytes per second, comparable with the encode figures.
  state.SetBytesProcessed(state.iterations() * size);
}

const int registered = [] {
  for (int l = 0; l <= static_cast<int>(util::DetectedSimdLevel()); ++l) {
    const auto level = static_cast<util::SimdLevel>(l);
    const std::string name = util::SimdLevelName(level);
    benchmark::RegisterBenchmark(("Encode/" + name).c_str(), BM_Encode, LevelEncode, level)
        ->Arg(kLargeSize)
        ->Arg(kSmallSize)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Decode/" + name).c_str(), BM_Decode, LevelDecode, level, false)
        ->Arg(kLargeSize)
        ->Arg(kSmallSize)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("DecodeLfLines/" + name).c_str(), BM_Decode, LevelDecode, level, true)
        ->Arg(kSmallSize)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Encode/reference", BM_Encode, ReferenceEncode, util::SimdLevel::Scalar)
      ->Arg(kLargeSize)
      ->Arg(kSmallSize)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Decode/reference", BM_Decode, ReferenceDecode, util::SimdLevel::Scalar, false)
      ->Arg(kLargeSize)
      ->Arg(kSmallSize)
      ->Unit(benchmark::kMicrosecond);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
