// codeshift-cli's standard output and terminal-safe text (see CliOutput.h).
#include "codeshift/cli/CliOutput.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "fs/NativePath.h"

namespace codeshift::cli {
namespace {

constexpr size_t BlockSize = 64 * 1024;

// Surrogate-escaped bytes of a name that is not UTF-8 (see NativePath).
constexpr char16_t EscapedByteBase = 0xDC00;

void AppendHex(std::u16string& out, const char16_t* prefix, unsigned value, int digits) {
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += Digits[(value >> shift) & 0xF];
}

}  // namespace

// The bytes are kept in buffer_ (used_ of them) rather than in the stream's own put area, so
// that every character, a lone '\n' included, passes through overflow or xsputn and a line
// end on a terminal is seen.
FdOutputBuffer::FdOutputBuffer(int fd, bool flushEachLine)
    : fd_(fd), flushEachLine_(flushEachLine), buffer_(BlockSize) {}

FdOutputBuffer::~FdOutputBuffer() { WriteOut(); }

bool FdOutputBuffer::WriteOut() {
  const char* p = buffer_.data();
  size_t left = used_;
  used_ = 0;
  if (error_ != 0) return false;
  while (left > 0) {
    const ssize_t written = ::write(fd_, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

std::streamsize FdOutputBuffer::Put(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    if (used_ == buffer_.size() && !WriteOut()) return done;
    const size_t chunk = std::min(buffer_.size() - used_, static_cast<size_t>(n - done));
    std::memcpy(buffer_.data() + used_, s + done, chunk);
    used_ += chunk;
    done += static_cast<std::streamsize>(chunk);
  }
  return done;
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (Put(&ch, 1) != 1) return traits_type::eof();
  if (flushEachLine_ && ch == '\n' && !WriteOut()) return traits_type::eof();
  return c;
}

std::streamsize FdOutputBuffer::xsputn(const char* s, std::streamsize n) {
  // On a terminal, everything up to the last complete line goes out at once.
  const void* lastBreak = flushEachLine_ ? memrchr(s, '\n', static_cast<size_t>(n)) : nullptr;
  if (lastBreak == nullptr) return Put(s, n);
  const std::streamsize lines = static_cast<const char*>(lastBreak) - s + 1;
  if (Put(s, lines) < lines || !WriteOut()) return 0;
  return lines + Put(s + lines, n - lines);
}

int FdOutputBuffer::sync() { return WriteOut() ? 0 : -1; }

std::string ForTerminal(std::u16string_view text, bool keepBreaks) {
  std::u16string safe;
  safe.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      safe += c;  // a surrogate pair: one character above U+FFFF
      safe += text[++i];
    } else if (keepBreaks && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      safe += u'\n';
      ++i;
    } else if (c == u'\t') {
      safe += u"\\t";
    } else if (c == u'\n') {
      safe += u"\\n";
    } else if (c == u'\r') {
      safe += u"\\r";
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(safe, u"\\x", c, 2);
    } else if (c >= 0x80 && c <= 0x9F) {
      AppendHex(safe, u"\\u", c, 4);
    } else if (c >= EscapedByteBase + 0x80 && c <= EscapedByteBase + 0x9F) {
      AppendHex(safe, u"\\x", c - EscapedByteBase, 2);
    } else {
      safe += c;
    }
  }
  return fs::ToNativePath(safe);
}

}  // namespace codeshift::cli
