#include "workspace/workspace_walk.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <immintrin.h>
#endif

#include "core/config.h"
#include "platform/files.h"
#include "platform/processors.h"
#include "util/paths.h"
#include "workspace/ignore_rules.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

// Ignore files larger than this are not read at all (no project writes
// one): read up to a cut, their last rule would be a piece of a line.
constexpr std::size_t maxIgnoreFileBytes = 1 << 20;

std::string joinedPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// An ignore file below the working directory, read through the contained
// door like every other file there; empty when there is none.
std::string containedIgnoreFile(const fs::path& workingDir, const std::string& relative) {
  const auto file = platform::readContained(workingDir, pathFromUtf8(relative), maxIgnoreFileBytes, {});
  return file && file->exists && file->size <= maxIgnoreFileBytes ? file->head : std::string();
}

// The ignore file of a directory the walk entered; empty when there is none.
std::string ignoreFileIn(const platform::containedDirectory& dir) {
  platform::containedReader file;
  std::string text;
  if (dir.openFile(".gitignore", file) || file.size() > maxIgnoreFileBytes || !file.readHead(maxIgnoreFileBytes, text))
    return {};
  return text;
}

// An ignore file of the repository above the working directory: the rules
// it holds reach down into it, though the walk itself never goes up there.
// Opened as the contained door opens a file in its own directory: a regular
// file only, without waiting (a pipe swapped in would hold the walk) and
// through no link.
std::string ignoreFileAbove(const fs::path& path) {
  return containedIgnoreFile(path.parent_path(), utf8FromPath(path.filename()));
}

// A file the walk keeps: its name in its directory and its path.
struct keptFile {
  fs::path name;
  std::string path;
};

using sharedDirectory = std::shared_ptr<const platform::containedDirectory>;

// Work for some thread: a directory to walk, with the rules in force above
// it, or a run of a directory's files for the visitor.
struct walkTask {
  sharedDirectory dir;
  std::string relative;
  std::size_t depth = 0;
  ignoreRules rules;
  std::vector<keptFile> files;  // the run of files, when it is one
};

constexpr unsigned maxWalkThreads = 32;
// Moments a thread out of work waits on its processor before it sleeps, all
// threads together: a sleeping thread is woken late, and often onto the
// processor of the thread that woke it, while many waiting at once take
// processors the others could use.
constexpr unsigned momentsBeforeSleep = 3000;

