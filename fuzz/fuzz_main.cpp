// One libFuzzer entry per target; TARV_FUZZ_CHECK names the check it runs.
#include <cstdio>
#include <cstdlib>

#include "fuzz/known_faults.h"
#include "fuzz/resources_inputs.h"
#include "fuzz/tool_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = tarv::fuzz::TARV_FUZZ_CHECK(std::span<const uint8_t>(data, size));
  if (!fault.empty() && !tarv::fuzz::knownFault(fault)) {
    std::fprintf(stderr, "fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
