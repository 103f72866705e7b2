/*
 * Runs whole command lines against a sample tree and compares the returned error or status, the
 * captured output and the recorded order of initializer and body. The tables follow the stages of
 * a run: finding the command, parsing flags, showing help, running the initializer, checking the
 * argument count and calling the body. An early stop leaves later events out, so the event list
 * shows how far a run got. The last two tests check process-wide settings from inside a body, and
 * therefore run each case in a child process.
 */
#include "platform/cli/execute.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/cli/help.h"
#include "platform/io/heap_probe.h"
#include "sample_tree.h"

namespace tolvex::cli {
namespace {

using testing::SampleTree;

// Puts the separator between words only. Events are joined with a bar because one event, such as
// "call m1", can itself contain spaces.
std::string Join(const std::vector<std::string>& words, std::string_view sep = " ") {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += sep;
    out += words[i];
  }
  return out;
}

TEST(ExecuteTest, FindsTheCommandWhereverTheFlagsStand) {
  // In "-vk call list" the v is a switch and k takes the next word, so call becomes the key and
  // list is the command. After a bare -- the word -v reaches the body as an argument and verbose
  // stays off.
  struct Case {
    std::vector<std::string> args;
    std::string events;  // what ran, in order
    std::string state;   // config, key, verbose after the run
  } cases[] = {
      {{"call", "m1"}, "init|call m1", "c= k= v=0"},
      {{"-k", "key", "call", "m1", "-v"}, "init|call m1", "c= k=key v=1"},
      {{"call", "-k", "key", "m1"}, "init|call m1", "c= k=key v=0"},
      // The value word of a flag is no command word, even when it names one.
      {{"--config", "list", "call", "x"}, "init|call x", "c=list k= v=0"},
      {{"-k", "call", "list"}, "init|list", "c= k=call v=0"},
      {{"--config=call", "list"}, "init|list", "c=call k= v=0"},
      {{"-vk", "call", "list"}, "init|list", "c= k=call v=1"},
      // Surplus words of a command without an argument check are passed on.
      {{"list", "extra", "call"}, "init|list extra call", "c= k= v=0"},
      {{"list", "--", "-v", "call"}, "init|list -v call", "c= k= v=0"},
      {{"secret"}, "init|secret", "c= k= v=0"},
      {{"list", "--help=false"}, "init|list", "c= k= v=0"},
  };
  for (const auto& c : cases) {
    // Flag values and events stay in the tree after a run, so each case starts with a new one.
    SampleTree t;
    SampleTree::Run r = t.Execute(c.args);
    EXPECT_TRUE(r.error.ok()) << Join(c.args) << ": " << r.error.message();
    EXPECT_EQ(Join(t.events, "|"), c.events) << Join(c.args);
    EXPECT_EQ("c=" + t.config + " k=" + t.api_key + " v=" + (t.verbose ? "1" : "0"), c.state)
        << Join(c.args);
    EXPECT_EQ(r.out + r.err, "") << Join(c.args);
  }
}

TEST(ExecuteTest, HelpAndBodilessCommandsPrintHelpWithoutRunningAnything) {
  // Help comes before the argument check: call with three words and --help shows help, although
  // call accepts one. In "-v -- list" the word after the separator selects no command, so the
  // root, which has no body, shows its own help.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> help_of;  // names below the root of the command whose help shows
  } cases[] = {
      {{}, {}},
      {{"-v"}, {}},
      {{"--help"}, {}},
      {{"list", "--help"}, {"list"}},
      {{"-h", "list"}, {"list"}},
      {{"call", "-vh"}, {"call"}},
      {{"call", "a", "b", "c", "--help"}, {"call"}},
      {{"completion"}, {"completion"}},
      {{"completion", "bash", "--help"}, {"completion", "bash"}},
      {{"-v", "--", "list"}, {}},
  };
  for (const auto& c : cases) {
    SampleTree t;
    SampleTree::Run r = t.Execute(c.args);
    ASSERT_TRUE(r.error.ok()) << Join(c.args);
    // Not even the initializer runs on the way to help.
    EXPECT_TRUE(t.events.empty()) << Join(c.args) << ": " << Join(t.events);
    EXPECT_EQ(r.err, "") << Join(c.args);
    // The walk comes after the run, because completion and its children are added by Execute.
    Command* want = t.root.get();
    for (const std::string& name : c.help_of) want = want->FindChild(name);
    ASSERT_NE(want, nullptr) << Join(c.args);
    EXPECT_EQ(r.out, HelpText(*want)) << Join(c.args);
  }
}

