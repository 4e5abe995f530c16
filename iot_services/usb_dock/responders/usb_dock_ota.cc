#include "iot_services/usb_dock/responders/usb_dock_ota.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/base64.h"
#include "base/check.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/log_escape.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "crash/linux/dump_directory.h"
#include "crypto/secure_hash.h"
#include "google/protobuf/util/time_util.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/link/vendor_request_unpack.h"
#include "service_base/system_properties.h"

namespace ondrel {
namespace {

constexpr RequestType kOtaStateType = 7;
constexpr RequestType kOtaPushType = 8;
constexpr RequestType kOtaHaltType = 15;
constexpr base::TimeDelta kStartupCheckDelay = base::Seconds(1);
// Chunks smaller than this share blocks of this size.
constexpr size_t kBlockSize = 64 * 1024;
// A large chunk keeps the bytes around its payload only up to this many:
// padding in a chunk must not hold memory that the size limit does not
// count.
constexpr size_t kMaxBlockOverhead = 4096;
constexpr size_t kSha1Size = 20;
constexpr char kInternalError[] =
    "Internal message handling error in dock software.";
constexpr char kWriteFailed[] = "Unable to write to disk";

std::string LowerHex(std::string_view bytes) {
  return base::ToLowerASCII(base::HexEncode(bytes));
}

// The decoded digest; "" when the text is not base64.
std::string DecodeSha1(const std::string& base64) {
  std::string decoded;
  base::Base64Decode(base64, &decoded);
  return decoded;
}

// A missing file is no error.
void DeleteOrLog(const base::FilePath& path, const char* message,
                 const char* label) {
  if (!base::DeleteFile(path)) {
    PLOG(ERROR) << message << " " << label << "=" << path;
  }
}

// Makes a rename in |dir| survive a power loss.
void SyncDirectory(const base::FilePath& dir) {
  base::ScopedFD fd(
      HANDLE_EINTR(open(dir.value().c_str(), O_RDONLY | O_DIRECTORY)));
  if (!fd.is_valid() || HANDLE_EINTR(fsync(fd.get())) != 0) {
    PLOG(WARNING) << "Unable to flush directory " << dir;
  }
}

// In whole milliseconds, as the tablet reads the field. Always a valid
// Duration: a negative span is 0 and a longer one the largest it holds.
void ToDuration(base::TimeDelta delta, google::protobuf::Duration* duration) {
  // The largest Duration is about 10,000 years.
  delta = std::clamp(
      delta, base::TimeDelta(),
      base::Seconds(google::protobuf::util::TimeUtil::kDurationMaxSeconds));
  const base::TimeDelta whole = base::Milliseconds(delta.InMilliseconds());
  const int64_t seconds = whole.InSeconds();
  duration->set_seconds(seconds);
  duration->set_nanos(static_cast<int32_t>(
      (whole - base::Seconds(seconds)).InMilliseconds() * 1000000));
}

}  // namespace

UsbDockOta::UsbDockOta(MessageRouter* router, base::FilePath ota_path,
                       uint64_t max_size, OtaReadyCallback on_ota_ready,
                       IsPendingCallback is_ota_pending,
                       CancelCallback cancel_pending_ota)
    : router_(router),
      ota_path_(std::move(ota_path)),
      fdr_flag_path_(ota_path_.AddExtension(".perform_fdr")),
      reboot_flag_path_(ota_path_.AddExtension(".rebooted")),
      partial_path_(ota_path_.AddExtension(".partial")),
      max_size_(max_size),
      on_ota_ready_(std::move(on_ota_ready)),
      is_ota_pending_(std::move(is_ota_pending)),
      cancel_pending_ota_(std::move(cancel_pending_ota)),
      system_properties_(CreateSystemProperties()),
      dump_dir_(GetDumpDirectory()) {
  ClearTransferState();
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  router_->AddRequestCallback(
      base::BindRepeating(&UsbDockOta::HandleOtaStateRequest,
                          weak_factory_.GetWeakPtr()),
      kOtaStateType);
  router_->AddRequestCallback(base::BindRepeating(&UsbDockOta::HandleOtaPush,
                                                  weak_factory_.GetWeakPtr()),
                              kOtaPushType);
  router_->AddRequestCallback(base::BindRepeating(&UsbDockOta::HandleOtaHalt,
                                                  weak_factory_.GetWeakPtr()),
                              kOtaHaltType);
  base::SequencedTaskRunner::GetCurrentDefault()->PostDelayedTask(
      base::Location("UsbDockOta"),
      base::BindOnce(&UsbDockOta::CheckForUnappliedOta,
                     weak_factory_.GetWeakPtr()),
      kStartupCheckDelay);
  system_properties_->SetLogPersistEnabled(true);
}

UsbDockOta::~UsbDockOta() = default;

void UsbDockOta::CheckForUnappliedOta() {
  // Only a write in progress has a partial package; one found now was cut
  // short by a kill or a power loss.
  DeleteOrLog(partial_path_, "Failed to delete OTA file.", "ota_dest");
  if (base::PathExists(reboot_flag_path_)) {
    ResetTransfer();
    return;
  }
  if (!base::PathExists(ota_path_)) {
    ResetTransfer();
    return;
  }
  const bool perform_fdr = base::PathExists(fdr_flag_path_);
  LOG(WARNING) << "Found OTA file unapplied, scheduling reboot. "
               << "path=" << ota_path_ << ", perform_fdr=" << perform_fdr;
  on_ota_ready_.Run(ota_path_, false, perform_fdr);
}

void UsbDockOta::ClearTransferState() {
  transfer_request_id_.clear();
  // Gives the memory back; clear() would keep the deque's map.
  std::deque<Block>().swap(buffer_);
  buffered_size_ = 0;
  tail_block_open_ = false;
  foreground_ = false;
  perform_fdr_ = false;
  expected_sha1_.clear();
  sha1_ = crypto::SecureHash::Create(crypto::SecureHash::SHA1);
}

void UsbDockOta::ResetTransfer() {
  ClearTransferState();
  DeleteOrLog(ota_path_, "Failed to delete OTA file.", "ota_dest");
  DeleteOrLog(fdr_flag_path_, "Failed to delete FDR file.", "fdr_flag");
  DeleteOrLog(reboot_flag_path_, "Failed to delete reboot file.",
              "reboot_flag");
  DeleteOrLog(partial_path_, "Failed to delete OTA file.", "ota_dest");
}

void UsbDockOta::WriteRebootFlag() {
  // On disk before the reboot: without it the next start would schedule
  // the applied package again.
  if (!base::ImportantFileWriter::WriteFileAtomically(reboot_flag_path_,
                                                      "reboot")) {
    LOG(ERROR) << "Unable to write the ota reboot flag. ota_reboot_flag="
               << reboot_flag_path_;
  }
}

void UsbDockOta::RemoveRebootFlag() {
  DeleteOrLog(reboot_flag_path_, "Failed to delete reboot file.",
              "reboot_flag");
  SyncDirectory(reboot_flag_path_.DirName());
}

void UsbDockOta::HandleOtaStateRequest(dock_proto::DockRequest request) {
  const base::Time now = base::Time::Now();
  base::Time last_check = system_properties_->GetLastOtaTime();
  // A check before the epoch is no check: like an empty property, which
  // reads as 1 s after the epoch. So are "0" and text without a number,
  // which read as the null time (the year 1601), and numbers too negative
  // for the clock, which read as its minimum.
  if (last_check < base::Time::UnixEpoch())
    last_check = base::Time::UnixEpoch() + base::Seconds(1);
  base::TimeDelta since_last_check = now - last_check;
  if (since_last_check.is_negative()) {
    since_last_check = now - base::Time::UnixEpoch();
  }
  dock_proto::DovrelDockResponse vendor_response;
  dock_proto::OtaState* state = vendor_response.mutable_ota_state();
  ToDuration(since_last_check, state->mutable_since_last_check());
  state->set_update_pending(is_ota_pending_.Run());
  dock_proto::DockResponse response =
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
  response.mutable_vendor_response()->PackFrom(vendor_response);
  router_->SendResponse(std::move(response),
                        base::BindOnce(&UsbDockOta::OnOtaStateSent, router_));
}

void UsbDockOta::HandleOtaPush(dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  // A payload left in the request's packed value is kept there: the
  // package's bytes are not copied on their way to the file.
  std::optional<PayloadSpan> span;
  if (!UnpackVendorRequest(request.vendor_request(), &vendor_request, &span)) {
    LOG(ERROR) << "Dovrel dock request not found in request #"
               << base::EscapeForLog(request.request_id());
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       kInternalError));
    return;
  }
  if (is_ota_pending_.Run()) {
    Reply(CreateDockResponseWithStatus(
        request, dock_proto::REQUEST_FAILED,
        "OTA already transferred, pending reboot."));
    return;
  }
  dock_proto::OtaPush& push = *vendor_request.mutable_ota_push();
  if (transfer_request_id_.empty() ||
      transfer_request_id_ != request.request_id()) {
    ResetTransfer();
    transfer_request_id_ = request.request_id();
    foreground_ = push.foreground();
    perform_fdr_ = push.perform_fdr();
    expected_sha1_ = push.complete_sha1();
  }
  Block payload;
  if (span) {
    payload.bytes =
        std::move(*request.mutable_vendor_request()->mutable_value());
    payload.offset = span->offset;
    payload.size = span->size;
  } else {
    payload.bytes = std::move(*push.mutable_payload());
    payload.size = payload.bytes.size();
  }
  // Checked before anything is kept: nothing beyond the limit is buffered.
  const uint64_t would_be = buffered_size_ + payload.size;
  if (would_be > max_size_) {
    LOG(ERROR) << "OTA download is too big, cancelling. would_be=" << would_be
               << ", max=" << max_size_;
    ResetTransfer();
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       "OTA file size is too big."));
    return;
  }
  sha1_->Update(payload.view().data(), payload.size);
  LOG(INFO) << "Downloaded ota chunk. size=" << payload.size;
  AppendToBuffer(std::move(payload));
  if (!push.last_chunk()) {
    Reply(CreateDockResponseWithStatus(
        request, dock_proto::REQUEST_MORE_REQUESTS_PENDING, "OK"));
    return;
  }
  FinishTransfer(request);
}

