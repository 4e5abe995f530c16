/*
 * Exercises FdrService with a scripted button, a mock clock and an in-process broker. FakeDelegate
 * supplies one button reading per poll and records when polls and resets happen, while
 * RecordingObserver collects the states sent over its pipe; tests advance the clock and compare
 * these records. Tests that loop over a table replace the delegate's contents and build a new
 * service for each row. The observer limits are tested with connections made by child processes,
 * because the quota is charged per process.
 */
#include "iot_services/fdr/fdr_service.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/run_loop.h"
#include "base/test/scoped_command_line.h"
#include "base/test/run_until.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/test/raw_message.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {
namespace {

using iot::fdr::mojom::FdrObserver;
using iot::fdr::mojom::FdrState;
using ButtonState = FdrService::ButtonState;

constexpr base::TimeDelta kInterval = base::TimeDelta::FromMilliseconds(100);

// Plays the button from a script, one character per poll ('X' held, '.'
// up; up after the end), and writes down what the service asks.
class FakeDelegate : public FdrService::Delegate {
 public:
  // The hook runs before the time is recorded, so a clock advance made in it shows up as a late
  // poll. Poll 1 reads script[0], hence the index one below the count.
  bool IsButtonPressed() override {
    if (on_poll)
      on_poll(polls() + 1);
    poll_times.push_back(base::TimeTicks::Now());
    const size_t index = polls() - 1;
    return index < script.size() && script[index] == 'X';
  }
  // The count includes the poll in progress, since the service reads the button before it commits:
  // a reset at the fourth poll records 4.
  bool PerformFdr() override {
    perform_polls.push_back(polls());
    if (on_perform)
      on_perform();
    return perform_result;
  }

  int polls() const { return static_cast<int>(poll_times.size()); }

  std::string script;
  bool perform_result = true;
  std::vector<base::TimeTicks> poll_times;
  // The poll count at each reset asked for.
  std::vector<int> perform_polls;
  // Gets the number of the poll about to be recorded, counting from 1.
  std::function<void(int)> on_poll;
  // Runs inside the reset request, so a test can let time pass there or look at what observers
  // have been sent by then.
  std::function<void()> on_perform;
};

class RecordingObserver : public FdrObserver {
 public:
  void OnFdrStateChanged(FdrState state) override { states.push_back(state); }

  mojo::PendingRemote<FdrObserver> Bind() {
    return receiver_.BindNewPipeAndPassRemote();
  }

  std::vector<FdrState> states;

 private:
  // Declared after the vector so that it is destroyed first and no state can be delivered into a
  // destroyed vector.
  mojo::Receiver<FdrObserver> receiver_{this};
};

class FdrServiceTest : public testing::Test {
 protected:
  FdrServiceTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    broker_ = std::make_unique<ExternalMojoBroker>(
        temp_dir_.GetPath().Append("broker").value());
    connector_ = test::ConnectInProcess(broker_.get());
  }

  // The configuration shares the fixture's tracker, which lets a test count the busy references
  // the service takes.
  FdrConfig Config(bool daemon_mode, int32_t pre_countdown, int32_t countdown) {
    FdrConfig config;
    config.daemon_mode = daemon_mode;
    config.poll_interval = kInterval;
    config.pre_countdown_poll_periods = pre_countdown;
    config.countdown_poll_periods = countdown;
    config.busy_refs = tracker_;
    return config;
  }

  // The mock clock stands still during construction, so start_ equals the service's first grid
  // point. The first poll has not run on return: a test can still add observers or change the
  // script.
  void CreateService(FdrConfig config) {
    service_ = std::make_unique<FdrService>(connector_.get(), &delegate_,
                                            std::move(config));
    start_ = base::TimeTicks::Now();
  }

  // The poll times as whole intervals after the start.
  std::vector<double> PollGrid() const {
    // Fractions are kept: with a start at 0, a poll at 230 ms gives 2.3, which is how lateness is
    // seen.
    std::vector<double> grid;
    for (base::TimeTicks time : delegate_.poll_times)
      grid.push_back((time - start_) / kInterval);
    return grid;
  }

