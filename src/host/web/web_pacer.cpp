// The web host's pacing as one state machine (web_pacer.h names its states). The program
// blocks as it does natively; the pacer cannot block the browser, so it hands control back
// through an asynchronous wait (tarv_wait: ASYNCIFY unwinds the program's stack to the
// browser and rewinds it when the wait ends), which the page ends early when a key comes.
//
// What the page can change (keys, the tab's visibility, the sound's queue, rate and calls)
// changes only while the browser has control, so the pacer looks at the page once a wake-up,
// not at every event of the machine, and moves to the state the page calls for then:
//
//   Hidden        stands still, looking again every 200 ms (the page wakes it when shown);
//                 leaving it, the wall clock starts again from the machine's time
//   WallClock     runs until virtual time is a lead ahead of the wall clock, then waits
//   AudioByTimer  runs until the worklet's queue and what the machine makes reach the
//                 target and a lead, then waits a lead by timer
//   AudioByCall   runs to the worklet's next call and a little beyond, then waits for that
//                 call
//   Fast          runs with no wait but a short one for the page after each slice of the
//                 wall clock; leaving it, the wall clock starts again from the machine's time
#include "host/web/web_pacer.h"

#include <algorithm>
#include <chrono>

// The page's side (library.js, page/pacing.js).
extern "C" {
// Waits up to `millis` for the browser, or until a key arrives; with `untilCall`, until the
// sound worklet's next call instead, where its calls can wake the machine.
void tarv_wait(int millis, int untilCall);
int tarv_hidden();
// The audio worklet's queue in milliseconds; below 0 while the sound has not started.
double tarv_audio_queued();
// The audio context's rate, frames a second.
int tarv_audio_rate();
// The sound device's buffer in milliseconds where each of the worklet's calls takes one and
// wakes the machine when it waits for that; else 0.
double tarv_audio_call_millis();
}

