// An issue the reader runs in place of the one it was built with: a folder of the issue's
// sources, built in memory by the issue builder as `tarvendel-issue build` would, or an issue
// file that command wrote. Either way the reader gets the issue only once the issue file's
// loader has checked it whole.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "resources/issue_file.h"

namespace host {

struct IssueSource {
  std::optional<tarv::IssueFile> issue;  // none when it cannot be had
  std::string error;                     // why not: a build fault as the builder gives it
};

// The issue at `path`, a folder or an issue file (the file read with a size limit; a FIFO
// or a device in its place is refused).
IssueSource loadIssue(const std::string& path);

// The issue's own tunes as files the machine's DOS serves beside its directory.
std::vector<pc::ServedFile> servedTunes(const tarv::IssueFile& issue);

}  // namespace host
