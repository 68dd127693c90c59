// pixdev's command line as a user meets it: one table of command, exit
// status and message, each case on files of its own in a scratch folder.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "device/image.h"
#include "tests/support/testsupport.h"

namespace {

// One row of the table below. The placeholder is expanded in the arguments, the environment and
// the message alike, so a row can quote paths that are known only once the scratch folder exists.
struct clicase {
  const char *name;
  std::vector<std::string> args;  // after pixdev; {d} stands for the scratch folder
  // Entries are written NAME=value, as in PIXDEV_IMAGE={d}/typo/dev.img.
  std::vector<std::string> env;
  int status;
  // Searched for as a substring, so a row may give just the telling part of a longer message.
  const char *message;          // on standard error, or standard output when the status is 0
  // A null pointer and "" differ: null runs the command through runprog, while "" goes through
  // runinput with a standard input that ends at once, which is what StdinEmpty needs.
  const char *input = nullptr;  // standard input, when not /dev/null
};

// Replaces every placeholder, since some messages name the folder twice: with dir /tmp/a,
// "{d}/typo/x.png" becomes "/tmp/a/typo/x.png". The search restarts from the beginning each time,
// so it ends only because dir itself does not contain "{d}".
std::string expand(std::string s, const std::string &dir) {
  for (size_t at; (at = s.find("{d}")) != std::string::npos;) s.replace(at, 3, dir);
  return s;
}

// Uses lstat, so a symbolic link counts as existing even when its target is missing. Any failure
// of lstat reads as absent.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// All rows run in order in one scratch folder and share dev.img, so a row sees what earlier ones
// left. The checks after the loop look at the folder once every row has run, so a new row must not
// disturb the files they name.
TEST(Cli, CommandStatusAndMessage) {
  tempdir d;
  ASSERT_FALSE(d.path.empty());
  // Most rows name this image, and those that point an output at it need it to be there already.
  ASSERT_EQ(pixdevreset(d / "dev.img").status, 0);
  ASSERT_EQ(mkdir((d / "folder").c_str(), 0755), 0);
  // The text is 23 bytes with its newline, and the row ResetOfAFileThatIsNotAnImage expects that
  // number in the message: change one and the other must follow.
  ASSERT_TRUE(writefile(d / "notimage", "a letter, not an image\n"));
  // A second file, because the forced reset overwrites it, while notimage has to survive with its
  // text intact.
  ASSERT_TRUE(writefile(d / "notimage2", "another letter\n"));
  // The special file that a reset must leave alone even with --force.
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/full", (d / "full").c_str()), 0);  // a disk with no room left
  // The name starts with dashes on purpose. Its row gives it without a folder, so it is found only
  // because the commands run with the scratch folder as their working directory.
  ASSERT_TRUE(writefile(d / "--odd.lua", "g.print('odd name')\n"));
  // The target is relative to the link's own folder, so this is a second name for the dev.img made
  // above.
  ASSERT_EQ(symlink("dev.img", (d / "link").c_str()), 0);
  // The common start of the headless rows. The bound of 2000 ms of device time ends runs that
  // would not end by themselves, such as the launcher's; rows that run a script to its end append
  // a larger --until after it.
  const std::vector<std::string> run = {"run",         "--headless", "--image",
                                        "{d}/dev.img", "--until",    "2000"};
  // Works on a copy, so the shared start stays the same for every row.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = run;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // The expected statuses fall into groups: 2 for a command refused before it runs, 74 for a run
  // whose outputs could not be written in full, 124 for a run stopped by --until, 1 for a script
  // that ended with an error, and 0 for success. A row with status 0 has its message looked up on
  // standard output, the others on standard error.
  const clicase cases[] = {
      {"UnknownOptionGivenLast", with({"--bogus"}), {}, 2, "pixdev run: unknown option: '--bogus'"},
      {"UnknownOptionInTheMiddle",
       with({"--bogus", "launcher"}),
       {},
       2,
       "unknown option: '--bogus'"},
      {"ValueMissingAfterTheLastOption",
       with({"--report"}),
       {},
       2,
       "missing value after: '--report'"},
      {"ImageInAFolderThatIsNotThere",
       {"run", "--headless", "--image", "{d}/typo/dir/dev.img"},
       {},
       2,
       "pixdev: {d}/typo/dir: no such folder for the device image {d}/typo/dir/dev.img (--image); nothing was made"},
      {"ImageFromTheEnvironmentInAFolderThatIsNotThere",
       {"run", "--headless"},
       {"PIXDEV_IMAGE={d}/typo/dev.img"},
       2,
       "no such folder for the device image"},
      {"ResetInAFolderThatIsNotThere",
       {"reset", "--image", "{d}/typo/dev.img"},
       {},
       2,
       "no such folder"},
      {"RestoreInAFolderThatIsNotThere",
       {"restore", "--image", "{d}/typo/dev.img"},
       {},
       2,
       "no such folder"},
      {"DirUnexpectedArgument",
       {"dir", "--image", "{d}/dev.img", "extra"},
       {},
       2,
       "pixdev dir: unexpected argument 'extra' (pixdev --help)"},
      {"DirectoryGivenAsTheChunk",
       with({"{d}/folder"}),
       {},
       2,
       "pixdev run: {d}/folder: is a directory"},
      {"ReportInRealTime",
       with({"--realtime", "--report", "{d}/r"}),
       {},
       2,
       "--report and --snap are for headless runs in virtual time: '--realtime'"},
      {"SnapshotInAFrontEnd",
       {"run", "--image", "{d}/dev.img", "--snap", "10:{d}/x.png"},
       {},
       2,
       "--report and --snap are for headless runs in virtual time: '--snap'"},
      {"ReportOnAFullDisk",
       with({"--report", "{d}/full", "launcher"}),
       {},
       74,
       "pixdev: the report {d}/full is incomplete: No space left on device\n"
       "pixdev: the run's outputs are incomplete (status 74); the program ended with status 124"},
      {"SnapshotThatCannotBeWritten",
       with({"--snap", "100:{d}/typo/x.png", "launcher"}),
       {},
       74,
       "pixdev: cannot write snapshot {d}/typo/x.png\n"},
      {"ResetOfAFileThatIsNotAnImage",
       {"reset", "--image", "{d}/notimage"},
       {},
       2,
       "pixdev reset: {d}/notimage: not a device image (23 bytes, an image has 1310720); left as it is "
       "(--force replaces it)"},
      {"ResetForcedOverAFileThatIsNotAnImage",
       {"reset", "--force", "--image", "{d}/notimage2"},
       {},
       0,
       "fresh device image: {d}/notimage2"},
      {"ResetNeverReplacesASpecialFile",
       {"reset", "--force", "--image", "{d}/fifo"},
       {},
       2,
       "pixdev reset: {d}/fifo: not a regular file; left as it is"},
      {"RunOnAFileThatIsNotAnImage",
       {"run", "--headless", "--image", "{d}/notimage"},
       {},
       2,
       "not a device image"},
      // The GNU forms: --opt=value, and "--" before a FILE that looks like an option.
      {"ValuesAfterEquals",
       {"run", "--headless", "--image={d}/dev.img", "--until=100", "launcher"},
       {},
       124,
       "pixdev: stopped at device time 100 ms (--until)"},
      {"DashDashEndsTheOptions",
       with({"--no-wait", "--until", "20000", "--", "--odd.lua"}),
       {},
       0,
       "odd name"},
      {"NoAbbreviations", with({"--head"}), {}, 2, "pixdev run: unknown option: '--head'"},
      {"NoValueForAFlag",
       with({"--no-wait=1"}),
       {},
       2,
       "pixdev run: an option that takes no value: '--no-wait=1'"},
      {"UnexpectedValueOfDir",
       {"dir", "--image={d}/dev.img", "--force"},
       {},
       2,
       "pixdev dir: unexpected argument '--force'"},
      {"ResetWithEquals",
       {"reset", "--image={d}/fresh.img"},
       {},
       0,
       "fresh device image: {d}/fresh.img"},
      // "-": standard input and output where it can be, refused elsewhere.
      {"ProgramFromStdin",
       with({"--no-wait", "--until", "20000", "-"}),
       {},
       0,
       "from stdin",
       "g.print('from stdin')\n"},
      {"StdinSourceName",
       with({"--no-wait", "--until", "40000", "-"}),
       {},
       1,
       "stdin:3: boom",
       "\n\nlib.error('boom')\n"},
      {"StdinSyntaxError",
       with({"-"}),
       {},
       2,
       "pixdev run: stdin:1: unexpected symbol near '='",
       "x = = 1"},
      {"StdinEmpty",
       with({"-"}),
       {},
       2,
       "pixdev run: stdin: empty, neither Lua source nor a chunk",
       ""},
      {"KeysFromStdin",
       with({"--keys", "-", "launcher"}),
       {},
       2,
       "pixdev run: stdin:2: malformed key event",
       "# a key script\n10 down NOSUCHKEY\n"},
      {"StdinReadOnce",
       with({"--keys", "-", "-"}),
       {},
       2,
       "standard input is read once, by --keys or by the program: '-'"},
      {"StdinProgramInAFrontEnd",
       {"run", "--image", "{d}/dev.img", "-"},
       {},
       2,
       "'-' (standard input) is for headless runs; a front end reads its keys from the terminal"},
      {"StdinKeysInAFrontEnd",
       {"run", "--image", "{d}/dev.img", "--keys", "-"},
       {},
       2,
       "'-' (standard input) is for headless runs"},
      {"ReportOnStdoutInAFrontEnd",
       {"run", "--image", "{d}/dev.img", "--report", "-"},
       {},
       2,
       "--report and --snap are for headless runs in virtual time: '--report'"},
      {"ReportOnStdoutWithExpect",
       with({"--report", "-", "--expect", "{d}/notimage"}),
       {},
       2,
       "--expect reads the report back, which standard output cannot give: '--report -'"},
      {"SnapshotOnStdout",
       with({"--snap", "10:-"}),
       {},
       2,
       "--snap writes a PNG file, not standard output: '10:-'"},
      {"ExpectFromStdin",
       with({"--expect", "-"}),
       {},
       2,
       "--expect compares with a report file, not standard input: '-'"},
      {"ExecFromStdin",
       with({"--exec", "-"}),
       {},
       2,
       "--exec runs a host program file, not standard input: '-'"},
      {"ImageOnStdioInRun",
       {"run", "--headless", "--image", "-"},
       {},
       2,
       "pixdev run: the device image is a file, not standard input or output: '-'"},
      {"ImageOnStdioInDir",
       {"dir", "--image=-"},
       {},
       2,
       "pixdev: the device image is a file, not standard input or output: '-' (--image)"},
      {"ImageOnStdioInReset", {"reset", "--image", "-"}, {}, 2, "not standard input or output"},
      {"ImageOnStdioInRestore", {"restore", "--image", "-"}, {}, 2, "not standard input or output"},
      {"ImageOnStdioFromTheEnvironment",
       {"dir"},
       {"PIXDEV_IMAGE=-"},
       2,
       "not standard input or output: '-' (PIXDEV_IMAGE)"},
      {"DebugTakesNoStdinProgram",
       {"debug", "--headless", "--image", "{d}/dev.img", "-"},
       {},
       2,
       "pixdev debug talks over standard input and output; '-' is for pixdev run",
       "g.print(1)\n"},
      {"DebugTakesNoReportOnStdout",
       {"debug", "--headless", "--image", "{d}/dev.img", "--report", "-", "{d}/--odd.lua"},
       {},
       2,
       "pixdev debug talks over standard input and output"},
      {"ExportOfStdin",
       {"export", "-"},
       {},
       2,
       "pixdev export: the script is a file, not standard input: '-'"},
      // An output that is the image itself would destroy it.
      {"ReportOverTheImage",
       with({"--report", "{d}/dev.img", "launcher"}),
       {},
       2,
       "pixdev run: {d}/dev.img is the device image or its copy; nothing was written"},
      {"SnapshotThroughALinkToTheImage",
       with({"--snap", "10:{d}/link", "launcher"}),
       {},
       2,
       "pixdev run: {d}/link is the device image or its copy"},
  };
  for (const clicase &c : cases) {
    // The expectations below do not stop the loop, so a failure has to carry the name of its row.
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {bin("pixdev")}, env;
    for (const auto &a : c.args) argv.push_back(expand(a, d.path));
    for (const auto &e : c.env) env.push_back(expand(e, d.path));
    // The test is on the pointer, not on the length, so an empty input still counts as input. Both
    // ways run in the scratch folder, where a file made by mistake from a relative name would
    // land.
    runresult r = c.input ? runinput(c.input, argv, env, d.path) : runprog(argv, env, d.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Follows the status the row expects, not the one that came back; on a mismatch the line above
    // has already shown standard error.
    const std::string &text = c.status == 0 ? r.out : r.err;
    EXPECT_NE(text.find(expand(c.message, d.path)), std::string::npos) << text;
  }
  // What was refused changed nothing.
  EXPECT_FALSE(exists(d / "typo"));
  // Both a reset without --force and a run were pointed at this file, and neither may touch it.
  EXPECT_EQ(readfile(d / "notimage"), "a letter, not an image\n");
  // The forced reset is the one that had to replace its file, and with a whole image, not just a
  // header over the old text.
  EXPECT_EQ(readfile(d / "notimage2").size(), size_t(IMG_SIZE));
  struct stat st;
  // lstat looks at the entry itself: had the forced reset put a regular file in its place, the
  // next check would fail.
  ASSERT_EQ(lstat((d / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(exists(d / "-")) << "\"-\" is never made into a file";
  // The refused report and the snapshot through the link both aimed at this image; a truncating
  // open of either would show in its size.
  EXPECT_EQ(readimage(d / "dev.img").filesize, size_t(IMG_SIZE));
}

// Asks for the version both in place of a verb and as an option after one; the answer must be the
// same kind of line.
TEST(Cli, Version) {
  for (const char *verb : {"--version", "run"}) {
    std::vector<std::string> argv = {bin("pixdev"), verb};
    if (std::string(verb) == "run") argv.push_back("--version");
    runresult r = runprog(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    // regex_match has to cover the whole output, so any extra text beside the version fails too.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(versionpattern("pixdev")))) << r.out;
  }
}

// --report -: the report on standard output, as a file would hold it, and
// the programs' own standard output on standard error; a script from
// standard input at the same time.
TEST(Cli, ReportOnStandardOutput) {
  tempdir d;
  ASSERT_FALSE(d.path.empty());
  // Prints first, so that the program has output of its own to keep apart from the report. The
  // same text serves as the file and as standard input.
  const std::string script = "g.print('on stdout before')\ng.wait(50)\n";
  ASSERT_TRUE(writefile(d / "stdin.lua", script));
  // Each run on a fresh image of its own, the script under the same entry:
  // the screens then match.
  auto with = [&](const char *image, std::vector<std::string> more) {
    // The two runs differ in their image and in what is appended, nothing else, which is what
    // makes their reports comparable.
    std::vector<std::string> a = {bin("pixdev"), "run",     "--headless", "--image",
                                  d / image,     "--until", "20000",      "--no-wait"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // --as gives the script from the file the entry name STDIN, to match the entry of the one piped
  // in below.
  runresult file =
      runprog(with("a.img", {"--report", d / "r.txt", "--as", "STDIN", d / "stdin.lua"}));
  ASSERT_EQ(file.status, 0) << file.err;
  // The first "-" is the value of --report and the second is the program, so both standard streams
  // are in use in one run.
  runresult out = runinput(script, with("b.img", {"--report", "-", "-"}), {}, d.path);
  ASSERT_EQ(out.status, 0) << out.err;
  // Starts at -1 so that a report without an exit line cannot pass for one that says exit 0.
  int bad = 0, exitline = -1;
  EXPECT_FALSE(reportlines(out.out, &bad, &exitline).empty()) << out.out;
  EXPECT_EQ(bad, 0) << out.out;
  EXPECT_EQ(exitline, 0);
  // Byte for byte: a single line of the program's output mixed into the report would break the
  // equality.
  EXPECT_EQ(out.out, readfile(d / "r.txt"));
  EXPECT_EQ(out.out.find("on stdout before"), std::string::npos);
  EXPECT_NE(out.err.find("on stdout before"), std::string::npos) << out.err;
  EXPECT_NE(file.out.find("on stdout before"), std::string::npos) << "without -, on stdout";
  EXPECT_FALSE(exists(d / "-"));
}

// `pixdev dir` only reads: an image it may not write is listed all the same,
// and stays as it was. (As root, the listing runs as nobody, whom the file's
// mode stops.)
TEST(Cli, DirReadsAnImageItMayNotWrite) {
  tempdir d;
  ASSERT_FALSE(d.path.empty());
  std::string img = d / "dev.img";
  std::string chunk = compilelua("g.wait(1)\n");
  ASSERT_FALSE(chunk.empty());
  ASSERT_TRUE(writefile(d / "a.chunk", chunk));
  // This run makes the entry A that the listing is searched for; it has to come before the mode
  // change, as a run writes to the image.
  runresult r = pixdevrun(img, {d / "a.chunk"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(chmod(img.c_str(), 0444), 0);
  // Lets another user pass through the folder to the image, which the listing needs when it runs
  // as nobody.
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  std::string before = readfile(img);
  std::vector<std::string> argv = {bin("pixdev"), "dir", "--image", img};
  // Root may write whatever the mode says, so the test would prove nothing without giving up that
  // identity first.
  if (geteuid() == 0) {
    if (runprog({"sh", "-c", "command -v setpriv"}).status != 0)
      GTEST_SKIP() << "root, and no setpriv";
    // Goes in front of the command, which lengthens argv from 4 to 8 elements. Supplementary
    // groups are dropped too, so that none of root's remain.
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  runresult listing = runprog(argv);
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("\n1    A "), std::string::npos) << "the entry of a.chunk\n"
                                                              << listing.out << listing.err;
  EXPECT_EQ(readfile(img), before);
  // A run, which writes, is still refused there.
  std::vector<std::string> runargv = argv;
  // Counted from the end because setpriv may stand in front: the verb is at index 1 of 4 elements
  // or index 5 of 8, and size - 3 finds it both times.
  runargv[runargv.size() - 3] = "run";
  // Lands just before --image and its value, giving run --headless --image followed by the path.
  runargv.insert(runargv.end() - 2, "--headless");
  EXPECT_EQ(runprog(runargv).status, 2);
}

// A FIFO as --report or --snap: pixdev waits for its reader with the stop
// signals live. A reader that comes later gets the whole stream; a stop
// signal while none comes ends pixdev at once with 128 + the signal, and
// the image is free for the next run.
struct fifocase {
  const char *name;
  const char *option;  // "--report", "--snap" or "--dump"
  int sig;             // sent once pixdev says it waits (0: a reader comes)
};

// Found by GoogleTest when it prints the parameter; without it the struct would be shown as raw
// bytes, pointers included.
void PrintTo(const fifocase &c, std::ostream *os) { *os << c.name; }

class FifoOutput : public ::testing::TestWithParam<fifocase> {};

// Each option appears twice, once stopped and once read, and the three stopped cases each use a
// different signal.
const fifocase fifocases[] = {
    {"report_stopped", "--report", SIGTERM}, {"snap_stopped", "--snap", SIGHUP},
    {"report_read_later", "--report", 0},    {"snap_read_later", "--snap", 0},
    {"dump_stopped", "--dump", SIGINT},      {"dump_read_later", "--dump", 0},
};

TEST_P(FifoOutput, WaitsForItsReaderWithStopsLive) {
  const fifocase &c = GetParam();
  tempdir d;
  std::string img = d / "dev.img", fifo = d / "out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Never ends by itself, so a run that gets its reader finishes through --until, with status 124.
  ASSERT_TRUE(writefile(d / "wait.lua", "while true do g.wait(10) end\n"));
  std::string option = c.option;
  // --snap and --dump take a time before the path; 6500 ms lies before the stop at 7000, so the
  // output falls due within the run.
  std::string out = option == "--report" ? fifo : "6500:" + fifo;
  background p;
  runbackground(p, {bin("pixdev"), "run", "--headless", "--no-wait", "--image", img, "--until",
                    "7000", c.option, out, d / "wait.lua"});
  const std::string waits = "pixdev run: waiting for a reader on the FIFO " + fifo + "\n";
  if (c.sig) {
    usleep(1500000);  // past the second after which the wait is said
    kill(p.pid, c.sig);
    runresult r = backgroundend(p, 5000);
    // For example 143 for SIGTERM (15), 129 for SIGHUP (1) and 130 for SIGINT (2).
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    // Compared whole: the notice of the wait is all that a stopped run may say.
    EXPECT_EQ(r.err, waits);
    // Status 124 means this run got as far as its own time limit, which it could not have done
    // without the image.
    runresult next = pixdevrun(img, {"--until", "100"});
    EXPECT_EQ(next.status, 124) << "the image is still held: " << next.err;
  } else {
    // Long enough for pixdev to be waiting as a rule, yet well under the second after which it
    // says so; a longer sleep would bring the notice that is checked to be absent below.
    usleep(300000);
    background reader;
    runbackground(reader, {"cat", fifo});
    // The order matters: cat reads until the writer closes the FIFO, so pixdev is waited for first
    // and the reader after it.
    runresult r = backgroundend(p, 20000), got = backgroundend(reader, 5000);
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_EQ(r.err.find("waiting"), std::string::npos) << r.err;
    // The lengths follow the texts: "exit 124" with its newline is 9 characters, the start of the
    // dump is 12, and a PNG file opens with the byte 0x89 and the letters PNG. The end of the
    // report shows that the stream arrived whole; the other two check its beginning.
    if (option == "--report")
      EXPECT_EQ(got.out.substr(got.out.size() - 9), "exit 124\n") << got.out;
    else if (option == "--dump")
      EXPECT_EQ(got.out.substr(0, 12), "{\"ms\": 6500,") << got.out.substr(0, 80);
    else
      EXPECT_EQ(got.out.substr(0, 4), "\x89PNG");
  }
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, hence the spelling in the table.
INSTANTIATE_TEST_SUITE_P(Cli, FifoOutput, ::testing::ValuesIn(fifocases),
                         [](const ::testing::TestParamInfo<fifocase> &i) { return i.param.name; });

}  // namespace
