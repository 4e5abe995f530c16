/*
 * Exercises the log through NetLogWithSource, with observers that record what they receive. Each
 * test uses a log of its own, so identifiers and attached observers do not carry over between
 * tests. Together they cover the cost of an unobserved event, source identities, filtering by
 * capture mode, delivery order and the parameters that each helper builds.
 */
#include "net/log/net_log.h"

#include <vector>

#include "gtest/gtest.h"
#include "net/log/net_log_with_source.h"

namespace net {
namespace {

// Keeps a copy of each entry, because the reference passed in lasts just for the call. The
// dictionary cannot be copied implicitly, hence Clone. When |order| is given, observers sharing
// that vector append their tags to it, which shows the order of delivery between them.
class RecordingObserver : public NetLog::Observer {
 public:
  explicit RecordingObserver(std::vector<int>* order = nullptr, int tag = 0)
      : order_(order), tag_(tag) {}
  void OnAddEntry(const NetLogEntry& entry) override {
    entries.push_back({entry.type, entry.source, entry.phase, entry.time,
                       entry.params.Clone()});
    if (order_) order_->push_back(tag_);
  }
  std::vector<NetLogEntry> entries;

 private:
  std::vector<int>* order_;
  int tag_;
};

TEST(NetLogTest, NoObserverBuildsNoParameters) {
  NetLog log;
  NetLogWithSource source =
      NetLogWithSource::Make(&log, NetLogSourceType::SOCKET);
  int builds = 0;
  // The builder counts its own runs, so a count of zero shows that it was never called.
  source.PutBegin(NetLogEventType::TCP_CONNECT, [&](NetLogCaptureMode) {
    ++builds;
    return base::Value::Dict();
  });
  EXPECT_EQ(0, builds);
  EXPECT_FALSE(log.IsCapturing());
}

TEST(NetLogTest, SourceIdentifiers) {
  NetLog log;
  // Takes identifier 1, so the source made next gets 2.
  EXPECT_EQ(1u, log.NextSourceId());
  NetLogWithSource made =
      NetLogWithSource::Make(&log, NetLogSourceType::SOCKET);
  EXPECT_EQ(2u, made.source().id);
  EXPECT_EQ(NetLogSourceType::SOCKET, made.source().type);
  EXPECT_TRUE(made.source().IsValid());

  // With a null log the requested type is dropped as well: the source is NONE with id 0, tied to
  // the process-wide log.
  NetLogWithSource dummy =
      NetLogWithSource::Make(nullptr, NetLogSourceType::SOCKET);
  EXPECT_EQ(0u, dummy.source().id);
  EXPECT_EQ(NetLogSourceType::NONE, dummy.source().type);
  EXPECT_FALSE(dummy.source().IsValid());
  EXPECT_EQ(NetLog::Get(), dummy.net_log());
}

TEST(NetLogTest, BytesOnlyForObserversThatCaptureEverything) {
  NetLog log;
  RecordingObserver plain;
  RecordingObserver everything;
  log.AddObserver(&plain, NetLogCaptureMode::kDefault);
  log.AddObserver(&everything, NetLogCaptureMode::kEverything);
  NetLogWithSource source =
      NetLogWithSource::Make(&log, NetLogSourceType::SOCKET);

  // Both observers get the count of 3, but "bytes" goes to the one that captures everything, as
  // "YWJj", the Base64 form of "abc".
  source.PutByteCountEvent(NetLogEventType::SOCKET_BYTES_SENT, 3, "abc");
  ASSERT_EQ(1u, plain.entries.size());
  ASSERT_EQ(1u, everything.entries.size());
  EXPECT_EQ(3, plain.entries[0].params.FindInt("byte_count"));
  EXPECT_FALSE(plain.entries[0].params.contains("bytes"));
  EXPECT_EQ(3, everything.entries[0].params.FindInt("byte_count"));
  ASSERT_TRUE(everything.entries[0].params.FindString("bytes"));
  EXPECT_EQ("YWJj", *everything.entries[0].params.FindString("bytes"));
  EXPECT_EQ(NetLogEventPhase::NONE, everything.entries[0].phase);
  EXPECT_EQ(source.source().id, everything.entries[0].source.id);

  int builds = 0;
  source.PutEvent(NetLogEventType::SOCKET_BYTES_SENT, [&](NetLogCaptureMode) {
    ++builds;
    return base::Value::Dict();
  });
  // Two modes are in use, kDefault and kEverything, so the builder runs twice; the unused mode
  // between them costs no run.
  EXPECT_EQ(2, builds);

  log.RemoveObserver(&plain);
  log.RemoveObserver(&everything);
  // Removing the last observer must clear the set of modes, not just empty the list.
  EXPECT_FALSE(log.IsCapturing());
}

TEST(NetLogTest, ObserversOfOneModeInAttachmentOrder) {
  NetLog log;
  std::vector<int> order;
  RecordingObserver first(&order, 1);
  RecordingObserver second(&order, 2);
  // Both observers share a mode, because delivery goes mode by mode and attachment order decides
  // just within one.
  log.AddObserver(&first, NetLogCaptureMode::kIncludeSensitive);
  log.AddObserver(&second, NetLogCaptureMode::kIncludeSensitive);
  NetLogWithSource::Make(&log, NetLogSourceType::SOCKET)
      .PutEvent(NetLogEventType::TCP_ACCEPT);
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  log.RemoveObserver(&first);
  log.RemoveObserver(&second);
}

TEST(NetLogTest, ParameterHelpers) {
  NetLog log;
  RecordingObserver observer;
  log.AddObserver(&observer, NetLogCaptureMode::kDefault);
  NetLogWithSource source =
      NetLogWithSource::Make(&log, NetLogSourceType::SOCKET);

  source.PutEndWithError(NetLogEventType::TCP_CONNECT, -102);
  // Zero is not an error, so this END event carries no parameters.
  source.PutEndWithError(NetLogEventType::TCP_CONNECT, 0);
  source.PutIntEvent(NetLogEventType::TCP_ACCEPT, "count", 7);
  source.PutBeginWithSource(NetLogEventType::SOCKET_ALIVE,
                            NetLogSource(NetLogSourceType::SOCKET, 42));
  // A default source has the invalid id, so the BEGIN event is still logged but without a
  // dependency.
  source.PutBeginWithSource(NetLogEventType::SOCKET_ALIVE, NetLogSource());
  source.PutSocketErrorEvent(NetLogEventType::SOCKET_READ_ERROR, -101, 104);
  log.RemoveObserver(&observer);

  // Stops the test on a wrong count, since the checks below index the entries in the order of the
  // calls above.
  ASSERT_EQ(6u, observer.entries.size());
  EXPECT_EQ(NetLogEventPhase::END, observer.entries[0].phase);
  EXPECT_EQ(-102, observer.entries[0].params.FindInt("net_error"));
  EXPECT_TRUE(observer.entries[1].params.empty());
  EXPECT_EQ(7, observer.entries[2].params.FindInt("count"));
  const base::Value::Dict* dependency =
      observer.entries[3].params.FindDict("source_dependency");
  ASSERT_TRUE(dependency);
  // 8 is the numeric value of NetLogSourceType::SOCKET.
  EXPECT_EQ(8, dependency->FindInt("type"));
  EXPECT_EQ(42, dependency->FindInt("id"));
  EXPECT_EQ(NetLogEventPhase::BEGIN, observer.entries[4].phase);
  EXPECT_TRUE(observer.entries[4].params.empty());
  EXPECT_EQ(-101, observer.entries[5].params.FindInt("net_error"));
  EXPECT_EQ(104, observer.entries[5].params.FindInt("os_error"));
}

}  // namespace
}  // namespace net
