/*
 * Drives a TCP connect through a small state machine that tries the addresses one at a time, then
 * forwards reads and writes to the socket underneath. Connect starts DoConnectLoop, which
 * alternates DoConnect and DoConnectComplete until the result is final or pending;
 * DidCompleteConnect re-enters the loop when the socket or the attempt timer reports. Connect,
 * Read and Write keep the caller's callback only when they return ERR_IO_PENDING. DoDisconnect
 * closes the descriptor between attempts, while Disconnect also forgets the address position and
 * the bound address.
 */
#include "net/socket/tcp_client_socket.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/metrics/histogram_functions.h"
#include "base/no_destructor.h"
#include "net/base/net_errors.h"

namespace net {
namespace {

// One process-wide setting, built on first use and never destroyed, so no destructor runs at exit.
TcpConnectAttemptTimeout& AttemptTimeout() {
  static base::NoDestructor<TcpConnectAttemptTimeout> timeout;
  return *timeout;
}

// The time-out of one attempt; TimeDelta::Max() when there is none. No
// round-trip estimate is available in this system, so an enabled time-out
// is always the maximum.
base::TimeDelta ConnectAttemptTimeout(std::optional<base::TimeDelta> rtt) {
  const TcpConnectAttemptTimeout& timeout = AttemptTimeout();
  if (!timeout.enabled) return base::TimeDelta::Max();
  if (!rtt) return timeout.max;
  // With the default parameters an estimate of 2 s scales to 10 s and is used as is; 1 s scales to
  // 5 s and is raised to 8 s, and 10 s scales to 50 s and is cut to 30 s.
  base::TimeDelta scaled = base::TimeDelta::FromMicroseconds(
      static_cast<int64_t>(rtt->InMicroseconds() * timeout.rtt_multiplier));
  return std::clamp(scaled, timeout.min, timeout.max);
}

}  // namespace

// Affects attempts started afterwards in every socket; a timer already running keeps its delay.
void SetTcpConnectAttemptTimeout(const TcpConnectAttemptTimeout& timeout) {
  AttemptTimeout() = timeout;
}

// No descriptor exists yet: Bind or the first attempt opens it, since the address family is known
// only then.
TCPClientSocket::TCPClientSocket(const AddressList& addresses,
                                 net::NetLog* net_log,
                                 const NetLogSource& source)
    : socket_(std::make_unique<TCPSocketPosix>(net_log, source)),
      addresses_(addresses) {}

TCPClientSocket::TCPClientSocket(
    std::unique_ptr<TCPSocketPosix> connected_socket, const IPEndPoint& peer)
    : socket_(std::move(connected_socket)), addresses_(peer) {
  DCHECK(socket_);
  // OpenSocket applies these defaults to descriptors opened here; an accepted one never passes
  // through it.
  if (socket_->IsValid()) socket_->ApplyClientDefaults();
}

TCPClientSocket::~TCPClientSocket() { Disconnect(); }

int TCPClientSocket::Bind(const IPEndPoint& local_address) {
  // The index is -1 until Connect starts, and Disconnect restores that and clears the bound
  // address, so binding is possible again after it.
  if (current_address_index_ >= 0 || bind_address_) return ERR_UNEXPECTED;
  int result = OK;
  if (!socket_->IsValid()) {
    result = OpenSocket(local_address.GetFamily());
    if (result != OK) return result;
  }
  result = socket_->Bind(local_address);
  if (result != OK) return result;
  bind_address_ = local_address;
  return OK;
}

bool TCPClientSocket::SetNoDelay(bool no_delay) {
  return socket_->SetNoDelay(no_delay);
}

bool TCPClientSocket::SetKeepAlive(bool enable, int delay_seconds) {
  return socket_->SetKeepAlive(enable, delay_seconds);
}

void TCPClientSocket::SetBeforeConnectCallback(
    const BeforeConnectCallback& callback) {
  // Changing the callback is allowed only while no connect is under way, so all attempts of one
  // connect use the same one.
  DCHECK_EQ(kNone, next_connect_state_);
  before_connect_callback_ = callback;
}

int TCPClientSocket::Connect(CompletionOnceCallback callback) {
  DCHECK(!callback.is_null());
  // A descriptor opened by Bind alone still has index -1, so it does not count as connected and
  // goes on to the loop.
  if (socket_->IsValid() && current_address_index_ >= 0) return OK;
  DCHECK(!connect_callback_);
  // Paired with EndConnectAttemptsLog, called below for an immediate result or in
  // DidCompleteConnect for a later one.
  socket_->BeginConnectAttemptsLog(addresses_);
  current_address_index_ = 0;
  next_connect_state_ = kConnect;
  int result = DoConnectLoop(OK);
  if (result == ERR_IO_PENDING) {
    connect_callback_ = std::move(callback);
  } else {
    socket_->EndConnectAttemptsLog(result);
  }
  return result;
}

int TCPClientSocket::DoConnectLoop(int result) {
  DCHECK_NE(kNone, next_connect_state_);
  do {
    ConnectState state = next_connect_state_;
    // Cleared before each step, so the loop goes on only if the step names a successor. With two
    // addresses and a refused first one, the states run kConnect, kConnectComplete, kConnect,
    // kConnectComplete, then kNone.
    next_connect_state_ = kNone;
    switch (state) {
      case kConnect:
        DCHECK_EQ(OK, result);
        result = DoConnect();
        break;
      case kConnectComplete:
        result = DoConnectComplete(result);
        break;
      default:
        NOTREACHED() << "bad state " << state;
        result = ERR_UNEXPECTED;
        break;
    }
  } while (result != ERR_IO_PENDING && next_connect_state_ != kNone);
  return result;
}

int TCPClientSocket::OpenSocket(AddressFamily family) {
  DCHECK(!socket_->IsValid());
  int result = socket_->Open(family);
  if (result != OK) return result;
  socket_->ApplyClientDefaults();
  return OK;
}

int TCPClientSocket::DoConnect() {
  DCHECK_GE(current_address_index_, 0);
  DCHECK_LT(current_address_index_, static_cast<int>(addresses_.size()));
  const IPEndPoint& endpoint = addresses_[current_address_index_];
  // Set before anything can fail, so that an error from opening, binding or the before-connect
  // callback also reaches DoConnectComplete, is recorded and moves on to the next address.
  next_connect_state_ = kConnectComplete;

  if (previously_disconnected_) previously_disconnected_ = false;
  if (!socket_->IsValid()) {
    int result = OpenSocket(endpoint.GetFamily());
    if (result != OK) return result;
    // A failed attempt closes its descriptor, and the binding goes with it, so each newly opened
    // one is bound again.
    if (bind_address_) {
      result = socket_->Bind(*bind_address_);
      if (result != OK) {
        socket_->Close();
        return result;
      }
    }
  }
  if (before_connect_callback_) {
    int result = before_connect_callback_.Run();
    // The callback must answer at once: a pending result would leave the loop with nothing to
    // resume it.
    DCHECK_NE(ERR_IO_PENDING, result);
    if (result != OK) return result;
  }

  // Taken after the before-connect callback, so the latency histogram leaves out the time spent
  // there.
  start_connect_attempt_ = base::TimeTicks::Now();
  base::TimeDelta timeout = ConnectAttemptTimeout(std::nullopt);
  if (!timeout.is_max()) {
    connect_attempt_timer_.Start(FROM_HERE, timeout, this,
                                 &TCPClientSocket::OnConnectAttemptTimeout);
  }
  // Unretained is enough because this object owns socket_, and closing it drops the pending
  // completion; the destructor closes it through Disconnect.
  return socket_->Connect(endpoint,
                          base::BindOnce(&TCPClientSocket::DidCompleteConnect,
                                         base::Unretained(this)));
}

int TCPClientSocket::DoConnectComplete(int result) {
  // Must precede DoDisconnect, which clears the start time.
  EmitConnectAttemptHistograms(result);
  connect_attempt_timer_.Stop();
  if (result == OK) return OK;

  connection_attempts_.push_back({addresses_[current_address_index_], result});
  // A suspend affects every address, so the remaining ones are not tried.
  if (result == ERR_NETWORK_IO_SUSPENDED) return result;

  DoDisconnect();
  // With two addresses, a failure at index 0 gives 1 < 2 and moves on; at index 1 the test 2 < 2
  // fails and the last error is returned. Returning OK here means "continue", as kConnect expects.
  if (current_address_index_ + 1 < static_cast<int>(addresses_.size())) {
    next_connect_state_ = kConnect;
    ++current_address_index_;
    return OK;
  }
  return result;
}

void TCPClientSocket::OnConnectAttemptTimeout() {
  // Takes the same path as a socket error: DoConnectComplete closes the descriptor, which drops
  // the late completion of the abandoned attempt.
  DidCompleteConnect(ERR_TIMED_OUT);
}

void TCPClientSocket::DidCompleteConnect(int result) {
  DCHECK_EQ(kConnectComplete, next_connect_state_);
  DCHECK(connect_callback_);
  result = DoConnectLoop(result);
  if (result != ERR_IO_PENDING) {
    socket_->EndConnectAttemptsLog(result);
    // Comes last, since the callback may start new work on this object or delete it.
    std::move(connect_callback_).Run(result);
  }
}

void TCPClientSocket::Disconnect() {
  DoDisconnect();
  current_address_index_ = -1;
  bind_address_.reset();
  // Pending reads and writes are dropped without their callbacks being run; OnSuspend takes them
  // out first because it has to report them.
  read_callback_.Reset();
  write_callback_.Reset();
}

void TCPClientSocket::DoDisconnect() {
  if (!socket_) return;
  // A connect in progress is abandoned with its timer.
  connect_attempt_timer_.Stop();
  start_connect_attempt_ = base::TimeTicks();
  // Needs the descriptor still open, so it comes before Close.
  EmitRttAtDisconnect();
  if (socket_->IsValid()) previously_disconnected_ = true;
  socket_->Close();
  was_disconnected_on_suspend_ = false;
}

bool TCPClientSocket::IsConnected() const { return socket_->IsConnected(); }

bool TCPClientSocket::IsIdleConnected() const {
  return socket_->IsIdleConnected();
}

int TCPClientSocket::GetPeerAddress(IPEndPoint* address) const {
  return socket_->GetPeerAddress(address);
}

int TCPClientSocket::GetLocalAddress(IPEndPoint* address) const {
  if (!socket_->IsValid()) {
    // A failed attempt closes the descriptor but keeps the requested address. It is returned as
    // given to Bind, so a requested port of 0 is still 0 here.
    if (bind_address_) {
      *address = *bind_address_;
      return OK;
    }
    return ERR_SOCKET_NOT_CONNECTED;
  }
  return socket_->GetLocalAddress(address);
}

const NetLogWithSource& TCPClientSocket::NetLog() const {
  return socket_->net_log();
}

void TCPClientSocket::AddAttempts(const ConnectAttempts& attempts) {
  connection_attempts_.insert(connection_attempts_.end(), attempts.begin(),
                              attempts.end());
}

int TCPClientSocket::Read(IOBuffer* buffer, int length,
                          CompletionOnceCallback callback) {
  if (was_disconnected_on_suspend_) return ERR_NETWORK_IO_SUSPENDED;
  int result = socket_->Read(buffer, length,
                             base::BindOnce(&TCPClientSocket::DidCompleteRead,
                                            base::Unretained(this)));
  if (result == ERR_IO_PENDING) {
    read_callback_ = std::move(callback);
  } else if (result > 0) {
    was_ever_used_ = true;
    // Counts only reads that finish at once; DidCompleteRead counts the pending ones, so no byte
    // is counted twice.
    total_received_bytes_ += result;
  }
  return result;
}

int TCPClientSocket::ReadWhenReady(CompletionOnceCallback callback) {
  if (was_disconnected_on_suspend_) return ERR_NETWORK_IO_SUSPENDED;
  // The callback goes straight to the socket, since readiness delivers no bytes to count.
  return socket_->ReadWhenReady(std::move(callback));
}

int TCPClientSocket::CancelReadWhenReady() {
  return socket_->CancelReadWhenReady();
}

void TCPClientSocket::DidCompleteRead(int result) {
  if (result > 0) {
    was_ever_used_ = true;
    total_received_bytes_ += result;
  }
  // Last step, because the callback may call Read again, which stores a new read_callback_.
  std::move(read_callback_).Run(result);
}

int TCPClientSocket::Write(IOBuffer* buffer, int length,
                           CompletionOnceCallback callback) {
  if (was_disconnected_on_suspend_) return ERR_NETWORK_IO_SUSPENDED;
  int result = socket_->Write(buffer, length,
                              base::BindOnce(&TCPClientSocket::DidCompleteWrite,
                                             base::Unretained(this)));
  if (result == ERR_IO_PENDING) {
    write_callback_ = std::move(callback);
  } else if (result > 0) {
    was_ever_used_ = true;
  }
  return result;
}

void TCPClientSocket::DidCompleteWrite(int result) {
  if (result > 0) was_ever_used_ = true;
  std::move(write_callback_).Run(result);
}

int TCPClientSocket::SetReceiveBufferSize(int32_t size) {
  return socket_->SetReceiveBufferSize(size);
}

int TCPClientSocket::SetSendBufferSize(int32_t size) {
  return socket_->SetSendBufferSize(size);
}

void TCPClientSocket::OnSuspend() {
  if (next_connect_state_ == kConnectComplete && connect_callback_) {
    // Closing drops the pending connect completion; report it here.
    socket_->Close();
    // The state is still kConnectComplete, so the loop stops the timer, records the attempt and
    // hands the error to the connect callback.
    DidCompleteConnect(ERR_NETWORK_IO_SUSPENDED);
    return;
  }
  if (!socket_->IsValid()) return;
  // Moved to locals because Disconnect resets both members.
  CompletionOnceCallback read_callback = std::move(read_callback_);
  CompletionOnceCallback write_callback = std::move(write_callback_);
  Disconnect();
  // Set after Disconnect, which clears it; from here Read and Write fail with
  // ERR_NETWORK_IO_SUSPENDED until the flag is cleared by another disconnect.
  was_disconnected_on_suspend_ = true;
  if (read_callback) std::move(read_callback).Run(ERR_NETWORK_IO_SUSPENDED);
  // Uses only a local, so it still runs properly if the read callback deleted this object.
  if (write_callback) std::move(write_callback).Run(ERR_NETWORK_IO_SUSPENDED);
}

void TCPClientSocket::EmitConnectAttemptHistograms(int result) {
  // Null when the attempt failed before reaching the socket's Connect, for example on opening or
  // binding; such attempts have no latency to report.
  if (start_connect_attempt_.is_null()) return;
  base::TimeDelta duration = base::TimeTicks::Now() - start_connect_attempt_;
  start_connect_attempt_ = base::TimeTicks();
  base::UmaHistogramCustomTimes(result == OK
                                    ? "Net.TcpConnectAttempt.Latency.Success"
                                    : "Net.TcpConnectAttempt.Latency.Error",
                                duration, base::TimeDelta::FromMilliseconds(10),
                                base::TimeDelta::FromMinutes(3), 50);
}

void TCPClientSocket::EmitRttAtDisconnect() {
  if (!socket_->IsValid()) return;
  std::optional<base::TimeDelta> rtt = socket_->EstimatedRtt();
  // Without an estimate no sample is recorded, rather than a zero.
  if (!rtt) return;
  base::UmaHistogramCustomTimes("Net.TcpRtt.AtDisconnect", *rtt,
                                base::TimeDelta::FromMilliseconds(1),
                                base::TimeDelta::FromMinutes(10), 100);
}

}  // namespace net