TEST(ExecuteTest, FlagErrorsPrintTheUsageOfTheCommandFound) {
  // Flag errors win over help, as "list -h --bogus" shows, and stop the run before the
  // initializer. In "-vz" the v is accepted first, so the message names only the rest, -z. A wrong
  // argument count is found later, which is why those rows expect init.
  struct Case {
    std::vector<std::string> args;
    std::string text;
    std::string usage_of;  // "" for the root, else a child name
    std::string events;
  } cases[] = {
      {{"--bogus"}, "unknown flag: --bogus", "", ""},
      {{"list", "--format"}, "flag needs an argument: --format", "list", ""},
      {{"list", "-h", "--bogus"}, "unknown flag: --bogus", "list", ""},
      {{"call", "x", "-t", "many"},
       "invalid argument \"many\" for \"-t, --max-tokens\" flag: strconv.ParseInt: parsing "
       "\"many\": invalid syntax",
       "call",
       ""},
      {{"-vz", "list"}, "unknown shorthand flag: 'z' in -z", "list", ""},
      // The argument check runs after the initializer.
      {{"call"}, "accepts 1 arg(s), received 0", "call", "init"},
      {{"call", "a", "b"}, "accepts 1 arg(s), received 2", "call", "init"},
      {{"-v", "call", "--", "-a", "-b"}, "accepts 1 arg(s), received 2", "call", "init"},
  };
  for (const auto& c : cases) {
    SampleTree t;
    SampleTree::Run r = t.Execute(c.args);
    ASSERT_FALSE(r.error.ok()) << Join(c.args);
    EXPECT_EQ(r.error.message(), c.text) << Join(c.args);
    const Command& cmd = c.usage_of.empty() ? *t.root : *t.root->FindChild(c.usage_of);
    // Compares the whole of stderr: the error line, the usage of the command that was found, then
    // an empty line.
    EXPECT_EQ(r.err, "Error: " + c.text + "\n" + UsageText(cmd) + "\n") << Join(c.args);
    EXPECT_EQ(r.out, "") << Join(c.args);
    EXPECT_EQ(Join(t.events, "|"), c.events) << Join(c.args);
  }
}

TEST(ExecuteTest, UsageErrorLayoutEndsWithAnEmptyLine) {
  SampleTree t;
  SampleTree::Run r = t.Execute({"list", "--nope"});
  // Spelled out in full, where the table above relies on UsageText, so a change in the layout
  // itself fails here. Each flag section aligns its descriptions separately, and flags with an
  // empty or false default show no default text.
  EXPECT_EQ(r.err, R"(Error: unknown flag: --nope
Usage:
  demo list [flags]

Flags:
  -f, --format string   output format (default "table")
  -h, --help            help for list

Global Flags:
  -k, --api-key string    API key
  -u, --base-url string   base URL (default "http://127.0.0.1:4000")
      --config string     config file
  -v, --verbose           verbose output

)");
}

TEST(ExecuteTest, UnknownCommandsGetTheHintAndSuggestions) {
  // Suggestions cover near spellings, such as lst for list, as well as prefixes: c gives call and
  // completion. The word hel gets none, though help begins with it. In "xyz list" the first stray
  // word decides and list is not tried.
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"lst"}, "unknown command \"lst\" for \"demo\"\n\nDid you mean this?\n\tlist\n"},
      {{"-v", "c"},
       "unknown command \"c\" for \"demo\"\n\nDid you mean this?\n\tcall\n\tcompletion\n"},
      {{"xyz", "list"}, "unknown command \"xyz\" for \"demo\""},
      {{"--config", "x", "hel"}, "unknown command \"hel\" for \"demo\""},
      {{"se\"cret"}, "unknown command \"se\\\"cret\" for \"demo\""},
  };
  for (const auto& c : cases) {
    SampleTree t;
    SampleTree::Run r = t.Execute(c.args);
    ASSERT_FALSE(r.error.ok()) << Join(c.args);
    EXPECT_EQ(r.error.message(), c.text) << Join(c.args);
    // A text with suggestions already ends in a line break, so an empty line then separates it
    // from the hint.
    EXPECT_EQ(r.err, "Error: " + c.text + "\nRun 'demo --help' for usage.\n") << Join(c.args);
    EXPECT_EQ(r.out, "") << Join(c.args);
    EXPECT_TRUE(t.events.empty()) << Join(c.args);
  }
}