// A moment of waiting on the processor, a microsecond or so, that keeps it:
// a thread that yielded it instead would lose it for a whole time slice to
// whatever else the machine runs.
void waitAMoment() {
  for (int i = 0; i < 32; ++i) {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
}
// Files a visitor's thread keeps for itself at least when it hands the rest
// of a directory's files to a thread out of work: handing them out costs
// about what visiting a few does.
constexpr std::size_t filesKeptAtLeast = 8;
// Files visited that count as one directory listed, towards
// walkOptions::directoriesAlone.
constexpr std::size_t filesPerDirectory = 2;

// A walk of a larger tree shared out among threads: the one that begins it
// starts the others once the tree has shown enough directories (a small
// tree is walked by one thread alone), and a thread hands a subdirectory to
// the others, instead of walking it itself, while fewer wait than there are
// threads; so the directories held open stay a few for each thread.
class walkShare {
 public:
  walkShare(const cancelContext& stop, std::size_t maxFiles) : stop_(stop), maxFiles_(maxFiles) {}

  // Whether a subdirectory should be handed out rather than walked.
  bool wantsWork() const {
    const unsigned threads = threads_.load(std::memory_order_relaxed);
    return threads > 1 && queued_.load(std::memory_order_relaxed) < threads;
  }
  // Whether a thread waits for work with none queued: a run of files for it
  // is worth handing out.
  bool waiting() const {
    return idle_.load(std::memory_order_relaxed) > 0 && queued_.load(std::memory_order_relaxed) == 0;
  }
  void hand(walkTask task) {
    bool sleeping = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      queued_.store(queue_.size(), std::memory_order_relaxed);
      sleeping = sleeping_ > 0;
    }
    if (sleeping) changed_.notify_one();
  }
  // A thread begins to walk: the walk is not over while it does.
  void arrive() {
    std::lock_guard lock(mutex_);
    ++walking_;
  }
  // The thread is done with its task; the next one, false once every task
  // is walked or the walk has ended. A thread out of work first waits a
  // while on its processor before it sleeps: most directories take less
  // time to walk than waking a thread does.
  bool next(walkTask& task) {
    std::unique_lock lock(mutex_);
    // The last task walked, or the walk ended: those waiting go too.
    if ((--walking_ == 0 && queue_.empty()) || ended()) {
      over_.store(true, std::memory_order_relaxed);
      if (sleeping_ > 0) changed_.notify_all();
    }
    ++idle_;
    const unsigned moments = momentsBeforeSleep / threads_.load(std::memory_order_relaxed);
    for (unsigned spin = 0; queue_.empty() && walking_ != 0 && spin < moments;) {
      lock.unlock();
      for (; spin < moments && queued_.load(std::memory_order_relaxed) == 0 && !over_.load(std::memory_order_relaxed);
           ++spin)
        waitAMoment();
      lock.lock();
    }
    ++sleeping_;
    changed_.wait(lock, [&] { return !queue_.empty() || walking_ == 0 || ended(); });
    --sleeping_;
    --idle_;
    if (queue_.empty() || ended()) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_relaxed);
    ++walking_;
    return true;
  }

  // Counts one more file; false once the walk holds as many as it may.
  bool counted() {
    if (files_.fetch_add(1, std::memory_order_relaxed) + 1 < maxFiles_) return true;
    full_.store(true, std::memory_order_relaxed);
    return false;
  }
  bool full() const { return full_.load(std::memory_order_relaxed); }
  // Stopped by the caller or full: every thread ends at its next entry.
  bool ended() const { return full() || stopHeard(); }
  // Stopped by the caller.
  bool stopHeard() const {
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (!stop_.cancelled()) return false;
    stopped_.store(true, std::memory_order_relaxed);
    return true;
  }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

  void collect(std::vector<walkedFile>& files) {
    std::lock_guard lock(mutex_);
    if (collected_.empty()) collected_ = std::move(files);
    else std::move(files.begin(), files.end(), std::back_inserter(collected_));
  }
  std::vector<walkedFile> take() { return std::move(collected_); }

  void setThreads(unsigned threads) { threads_.store(threads, std::memory_order_relaxed); }

 private:
  const cancelContext& stop_;
  const std::size_t maxFiles_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<walkTask> queue_;
  std::vector<walkedFile> collected_;
  std::size_t walking_ = 0;        // threads walking a task
  std::size_t sleeping_ = 0;       // threads waiting for one
  std::atomic<bool> over_{false};  // no task left to walk, or the walk ended
  std::atomic<std::size_t> queued_{0};
  std::atomic<unsigned> idle_{0};  // threads in next() without a task
  std::atomic<unsigned> threads_{1};
  std::atomic<std::size_t> files_{0};
  std::atomic<bool> full_{false};
  mutable std::atomic<bool> stopped_{false};
};

class walker {
 public:
  // `share` is null for a walk by this thread alone.
  walker(const fs::path& workingDir, bool withTimes, const cancelContext& stop, const walkOptions& options,
         walkShare* share)
      : workingDir_(workingDir), withTimes_(withTimes), stop_(stop), options_(options), share_(share) {}

