// A 16 MiB crash dump from the dump directory to the tablet: through the
// crash uploader (its upload sequence reads the file and builds each
// message, the main sequence sends it), the router, the connector and the
// stand-in dockd over a real socket, beside the same messages built from
// memory and sent straight through the same router, one after the other's
// acknowledgement as the uploader sends them. Both end when the tablet has
// the last message.

#include <memory>
#include <string>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "benchmark/benchmark.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/crash_upload/crash_parameters.h"
#include "iot_services/usb_dock/crash_upload/crash_upload_attempt.h"
#include "iot_services/usb_dock/crash_upload/crash_uploader.h"
#include "iot_services/usb_dock/crash_upload/test/crash_test_support.h"
#include "iot_services/usb_dock/link/dockd_connector_impl.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/benchmark_compare.h"
#include "testing/benchmark_logging.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_tablet.h"

namespace ondrel {
namespace {

constexpr size_t kDumpSize = 16 * 1024 * 1024;
// The header and 17 chunks.
constexpr uint64_t kMessages =
    1 + (kDumpSize + UploadAttempt::kChunkSize - 1) / UploadAttempt::kChunkSize;

// A dockd, a tablet, and the dock's link and crash uploader.
class UploadBench {
 public:
  UploadBench() {
    benchmark_support::DropLogLines();
    CHECK(temp_dir_.CreateUniqueTempDir());
    const base::FilePath root = temp_dir_.GetPath();
    dump_dir_ = root.Append("minidumps");
    CHECK(dockd_.Listen(root.Append("dockd")));
    tablet_.set_keep_responses(false);
    tablet_.set_collect_crash_files(false);
    tablet_.set_response_callback(base::BindRepeating(
        &UploadBench::OnTabletResponse, base::Unretained(this)));
    connector_ = std::make_unique<DockdConnectorImpl>(base::BindRepeating(
        &DockdConnectorImpl::ConnectToSocketAt, root.Append("dockd").value()));
    router_ = std::make_unique<MessageRouter>(connector_.get(), &metrics_);
    config_ = std::make_unique<test::DockConfigForTest>(root, router_.get(),
                                                        true, "client");
    router_->Start();
    while (router_->protocol_connection_state_for_testing() !=
           ProtocolConnectionState::kConnected) {
      base::RunLoop().RunUntilIdle();
    }
    dump_ = std::string(kDumpSize, '\0');
    for (size_t i = 0; i < dump_.size(); ++i) dump_[i] = static_cast<char>(i * 7);
  }

  ~UploadBench() {
    uploader_.reset();
    env_.RunUntilIdle();
    config_.reset();
    router_.reset();
    connector_.reset();
    logging::SetLogMessageHandler(nullptr);
  }

  void CreateUploader() {
    CrashUploader::Paths paths;
    paths.dump_dir = dump_dir_;
    paths.report_dir = temp_dir_.GetPath().Append("reports");
    uploader_ = std::make_unique<CrashUploader>(router_.get(), &sys_info_,
                                                config_->get(), paths, nullptr);
    env_.RunUntilIdle();
  }

  // A fresh dump and its entry; the rate limit starts over.
  void AddDump() {
    CHECK(base::CreateDirectory(dump_dir_));
    base::DeleteFile(dump_dir_.Append("metadata"));
    CHECK(base::WriteFile(dump_dir_.Append("1.dmp"), dump_));
    test::ListEntry(dump_dir_, test::CrashEntry(dump_dir_.Append("1.dmp").value()));
  }

  // Runs until the tablet has |count| more messages.
  void RunUntilTabletHas(uint64_t count) {
    base::RunLoop loop;
    target_ = tablet_.response_count() + count;
    quit_ = loop.QuitClosure();
    loop.Run();
  }

  void RunUntilDumpIsGone() {
    while (base::PathExists(dump_dir_.Append("1.dmp")) ||
           !uploader_->watching_for_testing()) {
      base::RunLoop().RunUntilIdle();
    }
  }