void UsbDockOta::AppendToBuffer(Block payload) {
  buffered_size_ += payload.size;
  if (payload.size >= kBlockSize) {
    if (payload.bytes.size() - payload.size > kMaxBlockOverhead) {
      payload.bytes = std::string(payload.view());
      payload.offset = 0;
    }
    buffer_.push_back(std::move(payload));
    tail_block_open_ = false;
    return;
  }
  std::string_view rest = payload.view();
  while (!rest.empty()) {
    if (!tail_block_open_ || buffer_.back().size == kBlockSize) {
      buffer_.emplace_back().bytes.reserve(kBlockSize);
      tail_block_open_ = true;
    }
    Block& tail = buffer_.back();
    const size_t take = std::min(kBlockSize - tail.size, rest.size());
    tail.bytes.append(rest.substr(0, take));
    tail.size += take;
    rest.remove_prefix(take);
  }
}

size_t UsbDockOta::held_bytes_for_testing() const {
  size_t held = 0;
  for (const Block& block : buffer_) held += block.bytes.size();
  return held;
}

void UsbDockOta::FinishTransfer(const dock_proto::DockRequest& request) {
  LOG(INFO) << "Last ota chunk. Wrapping up.";
  std::string actual(kSha1Size, '\0');
  sha1_->Finish(actual.data(), actual.size());
  if (!expected_sha1_.empty()) {
    const std::string expected = DecodeSha1(expected_sha1_);
    if (expected.size() != kSha1Size) {
      LOG(ERROR) << "The expected sha1 has is an incorrect size. "
                 << "expected.size()=" << expected.size()
                 << ", actual.size()=" << actual.size();
    } else if (expected != actual) {
      LOG(ERROR) << "Mismatch in SHA1 hash values. "
                 << "expected=" << LowerHex(expected)
                 << ", actual=" << LowerHex(actual);
    }
    if (expected != actual) {
      // The transfer ends here: a chunk with the same id starts afresh.
      ClearTransferState();
      Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                         "SHA1 mismatch"));
      return;
    }
    LOG(INFO) << "OTA SHA1 hash matches. sha1=" << LowerHex(actual);
  } else {
    LOG(INFO) << "Host did not provide a SHA1 for the OTA file. sha1="
              << LowerHex(actual);
  }

  system_properties_->SetLogPersistEnabled(false);
  if (ClearDumpDirectory(dump_dir_)) {
    LOG(INFO) << "Removed dir content: " << dump_dir_;
  } else {
    LOG(WARNING) << "Failed to remove dir content: '" << dump_dir_
                 << "'. Continuing...";
  }
  if (!WritePackage()) {
    ResetTransfer();
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       kWriteFailed));
    system_properties_->SetLogPersistEnabled(true);
    return;
  }
  const bool foreground = foreground_;
  const bool perform_fdr = perform_fdr_;
  ClearTransferState();
  on_ota_ready_.Run(ota_path_, foreground, perform_fdr);
  Reply(
      CreateDockResponseWithStatus(request, dock_proto::REQUEST_SUCCESS, "OK"));
}

