// Whole-file MIME Base64 encoding and decoding through reused buffers, for timing the codec
// against other command-line tools. The coding thread reads and codes; a second thread
// writes, so that coding the next slice overlaps writing the last one (on a second core;
// writing the Base64 text costs more than reading and coding the bytes). The buffers, under
// 2 MiB, are the same for any input size, and a coded slice is still in a cache when the
// system copies it.
//   b64tool -e IN OUT   encode IN into OUT (76-character lines, CR LF)
//   b64tool -d IN OUT   decode IN into OUT (lenient: foreign characters are skipped)
// IN or OUT "-" stands for standard input or output. A named OUT is written under a
// temporary name in its folder and renamed only when complete.
#include "base64/codec/MimeBase64.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Read windows, each coded in two slices whose output fits an output slot (256 KiB); whole
// lines when encoding, so that every slice but the last encodes to complete lines. Each read
// and write is a system call of a few microseconds here, so the windows are as large as the
// cache allows: windows of a few MiB measured slower (the input then no longer stays in the
// cache between the read and the coding), 256 KiB ones too (twice the calls).
constexpr std::int64_t kEncodeSlice = 57 * 3360;  // 3360 lines of 78 bytes
constexpr std::int64_t kDecodeSlice = 256 << 10;  // at most 192 KiB of bytes
constexpr std::int64_t kEncodeWindow = 2 * kEncodeSlice;
constexpr std::int64_t kDecodeWindow = 2 * kDecodeSlice;
constexpr std::int64_t kSlotSize = 256 << 10;
// A hand-over costs a sleep and a wake-up of tens of microseconds on a virtual machine (more
// than coding a slot), so the faster side does not wait for each slot: the coding thread,
// finding the ring full, waits until half of it is free; the writer, finding it empty, until
// half of it is queued (or the end). The writer writes whatever is queued in one call.
constexpr int kSlots = 6;
constexpr int kRefill = kSlots / 2;
static_assert(kEncodeWindow % kEncodeSlice == 0 && kDecodeWindow % kDecodeSlice == 0);
static_assert(kEncodeSlice / 57 * 78 + 2 <= kSlotSize && kDecodeSlice / 4 * 3 + 2 <= kSlotSize);

// The input window and the output slots, in one block of memory that the system may back
// with a single huge page: the first touch of each of some 480 small pages cost more than
// the reads of the whole input (page faults are slow on virtual machines), one fault for all
// of them does not. Memory stays the same for any input size.
class Buffers {
 public:
  static constexpr size_t kHugePage = 2 << 20;
  static_assert(std::max(kEncodeWindow, kDecodeWindow) + kSlots * kSlotSize <= kHugePage);

  Buffers() {
    // Twice the size, so that an aligned huge page lies within; the rest is never touched.
    void* block = ::mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::runtime_error(std::string("out of memory: ") + std::strerror(errno));
    block_ = static_cast<char*>(block);
    const auto address = reinterpret_cast<std::uintptr_t>(block_);
    data_ = block_ + ((kHugePage - address % kHugePage) % kHugePage);
    ::madvise(data_, kHugePage, MADV_HUGEPAGE);  // a hint: small pages work as well, only slower
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  ~Buffers() { ::munmap(block_, 2 * kHugePage); }

  char* Input() { return data_; }
  char* Slots() { return data_ + std::max(kEncodeWindow, kDecodeWindow); }

 private:
  char* block_ = nullptr;
  char* data_ = nullptr;
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Reads until `size` bytes are in or the input ends; returns the count read.
std::int64_t ReadFull(int fd, char* buffer, std::int64_t size, const std::string& name) {
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(size - done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read " + name);
    }
    done += n;
  }
  return done;
}

void WriteAll(int fd, const char* data, std::int64_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write " + name);
    }
    data += n;
    size -= n;
  }
}

