// nand_badblocks: prints how many erase blocks each raw NAND partition has
// marked bad. Takes no arguments and refuses any.

#include <stdio.h>

#include "tools/maintenance/bad_block_count.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    fprintf(stderr, "usage: nand_badblocks (takes no arguments)\n");
    return 2;
  }
  return ondrel::maintenance::PrintBadBlockCounts(
      "/proc/mtd", "/dev/mtd/", &ondrel::maintenance::GetEccStats, stdout);
}