  void ExpectPollGrid(const std::vector<double>& expected) const {
    // The size check returns early so that the loop does not index past the expected list. The
    // tolerance covers floating-point rounding.
    const std::vector<double> grid = PollGrid();
    ASSERT_EQ(grid.size(), expected.size());
    for (size_t i = 0; i < grid.size(); ++i)
      EXPECT_NEAR(grid[i], expected[i], 1e-9) << "poll " << i + 1;
  }

  // Mock time makes intervals exact and quick to pass. The main thread is of the IO type because
  // pipes and the broker socket need their descriptors watched.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::test::ScopedCommandLine command_line_;
  base::ScopedTempDir temp_dir_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
  base::scoped_refptr<BusyRefsTracker> tracker_ = BusyRefsTracker::Create();
  FakeDelegate delegate_;
  // Declared after the connector and the delegate, to which the service keeps raw pointers;
  // members are destroyed in reverse order, so the service goes first.
  std::unique_ptr<FdrService> service_;
  base::TimeTicks start_;
};

// Each row gives the periods, a script and everything expected of it. In "released in the
// pre-countdown, pressed again", with periods 2 and 1, poll 1 enters the pre-countdown, poll 2
// leaves it, poll 3 enters it again with the count back at 0, poll 5 starts the countdown and poll
// 6 commits.
TEST_F(FdrServiceTest, ScriptedPresses) {
  constexpr FdrState kIdle = FdrState::kIdle;
  constexpr FdrState kPre = FdrState::kPreCountdown;
  constexpr FdrState kCount = FdrState::kCountdown;
  constexpr FdrState kStart = FdrState::kResetStarting;
  const struct {
    const char* name;
    bool daemon_mode;
    int32_t pre_countdown;
    int32_t countdown;
    const char* script;
    bool perform_result;
    // Polling that does not end gives 31: one at the start and one at each of the 30 grid points
    // after it.
    int polls;  // Within 30 intervals.
    // A failed reset shows as kStart followed by kIdle, because observers are told before the
    // delegate is asked and again once it has refused.
    std::vector<FdrState> observed;  // Starting with the state at AddObserver.
    std::vector<int> perform_polls;
    ButtonState final_state;
    // Lines that must appear at least once; a row may log one of them several times.
    std::vector<std::string> logged = {};
  } cases[] = {
      {"up at start without daemon mode", false, 1, 3, "", true, 1, {kIdle},
       {}, ButtonState::kStopped, {"Button not held, stop polling"}},
      {"up at start in daemon mode", true, 1, 3, "", true, 31, {kIdle}, {},
       ButtonState::kWatching},
      {"held from the second poll", true, 1, 3, ".XXXXXXXXX", true, 6,
       {kIdle, kPre, kCount, kStart}, {6}, ButtonState::kCommitted,
       {"Button held, start pre-countdown", "Button held, start countdown",
        "Starting button FDR"}},
      {"held at start without daemon mode", false, 1, 3, "XXXXXXXX", true, 5,
       {kIdle, kPre, kCount, kStart}, {5}, ButtonState::kCommitted},
      {"longer periods", true, 3, 2, "XXXXXXXXX", true, 6,
       {kIdle, kPre, kCount, kStart}, {6}, ButtonState::kCommitted},
      {"released in the countdown, daemon mode", true, 1, 3, "XXX.", true, 31,
       {kIdle, kPre, kCount, kIdle}, {}, ButtonState::kWatching,
       {"Button released, return to watching"}},
      {"released in the countdown, no daemon mode", false, 1, 3, "XXX.", true,
       4, {kIdle, kPre, kCount, kIdle}, {}, ButtonState::kStopped,
       {"Button released, stop polling"}},
      {"released in the pre-countdown, pressed again", true, 2, 1, "X.XXXX",
       true, 6, {kIdle, kPre, kIdle, kPre, kCount, kStart}, {6},
       ButtonState::kCommitted},
      {"no pre-countdown", false, 0, 2, "X.", true, 2,
       {kIdle, kCount, kIdle}, {}, ButtonState::kStopped,
       {"Pre countdown poll length is 0, skipping to countdown"}},
      {"no pre-countdown and no countdown", false, 0, 0, "X", true, 1,
       {kIdle, kStart}, {1}, ButtonState::kCommitted,
       {"Pre countdown poll length is 0, skipping to countdown",
        "Countdown poll length is 0, skipping to committed"}},
      {"reset not started, daemon mode", true, 1, 2, "XXXX.XXXX", false, 31,
       {kIdle, kPre, kCount, kStart, kIdle, kPre, kCount, kStart, kIdle},
       {4, 9}, ButtonState::kWatching,
       {"Button FDR could not be started, return to watching"}},
      {"reset not started, still held, no daemon mode", false, 1, 2,
       "XXXXX.", false, 6, {kIdle, kPre, kCount, kStart, kIdle, kPre, kIdle},
       {4}, ButtonState::kStopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    // No service exists at this point, so the delegate can be overwritten in place.
    delegate_ = FakeDelegate();
    delegate_.script = c.script;
    delegate_.perform_result = c.perform_result;
    CreateService(Config(c.daemon_mode, c.pre_countdown, c.countdown));
    RecordingObserver observer;
    // Added before the task loop runs, so the first state heard is kIdle even where the first poll
    // commits.
    service_->AddObserver(observer.Bind());

    task_environment_.FastForwardBy(kInterval * 30);
    // Delivers what is still in the observer's pipe once the clock has stopped.
    task_environment_.RunUntilIdle();
    EXPECT_EQ(delegate_.polls(), c.polls);
    EXPECT_EQ(observer.states, c.observed);
    EXPECT_EQ(delegate_.perform_polls, c.perform_polls);
    EXPECT_EQ(service_->button_state(), c.final_state);
    for (const std::string& line : c.logged)
      EXPECT_GE(log.CountContaining(line), 1u) << line;
    // Ends this row's service before its observer goes away and before the next row overwrites the
    // delegate.
    service_.reset();
  }
}

// A late poll must not shift the ones after it, and the next must be at least half an interval
// away. The third poll is due at 2. Being 0.49 late leaves 3 far enough off; 0.7 late makes 3 too
// close, so 4 is next; 1.6 late puts the poll at 3.6 and the next at 5.
TEST_F(FdrServiceTest, LatePollsKeepToTheGrid) {
  const struct {
    double lateness;  // Of the third poll, in intervals.
    std::vector<double> grid;
  } cases[] = {
      {0.0, {0, 1, 2, 3, 4}},
      {0.3, {0, 1, 2.3, 3, 4}},
      {0.49, {0, 1, 2.49, 3, 4}},
      {0.7, {0, 1, 2.7, 4, 5}},
      {1.6, {0, 1, 3.6, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lateness);
    delegate_ = FakeDelegate();
    // AdvanceClock moves the time without running tasks, as a blocked thread would.
    delegate_.on_poll = [&](int poll) {
      if (poll == 3)
        task_environment_.AdvanceClock(kInterval * c.lateness);
    };
    CreateService(Config(/*daemon_mode=*/true, 1, 3));
    // Half an interval beyond the last expected point, so that poll is included and the one after
    // it is not.
    task_environment_.FastForwardBy(kInterval * (c.grid.back() + 0.5));
    ExpectPollGrid(c.grid);
    service_.reset();
  }
}

// The second poll, one interval after the start, begins the countdown. The observer added then
// hears that state alone, not the pre-countdown it missed.
TEST_F(FdrServiceTest, NewObserverHearsTheCurrentState) {
  delegate_.script = "XX";
  CreateService(Config(/*daemon_mode=*/true, 1, 5));
  task_environment_.FastForwardBy(kInterval);
  ASSERT_EQ(service_->button_state(), ButtonState::kCountdown);
  RecordingObserver late;
  service_->AddObserver(late.Bind());
  task_environment_.RunUntilIdle();
  EXPECT_EQ(late.states, std::vector<FdrState>{FdrState::kCountdown});
}

TEST_F(FdrServiceTest, RequestedResetEndsPollingAndHoldsABusyReference) {
  delegate_.script = ".X";
  CreateService(Config(/*daemon_mode=*/true, 3, 3));
  task_environment_.FastForwardBy(kInterval);
  ASSERT_EQ(service_->button_state(), ButtonState::kPreCountdown);

  base::test::ScopedLogCapture log;
  // Asked twice on purpose: the second success replaces the held reference, so the tracker must
  // still count one.
  service_->PerformFdr();
  service_->PerformFdr();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, "Performing requested FDR..."));
  EXPECT_EQ(delegate_.perform_polls, (std::vector<int>{2, 2}));
  // Replaced, not added to.
  EXPECT_EQ(tracker_->GetBusyRefCount(), 1);
  ASSERT_EQ(tracker_->ListBusyRefs().size(), 1u);
  EXPECT_EQ(tracker_->ListBusyRefs()[0].name, "fdr_service");

  // Ten intervals bring no further poll. The state stays kPreCountdown because a client's request
  // stops the timer without touching the button state.
  task_environment_.FastForwardBy(kInterval * 10);
  EXPECT_EQ(delegate_.polls(), 2);
  EXPECT_EQ(service_->button_state(), ButtonState::kPreCountdown);
  // The reference belongs to the service and goes with it.
  service_.reset();
  EXPECT_EQ(tracker_->GetBusyRefCount(), 0);
}