  // The repository's rules that apply above and at `start` (relative to
  // the working directory, "" for itself).
  void loadRulesDownTo(const std::string& start) {
    fs::path top = workingDir_;
    std::error_code error;
    while (!fs::exists(fs::symlink_status(top / ".git", error)) && top.has_relative_path()) top = top.parent_path();
    if (!fs::exists(fs::symlink_status(top / ".git", error))) top = workingDir_;
    prefix_ = genericUtf8FromPath(workingDir_.lexically_relative(top));
    if (prefix_ == ".") prefix_.clear();
    if (!prefix_.empty()) prefix_ += '/';

    if (fs::is_directory(fs::symlink_status(top / ".git", error))) {
      const fs::path exclude = top / ".git" / "info" / "exclude";
      if (top == workingDir_) rules_.add(containedIgnoreFile(workingDir_, ".git/info/exclude"), "");
      else rules_.add(ignoreFileAbove(exclude), "");
    }
    // From the top of the repository down to the working directory...
    std::string above;
    for (const fs::path& part : workingDir_.lexically_relative(top)) {
      if (part == ".") break;
      rules_.add(ignoreFileAbove(top / pathFromUtf8(above) / ".gitignore"), trimmedBase(above));
      above = joinedPath(above, utf8FromPath(part));
    }
    // ...and on to the start.
    std::string below;
    rules_.add(containedIgnoreFile(workingDir_, ".gitignore"), trimmedBase(prefix_));
    for (const fs::path& part : pathFromUtf8(start)) {
      below = joinedPath(below, utf8FromPath(part));
      rules_.add(containedIgnoreFile(workingDir_, below + "/.gitignore"), prefix_ + below);
    }
  }

  // A walker for another thread, with this one's view of the repository.
  walker helper() const {
    walker other(workingDir_, withTimes_, stop_, options_, share_);
    other.prefix_ = prefix_;
    return other;
  }

  // Fails only when the start cannot be listed; a directory met on the way
  // that cannot be is passed over.
  // `withIgnoreFile` reads the directory's own ignore file, which the
  // start's rules already hold.
  // With a visitor, a directory's files are visited once it is listed and
  // its subdirectories walked after them, each directory opened only when
  // its turn comes; a run of the files goes to a thread out of work.
  std::optional<platform::containedError> walk(const sharedDirectory& dir, const std::string& relative,
                                               std::size_t depth, bool withIgnoreFile) {
    using type = platform::containedEntry::type;
    std::vector<platform::containedEntry> entries;
    if (auto failed = dir->list(entries)) return depth == 0 ? failed : std::nullopt;
    // Looked for in the listing: opening a name that is not there costs
    // about what the listing does.
    if (withIgnoreFile && std::any_of(entries.begin(), entries.end(), [](const platform::containedEntry& entry) {
          return entry.what != type::directory && entry.name == ".gitignore";
        }))
      rules_.add(ignoreFileIn(*dir), prefix_ + relative);
    if (helpers_) noteDirectory();
    std::vector<keptFile> files, below;  // with a visitor: visited, then walked, after the listing
    for (const platform::containedEntry& entry : entries) {
      if (ended()) break;
      const std::string name = utf8FromPath(entry.name);
      if (name == ".git") continue;
      std::string path = joinedPath(relative, name);
      const std::string inRepository = prefix_ + path;
      if (entry.what == type::directory) {
        if (depth + 1 >= maxWalkDepth || rules_.excluded(inRepository, true)) continue;
        if (options_.visitor && !(share_ && share_->wantsWork())) below.push_back({entry.name, std::move(path)});
        else enter(*dir, entry.name, path, depth + 1);
      } else if (entry.what == type::file || entry.what == type::link) {
        if (rules_.excluded(inRepository, false)) continue;
        // The door opens a link only when it leads to a regular file inside.
        platform::containedReader target;
        if (entry.what == type::link && dir->openFile(entry.name, target)) continue;
        count();
        if (options_.visitor) files.push_back({entry.name, std::move(path)});
        else add(path);
      }
    }
    // The files kept before the bound was reached are visited still.
    visit(dir, std::move(files));
    for (const keptFile& directory : below) {
      if (ended()) break;
      enter(*dir, directory.name, directory.path, depth + 1);
    }
    return std::nullopt;
  }