  void OnTabletResponse(const dock_proto::DockResponse&) {
    if (first_response_.is_null()) first_response_ = base::TimeTicks::Now();
    if (quit_ && tablet_.response_count() >= target_) std::move(quit_).Run();
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  base::FilePath dump_dir_;
  std::string dump_;
  testing::FakeDockd dockd_{nullptr};
  testing::FakeTablet tablet_{&dockd_, nullptr};
  FakeMetricsLogger metrics_;
  FakeQuilloSysInfo sys_info_;
  std::unique_ptr<DockdConnectorImpl> connector_;
  std::unique_ptr<MessageRouter> router_;
  std::unique_ptr<test::DockConfigForTest> config_;
  std::unique_ptr<CrashUploader> uploader_;
  uint64_t target_ = 0;
  // When the tablet got the first message since it was reset.
  base::TimeTicks first_response_;
  base::OnceClosure quit_;
};

BENCHMARK_COMPARE("crash upload: a 16 MiB dump to the tablet",
                  "BM_UploaderSendsDump/real_time",
                  "BM_RouterSendsSameMessages/real_time", 1 / 0.9);

void BM_UploaderSendsDump(benchmark::State& state) {
  UploadBench bench;
  double header_ms = 0;
  bench.CreateUploader();
  for (auto _ : state) {
    state.PauseTiming();
    bench.uploader_->OnConnectionChange(ProtocolConnectionState::kConnected,
                                        false);
    bench.AddDump();
    state.ResumeTiming();
    const base::TimeTicks start = base::TimeTicks::Now();
    bench.first_response_ = base::TimeTicks();
    bench.uploader_->OnConnectionChange(ProtocolConnectionState::kListening,
                                        false);
    bench.RunUntilTabletHas(kMessages);
    header_ms += (bench.first_response_ - start).InMillisecondsF();
    state.PauseTiming();
    bench.RunUntilDumpIsGone();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDumpSize));
  // The pass's start (lock, bookkeeping, opening the dump) until the tablet
  // has the header; the baseline has no such start.
  state.counters["header_ms"] = header_ms / state.iterations();
}
BENCHMARK(BM_UploaderSendsDump)->Unit(benchmark::kMillisecond)->UseRealTime();

// The uploader's messages, built from memory and each sent when the one
// before it was acknowledged.
class DirectSender {
 public:
  DirectSender(MessageRouter* router, const std::string& dump)
      : router_(router), dump_(dump) {}

  void Start() {
    series_ = CreateAsyncResponseIdSource();
    offset_ = 0;
    const CrashParameters parameters = BuildCrashParameters(
        test::CrashEntry("1.dmp").params(), CrashUploadSettings(), "");
    dock_proto::DovrelDockResponse vendor;
    vendor.mutable_crash_header()->mutable_parameters()->insert(
        parameters.begin(), parameters.end());
    Send(vendor, dock_proto::ASYNC_MORE_PENDING);
  }

 private:
  void Send(const dock_proto::DovrelDockResponse& vendor,
            dock_proto::ResponseType type) {
    dock_proto::DockResponse message = CreateAsyncDockResponse(series_, type);
    message.mutable_vendor_response()->PackFrom(vendor);
    router_->SendResponse(std::move(message),
                          base::BindOnce(&DirectSender::OnSent,
                                         base::Unretained(this)));
  }

  void OnSent(const std::string&, uint64_t, bool success) {
    CHECK(success);
    if (offset_ >= dump_.size()) return;
    const size_t length =
        std::min<size_t>(UploadAttempt::kChunkSize, dump_.size() - offset_);
    dock_proto::DovrelDockResponse vendor;
    dock_proto::CrashFile* chunk = vendor.mutable_crash_file();
    chunk->set_filename("upload_file_minidump.dmp");
    chunk->set_offset(offset_);
    chunk->set_payload(dump_.substr(offset_, length));
    offset_ += length;
    chunk->set_last_chunk(offset_ == dump_.size());
    Send(vendor, chunk->last_chunk() ? dock_proto::ASYNC_SUCCESS
                                     : dock_proto::ASYNC_MORE_PENDING);
  }

  MessageRouter* const router_;
  const std::string& dump_;
  AsyncResponseIdSource series_;
  size_t offset_ = 0;
};

void BM_RouterSendsSameMessages(benchmark::State& state) {
  UploadBench bench;
  DirectSender sender(bench.router_.get(), bench.dump_);
  for (auto _ : state) {
    sender.Start();
    bench.RunUntilTabletHas(kMessages);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDumpSize));
}
BENCHMARK(BM_RouterSendsSameMessages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace ondrel