// A requested reset that cannot be started leaves polling where it was:
// the grid point it was waiting for is kept, even when the attempt ran
// past it.
TEST_F(FdrServiceTest, RequestedResetNotStartedKeepsEveryPoll) {
  const struct {
    const char* name;
    double at;        // Intervals after the start.
    // In the last row the request comes at 2.7 and returns at 3.3, past the poll due at 3. That
    // poll runs at once, at 3.3, and the next is back on the grid at 4.
    double blocking;  // How long the delegate takes, in intervals.
    std::vector<double> grid;
  } cases[] = {
      {"half an interval before a poll", 2.5, 0, {0, 1, 2, 3, 4}},
      {"shortly before a poll", 2.7, 0, {0, 1, 2, 3, 4}},
      {"just before a poll", 2.99, 0, {0, 1, 2, 3, 4}},
      {"past the poll it waited for", 2.7, 0.6, {0, 1, 2, 3.3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_ = FakeDelegate();
    delegate_.perform_result = false;
    delegate_.on_perform = [&] {
      task_environment_.AdvanceClock(kInterval * c.blocking);
    };
    CreateService(Config(/*daemon_mode=*/true, 1, 1));
    task_environment_.FastForwardBy(kInterval * c.at);
    base::test::ScopedLogCapture log;
    service_->PerformFdr();
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                             "Requested FDR could not be started"));
    EXPECT_EQ(tracker_->GetBusyRefCount(), 0);
    // The time left until half an interval after the last expected poll. It is worked out from the
    // clock because the delegate has moved it: with 0.6 of blocking from 2.7, 1.2 intervals remain
    // out of 4.5.
    task_environment_.FastForwardBy(kInterval * (c.grid.back() + 0.5) -
                                    (base::TimeTicks::Now() - start_));
    ExpectPollGrid(c.grid);
    service_.reset();
  }
}

