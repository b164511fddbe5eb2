// Incremental decoding: any cut of the input gives the bytes of one chunk, the finish leaves
// the state alone, and the loops of every dispatch level agree with the plain reference.
#include "Levels.h"
#include "base64/codec/MimeBase64.h"
#include "base64/codec/MimeBase64Reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace base64;

namespace {

struct Decoded {
  std::string bytes;
  Base64DecodeState state;
};

constexpr size_t kGuard = 64;  // as wide as the widest vector store

// Decodes `text` cut at `cuts` (ascending offsets), each chunk into a buffer of its bound
// followed by guard bytes that must stay untouched, then finishes.
Decoded DecodeInChunks(const std::string& text, const std::vector<size_t>& cuts, util::SimdLevel level) {
  Decoded result;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(text.size());
  for (size_t to : ends) {
    const auto n = static_cast<std::int64_t>(to - from);
    const auto bound = static_cast<size_t>(Base64DecodedMaxLength(n));
    std::string out(bound + kGuard, '#');
    const std::int64_t written = Base64DecodeChunk(text.data() + from, n, out.data(), result.state, level);
    EXPECT_GE(written, 0);
    EXPECT_LE(static_cast<size_t>(written), bound);
    EXPECT_EQ(out.substr(bound), std::string(kGuard, '#')) << "wrote past the bound";
    result.bytes.append(out.data(), static_cast<size_t>(written));
    from = to;
  }
  char tail[2];
  result.bytes.append(tail, static_cast<size_t>(Base64DecodeFinish(tail, result.state)));
  return result;
}

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
  return bytes;
}

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Texts long enough for the vector loops: whole lines with CR LF or LF, text without breaks,
// and lines broken by stray characters inside groups.
std::string Irregular() {
  std::string text = Base64EncodeBytes(RandomBytes(300, 9), util::SimdLevel::Scalar);
  for (size_t pos : {5u, 90u, 150u, 151u, 233u, 300u}) text.insert(pos, pos % 2 ? " " : "=\xC3");
  return text;
}

const std::string kChunkInputs[] = {
    "Zm9vYmFyZm9vYmFy",  // only whole groups: the output fills its bound exactly
    "QQ==QQ==",
    "QUJDRA==Q",
    "Zm9v\r\nYmFy\r\nQUI",
    " Q U\tJ\r\nD R\n",
    Base64EncodeBytes(RandomBytes(130, 7), util::SimdLevel::Scalar),  // two full lines and a padded tail
    Base64EncodeBytes(RandomBytes(400, 8), util::SimdLevel::Scalar),  // seven lines, padded
    WithoutCr(Base64EncodeBytes(RandomBytes(400, 8), util::SimdLevel::Scalar)) + "\n",
    Base64EncodeBytes(RandomBytes(56, 8), util::SimdLevel::Scalar) +
        Base64EncodeBytes(RandomBytes(56, 8), util::SimdLevel::Scalar) +
        Base64EncodeBytes(RandomBytes(56, 8), util::SimdLevel::Scalar) +
        Base64EncodeBytes(RandomBytes(56, 8), util::SimdLevel::Scalar),  // no breaks
    Irregular(),
};

class MimeBase64Chunks : public testsupport::SimdLevelTest {
 protected:
  Decoded DecodeInChunks(const std::string& text, const std::vector<size_t>& cuts) {
    return ::DecodeInChunks(text, cuts, GetParam());
  }
};
CS_ON_EVERY_LEVEL(MimeBase64Chunks);

TEST_P(MimeBase64Chunks, EveryCutGivesTheOneChunkResult) {
  for (const std::string& text : kChunkInputs) {
    const Decoded whole = DecodeInChunks(text, {});
    EXPECT_EQ(whole.bytes, Base64DecodeBytes(text, util::SimdLevel::Scalar)) << text;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const Decoded parts = DecodeInChunks(text, {cut});
      ASSERT_EQ(parts.bytes, whole.bytes) << text << " cut at " << cut;
      ASSERT_EQ(parts.state.PendingBits, whole.state.PendingBits) << text << " cut at " << cut;
      ASSERT_EQ(parts.state.CharsMissing, whole.state.CharsMissing) << text << " cut at " << cut;
    }
  }
}

TEST_P(MimeBase64Chunks, EveryPairOfCutsGivesTheOneChunkResult) {
  for (const std::string& text : kChunkInputs) {
    if (text.size() > 40) continue;
    const Decoded whole = DecodeInChunks(text, {});
    for (size_t a = 0; a <= text.size(); ++a)
      for (size_t b = a; b <= text.size(); ++b)
        ASSERT_EQ(DecodeInChunks(text, {a, b}).bytes, whole.bytes) << text << " cuts " << a << "," << b;
  }
}

