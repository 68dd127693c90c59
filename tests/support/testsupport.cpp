// testsupport.cpp: processes, files, pixc and pixdev for the tests.
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

// Runs programs as child processes whose output goes to unlinked scratch files, so a child can
// write any amount without anyone reading meanwhile. runprog and runinput both go through runfrom,
// which starts the child, waits, and only then reads the files; runbackground leaves the child in
// a background record that backgroundsays and backgroundend poll. The Lua and device helpers build
// on runprog: runlua compiles a source, runs the chunk on a new image and reads that image back.
// Failures come back in the result's status and err. scratchimage keeps state for the whole
// process, dropped by an exit handler.
extern char **environ;

namespace {

// An empty TMPDIR counts as unset, otherwise the scratch paths would start at the root directory.
std::string tmproot() {
  const char *t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

// An unnamed scratch file: the descriptor, or -1. Close-on-exec, so only
// the copies made for a child's standard streams reach it.
int tempfd() {
  // mkostemp writes the chosen name over the X's in place, so name holds the real path when unlink
  // needs it.
  std::string name = tmproot() + "/pixtest-XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  // The file lives on while a descriptor is open and vanishes with the last one, so nothing is
  // left behind even if the test is killed.
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  // The child wrote through a duplicate of this descriptor, which shares its offset, so the offset
  // stands at the end of the output. Without the seek the first read would return nothing.
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  return s;
}

// An entry without '=' is its own name: find gives npos and substr takes the whole string.
std::string envname(const std::string &entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with the extra entries in their places.
std::vector<std::string> environment(const std::vector<std::string> &extra) {
  std::vector<std::string> all;
  for (char **e = environ; *e != nullptr; e++) {
    std::string entry = *e;
    bool replaced = false;
    // Inherited entries that share a name with an extra one are dropped before the extras are
    // appended. With A=1 and B=3 inherited and A=2 extra, the child gets B=3, A=2.
    for (const std::string &x : extra) replaced = replaced || envname(x) == envname(entry);
    if (!replaced) all.push_back(entry);
  }
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged. The closing null ends the list as exec expects.
std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> p;
  for (std::string &s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts the program with stdin infd (/dev/null when -1) and stdout, stderr
// on outfd, errfd, every signal at its default and none blocked. The pid,
// or -1 with the reason in err.
pid_t start(std::vector<std::string> argv, const std::vector<std::string> &env,
            const std::string &cwd, int infd, int outfd, int errfd, std::string &err) {
  std::vector<std::string> envs = environment(env);
  std::vector<char *> args = pointers(argv), envp = pointers(envs);
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  if (infd < 0)
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&fa, infd, 0);
  // The copies on 1 and 2 stay open in the new program because dup2 does not carry over
  // close-on-exec; the scratch descriptors themselves close there.
  posix_spawn_file_actions_adddup2(&fa, outfd, 1);
  posix_spawn_file_actions_adddup2(&fa, errfd, 2);
  // The child changes directory before it loads the program, so a relative path in argv[0] is
  // resolved from cwd.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The mask and the default set take effect only with these flags; without them the child would
  // inherit this process's blocked and ignored signals.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // args[0] must exist, so callers turn away an empty argv first. The error is the return value,
  // not errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    err = "cannot run " + argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

}  // namespace

// ---- programs -------------------------------------------------------------

namespace {

// runprog with standard input infd (-1: /dev/null).
runresult runfrom(int infd, const std::vector<std::string> &argv,
                  const std::vector<std::string> &env, const std::string &cwd) {
  // status starts at -1 and stays so when argv is empty or the scratch files cannot be made; a
  // program that cannot start gives 127.
  runresult r;
  if (argv.empty()) {
    r.err = "no program to run";
    return r;
  }
  int outfd = tempfd(), errfd = tempfd();
  if (outfd < 0 || errfd < 0) {
    r.err = "cannot make scratch files for the output";
  } else {
    pid_t pid = start(argv, env, cwd, infd, outfd, errfd, r.err);
    if (pid < 0) {
      r.status = 127;
    } else {
      int st = 0;
      // A signal handled by this process can interrupt the wait, which is then taken up again;
      // giving up would leave st unset and the child unreaped.
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
      // A child ended by SIGKILL (9) gives 128 + 9 = 137.
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      r.out = drain(outfd);
      r.err = drain(errfd);
    }
  }
  if (outfd >= 0) close(outfd);
  if (errfd >= 0) close(errfd);
  return r;
}

}  // namespace

runresult runprog(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &cwd) {
  return runfrom(-1, argv, env, cwd);
}

runresult runinput(const std::string &input, const std::vector<std::string> &argv,
                   const std::vector<std::string> &env, const std::string &cwd) {
  int infd = tempfd();
  // The input is written whole before the child starts, and a short write counts as failure. The
  // offset must go back to 0 because the child shares it and would otherwise see end of file at
  // once.
  if (infd < 0 || write(infd, input.data(), input.size()) != ssize_t(input.size()) ||
      lseek(infd, 0, SEEK_SET) != 0) {
    if (infd >= 0) close(infd);
    runresult r;
    r.err = "cannot make a scratch file for the input";
    return r;
  }
  runresult r = runfrom(infd, argv, env, cwd);
  close(infd);
  return r;
}

background::~background() {
  // The test matters: kill with pid -1 would signal every process this one may signal.
  // backgroundend sets pid to -1 once the child is reaped, so it is not killed twice.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (outfd >= 0) close(outfd);
  if (errfd >= 0) close(errfd);
}

// b should be a newly made record, since any descriptors or pid it held are overwritten without
// being closed or reaped.
void runbackground(background &b, const std::vector<std::string> &argv,
                   const std::vector<std::string> &env) {
  b.outfd = tempfd();
  b.errfd = tempfd();
  if (argv.empty() || b.outfd < 0 || b.errfd < 0) {
    b.err = "cannot make scratch files for the output";
    return;
  }
  b.pid = start(argv, env, "", -1, b.outfd, b.errfd, b.err);
}

namespace {

// The file's bytes so far, read without moving the offset its writer shares.
std::string peek(int fd) {
  // Seeking as drain does would move the offset of a child still writing, and its next output
  // would land in the wrong place. The size gathered so far serves as the read position instead.
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = pread(fd, buf, sizeof buf, off_t(s.size()))) > 0) s.append(buf, size_t(n));
  return s;
}

}  // namespace

bool backgroundsays(const background &b, const std::string &text, int ms) {
  // waited adds up only the sleeps, so the real time can run somewhat past ms.
  for (int waited = 0; b.pid > 0; waited += 10) {
    if (peek(b.outfd).find(text) != std::string::npos) return true;
    siginfo_t si{};
    // WNOWAIT leaves an ended child unreaped, so backgroundend can still collect its status. While
    // the child runs, waitid also returns 0 but si_pid stays 0, which is why si is zeroed and the
    // pid compared.
    if (waited >= ms ||
        (waitid(P_PID, id_t(b.pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == b.pid))
      break;
    usleep(10000);
  }
  // A last look catches text written between the previous peek and the child's end. It also serves
  // a record whose program has already been reaped, for which the loop does not run.
  return b.outfd >= 0 && peek(b.outfd).find(text) != std::string::npos;
}

runresult backgroundend(background &b, int ms) {
  runresult r;
  r.err = b.err;
  if (b.pid <= 0) return r;
  int st = 0;
  pid_t got = 0;
  // waitpid gives 0 while the child runs. With ms = 25 it is asked at 0, 10, 20 and 30 ms, so a
  // final check follows the last sleep.
  for (int waited = 0; (got = waitpid(b.pid, &st, WNOHANG)) == 0 && waited < ms; waited += 10)
    usleep(10000);
  if (got == b.pid) {
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  } else {
    kill(b.pid, SIGKILL);
    waitpid(b.pid, nullptr, 0);
  }
  // The pid may be reused once reaped, so it is forgotten here. The descriptors stay open until
  // the destructor closes them.
  b.pid = -1;
  r.out = peek(b.outfd);
  r.err = peek(b.errfd);
  return r;
}

std::string bin(const std::string &name) {
  const char *b = std::getenv("PIX_BIN");
  if (b != nullptr && *b != '\0') return std::string(b) + "/" + name;
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A test at /build/tests/t finds /build/bin/name. If the link cannot be read, self is empty and
  // the result is the relative path bin/name.
  return (self.parent_path().parent_path() / "bin" / name).string();
}

std::string srcfile(const std::string &file) {
  const char *src = std::getenv("PIX_SRC");
  return std::string(src != nullptr && *src != '\0' ? src : ".") + "/" + file;
}

std::string versionpattern(const std::string &command) {
  const char *src = std::getenv("PIX_SRC");
  std::smatch m;
  // An unreadable CMakeLists.txt reads as "", so the search fails and the pattern is "".
  std::string cmake = readfile(std::string(src != nullptr ? src : ".") + "/CMakeLists.txt");
  if (!std::regex_search(cmake, m,
                         std::regex(R"(project\(pix VERSION ([0-9]+)\.([0-9]+)\.([0-9]+))")))
    return "";
  // The dots are escaped to match only themselves: 1.2.3 becomes 1\.2\.3. command goes into the
  // pattern unescaped.
  std::string version = m.str(1) + "\\." + m.str(2) + "\\." + m.str(3);
  bool git = src != nullptr &&
             runprog({"git", "-C", src, "rev-parse", "--is-inside-work-tree"}).status == 0;
  // Matches a suffix such as " (v1.0-5-g1a2b3c4-dirty)": any tag text, then g and at least seven
  // hex digits.
  std::string commit = git ? R"( \([A-Za-z0-9._+-]*g[0-9a-f]{7,}(-dirty)?\))" : "";
  return command + " " + version + commit + "\n";
}

// ---- files ----------------------------------------------------------------

std::string readfile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool writefile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  // Buffered bytes may reach the file only at close, so a full disk can show up here; fail is
  // asked afterwards.
  f.close();
  return !f.fail();
}

tempdir::tempdir() {
  std::string tmpl = tmproot() + "/pixtest-XXXXXX";
  // path is set only on success, and the destructor removes nothing when it is empty.
  if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
}

tempdir::~tempdir() {
  // With an error code remove_all reports trouble there instead of throwing out of a destructor.
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// ---- chunks ---------------------------------------------------------------

std::string compilelua(const std::string &source, runresult *why,
                       const std::vector<std::string> &flags) {
  tempdir d;
  runresult r;
  if (d.path.empty() || !writefile(d / "in.lua", source)) {
    r.err = "cannot write the source to a scratch directory";
  } else {
    std::vector<std::string> argv = {bin("pixc")};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"-o", d / "out", d / "in.lua"});
    r = runprog(argv);
  }
  // If the source could not be written, status is still -1 and the chunk is "". The output must be
  // read before d goes and takes the directory with it.
  std::string chunk = r.status == 0 ? readfile(d / "out") : "";
  if (why != nullptr) *why = r;
  return chunk;
}

// ---- the device -----------------------------------------------------------

namespace {

tempdir *imagedir;
pid_t imageowner;

// Only the process that made the directory removes it: a forked child that
// exits (a death test) leaves its parent's image alone.
void removeimagedir() {
  // A forked child inherits both the exit handler and the pointer, so the pid tells the two
  // processes apart.
  if (getpid() != imageowner) return;
  delete imagedir;
  imagedir = nullptr;
}

}  // namespace

const std::string &scratchimage() {
  static std::string image;
  // A non-empty image marks the set-up as done, so the directory is made and the exit handler
  // registered once.
  if (image.empty()) {
    imagedir = new tempdir;
    if (imagedir->path.empty()) {
      std::fputs("testsupport: cannot make a scratch directory\n", stderr);
      std::abort();
    }
    imageowner = getpid();
    std::atexit(removeimagedir);
    image = *imagedir / "device.img";
    // Replaces any inherited value. Programs started later get it too, since start copies this
    // process's environment.
    setenv("PIXDEV_IMAGE", image.c_str(), 1);
  }
  return image;
}

runresult pixdevreset(const std::string &image) {
  return runprog({bin("pixdev"), "reset", "--image", image});
}

runresult pixdevrun(const std::string &image, const std::vector<std::string> &args,
                    const std::string &keys, const std::vector<std::string> &env) {
  std::vector<std::string> argv = {bin("pixdev"), "run",       "--headless", "--image",
                                   image,         "--timeout", "60"};
  if (!keys.empty()) {
    std::string keyfile = image + ".keys";
    if (!writefile(keyfile, keys)) {
      runresult r;
      r.err = "cannot write the key script " + keyfile;
      return r;
    }
    argv.push_back("--keys");
    argv.push_back(keyfile);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return runprog(argv, env);
}

std::vector<reportline> reportlines(const std::string &text, int *bad, int *exitline) {
  std::vector<reportline> lines;
  std::istringstream in(text);
  std::string line;
  int nbad = 0, status = -1;
  while (std::getline(in, line)) {
    unsigned long long ms;
    char mode[8];
    unsigned crc, n;
    char tail;
    // The trailing %c detects excess text: a good line converts exactly three items, while "12
    // text 1a2b3c4d x" converts four and counts as bad. %7s leaves room for the terminator in
    // mode.
    if (std::sscanf(line.c_str(), "%llu %7s %8x%c", &ms, mode, &crc, &tail) == 3 &&
        (std::strcmp(mode, "text") == 0 || std::strcmp(mode, "grey") == 0))
      lines.push_back({ms, mode, crc});
    else if (std::sscanf(line.c_str(), "exit %u%c", &n, &tail) == 1)
      status = int(n);
    else
      nbad++;
  }
  if (bad) *bad = nbad;
  if (exitline) *exitline = status;
  return lines;
}

devimage readimage(const std::string &path) {
  std::string all = readfile(path);
  devimage m;
  // The true size is kept before the resize pads a short file with zeros or cuts a long one, so
  // callers can still tell them apart.
  m.filesize = all.size();
  m.bytes.assign(all.begin(), all.end());
  m.bytes.resize(IMG_SIZE);
  return m;
}

devimage freshimage() {
  devimage m;
  m.bytes.resize(IMG_SIZE);
  m.filesize = IMG_SIZE;
  img_fresh(m.bytes.data(), reinterpret_cast<hwpage *>(m.bytes.data() + IMG_MEMSIZE));
  return m;
}

std::string settingsdiff(const devimage &before, const devimage &after) {
  struct setting {
    const char *what;
    uint32_t (*get)(const devimage &);
  };
  // Each getter is a lambda without captures, so it converts to a plain function pointer. A port
  // going from 16 to 255 is reported as "port 2: 10 -> ff".
  static const setting settings[] = {
      {"vector 02h", [](const devimage &m) { return m.vect(0x02); }},
      {"vector 09h", [](const devimage &m) { return m.vect(0x09); }},
      {"vector 4Ah", [](const devimage &m) { return m.vect(0x4A); }},
      {"vector 53h", [](const devimage &m) { return m.vect(0x53); }},
      {"port 2", [](const devimage &m) { return uint32_t(m.hw()->port[2]); }},
      {"port 4", [](const devimage &m) { return uint32_t(m.hw()->port[4]); }},
      {"display start", [](const devimage &m) { return uint32_t(m.hw()->dispstart); }},
      {"contrast byte", [](const devimage &m) { return uint32_t(m.mem()[LIN_CONTRAST]); }},
  };
  std::string out;
  for (const setting &st : settings) {
    uint32_t a = st.get(before), b = st.get(after);
    if (a == b) continue;
    char line[96];
    std::snprintf(line, sizeof line, "%s: %x -> %x\n", st.what, unsigned(a), unsigned(b));
    out += line;
  }
  return out;
}

bool patchimage(const std::string &path, uint32_t at, const void *bytes, size_t n) {
  // Opening for both reading and writing keeps the existing contents; out alone would truncate the
  // file. A missing file is not created, and the failed stream carries through to a false result.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(at);
  f.write(static_cast<const char *>(bytes), std::streamsize(n));
  f.close();
  return !f.fail();
}

// ---- Lua scripts on the device --------------------------------------------

std::string luarun::printed() const {
  const std::string mark = "chargement:\n";
  size_t at = out.find(mark);
  // Output "chargement:\nhi" gives "hi"; without the mark the result is empty, the same as for a
  // script that printed nothing.
  return at == std::string::npos ? std::string() : out.substr(at + mark.size());
}

luarun runlua(const std::string &source, const std::string &keys,
              const std::vector<std::string> &opts) {
  luarun r;
  // Sized before anything can fail, so the image accessors have zero bytes to read even after an
  // early return.
  r.bytes.resize(IMG_SIZE);
  runresult c;
  std::string chunk = compilelua(source, &c);
  if (chunk.empty()) {
    r.err = "pixc failed: " + c.err;
    return r;
  }
  tempdir d;
  if (!writefile(d / "case.luac", chunk)) {
    r.err = "cannot write the chunk to a scratch directory";
    return r;
  }
  std::vector<std::string> args = opts;
  args.push_back(d / "case.luac");
  // Each base is assigned separately: the run fills status, out and err, then the image fills
  // bytes and filesize. device.img does not exist yet in the new directory, so pixdev makes it,
  // and it must be read back before d is destroyed.
  static_cast<runresult &>(r) = pixdevrun(d / "device.img", args, keys);
  static_cast<devimage &>(r) = readimage(d / "device.img");
  return r;
}