// The observers hear that the reset starts before the delegate is asked
// for it; a reset under way keeps saying so.
TEST_F(FdrServiceTest, ResetStartingIsToldBeforeTheReset) {
  // Held at start with no periods: committed at the first poll.
  delegate_.script = "X";
  CreateService(Config(/*daemon_mode=*/false, 0, 0));
  // A bare pipe end: what the service sent stays unread in its socket.
  mojo::MessagePipe pipe;
  service_->AddObserver(mojo::PendingRemote<FdrObserver>(
      std::move(pipe.handle1), 0));
  // The current state sent by AddObserver is already in the socket, so the test looks for growth
  // beyond it.
  const size_t unread_before = test::UnreadBytes(pipe.handle0);
  size_t unread_at_reset = 0;
  delegate_.on_perform = [&] {
    unread_at_reset = test::UnreadBytes(pipe.handle0);
  };
  task_environment_.RunUntilIdle();
  ASSERT_EQ(delegate_.perform_polls, std::vector<int>{1});
  // More bytes at the moment of the reset mean kResetStarting was written before the delegate was
  // asked.
  EXPECT_GT(unread_at_reset, unread_before);
  // Nothing is added afterwards, as the committed state maps to the kResetStarting already sent
  // and the repeat is dropped.
  EXPECT_EQ(unread_at_reset, test::UnreadBytes(pipe.handle0));

  EXPECT_EQ(service_->button_state(), ButtonState::kCommitted);
  // An observer added after the commit is told of the reset as well, through the state it is sent
  // on joining.
  RecordingObserver late;
  service_->AddObserver(late.Bind());
  task_environment_.RunUntilIdle();
  EXPECT_EQ(late.states, std::vector<FdrState>{FdrState::kResetStarting});
}

