// What a run reads, so that none of its outputs is written over one of them: a WAV named as
// the module it plays would destroy the module before a sample of it was read. Files are
// compared as files (sameFile: by device and inode), so a second name (a hard or symbolic
// link) for an input is that input too.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/common/output_file.h"

namespace host {

struct RunInputs {
  std::vector<std::filesystem::path> files;  // read by the run
  // Every file in them may be read: the machine's DOS directory, whose files the program
  // opens by name.
  std::vector<std::filesystem::path> directories;
};

// The input that `output` is, or an empty path when it is none (or does not exist yet).
inline std::filesystem::path inputAt(const std::filesystem::path& output, const RunInputs& inputs) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (!fs::exists(output, ignored)) return {};
  for (const fs::path& file : inputs.files) {
    if (sameFile(output.string(), file.string())) return file;
  }
  for (const fs::path& directory : inputs.directories) {
    std::error_code listing;
    for (fs::directory_iterator entry(directory, listing), end; !listing && entry != end;
         entry.increment(listing)) {
      if (sameFile(output.string(), entry->path().string())) return entry->path();
    }
  }
  return {};
}

// The message for an output that is an input, or an empty string when it is none.
inline std::string outputIsAnInput(const std::string& output, const RunInputs& inputs) {
  const std::filesystem::path input = inputAt(output, inputs);
  if (input.empty()) return {};
  const bool named = input.lexically_normal() == std::filesystem::path(output).lexically_normal();
  const std::string also = named ? "" : " (" + input.string() + ")";
  return output + ": is one of the run's inputs" + also + "; write to another file";
}

}  // namespace host
