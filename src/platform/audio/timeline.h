// The audio timeline: what the machine's sound devices play, as 48 kHz stereo 16-bit
// frames in step with virtual time. Each device is a source with a rate of its own; it
// renders float frames when asked (1.0 is the full scale of a 16-bit DAC, and a source may
// go beyond it), and a Resampler (resampler.h) takes them to the output rate, where they are
// summed. The OutputStage (output_stage.h) limits what would go beyond full scale and rounds
// to 16 bits. The timeline hands out the mixed frames, up to the current virtual time, to a
// sink every 10 ms of virtual time (or the interval set) and whenever it is flushed; the
// frames are the same whatever the interval.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/audio/output_stage.h"
#include "platform/audio/polyphase_filter.h"
#include "platform/machine.h"
#include "platform/machine_side.h"

namespace pc {

class AudioTimeline {
 public:
  static constexpr int kOutputRate = OutputStage::kRate;
  static constexpr Time kFlushInterval = 10 * kPicosPerMilli;

  // Renders frames.size() / 2 interleaved stereo frames at the source's own rate.
  using Render = std::function<void(std::span<float> frames)>;
  using Sink = std::function<void(std::span<const int16_t> frames)>;
  using OutputCounts = OutputStage::Counts;

  explicit AudioTimeline(Machine& machine);
  ~AudioTimeline();

  int addSource(double rate, Render render);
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
  const OutputCounts& outputCounts() const { return output_.counts(); }

 private:
  struct Source;
  void scheduleFlush();
  void addToMix(Source& s, std::span<const float> frames);
  void resampleRendered(Source& s);
  std::shared_ptr<PolyphaseFilter> filterFor(double rate);
  uint64_t outputFrameAt(Time t) const;

  Machine& machine_;
  OutputStage output_;
  std::map<int, std::unique_ptr<Source>> sources_;
  // Filters by rate: a card switching its voice count back and forth designs each once. They
  // are planned here and designed by their first sound (the web edition's page compiles the
  // design's code, and runs it, only once there is something to hear).
  std::map<double, std::shared_ptr<PolyphaseFilter>> filters_;
  int nextId_ = 1;
  std::vector<float> mix_;  // stereo sums from frame framesOut_ on
  std::vector<int16_t> out_;
  uint64_t framesOut_ = 0;  // output frames handed out so far
  Time flushInterval_ = kFlushInterval;
  Sink sink_;
};

}  // namespace pc
