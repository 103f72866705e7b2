#include "platform/io/descriptor_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The size of this process's descriptor table, as the kernel reports it.
long TableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("FDSize:", 0) == 0) return std::strtol(line.c_str() + 7, nullptr, 10);
  }
  return -1;
}

long OpenDescriptors() {
  long n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

rlim_t SoftLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

TEST(DescriptorTableTest, GrowsToTheCountAndLeavesNothingOpen) {
  const long wanted = static_cast<long>(std::min<rlim_t>(SoftLimit(), 3000));
  ASSERT_GT(wanted, TableSize()) << "the table must start smaller than asked for";
  const long open_before = OpenDescriptors();
  tolvex::io::GrowDescriptorTable(static_cast<int>(wanted));
  EXPECT_GE(TableSize(), wanted);
  EXPECT_EQ(OpenDescriptors(), open_before);
}

// Asking past the soft limit still grows the table as far as the limit goes,
// instead of failing outright.
TEST(DescriptorTableTest, ClampsToTheSoftLimit) {
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 300;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
        tolvex::io::GrowDescriptorTable(1000000);
        std::_Exit(TableSize() >= 300 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Two descriptors a connection and 64 to spare; a count too large to multiply
// is taken as the most there can be, and the soft limit still caps it.
TEST(DescriptorTableTest, MakesRoomForEveryConnection) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 8192) {
    GTEST_SKIP() << "the hard limit on open files is below 8192";
  }
  EXPECT_EXIT(
      {
        rlimit raised = limit;
        raised.rlim_cur = 8192;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0) std::_Exit(2);
        tolvex::io::MakeRoomForConnections(2500);
        if (TableSize() < 2500 * 2 + 64) std::_Exit(3);
        tolvex::io::MakeRoomForConnections(static_cast<std::size_t>(-1));
        std::_Exit(TableSize() >= 8192 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
