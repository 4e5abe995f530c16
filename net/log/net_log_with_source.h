// A network log together with the source identity of one object.

#ifndef NET_LOG_NET_LOG_WITH_SOURCE_H_
#define NET_LOG_NET_LOG_WITH_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/log/net_log.h"
#include "net/log/net_log_source.h"

namespace net {

class NetLogWithSource {
 public:
  // The process-wide log and an invalid source.
  NetLogWithSource();

  // A new source of |type| in |net_log|; with a null log, the default.
  static NetLogWithSource Make(NetLog* net_log, NetLogSourceType type);

  void PutBegin(NetLogEventType type) const {
    net_log_->PutEntry(type, source_, NetLogEventPhase::BEGIN);
  }
  void PutEnd(NetLogEventType type) const {
    net_log_->PutEntry(type, source_, NetLogEventPhase::END);
  }
  void PutEvent(NetLogEventType type) const {
    net_log_->PutEntry(type, source_, NetLogEventPhase::NONE);
  }
  template <typename Builder>
  void PutBegin(NetLogEventType type, const Builder& builder) const {
    net_log_->PutEntry(type, source_, NetLogEventPhase::BEGIN, builder);
  }
  template <typename Builder>
  void PutEnd(NetLogEventType type, const Builder& builder) const {
    net_log_->PutEntry(type, source_, NetLogEventPhase::END, builder);
  }
  template <typename Builder>
  void PutEvent(NetLogEventType type, const Builder& builder) const {
    net_log_->PutEntry(type, source_, NetLogEventPhase::NONE, builder);
  }

  // Ends with {"net_error": error} for a negative error, else without
  // parameters.
  void PutEndWithError(NetLogEventType type, int net_error) const;
  void PutIntEvent(NetLogEventType type, std::string_view name,
                   int value) const;
  // Begins with the "source_dependency" of |source| when it is valid.
  void PutBeginWithSource(NetLogEventType type,
                          const NetLogSource& source) const;
  // {"byte_count": count}, plus "bytes" (Base64) for observers that capture
  // everything.
  void PutByteCountEvent(NetLogEventType type, int byte_count,
                         const char* bytes) const;
  void PutSocketErrorEvent(NetLogEventType type, int net_error,
                           int os_error) const;

  const NetLogSource& source() const { return source_; }
  NetLog* net_log() const { return net_log_; }

 private:
  NetLogWithSource(const NetLogSource& source, NetLog* net_log)
      : source_(source), net_log_(net_log) {}

  NetLogSource source_;
  NetLog* net_log_;
};

}  // namespace net

#endif  // NET_LOG_NET_LOG_WITH_SOURCE_H_