// The list has spaces around a comma and an empty entry, and the name must still be found in it.
// The request takes its reference as usual, but the tracker leaves it out of the count.
TEST_F(FdrServiceTest, IgnoredBusyReferenceIsNotCounted) {
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      "ignored-busy-refs", "ota , fdr_service,,audio");
  // Made again once the switch is set, since the fixture's own tracker was created before that.
  tracker_ = BusyRefsTracker::Create();
  CreateService(Config(/*daemon_mode=*/false, 1, 1));
  service_->PerformFdr();
  EXPECT_EQ(tracker_->GetBusyRefCount(), 0);
}

// An owner that builds the service in its own constructor, as the process
// object does: it is complete only after the service is.
class HalfBuiltOwner : public FdrService::Delegate {
 public:
  HalfBuiltOwner(ExternalConnector* connector, FdrConfig config)
      : service_(std::make_unique<FdrService>(connector, this,
                                              std::move(config))) {
    // Runs after the service's constructor has returned, so a call made from inside that
    // constructor is recorded as "while being built".
    complete_ = true;
  }
  bool IsButtonPressed() override {
    calls.push_back(complete_ ? "poll" : "poll while being built");
    return true;
  }
  bool PerformFdr() override {
    calls.push_back(complete_ ? "reset" : "reset while being built");
    return true;
  }

  std::vector<std::string> calls;

 private:
  bool complete_ = false;
  // Declared last: the call list and the flag are initialised before the service starts and
  // outlive it, so a premature call would still be recorded properly.
  std::unique_ptr<FdrService> service_;
};

TEST_F(FdrServiceTest, DelegateIsNotAskedBeforeItsOwnerIsBuilt) {
  // A button held at start with no periods commits at the first poll.
  HalfBuiltOwner owner(connector_.get(), Config(false, 0, 0));
  // Nothing may have been asked before the task loop runs, although the button is held and a
  // single poll is enough to commit.
  EXPECT_TRUE(owner.calls.empty());
  task_environment_.RunUntilIdle();
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"poll", "reset"}));
}

