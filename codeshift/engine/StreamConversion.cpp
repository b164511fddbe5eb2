// One file converted to a stream (see StreamConversion.h).
#include "codeshift/engine/StreamConversion.h"

#include "codeshift/engine/RunErrors.h"
#include "codeshift/engine/TextEncoding.h"
#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "util/Errors.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace codeshift {
namespace {

constexpr size_t kCopyBlock = size_t{128} << 10;

// A file of the process's own for the text on its way, with no name while it is used: in
// $TMPDIR (else /tmp) unnamed, or where the file system cannot do that, named and unlinked at
// once. Nothing of it is left behind however the process ends, even when killed.
class ScratchFile {
 public:
  ScratchFile() {
    const char* base = std::getenv("TMPDIR");
    dir_ = base != nullptr && *base != '\0' ? base : "/tmp";
    fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    std::string pattern = dir_ + "/.codeshift-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) Fail(errno);
    ::unlink(pattern.c_str());
  }
  ~ScratchFile() { ::close(fd_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // A name that opens the file again, for the recoder, which reads by name.
  std::u16string Name() const { return fs::FromNativePath("/proc/self/fd/" + std::to_string(fd_)); }

  void Write(std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        Fail(errno);
      }
      done += static_cast<size_t>(w);
    }
  }
  // Empty again, for writing from the start.
  void Clear() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) Fail(errno);
  }
  // Everything written, from the start, block by block; false from `write` stops.
  void CopyTo(const ByteSink& write) {
    if (::lseek(fd_, 0, SEEK_SET) != 0) Fail(errno);
    std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.get(), kCopyBlock);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(errno);
      if (n == 0 || !write({buffer.get(), static_cast<size_t>(n)})) return;
    }
  }

 private:
  [[noreturn]] void Fail(int error) const {
    throw util::AppError(util::msg::kCannotCreateFile, fs::FromNativePath(dir_), error);
  }
  std::string dir_;
  int fd_ = -1;
};

// Copies everything the descriptor gives into the scratch file.
void Spool(int inputFd, ScratchFile& file) {
  std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
  for (;;) {
    const ssize_t n = ::read(inputFd, buffer.get(), kCopyBlock);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw util::AppError(msg::kCannotReadStandardInput, std::u16string(), errno);
    }
    file.Write({buffer.get(), static_cast<size_t>(n)});
  }
}

}  // namespace

ConvertOptions ConvertOptionsFor(const RunSettings& settings) {
  ConvertOptions options;
  options.direction = settings.DirectionIndex == 0 ? Direction::ToUnicode : Direction::FromUnicode;
  options.legacyCodePage = settings.CodePage ? settings.CodePage->Number : 0;
  // Without a selected entry the legacy encoding cannot be made: no page of that number.
  if (!settings.CodePage) options.legacyCodePage = 0xFFFF;
  options.writeBom = settings.WriteBom;
  options.bomOnly = settings.BomOnly;
  options.strict = settings.Strict;
  options.checkOnly = settings.CheckOnly;
  options.lineEnds = settings.LineEnds;
  options.trashReplaced = settings.TrashReplaced;
  options.skipExisting = settings.SkipExisting;
  if (settings.CodePageDetectors) options.detectPage = settings.CodePageDetectors();
  options.fallbackCodePage = settings.FallbackCodePage;
  return options;
}

StreamResult ConvertToStream(const RunSettings& settings, const std::optional<std::u16string>& fileName, int inputFd,
                             const ByteSink& write, unsigned threads) {
  if (settings.DirectionIndex != 0 && settings.CodePage && settings.CodePage->Number == AutomaticCodePage)
    throw util::AppError(msg::kAutomaticOnlyToUnicode);
  const int format = settings.FormatIndex;
  if (format < 0 || format >= static_cast<int>(std::size(UnicodeFormatCodePages)))
    throw util::AppError(u"List index out of bounds (" + util::DecimalText(format) + u")");
  const TextEncoding unicodeEncoding = TextEncoding::Make(UnicodeFormatCodePages[format]);

  // Standard input can be read only once, and the text waits until the whole file is
  // converted: a later block may still overturn how the file is read.
  std::optional<ScratchFile> input;
  std::u16string source;
  if (fileName) {
    source = *fileName;
  } else {
    input.emplace();
    Spool(inputFd, *input);
    source = input->Name();
  }
  ScratchFile output;

  ConvertOptions options = ConvertOptionsFor(settings);
  options.checkOnly = false;
  options.trashReplaced = options.skipExisting = false;  // nothing is replaced
  options.output.write = [&output](std::string_view bytes) { output.Write(bytes); };
  options.output.restart = [&output] { output.Clear(); };
  options.threads = threads;
  StreamResult result;
  // The "=> File:" line comes first, and from Unicode the target is announced before reading.
  int header = options.direction == Direction::FromUnicode ? 2 : 1;
  const LogSink log = [&result, &header](const std::u16string& line) {
    if (header > 0)
      --header;
    else
      result.Log.push_back(line);
  };
  Recoder recoder(unicodeEncoding, options);
  result.Outcome = recoder.Convert(source, std::u16string(), log);
  result.Report = recoder.LastReport();
  if (result.Outcome != FileOutcome::Converted) return result;
  output.CopyTo(write);
  return result;
}

}  // namespace codeshift
