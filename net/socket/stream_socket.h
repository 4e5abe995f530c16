// The connected-stream socket interfaces: StreamSocket (reads, writes,
// connection state) and TransportClientSocket (binding and TCP options).

#ifndef NET_SOCKET_STREAM_SOCKET_H_
#define NET_SOCKET_STREAM_SOCKET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "net/base/completion_once_callback.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/base/net_errors.h"
#include "net/log/net_log_with_source.h"

namespace net {

// A failed attempt to connect to one endpoint.
struct ConnectAttempt {
  IPEndPoint endpoint;
  // Net error the attempt ended with; TCPClientSocket adds an entry only for failures, so OK is
  // not recorded there.
  int result;
};
using ConnectAttempts = std::vector<ConnectAttempt>;

enum NextProto { kProtoUnknown = 0 };

// The pure virtual members are what each stream must supply. The rest have defaults for a plain
// transport, which has no handshake, no negotiated protocol and no readiness-only reads, so such a
// stream overrides just what it supports.
class StreamSocket {
 public:
  // Runs before each connect attempt; a non-zero result stops the attempt.
  using BeforeConnectCallback = base::RepeatingCallback<int()>;

  virtual ~StreamSocket() = default;

  virtual int Read(IOBuffer* buffer, int length,
                   CompletionOnceCallback callback) = 0;
  // The default drops the callback without running it; a caller that gets this error has to use
  // Read with a buffer instead.
  virtual int ReadWhenReady(CompletionOnceCallback callback) {
    return ERR_READ_IF_READY_NOT_IMPLEMENTED;
  }
  virtual int CancelReadWhenReady() {
    return ERR_READ_IF_READY_NOT_IMPLEMENTED;
  }
  virtual int Write(IOBuffer* buffer, int length,
                    CompletionOnceCallback callback) = 0;
  virtual int SetReceiveBufferSize(int32_t size) = 0;
  virtual int SetSendBufferSize(int32_t size) = 0;
  // A list holding exactly one empty string clears the aliases.
  virtual void SetAliases(std::vector<std::string> aliases);
  // The reference points into this object, so a later SetAliases changes what it shows and it must
  // not outlive the stream.
  virtual const std::vector<std::string>& Aliases() const { return aliases_; }

  // The default ignores the callback, so it has an effect only in streams that override this.
  virtual void SetBeforeConnectCallback(const BeforeConnectCallback& callback) {
  }
  // ERR_IO_PENDING means the result comes later through the callback. In TCPClientSocket any other
  // value is final and the callback is not run.
  virtual int Connect(CompletionOnceCallback callback) = 0;
  // Returns OK at once without running the callback, as there is no handshake to wait for.
  virtual int FinishHandshake(CompletionOnceCallback callback) { return OK; }
  virtual void Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  virtual bool IsIdleConnected() const = 0;
  virtual int GetPeerAddress(IPEndPoint* address) const = 0;
  virtual int GetLocalAddress(IPEndPoint* address) const = 0;
  virtual const NetLogWithSource& NetLog() const = 0;
  virtual bool EverUsed() const = 0;
  virtual bool AlpnUsed() const { return false; }
  virtual NextProto NegotiatedProtocol() const { return kProtoUnknown; }
  virtual bool TlsInfo() const { return false; }
  virtual int64_t EstimatedHandshakeCost() const { return 0; }
  virtual void ApplySocketTag() {}
  virtual ConnectAttempts Attempts() const = 0;
  virtual void ClearAttempts() = 0;
  virtual void AddAttempts(const ConnectAttempts& attempts) = 0;
  virtual int64_t BytesReceived() const = 0;
  virtual void DumpMemoryStats() const {}
  virtual void TagSocket() {}

 private:
  std::vector<std::string> aliases_;
};

// Adds what needs a transport socket underneath. TCPClientSocket accepts Bind only before Connect,
// and only once until Disconnect.
class TransportClientSocket : public StreamSocket {
 public:
  virtual int Bind(const IPEndPoint& local_address) = 0;
  virtual bool SetNoDelay(bool no_delay) = 0;
  virtual bool SetKeepAlive(bool enable, int delay_seconds) = 0;
};

}  // namespace net

#endif  // NET_SOCKET_STREAM_SOCKET_H_
