// In-process speed of the MIME Base64 codec: encoding 64 MiB of random bytes and decoding
// their MIME text, group-at-a-time loops beside the plain reference.
#include "base64/codec/MimeBase64.h"
#include "base64/codec/MimeBase64Reference.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr std::int64_t kDataSize = 64 << 20;

const std::string& Data() {
  static const std::string data = [] {
    std::string bytes(kDataSize, '\0');
    std::mt19937_64 rng(1);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = rng();
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<char>(v >> (8 * k));
    }
    return bytes;
  }();
  return data;
}

const std::string& MimeText() {
  static const std::string text = base64::Base64EncodeBytes(Data());
  return text;
}

template <void (*Encode)(const char*, std::int64_t, char*)>
void BM_Encode(benchmark::State& state) {
  const std::string& data = Data();
  // One output buffer for all iterations: the first touch of fresh memory is slow here.
  std::string out(static_cast<size_t>(base64::Base64EncodedLength(kDataSize)), '\0');
  for (auto _ : state) {
    Encode(data.data(), kDataSize, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kDataSize);
  state.counters["text_bytes/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(out.size()),
      benchmark::Counter::kIsRate);
}

template <std::int64_t (*Decode)(const char*, std::int64_t, char*, base64::Base64DecodeState&)>
void BM_Decode(benchmark::State& state) {
  const std::string& text = MimeText();
  const auto n = static_cast<std::int64_t>(text.size());
  std::string out(static_cast<size_t>(base64::Base64DecodedMaxLength(n)), '\0');
  for (auto _ : state) {
    base64::Base64DecodeState decodeState;
    std::int64_t written = Decode(text.data(), n, out.data(), decodeState);
    written += base64::Base64DecodeFinish(out.data() + written, decodeState);
    if (written != kDataSize) state.SkipWithError("decoded size differs");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Decoded bytes per second, comparable with the encode figures.
  state.SetBytesProcessed(state.iterations() * kDataSize);
  state.counters["text_bytes/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(n), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Encode<base64::Base64EncodeBuffer>)->Name("Encode64MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<base64::Base64DecodeChunk>)->Name("Decode64MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<base64::reference::Base64EncodeBuffer>)
    ->Name("Encode64MiB/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<base64::reference::Base64DecodeChunk>)
    ->Name("Decode64MiB/reference")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
