// Rewrites a preference file as fast as it can until it is killed, for the
// test that kills writers at random moments. After each completed write it
// prints the counter it wrote, one line each, on standard output.
//
//   json_pref_store_kill_writer <file>
//
// Each write stores "counter" and a "payload" of kPayloadSize copies of one
// letter chosen by the counter, so a torn or mixed file is easy to tell.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/values.h"
#include "components/prefs/json_pref_store.h"

namespace {
constexpr size_t kPayloadSize = 32 * 1024;
}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] =
      "usage: json_pref_store_kill_writer FILE\n"
      "Rewrites the preference file FILE until killed (for the kill test).\n";
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  base::SingleThreadTaskExecutor executor;
  auto store = base::MakeRefCounted<JsonPrefStore>(base::FilePath(argv[1]),
                                                   executor.task_runner());
  if (store->ReadPrefs() != kReadOk && store->GetReadStatus() != kNoFile) {
    return 3;  // The previous writer left something unreadable.
  }
  const base::Value* counter_value = nullptr;
  int counter = 0;
  if (store->GetValue("counter", &counter_value) && counter_value->is_int()) {
    counter = counter_value->GetInt();
  }
  for (;;) {
    ++counter;
    store->SetValue("counter", base::Value(counter), 0);
    store->SetValue("payload",
                    base::Value(std::string(kPayloadSize, 'a' + counter % 26)),
                    0);
    base::RunLoop run_loop;
    store->CommitPendingWrite(run_loop.QuitClosure());
    run_loop.Run();
    const std::string line = base::NumberToString(counter) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0) return 4;
  }
}