// Makes the calls through a pipe obtained from the broker instead of on the object. The script
// commits at the third poll, so the later request is the second reset the delegate sees.
TEST_F(FdrServiceTest, ServedThroughTheBroker) {
  delegate_.script = "XXX";
  CreateService(Config(/*daemon_mode=*/true, 1, 1));
  mojo::Remote<iot::fdr::mojom::FdrService> remote;
  connector_->BindInterface(kFdrServiceName,
                            remote.BindNewPipeAndPassReceiver(), true);
  RecordingObserver observer;
  remote->AddObserver(observer.Bind());
  test::RunUntil([&] { return !observer.states.empty(); });
  task_environment_.FastForwardBy(kInterval * 3);
  task_environment_.RunUntilIdle();
  // Just the last state is compared, so the test does not depend on how many polls had run when
  // the observer was added.
  EXPECT_EQ(observer.states.back(), FdrState::kResetStarting);

  remote->PerformFdr();
  test::RunUntil([&] { return delegate_.perform_polls.size() == 2; });
  // The button's own reset takes no busy reference; this one comes from the client's request.
  EXPECT_EQ(tracker_->GetBusyRefCount(), 1);
}

// Observers each hold a descriptor and are charged to the process that
// made the connection they came through. Bare pipe ends stand for them:
// what the service sends stays unread there.
class FdrObserverBoundsTest : public FdrServiceTest {
 protected:
  using Remote = mojo::Remote<iot::fdr::mojom::FdrService>;
  static constexpr size_t kPerProcess = FdrService::kObserverLimits.per_peer;
  static constexpr size_t kInAll = FdrService::kObserverLimits.in_all;

  // Waits for the first state, which shows that the dock's observer has been kept before a test
  // adds others. It takes one of the 16 places, and the tests count on that.
  FdrObserverBoundsTest() {
    CreateService(Config(/*daemon_mode=*/true, 1, 1));
    // The dock's own observer, through a connection of this process.
    dock_ = Connect();
    dock_->AddObserver(early_.Bind());
    CHECK(base::test::RunUntilWithin([&] { return !early_.states.empty(); }));
  }

  Remote Connect() {
    Remote remote;
    connector_->BindInterface(kFdrServiceName,
                              remote.BindNewPipeAndPassReceiver(), true);
    return remote;
  }
  // The connections are made in a child process, so observers added through them are charged to
  // that child and not to the test. An optional user id makes the child run as that user.
  std::vector<Remote> ConnectFromChild(size_t count,
                                       std::optional<uid_t> user = {}) {
    std::vector<Remote> remotes =
        test::BindFromChild<iot::fdr::mojom::FdrService>(
            connector_.get(), kFdrServiceName, count, user);
    EXPECT_EQ(remotes.size(), count);
    return remotes;
  }

  // Adds an observer through |to|; its index in ends_.
  size_t AddBare(Remote& to) {
    // One end goes to the service as an observer; the other is stored so that a test can tell from
    // it whether the service wrote to it or closed it.
    mojo::MessagePipe pipe;
    to->AddObserver(
        mojo::PendingRemote<FdrObserver>(std::move(pipe.handle1), 0));
    ends_.push_back(std::move(pipe.handle0));
    return ends_.size() - 1;
  }
  bool Closed(size_t i) const { return test::PeerHasClosed(ends_[i]); }
  // Kept: the service told it the state and has not closed it.
  bool Kept(size_t i) const {
    // A kept observer is sent the current state at once, so unread bytes show that the call was
    // handled. An observer closed later may have unread bytes too, hence the second condition.
    return test::UnreadBytes(ends_[i]) > 0 && !Closed(i);
  }
  // Every call has been taken: each is kept or closed.
  bool TakenAmong(size_t from, size_t to) const {
    // The range is half open, so the end may be the size of ends_.
    for (size_t i = from; i < to; ++i) {
      if (!Kept(i) && !Closed(i)) return false;
    }
    return true;
  }
  size_t KeptAmong(size_t from, size_t to) const {
    size_t kept = 0;
    for (size_t i = from; i < to; ++i) kept += Kept(i);
    return kept;
  }

  Remote dock_;
  RecordingObserver early_;
  std::vector<mojo::ScopedMessagePipeHandle> ends_;
};

