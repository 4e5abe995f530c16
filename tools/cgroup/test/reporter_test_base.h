// A cgroup-statsd reporter over a fake cgroup tree, under mock time.

#ifndef TOOLS_CGROUP_TEST_REPORTER_TEST_BASE_H_
#define TOOLS_CGROUP_TEST_REPORTER_TEST_BASE_H_

#include <memory>

#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "tools/cgroup/cgroup_metrics_reporter.h"
#include "tools/cgroup/test/fake_cgroup_tree.h"

namespace ondrel::cgroupstats {

// A client connection to the control socket at |path|; invalid when none
// could be made.
base::ScopedFD ConnectToControlSocket(const base::FilePath& path);

class ReporterTestBase : public testing::Test {
 protected:
  explicit ReporterTestBase(bool combined_roots = false)
      : tree_(combined_roots) {}

  void Start(bool cpu = true, bool memory = true) {
    reporter_ = std::make_unique<CgroupMetricsReporter>();
    ASSERT_TRUE(reporter_->Init(cpu, memory));
    env_.RunUntilIdle();
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  FakeCgroupTree tree_;
  std::unique_ptr<CgroupMetricsReporter> reporter_;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_TEST_REPORTER_TEST_BASE_H_
