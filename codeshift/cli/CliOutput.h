// Standard output of codeshift-cli: the log written in blocks, and text made safe for a terminal.
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace codeshift::cli {

/// A stream buffer over a file descriptor that writes in blocks. With `flushEachLine` (a
/// terminal) every complete line is written at once, so that a watcher sees each file as it
/// is done; otherwise bytes are collected into large writes. The first failed write is
/// remembered; the stream then reports failure and later output is dropped.
class FdOutputBuffer : public std::streambuf {
 public:
  FdOutputBuffer(int fd, bool flushEachLine);
  ~FdOutputBuffer() override;
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

  /// The errno of the first failed write; 0 while every write succeeded.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool WriteOut();
  std::streamsize Put(const char* s, std::streamsize n);

  int fd_;
  bool flushEachLine_;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;  // not zeroed: a short run writes a few lines of it
  size_t used_ = 0;
};

/// Text for the terminal, as bytes: file names keep their own bytes, but control characters
/// and bidirectional overrides are escaped (util::EscapeForDisplay), so that a name can
/// neither break or reorder a line nor send a terminal sequence.
std::string ForTerminal(std::u16string_view text, bool keepBreaks = false);

}  // namespace codeshift::cli
