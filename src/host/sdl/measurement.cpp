#include "host/sdl/measurement.h"

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace host {

namespace {
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's own peak (VmHWM): getrusage's ru_maxrss would also count what the process
// inherited from its launcher before exec. 0 where /proc does not say.
long peakResidentKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  long kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}
}  // namespace

void Measurement::firstPicture() {
  firstPictureAt_ = Clock::now();
  reportStart("first picture");
}

void Measurement::firstChange() { reportStart("first change on screen"); }

void Measurement::reportStart(const char* what) {
  if (!active()) return;
  // The wall clock's time too, for a launcher that reads its own clock before the start.
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  out_ << what << ": "
       << std::chrono::duration<double, std::milli>(Clock::now() - launched_).count()
       << " ms after start (at unix ns " << int64_t(real.tv_sec) * 1000000000 + real.tv_nsec
       << ")\n";
}

bool Measurement::frameEnded(uint64_t presented, const ScriptRunner* script,
                             const AudioOutput& sound) {
  if (!active() || presented == 0 || measured_) return false;
  const Clock::time_point now = Clock::now();
  if (!measuring_) {
    // With a script, what is measured is where its last step (a final wait) stands.
    if (script && script->onLastStep() && !lastStepAt_) lastStepAt_ = now;
    const std::optional<Clock::time_point> from = script ? lastStepAt_ : firstPictureAt_;
    if (!from || now - *from < std::chrono::seconds(1)) return false;
    measuring_ = true;
    measureFrom_ = now;
    cpuFrom_ = cpuSeconds();
    presentedFrom_ = presented;
    underrunsFrom_ = sound.underruns();
    return false;
  }
  const double wall = std::chrono::duration<double>(now - measureFrom_).count();
  if (wall < seconds_) return false;
  measured_ = true;
  const double cpu = cpuSeconds() - cpuFrom_;
  out_ << "idle CPU share: " << 100.0 * cpu / wall << " % of one core over " << wall << " s\n";
  out_ << "pictures presented meanwhile: " << presented - presentedFrom_ << "\n";
  out_ << "peak resident memory: " << double(peakResidentKb()) / 1024.0 << " MB\n";
  out_ << "sound underruns meanwhile: " << sound.underruns() - underrunsFrom_
       << (sound.active() ? "" : " (no sound device)") << "\n";
  return true;
}

}  // namespace host
