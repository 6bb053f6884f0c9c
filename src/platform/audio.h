// The audio timeline: what the machine's sound devices play, as 48 kHz stereo 16-bit
// frames in step with virtual time. Each device is a source with a rate of its own; it
// renders its frames when asked, and a resampler (libsoxr) takes them to the output rate.
// Sources are summed with saturation. The timeline hands out the mixed frames, up to the
// current virtual time, to a sink every 10 ms of virtual time and whenever it is flushed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_side.h"

namespace pc {

class AudioTimeline {
 public:
  static constexpr int kOutputRate = 48000;
  static constexpr Time kFlushInterval = 10 * kPicosPerMilli;

  // Renders frames.size() / 2 interleaved stereo frames at the source's own rate.
  using Render = std::function<void(std::span<int16_t> frames)>;
  using Sink = std::function<void(std::span<const int16_t> frames)>;

  explicit AudioTimeline(Machine& machine, bool lowLatency = false);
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
  // Output frames handed out so far.
  uint64_t framesOut() const { return framesOut_; }

 private:
  struct Source;
  void scheduleFlush();
  void resampleInto(Source& s, std::span<const int16_t> in, bool last);
  void resamplePending(Source& s);
  uint64_t outputFrameAt(Time t) const;

  Machine& machine_;
  bool lowLatency_;
  std::map<int, std::unique_ptr<Source>> sources_;
  int nextId_ = 1;
  std::vector<int32_t> mix_;  // stereo accumulators from frame framesOut_ on
  uint64_t framesOut_ = 0;
  Sink sink_;
};

}  // namespace pc
