/*
 * Exercises services built by the factory over a real file in a temporary directory, checking what
 * getters return, what observers hear and what text ends up on disk. The fixture runs file work on
 * the main thread under a mock clock, so a test decides when writes happen, either through Commit
 * or by advancing time. Files that must exist beforehand are written before Create, because Create
 * reads at once unless async is set. One test builds a value store directly to check the ranking
 * of layers.
 */
#include "components/prefs/pref_service.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "base/time/time.h"
#include "base/values.h"
#include "components/prefs/default_pref_layer.h"
#include "components/prefs/pref_change_observer.h"
#include "components/prefs/pref_notifier_impl.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service_factory.h"
#include "components/prefs/pref_value_store.h"
#include "components/prefs/scoped_user_pref_update.h"
#include "gtest/gtest.h"

namespace {

using base::test::TaskEnvironment;

// Advancing the clock by this much must be enough for a scheduled write to reach the file; the
// tests that skip Commit depend on it.
constexpr base::TimeDelta kCommitInterval = base::TimeDelta::FromSeconds(10);

// Keeps the paths in order of arrival with duplicates, so tests can check both the number and the
// order of notifications.
class RecordingPrefObserver : public PrefChangeObserver {
 public:
  void OnPrefChanged(PrefService* service, std::string_view path) override {
    changed.emplace_back(path);
  }
  std::vector<std::string> changed;
};

std::string ReadFile(const base::FilePath& path) {
  std::string contents;
  // The marker tells a file that was never written from one that is empty.
  if (!base::ReadFileToString(path, &contents)) return "<missing>";
  return contents;
}

class PrefServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append(".yarnet.conf");
    // With the main thread's runner doing the file work, running the environment until idle also
    // finishes the writes.
    factory_.SetUserPrefsFile(path_, env_.GetMainThreadTaskRunner());
    // The callback holds a bare pointer to read_statuses_, which works because the services are
    // locals of the tests and go before the fixture does.
    factory_.set_read_error_callback(base::BindRepeating(
        [](std::vector<PrefFileReadStatus>* statuses,
           PrefFileReadStatus status) { statuses->push_back(status); },
        &read_statuses_));
  }

  std::unique_ptr<PrefService> Create(
      base::scoped_refptr<PrefRegistry> registry) {
    return factory_.Create(std::move(registry));
  }

  // Writes pending changes and returns the file.
  std::string Commit(PrefService& prefs) {
    prefs.CommitPendingWrite();
    // The write may still be a queued task after the commit call, so the queue is drained before
    // the file is read.
    env_.RunUntilIdle();
    return ReadFile(path_);
  }

  // Declared first so that it is built before, and destroyed after, the members that use its task
  // runner.
  TaskEnvironment env_{TaskEnvironment::TimeSource::MOCK_TIME};
  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
  PrefServiceFactory factory_;
  std::vector<PrefFileReadStatus> read_statuses_;
};