  // Walks the tasks the threads hand out until none is left.
  void walkHanded() {
    walkTask task;
    while (share_->next(task)) {
      if (task.files.empty()) {
        rules_ = std::move(task.rules);
        walkBelow(task.dir, task.relative, task.depth);
      } else {
        visit(task.dir, std::move(task.files));
      }
      task = {};
    }
    share_->collect(files_);
  }

  // Makes this the thread that begins the walk: it starts `threads` - 1
  // others into `helpers` once the tree is large enough for them.
  void lead(std::vector<std::thread>& helpers, unsigned threads) {
    helpers_ = &helpers;
    threads_ = threads;
  }

  bool stopped() const { return share_ ? share_->stopped() : stopped_; }
  bool stoppedAtLimit() const { return share_ ? share_->full() : stoppedAtLimit_; }
  std::vector<walkedFile> takeFiles() { return std::move(files_); }

 private:
  static std::string trimmedBase(const std::string& base) {
    return base.ends_with('/') ? base.substr(0, base.size() - 1) : base;
  }

  bool stopHeard() {
    if (share_) return share_->stopHeard();
    if (stopped_ || stop_.cancelled()) stopped_ = true;
    return stopped_;
  }

  // The stop is heard before each entry, and so is the bound on the files.
  bool ended() {
    if (share_) return share_->ended();
    if (stopHeard()) return true;
    if (kept_ >= options_.maxFiles) {
      stoppedAtLimit_ = true;
      return true;
    }
    return false;
  }

  void noteDirectory() {
    if (directories_++ == options_.directoriesAlone) startHelpers();
  }
  // A visitor's files count too, filesPerDirectory of them as one
  // directory: visiting them costs about what listing one does.
  void noteFiles(std::size_t files) {
    filesMet_ += files;
    if (filesMet_ >= options_.directoriesAlone * filesPerDirectory && directories_ <= options_.directoriesAlone) {
      directories_ = options_.directoriesAlone + 1;
      startHelpers();
    }
  }

  void startHelpers() {
    for (unsigned i = 1; i < threads_; ++i) {
      try {
        helpers_->emplace_back([other = helper(), i]() mutable {
          other.thread_ = i;
          other.share_->arrive();
          other.walkHanded();
        });
      } catch (const std::system_error&) {
        break;  // the threads that did start share the work
      }
    }
    share_->setThreads(static_cast<unsigned>(helpers_->size()) + 1);
  }

  // Opens the subdirectory `name` of `dir` and walks it, or hands it out.
  void enter(const platform::containedDirectory& dir, const fs::path& name, const std::string& path,
             std::size_t depth) {
    auto below = std::make_shared<platform::containedDirectory>();
    if (dir.openDirectory(name, *below)) return;
    if (share_ && share_->wantsWork()) share_->hand({std::move(below), path, depth, rules_, {}});
    else walkBelow(below, path, depth);
  }

  void walkBelow(const sharedDirectory& dir, const std::string& relative, std::size_t depth) {
    const std::size_t mark = rules_.mark();
    walk(dir, relative, depth, true);
    rules_.dropTo(mark);
  }

  // Counts a file kept, towards the bound.
  void count() {
    ++kept_;
    if (share_) share_->counted();
  }

  // Visits `files` of `dir`, handing the latter half of those left to a
  // thread that waits for work. Only a stop ends it: the files were kept
  // before the bound was reached.
  void visit(const sharedDirectory& dir, std::vector<keptFile> files) {
    if (helpers_ && !files.empty()) noteFiles(files.size());
    for (std::size_t at = 0, end = files.size(); at < end; ++at) {
      if (stopHeard()) return;
      if (share_ && end - at > 2 * filesKeptAtLeast && share_->waiting()) {
        const std::size_t half = at + (end - at) / 2;
        walkTask run{dir, {}, 0, {}, {}};
        std::move(files.begin() + static_cast<std::ptrdiff_t>(half), files.begin() + static_cast<std::ptrdiff_t>(end),
                  std::back_inserter(run.files));
        share_->hand(std::move(run));
        end = half;
      }
      options_.visitor->file(thread_, *dir, files[at].name, files[at].path);
    }
  }

