/*
 * Empties the shared sample file on a thread pool sequence that may block and sends each sample on
 * by its kind. Histogram samples go straight into the histograms from that sequence, while crashes
 * and user actions are posted to the sequence the sender was made on. The tasks hold weak pointers
 * to the sender, so it has to be destroyed on its own sequence, and what is still pending then
 * does nothing.
 */
#include "metrics/metrics_sender.h"

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/metrics/histogram_base.h"
#include "base/task/thread_pool.h"
#include "base/threading/scoped_blocking_call.h"
#include "components/metrics/metric_sample_file.h"
#include "metrics/iot_stability_provider.h"
#include "metrics/peer_histograms.h"
#include "metrics/service_metrics_recorder.h"

namespace ondrel {
namespace {

// The file's writers cannot be told apart: one source, one share of names.
constexpr EventSource kSource = EventSource::SampleFile();

}  // namespace

MetricsSender::MetricsSender(base::WeakPtr<ServiceMetricsRecorder> recorder,
                             base::scoped_refptr<PeerHistograms> histograms,
                             base::WeakPtr<IotStabilityProvider> stability,
                             const base::FilePath& path)
    : path_(path),
      sample_hook_(base::DoNothing()),
      task_runner_(base::ThreadPool::CreateSequencedTaskRunner(
          {base::MayBlock(), base::TaskPriority::BEST_EFFORT})),
      main_task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      recorder_(std::move(recorder)),
      histograms_(std::move(histograms)),
      stability_(std::move(stability)) {}

MetricsSender::~MetricsSender() = default;

void MetricsSender::ScheduleCollection() {
  task_runner_->PostDelayedTask(
      base::Location("ScheduleCollection"),
      base::BindOnce(&MetricsSender::CollectAndReschedule,
                     weak_factory_.GetWeakPtr()),
      kCollectionInterval);
}

void MetricsSender::CollectAndReschedule() {
  // The next task is posted only after this read is done, so collections never overlap: one that
  // takes 2 seconds puts the starts 32 seconds apart.
  CollectEvents();
  ScheduleCollection();
}

size_t MetricsSender::CollectEvents() {
  base::ScopedBlockingCall blocking(base::Location("CollectEvents"),
                                    base::BlockingType::MAY_BLOCK);
  std::vector<std::unique_ptr<MetricSample>> samples;
  ReadMetricSamplesAndTruncate(path_, geteuid(), &samples, &locked_log_);
  // Counts samples read, not recorded: one that Fits() refuses below is still counted.
  const size_t count = samples.size();
  for (std::unique_ptr<MetricSample>& sample : samples)
    RecordSample(std::move(sample));
  return count;
}

void MetricsSender::RecordSample(std::unique_ptr<MetricSample> sample) {
  // On the sender's sequence the sample is recorded in place, which keeps file order. From
  // elsewhere nothing is recorded yet when this returns.
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    task_runner_->PostTask(base::Location("RecordSample"),
                           base::BindOnce(&MetricsSender::RecordSample,
                                          weak_factory_.GetWeakPtr(),
                                          std::move(sample)));
    return;
  }
  sample_hook_.Run(*sample);
  // Good until this call ends, as |sample| is owned here; BindOnce() stores its own copy for the
  // posted tasks.
  const std::string& name = sample->name();
  switch (sample->kind()) {
    case MetricSample::CRASH:
      // The provider reaches the metrics service's timers, which live on
      // the main sequence.
      main_task_runner_->PostTask(
          base::Location("RecordCrash"),
          base::BindOnce(&IotStabilityProvider::RecordCrash, stability_,
                         name));
      break;
    case MetricSample::HISTOGRAM:
      // The histogram is used unchecked below, so Fits() must come first and get the same
      // arguments; a mismatch drops the sample.
      if (histograms_->Fits(name, base::HISTOGRAM, sample->Min(),
                            sample->Max(), sample->BucketCount(), kSource)) {
        histograms_
            ->Exponential(name, sample->Min(), sample->Max(),
                          sample->BucketCount(), kSource)
            ->Add(sample->Sample());
      }
      break;
    case MetricSample::LINEAR_HISTOGRAM: {
      // Widened before adding: a maximum of 10 gives 11 buckets, and 2147483647 gives 2147483648,
      // which 32 bits cannot hold.
      const int64_t buckets = static_cast<int64_t>(sample->Max()) + 1;
      if (histograms_->Fits(name, base::LINEAR_HISTOGRAM, 1, sample->Max(),
                            buckets, kSource)) {
        histograms_->Linear(name, 1, sample->Max(), buckets, kSource)
            ->Add(sample->Sample());
      }
      break;
    }
    case MetricSample::SPARSE_HISTOGRAM:
      histograms_->AddSparse(name, sample->Sample(), kSource);
      break;
    case MetricSample::USER_ACTION:
      main_task_runner_->PostTask(
          base::Location("RecordAction"),
          base::BindOnce(&ServiceMetricsRecorder::RecordAction, recorder_, name,
                         kSource));
      break;
  }
}

// static
void MetricsSender::StopAndDestroy(std::unique_ptr<MetricsSender> sender) {
  if (!sender)
    return;
  // Copied out first, because |sender| is moved away in the next call and the runner must outlive
  // the sender that held it.
  const base::scoped_refptr<base::SequencedTaskRunner> runner =
      sender->task_runner_;
  runner->DeleteSoon(base::Location("StopAndDestroy"), std::move(sender));
}

}  // namespace ondrel
