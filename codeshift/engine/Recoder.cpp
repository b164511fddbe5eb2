// Recoding of one text file between a legacy code page and a Unicode form, streamed block by
// block from the source into the safe writer's temporary file.
#include "codeshift/engine/Recoder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>
#include <utility>

#include "codeshift/engine/StreamTranscoder.h"
#include "l10n/Translate.h"
#include "fs/Descriptors.h"
#include "fs/FileIO.h"
#include "util/FileUtils.h"
#include "util/StringUtils.h"

namespace codeshift {
namespace {

constexpr size_t kBlock = size_t{128} << 10;      // source bytes read at a time
constexpr size_t kWriteAt = size_t{256} << 10;    // output gathered before it is written

// The translated text with its one "%s" filled in.
std::u16string FormatLine(std::u16string_view english, std::u16string_view argument) {
  return util::FillFirst(l10n::gettext(english), argument);
}

std::u16string DestinationName(const std::u16string& fileName, const std::u16string& targetDir) {
  const size_t slash = fileName.rfind(util::PathDelim);
  return util::JoinPath(targetDir, slash == std::u16string::npos ? std::u16string_view(fileName)
                                                                 : std::u16string_view(fileName).substr(slash + 1));
}

// The Unicode form whose byte-order mark begins the bytes (65001, 1200 or 1201), or 0.
unsigned MarkedCodePage(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return 65001;
  if (bytes.starts_with("\xFF\xFE")) return 1200;
  if (bytes.starts_with("\xFE\xFF")) return 1201;
  return 0;
}

size_t MarkLength(unsigned codePage) { return codePage == 65001 ? 3 : 2; }

struct IdentityHash {
  size_t operator()(const fs::FileIdentity& id) const {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

}  // namespace

struct Recoder::State {
  State(const TextEncoding& unicodeEncoding, const ConvertOptions& convertOptions, bool batchReplacements)
      : unicode(unicodeEncoding), options(convertOptions), batch(batchReplacements) {
    // Each waiting file holds its own descriptor and one of its folder; some are kept for
    // the reader, the walk and the program itself.
    constexpr size_t kKept = 16;
    const size_t free = fs::FreeDescriptors();
    maxWaiting = std::min(kMaxWaiting, free > kKept ? (free - kKept) / 2 : 0);
    if (maxWaiting == 0) batch = false;
  }

  TextEncoding unicode;
  ConvertOptions options;
  std::optional<TextEncoding> legacy;  // made at the first file that exists
  std::map<std::pair<unsigned, unsigned>, std::unique_ptr<StreamTranscoder>> transcoders;
  std::unique_ptr<char[]> in{new char[kBlock]};
  std::string out;
  fs::FileReader reader;
  std::unordered_set<fs::FileIdentity, IdentityHash> written;
  bool batch;
  size_t maxWaiting = kMaxWaiting;
  struct Waiting {
    std::unique_ptr<fs::SafeFileWriter> writer;
    std::u16string source;
  };
  std::vector<Waiting> waiting;  // complete files that replace others, not yet named

  bool WillBeReplaced(const fs::FileIdentity& file) const {
    for (const Waiting& w : waiting)
      if (w.writer->Replaced() == file) return true;
    return false;
  }

