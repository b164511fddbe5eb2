// In-process speed of the block kernels on 1 MiB blocks of text, every dispatch level this
// processor has, beside the whole-text path through ICU (decode, line ends, encode).
#include "codeshift/engine/StreamTranscoder.h"
#include "text/CodePages.h"
#include "text/SbcsTables.h"
#include "text/kernels/Transcode.h"
#include "util/SimdLevel.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <string>
#include <utility>

namespace {

// Text stops only after a whole line has pushed it past this many UTF-16 units, so each input
// holds a little over 1 Mi characters. The byte size then depends on the form: about twice that in
// UTF-16, and more than 1 MiB in UTF-8 because the accented letters take two or three bytes.
constexpr size_t kBlock = size_t{1} << 20;

// Words of letters with accents, the euro sign, typographic quotes and, when `wide`, Greek,
// Cyrillic and CJK; CR LF lines, as the whole-process benchmark's files.
std::u16string Text(bool wide) {
  // A fixed seed gives the same sequence on every call. Text(false) therefore returns identical
  // characters each time it is called, so latin, utf8, utf16latin and the generic path's text hold
  // the same letters in different forms.
  std::mt19937 rng(1);
  std::u16string alphabet;
  // The plain letters go in three times so that they outweigh the other signs: 78 of 94 entries
  // are ASCII without `wide`, and 78 of 109 with it.
  for (int k = 0; k < 3; ++k)
    for (char16_t c = u'a'; c <= u'z'; ++c) alphabet += c;
  alphabet += u"\u00E9\u00E8\u00E0\u00FC\u00F6\u00E4\u00DF\u00E7\u00F1\u20AC\u201C\u201D\u2019\u00C6\u00D8\u00C5";
  if (wide) alphabet += u"\u03B1\u03B2\u03B3\u03B4\u03B5\u0436\u0437\u0438\u0439\u043A\u65E5\u672C\u8A9E\u4E2D\u6587";
  std::u16string text;
  while (text.size() < kBlock) {
    // Each line has 3 to 14 words of 1 to 10 letters, each word followed by a space, so every line
    // ends in a space before its CR LF.
    for (unsigned words = 3 + rng() % 12; words > 0; --words) {
      for (unsigned k = 1 + rng() % 10; k > 0; --k) text += alphabet[rng() % alphabet.size()];
      text += u' ';
    }
    text += u"\r\n";
  }
  return text;
}

// Runs one kernel over the whole input on each pass and reports throughput in input bytes. A
// kernel that reports invalid input, or reads less than all of it, marks the benchmark as failed
// instead of timing a partial conversion.
void Run(benchmark::State& state, const std::string& input, text::LineEndMode mode,
         const std::function<text::BlockResult(std::string_view, text::LineEnds&, char*)>& kernel) {
  // The output buffer is sized for the worst case and allocated once, outside the timed loop, so
  // only the kernel is measured.
  std::string out(text::KernelOutputBound(input.size()), '\0');
  for (auto _ : state) {
    // A fresh LineEnds on each pass, so every pass starts from the same line-end state and nothing
    // from the end of the previous pass carries over.
    text::LineEnds lines;
    lines.mode = mode;
    const text::BlockResult r = kernel(input, lines, out.data());
    if (!r.valid || r.read != input.size()) state.SkipWithError("the kernel stopped early");
    // Without these, the compiler could drop the writes to `out`, which nothing reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void RegisterAll() {
  using text::TextForm;
  // Static, because the registered lambdas keep pointers to these strings; they must outlive
  // RegisterAll until the benchmarks run.
  static const std::string latin = text::TextToBytes(1252, Text(false));
  static const std::string utf8 = text::TextToBytes(65001, Text(false));
  static const std::string utf16 = text::TextToBytes(1200, Text(true));
  static const std::string utf16be = text::TextToBytes(1201, Text(true));
  static const std::string utf16latin = text::TextToBytes(1200, Text(false));
  static const std::string cyrillic = text::TextToBytes(1251, Text(true));
  // Looked up once here and captured by pointer in the kernel lambdas below.
  const text::SbcsTable* cp1252 = text::FindSbcsTable(1252);
  const text::SbcsTable* cp1251 = text::FindSbcsTable(1251);
  // Each line-end mode: the text's CR LF lines are kept, made LF, or written anew.
  const std::pair<text::LineEndMode, const char*> modes[] = {
      {text::LineEndMode::CrLf, "crlf"}, {text::LineEndMode::Lf, "lf"}, {text::LineEndMode::Keep, "keep"}};
  // Ten conversions, three line-end modes and three levels make 90 registered benchmarks, besides
  // the generic path.
  for (util::SimdLevel level : {util::SimdLevel::Scalar, util::SimdLevel::Avx2, util::SimdLevel::Avx512Vbmi}) {
    const auto add = [&](const std::string& name, const std::string* input, auto kernel) {
      for (const auto& [mode, modeName] : modes) {
        const std::string fullName = name + "/" + modeName + "/" + util::SimdLevelName(level);
        // `mode = mode` copies the structured binding into the capture by name, because C++17
        // lambdas cannot capture a structured binding directly.
        benchmark::RegisterBenchmark(fullName.c_str(), [input, kernel, level, mode = mode](benchmark::State& state) {
          // Shown, not left out: a lower level would run under this level's name.
          if (level > util::ActiveSimdLevel()) return state.SkipWithError("the processor lacks this level");
          Run(state, *input, mode,
              [&](std::string_view in, text::LineEnds& lines, char* out) { return kernel(in, lines, out, level); });
        });
      }
    };
    add("1252_to_UTF8", &latin, [cp1252](auto in, auto& l, char* o, auto lv) {
      return text::SbcsToUnicode(*cp1252, in, TextForm::Utf8, l, o, lv);
    });
    add("1251_to_UTF8", &cyrillic, [cp1251](auto in, auto& l, char* o, auto lv) {
      return text::SbcsToUnicode(*cp1251, in, TextForm::Utf8, l, o, lv);
    });
    add("1252_to_UTF16LE", &latin, [cp1252](auto in, auto& l, char* o, auto lv) {
      return text::SbcsToUnicode(*cp1252, in, TextForm::Utf16LE, l, o, lv);
    });
    add("UTF8_to_1252", &utf8, [cp1252](auto in, auto& l, char* o, auto lv) {
      return text::UnicodeToSbcs(TextForm::Utf8, in, true, *cp1252, l, o, lv);
    });
    add("UTF16LE_to_UTF8", &utf16, [](auto in, auto& l, char* o, auto lv) {
      return text::UnicodeToUnicode(TextForm::Utf16LE, in, true, TextForm::Utf8, l, o, lv);
    });
    add("UTF16BE_to_UTF8", &utf16be, [](auto in, auto& l, char* o, auto lv) {
      return text::UnicodeToUnicode(TextForm::Utf16BE, in, true, TextForm::Utf8, l, o, lv);
    });
    add("UTF8_to_UTF8", &utf8, [](auto in, auto& l, char* o, auto lv) {
      return text::UnicodeToUnicode(TextForm::Utf8, in, true, TextForm::Utf8, l, o, lv);
    });
    add("UTF8_to_UTF16LE", &utf8, [](auto in, auto& l, char* o, auto lv) {
      return text::UnicodeToUnicode(TextForm::Utf8, in, true, TextForm::Utf16LE, l, o, lv);
    });
    add("UTF16LE_to_1252", &utf16latin, [cp1252](auto in, auto& l, char* o, auto lv) {
      return text::UnicodeToSbcs(TextForm::Utf16LE, in, true, *cp1252, l, o, lv);
    });
    add("UTF16LE_to_UTF16LE", &utf16, [](auto in, auto& l, char* o, auto lv) {
      return text::UnicodeToUnicode(TextForm::Utf16LE, in, true, TextForm::Utf16LE, l, o, lv);
    });
  }
}

// The path the kernels replace: ICU into UTF-16, the line-end rule, the encoder.
void BM_GenericPath1252ToUtf8(benchmark::State& state) {
  // The decoder, encoder and normalizer are built inside the loop, so their construction is part
  // of the time, as it is for a whole file.
  static const std::string latin = text::TextToBytes(1252, Text(false));
  for (auto _ : state) {
    text::CodePageDecoder decoder(1252);
    text::CodePageEncoder encoder(65001);
    codeshift::LineEndNormalizer lines;
    std::u16string normal;
    lines.Add(decoder.Decode(latin, true), normal);
    lines.Finish(normal);
    benchmark::DoNotOptimize(encoder.Encode(normal, true).data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * latin.size()));
}
BENCHMARK(BM_GenericPath1252ToUtf8);

}  // namespace

int main(int argc, char** argv) {
  // Registration comes before Initialize and RunSpecifiedBenchmarks, so the command-line filter
  // and the list see every benchmark.
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
