// nand_badblocks: prints how many erase blocks each raw NAND partition has
// marked bad. Takes no arguments.

#include <stdio.h>

#include "tools/maintenance/bad_block_count.h"

int main() {
  return ondrel::maintenance::PrintBadBlockCounts(
      "/proc/mtd", "/dev/mtd/", &ondrel::maintenance::GetEccStats, stdout);
}
