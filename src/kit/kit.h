// The stand-in for the third-party sound kit that plays the soundtrack on every device but
// the GUS: its setup dialogue, device start, module load (through libopenmpt), play, stop
// and release, as the reader uses them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cpu.h"

namespace kit {

// The kit is program code of its own beside the reader: it sees the machine as the reader
// does, through the Cpu.
class SoundKit {
 public:
  enum class Device { SoundBlaster, SoundBlasterPro, DacLpt1, DacLpt2, Speaker, None };

  explicit SoundKit(pc::Cpu& machine);
  ~SoundKit();

  // The interactive dialogue on the text screen, answered with keys through DOS.
  void kitSetup();
  void kitInit();
  // Reads the file through DOS; true (the failure flag) only when it cannot be opened.
  bool kitLoad(pc::FarPtr path);
  void kitPlay();
  void kitStop();
  void kitFree();

  Device device() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kit
