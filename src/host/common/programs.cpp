#include "host/common/programs.h"

#include <algorithm>

#include "gusplayer/player.h"
#include "gusplayer/playerstate.h"
#include "host/common/player_overlay.h"
#include "kit/kit.h"
#include "platform/dos.h"
#include "platform/pit.h"
#include "resources/assets.h"
#include "shell/tarvendel.h"
#include "testprog/testprog.h"

namespace host {

namespace {
// The program's parts live as long as the machine they are bound to: a handler they
// installed may still be called while the host finishes the session.
struct ReaderParts {
  ReaderParts(pc::Machine& m, const tarv::IssueAssets& issue)
      : machine(m), gus(m), kit(m), program(m, issue, gus, kit) {}
  pc::Machine& machine;
  tarv::GusPlayer gus;
  kit::SoundKit kit;
  tarv::Tarvendel program;
};

// The name and format of the tune the reader plays: its DOS name, from the program's data,
// served from memory or in the machine's current directory.
ModuleLabel playingLabel(const ReaderParts& parts) {
  const pc::FarPtr at = parts.program.tuneFileName(parts.program.tuneSlot - 1);
  std::string name;
  for (uint32_t i = 0; i < 64; ++i) {
    const uint8_t c = parts.machine.peek8(pc::linearAddress(at.segment, uint16_t(at.offset + i)));
    if (c == 0) break;
    name += char(c);
  }
  if (const std::vector<uint8_t>* served = parts.machine.dos().servedFile(name)) {
    return readModuleLabel(*served);
  }
  return readModuleLabel(parts.machine.dos().currentDirectory() + "/" + name);
}

// What the overlay shows of the reader's soundtrack: the GUS player's view while it plays a
// tune, the card's voices otherwise.
std::vector<std::string> readerOverlay(ReaderParts& parts, const pc::Gf1Card* card) {
  if (!card) return {"This PC has no GUS card: the sound kit plays the soundtrack."};
  const bool playing = parts.program.soundBackend == 1 && parts.program.musicOn;
  const ModuleLabel label = playing ? playingLabel(parts) : ModuleLabel{};
  std::vector<std::string> lines = playerOverlayLines(label, playing ? &parts.gus.state() : nullptr,
                                                      *card, parts.machine.pit().rateHz());
  if (parts.program.soundBackend == 0) lines[1] = "the sound kit plays the soundtrack";
  return lines;
}

// The reader's entry and setups, with what the overlay needs to find the parts of the run
// under way.
struct Reader {
  Program program;
  std::shared_ptr<ReaderParts*> current = std::make_shared<ReaderParts*>(nullptr);
  std::shared_ptr<pc::Gf1Card*> currentCard = std::make_shared<pc::Gf1Card*>(nullptr);
};

Reader reader(const GusOptions& gus, const tarv::IssueAssets& issue) {
  Reader r;
  Program& p = r.program;
  if (gus.present) {
    p.setups.push_back(
        [gus, currentCard = r.currentCard](pc::Machine& machine) -> std::shared_ptr<void> {
          std::shared_ptr<pc::Gf1Card> card = makeGusCard(gus);
          pc::attachGf1(machine, *card);
          *currentCard = card.get();
          return card;
        });
  }
  // The setup builds the parts on each fresh machine; the entry runs them.
  p.setups.push_back(
      [current = r.current, issue = &issue](pc::Machine& machine) -> std::shared_ptr<void> {
        auto parts = std::make_shared<ReaderParts>(machine, *issue);
        *current = parts.get();
        return parts;
      });
  p.entry = [current = r.current](pc::Machine&) { (*current)->program.main(); };
  p.view = [current = r.current] {
    return *current ? readerView((*current)->program, (*current)->machine) : ReaderView{};
  };
  return r;
}
}  // namespace

Program readerProgram(const GusOptions& gus, const tarv::IssueAssets& issue) {
  Reader r = reader(gus, issue);
  r.program.overlay = [current = r.current, currentCard = r.currentCard] {
    return *current ? readerOverlay(**current, *currentCard) : std::vector<std::string>{};
  };
  return r.program;
}

Program readerProgramWithoutOverlay(const GusOptions& gus, const tarv::IssueAssets& issue) {
  return reader(gus, issue).program;
}

std::string firstTuneName(const tarv::IssueAssets& issue) {
  // Three zero-terminated names, the first at the start.
  const std::span<const uint8_t> names = issue.tuneFileNames;
  return std::string(names.begin(), std::find(names.begin(), names.end(), uint8_t(0)));
}

Program testProgram() {
  Program p;
  p.entry = [](pc::Machine& machine) { testprog::run(machine); };
  return p;
}

}  // namespace host
