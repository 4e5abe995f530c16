/*
 * Maps names to histograms in a stack of registries linked through previous_, of which the top one
 * serves lookups and registrations. The maps hold plain pointers, while one list shared by the
 * whole stack owns the histograms, so dropping a registry frees none of them. A single lock guards
 * the stack, the maps and the list.
 */
#include "base/metrics/statistics_recorder.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace base {
namespace {

struct Globals {
  Lock lock;
  // The registry in use; created on first use and never destroyed.
  StatisticsRecorder* top = nullptr;
  // Every histogram ever registered, so none is freed while a caller may
  // still hold it (also those of temporary recorders that are gone).
  std::vector<std::unique_ptr<HistogramBase>> all_histograms;
};

Globals& GetGlobals() {
  // Never deleted, so histograms stay usable while other static objects are destroyed at exit.
  static Globals* const globals = new Globals();
  return *globals;
}

}  // namespace

// static
StatisticsRecorder& StatisticsRecorder::CurrentLocked() {
  Globals& globals = GetGlobals();
  if (!globals.top) globals.top = new StatisticsRecorder(nullptr);
  return *globals.top;
}

StatisticsRecorder::StatisticsRecorder(StatisticsRecorder* previous)
    : previous_(previous) {}

StatisticsRecorder::~StatisticsRecorder() {
  Globals& globals = GetGlobals();
  AutoLock lock(globals.lock);
  // If an older recorder went first, the newer one's previous_ would dangle and later become the
  // top.
  CHECK(globals.top == this) << "temporary recorders must go newest first";
  globals.top = previous_;
}

// static
std::unique_ptr<StatisticsRecorder>
StatisticsRecorder::CreateTemporaryForTesting() {
  Globals& globals = GetGlobals();
  AutoLock lock(globals.lock);
  auto recorder =
      std::unique_ptr<StatisticsRecorder>(new StatisticsRecorder(globals.top));
  globals.top = recorder.get();
  return recorder;
}

// static
HistogramBase* StatisticsRecorder::RegisterOrDeleteDuplicate(
    std::unique_ptr<HistogramBase> histogram) {
  Globals& globals = GetGlobals();
  AutoLock lock(globals.lock);
  auto& map = CurrentLocked().histograms_;
  auto it = map.find(histogram->histogram_name());
  // The newcomer is still owned by the parameter and is deleted with it.
  if (it != map.end()) return it->second;
  HistogramBase* registered = histogram.get();
  map.emplace(registered->histogram_name(), registered);
  // Moving the pointer leaves the object where it is, so the map's key and value stay valid.
  globals.all_histograms.push_back(std::move(histogram));
  return registered;
}

// static
HistogramBase* StatisticsRecorder::FindHistogram(std::string_view name) {
  Globals& globals = GetGlobals();
  AutoLock lock(globals.lock);
  auto& map = CurrentLocked().histograms_;
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

// static
std::vector<HistogramBase*> StatisticsRecorder::GetHistograms() {
  std::vector<HistogramBase*> histograms;
  {
    Globals& globals = GetGlobals();
    AutoLock lock(globals.lock);
    for (const auto& [name, histogram] : CurrentLocked().histograms_) {
      histograms.push_back(histogram);
    }
  }
  // The hash map has no useful order. Sorting can happen after the lock is released because
  // registered histograms are never freed.
  std::sort(histograms.begin(), histograms.end(),
            [](const HistogramBase* a, const HistogramBase* b) {
              return a->histogram_name() < b->histogram_name();
            });
  return histograms;
}

}  // namespace base