TEST(ExecuteTest, HelpCommandShowsTopicsAndComplainsGentlyAboutUnknownOnes) {
  // Words after the topic found are ignored, so "help list more words" shows list. An unknown
  // topic is no error: the run succeeds and the complaint goes to stderr with the root usage.
  // Topics are put in backquotes unless they contain one, in which case double quotes are used.
  struct Case {
    std::vector<std::string> args;
    std::string out_help_of;  // child name, "" for root, "-" for none
    std::string err;          // before the root usage text; "" for no stderr
  } cases[] = {
      {{"help"}, "", ""},
      {{"help", "list"}, "list", ""},
      {{"help", "list", "more", "words"}, "list", ""},
      {{"help", "foo"}, "-", "Unknown help topic [`foo`]\n"},
      {{"help", "foo", "bar"}, "-", "Unknown help topic [`foo` `bar`]\n"},
      {{"help", "a`b"}, "-", "Unknown help topic [\"a`b\"]\n"},
  };
  for (const auto& c : cases) {
    SampleTree t;
    SampleTree::Run r = t.Execute(c.args);
    EXPECT_TRUE(r.error.ok()) << Join(c.args);
    // Unlike the --help flag, help is a command, so the initializer runs first.
    EXPECT_EQ(Join(t.events, "|"), "init") << Join(c.args);
    if (c.out_help_of == "-") {
      EXPECT_EQ(r.out, "") << Join(c.args);
      EXPECT_EQ(r.err, c.err + UsageText(*t.root)) << Join(c.args);
    } else {
      const Command& cmd = c.out_help_of.empty() ? *t.root : *t.root->FindChild(c.out_help_of);
      EXPECT_EQ(r.out, HelpText(cmd)) << Join(c.args);
      EXPECT_EQ(r.err, "") << Join(c.args);
    }
  }
}

TEST(ExecuteTest, FrameworkCommandsAreAddedOnceAndOnlyToRootsWithChildren) {
  SampleTree t;
  // Two runs on the same tree: the second has to find the commands that the first one added and
  // not add them again. They come after the user's own.
  t.Execute({"list"});
  t.Execute({"call", "x"});
  std::vector<std::string> names;
  for (const auto& c : t.root->Commands()) names.emplace_back(c->Name());
  EXPECT_EQ(Join(names), "call list secret help completion");

  // Without children this root gets no framework commands, so help and completion are ordinary
  // words for its body.
  Command lone("lone", "Lone command");
  std::vector<std::string> seen;
  lone.run = [&](Command&, const std::vector<std::string>& args) {
    seen = args;
    return 0;
  };
  term::ScopedOutputCapture capture;
  EXPECT_TRUE(Execute(lone, {"help", "completion"}, nullptr).ok());
  EXPECT_EQ(Join(seen), "help completion");
  EXPECT_FALSE(lone.HasSubCommands());
}

TEST(ExecuteTest, UserCommandsOfTheSameNamesWin) {
  SampleTree t;
  auto own = std::make_unique<Command>("help", "My help");
  own->run = t.Recorder("own-help");
  // Has to be in the tree before the run, so that Execute finds the name help taken and keeps this
  // command.
  t.root->AddCommand(std::move(own));
  SampleTree::Run r = t.Execute({"help", "x"});
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(Join(t.events, "|"), "init|own-help x");
}

TEST(ExecuteTest, DisabledFlagParsingPassesEveryWord) {
  SampleTree t;
  auto raw = std::make_unique<Command>("raw", "Raw words");
  raw->disable_flag_parsing = true;
  raw->run = t.Recorder("raw");
  t.root->AddCommand(std::move(raw));
  // Even --help and the separator reach the body unchanged. The initializer still runs.
  SampleTree::Run r = t.Execute({"raw", "--help", "-x", "--", "y"});
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(Join(t.events, "|"), "init|raw --help -x -- y");
}

TEST(ExecuteTest, RootWithItsOwnArgumentCheckTakesStrayWords) {
  SampleTree t;
  t.root->run = t.Recorder("root");
  // With an argument check of its own the root accepts lst as an argument; without one, the same
  // word is an unknown command in the test above.
  t.root->args_check = ExactArgs(1);
  SampleTree::Run r = t.Execute({"lst"});
  EXPECT_TRUE(r.error.ok()) << r.error.message();
  EXPECT_EQ(Join(t.events, "|"), "init|root lst");
}

