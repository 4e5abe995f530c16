// MetricsServiceOffline: the owner of the dock's offline metrics stack. The
// dock's metrics manager makes it over the dock service's interface bundle
// and starts it with the client and the recorder; from then on every
// logger of the process reaches the recorder through the receiver, and
// the client's metrics service closes logs into the local store.

#ifndef METRICS_METRICS_SERVICE_OFFLINE_H_
#define METRICS_METRICS_SERVICE_OFFLINE_H_

#include <memory>

class PrefRegistry;

namespace ondrel {

class InterfaceBundle;
class MetricsReceiverImpl;
class MetricsRecorderImpl;
class MetricsServiceClientImpl;

class MetricsServiceOffline {
 public:
  // |bundle| is not owned and outlives this object.
  explicit MetricsServiceOffline(InterfaceBundle* bundle);
  MetricsServiceOffline(const MetricsServiceOffline&) = delete;
  MetricsServiceOffline& operator=(const MetricsServiceOffline&) = delete;
  // Stops the receiver, tears the client down (clean shutdown), stops the
  // recorder, then destroys the recorder and the client.
  ~MetricsServiceOffline();

  // Every preference of the metrics stack, before the preference service
  // exists.
  static void RegisterPrefs(PrefRegistry* registry);

  // Initialises the client over the recorder, starts the recorder and
  // offers the receiver in the bundle. Once.
  void Start(std::unique_ptr<MetricsServiceClientImpl> client,
             std::unique_ptr<MetricsRecorderImpl> recorder);
  void UploadUsageReportPing();

  MetricsServiceClientImpl* client() { return client_.get(); }
  MetricsRecorderImpl* recorder() { return recorder_.get(); }

 private:
  InterfaceBundle* const bundle_;
  std::unique_ptr<MetricsServiceClientImpl> client_;
  std::unique_ptr<MetricsRecorderImpl> recorder_;
  std::unique_ptr<MetricsReceiverImpl> receiver_;
};

}  // namespace ondrel

#endif  // METRICS_METRICS_SERVICE_OFFLINE_H_
