// The completion scripts, run in real shells against the test program
// cli_demo (built next to this test binary), reached through a link named
// "cli-demo" so that the hyphen in the name is exercised too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "platform/cli/shell_scripts.h"

namespace tolvex::cli {
namespace {

constexpr unsigned kShellTimeLimitSeconds = 10;  // only a hung shell ever gets near it

// A non-empty CLI_DEMO_BIN wins; otherwise the program is looked for in the directory of the
// running test binary. An empty result means that the link could not be read, and the check in
// SetUp then fails.
std::string DemoBinary() {
  if (const char* env = std::getenv("CLI_DEMO_BIN"); env != nullptr && *env != '\0') return env;
  char self[4096];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "";
  std::string dir(self, static_cast<std::size_t>(n));
  return dir.substr(0, dir.find_last_of('/')) + "/cli_demo";
}

// The name is pasted into a shell command line, so it must be a single plain word.
bool HaveProgram(const std::string& name) {
  const std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Each test gets its own temporary home with two directories: bin holds the link to the demo, work
// is where the shells run.
class ShellCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string demo = DemoBinary();
    // A missing demo program fails the test, unlike a missing shell, which only skips it.
    ASSERT_EQ(::access(demo.c_str(), X_OK), 0) << "missing test program " << demo;
    bin_dir_ = home_.path() + "/bin";
    work_dir_ = home_.path() + "/work";
    ASSERT_EQ(::mkdir(bin_dir_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(work_dir_.c_str(), 0755), 0);
    // A relative link target would be resolved from bin_dir_, not from the current directory, so a
    // path given in CLI_DEMO_BIN has to be absolute.
    ASSERT_EQ(::symlink(demo.c_str(), (bin_dir_ + "/cli-demo").c_str()), 0);
    // The unnamed stream is closed at the end of this statement, so the text is on disk before a
    // shell starts. This is the one entry in the work directory, which lets the file fallback be
    // compared exactly.
    std::ofstream(work_dir_ + "/notes.txt") << "a file to complete\n";
  }

  // Runs argv in the work directory with the link first on PATH and HOME
  // (and the shells' data directories) in the temporary directory; returns
  // standard output. Standard error is dropped.
  std::string RunShell(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipe_fds[1], 1);
      // Opened for reading and writing because it serves as both standard input and standard
      // error. With an input that ends at once, a shell cannot sit waiting for the terminal of the
      // test run.
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 2);
      ::dup2(null_fd, 0);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      // _exit leaves the child without running the exit handlers or flushing the output buffers it
      // copied from the test process.
      if (::chdir(work_dir_.c_str()) != 0) ::_exit(126);
      // The inherited PATH is kept behind the link's directory so that the installed shells are
      // still found.
      const char* path = std::getenv("PATH");
      ::setenv("PATH", (bin_dir_ + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
      ::setenv("HOME", home_.path().c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home_.path() + "/.config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home_.path() + "/.local/share").c_str(), 1);
      ::setenv("TERM", "xterm", 1);
      ::alarm(kShellTimeLimitSeconds);  // survives exec: a hung shell is killed
      // execvp wants a null-terminated array of non-const pointers. They point into argv, which
      // stays alive until the new program replaces this process.
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The parent's write end had to be closed before this loop: while any copy of it is open, read
    // never reports the end of the output.
    std::string out;
    char buf[4096];
    // Output is drained before waiting for the child, because a shell that filled the pipe would
    // block and never exit. An interrupted read is repeated; any other error ends the loop and
    // keeps what has arrived.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof(buf))) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A shell stopped by the alarm shows up here as ended by a signal. The exit code is not
    // checked, so a shell that fails in the normal way is noticed through its output.
    EXPECT_TRUE(WIFEXITED(status)) << argv[0] << " ended by signal " << WTERMSIG(status);
    return out;
  }

  std::string WriteScript(const std::string& name, const std::string& text) {
    return home_.Write(name, text);
  }

  e2e::TempDir home_;
  std::string bin_dir_, work_dir_;
};

// Calls the bash completion function the way bash does for a line whose
// words bash split as given (at "=" and ":" too), and prints COMPREPLY as
// <entry> lines; compopt calls are printed instead of made.
constexpr char kBashDriver[] = R"SH(
if [[ $1 == with-package ]]; then
    source /usr/share/bash-completion/bash_completion
fi
source <(cli-demo completion bash ${2:+"$2"})
compopt() { printf 'compopt %s\n' "$*"; }
COMP_LINE=$3
COMP_POINT=${#COMP_LINE}
shift 3
COMP_WORDS=("$@")
COMP_CWORD=$(( $# - 1 ))
__cli_demo_complete
for reply in "${COMPREPLY[@]}"; do printf '<%s>\n' "$reply"; done
)SH";

// A single match comes without its description, so "li" gives plain "list" while "l" gives two
// described entries. Where bash splits at "=" or ":", the reply holds only the piece after it:
// "qwen", ":" is completed with "7b". After "call -m " there are no candidates and the script asks
// for bash's default completion; after "completion bash " it offers nothing at all.
TEST_F(ShellCompletionTest, BashFillsCompreplyThroughTheRequestCommand) {
  if (!HaveProgram("bash") || ::access("/usr/share/bash-completion/bash_completion", R_OK) != 0) {
    GTEST_SKIP() << "bash with bash-completion is not installed";
  }
  const std::string driver = WriteScript("driver.bash", kBashDriver);
  struct Case {
    std::string flag, line;
    std::vector<std::string> words;
    std::string want;
  } cases[] = {
      {"", "cli-demo li", {"cli-demo", "li"}, "<list>\n"},
      {"", "cli-demo l", {"cli-demo", "l"}, "<list   (List models)>\n<login  (Log in)>\n"},
      {"--no-descriptions", "cli-demo l", {"cli-demo", "l"}, "<list>\n<login>\n"},
      {"", "cli-demo -v list --fo", {"cli-demo", "-v", "list", "--fo"}, "<--format>\n"},
      {"", "cli-demo list --format=j", {"cli-demo", "list", "--format", "=", "j"}, "<json>\n"},
      {"--no-descriptions",
       "cli-demo list --format=",
       {"cli-demo", "list", "--format", "="},
       "<table>\n<json>\n<yaml>\n"},
      {"", "cli-demo list -f y", {"cli-demo", "list", "-f", "y"}, "<yaml>\n"},
      {"", "cli-demo call qwen:", {"cli-demo", "call", "qwen", ":"}, "<7b>\n"},
      {"", "cli-demo help lo", {"cli-demo", "help", "lo"}, "<login>\n"},
      {"", "cli-demo call -m ", {"cli-demo", "call", "-m", ""}, "compopt -o default\n"},
      {"", "cli-demo completion bash ", {"cli-demo", "completion", "bash", ""}, ""},
  };
  for (const auto& c : cases) {
    // The driver reads the package mode, the flag and the line as its first three arguments and
    // takes the rest as the split words. An empty flag must still be passed to keep these
    // positions, and the driver leaves it out of the demo call.
    std::vector<std::string> argv = {"bash",         "--norc", "--noprofile", driver,
                                     "with-package", c.flag,   c.line};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(RunShell(argv), c.want) << c.line << " " << c.flag;
  }
}

// With "bare" the driver does not load the package, so the script must manage without its helper
// functions. The line has no "=" or ":" to split at.
TEST_F(ShellCompletionTest, BashWorksWithoutTheCompletionPackageForPlainWords) {
  if (!HaveProgram("bash")) GTEST_SKIP() << "bash is not installed";
  const std::string driver = WriteScript("driver.bash", kBashDriver);
  EXPECT_EQ(RunShell({"bash", "--norc", "--noprofile", driver, "bare", "", "cli-demo list --f",
                      "cli-demo", "list", "--f"}),
            "<--format>\n");
}

// Starts an interactive zsh on a pseudo-terminal, loads the script, types
// $3 and a tab. Mode "run": then types $4 and Enter, so that the completed
// line runs. Mode "list": waits for the candidate listing (which must mention
// "login") and clears the line. Prints the screen up to a final marker; gives
// up waiting after five seconds.
constexpr char kZshDriver[] = R"SH(
zmodload zsh/zpty zsh/zselect || exit 2
out=
wait_for() {
    local deadline=$(( SECONDS + 5 )) chunk
    while [[ $out != *"$1"* ]] && (( SECONDS < deadline )); do
        if zpty -r -t z chunk; then out+=$chunk; else zselect -t 2; fi
    done
}
zpty z 'zsh -f -i'
zpty -w z "PS1='> '; autoload -U compinit; compinit -u -D; source <(cli-demo completion zsh $1)"
zpty -w -n z "$3"$'\t'
if [[ $2 == list ]]; then
    wait_for login
    zpty -w -n z $'\x15'
else
    zpty -w -n z "$4"$'\r'
fi
zpty -w -n z 'echo END-$((1+1))'$'\r'
wait_for END-2
print -r -- "$out"
zpty -d z
)SH";

// The line that the demo printed for the command that ran: "ran: ...".
std::string RanLine(const std::string& screen) {
  // The terminal may end the line with a carriage return, so the text is cut at whichever line end
  // comes first. If there is none, the huge count makes substr run to the end of the screen.
  const std::size_t at = screen.find("ran: ");
  // Returns the whole screen, so that a failed comparison shows what the shell did instead.
  if (at == std::string::npos) return "(nothing ran) " + screen;
  return screen.substr(at, screen.find_first_of("\r\n", at) - at);
}

// The result is judged by what the demo prints once the completed line runs, which avoids
// interpreting the terminal's redrawing. That text is the demo's own rendering: "-v lo" comes back
// as "login --verbose=true".
TEST_F(ShellCompletionTest, ZshCompletesTheLineThatThenRuns) {
  if (!HaveProgram("zsh")) GTEST_SKIP() << "zsh is not installed";
  const std::string driver = WriteScript("driver.zsh", kZshDriver);
  struct Case {
    std::string typed, then, want;
  } cases[] = {
      {"cli-demo li", " MARK", "ran: cli-demo list MARK"},
      {"cli-demo call qw", "", "ran: cli-demo call qwen:7b"},
      {"cli-demo list --format=j", "", "ran: cli-demo list --format=json"},
      {"cli-demo list --fo", "yaml", "ran: cli-demo list --format=yaml"},
      {"cli-demo -v lo", "", "ran: cli-demo login --verbose=true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RanLine(RunShell({"zsh", "-f", driver, "", "run", c.typed, c.then})), c.want)
        << c.typed;
  }
}

// The screen also carries prompts and control sequences, so it is searched for pieces instead of
// being compared whole.
TEST_F(ShellCompletionTest, ZshListsCandidatesWithOrWithoutDescriptions) {
  if (!HaveProgram("zsh")) GTEST_SKIP() << "zsh is not installed";
  const std::string driver = WriteScript("driver.zsh", kZshDriver);
  const std::string with = RunShell({"zsh", "-f", driver, "", "list", "cli-demo l"});
  EXPECT_NE(with.find("list"), std::string::npos) << with;
  EXPECT_NE(with.find("List models"), std::string::npos) << with;
  EXPECT_NE(with.find("Log in"), std::string::npos) << with;
  const std::string without =
      RunShell({"zsh", "-f", driver, "--no-descriptions", "list", "cli-demo l"});
  // Without this check an empty screen would pass the next one. The typed "cli-demo l" does not
  // contain "list", so a match has to come from the listing.
  EXPECT_NE(without.find("list"), std::string::npos) << without;
  EXPECT_EQ(without.find("List models"), std::string::npos) << without;
}

// Candidates are expected in alphabetical order, with a tab before a description. Unlike in the
// bash test, the entries for "--format=" repeat the whole word and not just the value.
TEST_F(ShellCompletionTest, FishOffersCandidatesWithDescriptionsOrFiles) {
  if (!HaveProgram("fish")) GTEST_SKIP() << "fish is not installed";
  struct Case {
    std::string flag, line, want;
  } cases[] = {
      {"", "cli-demo li", "list\tList models\n"},
      {"", "cli-demo l", "list\tList models\nlogin\tLog in\n"},
      {"--no-descriptions", "cli-demo l", "list\nlogin\n"},
      {"", "cli-demo list --format=",
       "--format=json\tJSON document\n--format=table\tgrouped table\n--format=yaml\n"},
      {"", "cli-demo -v list -f y", "yaml\n"},
      {"", "cli-demo call ",
       "gpt-4\tOpenAI model\ngpt-4o\tOpenAI omni model\nqwen:7b\tQwen model\n"},
      {"", "cli-demo call -m ", "notes.txt\n"},  // no candidates of its own: files
      {"", "cli-demo completion bash ", ""},
  };
  for (const auto& c : cases) {
    // The flag is left unquoted so that an empty one adds no argument. The line is quoted to keep
    // its trailing blank, so it must not contain a single quote itself.
    const std::string script =
        "cli-demo completion fish " + c.flag + " | source; complete -C'" + c.line + "'";
    EXPECT_EQ(RunShell({"fish", "--no-config", "-c", script}), c.want) << c.line << " " << c.flag;
  }
}

// Only looks at the generated text, so it also runs where none of the shells is installed. The
// names built from the program replace its hyphen with "_", while the registration keeps
// "tolvex-cli" as typed.
TEST(ShellScriptsTest, EachScriptCallsTheRightRequestForItsProgram) {
  using ScriptFunc = std::string (*)(std::string_view, bool);
  struct Case {
    const char* shell;
    ScriptFunc script;
    std::string registration;  // how the script binds itself to the program
  } cases[] = {
      {"bash", BashCompletionScript, "complete -F __tolvex_cli_complete tolvex-cli\n"},
      {"zsh", ZshCompletionScript, "compdef _tolvex_cli tolvex-cli\n"},
      {"fish", FishCompletionScript, "complete -c tolvex-cli -f -a '(__tolvex_cli_complete)'\n"},
      {"powershell", PowerShellCompletionScript, "-CommandName 'tolvex-cli'"},
  };
  for (const auto& c : cases) {
    const std::string with = c.script("tolvex-cli", true);
    const std::string without = c.script("tolvex-cli", false);
    EXPECT_NE(with.find(c.registration), std::string::npos) << c.shell;
    // The surrounding blanks matter: "__completeNoDesc" begins with "__complete", so a search
    // without them would match both request names.
    EXPECT_NE(with.find(" __complete "), std::string::npos) << c.shell;
    EXPECT_EQ(with.find("__completeNoDesc"), std::string::npos) << c.shell;
    EXPECT_NE(without.find(" __completeNoDesc "), std::string::npos) << c.shell;
    EXPECT_EQ(without.find(" __complete "), std::string::npos) << c.shell;
    // A marker still present in the script would mean that its substitution was left out.
    for (const char* placeholder : {"@PROG@", "@ID@", "@REQUEST@"}) {
      EXPECT_EQ(with.find(placeholder), std::string::npos) << c.shell << " " << placeholder;
    }
  }
  EXPECT_EQ(ShellIdentifier("tolvex-cli.v2"), "tolvex_cli_v2");
}

}  // namespace
}  // namespace tolvex::cli
