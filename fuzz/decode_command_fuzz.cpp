// libFuzzer target: arbitrary bytes as the stream file of `tarvendel-issue decode`, the
// command run in this process. One folder serves every input, emptied before each.
#include <cstdio>
#include <cstdlib>

#include "fuzz/known_faults.h"
#include "fuzz/tool_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarv::fuzz::DecodeCommandRig rig;
  const std::string fault = rig.check(std::span<const uint8_t>(data, size));
  if (!fault.empty() && !tarv::fuzz::knownFault(fault)) {
    std::fprintf(stderr, "fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
