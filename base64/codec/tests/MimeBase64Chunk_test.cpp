// Incremental decoding: any cut of the input gives the bytes of one chunk, the finish leaves
// the state alone, and the group-at-a-time loops agree with the plain reference.
#include "base64/codec/MimeBase64.h"
#include "base64/codec/MimeBase64Reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace base64;

namespace {

struct Decoded {
  std::string bytes;
  Base64DecodeState state;
};

// Decodes `text` cut at `cuts` (ascending offsets), each chunk into a buffer of exactly its
// bound so that a write past it is caught, then finishes.
Decoded DecodeInChunks(const std::string& text, const std::vector<size_t>& cuts) {
  Decoded result;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(text.size());
  for (size_t to : ends) {
    const auto n = static_cast<std::int64_t>(to - from);
    const auto bound = static_cast<size_t>(Base64DecodedMaxLength(n));
    auto out = std::make_unique<char[]>(bound + 1);
    const std::int64_t written = Base64DecodeChunk(text.data() + from, n, out.get(), result.state);
    EXPECT_GE(written, 0);
    EXPECT_LE(static_cast<size_t>(written), bound);
    result.bytes.append(out.get(), static_cast<size_t>(written));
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

const std::string kChunkInputs[] = {
    "QQ==QQ==",
    "QUJDRA==Q",
    "Zm9v\r\nYmFy\r\nQUI",
    " Q U\tJ\r\nD R\n",
    Base64EncodeBytes(RandomBytes(130, 7)),  // two full lines and a padded tail
};

TEST(MimeBase64Chunks, EveryCutGivesTheOneChunkResult) {
  for (const std::string& text : kChunkInputs) {
    const Decoded whole = DecodeInChunks(text, {});
    EXPECT_EQ(whole.bytes, Base64DecodeBytes(text)) << text;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const Decoded parts = DecodeInChunks(text, {cut});
      ASSERT_EQ(parts.bytes, whole.bytes) << text << " cut at " << cut;
      ASSERT_EQ(parts.state.PendingBits, whole.state.PendingBits) << text << " cut at " << cut;
      ASSERT_EQ(parts.state.CharsMissing, whole.state.CharsMissing) << text << " cut at " << cut;
    }
  }
}

TEST(MimeBase64Chunks, EveryPairOfCutsGivesTheOneChunkResult) {
  for (const std::string& text : kChunkInputs) {
    if (text.size() > 40) continue;
    const Decoded whole = DecodeInChunks(text, {});
    for (size_t a = 0; a <= text.size(); ++a)
      for (size_t b = a; b <= text.size(); ++b)
        ASSERT_EQ(DecodeInChunks(text, {a, b}).bytes, whole.bytes) << text << " cuts " << a << "," << b;
  }
}

TEST(MimeBase64Chunks, OneByteChunks) {
  for (const std::string& text : kChunkInputs) {
    std::vector<size_t> cuts;
    for (size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
    EXPECT_EQ(DecodeInChunks(text, cuts).bytes, Base64DecodeBytes(text)) << text;
  }
}

TEST(MimeBase64Chunks, EmptyChunkLeavesTheStateAlone) {
  Base64DecodeState state{0x123, 2};
  char out[4];
  EXPECT_EQ(Base64DecodeChunk("QUJD", 0, out, state), 0);
  EXPECT_EQ(Base64DecodeChunk("QUJD", -1, out, state), 0);
  EXPECT_EQ(state.PendingBits, 0x123);
  EXPECT_EQ(state.CharsMissing, 2);
}

TEST(MimeBase64Chunks, FinishDoesNotConsumeTheState) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {{"QUJ", "AB"}, {"QQ", "A"}, {"Q", ""}, {"QUJD", ""}};
  for (const auto& c : cases) {
    Base64DecodeState state;
    char out[3];
    Base64DecodeChunk(c.text, static_cast<std::int64_t>(std::char_traits<char>::length(c.text)),
                      out, state);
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
TEST(MimeBase64Chunks, StateOutOfRangeStartsANewGroup) {
  for (std::int32_t missing : {0, -3, 5, 1000}) {
    Base64DecodeState state{0x7FFFFFFF, missing};
    char out[6];
    ASSERT_EQ(Base64DecodeChunk("QUJDRA", 6, out, state), 3) << missing;
    EXPECT_EQ(std::string(out, 3), "ABC") << missing;
    EXPECT_EQ(state.CharsMissing, 2) << missing;
    char tail[2];
    EXPECT_EQ(Base64DecodeFinish(tail, 5, missing), 0) << missing;
  }
}

// Text with foreign bytes mixed in at several densities, started from every kind of state.
TEST(MimeBase64Reference, DecodingLoopAgreesWithReference) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string noise = "\r\n =\t-_\x80\xFF";
  std::mt19937 rng(42);
  for (int round = 0; round < 400; ++round) {
    const size_t length = rng() % 300;
    const unsigned noisePercent = round % 5 == 0 ? 0 : rng() % 60;
    std::string text;
    for (size_t i = 0; i < length; ++i)
      text.push_back(rng() % 100 < noisePercent ? noise[rng() % noise.size()]
                                                : alphabet[rng() % 64]);
    const std::int32_t missing = 1 + static_cast<std::int32_t>(rng() % 4);
    const std::int32_t bits = static_cast<std::int32_t>(rng() & ((1u << (6 * (4 - missing))) - 1));
    Base64DecodeState fast{bits, missing}, plain{bits, missing};
    std::string outFast(text.size() + 3, '\0'), outPlain(text.size() + 3, '\0');
    const auto n = static_cast<std::int64_t>(text.size());
    const std::int64_t wFast = Base64DecodeChunk(text.data(), n, outFast.data(), fast);
    const std::int64_t wPlain = reference::Base64DecodeChunk(text.data(), n, outPlain.data(), plain);
    ASSERT_EQ(wFast, wPlain) << text;
    ASSERT_EQ(outFast, outPlain) << text;
    ASSERT_EQ(fast.PendingBits, plain.PendingBits) << text;
    ASSERT_EQ(fast.CharsMissing, plain.CharsMissing) << text;
  }
}

TEST(MimeBase64Reference, EncodingLoopAgreesWithReference) {
  const std::string bytes = RandomBytes(600, 3);
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const auto len = static_cast<size_t>(Base64EncodedLength(static_cast<std::int64_t>(n)));
    std::string fast(len, '\0'), plain(len, '\0');
    Base64EncodeBuffer(bytes.data(), static_cast<std::int64_t>(n), fast.data());
    reference::Base64EncodeBuffer(bytes.data(), static_cast<std::int64_t>(n), plain.data());
    ASSERT_EQ(fast, plain) << n;
  }
}

}  // namespace