// A client that opens many connections keeps its process's 4 however many
// it opens, so it cannot hold another process to fewer than that process's
// own 4; the dock's observer, there from the start, is served all along.
TEST_F(FdrObserverBoundsTest, AProcessKeepsItsBoundHoweverManyConnections) {
  base::test::ScopedLogCapture log;
  constexpr size_t kFloodConnections = 16;
  std::vector<Remote> flood = ConnectFromChild(kFloodConnections);
  for (Remote& connection : flood) AddBare(connection);
  // The calls travel through 16 separate pipes, so counting must wait until the service has dealt
  // with them all.
  ASSERT_TRUE(base::test::RunUntilWithin(
      [&] { return TakenAmong(0, kFloodConnections); }));
  EXPECT_EQ(KeptAmong(0, kFloodConnections), kPerProcess);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Refused a factory-reset observer and closed its "
                           "pipe: its process has 4 (at most 4)"));

  // Another process, one connection: its own 4, then a refusal.
  std::vector<Remote> honest = ConnectFromChild(1);
  // The ends of the second process start here, after the flood's 16.
  const size_t first = ends_.size();
  RecordingObserver late;
  honest[0]->AddObserver(late.Bind());
  // With the recording observer in front, these four make five on one connection. Calls on one
  // pipe arrive in order, so three are kept and the last is refused.
  for (size_t i = 1; i <= kPerProcess; ++i) AddBare(honest[0]);
  ASSERT_TRUE(base::test::RunUntilWithin(
      [&] { return TakenAmong(first, ends_.size()) && !late.states.empty(); }));
  EXPECT_EQ(KeptAmong(first, ends_.size()), kPerProcess - 1);
  EXPECT_TRUE(Closed(ends_.size() - 1));
  // The second process took nothing from the first. With the dock's one, 4 and 4 make 9, well
  // below 16, so the limit per process is the one at work here.
  EXPECT_EQ(KeptAmong(0, kFloodConnections), kPerProcess);

  // The dock's and the other process's hear the button held from now on.
  delegate_.script = std::string(1000, 'X');
  // The script is indexed by polls since the start, so it was filled from its first character, not
  // just for the next poll.
  task_environment_.FastForwardBy(kInterval);
  ASSERT_TRUE(base::test::RunUntilWithin(
      [&] { return early_.states.size() >= 2 && late.states.size() >= 2; }));
  // Only the first two states are compared: with the button still held, later polls go on to the
  // countdown and the reset.
  const std::vector<FdrState> expected = {FdrState::kIdle,
                                          FdrState::kPreCountdown};
  EXPECT_EQ(
      std::vector<FdrState>(early_.states.begin(), early_.states.begin() + 2),
      expected);
  EXPECT_EQ(std::vector<FdrState>(late.states.begin(), late.states.begin() + 2),
            expected);
}

// A user that starts many processes, one observer each, takes all 16 with
// the dock's; a process of another user still gets its 4, the newest of
// the first user's making way, and the dock's stays.
TEST_F(FdrObserverBoundsTest, AUserWithManyProcessesMakesWayForAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a child of another user";
  constexpr uid_t kNobody = 65534;
  base::test::ScopedLogCapture log;
  std::vector<Remote> hoard;
  // Fifteen children with one observer each: none reaches its own limit of 4, and with the dock's
  // the total is exactly 16.
  for (size_t i = 0; i + 1 < kInAll; ++i) {
    std::vector<Remote> one = ConnectFromChild(1, kNobody);
    ASSERT_EQ(one.size(), 1u);
    hoard.push_back(std::move(one[0]));
    AddBare(hoard.back());
  }
  const size_t hoarded = hoard.size();
  ASSERT_TRUE(base::test::RunUntilWithin(
      [&] { return KeptAmong(0, hoarded) == hoarded; }));

  std::vector<Remote> honest = ConnectFromChild(1);
  // Five calls for four places. The first four each displace one of the other user's; the fifth
  // exceeds this process's own limit and is refused.
  for (size_t i = 0; i <= kPerProcess; ++i) AddBare(honest[0]);
  // The first user's newest go.
  ASSERT_TRUE(base::test::RunUntilWithin([&] {
    return TakenAmong(hoarded, ends_.size()) &&
           KeptAmong(hoarded - kPerProcess, hoarded) == 0;
  }));
  // The final sum is the dock's 1, the 11 oldest of the first user and these 4, again 16.
  EXPECT_EQ(KeptAmong(hoarded, hoarded + kPerProcess), kPerProcess);
  EXPECT_TRUE(Closed(ends_.size() - 1));
  EXPECT_EQ(KeptAmong(0, hoarded - kPerProcess), hoarded - kPerProcess);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Closed the newest factory-reset observer of a "
                           "user that has 15, the most, to keep another "
                           "user's: 16 are kept (at most 16)"));
  // The dock's is still kept: it hears the button held.
  delegate_.script = std::string(1000, 'X');
  task_environment_.FastForwardBy(kInterval);
  ASSERT_TRUE(
      base::test::RunUntilWithin([&] { return early_.states.size() >= 2; }));
  EXPECT_EQ(early_.states[1], FdrState::kPreCountdown);
}