  void add(const std::string& relative) {
    walkedFile file{relative, {}};
    if (withTimes_) {
      std::error_code error;
      file.modified = fs::last_write_time(workingDir_ / pathFromUtf8(relative), error);
    }
    files_.push_back(std::move(file));
  }

  fs::path workingDir_;
  bool withTimes_;
  const cancelContext& stop_;
  const walkOptions& options_;
  walkShare* share_;
  std::vector<std::thread>* helpers_ = nullptr;  // on the thread that begins a shared walk
  unsigned threads_ = 1;
  unsigned thread_ = 0;  // this one's number among the walk's threads
  std::string prefix_;   // the working directory in the repository, "" or ending in "/"
  ignoreRules rules_;
  std::vector<walkedFile> files_;
  std::size_t kept_ = 0;         // files kept by this thread
  std::size_t directories_ = 0;  // listed by the thread that begins a shared walk
  std::size_t filesMet_ = 0;     // visited by it
  bool stopped_ = false;
  bool stoppedAtLimit_ = false;
};

// One walk of `startText` below `root`, on `threads` threads once the tree
// is large enough.
std::optional<platform::containedError> walkFrom(const fs::path& root, const std::string& startText, bool withTimes,
                                                 const cancelContext& stop, const walkOptions& options,
                                                 unsigned threads, walkResult& result) {
  std::optional<walkShare> share;
  if (threads > 1) share.emplace(stop, options.maxFiles);
  if (options.visitor) options.visitor->begin(threads);
  walker walk(root, withTimes, stop, options, share ? &*share : nullptr);
  walk.loadRulesDownTo(startText);
  auto top = std::make_shared<platform::containedDirectory>();
  auto failed = platform::openContainedDirectory({root, pathFromUtf8(startText), settingsOutOfReach()}, *top);
  std::vector<std::thread> helpers;
  if (share) {
    walk.lead(helpers, threads);
    share->arrive();
  }
  if (!failed) failed = walk.walk(top, startText, 0, false);
  if (share) {
    walk.walkHanded();
    for (std::thread& helper : helpers) helper.join();
    result.files = share->take();
  } else {
    result.files = walk.takeFiles();
  }
  result.stopped = walk.stopped();
  result.stoppedAtLimit = walk.stoppedAtLimit();
  return failed;
}

}  // namespace

Result<walkResult> walkWorkspace(const fs::path& workingDir, const fs::path& start, bool withTimes,
                                 const cancelContext& stop, const walkOptions& options) {
  std::error_code error;
  const fs::path root = fs::canonical(workingDir, error);
  if (error) return fail("could not read the working directory");
  std::string startText = genericUtf8FromPath(start.lexically_normal());
  if (startText == "." || startText == "./") startText.clear();
  while (startText.ends_with('/')) startText.pop_back();

  const unsigned threads = options.threads ? options.threads : std::min(platform::usableProcessors(), maxWalkThreads);
  walkResult result;
  auto failed = walkFrom(root, startText, withTimes, stop, options, threads, result);
  // Which files a walk that reached its bound keeps depends on the order
  // they were met in, which only a walk on one thread keeps.
  if (!failed && result.stoppedAtLimit && threads > 1)
    failed = walkFrom(root, startText, withTimes, stop, options, 1, result = {});
  if (failed && failed->what == platform::containedError::kind::refused)
    return fail("it is in the settings folder, which the tools do not read");
  if (failed) return fail(failed->reason.empty() ? "it leads outside the working directory" : failed->reason);
  std::sort(result.files.begin(), result.files.end(),
            [](const walkedFile& a, const walkedFile& b) { return a.path < b.path; });
  return result;
}

}  // namespace tolvo
