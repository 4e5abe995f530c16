/*
 * Exercises LogQueue alone and then PendingLogStore with its two queues, on a local state that can
 * be restarted. Most tests store logs, often of an exact compressed size and told apart by sample
 * count, and then trim, which both drops logs and writes the lists and metadata to prefs. The
 * reload tests build a new queue after a restart, so what it loads can come only from those prefs.
 */
#include "components/metrics/pending_log_store.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/log_queue.h"
#include "components/metrics/test/test_local_state.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

// Bytes that do not compress, so that a log's compressed size can be set.
std::string RandomBytes(size_t size, uint32_t seed) {
  // One generator step per byte: for a given seed, a longer result only extends a shorter one, so
  // LogOfCompressedSize resizes one sequence instead of drawing a new one.
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

// A log whose gzip is exactly |compressed_size| bytes.
std::string LogOfCompressedSize(size_t compressed_size, uint32_t seed) {
  // Gzip adds a few bytes to data it cannot shrink, so the first guess tends to come out too
  // large.
  size_t size = compressed_size;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string log = RandomBytes(size, seed);
    std::string packed;
    EXPECT_TRUE(GzipCompress(log, &packed));
    if (packed.size() == compressed_size) return log;
    // Shifts the input length by the error of the last attempt: with a target of 1025 and a result
    // of 1048, the next input has 1025 + 1025 - 1048 = 1002 bytes.
    size = size + compressed_size - packed.size();
  }
  // Marks the test as failed without stopping it; the caller carries on with an empty log.
  ADD_FAILURE() << "no log of " << compressed_size << " compressed bytes";
  return {};
}

bool FailingCompressor(std::string_view, std::string*) { return false; }

class LogQueueTest : public testing::Test {
 protected:
  LogQueueTest()
      : local_state_(base::BindRepeating(&PendingLogStore::RegisterPrefs)) {}

  // Uses the ongoing names whatever the limits are, so a case with the initial queue's limits
  // still persists under the ongoing list. The limits are, in order, the minimum count, the
  // minimum bytes and the cap on one log, where 0 means no cap.
  std::unique_ptr<LogQueue> MakeQueue(const LogQueueLimits& limits,
                                      const std::string& key = "") {
    return std::make_unique<LogQueue>(std::make_unique<LogQueueMetrics>(),
                                      local_state_.get(), kOngoingLogsPref,
                                      kOngoingLogsMetadataPref, limits, key);
  }

  // The sample counts of the queue's logs, oldest first: tests store log i
  // with count i to tell logs apart.
  static std::vector<int> Ids(const LogQueue& queue) {
    std::vector<int> ids;
    for (size_t i = 0; i < queue.size(); ++i) {
      // -1 stands for a log stored without a sample count; no test uses it as an id.
      ids.push_back(queue.log_at(i).samples_count.value_or(-1));
    }
    return ids;
  }

  // Members are built in declaration order, so the task environment and its mock clock exist
  // before local_state_ and outlive it.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  TestLocalState local_state_;
};

// Half-open: Range(9, 40) holds the 31 ids from 9 to 39.
std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