TEST_F(PrefServiceTest, DefaultsAndUserValuesOfEveryType) {
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterBoolean("b", true);
  registry->RegisterInteger("i", 7);
  registry->RegisterString("s", "dflt");
  registry->RegisterInt64("i64", -5);
  // The largest value, 18446744073709551615, lies beyond the signed range, so a detour through
  // int64_t would show.
  registry->RegisterUint64("u64", std::numeric_limits<uint64_t>::max());
  // The count lies above 2^53, where a double holds only even integers; the odd ending 123 would
  // be lost if the time were stored as a JSON double.
  const base::Time time = base::Time::FromDeltaSinceWindowsEpoch(
      base::TimeDelta::FromMicroseconds(13'000'000'000'000'123));
  registry->RegisterTime("t", time);
  registry->RegisterList("l");
  registry->RegisterDictionary("d");
  auto prefs = Create(registry);

  EXPECT_TRUE(prefs->GetBoolean("b"));
  EXPECT_EQ(7, prefs->GetInteger("i"));
  EXPECT_EQ("dflt", prefs->GetString("s"));
  EXPECT_EQ(-5, prefs->GetInt64("i64"));
  EXPECT_EQ(std::numeric_limits<uint64_t>::max(), prefs->GetUint64("u64"));
  EXPECT_EQ(time, prefs->GetTime("t"));
  ASSERT_TRUE(prefs->GetList("l"));
  EXPECT_TRUE(prefs->GetList("l")->empty());
  ASSERT_TRUE(prefs->GetDictionary("d"));
  // Defaults of the 64-bit kinds are strings, readable as such.
  EXPECT_EQ("18446744073709551615", prefs->GetString("u64"));
  // A time is kept as its microseconds since the Windows epoch, the same number as in the
  // registration above.
  EXPECT_EQ("13000000000000123", prefs->GetString("t"));

  prefs->SetBoolean("b", false);
  prefs->SetInteger("i", -3);
  prefs->SetString("s", "user");
  prefs->SetInt64("i64", -1);
  prefs->SetUint64("u64", 42);
  // A null time is a count of zero; it is stored as "0", as the file text below shows, and reads
  // back as null.
  prefs->SetTime("t", base::Time());
  base::Value::List list;
  list.Append("x");
  prefs->Set("l", base::Value(std::move(list)));

  EXPECT_FALSE(prefs->GetBoolean("b"));
  EXPECT_EQ(-3, prefs->GetInteger("i"));
  EXPECT_EQ("user", prefs->GetString("s"));
  EXPECT_EQ(-1, prefs->GetInt64("i64"));
  EXPECT_EQ(42u, prefs->GetUint64("u64"));
  EXPECT_TRUE(prefs->GetTime("t").is_null());
  EXPECT_EQ(1u, prefs->GetList("l")->size());
  // Keys come out sorted, and "d" is absent because it was only read: defaults never reach the
  // file.
  EXPECT_EQ(R"({"b":false,"i":-3,"i64":"-1","l":["x"],"s":"user","t":"0",)"
            R"("u64":"42"})",
            Commit(*prefs));
}

// The four texts fail in different ways: trailing letters, a leading space, a minus sign for an
// unsigned value, and 9223372036854775808, one more than int64_t can hold. All are strings, so
// they pass the type check and fail only in parsing.
TEST_F(PrefServiceTest, StoredTextThatIsNotANumberReadsAsZero) {
  ASSERT_TRUE(base::WriteFile(
      path_,
      R"({"i64":"12abc","t":" 5","u64":"-1","i64b":"9223372036854775808"})"));
  auto registry = base::MakeRefCounted<PrefRegistry>();
  // The nonzero defaults matter: a result of 0 proves that bad text does not fall back to the
  // default.
  registry->RegisterInt64("i64", 3);
  registry->RegisterInt64("i64b", 3);
  registry->RegisterUint64("u64", 3);
  registry->RegisterTime("t", base::Time::FromDeltaSinceWindowsEpoch(
                                  base::TimeDelta::FromMicroseconds(9)));
  auto prefs = Create(registry);
  EXPECT_EQ(0, prefs->GetInt64("i64"));
  EXPECT_EQ(0, prefs->GetInt64("i64b"));
  EXPECT_EQ(0u, prefs->GetUint64("u64"));
  EXPECT_TRUE(prefs->GetTime("t").is_null());
}

TEST_F(PrefServiceTest, WrongTypeAndUnregisteredAccessIsIgnored) {
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterInteger("i", 5);
  registry->RegisterDictionary("d");
  auto prefs = Create(registry);

  // Reads with the wrong getter, or of unknown paths, give zero values.
  EXPECT_EQ("", prefs->GetString("i"));
  // A nonzero integer is not taken as true.
  EXPECT_FALSE(prefs->GetBoolean("i"));
  EXPECT_EQ(nullptr, prefs->GetList("d"));
  EXPECT_EQ(0, prefs->GetInteger("unknown"));
  EXPECT_EQ(nullptr, prefs->GetDictionary("unknown"));
  EXPECT_TRUE(prefs->GetTime("unknown").is_null());
  EXPECT_EQ(nullptr, prefs->FindPref("unknown"));

  // Captureless lambdas convert to plain function pointers, so each case is one row with a name
  // for the trace.
  struct Write {
    const char* name;
    void (*write)(PrefService&);
  };
  const Write kWrites[] = {
      {"string into integer", [](PrefService& p) { p.SetString("i", "9"); }},
      {"boolean into integer", [](PrefService& p) { p.SetBoolean("i", true); }},
      {"int64 into integer", [](PrefService& p) { p.SetInt64("i", 9); }},
      {"list into dictionary",
       [](PrefService& p) { p.Set("d", base::Value(base::Value::List())); }},
      {"unregistered", [](PrefService& p) { p.SetInteger("unknown", 1); }},
      {"clear unregistered", [](PrefService& p) { p.ClearPref("unknown"); }},
  };
  RecordingPrefObserver observer;
  // Watches "i" so that a refused write that still notified would be caught.
  prefs->AddPrefObserver("i", &observer);
  for (const Write& w : kWrites) {
    SCOPED_TRACE(w.name);
    w.write(*prefs);
    EXPECT_EQ(5, prefs->GetInteger("i"));
    EXPECT_FALSE(prefs->HasNonDefaultValue("i"));
  }
  EXPECT_TRUE(observer.changed.empty());
  // Even an explicit commit creates no file, so none of the refused writes left anything to save.
  EXPECT_EQ("<missing>", Commit(*prefs));
  prefs->RemovePrefObserver("i", &observer);
}

TEST_F(PrefServiceTest, StoredValueOfWrongTypeShowsTheDefault) {
  ASSERT_TRUE(base::WriteFile(path_, R"({"s":12345})"));
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterString("s", "dflt");
  auto prefs = Create(registry);

  std::vector<std::string> lines;
  std::string value;
  {
    // The capture covers only the read, so the single line expected below must come from
    // GetString.
    base::test::ScopedLogCapture log;
    value = prefs->GetString("s");
    lines = log.messages();
  }

  EXPECT_EQ("dflt", value);
  ASSERT_EQ(1u, lines.size());
  // Store 4 in the message is the user layer, the only one here that holds a number for "s".
  EXPECT_EQ("Expected type for s is string but got integer in store 4",
            lines[0]);
  // The stored value is kept.
  prefs->SetBoolean("unrelated", true);
  // The write to "unrelated" is ignored as unregistered, and the mistyped number is neither
  // replaced by the default nor removed.
  EXPECT_EQ(R"({"s":12345})", Commit(*prefs));
}

TEST_F(PrefServiceTest, ObserversLeftAtShutdownAreNamed) {
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterString("a.b", "");
  auto prefs = Create(registry);
  RecordingPrefObserver observer;
  prefs->AddPrefObserver("a.b", &observer);
  // The synchronous load ended inside Create, so this callback is not run and is still waiting at
  // shutdown.
  prefs->AddPrefInitObserver(base::BindOnce([](bool) {}));

  std::vector<std::string> lines;
  {
    base::test::ScopedLogCapture log;
    // Destroyed inside the capture because the messages come from tearing the service down.
    prefs.reset();
    lines = log.messages();
  }
  EXPECT_EQ(
      (std::vector<std::string>{"Pref observer for a.b found at shutdown.",
                                "Init observer found at shutdown."}),
      lines);
}

TEST_F(PrefServiceTest, ClearAndHasNonDefaultValue) {
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterString("a.b", "dflt");
  auto prefs = Create(registry);
  EXPECT_FALSE(prefs->HasNonDefaultValue("a.b"));
  EXPECT_TRUE(prefs->FindPref("a.b")->IsDefaultValue());

  prefs->SetString("a.b", "dflt");  // Equal to the default still counts.
  EXPECT_TRUE(prefs->HasNonDefaultValue("a.b"));
  EXPECT_FALSE(prefs->FindPref("a.b")->IsDefaultValue());
  // A dot in a path separates levels, so "a.b" is saved as a dictionary inside a dictionary.
  EXPECT_EQ(R"({"a":{"b":"dflt"}})", Commit(*prefs));

  prefs->ClearPref("a.b");
  EXPECT_FALSE(prefs->HasNonDefaultValue("a.b"));
  EXPECT_EQ("dflt", prefs->GetString("a.b"));
  // Clearing the last entry also removes the emptied parent; otherwise the file would hold
  // {"a":{}}.
  EXPECT_EQ("{}", Commit(*prefs));
  EXPECT_FALSE(prefs->HasNonDefaultValue("unknown"));
}

TEST_F(PrefServiceTest, MutableContainersAndNotification) {
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterDictionary("d");
  registry->RegisterList("l");
  auto prefs = Create(registry);
  RecordingPrefObserver observer;
  prefs->AddPrefObserver("d", &observer);
  prefs->AddPrefObserver("l", &observer);

  // The wrong kind, or an unknown path, gives nothing.
  EXPECT_EQ(nullptr, prefs->GetMutableUserPref("l", base::Value::Type::DICT));
  EXPECT_EQ(nullptr,
            prefs->GetMutableUserPref("unknown", base::Value::Type::LIST));

  // A copy of the default is stored silently, and a write scheduled.
  base::Value* dict = prefs->GetMutableUserPref("d", base::Value::Type::DICT);
  ASSERT_TRUE(dict);
  EXPECT_TRUE(observer.changed.empty());
  EXPECT_TRUE(prefs->HasNonDefaultValue("d"));
  // No notification has been sent yet, so the empty dictionary in the file comes from the silent
  // store alone.
  env_.FastForwardBy(kCommitInterval);
  EXPECT_EQ(R"({"d":{}})", ReadFile(path_));

  // The edit goes straight into the stored value, and the observer hears nothing until
  // NotifyUserPrefChanged is called.
  dict->GetDict().Set("k", 1);
  prefs->NotifyUserPrefChanged("d");
  EXPECT_EQ(std::vector<std::string>{"d"}, observer.changed);
  EXPECT_EQ(1, prefs->GetDictionary("d")->FindInt("k"));
  // The same stored value is handed out again.
  EXPECT_EQ(dict, prefs->GetMutableUserPref("d", base::Value::Type::DICT));

  base::Value* list = prefs->GetMutableUserPref("l", base::Value::Type::LIST);
  ASSERT_TRUE(list);
  list->GetList().Append("x");
  prefs->NotifyUserPrefChanged("l");
  EXPECT_EQ((std::vector<std::string>{"d", "l"}), observer.changed);
  // One commit saves both containers, including the entries added after the silent stores.
  EXPECT_EQ(R"({"d":{"k":1},"l":["x"]})", Commit(*prefs));
  prefs->RemovePrefObserver("d", &observer);
  prefs->RemovePrefObserver("l", &observer);
}

// Both registries know "shared" but only the first knows "a_only", so the test can tell sharing of
// values from visibility of preferences.
TEST_F(PrefServiceTest, ServicesShareOneStoreButOnlyTheirOwnPrefs) {
  auto registry_a = base::MakeRefCounted<PrefRegistry>();
  registry_a->RegisterString("shared", "");
  registry_a->RegisterString("a_only", "");
  auto registry_b = base::MakeRefCounted<PrefRegistry>();
  registry_b->RegisterString("shared", "");
  auto prefs_a = Create(registry_a);
  auto prefs_b = Create(registry_b);

  RecordingPrefObserver observer_a;
  RecordingPrefObserver observer_b;
  prefs_a->AddPrefObserver("shared", &observer_a);
  prefs_b->AddPrefObserver("shared", &observer_b);
  // Observing a path that b has not registered is allowed, but the change to "a_only" below never
  // arrives.
  prefs_b->AddPrefObserver("a_only", &observer_b);

  prefs_a->SetString("shared", "from a");
  EXPECT_EQ("from a", prefs_b->GetString("shared"));
  prefs_b->SetString("shared", "from b");
  EXPECT_EQ("from b", prefs_a->GetString("shared"));
  prefs_a->SetString("a_only", "x");
  EXPECT_EQ("", prefs_b->GetString("a_only"));
  prefs_b->SetString("a_only", "y");  // Unknown to b: ignored.
  EXPECT_EQ("x", prefs_a->GetString("a_only"));

  // Each observer hears both writes, its own service's and the other's, because the notice comes
  // from the shared store.
  EXPECT_EQ((std::vector<std::string>{"shared", "shared"}), observer_a.changed);
  EXPECT_EQ((std::vector<std::string>{"shared", "shared"}), observer_b.changed);
  // The file was read once: the second service only got the status.
  EXPECT_EQ((std::vector<PrefFileReadStatus>{kNoFile, kNoFile}),
            read_statuses_);

  // Destroying one service leaves the other working.
  prefs_b->RemovePrefObserver("shared", &observer_b);
  prefs_b->RemovePrefObserver("a_only", &observer_b);
  // The observers are removed first, since any left would be logged as found at shutdown.
  prefs_b.reset();
  prefs_a->SetString("shared", "again");
  // The store outlives b and still holds "a_only", so both values are saved.
  EXPECT_EQ(R"({"a_only":"x","shared":"again"})", Commit(*prefs_a));
  prefs_a->RemovePrefObserver("shared", &observer_a);
}

TEST_F(PrefServiceTest, RegistrationFlagsAndLossyWrites) {
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterInteger("lossy", 0, PrefRegistry::kLossyPrefFlag);
  // 512 is a bit with no effect on writing, to show that flags are kept as given and only the
  // lossy one changes the write.
  registry->RegisterString("marked", "", 512);
  registry->RegisterBoolean("plain", false);
  EXPECT_EQ(PrefRegistry::kLossyPrefFlag,
            registry->GetRegistrationFlags("lossy"));
  EXPECT_EQ(512u, registry->GetRegistrationFlags("marked"));
  EXPECT_EQ(0u, registry->GetRegistrationFlags("plain"));
  EXPECT_EQ(0u, registry->GetRegistrationFlags("unknown"));

  auto prefs = Create(registry);
  prefs->SetInteger("lossy", 1);
  // Twice the interval passes without a file, so a lossy write schedules no save of its own.
  env_.FastForwardBy(kCommitInterval * 2);
  EXPECT_EQ("<missing>", ReadFile(path_));
  prefs->SetString("marked", "m");  // Other bits write as usual.
  env_.FastForwardBy(kCommitInterval);
  // The ordinary write saves the whole store, and the waiting lossy value goes out with it.
  EXPECT_EQ(R"({"lossy":1,"marked":"m"})", ReadFile(path_));
}

TEST_F(PrefServiceTest, ReadStatusReachesEveryService) {
  // Valid JSON, but an array where a dictionary of preferences is needed, hence kJsonType rather
  // than a parse error.
  ASSERT_TRUE(base::WriteFile(path_, "[1]"));
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterInteger("i", 1);
  auto first = Create(registry);
  auto second = Create(registry);
  EXPECT_EQ((std::vector<PrefFileReadStatus>{kJsonType, kJsonType}),
            read_statuses_);
  // Read-only: the values work in memory, the file keeps its array.
  first->SetInteger("i", 2);
  // The second service sees the value in the shared memory although nothing can be saved.
  EXPECT_EQ(2, second->GetInteger("i"));
  EXPECT_EQ("[1]", Commit(*first));
}

TEST_F(PrefServiceTest, InitObserversRunOnceWithTheOutcome) {
  // Must precede Create, which hands the setting to the service.
  factory_.set_async(true);
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterInteger("i", 1);
  auto prefs = Create(registry);
  std::vector<bool> outcomes;
  prefs->AddPrefInitObserver(base::BindOnce(
      [](std::vector<bool>* outcomes, bool ok) { outcomes->push_back(ok); },
      &outcomes));
  // Loading is still a queued task at this point, which is what lets an observer added after
  // Create hear the outcome.
  EXPECT_TRUE(outcomes.empty());
  env_.RunUntilIdle();
  // A missing file counts as a successful load: the observer gets true while the status says
  // kNoFile.
  EXPECT_EQ(std::vector<bool>{true}, outcomes);
  EXPECT_EQ(std::vector<PrefFileReadStatus>{kNoFile}, read_statuses_);
}

// The layers rank managed over user over defaults.
TEST(PrefValueStoreTest, StrongestLayerWins) {
  TaskEnvironment env;
  // Simple in-memory layers take the managed and user places, so no file is involved.
  auto managed = base::MakeRefCounted<DefaultPrefLayer>();
  auto user = base::MakeRefCounted<DefaultPrefLayer>();
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterString("a", "default");
  registry->RegisterString("b", "default");
  registry->RegisterString("c", "default");
  managed->SetDefaultValue("a", base::Value("managed"));
  user->SetDefaultValue("a", base::Value("user"));
  user->SetDefaultValue("b", base::Value("user"));

  // Declared before the store, which keeps a bare pointer to it, so that it is destroyed after the
  // store.
  PrefNotifierImpl notifier;
  PrefValueStore store(managed, nullptr, nullptr, nullptr, user, nullptr,
                       registry->defaults(), &notifier);
  // "a" is held by three layers, "b" by two and "c" by the defaults alone, so each row has a
  // different winner. Only the managed value keeps the user from changing the preference.
  const struct {
    const char* path;
    const char* value;
    PrefValueStore::PrefLayerType controller;
    bool user_modifiable;
  } kCases[] = {
      {"a", "managed", PrefValueStore::MANAGED_STORE, false},
      {"b", "user", PrefValueStore::USER_STORE, true},
      {"c", "default", PrefValueStore::DEFAULT_STORE, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const base::Value* value = nullptr;
    ASSERT_TRUE(store.GetValue(c.path, base::Value::Type::STRING, &value));
    EXPECT_EQ(c.value, value->GetString());
    EXPECT_EQ(c.controller, store.ControllingLayer(c.path));
    EXPECT_EQ(c.user_modifiable, store.PrefValueUserModifiable(c.path));
  }
  // A path held by no layer has no controlling layer, yet counts as modifiable because nothing
  // stronger than the user layer stands in the way.
  EXPECT_EQ(PrefValueStore::INVALID_STORE, store.ControllingLayer("none"));
  EXPECT_TRUE(store.PrefValueUserModifiable("none"));
}

}  // namespace

namespace {

// An update takes the stored value on Get and notifies when its scope ends. An update on which Get
// is never called stores nothing and stays silent.
TEST_F(PrefServiceTest, ScopedUpdatesNotifyOnceWhenTheyTouchedTheValue) {
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterDictionary("d");
  registry->RegisterList("l");
  auto prefs = Create(registry);
  RecordingPrefObserver observer;
  prefs->AddPrefObserver("d", &observer);
  prefs->AddPrefObserver("l", &observer);

  { ScopedListPrefUpdate untouched(prefs.get(), "l"); }
  EXPECT_TRUE(observer.changed.empty());
  EXPECT_FALSE(prefs->HasNonDefaultValue("l"));

  {
    // Two changes within one scope must give a single notice, sent only when the scope closes.
    ScopedListPrefUpdate update(prefs.get(), "l");
    update.Get().Append("a");
    update.Get().Append(2);
    EXPECT_TRUE(observer.changed.empty());
  }
  {
    ScopedDictPrefUpdate update(prefs.get(), "d");
    update.Get().Set("k", "v");
  }
  // Notices follow the order in which the scopes ended, "l" before "d", while the file below lists
  // its keys sorted.
  EXPECT_EQ((std::vector<std::string>{"l", "d"}), observer.changed);
  EXPECT_EQ(R"({"d":{"k":"v"},"l":["a",2]})", Commit(*prefs));
  prefs->RemovePrefObserver("d", &observer);
  prefs->RemovePrefObserver("l", &observer);
}

}  // namespace
