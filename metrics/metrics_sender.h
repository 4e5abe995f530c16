// MetricsSender: brings into the daemon's metrics the samples that other
// programs of the device append to the shared sample file. Every 30
// seconds it reads and empties the file and dispatches each sample: crashes
// to the stability provider, histogram samples into the process's
// histograms, user actions to the recorder.
//
// All its work runs on a sequence of the thread pool that may block; the
// recorder and the stability provider live on the main sequence, so what
// goes to them is posted there (and dropped once they are gone).

#ifndef METRICS_METRICS_SENDER_H_
#define METRICS_METRICS_SENDER_H_

#include <memory>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/log_rate_limiter.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "components/metrics/metric_sample.h"

namespace ondrel {

class IotStabilityProvider;
class PeerHistograms;
class ServiceMetricsRecorder;

class MetricsSender {
 public:
  static constexpr char kSamplesFile[] =
      "/data/share/glent/metrics/kpx-events";
  static constexpr base::TimeDelta kCollectionInterval =
      base::TimeDelta::FromSeconds(30);
  // A file a writer keeps locked is logged at most once per this interval.
  static constexpr base::TimeDelta kLockedLogInterval =
      base::TimeDelta::FromMinutes(10);

  // Runs on the sender's sequence before each sample is dispatched.
  using SampleHook = base::RepeatingCallback<void(const MetricSample&)>;

  // Made on the main sequence, where |recorder| and |stability| live.
  MetricsSender(base::WeakPtr<ServiceMetricsRecorder> recorder,
                base::scoped_refptr<PeerHistograms> histograms,
                base::WeakPtr<IotStabilityProvider> stability,
                const base::FilePath& path);
  MetricsSender(const MetricsSender&) = delete;
  MetricsSender& operator=(const MetricsSender&) = delete;
  ~MetricsSender();

  // A collection 30 seconds from now, and every 30 seconds after the
  // previous one has finished.
  void ScheduleCollection();
  // Reads and empties the file, dispatching each sample in file order;
  // returns the number of samples. On the sender's sequence.
  size_t CollectEvents();
  // Dispatches one sample; from another sequence it is posted first.
  void RecordSample(std::unique_ptr<MetricSample> sample);
  // Destroys |sender| on its own sequence; pending collections do nothing.
  static void StopAndDestroy(std::unique_ptr<MetricsSender> sender);

  void set_sample_hook_for_testing(SampleHook hook) {
    sample_hook_ = std::move(hook);
  }
  const base::scoped_refptr<base::SequencedTaskRunner>& task_runner() const {
    return task_runner_;
  }

 private:
  void CollectAndReschedule();

  const base::FilePath path_;
  SampleHook sample_hook_;
  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  const base::scoped_refptr<base::SequencedTaskRunner> main_task_runner_;
  const base::WeakPtr<ServiceMetricsRecorder> recorder_;
  const base::scoped_refptr<PeerHistograms> histograms_;
  const base::WeakPtr<IotStabilityProvider> stability_;
  // A writer may hold the file's lock for ever: the first line, then one
  // per interval.
  base::LogRateLimiter locked_log_{kLockedLogInterval};
  base::WeakPtrFactory<MetricsSender> weak_factory_{this};
};

}  // namespace ondrel

#endif  // METRICS_METRICS_SENDER_H_
