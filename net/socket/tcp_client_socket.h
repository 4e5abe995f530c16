// A connected TCP stream: connects to the endpoints of an address list one
// after another, reads and writes through a TCPSocketPosix, and records its
// failed attempts and connect times.

#ifndef NET_SOCKET_TCP_CLIENT_SOCKET_H_
#define NET_SOCKET_TCP_CLIENT_SOCKET_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "base/time/time.h"
#include "base/timer/timer.h"
#include "net/base/address_list.h"
#include "net/socket/stream_socket.h"
#include "net/socket/tcp_socket_posix.h"

namespace net {

// Per-attempt connect time-out (the "TimeoutTcpConnectAttempt" feature and
// its parameters); off unless enabled.
struct TcpConnectAttemptTimeout {
  bool enabled = false;
  double rtt_multiplier = 5.0;
  base::TimeDelta min = base::TimeDelta::FromSeconds(8);
  base::TimeDelta max = base::TimeDelta::FromSeconds(30);
};
void SetTcpConnectAttemptTimeout(const TcpConnectAttemptTimeout& timeout);

class TCPClientSocket : public TransportClientSocket {
 public:
  // A socket that will connect to |addresses| in order.
  TCPClientSocket(const AddressList& addresses, net::NetLog* net_log,
                  const NetLogSource& source);
  // Wraps an accepted connection from |peer|.
  TCPClientSocket(std::unique_ptr<TCPSocketPosix> connected_socket,
                  const IPEndPoint& peer);
  TCPClientSocket(const TCPClientSocket&) = delete;
  TCPClientSocket& operator=(const TCPClientSocket&) = delete;
  ~TCPClientSocket() override;

  // StreamSocket:
  int Read(IOBuffer* buffer, int length,
           CompletionOnceCallback callback) override;
  int ReadWhenReady(CompletionOnceCallback callback) override;
  int CancelReadWhenReady() override;
  int Write(IOBuffer* buffer, int length,
            CompletionOnceCallback callback) override;
  int SetReceiveBufferSize(int32_t size) override;
  int SetSendBufferSize(int32_t size) override;
  void SetBeforeConnectCallback(const BeforeConnectCallback& callback) override;
  int Connect(CompletionOnceCallback callback) override;
  void Disconnect() override;
  bool IsConnected() const override;
  bool IsIdleConnected() const override;
  int GetPeerAddress(IPEndPoint* address) const override;
  int GetLocalAddress(IPEndPoint* address) const override;
  const NetLogWithSource& NetLog() const override;
  bool EverUsed() const override { return was_ever_used_; }
  ConnectAttempts Attempts() const override { return connection_attempts_; }
  void ClearAttempts() override { connection_attempts_.clear(); }
  void AddAttempts(const ConnectAttempts& attempts) override;
  int64_t BytesReceived() const override { return total_received_bytes_; }

  // TransportClientSocket:
  int Bind(const IPEndPoint& local_address) override;
  bool SetNoDelay(bool no_delay) override;
  bool SetKeepAlive(bool enable, int delay_seconds) override;

  // The device is about to sleep: a connect in progress fails and a
  // connected socket is closed, failing pending reads and writes.
  void OnSuspend();
  void OnResume() {}

 private:
  enum ConnectState { kConnect = 0, kConnectComplete = 1, kNone = 2 };

  int DoConnectLoop(int result);
  int DoConnect();
  int DoConnectComplete(int result);
  void OnConnectAttemptTimeout();
  void DidCompleteConnect(int result);
  void DidCompleteRead(int result);
  void DidCompleteWrite(int result);
  int OpenSocket(AddressFamily family);
  void DoDisconnect();
  void EmitConnectAttemptHistograms(int result);
  void EmitRttAtDisconnect();

  std::unique_ptr<TCPSocketPosix> socket_;
  std::optional<IPEndPoint> bind_address_;
  AddressList addresses_;
  int current_address_index_ = -1;
  ConnectState next_connect_state_ = kNone;
  bool previously_disconnected_ = false;
  bool was_ever_used_ = false;
  bool was_disconnected_on_suspend_ = false;
  CompletionOnceCallback connect_callback_;
  CompletionOnceCallback read_callback_;
  CompletionOnceCallback write_callback_;
  int64_t total_received_bytes_ = 0;
  ConnectAttempts connection_attempts_;
  BeforeConnectCallback before_connect_callback_;
  base::TimeTicks start_connect_attempt_;
  base::OneShotTimer connect_attempt_timer_;
};

}  // namespace net

#endif  // NET_SOCKET_TCP_CLIENT_SOCKET_H_
