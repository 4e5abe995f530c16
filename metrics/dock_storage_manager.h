// DockStorageManager: the local store of finished usage-metrics logs. Each
// log is kept as one numbered file (prefix + decimal id) holding a
// serialised dock-protocol Metrics message, within a total size budget.
// While uploading, files go to the delegate one at a time, newest first;
// the delegate's owner deletes each acknowledged file through
// RemoveMetricsFileAndUploadNext. Ids only grow within a run, so an
// acknowledgement names the one log it was for.
//
// All state lives on the store's own thread "storage"; public operations
// called elsewhere post themselves there and return at once.
//
// When the budget is short the oldest logs are evicted, each with an ERROR
// (it was answered as stored). So that other processes' events cannot
// crowd the daemon's own logs out while the tablet is away, the store
// tells how much room it leaves them (RoomForOtherProcesses): the
// recorder gives their events in the next log no more than that.

#ifndef METRICS_DOCK_STORAGE_MANAGER_H_
#define METRICS_DOCK_STORAGE_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/memory/weak_ptr.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "protos/dovrel_dock.pb.h"

namespace ondrel {

using DockMetrics =
    ::com::vornels::kestrix::apps::dovrel::dockmanager::interfaces::proto::
        Metrics;

class DockStorageManager {
 public:
  // Every stored file is smaller than this.
  static constexpr size_t kMaxFileSize = 131072;
  // Files registered longer ago than this go first when space is short.
  static constexpr base::TimeDelta kMaxFileAge = base::TimeDelta::FromDays(7);
  static constexpr char kUserAgent[] = "IoT Trevn/3.72.386727";

  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Called on the "storage" thread with one stored log.
    virtual void UploadMetrics(std::unique_ptr<DockMetrics> metrics) = 0;
  };

  // |delegate| is not owned and outlives the store. Starts the thread.
  DockStorageManager(const base::FilePath& directory,
                     const std::string& prefix, uint64_t budget,
                     Delegate* delegate);
  DockStorageManager(const DockStorageManager&) = delete;
  DockStorageManager& operator=(const DockStorageManager&) = delete;
  // Stops the thread (tasks already posted still run), then releases the
  // index.
  virtual ~DockStorageManager();

  // Prepares the directory and registers the files already in it.
  void Initialize();
  virtual void BeginUploadingMetrics();
  virtual void StopUploadingMetrics();
  // Deletes the acknowledged file |id| and hands out the next one.
  virtual void RemoveMetricsFileAndUploadNext(uint64_t id);
  // Stores one compressed log with its hash and signature.
  virtual void SaveMetrics(const std::string& log, const std::string& hash,
                           const std::string& signature);
  void UploadMetricsFromFile(uint64_t id, const base::FilePath& path);

  // The bytes other processes' events may take in the next log: the part
  // of the free room above half the budget, which is kept for logs of the
  // daemon's own. With the tablet away, logs filled by other processes then
  // take at most about half the budget, and the daemon's own keep the rest.
  // Any thread.
  uint64_t RoomForOtherProcesses() const;

  // Runs |done| on the calling sequence once everything posted to the
  // store before it has run.
  void FlushForTesting(base::OnceClosure done);

 private:
  struct MetricsFileInfo {
    base::FilePath path;
    // Allocated 512-byte blocks times 512.
    uint64_t size = 0;
    // The upload pass in which the file was last handed out (0: never).
    uint64_t pass = 0;
    base::TimeTicks registered;
  };
  using Index = std::map<uint64_t, MetricsFileInfo>;

  bool OnStorageThread() const;
  void RegisterFile(const base::FilePath& path);
  void Cleanup(uint64_t bytes_to_free);
  // False when the file could not be deleted (the entry stays).
  bool RemoveFileEntry(Index::iterator entry);
  void UploadNextFile();
  // False when no id is left above the highest one in use or handed out.
  bool GetNextFilePath(base::FilePath* path);
  uint64_t GetFileId(const base::FilePath& path);
  // 10 % of the budget.
  uint64_t DefaultCleanupRequest() const;

  // Keeps |stored_bytes_| in step with |total_size_|.
  void SetTotalSize(uint64_t total);

  const base::FilePath directory_;
  const std::string prefix_;
  uint64_t total_size_ = 0;
  // |total_size_| for other threads.
  std::atomic<uint64_t> stored_bytes_{0};
  const uint64_t budget_;
  uint64_t upload_pass_ = 0;
  Index index_;
  // No id is stored twice in a run: a late acknowledgement of a deleted
  // log must not match a newer, unsent one. Ids below this were used.
  uint64_t lowest_unused_id_ = 0;
  bool ids_exhausted_ = false;
  Delegate* const delegate_;
  bool uploading_ = false;
  base::Thread thread_{"storage"};
  base::WeakPtrFactory<DockStorageManager> weak_factory_{this};
};

}  // namespace ondrel

#endif  // METRICS_DOCK_STORAGE_MANAGER_H_
