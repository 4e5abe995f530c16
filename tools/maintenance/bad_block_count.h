// Counts the bad erase blocks of every raw NAND partition.

#ifndef TOOLS_MAINTENANCE_BAD_BLOCK_COUNT_H_
#define TOOLS_MAINTENANCE_BAD_BLOCK_COUNT_H_

#include <stdint.h>
#include <stdio.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

namespace ondrel::maintenance {

// Error-correction statistics of a flash partition, as its driver reports
// them.
struct EccStats {
  uint32_t corrected;
  uint32_t failed;
  uint32_t bad_blocks;
  uint32_t bbt_blocks;
};
static_assert(sizeof(EccStats) == 16);

inline constexpr unsigned long kEccGetStats = _IOR('M', 18, EccStats);
static_assert(kEccGetStats == 0x80104d12);

struct MtdPartition {
  std::string device;  // "mtd0"
  int32_t size = 0;
  int32_t erase_size = 0;
  std::string name;
};

// Reads the statistics of the open partition |fd|; 0, or -1 with errno set.
// The driver is reached only through this, so tests can play it.
using EccStatsFunction = int (*)(int fd, EccStats* stats);
int GetEccStats(int fd, EccStats* stats);

// Parses the partition table text; logs the first fault and returns false.
bool ParseMtdTable(const std::string& content,
                   std::vector<MtdPartition>* partitions);

// Reads |table_path|, prints the bad-block table to |out| and returns the
// exit status: 0 when every count was obtained, 1 otherwise. Device nodes
// are |device_dir| + the device name.
int PrintBadBlockCounts(const std::string& table_path,
                        const std::string& device_dir,
                        EccStatsFunction get_stats, FILE* out);

}  // namespace ondrel::maintenance

#endif  // TOOLS_MAINTENANCE_BAD_BLOCK_COUNT_H_
