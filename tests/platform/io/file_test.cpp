#include "platform/io/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/sys_error.h"

namespace tolvex::io {
namespace {

// A fresh temporary folder that the test works in (it becomes the current
// folder) and that is removed afterwards.
class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tolvex-file-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    saved_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(saved_umask_);
    EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Names in a folder, without "." and "..", sorted.
  static std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static unsigned Mode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  std::string dir_, saved_cwd_;
  mode_t saved_umask_ = 022;
};

TEST_F(WriteFileTest, CreatesTheFileWith0644UnderTheUmask) {
  const std::string data = "[\n  {\n    \"model\": \"通义\"\n  }\n]";
  ASSERT_TRUE(WriteFile("results.json", data).ok());
  EXPECT_EQ(Slurp("results.json"), data);
  EXPECT_EQ(Mode("results.json"), 0644u);
  EXPECT_EQ(List("."), (std::vector<std::string>{"results.json"})) << "no temporary file left";

  ::umask(077);
  ASSERT_TRUE(WriteFile("private.json", "x").ok());
  EXPECT_EQ(Mode("private.json"), 0600u);
}

TEST_F(WriteFileTest, ReplacesAnExistingFileWhole) {
  ASSERT_TRUE(WriteFile("out.json", std::string(10'000, 'o')).ok());
  ASSERT_EQ(::chmod("out.json", 0640), 0);
  ASSERT_TRUE(WriteFile("out.json", "short").ok());
  EXPECT_EQ(Slurp("out.json"), "short");
  EXPECT_EQ(Mode("out.json"), 0640u) << "an existing file keeps its bits";
  ASSERT_TRUE(WriteFile("out.json", "").ok());
  EXPECT_EQ(Slurp("out.json"), "");
  EXPECT_EQ(List("."), (std::vector<std::string>{"out.json"}));
}

TEST_F(WriteFileTest, WritesIntoSubfoldersAndAbsolutePaths) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  ASSERT_TRUE(WriteFile("sub/r.json", "rel").ok());
  ASSERT_TRUE(WriteFile(dir_ + "/abs.json", "abs").ok());
  EXPECT_EQ(Slurp("sub/r.json"), "rel");
  EXPECT_EQ(Slurp("abs.json"), "abs");
  EXPECT_EQ(List("sub"), (std::vector<std::string>{"r.json"}));
}

TEST_F(WriteFileTest, FollowsASymbolicLink) {
  ASSERT_TRUE(WriteFile("real.json", "old").ok());
  ASSERT_EQ(::symlink("real.json", "link.json"), 0);
  ASSERT_TRUE(WriteFile("link.json", "new").ok());
  struct stat st;
  ASSERT_EQ(::lstat("link.json", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(Slurp("real.json"), "new");
}

TEST_F(WriteFileTest, FailuresNameTheOperationAndThePathAsGiven) {
  ASSERT_EQ(::mkdir("adir", 0755), 0);
  ASSERT_TRUE(WriteFile("plain", "x").ok());
  struct Case {
    std::string path, want;
  } cases[] = {
      {"missing/dir/out.json", "open missing/dir/out.json: no such file or directory"},
      {"adir", "open adir: is a directory"},
      {"plain/out.json", "open plain/out.json: not a directory"},
      {"", "open : no such file or directory"},
  };
  for (const auto& c : cases) {
    const Error err = WriteFile(c.path, "data");
    EXPECT_FALSE(err.ok()) << c.path;
    EXPECT_EQ(err.message(), c.want) << c.path;
  }
  EXPECT_EQ(List("."), (std::vector<std::string>{"adir", "plain"})) << "nothing left behind";
  EXPECT_EQ(List("adir"), std::vector<std::string>{});
  EXPECT_EQ(Slurp("plain"), "x");
}

// A write that fails halfway (here: the file-size limit) leaves the old
// content in place and no temporary file behind.
TEST_F(WriteFileTest, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(WriteFile("out.json", "old content").ok());
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string msg = WriteFile("out.json", std::string(100'000, 'n')).message();
    (void)!::write(p[1], msg.data(), msg.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string msg;
  char buf[256];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) msg.append(buf, n);
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(msg, "write out.json: file too large");
  EXPECT_EQ(Slurp("out.json"), "old content");
  EXPECT_EQ(List("."), (std::vector<std::string>{"out.json"}));
}

TEST_F(WriteFileTest, ReadOnlyFolderIsAPermissionError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the super-user";
  ASSERT_EQ(::mkdir("ro", 0555), 0);
  EXPECT_EQ(WriteFile("ro/out.json", "x").message(), "open ro/out.json: permission denied");
  EXPECT_EQ(List("ro"), std::vector<std::string>{});
}

// The node's identity: what it is, which inode, how many links, whose.
struct Node {
  mode_t type = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const Node&) const = default;
};

Node NodeAt(const std::string& path, bool follow = true) {
  struct stat st;
  Node n;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return n;
  return {static_cast<mode_t>(st.st_mode & S_IFMT), st.st_ino, st.st_nlink, st.st_uid, st.st_gid};
}

// Reads a FIFO on a thread of its own until every writer has closed it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : thread_([this, path] {
          const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
          char buf[4096];
          for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got_.append(buf, n);
          if (fd >= 0) ::close(fd);
        }) {}
  // Everything read, once the writer has closed the FIFO.
  std::string Join() {
    thread_.join();
    return got_;
  }

 private:
  std::string got_;
  std::thread thread_;
};

// What is not a single-link file of ours is written in place: the node stays
// what it was, and a symbolic link to it stays a link.
TEST_F(WriteFileTest, NodesAndSharedFilesAreWrittenInPlace) {
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  ASSERT_TRUE(WriteFile("shared", "old").ok());
  ASSERT_EQ(::link("shared", "second-name"), 0);
  const bool have_null = ::mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::vector<std::string> targets = {"fifo", "shared"};
  if (have_null) targets.push_back("null");
  for (const std::string& target : targets) {
    const std::string link = "link-to-" + target;
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& path : {target, link}) {
      const Node before = NodeAt(target);
      const std::string data = "[\"via " + path + "\"]";
      std::string got;
      if (target == "fifo") {
        FifoReader reader("fifo");
        ASSERT_TRUE(WriteFile(path, data).ok()) << path;
        got = reader.Join();
      } else {
        ASSERT_TRUE(WriteFile(path, data).ok()) << path;
        got = target == "shared" ? Slurp("second-name") : data;
      }
      EXPECT_EQ(got, data) << path;
      EXPECT_EQ(NodeAt(target), before) << path << ": the same node, not a new file";
      EXPECT_EQ(NodeAt(link, false).type, S_IFLNK) << path;
    }
  }
  std::vector<std::string> want = {"fifo", "link-to-fifo", "link-to-shared", "second-name",
                                   "shared"};
  if (have_null)
    want = {"fifo", "link-to-fifo", "link-to-null", "link-to-shared",
            "null", "second-name",  "shared"};
  EXPECT_EQ(List("."), want) << "no temporary file left";
}

TEST_F(WriteFileTest, OwnSingleFileIsReplacedKeepingItsBitsAndGroup) {
  ASSERT_TRUE(WriteFile("own.json", "old").ok());
  ASSERT_EQ(::chmod("own.json", 0600), 0);
  // A group other than the one a new file gets, where the test may set one.
  const bool regrouped = ::geteuid() == 0 && ::chown("own.json", -1, 65534) == 0;
  ASSERT_EQ(::symlink("own.json", "link.json"), 0);
  for (const std::string path : {"own.json", "link.json"}) {
    const Node before = NodeAt("own.json");
    ASSERT_TRUE(WriteFile(path, "new via " + path).ok());
    const Node after = NodeAt("own.json");
    EXPECT_EQ(Slurp("own.json"), "new via " + path);
    EXPECT_NE(after.inode, before.inode) << path << ": replaced by rename";
    EXPECT_EQ(Mode("own.json"), 0600u) << path;
    if (regrouped) {
      EXPECT_EQ(after.group, 65534u) << path;
    }
    EXPECT_EQ(NodeAt("link.json", false).type, S_IFLNK) << path;
  }
  EXPECT_EQ(List("."), (std::vector<std::string>{"link.json", "own.json"}));
}

TEST_F(WriteFileTest, AnotherUsersFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the super-user can hand a file to another user";
  ASSERT_TRUE(WriteFile("theirs.json", "old").ok());
  ASSERT_EQ(::chown("theirs.json", 65534, 65534), 0);
  const Node before = NodeAt("theirs.json");
  ASSERT_TRUE(WriteFile("theirs.json", "new").ok());
  EXPECT_EQ(NodeAt("theirs.json"), before) << "same inode, owner and group";
  EXPECT_EQ(Slurp("theirs.json"), "new");
}

TEST_F(WriteFileTest, AFolderWithoutRoomForATemporaryFileIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the super-user";
  ASSERT_EQ(::mkdir("ro", 0755), 0);
  ASSERT_TRUE(WriteFile("ro/out.json", "old").ok());
  ASSERT_EQ(::chmod("ro", 0555), 0);
  const Node before = NodeAt("ro/out.json");
  EXPECT_TRUE(WriteFile("ro/out.json", "new").ok());
  EXPECT_EQ(NodeAt("ro/out.json"), before);
  EXPECT_EQ(Slurp("ro/out.json"), "new");
  ::chmod("ro", 0755);
}

TEST_F(WriteFileTest, ADanglingLinkCreatesTheFileItNames) {
  ASSERT_EQ(::symlink("made.json", "link.json"), 0);
  ASSERT_TRUE(WriteFile("link.json", "data").ok());
  EXPECT_EQ(NodeAt("link.json", false).type, S_IFLNK);
  EXPECT_EQ(Slurp("made.json"), "data");
  EXPECT_EQ(Mode("made.json"), 0644u);
}

// A stop signal whose handler ends the process while the temporary file has
// a name: the handler's DiscardUnfinishedWrite leaves the folder as it was.
// Temporary files are named from the start here, so that the signal, sent
// once one is seen, lands while it exists.
TEST_F(WriteFileTest, AStopSignalDuringTheWriteLeavesNoTemporaryFile) {
  ASSERT_TRUE(WriteFile("out.json", "old").ok());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    file_internal::SetUnnamedTemporaries(false);
    ::signal(SIGTERM, [](int) {
      DiscardUnfinishedWrite();
      ::_exit(143);
    });
    const std::string big(64 << 20, 'x');
    for (;;) (void)WriteFile("out.json", big);
  }
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : List(".")) seen = seen || name.rfind(".out.json.tmp", 0) == 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(seen) << "the writer never made a temporary file";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  EXPECT_EQ(List("."), (std::vector<std::string>{"out.json"}));
}

TEST(SysErrorTest, ReasonsAreLowerCase) {
  struct Case {
    int err;
    std::string want;
  } cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {EISDIR, "is a directory"},
      {ENOTDIR, "not a directory"},
      {EPIPE, "broken pipe"},
      {EBADF, "bad file descriptor"},
      {ENOSPC, "no space left on device"},
      {EIO, "input/output error"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrnoText(c.err), c.want) << c.err;
  EXPECT_EQ(SysError("rename", "a b/c", EXDEV).message(),
            "rename a b/c: invalid cross-device link");
}

}  // namespace
}  // namespace tolvex::io
