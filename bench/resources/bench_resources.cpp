// Decoding speed of the issue's streams (all 26 articles and both title planes) beside
// memcpy of the same decoded bytes, and the compressed size of the articles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "host/common/version.h"
#include "resources/assets.h"
#include "resources/lzw.h"

namespace {

using tarv::issueAssets;

// A view of one compressed stream with the size it decodes to; it owns no bytes, so the assets
// must outlive it.
struct Stream {
  std::span<const uint8_t> bytes;  // from the stream to the end of its storage
  std::size_t decodedLength;
};

std::vector<Stream> issueStreams() {
  const tarv::IssueAssets& a = issueAssets();
  std::vector<Stream> streams;
  for (int i = 0; i < tarv::kItemCount; ++i) {
    // Items numbered below the first menu page's end lie in the first group, the rest in the
    // second; the offset counts from the start of that group.
    const auto group = a.articleGroups[i < a.menuPageEnds[0] ? 0 : 1];
    // The last page is counted from zero, hence the added one: a last page of 2 gives 3 * 1600 =
    // 4800 bytes.
    streams.push_back({group.subspan(a.articleOffsets[i]), (a.articleLastPage[i] + 1u) * 1600u});
  }
  for (const auto& plane : a.titlePlanes) {
    // A title plane's length is its first two bytes, low byte first: 0x40, 0x1F gives 0x1F40, 8000
    // bytes.
    streams.push_back({plane, static_cast<std::size_t>(plane[0] | plane[1] << 8)});
  }
  return streams;
}

std::size_t totalDecoded(const std::vector<Stream>& streams) {
  std::size_t total = 0;
  for (const Stream& s : streams) total += s.decodedLength;
  return total;
}

void BM_DecodeIssueStreams(benchmark::State& state) {
  const std::vector<Stream> streams = issueStreams();
  // Allocated once and reused for every stream, so the timed loop holds no allocation of its own.
  auto work = std::make_unique<tarv::LzwWorkArea>();
  std::vector<uint8_t> dest(64000);
  for (auto _ : state) {
    for (const Stream& s : streams) {
      benchmark::DoNotOptimize(tarv::lzwDecode(*work, s.bytes, dest));
      benchmark::ClobberMemory();
    }
  }
  // Counts decoded bytes, not compressed ones, so that the rate compares directly with the memcpy
  // benchmark's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalDecoded(streams)));
}
BENCHMARK(BM_DecodeIssueStreams);

void BM_MemcpySameBytes(benchmark::State& state) {
  const std::vector<Stream> streams = issueStreams();
  std::vector<std::vector<uint8_t>> decoded;
  auto work = std::make_unique<tarv::LzwWorkArea>();
  // Decoding happens before the timed loop, each stream into a buffer of exactly its decoded size.
  for (const Stream& s : streams) {
    decoded.emplace_back(s.decodedLength);
    tarv::lzwDecode(*work, s.bytes, decoded.back());
  }
  std::vector<uint8_t> dest(64000);
  for (auto _ : state) {
    for (const std::vector<uint8_t>& d : decoded) {
      // memcpy checks no bounds: a decoded stream has to fit the 64000 bytes of dest, which is 40
      // pages of 1600.
      std::memcpy(dest.data(), d.data(), d.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalDecoded(streams)));
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace

int main(int argc, char** argv) {
  if (host::printedVersion(argc, argv, "bench-resources", std::cout)) return 0;
  const tarv::IssueAssets& a = issueAssets();
  std::size_t articles = 0;
  for (int i = 0; i < tarv::kItemCount; ++i) articles += (a.articleLastPage[i] + 1u) * 1600u;
  const std::size_t stored = a.articleGroups[0].size() + a.articleGroups[1].size();
  const std::size_t title = a.titlePlanes[0].size() + a.titlePlanes[1].size();
  std::printf("articles: %zu bytes compressed with the fill, decoded %zu (the issue: 152000)\n",
              stored, articles);
  // The total covers articles and planes, and the articles were summed by the same formula, so the
  // difference is the planes' share.
  std::printf("title planes: %zu bytes compressed, %zu decoded\n", title,
              totalDecoded(issueStreams()) - articles);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