TEST_F(LogQueueTest, TrimmingKeepsTheNewestWithinBothLimits) {
  struct Case {
    const char* what;
    LogQueueLimits limits;
    std::vector<size_t> sizes;  // compressed, oldest first
    std::vector<int> kept;
    int dropped_histogram;  // samples of "KPX.UnsentLogs.DroppedSize"
    std::vector<std::string> errors;
  };
  // Despite the word limits, count and bytes are minimums: going from the newest log back, older
  // ones are dropped only once both are reached. With 10000-byte logs, 30 make 300000 and 31 make
  // 310000, the first total to reach 307200, so 31 stay. With 100000-byte logs the bytes are
  // reached at the fourth, but the count keeps eight.
  const LogQueueLimits ongoing{8, 307200, 102400};
  const LogQueueLimits initial{20, 307200, 0};
  const Case cases[] = {
      {"ten small logs all stay", ongoing, std::vector<size_t>(10, 10000),
       Range(0, 10), 0, {}},
      {"the byte limit is reached at the 31st newest",
       ongoing,
       std::vector<size_t>(40, 10000),
       Range(9, 40),
       0,
       {"Dropping the 9 oldest unsent usage logs of "
        "user_experience_metrics.ongoing_logs2: the newest 31 (310000 "
        "compressed bytes) are kept"}},
      {"the count limit keeps eight large logs",
       ongoing,
       std::vector<size_t>(12, 100000),
       Range(4, 12),
       0,
       {"Dropping the 4 oldest unsent usage logs of "
        "user_experience_metrics.ongoing_logs2: the newest 8 (800000 "
        "compressed bytes) are kept"}},
      {"an oversized ongoing log is dropped and does not count",
       ongoing,
       {10000, 200000, 10000},
       {0, 2},
       1,
       {"Dropping a usage log of 200000 compressed bytes from "
        "user_experience_metrics.ongoing_logs2: at most 102400 are kept"}},
      {"the initial queue has no size limit",
       initial,
       {10000, 200000, 10000},
       {0, 1, 2},
       0,
       {}},
  };
  for (const Case& c : cases) {
    // A fresh tester for each case, since it counts only what is recorded after its construction.
    base::HistogramTester histograms;
    std::unique_ptr<LogQueue> queue = MakeQueue(c.limits);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      queue->StoreLog(LogOfCompressedSize(c.sizes[i], i), static_cast<int>(i));
    }
    // Starts after the logs are stored, so only messages from the trim are counted.
    base::test::ScopedLogCapture log;
    queue->TrimAndPersistUnsentLogs();
    EXPECT_EQ(Ids(*queue), c.kept) << c.what;
    // Every dropped log is told.
    EXPECT_EQ(log.CountContaining("Dropping"), c.errors.size()) << c.what;
    for (const std::string& error : c.errors)
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, error)) << error;
    const int dropped = static_cast<int>(c.sizes.size() - c.kept.size());
    // One sample per trim, holding the number of logs lost, and none if nothing was lost: 40
    // stored and 31 kept give a single sample of 9.
    histograms.ExpectTotalCount("KPX.UnsentLogs.Dropped", dropped > 0 ? 1 : 0);
    if (dropped > 0) {
      histograms.ExpectUniqueSample("KPX.UnsentLogs.Dropped", dropped, 1);
    }
    // Only logs above the size cap are recorded here; those dropped for count or bytes leave it at
    // zero.
    histograms.ExpectTotalCount("KPX.UnsentLogs.DroppedSize",
                                c.dropped_histogram);
  }
}

TEST_F(LogQueueTest, StagingFollowsItsLogThroughATrim) {
  // A byte minimum of 0 leaves the count of two to decide, so the third log pushes out log 0.
  std::unique_ptr<LogQueue> queue = MakeQueue({2, 0, 102400});
  queue->StoreLog("log 0", 0);
  queue->StoreLog("log 1", 1);
  // Staging picks the newest log, here at index 1. Once log 0 is gone it sits at index 0, and an
  // index left unchanged would point at log 2.
  queue->StageNextLog();
  EXPECT_EQ(queue->staged_samples_count(), 1);
  queue->StoreLog("log 2", 2);
  // Keeps logs 1 and 2; the staged log 1 is now first.
  queue->TrimAndPersistUnsentLogs();
  EXPECT_EQ(Ids(*queue), (std::vector<int>{1, 2}));
  ASSERT_TRUE(queue->has_staged_log());
  EXPECT_EQ(queue->staged_samples_count(), 1);
  std::string packed;
  ASSERT_TRUE(GzipUncompress(queue->staged_log(), &packed));
  EXPECT_EQ(packed, "log 1");

  queue->DiscardStagedLog();
  EXPECT_FALSE(queue->has_staged_log());
  EXPECT_EQ(Ids(*queue), std::vector<int>{2});

  // A staged log the trim drops is no longer staged.
  std::unique_ptr<LogQueue> capped = MakeQueue({8, 0, 100});
  // At 200 bytes against a cap of 100 the log goes, although it is staged and the queue holds
  // fewer than eight.
  capped->StoreLog(LogOfCompressedSize(200, 1), 0);
  capped->StageNextLog();
  capped->TrimAndPersistUnsentLogs();
  EXPECT_FALSE(capped->has_staged_log());
  EXPECT_FALSE(capped->has_unsent_logs());
}