  StreamTranscoder& Transcoder(unsigned source, unsigned target) {
    std::unique_ptr<StreamTranscoder>& t = transcoders[{source, target}];
    if (!t) t = std::make_unique<StreamTranscoder>(source, target);
    return *t;
  }
};

Recoder::Recoder(const TextEncoding& unicodeEncoding, const ConvertOptions& options, bool batchReplacements)
    : state_(std::make_unique<State>(unicodeEncoding, options, batchReplacements)) {}

Recoder::~Recoder() = default;

FileOutcome Recoder::Convert(const std::u16string& fileName, const std::u16string& targetDir,
                             const LogSink& log) {
  State& s = *state_;
  log(l10n::gettext(u"=> File: ") + util::ElidePath(fileName, 100));
  fs::FileReader& reader = s.reader;
  const auto sourceRoot = s.options.sourceRoot ? std::optional<std::u16string_view>(*s.options.sourceRoot) : std::nullopt;
  fs::FileReader::Status status = reader.Open(fileName, sourceRoot);
  if (status == fs::FileReader::Status::Opened && s.WillBeReplaced(fs::IdentityOf(reader.Info()))) {
    // A waiting file of this run replaces this one: named first, the name leads to the file
    // the run wrote, as it would have without the wait.
    reader.Close();
    CommitWaiting();
    status = reader.Open(fileName, sourceRoot);
  }
  if (status == fs::FileReader::Status::Missing) return FileOutcome::Missing;
  if (status == fs::FileReader::Status::Refused) {
    log(l10n::gettext(u"      A link to a file of another owner - not followed!"));
    return FileOutcome::Refused;
  }
  struct Closer {
    fs::FileReader& reader;
    ~Closer() { reader.Close(); }
  } closer{reader};
  if (status == fs::FileReader::Status::Opened &&
      s.written.contains(fs::IdentityOf(reader.Info()))) {
    log(l10n::gettext(u"      Already converted in this run - skipped!"));
    return FileOutcome::AlreadyWritten;
  }
  if (!s.legacy) s.legacy = TextEncoding::Make(s.options.legacyCodePage & 0xFFFF);
  const TextEncoding& legacy = *s.legacy;
  const bool toUnicode = s.options.direction == Direction::ToUnicode;
  if (!toUnicode) log(FormatLine(u"      Converted to %s!", legacy.DisplayName()));
  if (status == fs::FileReader::Status::Failed) reader.ThrowOpenError();

  const std::uint64_t size = static_cast<std::uint64_t>(reader.Info().st_size);
  size_t n = reader.Read(s.in.get(), kBlock);
  std::uint64_t done = n;
  // The byte-order mark needs only the first bytes.
  const unsigned marked = MarkedCodePage({s.in.get(), n});
  const unsigned unicodeCp = s.unicode.CodePage();
  unsigned source, target;
  size_t skip = 0;
  std::u16string line;  // the announcement; for a marked text it waits until the text is read
  bool waiting = false;
  if (toUnicode) {
    target = unicodeCp;
    if (marked != 0) {
      source = marked;
      skip = MarkLength(marked);
      line = marked == unicodeCp
                 ? FormatLine(u"      Is already coded with %s - copied!", s.unicode.DisplayName())
                 : FormatLine(u"      Converted to %s!", s.unicode.DisplayName());
      waiting = true;
    } else {
      source = legacy.CodePage();
      log(FormatLine(u"      Converted to %s!", s.unicode.DisplayName()));
    }
  } else {
    // A text that carries the mark of another Unicode form is read in that form.
    source = marked != 0 ? marked : unicodeCp;
    skip = marked != 0 ? MarkLength(marked) : 0;
    target = legacy.CodePage();
  }
  std::string_view preamble;
  if (s.options.writeBom) preamble = toUnicode ? s.unicode.Preamble() : legacy.Preamble();

  StreamTranscoder& transcoder = s.Transcoder(source, target);
  bool decoding = false;
  fs::FileIdentity written;
  try {
    const std::u16string destination = DestinationName(fileName, targetDir);
    auto writer = std::make_unique<fs::SafeFileWriter>(
        destination, reader.Info().st_mode & 0777,  // a new file's mode, as cp gives it
        s.options.destRoot ? std::optional<std::u16string_view>(*s.options.destRoot) : std::nullopt);
    if (writer->Replacing() && s.options.protectedDestination && s.options.protectedDestination(writer->Replaced())) {
      transcoder.Reset();
      log(util::FillFirst(l10n::gettext(u"      The destination \"%s\" is a source file of this run - not replaced!"),
                          destination));
      return FileOutcome::Refused;
    }
    std::string& out = s.out;
    out.assign(preamble);
    std::string_view block(s.in.get() + skip, n - skip);
    for (;;) {
      decoding = true;
      transcoder.Convert(block, out);
      decoding = false;
      if (out.size() >= kWriteAt) {
        writer->Write(out);
        out.clear();
      }
      if (n < kBlock) break;  // the reader fills a block unless the file ends
      // Between blocks only: a file read to its size is done, whatever a last read says.
      if (done < size && s.options.progress && !s.options.progress(done, size)) throw RunCancelled{};
      n = reader.Read(s.in.get(), kBlock);
      if (n == 0) break;
      done += n;
      block = {s.in.get(), n};
    }
    decoding = true;
    transcoder.Finish(out);
    decoding = false;
    writer->Write(out);
    out.clear();
    if (s.batch && writer->Replacing()) {
      written = writer->Identity();
      s.waiting.push_back({std::move(writer), fileName});
    } else {
      written = writer->Commit();
    }
  } catch (const RunCancelled&) {
    transcoder.Reset();
    s.out.clear();
    throw;
  } catch (...) {
    transcoder.Reset();
    s.out.clear();
    // The text's own errors come before its announcement, as when a text was read whole
    // before it was written; anything else comes after it.
    if (waiting && !decoding) log(line);
    throw;
  }
  if (waiting) log(line);
  s.written.insert(written);
  if (s.waiting.size() >= s.maxWaiting) CommitWaiting();
  return FileOutcome::Converted;
}

void Recoder::CommitWaiting() {
  State& s = *state_;
  std::vector<State::Waiting> files = std::move(s.waiting);
  s.waiting.clear();
  if (files.empty()) return;
  std::vector<fs::SafeFileWriter*> writers;
  for (const State::Waiting& w : files) writers.push_back(w.writer.get());
  const bool flushed = fs::FlushTogether(writers);
  for (State::Waiting& w : files) {
    try {
      w.writer->Commit(flushed);
    } catch (const util::AppError& error) {
      throw RunFileError(error, w.source);
    }
    w.writer.reset();
  }
}

bool ConvertFile(const std::u16string& fileName, const std::u16string& targetDir,
                 const TextEncoding& unicodeEncoding, const ConvertOptions& options,
                 const LogSink& log) {
  Recoder recoder(unicodeEncoding, options);
  return recoder.Convert(fileName, targetDir, log) != FileOutcome::Missing;
}

}  // namespace codeshift
