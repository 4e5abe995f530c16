/*
 * Exercises the monitor and the dispatcher over local socket pairs, then over the kernel's own
 * uevent socket. In the socket-pair tests the receiver end goes to the monitor and the test writes
 * to the sender end, so a message is handled only once the task environment runs. Results are read
 * from the recorded events, the captured log and the number of sockets the factory has made. The
 * kernel test runs in a child process with its own namespaces and reports through its exit code.
 */
#include "iot_services/common/uevent_monitor.h"

#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "base/timer/timer.h"
#include "gtest/gtest.h"
#include "iot_services/common/uevent.h"
#include "iot_services/common/uevent_dispatcher.h"

namespace ondrel {
namespace {

using std::string_literals::operator""s;

// Copies each message, because the bytes are valid only during the call. The copy is stored before
// on_event runs, so the callback can read it as events.back() and may also remove observers.
class RecordingObserver : public UeventDispatcher::Observer {
 public:
  void OnUevent(const char* data, size_t length) override {
    events.emplace_back(data, length);
    if (on_event) on_event();
  }
  std::vector<std::string> events;
  std::function<void()> on_event;
};

// A datagram socket pair: the monitor reads |receiver|, the test writes
// |sender|. The kernel attaches the sender's credentials when the
// receiver asks for them.
struct SocketPair {
  // With pass_credentials false the option is switched off on the receiver, which gives the
  // monitor a message without a control header.
  explicit SocketPair(bool pass_credentials = true) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
    receiver.reset(fds[0]);
    sender.reset(fds[1]);
    const int on = pass_credentials ? 1 : 0;
    EXPECT_EQ(
        setsockopt(receiver.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)),
        0);
  }
  // Datagrams keep message boundaries, so one send is one message for the monitor, NUL bytes
  // included.
  void Send(const std::string& message) {
    ASSERT_EQ(send(sender.get(), message.data(), message.size(), 0),
              static_cast<ssize_t>(message.size()));
  }
  base::ScopedFD receiver;
  base::ScopedFD sender;
};

class UeventMonitorTest : public testing::Test {
 protected:
  // An IO main thread lets the test's own thread watch file descriptors, which Start needs for its
  // watch.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
};

// The plain counterpart of RecordingObserver, used where a monitor is tested without a dispatcher.
class RecordingDelegate : public UeventMonitor::Delegate {
 public:
  void OnUevent(const char* data, size_t length) override {
    events.emplace_back(data, length);
  }
  std::vector<std::string> events;
};