TEST_P(MimeBase64Chunks, OneByteChunks) {
  for (const std::string& text : kChunkInputs) {
    std::vector<size_t> cuts;
    for (size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
    EXPECT_EQ(DecodeInChunks(text, cuts).bytes, Base64DecodeBytes(text, util::SimdLevel::Scalar)) << text;
  }
}

TEST_P(MimeBase64Chunks, EmptyChunkLeavesTheStateAlone) {
  Base64DecodeState state{0x123, 2};
  char out[4];
  EXPECT_EQ(Base64DecodeChunk("QUJD", 0, out, state, GetParam()), 0);
  EXPECT_EQ(Base64DecodeChunk("QUJD", -1, out, state, GetParam()), 0);
  EXPECT_EQ(state.PendingBits, 0x123);
  EXPECT_EQ(state.CharsMissing, 2);
}

TEST_P(MimeBase64Chunks, FinishDoesNotConsumeTheState) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {{"QUJ", "AB"}, {"QQ", "A"}, {"Q", ""}, {"QUJD", ""}};
  for (const auto& c : cases) {
    Base64DecodeState state;
    char out[3];
    Base64DecodeChunk(c.text, static_cast<std::int64_t>(std::char_traits<char>::length(c.text)), out, state,
                      GetParam());
    const Base64DecodeState before = state;
    char first[2], second[2];
    const int n1 = Base64DecodeFinish(first, state);
    const int n2 = Base64DecodeFinish(second, state.PendingBits, state.CharsMissing);
    EXPECT_EQ(std::string(first, static_cast<size_t>(n1)), c.bytes) << c.text;
    EXPECT_EQ(std::string(second, static_cast<size_t>(n2)), c.bytes) << c.text;
    EXPECT_EQ(state.PendingBits, before.PendingBits) << c.text;
    EXPECT_EQ(state.CharsMissing, before.CharsMissing) << c.text;
  }
}

// A state that no decoding can produce must not make the decoder overrun or misbehave.
TEST_P(MimeBase64Chunks, StateOutOfRangeStartsANewGroup) {
  for (std::int32_t missing : {0, -3, 5, 1000}) {
    Base64DecodeState state{0x7FFFFFFF, missing};
    char out[6];
    ASSERT_EQ(Base64DecodeChunk("QUJDRA", 6, out, state, GetParam()), 3) << missing;
    EXPECT_EQ(std::string(out, 3), "ABC") << missing;
    EXPECT_EQ(state.CharsMissing, 2) << missing;
    char tail[2];
    EXPECT_EQ(Base64DecodeFinish(tail, 5, missing), 0) << missing;
  }
}

// Checks one decoding against the reference from the same state: bytes, count and state
// alike, and nothing written past the bound.
void ExpectSameAsReference(const std::string& text, Base64DecodeState start, util::SimdLevel level,
                           const std::string& what) {
  const auto n = static_cast<std::int64_t>(text.size());
  const auto bound = static_cast<size_t>(Base64DecodedMaxLength(n));
  Base64DecodeState fast = start, plain = start;
  std::string outFast(bound + kGuard, '#'), outPlain(bound + kGuard, '#');
  const std::int64_t wFast = Base64DecodeChunk(text.data(), n, outFast.data(), fast, level);
  const std::int64_t wPlain = reference::Base64DecodeChunk(text.data(), n, outPlain.data(), plain);
  ASSERT_EQ(wFast, wPlain) << what;
  ASSERT_EQ(outFast.substr(0, static_cast<size_t>(wFast)), outPlain.substr(0, static_cast<size_t>(wPlain))) << what;
  ASSERT_EQ(outFast.substr(bound), std::string(kGuard, '#')) << "wrote past the bound: " << what;
  ASSERT_EQ(fast.PendingBits, plain.PendingBits) << what;
  ASSERT_EQ(fast.CharsMissing, plain.CharsMissing) << what;
}

// A state a decoding can be in between chunks: 0 to 3 characters pending.
Base64DecodeState RandomState(std::mt19937& rng) {
  const std::int32_t missing = 1 + static_cast<std::int32_t>(rng() % 4);
  const std::int32_t bits = static_cast<std::int32_t>(rng() & ((1u << (6 * (4 - missing))) - 1));
  return {bits, missing};
}

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte value that is not an alphabet character, with the usual ones more often.
char RandomForeign(std::mt19937& rng) {
  static const std::string usual = "\r\n =\t-_";
  if (rng() % 2 == 0) return usual[rng() % usual.size()];
  for (;;) {
    const char c = static_cast<char>(rng() & 0xFF);
    if (kAlphabet.find(c) == std::string::npos) return c;
  }
}

