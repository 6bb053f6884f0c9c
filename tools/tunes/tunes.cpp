/*
 * Builds the three tunes afresh on each call, in file-number order.
 */
#include "tools/tunes/tunes.h"

namespace tunes {

std::vector<Tune> allTunes() {
  std::vector<Tune> all;
  all.push_back(zarnetix0());
  all.push_back(zarnetix1());
  all.push_back(zarnetix2());
  return all;
}

}  // namespace tunes