// Sends one message per case through a fresh monitor and checks both the delivery and the log line
// that explains a drop.
TEST_F(UeventMonitorTest, FiltersMessages) {
  // The s suffix keeps the embedded NULs; a plain literal converted to std::string would end at
  // the first one.
  const std::string kEvent = "add@/devices/usb1\0ACTION=add\0"s;
  const std::string kNonRoot =
      "Ignoring uevent from non-root. If you are running a test, please call "
      "CreateForTesting to construct a UeventMonitor. sender->uid='" +
      std::to_string(getuid()) + "'";
  // The size cases sit on both sides of the 8192-byte receive buffer. The prefix "add@/x" with its
  // NUL is 7 bytes, so 8185 filler bytes give exactly 8192 and are delivered, while 8186 give 8193
  // and are truncated. The filler has no '=' and still gets through, since the monitor checks the
  // basic form only and does not parse items.
  const struct {
    const char* name;
    std::string message;
    bool pass_credentials;
    int uid_offset;  // Expected uid = own uid + offset.
    bool delivered;
    logging::LogSeverity severity;
    std::string log;
  } kCases[] = {
      {"accepted", kEvent, true, 0, true, 0, ""},
      {"exactly the buffer", "add@/x\0"s + std::string(8192 - 7, 'A'), true, 0,
       true, 0, ""},
      {"truncated", "add@/x\0"s + std::string(8192 - 6, 'A'), true, 0, false,
       logging::LOGGING_ERROR, "Skipping truncated uevent message."},
      {"other uid", kEvent, true, 1, false, logging::LOGGING_INFO, kNonRoot},
      {"no credentials", kEvent, false, 0, false, logging::LOGGING_INFO,
       "Ignoring message without sender credentials"},
      {"plain word first", "libudev\0add@/devices\0"s, true, 0, false,
       logging::LOGGING_WARNING,
       "event did not pass basic validation, dropping."},
      {"no NUL", "add@/devices"s, true, 0, false, logging::LOGGING_WARNING,
       "event did not pass basic validation, dropping."},
  };
  for (const auto& c : kCases) {
    SocketPair sockets(c.pass_credentials);
    RecordingDelegate delegate;
    base::test::ScopedLogCapture log;
    auto monitor = UeventMonitor::CreateForTesting(
        &delegate, std::move(sockets.receiver), getuid() + c.uid_offset);
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, "UeventMonitor started."));
    // Clears the start message, so that the later checks see only what this case's message logged.
    log.Clear();
    sockets.Send(c.message);
    task_environment_.RunUntilIdle();
    if (c.delivered) {
      // The comparison covers the whole byte string, so a delivery that lost its trailing NUL
      // would fail.
      EXPECT_EQ(delegate.events, std::vector<std::string>{c.message}) << c.name;
      EXPECT_TRUE(log.records().empty()) << c.name;
    } else {
      EXPECT_TRUE(delegate.events.empty()) << c.name;
      EXPECT_TRUE(log.Contains(c.severity, c.log)) << c.name;
    }
  }
}

// A monitor that could not start must log its reason once and then stay silent.
TEST_F(UeventMonitorTest, NotStarted) {
  RecordingDelegate delegate;
  base::test::ScopedLogCapture log;
  auto no_socket =
      UeventMonitor::CreateForTesting(&delegate, base::ScopedFD(), getuid());
  SocketPair sockets;
  auto no_delegate = UeventMonitor::CreateForTesting(
      nullptr, std::move(sockets.receiver), getuid());
  // The send still succeeds, because the monitor without a delegate owns the receiver and keeps it
  // open. Nothing watches that socket, so no third log line appears.
  sockets.Send("add@/x\0"s);
  task_environment_.RunUntilIdle();
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "UeventMonitor not started: invalid uevent socket.",
                "UeventMonitor not started: delegate is null."}));
}

// Replaces the kernel socket with socket pairs and keeps their sender ends. Each factory call adds
// one entry to senders_, so its size counts the monitors the dispatcher has created.
class UeventDispatcherTest : public UeventMonitorTest {
 protected:
  UeventDispatcherTest() {
    dispatcher_.SetSocketFactoryForTesting(base::BindRepeating(
        [](std::vector<base::ScopedFD>* senders) {
          SocketPair sockets;
          senders->push_back(std::move(sockets.sender));
          return std::move(sockets.receiver);
        },
        &senders_));
  }
  void Send(const std::string& message) {
    // The last sender belongs to the newest monitor; earlier ones may have lost their receiver.
    ASSERT_FALSE(senders_.empty());
    ASSERT_EQ(send(senders_.back().get(), message.data(), message.size(), 0),
              static_cast<ssize_t>(message.size()));
  }

  UeventDispatcher dispatcher_;
  std::vector<base::ScopedFD> senders_;
};

TEST_F(UeventDispatcherTest, MonitorExistsWhileObserved) {
  RecordingObserver first, second;
  dispatcher_.AddObserver(&first);
  // A repeated add must neither duplicate delivery nor create a second monitor, hence one sender
  // and one event for first below.
  dispatcher_.AddObserver(&first);
  dispatcher_.AddObserver(&second);
  EXPECT_EQ(senders_.size(), 1u);
  Send("add@/a\0"s);
  task_environment_.RunUntilIdle();
  EXPECT_EQ(first.events.size(), 1u);
  EXPECT_EQ(second.events.size(), 1u);

  dispatcher_.RemoveObserver(&first);
  Send("add@/b\0"s);
  task_environment_.RunUntilIdle();
  EXPECT_EQ(first.events.size(), 1u);
  EXPECT_EQ(second.events.size(), 2u);

  dispatcher_.RemoveObserver(&second);
  // The monitor is gone: its socket is closed.
  EXPECT_EQ(send(senders_.back().get(), "x", 1, 0), -1);
  // Observing again after the last removal needs a new monitor, so the factory runs a second time.
  dispatcher_.AddObserver(&first);
  EXPECT_EQ(senders_.size(), 2u);
}

