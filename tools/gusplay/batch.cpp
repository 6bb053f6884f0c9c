#include "tools/gusplay/batch.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/common/stop_signals.h"

namespace gusplay {

namespace {

namespace fs = std::filesystem;

constexpr size_t kBarWidth = 20;
constexpr size_t kDefaultColumns = 80;
constexpr auto kRedraw = std::chrono::milliseconds(200);

template <typename Duration>
std::string clock(Duration d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

// What happened to one file.
struct Outcome {
  bool finished = false;
  std::string failure;  // empty when rendered
};

// The run's shared record: the workers report into it, the main thread alone writes to the
// terminal from it.
class Board {
 public:
  explicit Board(size_t total) { state_.total = total; }

  void started(const std::string& name) {
    const std::lock_guard lock(mutex_);
    state_.current.push_back(name);
  }
  void finished(const std::string& name, const std::string& output, const std::string& failure) {
    const std::lock_guard lock(mutex_);
    std::erase(state_.current, name);
    ++state_.done;
    if (!failure.empty()) {
      ++state_.failed;
      failures_.push_back(failure);
    }
    std::ostringstream line;
    line << '[' << state_.done << '/' << state_.total << "] ";
    if (failure.empty()) {
      line << name << " -> " << output;
    } else {
      line << "failed: " << failure;
    }
    lines_.push_back(line.str());
    changed_.notify_all();
  }
  void allDone() {
    const std::lock_guard lock(mutex_);
    over_ = true;
    changed_.notify_all();
  }

  // Waits for news or the next redraw; false once every worker is done and all was taken.
  bool wait(BatchState& state, std::vector<std::string>& lines) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kRedraw, [this] { return !lines_.empty() || over_; });
    state = state_;
    lines = std::move(lines_);
    lines_.clear();
    return !over_ || !lines.empty();
  }
  std::vector<std::string> failures() {
    const std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  BatchState state_;
  std::vector<std::string> lines_;  // finished files not yet shown
  std::vector<std::string> failures_;
  bool over_ = false;
};

std::string extensionOf(OutputFormat format) {
  return format == OutputFormat::flac ? ".flac" : ".wav";
}

}  // namespace

std::string progressLine(const BatchState& s, size_t width) {
  const size_t filled = s.total ? s.done * kBarWidth / s.total : kBarWidth;
  std::ostringstream line;
  line << '[' << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] " << s.done
       << '/' << s.total << " files";
  if (s.failed) line << ", " << s.failed << " failed";
  // The pace so far, all workers' at once, from the files rendered: a failure is quick.
  if (const size_t rendered = s.done - s.failed; rendered > 0 && s.done < s.total)
    line << ", " << clock(s.elapsed * double(s.total - s.done) / double(rendered)) << " left";
  for (size_t i = 0; i < s.current.size(); ++i) line << (i ? ", " : "  ") << s.current[i];
  std::string text = line.str();
  if (text.size() > width) text.resize(width);
  return text;
}

int renderBatch(const BatchOptions& options, std::ostream& progress, bool terminal) {
  const std::string program = "tarvendel-gusplay: ";
  std::error_code error;
  fs::create_directories(options.outDir, error);
  if (!fs::is_directory(options.outDir)) {
    progress << program << options.outDir << ": not a folder to write into"
             << (error ? " (" + error.message() + ")" : "") << '\n';
    return 1;
  }
  const size_t total = options.files.size();
  // Each file's output, and the file that takes a name first: a second with the same name
  // (the same module in two folders, a.mod and a.mtm) would write over the first.
  std::vector<std::string> outputs(total);
  std::vector<std::string> clashes(total);
  std::map<std::string, size_t> takenBy;
  host::RunInputs inputs;
  for (size_t i = 0; i < total; ++i) {
    const fs::path& file = options.files[i];
    inputs.files.push_back(file);
    outputs[i] = (fs::path(options.outDir) / file.stem()).string() + extensionOf(options.format);
    const auto [first, isNew] = takenBy.emplace(outputs[i], i);
    if (!isNew) {
      clashes[i] = outputs[i] + ": is the output of " + options.files[first->second] +
                   " as well; rename one of them";
    }
  }

  Board board(total);
  std::atomic<size_t> next{0};
  std::atomic<int> stopSignal{0};
  auto work = [&] {
    // Files are taken in order, each by the first worker free; none after a stop signal.
    for (size_t i = next++; !stopSignal && i < total; i = next++) {
      const std::string& file = options.files[i];
      board.started(file);
      std::string failure = clashes[i];
      if (failure.empty()) {
        if (const std::string why = whyUnplayable(file); !why.empty()) failure = file + ": " + why;
      }
      if (failure.empty()) {
        TuneOptions tune = options.tune;
        tune.file = file;
        tune.progress = tune.trace = false;
        std::ostringstream ignored;
        const RenderedFile rendered =
            renderToFile(tune, options.loops, outputs[i], inputs, ignored, ignored);
        failure = rendered.failure;
        if (rendered.stopSignal) {
          if (failure.empty())
            failure = file + ": stopped by a signal, " + outputs[i] + " holds what was rendered";
          // The render that took the signal passes it on to the next one at work, so that
          // every render stops; none is started after it.
          stopSignal = rendered.stopSignal;
          ::kill(::getpid(), rendered.stopSignal);
        }
      }
      board.finished(file, outputs[i], failure);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t jobs =
      std::min<size_t>(options.jobs ? options.jobs : cores, std::max<size_t>(total, 1));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (size_t j = 0; j < jobs; ++j) workers.emplace_back(work);
  std::thread joiner([&] {
    for (std::thread& worker : workers) worker.join();
    board.allDone();
  });

  BatchState state;
  std::vector<std::string> lines;
  const size_t columns = terminal ? terminalColumns() : 0;
  while (board.wait(state, lines)) {
    state.elapsed = std::chrono::steady_clock::now() - start;
    if (!terminal) {
      for (const std::string& line : lines) progress << line << '\n';
      progress << std::flush;
      continue;
    }
    // Failures stay above the bar; the bar is drawn again beneath them.
    for (const std::string& line : lines) {
      if (line.find("] failed: ") != std::string::npos) progress << "\r\x1b[K" << line << '\n';
    }
    progress << "\r\x1b[K" << progressLine(state, columns - 1) << std::flush;
  }
  joiner.join();
  if (terminal) progress << "\r\x1b[K";
  // The last render's passing on of a stop signal found no one to take it.
  if (stopSignal) (void)host::takeStopSignal();

  const std::vector<std::string> failures = board.failures();
  const size_t notStarted = total - state.done;
  progress << total << (total == 1 ? " file: " : " files: ") << state.done - failures.size()
           << " rendered into " << options.outDir << ", " << failures.size() << " failed";
  if (notStarted) progress << ", " << notStarted << " not started";
  progress << " (" << clock(std::chrono::steady_clock::now() - start) << ")\n";
  for (const std::string& failure : failures) progress << "  " << failure << '\n';
  progress << std::flush;
  if (stopSignal) return host::statusForSignal(stopSignal);
  return failures.empty() ? 0 : 1;
}

}  // namespace gusplay
