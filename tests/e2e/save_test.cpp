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

// A symbolic link in a world-writable sticky folder is followed only when it belongs to this user
// or to the folder's owner, at the end of the path or on the way; otherwise the save is refused
// before anything is opened, and the results stay on standard output alone.
TEST_F(SaveTargetTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only the super-user can hand a link to another user";
  constexpr uid_t kOther = 65534;
  struct Case {
    std::string name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool through_folder;  // the link names a folder on the way, not the file
    bool refused;
  } cases[] = {
      {"another user's link in a shared folder", 01777, 0, kOther, false, true},
      {"another user's link to a folder on the way", 01777, 0, kOther, true, true},
      {"own link in a shared folder", 01777, 0, 0, false, false},
      {"the folder owner's link", 01777, kOther, kOther, false, false},
      {"another user's link in a folder without the sticky bit", 0777, 0, kOther, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = "shared" + std::to_string(++n);
    const std::string secret = "secret" + std::to_string(n);
    ASSERT_EQ(mkdir(At(folder).c_str(), 0755), 0);
    ASSERT_EQ(chmod(At(folder).c_str(), c.folder_mode), 0);
    ASSERT_EQ(chown(At(folder).c_str(), c.folder_owner, c.folder_owner), 0);
    home_.Write(secret + "/r.json", "root only");
    ASSERT_EQ(chmod(At(secret + "/r.json").c_str(), 0600), 0);
    const std::string link = folder + "/link";
    std::filesystem::create_symlink(c.through_folder ? At(secret) : At(secret + "/r.json"),
                                    At(link));
    ASSERT_EQ(lchown(At(link).c_str(), c.link_owner, c.link_owner), 0);
    const std::string path = c.through_folder ? link + "/r.json" : link;

    e2e::RunOptions opts;
    opts.args = {"call-all", "-u", gateway_->url(), "-m", "hi", "--json", "--save", path};
    opts.env.push_back({"TOLVEX_API_KEY", "test-key"});
    const e2e::RunResult r = e2e::Run(opts, home_.path());
    EXPECT_EQ(r.status, 0) << c.name;
    const std::string printed = PrintedJson(r.out);
    EXPECT_EQ(json::parse(printed, nullptr, false).size(), 2u) << c.name << r.out;
    if (c.refused) {
      const std::string cause = "open " + path + ": permission denied (symbolic link " + link +
                                " belongs to another user in a shared folder)";
      EXPECT_EQ(r.err, "警告: 结果将无法保存: " + cause + "\n") << c.name;
      EXPECT_TRUE(r.out.ends_with("]\n保存结果失败: " + cause + "\n")) << c.name << r.out;
      EXPECT_EQ(e2e::ReadFile(At(secret + "/r.json")), "root only") << c.name;
    } else {
      EXPECT_EQ(r.err, "") << c.name;
      EXPECT_TRUE(r.out.ends_with("\n✓ 结果已保存到: " + path + "\n")) << c.name << r.out;
      EXPECT_EQ(e2e::ReadFile(At(secret + "/r.json")) + "\n", printed) << c.name;
    }
  }
}

}  // namespace