// Removes both observers from within the first delivery, which destroys the monitor while its read
// callback is still running.
TEST_F(UeventDispatcherTest, ObserverMayLeaveDuringDelivery) {
  RecordingObserver leaving, staying;
  leaving.on_event = [&] {
    dispatcher_.RemoveObserver(&leaving);
    dispatcher_.RemoveObserver(&staying);  // Destroys the monitor.
  };
  dispatcher_.AddObserver(&leaving);
  dispatcher_.AddObserver(&staying);
  Send("add@/a\0"s);
  // This message is still queued when the first one is delivered. It goes away with the closed
  // socket, which is why leaving records one event and not two.
  Send("add@/b\0"s);
  task_environment_.RunUntilIdle();
  EXPECT_EQ(leaving.events.size(), 1u);
  EXPECT_TRUE(staying.events.empty());
}

// Kernel uevents of a veth pair made in a fresh network namespace. Needs
// user namespaces and the ip tool; skipped where either is missing.
TEST(UeventKernelTest, VethPairEventsReachTheObserver) {
  // This style runs the child from a fresh start of the test binary. The child needs that because
  // unshare with CLONE_NEWUSER fails in a process that has several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A trial run in its own namespaces, which vanish with the command, so the pair it creates
  // cannot clash with the one made below.
  if (system("unshare -rn ip link add uevtc type veth peer name uevtd "
             ">/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no user and network namespaces, or no veth pairs, here";
  }
  // The child maps its uid to 0 because the dispatcher, having no test factory here, uses
  // UeventMonitor::Create, which accepts uid 0 only. An unprivileged process must deny setgroups
  // before it may write gid_map. The observer is added before the pair is made, so the socket is
  // already bound when the events are sent. Exit code 2 means no namespaces, 3 a failed ip
  // command, 4 that the guard timer ended the loop without the expected event, and 0 success.
  EXPECT_EXIT(
      {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(2);
        base::WriteFile(base::FilePath("/proc/self/setgroups"), "deny");
        base::WriteFile(base::FilePath("/proc/self/uid_map"),
                        "0 " + std::to_string(uid) + " 1");
        base::WriteFile(base::FilePath("/proc/self/gid_map"),
                        "0 " + std::to_string(gid) + " 1");
        base::test::TaskEnvironment task_environment(
            base::test::TaskEnvironment::MainThreadType::IO);
        base::RunLoop run_loop;
        RecordingObserver observer;
        bool saw_veth = false;
        observer.on_event = [&] {
          const std::string& event = observer.events.back();
          Uevent parsed = ParseUevent(event.data(), event.size());
          // Other interfaces and queues send events too; the loop ends only when the variable and
          // the device path both name uevtb.
          if (parsed.valid && parsed.vars["INTERFACE"] == "uevtb" &&
              GetUeventDevpath(event.data(), event.size()) ==
                  "/devices/virtual/net/uevtb") {
            saw_veth = true;
            run_loop.Quit();
          }
        };
        UeventDispatcher dispatcher;
        dispatcher.AddObserver(&observer);
        if (system("ip link add uevta type veth peer name uevtb") != 0) {
          _exit(3);
        }
        // A guard against a kernel that sends nothing, not a wait for it.
        base::OneShotTimer guard;
        guard.Start(FROM_HERE, base::Seconds(20), run_loop.QuitClosure());
        run_loop.Run();
        dispatcher.RemoveObserver(&observer);
        _exit(saw_veth ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ondrel
