// The service tool as a person runs it, against services registered with
// the binder stand-in by this test process.

#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_path.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/binder/binder_service.h"
#include "platform/binder/binder_wire.h"
#include "base/test/run_program.h"

namespace ondrel::maintenance {
namespace {

using base::test::ProgramResult;
using base::test::RunProgram;

using kestrix::BinderService;
using kestrix::Parcel;

// Runs the built command-line program as a child process while this process plays the services it
// talks to, then checks its output, error text and exit status. The fixture points
// BINDER_STANDIN_DIR at a fresh directory before a test body starts, and both the services
// registered here and the child depend on that setting. Well-behaved and stalling services go
// through BinderService::Register; those that must misbehave on the connection itself bind a raw
// socket in the registry directory. Most tests walk a table with one run per row, and the argument
// test also compares the parcels that arrived with parcels built by hand.
const std::string kProgram = SERVICE_PATH;

// A separate copy of the text in service_tool.cc, compared whole, so a change to the usage there
// must be repeated here.
const std::string kUsage =
    "Usage: service [-h|-?]\n"
    "       service list\n"
    "       service check SERVICE\n"
    "       service call SERVICE CODE [i32 N | i64 N | f N | d N | s16 STR ] "
    "...\n"
    "Options:\n"
    "   i32: Write the 32-bit integer N into the send parcel.\n"
    "   i64: Write the 64-bit integer N into the send parcel.\n"
    "   f:   Write the 32-bit single-precision number N into the send "
    "parcel.\n"
    "   d:   Write the 64-bit double-precision number N into the send "
    "parcel.\n"
    "   s16: Write the UTF-16 string STR into the send parcel.\n";

// A service that names its interface and records the calls it gets.
class RecordingService {
 public:
  RecordingService(const std::string& name, std::u16string interface,
                   bool answers_interface = true)
      : interface_(std::move(interface)) {
    // Registered in the constructor body, when the members the handler reaches through `this`
    // already exist.
    service_ = BinderService::Register(
        name, [this, answers_interface](uint32_t code, const Parcel& data,
                                        Parcel* reply, uint32_t flags) {
          if (code == kestrix::INTERFACE_TRANSACTION) {
            // A refusal is not a timeout, so the tool keeps an empty interface name: `list` shows
            // "[]" with no complaint, and `call` says that the service does not exist.
            if (!answers_interface) return kestrix::BAD_VALUE;
            reply->writeString16(interface_);
            return kestrix::OK;
          }
          std::lock_guard<std::mutex> lock(mutex_);
          // Interface queries have returned before this point, so only real calls are recorded.
          // The parcel is copied because `data` is just a reference to the caller's.
          calls_.push_back({code, data});
          EXPECT_EQ(flags, 0u);
          reply->writeInt32(42);
          return kestrix::OK;
        });
    EXPECT_TRUE(service_) << name;
  }

  // Returns a copy made under the lock, so the caller can inspect it while the handler goes on
  // recording.
  std::vector<std::pair<uint32_t, Parcel>> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  const std::u16string interface_;
  std::mutex mutex_;
  std::vector<std::pair<uint32_t, Parcel>> calls_;
  // Declared last so that it is destroyed first, before the name, mutex and list that its handler
  // uses.
  std::unique_ptr<BinderService> service_;
};

sockaddr_un ServiceAddress(const std::string& registry,
                           const std::string& name) {
  // Zeroed because memcpy below brings no terminator: the NUL after the path comes from here,
  // which needs a path shorter than sun_path.
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = registry + "/" + name;
  memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// A socket registered at |address| that nothing accepts from yet.
int ListenAsService(const sockaddr_un& address, int backlog) {
  // Close-on-exec keeps the descriptor out of programs this process starts; an inherited copy
  // would hold the socket open after the test closes its own.
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binding creates the socket's entry in the registry directory, and that is enough for the
  // tool's `check` to find the name.
  EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address),
                 sizeof(address)),
            0);
  EXPECT_EQ(listen(listener, backlog), 0);
  return listener;
}

