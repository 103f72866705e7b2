#include "platform/io/file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