TEST_F(FdrServiceTest, MalformedRequestClosesThePipeUnanswered) {
  CreateService(Config(/*daemon_mode=*/false, 1, 1));
  // Lets the first poll find the button up and end polling, so that no reset can come from the
  // button during the test.
  task_environment_.RunUntilIdle();
  mojo::MessagePipe pipe;
  connector_->BindInterface(kFdrServiceName, iot::fdr::mojom::FdrService::Name_,
                            std::move(pipe.handle1), true);
  // PerformFdr with a params struct of the wrong size.
  test::RawWriter writer(1);
  // The struct says it is 16 bytes long and is (4 + 4 + 8), so its length agrees with its content
  // and is wrong only for a method without parameters.
  writer.Put32(16);
  writer.Put32(0);
  writer.Put64(0);
  base::test::ScopedLogCapture log;
  test::SendRaw(pipe.handle0, writer.Take());
  test::WaitForPeerClosed(pipe.handle0);
  // The message has to be rejected before the service's method is called.
  EXPECT_TRUE(delegate_.perform_polls.empty());
  EXPECT_EQ(log.CountContaining("deserialisation failure"), 1u);
}

TEST_F(FdrServiceTest, RegistersAgainAfterABrokerRestart) {
  const std::string path = temp_dir_.GetPath().Append("restarting").value();
  auto broker = std::make_unique<ExternalMojoBroker>(path);
  std::unique_ptr<ExternalConnector> connector = test::ConnectTo(path);
  // A local service on its own connector, because the fixture's broker has to keep running. It is
  // declared after the connector and so destroyed before it.
  FdrService service(connector.get(), &delegate_,
                     Config(/*daemon_mode=*/true, 1, 1));

  base::test::ScopedLogCapture log;
  broker.reset();
  // The new broker listens on the same path, where the connector finds it again, but it knows
  // nothing of earlier registrations.
  broker = std::make_unique<ExternalMojoBroker>(path);
  // The service logs this line from the callback that registers it again, so it marks the moment
  // when a client can be tried.
  test::RunUntil([&] {
    return log.Contains(logging::LOGGING_INFO, "Mojo broker connection reset.");
  });

  // A client of the new broker reaches the service.
  std::unique_ptr<ExternalConnector> client = test::ConnectTo(path);
  mojo::Remote<iot::fdr::mojom::FdrService> remote;
  client->BindInterface(kFdrServiceName, remote.BindNewPipeAndPassReceiver(),
                        true);
  RecordingObserver observer;
  remote->AddObserver(observer.Bind());
  test::RunUntil([&] { return !observer.states.empty(); });
  EXPECT_EQ(observer.states, std::vector<FdrState>{FdrState::kIdle});
}

}  // namespace
}  // namespace ondrel
