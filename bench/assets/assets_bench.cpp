// Costs of the request road, each against a baseline measured in the same run:
//   lookup              one SipHash, one displacement step, one comparison
//   get/<key>           against a bare libbrotlidec decode of the same stream into
//                       a buffer of the right size, and against a memcpy of the
//                       decoded bytes
//   request-road        the whole request road for the worker script, and from 4
//                       threads
// The summary after the table prints the ratios, from medians when run with
// --benchmark_repetitions=N. The machine's other load moves single runs by a
// few per cent.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/assets/asset_provider.h"
#include "host/assets/perfect_hash.h"
#include "host/assets/request_road.h"

namespace {

using qw::assets::AssetEntry;
using qw::assets::EmbeddedAssets;

// The origin given to requestRoad and prefixed to each request address built below.
constexpr std::string_view kOrigin = "quirewell://localhost";

// One provider for the whole run, built on first use. C++ runs that construction once even when
// the four-thread benchmark reaches it first from several threads. main keeps pointers into the
// table's entries, which refer to static data and outlive the run.
const EmbeddedAssets& assets() {
  static const EmbeddedAssets provider(qw::assets::embeddedAssetTable());
  return provider;
}

void lookupHit(benchmark::State& state) {
  const auto& index = assets().table().index;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qw::assets::lookup(index, "/vendor/pdf.worker.min.js"));
  }
}

void lookupMiss(benchmark::State& state) {
  const auto& index = assets().table().index;
  for (auto _ : state) {
    // This key differs from the hit key only in the extension's letter case, so the miss is
    // decided by the stored-key comparison every lookup must make.
    benchmark::DoNotOptimize(qw::assets::lookup(index, "/vendor/pdf.worker.min.JS"));
  }
}

// Each call decodes the entry anew into a fresh buffer. The last call's size times the iteration
// count feeds the bytes-per-second column. decoded is dereferenced unchecked, so every table entry
// must decode.
void get(benchmark::State& state, const AssetEntry* entry) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto decoded = assets().get(entry->key);
    bytes = decoded->size();
    benchmark::DoNotOptimize(decoded->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void bareDecode(benchmark::State& state, const AssetEntry* entry) {
  // The output size comes from one get before timing, so the bare decoder writes into a buffer of
  // exactly the decoded size and never grows one.
  const std::size_t size = assets().get(entry->key)->size();
  std::vector<std::uint8_t> out(size);
  for (auto _ : state) {
    // BrotliDecoderDecompress reads the capacity from outSize and writes back the count it
    // produced, so outSize is reset each iteration.
    std::size_t outSize = out.size();
    BrotliDecoderDecompress(entry->compressedData.size(), entry->compressedData.data(), &outSize, out.data());
    benchmark::DoNotOptimize(out.data());
    // Makes the written bytes count as observed, so the decode is not dropped as dead stores.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void copyDecoded(benchmark::State& state, const AssetEntry* entry) {
  // The copy here is outside the timed loop, so each iteration measures only a memcpy of the
  // decoded size.
  const std::vector<std::uint8_t> decoded = *assets().get(entry->key);
  std::vector<std::uint8_t> out(decoded.size());
  for (auto _ : state) {
    std::memcpy(out.data(), decoded.data(), decoded.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded.size()));
}

void requestRoadWorker(benchmark::State& state) {
  // Built once outside the loop, so the timing covers requestRoad alone and not the string
  // concatenation.
  const std::string address = std::string(kOrigin) + "/vendor/pdf.worker.min.js";
  for (auto _ : state) {
    auto response = qw::assets::requestRoad(assets(), kOrigin, address);
    benchmark::DoNotOptimize(response.body.data());
  }
}

// Every request the page makes at start, answered concurrently without a lock.
void requestRoadConcurrently(benchmark::State& state) {
  // Initialised once on first call and only read afterwards, so all threads share the six
  // addresses without a lock.
  static const std::vector<std::string> addresses = [] {
    std::vector<std::string> all;
    for (const char* path : {"/", "/style.css", "/vendor/pdf.min.js", "/vendor/pdf-lib.min.js", "/app.js",
                             "/vendor/pdf.worker.min.js"}) {
      all.push_back(std::string(kOrigin) + path);
    }
    return all;
  }();
  // Each thread starts at its own index, so with four threads they begin on different addresses.
  // For example, thread 2 requests entries 2, 3, 4, 5, 0, 1 and so on.
  std::size_t next = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) {
    // next is per thread and taken modulo 6, so no shared counter is needed.
    auto response = qw::assets::requestRoad(assets(), kOrigin, addresses[next++ % addresses.size()]);
    benchmark::DoNotOptimize(response.body.data());
  }
}

// Keeps the console table and remembers each run's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Called by the library with each benchmark's runs, aggregates included. The console output is
  // produced first, unchanged.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The adjusted real time is per iteration in run.time_unit, and the multiplier is that
      // unit's count per second, so 2.5 µs becomes 2.5 × 1e9 / 1e6 = 2500 ns.
      const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // Runs with no iterations are skipped, so they never overwrite a recorded time with a
      // meaningless one.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        single_[run.run_name.str()] = ns;
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        median_[run.run_name.str()] = ns;
      }
    }
  }
  // The median over repetitions when there were any, else the one run.
  double ns(const std::string& name) const {
    if (const auto it = median_.find(name); it != median_.end()) return it->second;
    const auto it = single_.find(name);
    // 0 marks a name that never ran, such as one excluded by --benchmark_filter. main skips output
    // for such names.
    return it == single_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> single_;
  std::map<std::string, double> median_;
};

}  // namespace

