// A module the reader gives the page, tried by the GUS player's own loader before the page
// takes it as a tune: on a machine and card of its own, as tarvendel-gusplay loads a file,
// so that a file the player cannot play is refused with the loader's reason instead of
// becoming a tune that plays silence. Both editions have it; it runs between two of the
// reader's wake-ups, while the reader's machine waits.
#include <emscripten.h>

#include <memory>
#include <string>

#include "gusplayer/player.h"
#include "gusplayer/playerstate.h"
#include "host/common/gus_options.h"
#include "platform/dos.h"
#include "platform/gf1.h"
#include "platform/machine.h"

namespace {

// Where the DOS name of the file goes in the scratch machine's memory, inside the block the
// program keeps, as tarvendel-gusplay has it.
constexpr uint16_t kNameSegment = 0x1000;
constexpr uint16_t kProgramParagraphs = 0x4B00;
constexpr size_t kLongestName = 255;

// Why the player cannot play the file at `path`, an absolute path (the loader's words, which
// live as long as the program), or null when it loads. (Plain string work: std::filesystem
// would add its library to the file the page fetches before the prompt.)
const char* whyUnplayable(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "no such file";
  pc::MachineConfig config;
  config.currentDirectory = path.substr(0, slash);
  pc::Machine machine(config);
  // The card the reader's machine has.
  const std::unique_ptr<pc::Gf1Card> card = host::makeGusCard(host::GusOptions{});
  pc::attachGf1(machine, *card);

  pc::Regs r;
  r.setAh(0x4A);
  r.es = machine.dos().programPsp();
  r.bx = kProgramParagraphs;
  machine.intr(0x21, r);
  const std::string name = path.substr(slash + 1, kLongestName);
  const uint32_t at = pc::linearAddress(kNameSegment, 0);
  for (size_t i = 0; i < name.size(); ++i) machine.poke8(uint32_t(at + i), uint8_t(name[i]));
  machine.poke8(uint32_t(at + name.size()), 0);

  const char* why = nullptr;
  const pc::RunEnded ended = machine.run([&] {
    tarv::GusPlayer player(machine);
    if (player.playerInit()) {
      why = "no GUS card answered";
      return;
    }
    if (player.playerLoad(pc::FarPtr{0, kNameSegment})) {
      why =
          player.state().loadFailure ? player.state().loadFailure : "the player could not load it";
      return;
    }
    player.playerFree();
  });
  if (!why && ended.why == pc::RunEnded::Why::Crash) why = "the player crashed on it";
  return why;
}

}  // namespace

extern "C" {

// Whether the GUS player loads the module at `path` (in the page's file system): 0 when it
// does, else the loader's reason, for the page to show.
EMSCRIPTEN_KEEPALIVE const char* web_check_module(const char* path) { return whyUnplayable(path); }

}  // extern "C"
