// What every executable answers to --version: its name, the project's version and the
// commit it was built from ("tarvendel 1.0.0 (abc1234)").
#pragma once

#include <string>
#include <string_view>

namespace host {

std::string versionLine(std::string_view program);

}  // namespace host
