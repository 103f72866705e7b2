/*
 * Checks IsCharDevice against real descriptors: /dev/null counts as a character device, a pipe end
 * and a temporary file do not, and a closed descriptor gives an error instead of false.
 */
#include "platform/io/stdin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace tolvex::io {
namespace {

TEST(IsCharDeviceTest, TellsDevicesFromPipesAndFiles) {
  const int null_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  struct Case {
    const char* name;
    int fd;
    bool want;
  } cases[] = {
      {"/dev/null", null_fd, true},
      {"pipe", p[0], false},
      {"regular file", ::fileno(file), false},
  };
  for (const auto& c : cases) {
    const ErrorOr<bool> r = IsCharDevice(c.fd);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r.value(), c.want) << c.name;
  }
  ::close(null_fd);
  ::close(p[0]);
  ::close(p[1]);
  std::fclose(file);
}

TEST(IsCharDeviceTest, ClosedDescriptorIsAnError) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  ::close(p[1]);
  // p[0] still holds the old number after the close, so the call meets a descriptor that is no
  // longer open and the expected message can name it.
  const ErrorOr<bool> r = IsCharDevice(p[0]);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "stat /dev/fd/" + std::to_string(p[0]) + ": bad file descriptor");
}

}  // namespace
}  // namespace tolvex::io