int main(int argc, char** argv) {
  // Parses the library's own flags, such as --benchmark_filter and --benchmark_repetitions, before
  // anything is registered.
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("lookup/hit", lookupHit);
  benchmark::RegisterBenchmark("lookup/miss", lookupMiss);
  std::vector<std::string> keys;
  // One get, bare and memcpy benchmark per table entry. Keys start with '/', so the names read
  // get/app.js, bare/app.js and memcpy/app.js. &entry points into the static table.
  for (const AssetEntry& entry : assets().table().index.entries) {
    const std::string key(entry.key);
    keys.push_back(key);
    benchmark::RegisterBenchmark(("get" + key).c_str(), get, &entry)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("bare" + key).c_str(), bareDecode, &entry)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("memcpy" + key).c_str(), copyDecoded, &entry)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("request-road/worker", requestRoadWorker)->Unit(benchmark::kMicrosecond);
  // Threads(1) and Threads(4) register two instances, and UseRealTime adds real_time to their
  // names. That gives the two names read back for the summary.
  benchmark::RegisterBenchmark("request-road/start-requests", requestRoadConcurrently)
      ->Unit(benchmark::kMicrosecond)
      ->Threads(1)
      ->Threads(4)
      ->UseRealTime();

  RatioReporter reporter;
  // Runs whatever the flags selected. The reporter prints the table and also keeps the times for
  // the summary below.
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nlookup: hit %.1f ns, miss %.1f ns (goal < 100 ns)\n", reporter.ns("lookup/hit"),
              reporter.ns("lookup/miss"));
  std::printf("%-28s %12s %12s %12s\n", "asset", "get/bare", "get/memcpy", "bare/memcpy");
  for (const std::string& key : keys) {
    const double get = reporter.ns("get" + key);
    const double bare = reporter.ns("bare" + key);
    const double copy = reporter.ns("memcpy" + key);
    // A zero means that benchmark did not run, and a ratio with it would be meaningless or divide
    // by zero.
    if (get == 0 || bare == 0 || copy == 0) continue;  // filtered out
    // Each ratio is one time over another, so 120000 ns for get against 100000 ns for bare prints
    // 1.200x.
    std::printf("%-28s %11.3fx %11.1fx %11.1fx\n", key.c_str(), get / bare, get / copy, bare / copy);
  }
  const double one = reporter.ns("request-road/start-requests/real_time/threads:1");
  const double four = reporter.ns("request-road/start-requests/real_time/threads:4");
  if (one > 0 && four > 0) {
    // Per-iteration real time on one thread over that on four. For example, 800 ns against 250 ns
    // prints 3.20x.
    std::printf("start requests, 4 threads against 1: %.2fx the throughput\n", one / four);
  }
  const double worker = reporter.ns("request-road/worker");
  // Found by the same "get" + key naming used at registration.
  const double workerGet = reporter.ns("get/vendor/pdf.worker.min.js");
  if (worker > 0 && workerGet > 0) {
    std::printf("request-road/worker against get: %.3fx\n", worker / workerGet);
  }
  benchmark::Shutdown();
  return 0;
}
