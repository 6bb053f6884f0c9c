#include "host/programs.h"

#include "gusplayer/player.h"
#include "kit/kit.h"
#include "resources/assets.h"
#include "shell/tarvendel.h"
#include "testprog/testprog.h"

namespace host {

namespace {
// The program's parts live as long as the machine they are bound to: a handler they
// installed may still be called while the host finishes the session.
struct ReaderParts {
  explicit ReaderParts(pc::Machine& machine)
      : gus(machine), kit(machine), program(machine, tarv::issueAssets(), gus, kit) {}
  tarv::GusPlayer gus;
  pc::SoundKit kit;
  tarv::Tarvendel program;
};
}  // namespace

Program readerProgram(const pc::Gf1Options& gus) {
  Program p;
  if (gus.present) {
    p.setups.push_back([gus](pc::Machine& machine) -> std::shared_ptr<void> {
      std::shared_ptr<pc::Gf1Card> card = pc::makeGf1(gus);
      pc::attachGf1(machine, *card);
      return card;
    });
  }
  // The setup builds the parts on each fresh machine; the entry runs them.
  auto current = std::make_shared<ReaderParts*>(nullptr);
  p.setups.push_back([current](pc::Machine& machine) -> std::shared_ptr<void> {
    auto parts = std::make_shared<ReaderParts>(machine);
    *current = parts.get();
    return parts;
  });
  p.entry = [current](pc::Machine&) { (*current)->program.main(); };
  return p;
}

Program testProgram() {
  Program p;
  p.entry = [](pc::Machine& machine) { testprog::run(machine); };
  return p;
}

}  // namespace host