bool UsbDockOta::WritePackage() {
  base::ScopedFD fd(
      HANDLE_EINTR(open(partial_path_.value().c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
  bool written = fd.is_valid();
  // Block by block, each released once written: the package is never
  // held twice.
  while (written && !buffer_.empty()) {
    written = base::WriteFileDescriptor(fd.get(), buffer_.front().view());
    if (written) {
      buffered_size_ -= buffer_.front().size;
      buffer_.pop_front();
    }
  }
  if (!written) {
    PLOG(ERROR) << "Unable to write all of OTA to disk. remaining="
                << buffered_size_;
    return false;
  }
  // On disk before it gets its final name, so that no kill or power loss
  // can leave a partial package where the next start looks for one.
  if (HANDLE_EINTR(fsync(fd.get())) != 0 || close(fd.release()) != 0) {
    PLOG(ERROR) << "Unable to flush the OTA file to disk. ota_dest="
                << partial_path_;
    return false;
  }
  system_properties_->SetLogPersistEnabled(true);
  // The flag goes first: a package never appears without it.
  if (perform_fdr_ &&
      !base::ImportantFileWriter::WriteFileAtomically(fdr_flag_path_, "FDR")) {
    LOG(ERROR) << "Unable to create the FDR flag file. fdr_flag_file="
               << fdr_flag_path_;
  }
  if (!base::ReplaceFile(partial_path_, ota_path_, nullptr)) {
    PLOG(ERROR) << "Unable to move the OTA file into place. ota_dest="
                << ota_path_;
    return false;
  }
  SyncDirectory(ota_path_.DirName());
  return true;
}

void UsbDockOta::HandleOtaHalt(dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  if (!request.vendor_request().UnpackTo(&vendor_request)) {
    LOG(ERROR) << "Dovrel dock request not found in request #"
               << base::EscapeForLog(request.request_id())
               << ", seq=" << request.sequence_number();
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       kInternalError));
    return;
  }
  LOG(INFO) << "Host send OtaHalt. sha1="
            << LowerHex(DecodeSha1(vendor_request.ota_halt().halt_sha1()));
  if (!cancel_pending_ota_.Run()) {
    // The package stays with the reboot that is applying it; the tablet
    // must not believe it withdrawn.
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       "OTA reboot already under way."));
    return;
  }
  base::DeleteFile(ota_path_);
  Reply(CreateDockResponse(request, dock_proto::REQUEST_SUCCESS));
}

void UsbDockOta::Reply(dock_proto::DockResponse response) {
  router_->SendResponse(std::move(response), base::DoNothing());
}

// static
void UsbDockOta::OnOtaStateSent(MessageRouter* router, const std::string& id,
                                uint64_t sequence_number, bool success) {
  size_t held_back;
  if (success || !router->ShouldLogSendFailure(&held_back)) return;
  LOG(WARNING) << "The OtaState message failed to send. request_id="
               << base::EscapeForLog(id, MessageRouter::kLoggedIdLength)
               << ", sequence_number=" << sequence_number
               << base::LogRateLimiter::HeldBack(held_back);
}

}  // namespace ondrel
