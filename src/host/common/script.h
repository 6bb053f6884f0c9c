// The headless host's script: one command a line, '#' starts a comment.
//   wait N        N frames of the current video mode
//   key NAME      press, hold 3 frames, release
//   down NAME     press only            up NAME    release only
//   type TEXT     each character pressed for 2 frames, released, then 1 frame's pause
//   shot FILE     a PNG of the frame as shown
//   settle        run until the program is ready for the next key (below; at most 3,000)
//   exit CODE     run until the program ends; fail unless its return code is CODE
//   rebuild       with --watch: wait for a save in the folder that builds a new
//                 issue, start the program afresh on it and take it back to the screen shown
// The parser turns the commands into steps that the runner takes at frame ends.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/types.h"

namespace host {

struct ScriptStep {
  enum class Kind { Frames, Press, Release, Shot, Settle, Exit, Rebuild };
  Kind kind = Kind::Frames;
  int line = 0;         // 1-based line of the command it came from
  std::string command;  // that line, without its comment, for messages
  uint64_t count = 0;   // Frames: how many; Exit: the expected return code
  pc::KeyCode key;      // Press, Release
  std::string path;     // Shot
};

class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// Frames a `key` command holds its key; `type` holds each character for kTypeHold frames
// and leaves kTypeGap frames before the next.
constexpr uint64_t kKeyHoldFrames = 3;
constexpr uint64_t kTypeHoldFrames = 2;
constexpr uint64_t kTypeGapFrames = 1;
// `settle` runs until the program has stood still for kSettleStableFrames frames: the
// picture unchanged, no file call made or under way, every key byte taken. That is longer
// than any handler of the reader holds the picture still while it works (a highlight move
// holds its button down for 11 frames, the longest), so a key sent then is taken
// by the main loop, not lost in a handler's wait.
constexpr uint64_t kSettleStableFrames = 15;
// A frame counts as still only while the program spends less than this on bus cycles in it:
// waiting for the retrace and the music's timer ticks take some microseconds a frame, an
// upload to the card or a long copy takes the whole frame.
constexpr pc::Time kSettleBusyPerFrame = 2 * pc::kPicosPerMilli;
constexpr uint64_t kSettleMaxFrames = 3000;

// A script that cannot be read: what() says why ("cannot be read (Is a directory)").
class ScriptReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest line a script may have: far beyond any command, and short enough that a
// stream without line ends (/dev/zero) ends in an error rather than in all the memory there is.
constexpr size_t kMaxScriptLine = 4096;

// Throws ScriptError naming the first bad line (or one longer than kMaxScriptLine), or
// ScriptReadError when the stream fails.
std::vector<ScriptStep> parseScript(std::istream& in);

// The script in the file at `path`, or on standard input for "-". Throws as parseScript does,
// and ScriptReadError when the file cannot be opened.
std::vector<ScriptStep> readScript(const std::string& path);

}  // namespace host
