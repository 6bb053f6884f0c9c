// What the hosts share: the program they run and the extra set-up of the machine before it
// starts (sound cards and other devices that are not part of the base machine).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/machine.h"

namespace host {

// The emulated program: called once on a fresh machine; it ends by returning or through a
// DOS exit.
using ProgramEntry = std::function<void(pc::Machine&)>;

// Attaches something to a fresh machine before the program starts (a sound card, say). What
// it returns is kept alive, and destroyed before the machine is.
using MachineSetup = std::function<std::shared_ptr<void>(pc::Machine&)>;
using MachineSetups = std::vector<MachineSetup>;

// A machine with its attachments, built for one run.
class Session {
 public:
  Session(const pc::MachineConfig& config, const MachineSetups& setups)
      : machine_(std::make_unique<pc::Machine>(config)) {
    for (const MachineSetup& setup : setups) attachments_.push_back(setup(*machine_));
  }
  ~Session() {
    attachments_.clear();
    machine_.reset();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pc::Machine& machine() { return *machine_; }

 private:
  std::unique_ptr<pc::Machine> machine_;
  std::vector<std::shared_ptr<void>> attachments_;
};

}  // namespace host
