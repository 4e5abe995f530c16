/*
 * Decides whether a feature is on from name overrides, falling back to the feature's own default.
 * A list is filled first and then published through one atomic pointer, after which lookups read
 * its sets without a lock. Overrides therefore have to be in place before SetInstance.
 */
#include "base/feature_list.h"

#include <atomic>

#include "base/strings/string_split.h"

namespace base {
namespace {

// Set once at start-up and read from any thread afterwards.
std::atomic<FeatureList*> g_instance{nullptr};

}  // namespace

FeatureList::FeatureList() = default;
FeatureList::~FeatureList() = default;

void FeatureList::InitializeFromCommandLine(
    const std::string& enable_features, const std::string& disable_features) {
  AddOverrides(enable_features, true);
  AddOverrides(disable_features, false);
}

void FeatureList::AddOverrides(const std::string& names, bool enable) {
  for (const std::string& name :
       SplitString(names, ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY)) {
    // The first mention of a name wins. Enabling "A,B" and disabling "B,C" leaves A and B enabled
    // and only C disabled, because the enable list is added first.
    if (enabled_.count(name) || disabled_.count(name)) continue;
    (enable ? enabled_ : disabled_).insert(name);
  }
}

// static
bool FeatureList::IsEnabled(const Feature& feature) {
  // Acquire pairs with the release in SetInstance, making the filled sets visible to this thread.
  const FeatureList* list = g_instance.load(std::memory_order_acquire);
  if (list) {
    if (list->enabled_.count(feature.name)) return true;
    if (list->disabled_.count(feature.name)) return false;
  }
  return feature.default_state == FEATURE_ENABLED_BY_DEFAULT;
}

// static
FeatureList* FeatureList::GetInstance() {
  return g_instance.load(std::memory_order_acquire);
}

// static
bool FeatureList::SetInstance(std::unique_ptr<FeatureList> instance) {
  FeatureList* expected = nullptr;
  if (!g_instance.compare_exchange_strong(expected, instance.get(),
                                          std::memory_order_acq_rel)) {
    // The rejected list is still owned by the unique_ptr and is destroyed on return.
    return false;
  }
  instance.release();  // Lives for the rest of the process.
  return true;
}

// static
void FeatureList::ClearInstanceForTesting() {
  // Other threads must have stopped using the list, since it is freed here.
  delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace base
