// call-all --save against what the path may name: the file or node that the
// path names is written, never replaced by a new regular file, and a link to
// it stays a link; only an own file with one link is replaced whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

using nlohmann::json;

// The JSON text printed by --json, which is the saved text plus a line feed.
std::string PrintedJson(const std::string& out) {
  const std::size_t begin = out.find("\n[\n");
  const std::size_t end = out.rfind("\n]\n");
  if (begin == std::string::npos || end == std::string::npos) return "";
  return out.substr(begin + 1, end + 2 - begin);
}

struct Node {
  mode_t type = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t owner = 0;
  bool operator==(const Node&) const = default;
};

Node NodeAt(const std::string& path, bool follow = true) {
  struct stat st;
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return {};
  return {static_cast<mode_t>(st.st_mode & S_IFMT), st.st_ino, st.st_nlink, st.st_uid};
}

class SaveTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway_ = std::make_unique<e2e::FakeGateway>(std::vector<std::string>{
        "--scenario", e2e::WriteScenario(scenario_dir_, json({{"models", {"m1", "m2"}}}).dump())});
  }
  // call-all --json --save PATH in the test's folder; the status must be 0.
  e2e::RunResult Save(const std::string& path) {
    e2e::RunOptions opts;
    opts.args = {"call-all", "-u", gateway_->url(), "-m", "hi", "--json", "--save", path};
    opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
    opts.timeout_seconds = 20;
    e2e::RunResult r = e2e::Run(opts, home_.path());
    EXPECT_EQ(r.status, 0) << path << r.out << r.err;
    EXPECT_NE(r.out.find("\n✓ 结果已保存到: " + path + "\n"), std::string::npos) << r.out;
    return r;
  }
  std::string At(const std::string& name) const { return home_.path() + "/" + name; }
  // Names in the test's folder that look like temporary files.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(home_.path())) {
      const std::string name = e.path().filename();
      if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  e2e::TempDir scenario_dir_;
  e2e::TempDir home_;
  std::unique_ptr<e2e::FakeGateway> gateway_;
};

TEST_F(SaveTargetTest, AFifoOrALinkToItIsWrittenAndStaysAFifo) {
  ASSERT_EQ(mkfifo(At("results.fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("results.fifo", At("link"));
  for (const std::string path : {"results.fifo", "link"}) {
    std::string got;
    std::thread reader([&] {
      const int fd = open(At("results.fifo").c_str(), O_RDONLY | O_CLOEXEC);
      char buf[4096];
      for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, n);
      if (fd >= 0) close(fd);
    });
    const e2e::RunResult r = Save(path);
    reader.join();
    const std::string printed = PrintedJson(r.out);
    ASSERT_FALSE(printed.empty()) << r.out;
    EXPECT_EQ(got + "\n", printed) << path;
    EXPECT_EQ(NodeAt(At("results.fifo")).type, S_IFIFO) << path;
    EXPECT_EQ(NodeAt(At("link"), false).type, S_IFLNK) << path;
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(SaveTargetTest, ADeviceNodeOrALinkToItStaysTheNode) {
  // A private copy of the null device (major 1, minor 3) in the test's folder.
  if (mknod(At("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod refused: " << std::strerror(errno);
  }
  std::filesystem::create_symlink("null", At("link"));
  const Node before = NodeAt(At("null"));
  for (const std::string path : {"null", "link"}) {
    Save(path);
    EXPECT_EQ(NodeAt(At("null")), before) << path;
    EXPECT_EQ(NodeAt(At("link"), false).type, S_IFLNK) << path;
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(SaveTargetTest, AFileWithTwoNamesKeepsBoth) {
  home_.Write("results.json", "old");
  ASSERT_EQ(link(At("results.json").c_str(), At("other-name.json").c_str()), 0);
  const Node before = NodeAt(At("results.json"));
  const e2e::RunResult r = Save("results.json");
  EXPECT_EQ(NodeAt(At("results.json")), before);
  EXPECT_EQ(e2e::ReadFile(At("other-name.json")) + "\n", PrintedJson(r.out));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(SaveTargetTest, ALinkToAFileStaysALink) {
  home_.Write("results.json", "old");
  std::filesystem::create_symlink("results.json", At("link.json"));
  const e2e::RunResult r = Save("link.json");
  EXPECT_EQ(NodeAt(At("link.json"), false).type, S_IFLNK);
  EXPECT_EQ(e2e::ReadFile(At("results.json")) + "\n", PrintedJson(r.out));
  // A dangling link gets the file it names.
  std::filesystem::create_symlink("made.json", At("dangling.json"));
  const e2e::RunResult made = Save("dangling.json");
  EXPECT_EQ(NodeAt(At("dangling.json"), false).type, S_IFLNK);
  EXPECT_EQ(e2e::ReadFile(At("made.json")) + "\n", PrintedJson(made.out));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(SaveTargetTest, AnotherUsersFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only the super-user can hand a file to another user";
  home_.Write("results.json", "old");
  ASSERT_EQ(chown(At("results.json").c_str(), 65534, 65534), 0);
  const Node before = NodeAt(At("results.json"));
  const e2e::RunResult r = Save("results.json");
  EXPECT_EQ(NodeAt(At("results.json")), before);
  EXPECT_EQ(e2e::ReadFile(At("results.json")) + "\n", PrintedJson(r.out));
}

}  // namespace
