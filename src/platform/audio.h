// The audio timeline: what the machine's sound devices play, as 48 kHz stereo 16-bit
// frames in step with virtual time. Each device is a source with a rate of its own; it
// renders float frames when asked (1.0 is the full scale of a 16-bit DAC, and a source may
// go beyond it), and a polyphase resampler takes them to the output rate. The output stage
// sums the sources, limits what would go beyond full scale and rounds to 16 bits. The timeline
// hands out the mixed frames, up to the current virtual time, to a sink every 10 ms of virtual time
// (or the interval set) and whenever it is flushed; the frames are the same whatever the interval.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_side.h"

namespace pc {

// Allocates on `kAlignment`-byte boundaries.
template <typename T, size_t kAlignment>
struct AlignedAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = AlignedAllocator<U, kAlignment>;
  };
  AlignedAllocator() = default;
  template <typename U>
  explicit AlignedAllocator(const AlignedAllocator<U, kAlignment>&) {}
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kAlignment)));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(kAlignment)); }
  bool operator==(const AlignedAllocator&) const { return true; }
};

// The taps of a polyphase low-pass filter for one ratio of rates, in == out * step / phases:
// a kernel 16 frames of the lower rate long, flat to 80 % of the lower of the two Nyquist
// frequencies and at least 75 dB down from 120 % on, so that the images of everything in the
// passband lie in the stopband. One row of taps for each of the `phases` positions an output
// frame can take between two input frames, each row summing to 1, in the order successive
// output frames take them.
struct PolyphaseFilter {
  static constexpr int kTapsAtLowerRate = 16;

  double inRate = 0, outRate = 0;
  uint32_t phases = 1;  // L: output frames per `step` input frames
  uint32_t step = 1;    // M: input frames per `phases` output frames
  int taps = 0;         // per row, a multiple of 4
  // Each row of 16 taps one cache line, so that no load of eight taps straddles two. Empty
  // until designTaps().
  std::vector<float, AlignedAllocator<float, 64>> coefficients;  // phases rows of `taps`
  std::vector<uint32_t> advances;  // by row: input frames to the next output frame's first tap

  // The whole filter.
  static std::shared_ptr<PolyphaseFilter> design(double inRate, double outRate);
  // Everything but the taps, which take sines and cosines: a resampler that meets only
  // silence needs none of them, and designs them when the first sound comes.
  static std::shared_ptr<PolyphaseFilter> plan(double inRate, double outRate);
  void designTaps();
  bool designed() const { return !coefficients.empty(); }
};

// Takes interleaved stereo frames through a PolyphaseFilter. Output frame k is centred on
// input position k * step / phases, so the sound keeps its timing; the filter waits for
// taps / 2 input frames past a frame's centre before it produces that frame.
class Resampler {
 public:
  // A filter that is only planned is designed by the first input that is not silence; the
  // frames are the same as with a designed one.
  explicit Resampler(std::shared_ptr<PolyphaseFilter> filter);
  Resampler(double inRate, double outRate) : Resampler(PolyphaseFilter::design(inRate, outRate)) {}

  // Takes input frames; returns every output frame they complete (valid until the next call).
  std::span<const float> process(std::span<const float> in);
  // Ends the input as if silence followed; returns every output frame centred before its end
  // (valid until the next call), and starts afresh.
  std::span<const float> drain();

 private:
  void reset();

  std::shared_ptr<PolyphaseFilter> filter_;
  std::vector<float> left_, right_;  // input still needed, and perhaps some before it
  size_t first_ = 0;                 // where the next output frame's first tap lies in it
  uint32_t row_ = 0;                 // the filter's row for the next output frame
  // The processor has AVX: the same sums, eight lanes at a time.
  [[maybe_unused]] bool avx_ = false;
  std::vector<float> out_;   // what a call returns; it only grows
  std::vector<float> tail_;  // what draining returns
  uint64_t inputFrames_ = 0;
  uint64_t outputFrames_ = 0;
};

class AudioTimeline {
 public:
  static constexpr int kOutputRate = 48000;
  static constexpr Time kFlushInterval = 10 * kPicosPerMilli;

  // Renders frames.size() / 2 interleaved stereo frames at the source's own rate.
  using Render = std::function<void(std::span<float> frames)>;
  using Sink = std::function<void(std::span<const int16_t> frames)>;

  // What the output stage has seen since the start, per sample (one channel of a frame).
  struct OutputCounts {
    uint64_t samples = 0;
    uint64_t overFullScale = 0;  // beyond full scale: the limiter acted
    uint64_t limited = 0;        // turned down by the limiter, while it acts or recovers
  };

  explicit AudioTimeline(Machine& machine);
  ~AudioTimeline();

  int addSource(std::string name, double rate, Render render);
  void removeSource(int id);
  // A change of rate takes effect at the current time.
  void setSourceRate(int id, double rate);
  // Renders a source up to the current time; a device calls this before every change of
  // what it plays, so the change is heard at its moment.
  void syncSource(int id);
  // Renders every source up to now and hands all finished output frames to the sink.
  void flush();
  void setSink(Sink sink) { sink_ = std::move(sink); }
  // How often the timeline flushes by itself, from the next flush on (kFlushInterval unless
  // set): a sink that is no sound device, a WAV file say, takes bigger blocks at less cost.
  void setFlushInterval(Time interval) { flushInterval_ = interval; }
  // Output frames handed out so far.
  uint64_t framesOut() const { return framesOut_; }
  const OutputCounts& outputCounts() const { return counts_; }

 private:
  struct Source;
  void scheduleFlush();
  // Converts the first `frames` frames of the mix into out_ through the limiter.
  void limit(size_t frames);
  void addToMix(Source& s, std::span<const float> frames);
  void resampleRendered(Source& s);
  std::shared_ptr<PolyphaseFilter> filterFor(double rate);
  uint64_t outputFrameAt(Time t) const;

  Machine& machine_;
  float limiterGain_ = 1.0f;
  int limiterHold_ = 0;  // frames before the limiter's gain may recover
  OutputCounts counts_;
  std::map<int, std::unique_ptr<Source>> sources_;
  // Filters by rate: a card switching its voice count back and forth designs each once. They
  // are planned here and designed by their first sound (the web edition's page compiles the
  // design's code, and runs it, only once there is something to hear).
  std::map<double, std::shared_ptr<PolyphaseFilter>> filters_;
  int nextId_ = 1;
  std::vector<float> mix_;  // stereo sums from frame framesOut_ on
  std::vector<int16_t> out_;
  uint64_t framesOut_ = 0;
  Time flushInterval_ = kFlushInterval;
  Sink sink_;
  // The processor has AVX2: the output rounded sixteen samples at a time.
  [[maybe_unused]] bool avx2_ = false;
};

}  // namespace pc
