// Receiving a 40 MiB OTA package in 1 MiB chunks through router and updater
// (digest, write, fsync, rename), the chunks whole or cut into dockd's data
// frames as the link delivers them, beside a baseline that computes the same
// SHA-1 and writes the same bytes with plain write and fsync. Both write to
// the same directory. The updater's peak heap above the package size is
// reported as a counter.

#include <fcntl.h>
#include <malloc.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/check.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "benchmark/benchmark.h"
#include "crash/linux/dump_directory.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/dockd_frame.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/responders/usb_dock_ota.h"
#include "platform/properties/property_store.h"
#include "testing/benchmark_compare.h"

// Live and peak heap bytes of every C++ allocation in the process.
namespace {
std::atomic<int64_t> g_live_bytes{0};
std::atomic<int64_t> g_peak_bytes{0};

void CountAllocation(void* pointer) {
  const int64_t live = g_live_bytes.fetch_add(malloc_usable_size(pointer)) +
                       static_cast<int64_t>(malloc_usable_size(pointer));
  int64_t peak = g_peak_bytes.load();
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
}
}  // namespace

void* operator new(size_t size) {
  void* pointer = malloc(size ? size : 1);
  if (!pointer) throw std::bad_alloc();
  CountAllocation(pointer);
  return pointer;
}
void operator delete(void* pointer) noexcept {
  if (!pointer) return;
  g_live_bytes.fetch_sub(malloc_usable_size(pointer));
  free(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
  operator delete(pointer);
}

namespace ondrel {
namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kPackageSize = 40 * kMiB;
// Each request, prefix included, stays under the stream's message limit.
constexpr size_t kChunkSize = kMiB - 256;

std::string MakePackage() {
  std::string package(kPackageSize, '\0');
  uint32_t state = 12345;
  for (char& byte : package) {
    state = state * 1103515245 + 12345;
    byte = static_cast<char>(state >> 24);
  }
  return package;
}

const std::string& Package() {
  static const std::string* package = new std::string(MakePackage());
  return *package;
}

// The tablet's chunks, length-prefixed as they cross the link.
std::vector<std::string> PackageRequests() {
  const std::string& package = Package();
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(package.data()), package.size(),
       digest);
  std::vector<std::string> requests;
  uint64_t seq = 1;
  for (size_t offset = 0; offset < package.size(); offset += kChunkSize) {
    dock_proto::DovrelDockRequest inner;
    dock_proto::OtaPush* push = inner.mutable_ota_push();
    push->set_payload(package.substr(offset, kChunkSize));
    push->set_last_chunk(offset + kChunkSize >= package.size());
    if (offset == 0) {
      push->set_complete_sha1(base::Base64Encode(std::string_view(
          reinterpret_cast<const char*>(digest), sizeof(digest))));
    }
    dock_proto::DockRequest request;
    request.set_request_id("ota");
    request.set_sequence_number(seq++);
    request.mutable_vendor_request()->PackFrom(inner);
    std::string bytes;
    CHECK(SerializeDelimited(request, &bytes));
    CHECK_LT(bytes.size(), kMaxDockMessageSize);
    requests.push_back(std::move(bytes));
  }
  return requests;
}

// A scratch directory for packages, properties and crash dumps.
class Scratch {
 public:
  Scratch() {
    logging::SetMinLogLevel(logging::LOGGING_WARNING);
    CHECK(temp_dir_.CreateUniqueTempDir());
    properties_.emplace(property_standin::kStoreDirVariable,
                        temp_dir_.GetPath().Append("properties").value());
    const base::FilePath dumps = temp_dir_.GetPath().Append("minidumps");
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(
        kMinidumpPathSwitch, dumps.value());
    CHECK(base::CreateDirectory(dumps));
  }
  base::FilePath Path(const char* name) const {
    return temp_dir_.GetPath().Append(name);
  }

 private:
  base::ScopedTempDir temp_dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> properties_;
  base::test::ScopedCommandLine command_line_;
};

// The bytes as dockd hands them over: |requests| cut into pieces of at
// most |piece_size| bytes; 0 keeps each request whole.
std::vector<std::string> AsReceived(const std::vector<std::string>& requests,
                                    size_t piece_size) {
  if (piece_size == 0) return requests;
  std::vector<std::string> pieces;
  for (const std::string& request : requests) {
    for (size_t offset = 0; offset < request.size(); offset += piece_size) {
      pieces.push_back(request.substr(offset, piece_size));
    }
  }
  return pieces;
}

// At least 0.8 times the baseline's throughput.
BENCHMARK_COMPARE("OTA: 40 MiB in 1 MiB chunks through router and updater",
                  "BM_OtaThroughRouterAndUpdater/real_time",
                  "BM_Sha1WriteFsyncBaseline/real_time", 1.25);
// The same chunks as they come from the link, in dockd's data frames.
BENCHMARK_COMPARE(
    "OTA: the same chunks in dockd frames through router and updater",
    "BM_OtaInFramesThroughRouterAndUpdater/real_time",
    "BM_Sha1WriteFsyncBaseline/real_time", 1.25);

void ReceivePackage(benchmark::State& state, size_t piece_size) {
  Scratch scratch;
  const std::vector<std::string> requests =
      AsReceived(PackageRequests(), piece_size);
  base::test::TaskEnvironment env;
  FakeDockdConnector connector;
  FakeMetricsLogger metrics;
  MessageRouter router(&connector, &metrics);
  router.Start();
  connector.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  int stored = 0;
  UsbDockOta ota(&router, scratch.Path("ota.zip"), UsbDockOta::kMaxOtaSize,
                 base::BindRepeating([](int* stored, const base::FilePath&,
                                        bool, bool) { ++*stored; },
                                     &stored),
                 base::BindRepeating([] { return false; }),
                 base::BindRepeating([] { return true; }));
  int64_t peak_above = 0;
  for (auto _ : state) {
    // The bytes as they arrive from the link, made outside the timing.
    state.PauseTiming();
    const int64_t start = g_live_bytes.load();
    std::vector<std::string> arrived = requests;
    state.ResumeTiming();
    g_peak_bytes = start;
    // A finished transfer's id starts afresh, so the same chunks serve
    // every iteration.
    for (std::string& piece : arrived) {
      connector.ReceiveData(std::move(piece));
      while (connector.pending_sends() > 0) connector.CompleteOldestSend(true);
    }
    peak_above = std::max(peak_above, g_peak_bytes.load() - start -
                                          static_cast<int64_t>(kPackageSize));
  }
  CHECK_EQ(stored, static_cast<int>(state.iterations()));
  state.SetBytesProcessed(state.iterations() * kPackageSize);
  state.counters["peak_above_package_MiB"] =
      static_cast<double>(peak_above) / kMiB;
}

void BM_OtaThroughRouterAndUpdater(benchmark::State& state) {
  ReceivePackage(state, 0);
}
BENCHMARK(BM_OtaThroughRouterAndUpdater)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OtaInFramesThroughRouterAndUpdater(benchmark::State& state) {
  ReceivePackage(state, kDockdMaxFramePayload);
}
BENCHMARK(BM_OtaInFramesThroughRouterAndUpdater)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Sha1WriteFsyncBaseline(benchmark::State& state) {
  Scratch scratch;
  const std::string& package = Package();
  const base::FilePath path = scratch.Path("baseline.zip");
  for (auto _ : state) {
    SHA_CTX sha1;
    SHA1_Init(&sha1);
    const int fd =
        open(path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CHECK_GE(fd, 0);
    for (size_t offset = 0; offset < package.size(); offset += kChunkSize) {
      const size_t size = std::min(kChunkSize, package.size() - offset);
      SHA1_Update(&sha1, package.data() + offset, size);
      CHECK(base::WriteFileDescriptor(
          fd, std::string_view(package.data() + offset, size)));
    }
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1_Final(digest, &sha1);
    benchmark::DoNotOptimize(digest);
    CHECK_EQ(fsync(fd), 0);
    CHECK_EQ(close(fd), 0);
  }
  state.SetBytesProcessed(state.iterations() * kPackageSize);
}
BENCHMARK(BM_Sha1WriteFsyncBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace ondrel