// A registered service that takes connections and never answers: nothing
// accepts them. With `queue_full` its queue of waiting connections is full
// too, so that connecting to it waits as well.
class SilentService {
 public:
  SilentService(const std::string& registry, const std::string& name,
                bool queue_full) {
    sockaddr_un address = ServiceAddress(registry, name);
    // A backlog of 0 holds one connection; this test's own fills it.
    listener_ = ListenAsService(address, queue_full ? 0 : 16);
    if (queue_full) {
      // Non-blocking, so that if the queue had no room the connect would fail the expectation at
      // once instead of hanging the test.
      filler_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&address),
                        sizeof(address)),
                0);
    }
  }
  ~SilentService() { Release(); }

  // Closes the service: whoever waits for it is let go.
  void Release() {
    if (filler_ >= 0) close(filler_);
    if (listener_ >= 0) close(listener_);
    // Marks both as closed, so the destructor can call Release again without closing descriptor
    // numbers that may have been reused since.
    filler_ = listener_ = -1;
  }

 private:
  int listener_ = -1;
  int filler_ = -1;
};

// A service that names its interface but never finishes a call until
// released.
class StalledService {
 public:
  // `release_` is declared before `released_` and so is initialised first, which taking its future
  // here relies on.
  explicit StalledService(const std::string& name)
      : released_(release_.get_future().share()) {
    service_ = BinderService::Register(
        name, [this](uint32_t code, const Parcel& data, Parcel* reply,
                     uint32_t flags) {
          if (code == kestrix::INTERFACE_TRANSACTION) {
            // Answering the query gets the tool past its interface check, so the time limit is met
            // in the call itself and not before it.
            reply->writeString16(u"IStalled");
            return kestrix::OK;
          }
          // Blocks until Release. After that the future stays ready, so later calls return without
          // waiting.
          released_.wait();
          return kestrix::OK;
        });
    EXPECT_TRUE(service_) << name;
  }
  ~StalledService() {
    // Let go first, since a handler may still be blocked on the future when the service is torn
    // down.
    Release();
    service_.reset();
  }

  void Release() {
    // Setting a promise twice throws, and both a test and the destructor may call Release, hence
    // the once flag.
    std::call_once(once_, [this] { release_.set_value(); });
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::once_flag once_;
  std::unique_ptr<BinderService> service_;
};

// A service that names its interface and hangs up on every call as soon
// as it has read the call's header.
class HangUpService {
 public:
  HangUpService(const std::string& registry, const std::string& name) {
    listener_ = ListenAsService(ServiceAddress(registry, name), 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HangUpService() {
    shutdown(listener_, SHUT_RDWR);  // Ends the accept below.
    // Joined before the close, so that the thread cannot be left accepting on a descriptor number
    // that has been reused.
    thread_.join();
    close(listener_);
  }

 private:
  void Serve() {
    // Each connection gets one message at most, so the tool's interface query and its call arrive
    // as separate rounds of this loop.
    for (;;) {
      int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      uint32_t header[3];
      std::vector<uint8_t> data;
      // Only an interface query whose third header word is zero gets an answer. A real call falls
      // through to the close with its arguments unread.
      if (kestrix::wire::ReadAll(peer, header, sizeof(header)) &&
          header[0] == kestrix::INTERFACE_TRANSACTION && header[2] == 0) {
        Parcel reply;
        reply.writeString16(u"IHangUp");
        kestrix::wire::WriteMessage(peer, kestrix::OK, 0, reply.data());
      }
      close(peer);
    }
  }

  int listener_ = -1;
  std::thread thread_;
};

class ServiceToolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDirUnderPath(base::FilePath("/tmp")));
    // Set after the directory exists. As `registry_` is declared after `dir_`, the variable is
    // restored before the directory is removed.
    registry_.emplace("BINDER_STANDIN_DIR", dir_.GetPath().value());
  }

