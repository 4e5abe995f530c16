// Test main of mojo_unittests: also the entry of the child processes that
// the cross-process tests start.
#include <gtest/gtest.h>

#include "mojo/core/embedder/embedder.h"
#include "mojo/test/child_process.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  if (mojo::test::MaybeRunChild(argc, argv, &exit_code))
    return exit_code;
  mojo::core::Init();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