class MimeBase64Reference : public testsupport::SimdLevelTest {};
CS_ON_EVERY_LEVEL(MimeBase64Reference);

// Every length up to 300, as plain alphabet text, as MIME lines with CR LF or LF, and as
// text with foreign bytes at random densities; each started from a random state.
TEST_P(MimeBase64Reference, DecodingAgreesOnEveryLength) {
  std::mt19937 rng(42);
  const std::string lines = Base64EncodeBytes(RandomBytes(400, 5), util::SimdLevel::Scalar);
  const std::string lfLines = WithoutCr(lines);
  for (size_t length = 0; length <= 300; ++length) {
    for (int kind = 0; kind < 4; ++kind) {
      std::string text;
      const unsigned density = rng() % 60;
      for (size_t i = 0; i < length; ++i) {
        switch (kind) {
          case 0: text.push_back(kAlphabet[rng() % 64]); break;
          case 1: text.push_back(lines[i]); break;
          case 2: text.push_back(lfLines[i]); break;
          default: text.push_back(rng() % 100 < density ? RandomForeign(rng) : kAlphabet[rng() % 64]);
        }
      }
      ExpectSameAsReference(text, RandomState(rng), GetParam(),
                            "length " + std::to_string(length) + " kind " + std::to_string(kind));
    }
  }
}

// Long MIME texts (CR LF, LF, no breaks, 64-character lines) with a few foreign bytes
// sprinkled anywhere, which throw the vector loops off their fast paths and back on.
TEST_P(MimeBase64Reference, DecodingAgreesWithForeignBytesSprinkled) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const std::string mime = Base64EncodeBytes(RandomBytes(1000 + rng() % 3000, rng()), util::SimdLevel::Scalar);
    std::string text;
    switch (round % 4) {
      case 0: text = mime; break;
      case 1: text = WithoutCr(mime); break;
      case 2:
        text = mime;
        std::erase(text, '\r');
        std::erase(text, '\n');
        break;
      default: {
        std::string plain = mime;
        std::erase(plain, '\r');
        std::erase(plain, '\n');
        for (size_t i = 0; i < plain.size(); i += 64) text += plain.substr(i, 64) + "\n";
      }
    }
    const unsigned sprinkles = round % 5 == 0 ? 0 : 1 + rng() % (round % 3 == 0 ? 50 : 4);
    for (unsigned i = 0; i < sprinkles; ++i) text.insert(rng() % (text.size() + 1), 1, RandomForeign(rng));
    ExpectSameAsReference(text, RandomState(rng), GetParam(), "round " + std::to_string(round));
  }
}

// A state whose stray bits lie above its pending characters, or that holds bits at a group
// boundary: the plain loop carries them until a group completes; so must every level.
TEST_P(MimeBase64Reference, DecodingKeepsStrayStateBitsLikeTheReference) {
  const std::string text = Base64EncodeBytes(RandomBytes(500, 4), util::SimdLevel::Scalar);
  for (std::int32_t missing = 1; missing <= 4; ++missing)
    for (const std::string& piece : {text, text.substr(0, 2), std::string(300, '\n') + "QQ"})
      ExpectSameAsReference(piece, {0x7ABCDEF1, missing}, GetParam(), "missing " + std::to_string(missing));
}

// Every input length up to 300 and longer ones, against the reference, without writing past
// the encoded length.
TEST_P(MimeBase64Reference, EncodingAgreesOnEveryLength) {
  const std::string bytes = RandomBytes(5000, 3);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {455u, 456u, 513u, 570u, 571u, 4999u, 5000u}) lengths.push_back(n);
  for (size_t n : lengths) {
    const auto count = static_cast<std::int64_t>(n);
    const auto len = static_cast<size_t>(Base64EncodedLength(count));
    std::string fast(len + kGuard, '#'), plain(len, '\0');
    Base64EncodeBuffer(bytes.data(), count, fast.data(), GetParam());
    reference::Base64EncodeBuffer(bytes.data(), count, plain.data());
    ASSERT_EQ(fast.substr(0, len), plain) << n;
    ASSERT_EQ(fast.substr(len), std::string(kGuard, '#')) << "wrote past the end, " << n;
  }
}

}  // namespace
