#include "platform/audio/timeline.h"

#include <algorithm>

#include "platform/audio/resampler.h"

namespace pc {

struct AudioTimeline::Source {
  double rate = 0;
  Render render;
  std::unique_ptr<Resampler> resampler;
  Time since = 0;              // when the current rate took effect
  Time syncedAt = -1;          // the time of the last sync: nothing more is due then
  uint64_t renderedSince = 0;  // source frames rendered since then
  uint64_t outputCursor = 0;   // the output frame the next resampled frame lands on
  // Frames rendered and not yet resampled: the first `pending` floats. Resampling waits for
  // the flush, since a device syncs at every change and often renders a frame or none; the
  // resampler gives the same frames whichever way its input is cut.
  std::vector<float> rendered;
  size_t pending = 0;
};

AudioTimeline::AudioTimeline(Machine& machine) : machine_(machine) { scheduleFlush(); }

AudioTimeline::~AudioTimeline() = default;

uint64_t AudioTimeline::outputFrameAt(Time t) const {
  return uint64_t(__int128(t) * kOutputRate / kPicosPerSecond);
}

std::shared_ptr<PolyphaseFilter> AudioTimeline::filterFor(double rate) {
  auto& filter = filters_[rate];
  if (!filter) filter = PolyphaseFilter::plan(rate, kOutputRate);
  return filter;
}

int AudioTimeline::addSource(double rate, Render render) {
  auto s = std::make_unique<Source>();
  s->rate = rate;
  s->render = std::move(render);
  s->resampler = std::make_unique<Resampler>(filterFor(rate));
  s->since = machine_.now();
  s->outputCursor = std::max(outputFrameAt(machine_.now()), framesOut_);
  const int id = nextId_++;
  sources_[id] = std::move(s);
  return id;
}

void AudioTimeline::addToMix(Source& s, std::span<const float> frames) {
  const uint64_t start = s.outputCursor;
  const uint64_t end = start + frames.size() / 2;
  s.outputCursor = end;
  // Frames that arrive after they were handed out are dropped.
  if (end <= framesOut_) return;
  const uint64_t late = start < framesOut_ ? framesOut_ - start : 0;
  const float* in = frames.data() + late * 2;
  const size_t count = frames.size() - size_t(late) * 2;
  const size_t at = size_t(start + late - framesOut_) * 2;
  // Where no source has mixed yet the frames are the sum as they are; a gap before them is
  // silence.
  if (mix_.size() < at) mix_.resize(at, 0.0f);
  const size_t overlap = std::min(count, mix_.size() - at);
  float* mix = mix_.data() + at;
  for (size_t i = 0; i < overlap; ++i) mix[i] += in[i];
  mix_.insert(mix_.end(), in + overlap, in + count);
}

void AudioTimeline::syncSource(int id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  Source& s = *it->second;
  // Devices sync before every change, often many times at one instant (a sample upload).
  if (s.syncedAt == machine_.now()) return;
  s.syncedAt = machine_.now();
  const Time elapsed = machine_.now() - s.since;
  const uint64_t due = uint64_t(double(elapsed) * s.rate / double(kPicosPerSecond));
  if (due <= s.renderedSince) return;
  const size_t floats = size_t(due - s.renderedSince) * 2;
  // The buffer only grows: a render writes every float it is given.
  if (s.rendered.size() < s.pending + floats) {
    s.rendered.resize(std::max(s.pending + floats, 2 * s.rendered.size()));
  }
  s.render(std::span<float>(s.rendered.data() + s.pending, floats));
  s.pending += floats;
  s.renderedSince = due;
}

void AudioTimeline::resampleRendered(Source& s) {
  if (s.pending == 0) return;
  addToMix(s, s.resampler->process(std::span<const float>(s.rendered.data(), s.pending)));
  s.pending = 0;
}

void AudioTimeline::setSourceRate(int id, double rate) {
  auto it = sources_.find(id);
  if (it == sources_.end() || it->second->rate == rate) return;
  syncSource(id);
  Source& s = *it->second;
  resampleRendered(s);
  addToMix(s, s.resampler->drain());  // what the old rate still holds
  s.rate = rate;
  s.resampler = std::make_unique<Resampler>(filterFor(rate));
  s.since = machine_.now();
  s.renderedSince = 0;
}

void AudioTimeline::removeSource(int id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  syncSource(id);
  resampleRendered(*it->second);
  addToMix(*it->second, it->second->resampler->drain());
  sources_.erase(it);
}

void AudioTimeline::flush() {
  for (auto& [id, s] : sources_) {
    syncSource(id);
    resampleRendered(*s);
  }
  // Output is final up to the point every source has reached, and never beyond now.
  uint64_t ready = outputFrameAt(machine_.now());
  for (auto& [id, s] : sources_) ready = std::min(ready, s->outputCursor);
  if (ready <= framesOut_) return;
  const size_t frames = size_t(ready - framesOut_);
  out_.resize(frames * 2);
  // With no source and nothing left to hand out, the output is silence: a machine whose
  // program never sounds anything (most tests, every fuzz input) mixes nothing.
  if (sources_.empty() && mix_.empty() && output_.atRest()) {
    output_.silence(out_);
  } else {
    if (mix_.size() < frames * 2) mix_.resize(frames * 2, 0);
    output_.convert(std::span<const float>(mix_.data(), frames * 2), out_);
    mix_.erase(mix_.begin(), mix_.begin() + long(frames * 2));
  }
  framesOut_ = ready;
  if (sink_) sink_(out_);
}

void AudioTimeline::scheduleFlush() {
  machine_.schedule(machine_.now() + flushInterval_, [this] {
    flush();
    scheduleFlush();
  });
}

}  // namespace pc
