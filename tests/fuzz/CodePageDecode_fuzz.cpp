// Fuzz target: the code page services, the text loader and the stream transcoder, for every
// supported code page. Decoding in pieces gives what decoding whole gives (or fails alike);
// encoding in pieces gives what encoding whole gives; the loader reads a file as the whole
// decoding does and saves exactly the whole encoding of its lines with CR LF ends; the
// stream transcoder, fed in blocks cut anywhere, writes those same bytes.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "codeshift/engine/LoadedText.h"
#include "codeshift/engine/StreamTranscoder.h"
#include "codeshift/engine/TextEncoding.h"
#include "platform/CodePages.h"
#include "platform/FileIO.h"
#include "platform/NativePath.h"
#include "tests/fuzz/FuzzSupport.h"
#include "util/Errors.h"

namespace {

// The whole decoding, or nothing when the bytes are not decodable.
template <typename Decode>
std::optional<std::u16string> Try(Decode decode) {
  try {
    return decode();
  } catch (const util::AppError&) {
    return std::nullopt;
  }
}

std::string ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(file.good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pages = platform::SupportedCodePages();
  fuzzsupport::InputReader input(data, size);
  const unsigned source = pages[input.Word() % pages.size()].Number;
  const unsigned target = pages[input.Word() % pages.size()].Number;
  const unsigned seed = input.Byte();
  const unsigned flags = input.Byte();
  const std::string_view bytes = input.Rest();
  if (!platform::IsValidCodePage(source) || !platform::IsValidCodePage(target)) return 0;

  // Decoding: whole and piece by piece.
  const std::optional<std::u16string> whole = Try([&] { return platform::BytesToText(source, bytes); });
  const std::optional<std::u16string> pieces = Try([&] {
    platform::CodePageDecoder decoder(source);
    std::u16string text;
    fuzzsupport::ForEachPiece(bytes.size(), seed, [&](size_t offset, size_t length) {
      decoder.Decode(bytes.substr(offset, length), false, text);
    });
    decoder.Decode({}, true, text);
    return text;
  });
  FUZZ_CHECK(whole.has_value() == pieces.has_value());
  FUZZ_CHECK(!whole || *whole == *pieces);

  // Encoding that text (or the bytes read as Latin-1 when they did not decode).
  const std::u16string text = whole ? *whole : platform::BytesToText(28591, bytes);
  const std::string encoded = platform::TextToBytes(target, text);
  {
    platform::CodePageEncoder encoder(target);
    std::string out;
    fuzzsupport::ForEachPiece(text.size(), seed ^ 0x5A, [&](size_t offset, size_t length) {
      encoder.Encode(std::u16string_view(text).substr(offset, length), false, out);
    });
    encoder.Encode({}, true, out);
    FUZZ_CHECK(out == encoded);
  }

  // The loader: a file read as the whole decoding reads it, saved as the whole encoding.
  const bool detect = flags & 1;
  const bool writeBom = flags & 2;
  const std::string inName = fuzzsupport::ScratchDir() + "/in.txt";
  const std::string outName = fuzzsupport::ScratchDir() + "/out.txt";
  WriteFile(inName, bytes);
  const codeshift::TextEncoding sourceEncoding = codeshift::TextEncoding::Make(source);
  const unsigned marked = detect ? codeshift::MarkedCodePage(bytes) : 0;
  const codeshift::TextEncoding readAs = marked ? codeshift::TextEncoding::Make(marked) : sourceEncoding;
  std::string_view body = bytes;
  if (!readAs.Preamble().empty() && body.substr(0, readAs.Preamble().size()) == readAs.Preamble())
    body.remove_prefix(readAs.Preamble().size());
  const std::optional<std::u16string> expected = Try([&] { return readAs.Decode(body); });

  codeshift::LoadedText loaded(writeBom);
  const bool loadedOk = Try([&] {
                          if (detect)
                            loaded.LoadDetecting(platform::ReadFileBytes(platform::FromNativePath(inName)),
                                                 sourceEncoding);
                          else
                            loaded.Load(platform::ReadFileBytes(platform::FromNativePath(inName)),
                                        sourceEncoding);
                          return std::u16string();
                        }).has_value();
  FUZZ_CHECK(loadedOk == expected.has_value());

  // The stream transcoder on the text's bytes (the mark is the caller's business).
  codeshift::StreamTranscoder transcoder(readAs.CodePage(), target);
  std::string streamed;
  const bool streamedOk = Try([&] {
                            fuzzsupport::ForEachPiece(body.size(), seed ^ 0xA5, [&](size_t offset, size_t length) {
                              transcoder.Convert(body.substr(offset, length), streamed);
                            });
                            transcoder.Finish(streamed);
                            return std::u16string();
                          }).has_value();
  // Refused exactly when undecodable, or (by design) when the bytes give no character at all.
  FUZZ_CHECK(streamedOk || !expected || (expected->empty() && !body.empty()));
  if (!expected) {
    FUZZ_CHECK(!streamedOk);
    return 0;
  }
  FUZZ_CHECK(loaded.Encoding().CodePage() == readAs.CodePage());
  FUZZ_CHECK(loaded.Text() == *expected);

  std::u16string lines;
  codeshift::LineEndNormalizer normalizer;
  normalizer.Add(*expected, lines);
  normalizer.Finish(lines);
  const codeshift::TextEncoding targetEncoding = codeshift::TextEncoding::Make(target);
  loaded.SaveToFile(platform::FromNativePath(outName), targetEncoding);
  const std::string saved = targetEncoding.Encode(lines);
  FUZZ_CHECK(ReadFile(outName) == (writeBom ? targetEncoding.Preamble() : std::string()) + saved);

  if (streamedOk) FUZZ_CHECK(streamed == saved);
  return 0;
}
