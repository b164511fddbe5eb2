// codeshift-cli's standard output and terminal-safe text (see CliOutput.h).
#include "codeshift/cli/CliOutput.h"

#include "fs/NativePath.h"
#include "util/StringUtils.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace codeshift::cli {
namespace {

constexpr size_t BlockSize = 64 * 1024;

}  // namespace

// The bytes are kept in buffer_ (used_ of them) rather than in the stream's own put area, so
// that every character, a lone '\n' included, passes through overflow or xsputn and a line
// end on a terminal is seen.
FdOutputBuffer::FdOutputBuffer(int fd, bool flushEachLine)
    : fd_(fd), flushEachLine_(flushEachLine), buffer_(std::make_unique_for_overwrite<char[]>(BlockSize)) {}

FdOutputBuffer::~FdOutputBuffer() { WriteOut(); }

bool FdOutputBuffer::WriteOut() {
  const char* p = buffer_.get();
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
    if (used_ == BlockSize && !WriteOut()) return done;
    const size_t chunk = std::min(BlockSize - used_, static_cast<size_t>(n - done));
    std::memcpy(buffer_.get() + used_, s + done, chunk);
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
  return fs::ToNativePath(util::EscapeForDisplay(text, keepBreaks));
}

}  // namespace codeshift::cli
