// The conversion run (see ConversionRun.h).
#include "codeshift/engine/ConversionRun.h"

#include "codeshift/engine/Recoder.h"
#include "codeshift/engine/SourceGuard.h"
#include "codeshift/engine/StreamConversion.h"
#include "codeshift/engine/TextEncoding.h"
#include "codeshift/engine/TreeWalk.h"
#include "fs/Descriptors.h"
#include "fs/DirListing.h"
#include "fs/Directories.h"
#include "fs/DirectoryLock.h"
#include "fs/FileIO.h"
#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "util/Errors.h"
#include "util/FileUtils.h"
#include "util/Icu.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace codeshift {
namespace {

constexpr char16_t PatternSeparator = u';';

// The directory part of a file name, with its trailing delimiter; empty for a bare name.
std::u16string_view DirectoryPart(std::u16string_view fileName) {
  const size_t slash = fileName.rfind(util::PathDelim);
  return slash == std::u16string_view::npos ? std::u16string_view() : fileName.substr(0, slash + 1);
}

std::u16string SystemErrorText(int error) { return util::FromUtf8(std::strerror(error)); }

// The text with each "%u" filled in order.
std::u16string FillAll(std::u16string text, std::initializer_list<unsigned> values) {
  for (const unsigned value : values) text = util::FillFirst(std::move(text), util::DecimalText(value));
  return text;
}

util::AppError ListIndexError(int index) {
  return util::AppError(u"List index out of bounds (%s)", {util::DecimalText(index)});
}

struct ListedFiles {
  std::vector<std::u16string> files;
  std::vector<UnreadableFolder> unreadable;
  std::vector<ListedStatus> statuses;
};

// One walk for all the patterns; the list is ordered by pattern. `statuses`: each file's own
// status too.
ListedFiles ListFiles(const RunSettings& settings, bool statuses) {
  std::vector<std::u16string> patterns;
  for (std::u16string rest = settings.Patterns; patterns.empty() || !rest.empty();)
    patterns.push_back(util::TakeNextItem(rest, PatternSeparator));
  ListedFiles listed;
  CollectFiles(settings.SourceRoot, patterns, settings.Subdirectories, listed.files, &listed.unreadable,
               statuses ? &listed.statuses : nullptr);
  return listed;
}

// The name as a file system that folds case (and normalizes) might see it; two names with
// one key may be one file there. NFKC with case folding joins more names than any such file
// system does, which only makes a run stay on one thread more often. Nothing when a name
// beyond ASCII cannot be folded (no ICU): the run then stays on one thread.
std::optional<std::u16string> FoldedKey(std::u16string_view name) {
  std::u16string key(name);
  bool ascii = true;
  for (char16_t& c : key) {
    c = util::FoldAscii(c);
    if (c >= 0x80) ascii = false;
  }
  if (ascii) return key;
  const util::IcuApi* icu = util::TryIcu();
  if (icu == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* fold = icu->unorm2_getNFKCCasefoldInstance(&status);
  if (U_FAILURE(status) || key.size() > static_cast<size_t>(INT32_MAX) / 4) return std::nullopt;
  const auto length = static_cast<int32_t>(key.size());
  std::u16string folded(key.size() * 2 + 16, u'\0');
  int32_t n =
      icu->unorm2_normalize(fold, key.data(), length, folded.data(), static_cast<int32_t>(folded.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    folded.resize(static_cast<size_t>(n));
    status = U_ZERO_ERROR;
    n = icu->unorm2_normalize(fold, key.data(), length, folded.data(), n, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  folded.resize(static_cast<size_t>(n));
  return folded;
}

// True when no two files of the list go to names that may be one file, and no file goes
// where another's folder is: then no file's writing can meet another's.
bool DestinationsApart(const std::vector<std::u16string>& files, std::u16string_view sourceRoot) {
  std::unordered_set<std::u16string> names, folders;
  names.reserve(files.size());
  std::u16string lastFolder;  // files of one folder come together: its levels are noted once
  std::u16string_view sourceDir;
  std::u16string relativeDir;  // of sourceDir, worked out once per folder
  for (const std::u16string& file : files) {
    const std::u16string_view dir = DirectoryPart(file);
    if (dir != sourceDir) {
      sourceDir = dir;
      relativeDir = util::RelativeToRoot(sourceRoot, dir);
    }
    std::optional<std::u16string> folded =
        FoldedKey(relativeDir + std::u16string(std::u16string_view(file).substr(dir.size())));
    if (!folded) return false;
    std::u16string key = std::move(*folded);
    const size_t last = key.rfind(util::PathDelim);
    const std::u16string_view folder =
        last == std::u16string::npos ? std::u16string_view() : std::u16string_view(key).substr(0, last);
    if (folder != lastFolder) {
      lastFolder.assign(folder);
      for (size_t slash = key.find(util::PathDelim); slash != std::u16string::npos;
           slash = key.find(util::PathDelim, slash + 1))
        folders.insert(key.substr(0, slash));
    }
    if (!names.insert(std::move(key)).second) return false;
  }
  for (const std::u16string& folder : folders)
    if (names.contains(folder)) return false;
  return true;
}

// Makes a code page detector for one thread (RunSettings::CodePageDetectors).
using PageDetectors = std::function<PageDetector()>;

// Files converted ahead of their turn on worker threads, one recoder each. Nothing of a file
// reaches the sink or takes its name before the run comes to it: the worker keeps its log
// lines and progress, and the file it wrote waits unnamed. Sink calls stay on the run's thread.
// A file of a few KiB takes tens of microseconds, so the hand-over is two counters and a flag
// per file; a thread sleeps (and is woken) only when there is nothing for it, and the run's
// thread, when it waits, waits for several files at once, so that one wake-up serves them.
class FileWorkers {
 public:
  struct Event {
    bool isLine = true;
    std::u16string line;
    std::uint64_t done = 0, total = 0;
  };
  struct Result {
    std::vector<Event> events;
    FileOutcome outcome = FileOutcome::Missing;
    FileReport report;
    std::exception_ptr error;
    std::vector<Recoder::WaitingFile> waiting;
    std::u16string dir;
    bool newFolder = false;  // the run made `dir` just now: nothing is in it yet
    std::atomic<bool> ready{false};
    // The file whose turn it is (`head`) hands its events on while it runs, and its progress
    // waits for the run's thread to ask the sink about a cancel, as on one thread.
    std::atomic<bool> head{false};
    std::mutex eventsMutex;
    std::condition_variable deliveredChanged;
    std::atomic<size_t> added{0};
    size_t delivered = 0;  // under eventsMutex

    size_t Add(Event event) {
      std::lock_guard lock(eventsMutex);
      events.push_back(std::move(event));
      added.store(events.size());
      return events.size();
    }
    // Waits until the events up to `count` are handed on (or the workers stop).
    void AwaitDelivery(size_t count, const std::atomic<bool>& stopping) {
      std::unique_lock lock(eventsMutex);
      while (delivered < count && !stopping.load()) deliveredChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    size_t Delivered() {
      std::lock_guard lock(eventsMutex);
      return delivered;
    }
    // The events not yet handed on, in order.
    template <typename Deliver>
    void DeliverNew(const Deliver& deliver) {
      std::vector<Event> fresh;
      {
        std::lock_guard lock(eventsMutex);
        fresh.assign(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(delivered)),
                     std::make_move_iterator(events.end()));
        delivered = events.size();
      }
      for (const Event& event : fresh) deliver(event);
    }
    void TellDelivered() {
      std::lock_guard lock(eventsMutex);
      deliveredChanged.notify_all();
    }
  };

  FileWorkers(unsigned threads, const std::vector<std::u16string>& files, const TextEncoding& unicode,
              const ConvertOptions& options, const PageDetectors& detectors, const SourceGuard& guard)
      : files_(files), results_(files.size()) {
    try {
      for (unsigned t = 0; t < threads; ++t)
        threads_.emplace_back(
            [this, &unicode, &options, &detectors, &guard] { Work(unicode, options, detectors, guard); });
    } catch (const std::system_error&) {
      // No more threads to be had: the run goes on with those it has (none: one after another).
    }
  }

  size_t Threads() const { return threads_.size(); }

  ~FileWorkers() {
    cancel_ = true;  // a large file in progress stops at its next block
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    threads_.clear();  // joined; every file not taken is discarded with its writer
  }

  FileWorkers(const FileWorkers&) = delete;
  FileWorkers& operator=(const FileWorkers&) = delete;

  size_t Dispatched() const { return dispatched_.load(std::memory_order_relaxed); }

  /// Hands the next file to the workers; its folder `dir` exists (or failed) by now. Wake
  /// tells sleeping workers: files are handed over in runs, so that a worker is woken once
  /// for many.
  void Dispatch(std::u16string dir, bool newFolder) {
    const size_t index = dispatched_.load(std::memory_order_relaxed);
    results_[index] = std::make_unique<Result>();
    results_[index]->dir = std::move(dir);
    results_[index]->newFolder = newFolder;
    dispatched_.store(index + 1);  // ordered before Wake's look at sleepingWorkers_
  }
  void Wake() {
    if (sleepingWorkers_.load() > 0) {
      std::lock_guard lock(mutex_);
      work_.notify_all();
    }
  }

  /// Waits for the file at `index`, whose turn it is: its log lines and progress go to
  /// `deliver` as they come, as they would on one thread, and `cancelRequested` is asked
  /// while it waits (both on this thread). A cancel stops the files in progress at their next
  /// block.
  std::unique_ptr<Result> Take(size_t index, const std::function<bool()>& cancelRequested,
                               const std::function<void(const Event&)>& deliver) {
    Result& r = *results_[index];
    r.head = true;
    while (!r.ready.load()) {
      const size_t delivered = r.Delivered();
      {
        std::unique_lock lock(mutex_);
        // Woken when this file and the last of a few after it are done (or this one has
        // news): one wake-up for a run of small files. The timeout bounds the wait for a
        // file done while a larger one after it is still in progress.
        waitHead_ = index;
        waitLast_ = std::min(index + kWakeBatch - 1, dispatched_.load() - 1);
        mainWaiting_ = true;
        done_.wait_for(lock, std::chrono::milliseconds(20),
                       [this, &r, delivered] { return BatchDone() || r.added.load() > delivered; });
        mainWaiting_ = false;
      }
      r.DeliverNew(deliver);
      if (!cancel_ && cancelRequested()) cancel_ = true;
      r.TellDelivered();
    }
    // Done: its events no longer change, and go out as they are.
    std::lock_guard lock(r.eventsMutex);
    for (size_t e = r.delivered; e < r.events.size(); ++e) deliver(r.events[e]);
    r.delivered = r.events.size();
    return std::move(results_[index]);
  }

  bool Cancelled() const { return cancel_; }

 private:
  static constexpr size_t kWakeBatch = 8;

  // Under mutex_, while the run's thread waits: the files it waits for are done.
  bool BatchDone() const { return results_[waitHead_]->ready.load() && results_[waitLast_]->ready.load(); }
  // After a file is done: wakes the run's thread when that completes what it waits for. The
  // flags are sequentially consistent, so either this sees it waiting or it sees the file done.
  void TellDone() {
    if (!mainWaiting_.load()) return;
    std::lock_guard lock(mutex_);
    if (mainWaiting_.load() && BatchDone()) done_.notify_one();
  }

  // The next dispatched file nobody has claimed; null when the workers stop.
  Result* Claim(size_t& index) {
    for (;;) {
      size_t next = next_.load(std::memory_order_relaxed);
      while (next < dispatched_.load(std::memory_order_acquire))
        if (next_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
          index = next;
          return results_[next].get();
        }
      std::unique_lock lock(mutex_);
      ++sleepingWorkers_;
      work_.wait(lock, [this] { return stop_ || next_.load() < dispatched_.load(); });
      --sleepingWorkers_;
      if (stop_) return nullptr;
    }
  }

  void Work(const TextEncoding& unicode, const ConvertOptions& shared, const PageDetectors& detectors,
            const SourceGuard& guard) {
    size_t index = 0;
    Result* current = nullptr;
    ConvertOptions options = shared;
    if (detectors) options.detectPage = detectors();  // a detector keeps state between files: one each
    options.protectedDestination = [&guard, &index](const fs::FileIdentity& id) { return guard.Protects(id, index); };
    options.progress = [this, &current](std::uint64_t done, std::uint64_t total) {
      const size_t count = current->Add({false, {}, done, total});
      if (current->head.load()) {
        {
          std::lock_guard lock(mutex_);
          if (mainWaiting_.load()) done_.notify_one();
        }
        current->AwaitDelivery(count, cancel_);
      }
      return !cancel_;
    };
    Recoder recoder(unicode, options, true);
    recoder.HoldEveryFile();
    while ((current = Claim(index)) != nullptr) {
      Result& r = *current;
      const LogSink log = [&r](const std::u16string& line) { r.Add({true, line, 0, 0}); };
      try {
        if (cancel_) throw RunCancelled{};
        r.outcome = recoder.Convert(files_[index], r.dir, log, r.newFolder);
      } catch (...) {
        r.error = std::current_exception();
      }
      r.report = recoder.LastReport();
      r.waiting = recoder.TakeWaiting();
      r.ready.store(true);
      TellDone();
    }
  }

  const std::vector<std::u16string>& files_;
  std::vector<std::unique_ptr<Result>> results_;
  std::atomic<size_t> dispatched_{0}, next_{0};
  std::atomic<unsigned> sleepingWorkers_{0};
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable work_, done_;
  bool stop_ = false;
  std::atomic<bool> mainWaiting_{false};
  size_t waitHead_ = 0, waitLast_ = 0;  // under mutex_: the files the run's thread waits for
  std::vector<std::jthread> threads_;   // last: joined before the rest goes
};

}  // namespace

unsigned AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

namespace {}  // namespace

void CheckPatterns(const std::u16string& patterns) {
  std::u16string rest = patterns;
  while (!rest.empty()) {
    const std::u16string pattern = util::TakeNextItem(rest, PatternSeparator);
    if (pattern.find(util::PathDelim) != std::u16string::npos) throw util::AppError(msg::kInvalidPattern, {pattern});
  }
}

RunResult RunConversion(const RunSettings& settings, RunSink& sink) {
  RunResult result;
  if (settings.Patterns.empty()) return result;
  // Before anything is asked, created or written.
  CheckPatterns(settings.Patterns);
  if (settings.DirectionIndex != 0 && settings.CodePage && settings.CodePage->Number == AutomaticCodePage)
    throw util::AppError(msg::kAutomaticOnlyToUnicode);
  if (const int error = fs::DirectoryOpenError(settings.SourceRoot))
    throw util::AppError(msg::kCannotOpenDirectory, fs::AbsoluteFileName(settings.SourceRoot), error);

  // A file in the destination's place is told as such, not as a folder to be made.
  if (!settings.CheckOnly && fs::FileExists(settings.DestRoot))
    throw util::AppError(msg::kCannotOpenDirectory, fs::AbsoluteFileName(settings.DestRoot), ENOTDIR);
  // The files are listed once; for a missing destination before it is offered, so that a mask
  // that matches nothing makes no empty folder and asks nothing.
  std::optional<ListedFiles> listed;
  // A destination this run makes after the listing holds no source: nothing written there can
  // be one, so the sources need no guard.
  bool freshDestination = false;
  // A check creates nothing and asks nothing.
  if (!settings.CheckOnly && !fs::DirectoryExists(settings.DestRoot)) {
    listed = ListFiles(settings, false);
    if (listed->files.empty() && listed->unreadable.empty()) {
      sink.ClearLog();
      sink.SetStatus(l10n::gettext(u"No matching files found!"));
      result.Outcome = RunOutcome::Completed;
      return result;
    }
    if (!sink.AskYesNo(util::FillFirst(l10n::gettext(u"Destination directory: \r\n %s \r\ndoes not exist - Create?"),
                                       settings.DestRoot))) {
      result.Outcome = RunOutcome::Declined;
      return result;
    }
    if (!fs::ForceDirectories(settings.DestRoot)) {
      result.Outcome = RunOutcome::DestinationFailed;
      result.DestinationError = errno;
      return result;
    }
    freshDestination = true;
  }

  // One run at a time into a destination: a second one would interleave with the first
  // (and read files it is half-way through replacing). A check writes nothing and waits for nobody.
  std::optional<fs::DirectoryLock> lock;
  if (!settings.CheckOnly) {
    lock.emplace(settings.DestRoot);
    if (lock->Error() == EWOULDBLOCK)
      throw util::AppError(msg::kAnotherRun, fs::AbsoluteFileName(settings.DestRoot), 0);
  }

  sink.ClearLog();
  const bool toUnicode = settings.DirectionIndex == 0;
  const int format = settings.FormatIndex;
  if (format < 0 || format >= static_cast<int>(std::size(UnicodeFormatCodePages))) throw ListIndexError(format);
  const std::u16string formatText = l10n::gettext(UnicodeFormatItemTexts[format]);
  const std::u16string codePageText = settings.CodePage ? settings.CodePage->Text : u"";
  const std::u16string unicodeText = l10n::gettext(u"Unicode - ") + formatText;
  sink.AddLogLine(l10n::gettext(u"Convert from: ") + (toUnicode ? codePageText : unicodeText) +
                  l10n::gettext(u" to: ") + (toUnicode ? unicodeText : codePageText));

  const TextEncoding unicodeEncoding = TextEncoding::Make(UnicodeFormatCodePages[format]);

  // The whole list is made before the first file is written, so that files this run
  // writes below the source root are never converted again.
  if (!listed) listed = ListFiles(settings, true);
  std::vector<std::u16string> files = std::move(listed->files);
  std::set<std::u16string> reported;  // a folder is reported once, whatever the patterns
  for (const UnreadableFolder& folder : listed->unreadable) {
    if (!reported.insert(folder.Path).second) continue;
    sink.AddErrorLine(util::FillFirst(l10n::gettext(u"Cannot read folder \"%s\"."), folder.Path) + u" " +
                      SystemErrorText(folder.Error));
    ++result.Failed;
  }

  sink.SetStatus(util::FillFirst(
      settings.CheckOnly ? l10n::gettext(u"Checking files for %s") : l10n::gettext(u"Converting files to %s"),
      toUnicode ? formatText : codePageText));

  ConvertOptions options = ConvertOptionsFor(settings);
  // No link below the roots is followed, and no source is replaced before its turn.
  options.sourceRoot = settings.SourceRoot;
  options.destRoot = settings.DestRoot;
  SourceGuard sources = freshDestination ? SourceGuard() : SourceGuard(listed->statuses);
  options.protectedDestination = [&sources](const fs::FileIdentity& id) { return sources.Protects(id); };
  const LogSink log = [&sink](const std::u16string& line) { sink.AddLogLine(line); };

  const std::u16string fileStatus = l10n::gettext(u"File: %s");
  const std::u16string errorText = l10n::gettext(u"Error converting:\r\n%s");
  std::u16string lastDir;
  bool lastDirMade = false;
  fs::FileSystemFlush flush;  // every destination file system, for the end of the run

  RunProgress progress;
  progress.FilesTotal = static_cast<unsigned>(files.size());
  options.progress = [&sink, &progress](std::uint64_t done, std::uint64_t total) {
    progress.BytesDone = done;
    progress.BytesTotal = total;
    sink.Progress(progress);
    return !sink.CancelRequested();
  };
  // Files convert on several threads only where none can meet another: each listed name a
  // file of its own, no two destinations that may be one. Otherwise one after another.
  const unsigned jobs = settings.Jobs == 0 ? AvailableProcessors() : settings.Jobs;
  // Each file done ahead holds its writer's descriptors until its turn, each worker its
  // reader's and folders', each replaced file waiting for its batch two more.
  constexpr size_t kKept = 32;
  const size_t freeDescriptors = fs::FreeDescriptors();
  const size_t budget = freeDescriptors > kKept + 4 * size_t{jobs} ? freeDescriptors - kKept - 4 * size_t{jobs} : 0;
  const size_t ahead = std::min<size_t>(64, budget / 4);
  const size_t batchLimit = std::min<size_t>(Recoder::kMaxWaiting, budget / 4);
  bool parallel = jobs > 1 && files.size() > 1 && ahead >= 2 && batchLimit > 0 && sources.AllDistinctFiles() &&
                  DestinationsApart(files, settings.SourceRoot);

  std::optional<Recoder> recoder;

  // The folders made ahead of their file's turn, with that file's index: a run that stops
  // takes back those of files it did not come to, as a run on one thread never made them.
  std::vector<std::pair<size_t, std::u16string>> madeAhead;
  size_t turn = 0;
  std::vector<Recoder::WaitingFile> batch;  // replaced files waiting for their names
  const auto commitBatch = [&batch] { Recoder::CommitTogether(std::exchange(batch, {})); };
  const auto commitWaiting = [&] {
    if (recoder) recoder->CommitWaiting();
    commitBatch();
  };
  std::optional<ConvertOptions> workerOptions;
  std::optional<FileWorkers> workers;
  struct TakeBack {
    std::vector<std::pair<size_t, std::u16string>>& made;
    size_t& turn;
    std::optional<FileWorkers>& workers;
    ~TakeBack() {
      workers.reset();  // their files discarded first: a named temporary file is gone then
      for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (it->first > turn) ::rmdir(fs::ToNativePath(it->second).c_str());  // only if empty
    }
  } takeBack{madeAhead, turn, workers};

  // The folder of a file, made once per folder: files of one folder come one after another. A
  // failure shows when the file is written.
  // `made`: the folder was made just now, for files whose names cannot meet there (several
  // threads: DestinationsApart), so no destination in it exists yet.
  bool lastDirNew = false;
  bool rootNew = freshDestination;    // until its first file: the run made it
  std::u16string_view lastSourceDir;  // of the last file that came here, whose folder is lastDir
  const auto makeFolder = [&](size_t index, bool* made = nullptr) {
    // Files of one folder come one after another: most find theirs worked out already.
    const std::u16string_view sourceDir = DirectoryPart(files[index]);
    if (index > 0 && sourceDir == lastSourceDir && (lastDirMade || settings.CheckOnly)) {
      if (made != nullptr) *made = lastDirNew && parallel;
      return lastDir;
    }
    lastSourceDir = sourceDir;
    const std::u16string relDir = util::RelativeToRoot(settings.SourceRoot, sourceDir);
    std::u16string dir = util::JoinPath(settings.DestRoot, relDir);
    if (!settings.CheckOnly && (!lastDirMade || dir != lastDir)) {
      if (parallel)
        for (size_t slash = relDir.find(util::PathDelim); slash != std::u16string::npos;
             slash = relDir.find(util::PathDelim, slash + 1)) {
          std::u16string level = util::JoinPath(settings.DestRoot, relDir.substr(0, slash));
          if (!fs::DirectoryExists(level)) madeAhead.emplace_back(index, std::move(level));
        }
      fs::ForceDirectoriesBeneath(settings.DestRoot, relDir, &lastDirNew);
      if (relDir.empty()) lastDirNew = std::exchange(rootNew, false);
      flush.Add(dir);
      if (!lastDirNew) fs::RemoveStaleTemporaryFiles(dir);  // left by a run that was killed
      lastDir = dir;
      lastDirMade = true;
    }
    if (settings.CheckOnly) lastDir = dir;
    if (made != nullptr) *made = lastDirNew && parallel;
    return dir;
  };
  if (parallel) {
    workerOptions = options;
    workers.emplace(static_cast<unsigned>(std::min<size_t>({jobs, files.size(), ahead})), files, unicodeEncoding,
                    *workerOptions, settings.CodePageDetectors, sources);
    if (workers->Threads() == 0) {
      workers.reset();
      parallel = false;
    }
  }
  // Made after the options are complete: the recoder keeps its own copy of them.
  // Replaced files take their names in batches, behind one flush of the file system.
  // On one thread a large file may take every core itself; beside file workers it takes one.
  if (!parallel) {
    options.threads = jobs;
    recoder.emplace(unicodeEncoding, options, true);
  }

  const auto cancelled = [&sink, &result, &commitWaiting] {
    commitWaiting();  // the files converted before the cancel keep their conversion
    sink.SetStatus(
        util::FillFirst(l10n::gettext(u"Run cancelled - %u files converted."), util::DecimalText(result.Converted)));
    result.Outcome = RunOutcome::Cancelled;
    return result;
  };

  sink.Progress(progress);
  std::u16string convertedName;
  FileReport report;
  try {
    for (size_t index = 0; index < files.size(); ++index) {
      const std::u16string& name = files[index];
      if (!parallel) sources.SetCurrent(index);
      if ((workers && workers->Cancelled()) || sink.CancelRequested()) {
        if (index > 0) turn = index - 1;
        return cancelled();
      }
      turn = index;
      sink.SetStatus(util::FillFirst(fileStatus, util::ElidePath(name, 50)));
      sink.ProcessEvents();

      FileOutcome outcome;
      try {
        if (workers) {
          // Refilled when half the files ahead are taken, so that workers wake once per run of files.
          if (workers->Dispatched() <= std::min(files.size() - 1, index + ahead / 2)) {
            while (workers->Dispatched() < std::min(files.size(), index + ahead)) {
              bool made = false;
              std::u16string dir = makeFolder(workers->Dispatched(), &made);
              workers->Dispatch(std::move(dir), made);
            }
            workers->Wake();
          }
          const std::unique_ptr<FileWorkers::Result> taken = workers->Take(
              index, [&sink] { return sink.CancelRequested(); },
              [&sink, &progress](const FileWorkers::Event& event) {
                if (event.isLine) {
                  sink.AddLogLine(event.line);
                  return;
                }
                progress.BytesDone = event.done;
                progress.BytesTotal = event.total;
                sink.Progress(progress);
              });
          FileWorkers::Result& done = *taken;
          report = done.report;
          if (done.error) std::rethrow_exception(done.error);
          outcome = done.outcome;
          for (Recoder::WaitingFile& w : done.waiting) {
            if (w.writer->Replacing()) {
              batch.push_back(std::move(w));
              continue;
            }
            try {
              w.writer->Commit();  // a new file: no flush of its own, as on one thread
            } catch (const util::AppError&) {
              sink.AddLogLine(l10n::gettext(u"      Failed - nothing written."));
              throw;
            }
          }
          if (batch.size() >= batchLimit) commitBatch();
        } else {
          const std::u16string dir = makeFolder(index);
          try {
            outcome = recoder->Convert(name, dir, log);
          } catch (...) {
            report = recoder->LastReport();
            throw;
          }
          report = recoder->LastReport();
        }
      } catch (const RunCancelled&) {
        return cancelled();
      } catch (const RunFileError&) {
        throw;  // a waiting file that could not take its name: it names its own source
      } catch (const util::AppError& error) {
        // Without a selected entry the legacy encoding cannot be made; that is the first
        // thing that can fail once the file is known to exist.
        if (!settings.CodePage) throw ListIndexError(-1);
        if (!settings.KeepGoing && !settings.CheckOnly) throw RunFileError(error, name);
        sink.AddLogLine(util::FillFirst(
            settings.CheckOnly ? l10n::gettext(u"      Would fail: %s") : l10n::gettext(u"      Error: %s"),
            error.Text(l10n::gettext)));
        ++result.Failed;
        result.FailedFiles.push_back(fs::AbsoluteFileName(name));
        outcome = FileOutcome::AlreadyWritten;  // counted already
        ++progress.FilesDone;
        progress.BytesOfFilesDone += report.bytesRead;
        progress.BytesDone = progress.BytesTotal = 0;
        sink.Progress(progress);
        continue;
      }
      if (report.replaced > 0) ++result.WithReplacements;
      switch (outcome) {
        case FileOutcome::Converted:
          ++result.Converted;
          convertedName = name;
          break;
        case FileOutcome::AlreadyWritten: ++result.Skipped; break;
        case FileOutcome::NotText:
          ++result.Skipped;
          ++result.NotText;
          break;
        case FileOutcome::Existing:
          ++result.Skipped;
          ++result.Existing;
          break;
        case FileOutcome::Unsupported:
        case FileOutcome::PageNotFound:
        case FileOutcome::Replaced:
        case FileOutcome::Refused:  // the log says why
          ++result.Failed;
          result.FailedFiles.push_back(fs::AbsoluteFileName(name));
          break;
        case FileOutcome::Missing:
          ++result.Failed;
          // Gone, or no longer a regular file, since the walk listed it.
          sink.ShowError(
              util::FillFirst(errorText, name) + u"\r\n" +
              (report.openError != 0 ? SystemErrorText(report.openError) : l10n::gettext(u"Not a regular file")));
          break;
      }
      ++progress.FilesDone;
      progress.BytesOfFilesDone += report.bytesRead;
      progress.BytesDone = progress.BytesTotal = 0;
      sink.Progress(progress);
    }
  } catch (...) {
    // The files converted before an error keep their conversion, as each had it at once
    // before; an error naming one of them comes first.
    commitWaiting();
    throw;
  }
  commitWaiting();
  turn = files.size();
  workers.reset();
  files.clear();
  // Success is told only once everything written is on disk: new files have had no flush.
  if (!settings.CheckOnly) {
    std::u16string folder;
    if (const int error = flush.FlushAll(folder))
      throw util::AppError(msg::kCannotFlush, fs::AbsoluteFileName(folder), error);
  }

  const bool plain = !settings.CheckOnly && result.WithReplacements == 0 && result.NotText == 0 &&
                     result.Existing == 0 && result.FailedFiles.empty();
  if (!plain) {
    // What each kind of file came to, when there is more to say than a number converted.
    for (const std::u16string& failed : result.FailedFiles)
      sink.AddLogLine(util::FillFirst(l10n::gettext(u"Failed: %s"), failed));
    sink.SetStatus(FillAll(
        settings.CheckOnly ? l10n::gettext(u"Check: %u files would be converted (%u with replaced characters), "
                                           u"%u skipped, %u would fail.")
                           : l10n::gettext(u"%u files converted (%u with replaced characters), %u skipped, %u failed."),
        {result.Converted, result.WithReplacements, result.Skipped, result.Failed}));
  } else if (result.Converted == 0)
    sink.SetStatus(l10n::gettext(u"No matching files found!"));
  else if (result.Converted == 1)
    sink.SetStatus(util::FillFirst(l10n::gettext(u"%s converted!"), util::ElidePath(convertedName, 40)));
  else
    sink.SetStatus(util::FillFirst(l10n::gettext(u"%u files converted!"), util::DecimalText(result.Converted)));
  result.Outcome = RunOutcome::Completed;
  return result;
}

}  // namespace codeshift