namespace host {

namespace {

constexpr int kHiddenWaitMillis = 200;
// While sound plays, the least the worklet's queue should hold, as it is when the machine
// wakes up: little, for a short way to the ear, and enough that a late timer does not run
// it dry. It holds one lead more just after the machine has run.
constexpr double kAudioTargetMillis = 15;
// The queue as the page reads it moves in steps of the sound device's buffer (10 ms or so),
// which the audio thread fills in one go: the pace goes by what the wall clock says has been
// played since the last run, and takes only this share of the difference from each reading.
constexpr double kQueueTrust = 0.2;
// Paced by the sound, the queue never holds more than the target and a lead (and the ring
// it goes through holds 170 ms): more means the sound device has stopped taking it, and then
// the wall clock sets the pace, so that the program goes on, and the sound is let go.
constexpr double kStalledMillis = 120;
// How far virtual time runs ahead between wake-ups: a frame; while the picture stands still,
// nearly two, as then the wake-ups, each costing the browser more than the frame's work, can
// come about half as often. With the queue's target, and the reading's step of a device
// buffer, that keeps what the page reports queued below 50 ms.
constexpr pc::Time kLead = WallClock::kLead;
constexpr pc::Time kStillLead = 30 * pc::kPicosPerMilli;
// Wake-ups with no new picture before the lead grows.
constexpr int kStillWakeUps = 2;
// The wall clock starts this far ahead of the machine. The reader's start sets text mode,
// 21 ms of the BIOS's bus cycles, and its prompt is on the next frame: a machine that got
// there faster than the wall clock, by more than a lead, would wait for the browser (a timer,
// which comes late on a loading page) before it shows the prompt. The machine only runs
// behind the wall clock by this much until it next waits for it, or sound sets its pace.
constexpr pc::Time kStartLead = 16 * pc::kPicosPerMilli;
// Where the worklet's calls wake the machine, each just after the sound device has taken a
// buffer, the queue read then is exact: the machine makes the next buffer and this much more,
// which the next call leaves in the queue.
constexpr double kCallSpareMillis = 5;
// Running fast, the machine hands control to the page after this much of the wall clock, so
// that the page takes its input and the browser stays responsive.
constexpr auto kFastSlice = std::chrono::milliseconds(25);

bool byAudio(WebPacer::State state) {
  return state == WebPacer::State::AudioByTimer || state == WebPacer::State::AudioByCall;
}

}  // namespace

WebPacer::WebPacer(pc::Machine& machine, KeyQueue& keys, std::function<void()> beforeWait)
    : machine_(machine), keys_(keys), beforeWait_(std::move(beforeWait)) {}

void WebPacer::start() {
  lookAtPage();
  clock_.start(machine_.now() + kStartLead);
}

void WebPacer::lookAtPage() {
  freshLook_ = true;
  const bool hidden = tarv_hidden() != 0;
  audioQueued_ = tarv_audio_queued();
  if (audioQueued_ > kStalledMillis) audioQueued_ = -1;
  const int rate = audioQueued_ >= 0 ? tarv_audio_rate() : 0;
  if (rate > 0) soundRate_ = rate;
  callMillis_ = audioQueued_ >= 0 ? tarv_audio_call_millis() : 0;
  if (hidden) {
    enter(State::Hidden);
  } else if (fastWanted_) {
    enter(State::Fast);
  } else if (audioQueued_ < 0) {
    enter(State::WallClock);
  } else {
    enter(callMillis_ > 0 ? State::AudioByCall : State::AudioByTimer);
  }
}

void WebPacer::enter(State next) {
  if (next == state_) return;
  // Shown again, or back from running fast, the machine goes on from where it was; so it
  // does by the wall clock once the sound no longer sets the pace.
  const bool fromHere = state_ == State::Hidden || state_ == State::Fast;
  if (fromHere || (byAudio(state_) && next == State::WallClock)) clock_.start(machine_.now());
  // The queue's estimate starts again from a reading once the sound takes the pace over, or
  // the machine has stood still or run fast.
  if (fromHere || (byAudio(next) && !byAudio(state_))) queueAfterRun_ = -1;
  if (next == State::Fast) fastSliceEnd_ = WallClock::Clock::now() + kFastSlice;
  state_ = next;
}

void WebPacer::setFast(bool fast) {
  if (fast == fastWanted_) return;
  fastWanted_ = fast;
  if (fast && state_ != State::Hidden) enter(State::Fast);
  if (!fast && state_ == State::Fast) lookAtPage();
}

void WebPacer::wait(int millis, bool untilCall) {
  stillWakeUps_ = pictureChanged_ ? 0 : stillWakeUps_ + 1;
  pictureChanged_ = false;
  lead_ = stillWakeUps_ >= kStillWakeUps ? kStillLead : kLead;
  beforeWait_();
  tarv_wait(millis, untilCall ? 1 : 0);
  lookAtPage();
}

pc::Time WebPacer::audioHorizon(pc::Time now) {
  double ahead = 0;
  if (state_ == State::AudioByCall) {
    // Woken by the worklet's call (or by a key, with the next call nearer): what the queue
    // holds now must last until just after the next call.
    ahead = std::max(0.0, kCallSpareMillis + callMillis_ - audioQueued_);
    queueAfterRun_ = -1;
  } else {
    // The machine runs until the queue and what it makes reach the target and one lead
    // beyond, then waits for one lead. A late timer leaves less in the queue, and the next
    // run makes up for it.
    const auto wall = WallClock::Clock::now();
    double queued = audioQueued_;
    if (queueAfterRun_ >= 0) {
      const double played = std::chrono::duration<double, std::milli>(wall - lastRunAt_).count();
      const double expected = queueAfterRun_ - played;
      queued = std::max(0.0, expected + kQueueTrust * (audioQueued_ - expected));
    }
    const double lead = double(lead_) / double(pc::kPicosPerMilli);
    ahead = std::max(0.0, kAudioTargetMillis + lead - queued);
    queueAfterRun_ = queued + ahead;
    lastRunAt_ = wall;
  }
  return now + pc::Time(ahead * double(pc::kPicosPerMilli));
}

pc::Time WebPacer::pace(pc::Time target) {
  keys_.inject(machine_);
  // Most events of a frame lie before the horizon: they run with no call to the page.
  if (target <= horizon_ && keys_.empty()) return target;
  for (;;) {
    const pc::Time now = machine_.now();
    switch (state_) {
      case State::Hidden:
        wait(kHiddenWaitMillis);
        break;
      case State::WallClock: {
        const pc::Time waitFor = clock_.waitBefore(target, lead_);
        const pc::Time wall = clock_.now();
        horizon_ = wall + lead_;
        if (!keys_.empty()) return std::clamp(wall, now, target);
        if (waitFor == 0) return target;
        wait(int(waitFor / pc::kPicosPerMilli));
        break;
      }
      case State::AudioByTimer:
      case State::AudioByCall:
        // Virtual time follows the sound device's clock.
        if (!keys_.empty()) return now;
        if (freshLook_) {
          freshLook_ = false;
          horizon_ = audioHorizon(now);
          if (target <= horizon_) return target;
        }
        // Up to the horizon itself, so that the sound sent reaches it.
        if (now < horizon_) return horizon_;
        // Where calls wake the machine, one comes a buffer after the last; should the device
        // stop, the page ends the wait.
        wait(int(lead_ / pc::kPicosPerMilli), state_ == State::AudioByCall);
        break;
      case State::Fast:
        if (WallClock::Clock::now() < fastSliceEnd_) return target;
        wait(0);
        fastSliceEnd_ = WallClock::Clock::now() + kFastSlice;
        break;
    }
  }
}

}  // namespace host