// The run's status is the body's; an initializer that does not return 0 ends
// the run with its status before the argument check and the body.
TEST(ExecuteTest, StatusComesFromTheInitializerOrTheBody) {
  // The call row has no argument, yet expects status 1 and no error, since the initializer's stop
  // comes before the count is checked. The help rows return 0 despite the nonzero settings,
  // because neither function runs.
  struct Case {
    std::vector<std::string> args;
    int init_status, body_status;
    int status;
    std::string events;
  } cases[] = {
      {{"list"}, 0, 0, 0, "init|list"},
      {{"list", "x"}, 0, 7, 7, "init|list x"},
      {{"list"}, 3, 7, 3, "init"},
      {{"call"}, 1, 0, 1, "init"},  // no argument check after a stop
      {{"list", "--help"}, 5, 7, 0, ""},
      {{}, 5, 7, 0, ""},
  };
  for (const auto& c : cases) {
    SampleTree t;
    t.init_status = c.init_status;
    t.body_status = c.body_status;
    SampleTree::Run r = t.Execute(c.args);
    ASSERT_TRUE(r.error.ok()) << Join(c.args) << ": " << r.error.message();
    EXPECT_EQ(r.status, c.status) << Join(c.args);
    EXPECT_EQ(Join(t.events, "|"), c.events) << Join(c.args);
    // Picks the rows where the initializer ran and stopped the run; the framework must add no
    // message of its own there. The help rows have no events and are passed over.
    if (c.init_status != 0 && !c.events.empty()) {
      EXPECT_EQ(r.err, "") << Join(c.args);
    }
  }
}

#ifdef __GLIBC__
using tolvex::testing::MappedAlone;

// The body of the command that asks for large blocks in the heap gets them there; another
// command's body keeps the C library's setting. Each run is a process of its own, since the
// setting is the whole process's.
TEST(ExecuteTest, EachCommandsHeapUseIsAppliedBeforeItsBody) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
  struct Case {
    std::vector<std::string> args;
    bool mapped_in_body;
  } cases[] = {{{"call", "m1"}, true}, {{"list"}, false}};
  for (const auto& c : cases) {
    // The child fixes the mapping threshold at 128 KiB, which also turns off glibc's own
    // adjustment of it, so a block of 31 MiB is normally mapped by itself. For list, the heap
    // setting must have changed that by the time the body runs.
    EXPECT_EXIT(
        {
          mallopt(M_MMAP_THRESHOLD, 128 << 10);
          SampleTree t;
          t.list->heap_use = io::HeapUse::kLargeBlocks;
          const RunFunc seen = [](Command&, const std::vector<std::string>&) {
            // The body's status becomes the exit code: 10 for a block mapped alone, 11 for one
            // that is not. A failed run exits with 2, so it cannot pass for either answer.
            return MappedAlone(31 << 20) ? 10 : 11;
          };
          t.call->run = t.list->run = seen;
          const SampleTree::Run r = t.Execute(c.args);
          std::_Exit(r.error.ok() ? r.status : 2);
        },
        ::testing::ExitedWithCode(c.mapped_in_body ? 10 : 11), "")
        << Join(c.args);
  }
}
#endif

// The size of this process's descriptor table, from the kernel's own account; 0 when unknown.
long DescriptorTableSize() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix has seven characters, and stol skips the white space after it. The figure counts
    // the slots allocated in the table, not the files open.
    if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

// A command that holds many connections finds the descriptor table sized for them when its body
// starts (two a connection and 64 to spare: 200 need 464); another command's body finds the
// table as the process began. Each run is a process of its own, since the table is the whole
// process's and only grows.
TEST(ExecuteTest, ACommandsConnectionsHaveRoomBeforeItsBody) {
  if (DescriptorTableSize() == 0) GTEST_SKIP() << "no /proc/self/status";
  struct rlimit limit {};
  // A process can raise its soft limit only up to the hard one, so with less than 464 there the
  // table could not reach the size the test needs.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 464) {
    GTEST_SKIP() << "the hard limit on open files is below 464";
  }
  struct Case {
    std::vector<std::string> args;
    bool room_in_body;
  } cases[] = {{{"list"}, true}, {{"call", "m1"}, false}};
  for (const auto& c : cases) {
    // Both commands get the same body and only list declares connections, so a difference in the
    // result comes from that declaration. The exit codes are 10 for enough room, 11 for too little
    // and 2 for a failed run.
    EXPECT_EXIT(
        {
          SampleTree t;
          t.list->connections = [] { return int64_t{200}; };
          const RunFunc seen = [](Command&, const std::vector<std::string>&) {
            // Tests for at least 464, because the kernel rounds the table size up when it grows.
            return DescriptorTableSize() >= 464 ? 10 : 11;
          };
          t.call->run = t.list->run = seen;
          const SampleTree::Run r = t.Execute(c.args);
          std::_Exit(r.error.ok() ? r.status : 2);
        },
        ::testing::ExitedWithCode(c.room_in_body ? 10 : 11), "")
        << Join(c.args);
  }
}

}  // namespace
}  // namespace tolvex::cli
