// The sound kit in the edition the page starts with (tarvendel-gus), which leaves out the
// kit and the module library it plays through: the program's first call into the kit, its
// setup dialogue (the reader answered the prompt with N), tells the page that the whole
// program's edition is needed (library.js). The page then runs that edition from its own
// prompt and hands it the keys this one was given, and this machine waits for keys that no
// longer come to it. No other call of the kit comes before the setup.
#include "kit/kit.h"

extern "C" void tarv_whole_edition_needed();

namespace kit {

struct SoundKit::State {
  pc::Cpu& machine;
};

SoundKit::SoundKit(pc::Cpu& machine) : state_(std::make_unique<State>(State{machine})) {}

SoundKit::~SoundKit() = default;

void SoundKit::kitSetup() {
  tarv_whole_edition_needed();
  for (;;) {
    pc::Regs r;
    r.ax = 0x0000;  // wait for a key
    state_->machine.intr(0x16, r);
  }
}

void SoundKit::kitInit() {}
bool SoundKit::kitLoad(pc::FarPtr) { return true; }
void SoundKit::kitPlay() {}
void SoundKit::kitStop() {}
void SoundKit::kitFree() {}
SoundKit::Device SoundKit::device() const { return Device::None; }

}  // namespace kit