TEST_F(LogQueueTest, HashAndSignatureCoverTheUncompressedLog) {
  std::unique_ptr<LogQueue> queue = MakeQueue({8, 0, 0});
  queue->StoreLog("abc", std::nullopt);
  queue->StageNextLog();
  // The SHA-1 digest of the plain text "abc"; hashing the gzip bytes would give a different value.
  EXPECT_EQ(base::HexEncode(queue->staged_log_hash()),
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // HMAC-SHA256 under the empty key.
  EXPECT_EQ(base::HexEncode(queue->staged_log_signature()),
            "FD7ADB152C05EF80DCCF50A1FA4C05D5A3EC6DA95575FC312AE7C5D091836351");
  // The same text under another key must sign differently, which shows that the constructor's key
  // reaches the signature.
  std::unique_ptr<LogQueue> keyed = MakeQueue({8, 0, 0}, "k");
  keyed->StoreLog("abc", std::nullopt);
  keyed->StageNextLog();
  EXPECT_EQ(base::HexEncode(keyed->staged_log_signature()),
            "342E519CE0AD6C03A36B98EEB3F1D130DB4813B9DF4D1160EDA488D712DC78EE");
}

TEST_F(LogQueueTest, ALogThatCannotBeCompressedIsDropped) {
  std::unique_ptr<LogQueue> queue = MakeQueue({8, 0, 0});
  queue->set_compressor_for_testing(&FailingCompressor);
  base::test::ScopedLogCapture log;
  // The log is turned away in StoreLog itself, with one message and no trim needed.
  queue->StoreLog("abc", 1);
  EXPECT_FALSE(queue->has_unsent_logs());
  EXPECT_EQ(log.CountContaining("could not be compressed"), 1u);
}

TEST_F(LogQueueTest, PersistedLogsComeBackAfterARestart) {
  std::unique_ptr<LogQueue> queue = MakeQueue({8, 0, 0});
  queue->StoreLog("first", 3);
  queue->StoreLog(LogOfCompressedSize(1025, 7), 4);
  // Stages the newer log, the one with 4 samples. It must be marked as sent before the discard,
  // while the queue still has it to take the count from.
  queue->StageNextLog();
  queue->MarkStagedLogAsSent();
  queue->DiscardStagedLog();
  queue->StoreLog("third", std::nullopt);
  queue->TrimAndPersistUnsentLogs();
  // A copy, because the queue that owns the log is destroyed next.
  const UnsentLog first = queue->log_at(0);
  queue.reset();

  local_state_.Restart();
  const base::Value::Dict* metadata =
      local_state_->GetDictionary(kOngoingLogsMetadataPref);
  ASSERT_TRUE(metadata);
  // "first" brings 3 samples and "third", stored without a count, adds none. The 4 of the
  // discarded log appear only in the sent total.
  EXPECT_EQ(metadata->FindInt("unsent_samples_count"), 3);
  EXPECT_EQ(metadata->FindInt("sent_samples_count"), 4);

  std::unique_ptr<LogQueue> reloaded = MakeQueue({8, 0, 0});
  reloaded->StoreLog("stored before the load", 9);
  reloaded->LoadPersistedUnsentLogs();
  // Two persisted logs plus the one stored before the load: loading adds to the queue and does not
  // replace its contents.
  ASSERT_EQ(reloaded->size(), 3u);
  EXPECT_EQ(reloaded->log_at(0).packed_data, first.packed_data);
  EXPECT_EQ(reloaded->log_at(0).hash, first.hash);
  EXPECT_EQ(reloaded->log_at(0).signature, first.signature);
  EXPECT_EQ(reloaded->log_at(0).timestamp, first.timestamp);
  // Sample counts are not part of a persisted entry, so even a log stored with 3 comes back
  // without one.
  EXPECT_FALSE(reloaded->log_at(0).samples_count);
  // Logs of this run stay after the persisted ones.
  EXPECT_EQ(reloaded->log_at(2).samples_count, 9);
}

TEST_F(LogQueueTest, PersistedSizeIsRoundedUpToKilobytes) {
  std::unique_ptr<LogQueue> queue = MakeQueue({8, 0, 0});
  // 1025 is one byte more than a kilobyte, so rounding down would report 1.
  queue->StoreLog(LogOfCompressedSize(1025, 3), 1);
  queue->TrimAndPersistUnsentLogs();
  EXPECT_EQ(local_state_->GetDictionary(kOngoingLogsMetadataPref)
                ->FindInt("unsent_persisted_size_in_kb"),
            2);
}

// A persisted entry as the queue writes it.
std::string Entry(const std::string& data, const std::string& hash,
                  const std::string& signature,
                  const std::string& timestamp = "\"1700000000\"") {
  // The timestamp is pasted in raw: the default brings its own quotes, while passing 1 gives a
  // JSON number, the wrong type one case needs.
  return R"({"data":")" + data + R"(","hash":")" + hash + R"(","signature":")" +
         signature + R"(","timestamp":)" + timestamp + "}";
}