// Coded slices on their way to the output: the coding thread fills free slots and queues
// them, a writing thread writes the queued ones in order. A failed write stops the coding at
// its next slot and is raised again there; the destructor stops and joins the writer, so an
// error on either side leaves no thread behind.
class WriteRing {
 public:
  WriteRing(int fd, const std::string& name, char* slots) : fd_(fd), name_(name), slots_(slots) {
    writer_ = std::thread([this] { WriteQueued(); });
  }
  WriteRing(const WriteRing&) = delete;
  WriteRing& operator=(const WriteRing&) = delete;
  ~WriteRing() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    queued_.notify_one();
    writer_.join();
  }

  /// The next slot to fill (kSlotSize bytes); when none is free, once kRefill are.
  char* Free() {
    std::unique_lock lock(mutex_);
    if (filled_ == kSlots) {
      coderWaits_ = true;
      freed_.wait(lock, [this] { return filled_ <= kSlots - kRefill || !error_.empty(); });
      coderWaits_ = false;
    }
    Check();
    return slots_ + (next_ % kSlots) * kSlotSize;
  }

  /// Queues `size` bytes at `data`, which lie in the slot Free() gave.
  void Queue(const char* data, std::int64_t size) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      pieces_[next_ % kSlots] = {const_cast<char*>(data), static_cast<size_t>(size)};
      ++next_;
      ++filled_;
      wake = writerWaits_ && filled_ >= kRefill;
    }
    if (wake) queued_.notify_one();
  }

  /// Waits until every queued slot is written.
  void Drain() {
    std::unique_lock lock(mutex_);
    draining_ = true;
    if (writerWaits_) queued_.notify_one();
    coderWaits_ = true;
    freed_.wait(lock, [this] { return filled_ == 0 || !error_.empty(); });
    coderWaits_ = false;
    Check();
  }

 private:
  void Check() const {
    if (!error_.empty()) throw std::runtime_error(error_);
  }

  void WriteQueued() {
    std::int64_t written = 0;  // slots written so far
    for (;;) {
      int count;
      {
        std::unique_lock lock(mutex_);
        if (filled_ == 0) {
          writerWaits_ = true;
          queued_.wait(lock, [this] { return filled_ >= kRefill || (draining_ && filled_ > 0) || stop_; });
          writerWaits_ = false;
        }
        if (stop_) return;  // drained, or the coding failed and the output is dropped
        // The queued slots up to the end of the ring: one call for all of them.
        count = std::min<int>(filled_, kSlots - static_cast<int>(written % kSlots));
      }
      try {
        WriteSlots(&pieces_[written % kSlots], count);
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        error_ = e.what();
        freed_.notify_one();
        return;
      }
      written += count;
      bool wake;
      {
        std::lock_guard lock(mutex_);
        filled_ -= count;
        wake = coderWaits_ && (filled_ <= kSlots - kRefill);
      }
      if (wake) freed_.notify_one();
    }
  }

  // Writes the pieces, each completely; they stay untouched until their slots are freed.
  void WriteSlots(iovec* pieces, int count) {
    while (count > 0) {
      const ssize_t n = ::writev(fd_, pieces, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("cannot write " + name_);
      }
      auto done = static_cast<size_t>(n);
      while (count > 0 && done >= pieces->iov_len) {
        done -= pieces->iov_len;
        ++pieces;
        --count;
      }
      if (count > 0) {  // a short write: the rest of this piece, then the others
        WriteAll(fd_, static_cast<const char*>(pieces->iov_base) + done,
                 static_cast<std::int64_t>(pieces->iov_len - done), name_);
        ++pieces;
        --count;
      }
    }
  }

  const int fd_;
  const std::string name_;
  char* const slots_;
  std::mutex mutex_;
  std::condition_variable queued_, freed_;
  iovec pieces_[kSlots] = {};
  std::int64_t next_ = 0;  // slots handed out by Free() and queued
  int filled_ = 0;         // queued and not yet written
  bool coderWaits_ = false, writerWaits_ = false;
  bool draining_ = false;  // nothing more comes: write what is queued
  bool stop_ = false;
  std::string error_;
  std::thread writer_;  // last: starts once everything it uses is in place
};

void Encode(int in, int out, const std::string& inName, const std::string& outName) {
  Buffers buffers;
  char* const window = buffers.Input();
  WriteRing ring(out, outName, buffers.Slots());
  bool first = true;
  for (;;) {
    const std::int64_t n = ReadFull(in, window, kEncodeWindow, inName);
    for (std::int64_t pos = 0; pos < n; pos += kEncodeSlice) {
      const std::int64_t count = std::min(kEncodeSlice, n - pos);
      // Slices end on whole lines: each after the first starts with the break that joins it
      // to the one before.
      char* const text = ring.Free();
      char* const start = text + (first ? 2 : 0);
      text[0] = '\r';
      text[1] = '\n';
      base64::Base64EncodeBuffer(window + pos, count, text + 2);
      ring.Queue(start, text + 2 + base64::Base64EncodedLength(count) - start);
      first = false;
    }
    if (n < kEncodeWindow) break;
  }
  ring.Drain();
}

void Decode(int in, int out, const std::string& inName, const std::string& outName) {
  Buffers buffers;
  char* const window = buffers.Input();
  WriteRing ring(out, outName, buffers.Slots());
  base64::Base64DecodeState state;
  for (;;) {
    const std::int64_t n = ReadFull(in, window, kDecodeWindow, inName);
    for (std::int64_t pos = 0; pos < n; pos += kDecodeSlice) {
      const std::int64_t count = std::min(kDecodeSlice, n - pos);
      char* const bytes = ring.Free();
      ring.Queue(bytes, base64::Base64DecodeChunk(window + pos, count, bytes, state));
    }
    if (n < kDecodeWindow) break;
  }
  char* const tail = ring.Free();
  ring.Queue(tail, base64::Base64DecodeFinish(tail, state));
  ring.Drain();
}

int Usage() {
  std::fputs("usage: b64tool -e|-d IN OUT   (\"-\" for standard input/output)\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string mode = argv[1], inName = argv[2], outName = argv[3];
  if (mode != "-e" && mode != "-d") return Usage();

  std::string tempName;
  int in = -1, out = -1;
  try {
    in = inName == "-" ? STDIN_FILENO : ::open(inName.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("cannot open " + inName);
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (outName == "-") {
      out = STDOUT_FILENO;
    } else {
      tempName = outName + ".XXXXXX";
      out = ::mkstemp(tempName.data());
      if (out < 0) {
        tempName.clear();
        Fail("cannot create a temporary file beside " + outName);
      }
    }
    if (mode == "-e") {
      Encode(in, out, inName, outName);
    } else {
      Decode(in, out, inName, outName);
    }
    if (!tempName.empty()) {
      // mkstemp makes the file private; give it the mode a plain create would.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(out, 0666 & ~mask);
      if (::close(out) != 0) Fail("cannot write " + outName);
      out = -1;
      if (::rename(tempName.c_str(), outName.c_str()) != 0) Fail("cannot rename to " + outName);
      tempName.clear();
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "b64tool: %s\n", e.what());
    if (!tempName.empty()) {
      if (out >= 0) ::close(out);
      ::unlink(tempName.c_str());
    }
    return 1;
  }
}
