// Configuration files that are not what they seem: a FIFO, a device node or
// a folder in the file's place is an unreadable file, and a file larger than
// the store accepts is not read at all. Each is ignored (never waited on)
// and named only under --verbose.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace {

constexpr char kListMissingKey[] =
    "错误: 未设置 API Key，请使用 --api-key 或环境变量 TOLVEX_API_KEY\n";

e2e::RunResult RunCli(const std::string& home, std::vector<std::string> args) {
  e2e::RunOptions opts;
  opts.args = std::move(args);
  opts.timeout_seconds = 20;  // a wait on a FIFO shows as a kill after this
  return e2e::Run(opts, home);
}

// The nodes of this kind that the test could make in dir, by name.
std::vector<std::string> MakeNodes(const e2e::TempDir& dir, const std::string& name) {
  std::vector<std::string> made;
  const std::string fifo = dir.path() + "/fifo-" + name;
  if (mkfifo(fifo.c_str(), 0644) == 0) made.push_back(fifo);
  // A private zero device (major 1, minor 5): endless if it were read.
  const std::string zero = dir.path() + "/zero-" + name;
  if (mknod(zero.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0) made.push_back(zero);
  const std::string folder = dir.path() + "/dir-" + name;
  std::filesystem::create_directory(folder);
  made.push_back(folder);
  return made;
}

TEST(ConfigNodeTest, ANodeNamedByConfigIsIgnored) {
  e2e::TempDir dir;
  for (const std::string& node : MakeNodes(dir, "c.yaml")) {
    const std::string link = node + "-link.yaml";
    std::filesystem::create_symlink(node, link);
    for (const std::string& path : {node, link}) {
      const e2e::RunResult r = RunCli(dir.path(), {"list", "-v", "--config", path});
      EXPECT_EQ(r.status, 1) << path;
      EXPECT_EQ(r.out, kListMissingKey) << path;
      EXPECT_EQ(r.err, "未使用配置文件: read " + path + ": not a regular file\n") << path;
    }
  }
}

TEST(ConfigNodeTest, ANodeInTheHomeFolderIsIgnoredByEveryCommand) {
  e2e::TempDir source;
  for (const std::string& node : MakeNodes(source, "x")) {
    if (std::filesystem::is_directory(node)) continue;  // a folder is skipped by the search
    e2e::TempDir home;
    std::filesystem::rename(node, home.path() + "/.tolvex-cli.yaml");
    const e2e::RunResult list = RunCli(home.path(), {"list", "-v"});
    EXPECT_EQ(list.status, 1) << node;
    EXPECT_EQ(list.out, kListMissingKey) << node;
    EXPECT_EQ(list.err,
              "未使用配置文件: read " + home.path() + "/.tolvex-cli.yaml: not a regular file\n")
        << node;
    // As a shell's start-up file runs it.
    const e2e::RunResult completion = RunCli(home.path(), {"completion", "bash"});
    EXPECT_EQ(completion.status, 0) << node;
    EXPECT_NE(completion.out.find("bash completion"), std::string::npos) << node;
  }
}

TEST(ConfigNodeTest, AFileOverOneMebibyteIsIgnoredLikeABrokenOne) {
  e2e::TempDir home;
  const std::string over(std::size_t{1} << 20 | 1, '\n');
  const std::string named = home.Write("big.yaml", over);
  for (const bool verbose : {false, true}) {
    std::vector<std::string> args = {"list", "--config", "big.yaml"};
    if (verbose) args.push_back("-v");
    const e2e::RunResult by_flag = RunCli(home.path(), args);
    EXPECT_EQ(by_flag.status, 1) << verbose;
    EXPECT_EQ(by_flag.out, kListMissingKey) << verbose;
    EXPECT_EQ(by_flag.err, verbose ? "未使用配置文件: read big.yaml: larger than 1 MiB\n" : "");
  }

  // Found by the search: a sparse file of 1 TiB costs no memory either.
  const std::string searched = home.Write(".tolvex-cli.yaml", "");
  ASSERT_EQ(truncate(searched.c_str(), off_t{1} << 40), 0);
  const e2e::RunResult found = RunCli(home.path(), {"call", "m", "-m", "hi", "-v"});
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.out, kListMissingKey);  // call shares the message of list
  EXPECT_EQ(found.err, "未使用配置文件: read " + searched + ": larger than 1 MiB\n");

  // One byte less is read as usual.
  const std::string setting = "verbose: true\n";
  home.Write("fits.yaml", setting + over.substr(setting.size() + 1));
  const e2e::RunResult fits = RunCli(home.path(), {"list", "-v", "--config", "fits.yaml"});
  EXPECT_EQ(fits.err, "使用配置文件: fits.yaml\n");
}

}  // namespace
