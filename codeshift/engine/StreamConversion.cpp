// One file converted to a stream (see StreamConversion.h).
#include "codeshift/engine/StreamConversion.h"

#include "codeshift/engine/RunErrors.h"
#include "codeshift/engine/TextEncoding.h"
#include "fs/FileIO.h"
#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "util/Errors.h"
#include "util/FileUtils.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace codeshift {
namespace {

constexpr size_t kCopyBlock = size_t{128} << 10;

// A private folder for the text on its way, removed with what is left in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/codeshift-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw util::AppError(msg::kCannotCreateDirectory, fs::FromNativePath(pattern.substr(0, pattern.size() - 6)),
                           errno);
    path_ = pattern;
  }
  ~ScratchFolder() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (::unlink(it->c_str()) != 0 && errno == EISDIR) ::rmdir(it->c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
    ::rmdir(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // A name in the folder, removed with it.
  std::string File(const std::string& name) {
    made_.push_back(path_ + "/" + name);
    return made_.back();
  }
  std::string Folder(const std::string& name) {
    folders_.push_back(path_ + "/" + name);
    if (::mkdir(folders_.back().c_str(), 0700) != 0)
      throw util::AppError(msg::kCannotCreateDirectory, fs::FromNativePath(folders_.back()), errno);
    return folders_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> made_;
  std::vector<std::string> folders_;
};

// Copies everything the descriptor gives into a new private file.
void Spool(int inputFd, const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw util::AppError(util::msg::kCannotCreateFile, fs::FromNativePath(file), errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
  for (;;) {
    const ssize_t n = ::read(inputFd, buffer.get(), kCopyBlock);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw util::AppError(msg::kCannotReadStandardInput, std::u16string(), errno);
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buffer.get() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw util::AppError(util::msg::kCannotCreateFile, fs::FromNativePath(file), errno);
      }
      done += w;
    }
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
  options.detectPage = settings.DetectCodePage;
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

  ScratchFolder scratch;
  std::u16string source;
  if (fileName) {
    source = *fileName;
  } else {
    const std::string spooled = scratch.File("stdin");
    Spool(inputFd, spooled);
    source = fs::FromNativePath(spooled);
  }
  const std::u16string outDir = fs::FromNativePath(scratch.Folder("out"));
  const size_t slash = source.rfind(util::PathDelim);
  const std::u16string base = slash == std::u16string::npos ? source : source.substr(slash + 1);
  const std::u16string outFile = fs::FromNativePath(scratch.File("out/" + fs::ToNativePath(base)));

  ConvertOptions options = ConvertOptionsFor(settings);
  options.checkOnly = false;
  options.trashReplaced = options.skipExisting = false;  // the output is the scratch folder's own
  options.destRoot = outDir;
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
  result.Outcome = recoder.Convert(source, outDir, log);
  result.Report = recoder.LastReport();
  if (result.Outcome != FileOutcome::Converted) return result;

  fs::FileReader reader;
  if (reader.Open(outFile) != fs::FileReader::Status::Opened) reader.ThrowOpenError();
  std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
  for (;;) {
    const size_t n = reader.Read(buffer.get(), kCopyBlock);
    if (n > 0 && !write({buffer.get(), n})) break;
    if (n < kCopyBlock) break;
  }
  return result;
}

}  // namespace codeshift