  static ProgramResult Run(std::vector<std::string> args) {
    // The program path becomes argv[0]. `args` is a copy, so the case tables stay unchanged.
    args.insert(args.begin(), kProgram);
    return RunProgram(args);
  }

  base::ScopedTempDir dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> registry_;
};

// The 42 that RecordingService replies with, printed as one hexadecimal word: 42 is 0x2a.
const std::string kResult = "Result: Parcel(0000002a)\n";

// One run of the tool and what it should print and return.
struct CommandCase {
  // Brackets keep empty arguments visible: {"call", ""} gives "[call][]", and a run without
  // arguments gives an empty label.
  std::string Label() const {
    std::string label;
    for (const std::string& arg : args) label += "[" + arg + "]";
    return label;
  }

  std::vector<std::string> args;
  std::string out;
  std::string err;
  // Given as a literal number in the tables, so a changed kServiceBadCommand makes rows fail.
  int status;
};

TEST_F(ServiceToolTest, Commands) {
  RecordingService alpha("alpha", u"com.example.IAlpha");
  RecordingService beta("beta", u"d\u00e9j\u00e0");
  RecordingService mute("mute", u"", /*answers_interface=*/false);
  // In rows with a bad argument the result comes before the usage, because the tool still makes
  // the call and prints the usage last. In the last row the empty word has no key and ends the
  // intent; it is then read as an argument word itself, which gives the complaint with nothing
  // after "option".
  const CommandCase cases[] = {
      {{}, kUsage, "", 0},
      {{"-h"}, kUsage, "", 0},
      {{"-?", "list"}, kUsage, "", 0},
      {{"list"},
       "Found 3 services:\n"
       "0\talpha: [com.example.IAlpha]\n"
       "1\tbeta: [d\\u00e9j\\u00e0]\n"
       "2\tmute: []\n",
       "",
       0},
      {{"check", "alpha"}, "Service alpha: found\n", "", 0},
      {{"check", "gamma"}, "Service gamma: not found\n", "", 0},
      {{"check", "../alpha"}, "Service ../alpha: not found\n", "", 0},
      {{"check"}, kUsage, "service: No service specified for check\n", 10},
      {{"call"}, kUsage, "service: No service specified for call\n", 10},
      {{"call", "alpha"}, kUsage, "service: No code specified for call\n", 10},
      {{"call", "gamma", "1"},
       "",
       "service: Service gamma does not exist\n",
       10},
      {{"call", "mute", "1"}, "", "service: Service mute does not exist\n", 10},
      {{"frobnicate"}, kUsage, "service: Unknown command frobnicate\n", 10},
      {{"call", "alpha", "1", "i32"},
       kResult + kUsage,
       "service: no integer supplied for 'i32'\n",
       10},
      {{"call", "alpha", "1", "i64"},
       kResult + kUsage,
       "service: no integer supplied for 'i64'\n",
       10},
      {{"call", "alpha", "1", "f"},
       kResult + kUsage,
       "service: no number supplied for 'f'\n",
       10},
      {{"call", "alpha", "1", "d"},
       kResult + kUsage,
       "service: no number supplied for 'd'\n",
       10},
      {{"call", "alpha", "1", "s16"},
       kResult + kUsage,
       "service: no string supplied for 's16'\n",
       10},
      {{"call", "alpha", "1", "bogus", "i32", "5"},
       kResult + kUsage,
       "service: unknown option bogus\n",
       10},
      {{"call", "alpha", "1", "intent", "action=A", "", "i32", "5"},
       kResult + kUsage,
       "service: unknown option \n",
       10},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.Label());
    ProgramResult result = Run(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  // Every failed argument list still made its call with what came before.
  EXPECT_EQ(alpha.calls().size(), 7u);
}

// Names come from whoever registered the service and interface names from
// the service itself: neither may reach the terminal as control codes.
TEST_F(ServiceToolTest, ListShowsOnlyPrintableCharacters) {
  // Names are shown byte by byte, not decoded as UTF-8: the two bytes c3 a9 come out as two
  // escapes. Space (0x20) and tilde (0x7e) are the ends of the range that passes unescaped.
  struct Case {
    const char* label;
    std::string name;
    std::u16string interface;
    std::string line;
  } cases[] = {
      {"escape sequence and bell in the interface", "a",
       u"\x1b]0;title\x07I", "0\ta: [\\u001b]0;title\\u0007I]\n"},
      {"carriage return and delete in the interface", "a", u"ok\rX\x7f",
       "0\ta: [ok\\u000dX\\u007f]\n"},
      {"tab and newline in the interface", "a", u"I\tJ\nK",
       "0\ta: [I\\u0009J\\u000aK]\n"},
      {"printable edges pass", "a", u" ~", "0\ta: [ ~]\n"},
      {"escape sequence in the registry name", "e\x1b[2J", u"I",
       "0\te\\u001b[2J: [I]\n"},
      {"bytes above 0x7e in the registry name", "caf\xc3\xa9", u"I",
       "0\tcaf\\u00c3\\u00a9: [I]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Lives for one round only, so each listing finds exactly one service and the name "a" can be
    // registered again.
    RecordingService service(c.name, c.interface);
    ProgramResult result = Run({"list"});
    EXPECT_EQ(result.out, "Found 1 services:\n" + c.line);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(ServiceToolTest, ServicesThatNeverAnswerAreReportedNotWaitedFor) {
  // The limit is in milliseconds and is set before the tool starts, so that the child inherits it.
  base::ScopedEnvironmentVariableOverride time_limit(
      "BINDER_STANDIN_TIMEOUT_MS", "200");
  const std::string registry = dir_.GetPath().value();
  RecordingService alpha("alpha", u"IAlpha");
  SilentService silent(registry, "silent", /*queue_full=*/false);
  SilentService full(registry, "full", /*queue_full=*/true);
  StalledService stalled("stalled");
  auto release_all = [&] {
    silent.Release();
    full.Release();
    stalled.Release();
  };
  // `list` goes on past a silent service and still exits with 0, while `call` exits with 10 and
  // prints no result. `check` finds both silent services because it sends them no interface query.
  // The stalled service is listed without complaint, as only its calls hang.
  const CommandCase cases[] = {
      {{"list"},
       "Found 4 services:\n"
       "0\talpha: [IAlpha]\n"
       "1\tfull: []\n"
       "2\tsilent: []\n"
       "3\tstalled: [IStalled]\n",
       "service: Service full is not answering\n"
       "service: Service silent is not answering\n",
       0},
      {{"check", "full"}, "Service full: found\n", "", 0},
      {{"check", "silent"}, "Service silent: found\n", "", 0},
      {{"call", "silent", "1"},
       "",
       "service: Service silent is not answering\n",
       10},
      {{"call", "full", "1"}, "", "service: Service full is not answering\n", 10},
      {{"call", "stalled", "1", "i32", "5"},
       "",
       "service: Service stalled is not answering\n",
       10},
      {{"call", "alpha", "1"}, kResult, "", 0},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.Label());
    // A tool that waits for ever is let go after a while, and fails.
    auto running = std::async(std::launch::async, [&] { return Run(c.args); });
    if (running.wait_for(std::chrono::seconds(20)) !=
        std::future_status::ready) {
      ADD_FAILURE() << "still waiting after 20 s";
      // Without this the get() below would wait on the stuck tool for ever.
      release_all();
    }
    ProgramResult result = running.get();
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
}

TEST_F(ServiceToolTest, ServiceHangingUpMidCallDoesNotEndTheTool) {
  HangUpService service(dir_.GetPath().value(), "hangup");
  // More than the connection holds, so that the tool is still writing when
  // the service hangs up.
  const std::string big(120000, 'x');
  // Each string is 240,000 bytes as UTF-16, 720,000 for the three. A single word of 120,000
  // characters still fits Linux's limit of 131,072 bytes for one argument.
  ProgramResult result =
      Run({"call", "hangup", "1", "s16", big, "s16", big, "s16", big});
  // The broken call is not a timeout, so the tool prints the reply it has, an empty parcel, and
  // exits with 0.
  EXPECT_EQ(result.out, "Result: Parcel()\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ServiceToolTest, UnknownOptionGetsGetoptsComplaintAndUsage) {
  ProgramResult result = Run({"-x", "list"});
  EXPECT_EQ(result.out, kUsage);
  // getopt writes this complaint itself and starts it with the program's path, so only the fixed
  // part is looked for. The tool takes the '?' it returns as a request for usage, which leaves the
  // status at 0.
  EXPECT_NE(result.err.find("invalid option -- 'x'"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.status, 0);
}

TEST_F(ServiceToolTest, NoServiceManager) {
  // The old override ends before the new one begins; ending later, it would put back the earlier
  // value over the new one.
  registry_.reset();
  registry_.emplace("BINDER_STANDIN_DIR",
                    dir_.GetPath().value() + "/does-not-exist");
  ProgramResult result = Run({"list"});
  // The manager is looked up before the arguments are read, so not even the usage is printed.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "service: Unable to get default service manager!\n");
  EXPECT_EQ(result.status, 20);
}

TEST_F(ServiceToolTest, CallArgumentsReachTheService) {
  RecordingService alpha("alpha", u"IAlpha");
  const std::u16string token = u"IAlpha";
  struct Case {
    std::vector<std::string> args;
    std::function<void(Parcel*)> write;
    uint32_t code;
  } cases[] = {
      {{"7", "i32", "-5", "i64", "-9000000000", "f", "1.5", "d", "2.25", "s16",
        "hi", "null"},
       [](Parcel* p) {
         p->writeInt32(-5);
         p->writeInt64(-9000000000);
         p->writeFloat(1.5f);
         p->writeDouble(2.25);
         p->writeString16(u"hi");
         p->writeStrongBinder(nullptr);
       },
       7},
      // Non-numeric text reads as 0; out-of-range values are held.
      {{"x", "i32", "many", "i32", "99999999999", "f", "1e300"},
       [](Parcel* p) {
         p->writeInt32(0);
         p->writeInt32(INT32_MAX);
         // 1e300 is a finite double above FLT_MAX, which ReadFloat turns into infinity.
         p->writeFloat(INFINITY);
       },
       0},
      {{"1", "intent", "action=A", "launchFlags"},
       [](Parcel* p) {
         // The strings and numbers of an intent go out in a fixed order: action, data, type,
         // flags, component, categories, extras. An absent string is written as -1, and
         // "launchFlags" without a value gives 0.
         p->writeString16(u"A");
         p->writeInt32(-1);
         p->writeInt32(-1);
         p->writeInt32(0);
         p->writeInt32(-1);
         p->writeInt32(0);
         p->writeInt32(-1);
       },
       1},
      {{"2", "intent", "data=content://x", "type=t", "component=c/.C",
        "launchFlags=16", "categories=a,b", "i32", "5"},
       [](Parcel* p) {
         p->writeInt32(-1);
         p->writeString16(u"content://x");
         p->writeString16(u"t");
         // The flags precede the component here although the words came the other way round.
         p->writeInt32(16);
         p->writeString16(u"c/.C");
         p->writeInt32(0);
         // No 5 follows: the intent takes every later word that has a key, so "i32" and "5" are
         // swallowed as unknown keys.
         p->writeInt32(-1);
       },
       2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"call", "alpha"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult result = Run(args);
    EXPECT_EQ(result.out, kResult);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    Parcel expected;
    // The tool puts the interface name it was told ahead of the arguments, so the expected parcel
    // starts with it too.
    expected.writeInterfaceToken(token);
    c.write(&expected);
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(alpha.calls().empty());
    // One service records all rows, so the last entry is the call this run made.
    EXPECT_EQ(alpha.calls().back().first, c.code);
    EXPECT_EQ(alpha.calls().back().second, expected) << c.args[0];
  }
}

}  // namespace
}  // namespace ondrel::maintenance