// Two degrees of damage are told apart. A missing key or a wrong type costs the whole list, even
// the good entry before it; a well-formed entry with unusable contents costs only itself.
TEST_F(LogQueueTest, PersistedListsAreReadDefensively) {
  std::string member;
  ASSERT_TRUE(GzipCompress("log", &member));
  const std::string data = base::Base64Encode(member);
  // Filler of the sizes the loader expects, 20 bytes for a hash and 32 for a signature.
  const std::string hash = base::Base64Encode(std::string(20, 'h'));
  const std::string signature = base::Base64Encode(std::string(32, 's'));
  const std::string good = Entry(data, hash, signature);
  std::string many;
  // Three entries over the limit, with no comma before the first so that the list stays valid
  // JSON.
  for (size_t i = 0; i < kMaxPersistedLogs + 3; ++i) {
    many += (i ? "," : "") + good;
  }
  struct Case {
    const char* what;
    std::string list;
    size_t loaded;
    const char* warning;  // a fragment of the WARNING, or null
  };
  const Case cases[] = {
      {"two good entries", good + "," + good, 2, nullptr},
      {"the second entry lacks its signature",
       good + R"(,{"data":"a","hash":"b","timestamp":"1"})", 0,
       "every persisted log of it is dropped"},
      {"an entry that is not a dictionary", good + ",7", 0,
       "every persisted log of it is dropped"},
      {"a timestamp that is not a string",
       good + "," + Entry(data, hash, signature, "1"), 0,
       "every persisted log of it is dropped"},
      {"undecodable base64 drops that entry",
       good + "," + Entry("%%%", hash, signature), 1, "undecodable base64"},
      {"an empty log drops that entry", good + "," + Entry("", hash, signature),
       1, "log of 0 bytes"},
      {"a short hash drops that entry",
       good + "," + Entry(data, base::Base64Encode("x"), signature), 1,
       "wrong size"},
      {"too many entries keep the newest", many, kMaxPersistedLogs,
       "reading the newest"},
      {"an empty list", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    // The dots of the pref name become nested dictionaries in the file. An empty list string
    // yields [], a list that is present but has no entries.
    local_state_.RestartWithFile(
        R"({"user_experience_metrics":{"ongoing_logs2":[)" + c.list + "]}}");
    base::test::ScopedLogCapture log;
    std::unique_ptr<LogQueue> queue = MakeQueue({8, 0, 0});
    queue->LoadPersistedUnsentLogs();
    EXPECT_EQ(queue->size(), c.loaded) << c.what;
    if (c.warning) {
      EXPECT_EQ(log.CountContaining(c.warning), 1u) << c.what;
    } else {
      // Without an expected warning, nothing at all may be logged.
      EXPECT_TRUE(log.records().empty()) << c.what;
    }
  }
}

TEST_F(LogQueueTest, LastRunMetadataIsRecordedUnderItsFeature) {
  local_state_.RestartWithFile(
      R"({"user_experience_metrics":{"unsent_log_metadata":{"ongoing_logs":)"
      R"({"unsent_samples_count":30,"sent_samples_count":10,)"
      R"("unsent_persisted_size_in_kb":5}}}})");
  {
    base::HistogramTester histograms;
    // With the feature not turned on, the load must record nothing.
    MakeQueue({8, 0, 0})->LoadPersistedUnsentLogs();
    histograms.ExpectTotalCount("KPX.UnsentLogs.UnsentCount", 0);
  }
  // The feature list is one per process, so the current one is cleared before another is set, and
  // cleared again at the end to keep the feature out of later tests.
  base::FeatureList::ClearInstanceForTesting();
  auto features = std::make_unique<base::FeatureList>();
  features->InitializeFromCommandLine("RecordLastUnsentLogMetadataMetrics", "");
  base::FeatureList::SetInstance(std::move(features));
  base::HistogramTester histograms;
  // The earlier load left the metadata in place, so this second queue reads the same numbers.
  MakeQueue({8, 0, 0})->LoadPersistedUnsentLogs();
  histograms.ExpectUniqueSample("KPX.UnsentLogs.UnsentCount", 30, 1);
  histograms.ExpectUniqueSample("KPX.UnsentLogs.SentCount", 10, 1);
  histograms.ExpectUniqueSample("KPX.UnsentLogs.PersistedSizeInKB", 5, 1);
  // Unsent logs' share of all samples: 30 of 30 + 10 is 75 percent.
  histograms.ExpectUniqueSample("KPX.UnsentLogs.UnsentPercentage", 75, 1);
  base::FeatureList::ClearInstanceForTesting();
}

class PendingLogStoreTest : public LogQueueTest {};

TEST_F(PendingLogStoreTest, InitialLogsGoFirstAndNothingPersistsBeforeLoad) {
  PendingLogStore store(local_state_.get(), StorageLimits(), "");
  store.StoreLog("ongoing", LogKind::kOngoing, 1);
  store.StoreLog("independent", LogKind::kIndependent, 2);
  store.StoreLog("previous", LogKind::kPreviousSession, 3);
  EXPECT_EQ(store.initial_queue().size(), 1u);
  EXPECT_EQ(store.ongoing_queue().size(), 2u);

  // Not loaded yet: the lists stay untouched.
  store.TrimAndPersistUnsentLogs();
  EXPECT_EQ(local_state_->GetList(kOngoingLogsPref)->size(), 0u);
  store.LoadPersistedUnsentLogs();
  store.TrimAndPersistUnsentLogs();
  EXPECT_EQ(local_state_->GetList(kOngoingLogsPref)->size(), 2u);
  EXPECT_EQ(local_state_->GetList(kInitialLogsPref)->size(), 1u);

  std::vector<std::string> order;
  while (store.has_unsent_logs()) {
    store.StageNextLog();
    ASSERT_TRUE(store.has_staged_log());
    std::string log;
    ASSERT_TRUE(GzipUncompress(store.staged_log(), &log));
    order.push_back(log);
    store.MarkStagedLogAsSent();
    // Discarding takes the log out of its queue, which is what lets the loop end.
    store.DiscardStagedLog();
  }
  // The initial queue is emptied first; the ongoing one then gives its newest log first, so
  // "independent", stored second, comes before "ongoing".
  EXPECT_EQ(order,
            (std::vector<std::string>{"previous", "independent", "ongoing"}));
}

}  // namespace
}  // namespace ondrel
