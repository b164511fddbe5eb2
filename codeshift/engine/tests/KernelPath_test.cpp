// The stream transcoder's kernel paths against the whole-text path through ICU (decode all,
// split lines, encode all) for every kind of page, Windows' corrections and long texts that
// fill the vector kernels' chunks.
#include "codeshift/engine/KernelPath.h"

#include "codeshift/engine/StreamTranscoder.h"
#include "codeshift/engine/tests/EngineTestSupport.h"
#include "text/CodePages.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

#include <random>

using codeshift::StreamTranscoder;
using enginetest::ErrorOf;
using enginetest::Hex;
using enginetest::kNoMapping;
using enginetest::WholeText;

namespace {

// Long runs of letters between line ends of every kind and characters of many scripts.
std::u16string RandomText(std::mt19937& rng, size_t length) {
  // Picks 10 to 15, six in sixteen, draw from this table; std::size counts the closing null, so
  // the index uses one less to leave it out, while lone CR and LF still come in as pieces.
  static const char16_t kPieces[] =
      u"\r\n\u00E9\u00DF\u00B5\u03BC\u00AC\u066A\u0384\u00B7\u20AC\u201D\u0416\u03A9\u3042\u6F22\u200B\uFEFF";
  std::u16string text;
  while (text.size() < length) {
    // Half the picks add a run of 0 to 89 lowercase letters, one adds a surrogate pair and one a
    // CR LF; the text can end past `length` by the last piece.
    const unsigned pick = rng() % 16;
    if (pick < 8) {
      for (unsigned k = rng() % 90; k > 0; --k) text += static_cast<char16_t>('a' + rng() % 26);
    } else if (pick == 8) {
      text += u"\U0001F600";
    } else if (pick == 9) {
      text += u"\r\n";
    } else {
      text += kPieces[rng() % (std::size(kPieces) - 1)];
    }
  }
  return text;
}

std::string Streamed(StreamTranscoder& t, const std::string& bytes, std::mt19937& rng) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    // Pieces of 1 to 700 bytes put the cuts inside multi-byte characters and CR LF pairs, so the
    // transcoder must carry partial input across calls.
    const size_t n = std::min(bytes.size() - i, static_cast<size_t>(1 + rng() % 700));
    t.Convert(std::string_view(bytes).substr(i, n), out);
    i += n;
  }
  t.Finish(out);
  return out;
}

}  // namespace

TEST(KernelPath, EveryKindOfPageGivesTheWholeTextResult) {
  const unsigned legacy[] = {437,  720,   852,   864,   869, 874, 1250, 1251, 1252,  1253,  37,    875,
                             1140, 20127, 28591, 10000, 932, 936, 949,  950,  50220, 51932, 54936, 65000};
  const unsigned unicode[] = {65001, 1200, 1201};
  std::mt19937 rng(11);
  for (unsigned page : legacy) {
    for (unsigned form : unicode) {
      for (const auto& [source, target] : {std::pair{page, form}, std::pair{form, page}}) {
        SCOPED_TRACE(testing::Message() << source << " -> " << target);
        // One transcoder serves every length, so each Finish must leave it ready for the next
        // text.
        StreamTranscoder t(source, target);
        for (size_t length : {0u, 1u, 5u, 64u, 200u, 3000u}) {
          std::string bytes = text::TextToBytes(source, RandomText(rng, length));
          // Random bytes go only into legacy input; the insert position may equal the size, so one
          // can land at the end.
          if (source == page)  // any bytes at all, undefined ones included
            for (int i = 0; i < 8; ++i) bytes.insert(bytes.begin() + rng() % (bytes.size() + 1), char(rng()));
          const std::string expected = WholeText(source, target, bytes);
          const std::string got = Streamed(t, bytes, rng);
          ASSERT_EQ(got == expected, true)
              << "length " << length << "\n got " << Hex(got) << "\nwant " << Hex(expected);
        }
      }
    }
  }
}

TEST(KernelPath, TakesThePairsItHasKernelsFor) {
  EXPECT_NE(codeshift::MakeKernelPath(1252, 65001), nullptr);
  EXPECT_NE(codeshift::MakeKernelPath(65001, 437), nullptr);
  EXPECT_NE(codeshift::MakeKernelPath(1201, 1200), nullptr);
  EXPECT_NE(codeshift::MakeKernelPath(932, 65001), nullptr);  // ICU decodes, a kernel encodes
  EXPECT_EQ(codeshift::MakeKernelPath(65001, 932), nullptr);  // ICU's encoder: the generic path
  EXPECT_EQ(codeshift::MakeKernelPath(1234, 65001), nullptr);
}

// `t` is reused after each failure, so a failed conversion must not spoil the next.
TEST(KernelPath, InvalidUtf8AnywhereInALongTextFails) {
  std::mt19937 rng(4);
  const std::string text = text::TextToBytes(65001, RandomText(rng, 5000));
  for (unsigned target : {1252u, 65001u, 1200u}) {
    StreamTranscoder t(65001, target);
    // Offsets 63 and 64 put the bad pair on either side of the 64-byte mark; the last offset puts
    // it just before the final byte.
    for (size_t at : {size_t{0}, size_t{63}, size_t{64}, size_t{1000}, text.size() - 1}) {
      std::string bytes = text;
      // An overlong encoding of NUL is rejected by the strict decoder.
      bytes.insert(at, "\xC0\x80");
      std::string out;
      EXPECT_EQ(ErrorOf([&] {
                  t.Convert(bytes, out);
                  t.Finish(out);
                }),
                kNoMapping)
          << target << " at " << at;
    }
    // The expected "ok\r\n" shows that Finish ends an unterminated last line with CR LF in the
    // target form.
    std::string out;
    t.Convert("ok", out);
    t.Finish(out);
    EXPECT_EQ(Hex(out), Hex(text::TextToBytes(target, u"ok\r\n")));
  }
}
