// Fuzz target: the code page services, the stream transcoder and the single-file recoder (the
// text loader), for every supported code page. Decoding in pieces gives what decoding whole
// gives (or fails alike); encoding in pieces gives what encoding whole gives; the transcoder
// fed in blocks cut anywhere, and the recoder on a file, write exactly the whole encoding of
// the whole decoding's lines with CR LF ends.
#include "FuzzSupport.h"
#include "codeshift/engine/Recoder.h"
#include "codeshift/engine/StreamTranscoder.h"
#include "codeshift/engine/TextEncoding.h"
#include "fs/FileIO.h"
#include "fs/NativePath.h"
#include "text/CodePages.h"
#include "util/Errors.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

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

// The Unicode form whose byte-order mark begins the bytes, or 0.
unsigned MarkedCodePage(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return 65001;
  if (bytes.substr(0, 2) == "\xFF\xFE") return 1200;
  if (bytes.substr(0, 2) == "\xFE\xFF") return 1201;
  return 0;
}

// The whole text of bytes in a code page; nothing when they do not decode: strict UTF-8, or
// bytes that give no character at all (one byte of a UTF-16 form, a lone shift sequence).
std::optional<std::u16string> DecodeWhole(unsigned codePage, std::string_view bytes) {
  std::optional<std::u16string> text = Try([&] { return text::BytesToText(codePage, bytes); });
  if (text && text->empty() && !bytes.empty()) return std::nullopt;
  return text;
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
  const auto pages = text::SupportedCodePages();
  fuzzsupport::InputReader input(data, size);
  const unsigned source = pages[input.Word() % pages.size()].Number;
  const unsigned target = pages[input.Word() % pages.size()].Number;
  const unsigned seed = input.Byte();
  const unsigned flags = input.Byte();
  const std::string_view bytes = input.Rest();
  if (!text::IsValidCodePage(source) || !text::IsValidCodePage(target)) return 0;

  // Decoding: whole and piece by piece.
  const std::optional<std::u16string> whole = Try([&] { return text::BytesToText(source, bytes); });
  const std::optional<std::u16string> pieces = Try([&] {
    text::CodePageDecoder decoder(source);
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
  const std::u16string text = whole ? *whole : text::BytesToText(28591, bytes);
  const std::string encoded = text::TextToBytes(target, text);
  {
    text::CodePageEncoder encoder(target);
    std::string out;
    fuzzsupport::ForEachPiece(text.size(), seed ^ 0x5A, [&](size_t offset, size_t length) {
      encoder.Encode(std::u16string_view(text).substr(offset, length), false, out);
    });
    encoder.Encode({}, true, out);
    FUZZ_CHECK(out == encoded);
  }

  // The stream transcoder, fed in blocks cut anywhere: the whole encoding of the whole
  // decoding's lines with CR LF ends; it refuses exactly what does not decode.
  const std::optional<std::u16string> expected = DecodeWhole(source, bytes);
  const auto linesOf = [](const std::u16string& decoded) {
    std::u16string lines;
    codeshift::LineEndNormalizer normalizer;
    normalizer.Add(decoded, lines);
    normalizer.Finish(lines);
    return lines;
  };
  {
    codeshift::StreamTranscoder transcoder(source, target);
    std::string streamed;
    const bool streamedOk = Try([&] {
                              fuzzsupport::ForEachPiece(bytes.size(), seed ^ 0xA5, [&](size_t offset, size_t length) {
                                transcoder.Convert(bytes.substr(offset, length), streamed);
                              });
                              transcoder.Finish(streamed);
                              return std::u16string();
                            }).has_value();
    FUZZ_CHECK(streamedOk == expected.has_value());
    if (streamedOk) FUZZ_CHECK(streamed == text::TextToBytes(target, linesOf(*expected)));
  }

  // The single-file recoder on a file of these bytes: a byte-order mark chooses the Unicode
  // form it is read in, and the file written is the mark (when asked for) and the encoding
  // of the text's lines.
  const bool toUnicode = flags & 1;
  const bool writeBom = flags & 2;
  const unsigned unicode = codeshift::UnicodeFormatCodePages[(flags >> 2) % 3];
  const unsigned marked = MarkedCodePage(bytes);
  const codeshift::TextEncoding readAs = codeshift::TextEncoding::Make(marked != 0 ? marked
                                                                       : toUnicode ? source
                                                                                   : unicode);
  const codeshift::TextEncoding writeAs = codeshift::TextEncoding::Make(toUnicode ? unicode : source);
  std::string_view body = bytes;
  if (marked != 0) body.remove_prefix(readAs.Preamble().size());
  const std::optional<std::u16string> fileText = DecodeWhole(readAs.CodePage(), body);

  const std::string dir = fuzzsupport::ScratchDir();
  WriteFile(dir + "/in.txt", bytes);
  std::remove((dir + "/out/in.txt").c_str());
  std::filesystem::create_directories(dir + "/out");
  codeshift::ConvertOptions options;
  options.direction = toUnicode ? codeshift::Direction::ToUnicode : codeshift::Direction::FromUnicode;
  options.legacyCodePage = source;
  options.writeBom = writeBom;
  const bool converted = Try([&] {
                           FUZZ_CHECK(codeshift::ConvertFile(
                               fs::FromNativePath(dir + "/in.txt"), fs::FromNativePath(dir + "/out"),
                               codeshift::TextEncoding::Make(unicode), options, [](const std::u16string&) {}));
                           return std::u16string();
                         }).has_value();
  FUZZ_CHECK(converted == fileText.has_value());
  if (converted)
    FUZZ_CHECK(ReadFile(dir + "/out/in.txt") == (writeBom ? writeAs.Preamble() : std::string()) +
                                                    text::TextToBytes(writeAs.CodePage(), linesOf(*fileText)));
  else
    FUZZ_CHECK(!std::filesystem::exists(dir + "/out/in.txt"));  // nothing half-written
  return 0;
}
