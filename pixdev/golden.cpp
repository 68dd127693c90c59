// golden.cpp: `pixdev test`: a folder of golden runs, run in parallel.
//
// Each script NAME.lua (or NAME.chunk) runs headless in virtual time from a
// factory-fresh image of its own, with NAME.keys when there is one, and its
// report is compared with NAME.report (--expect). Each run is `pixdev run`
// itself in a child process (a fork of this one), working in a scratch
// folder of its own; what a failed run leaves there (its report NAME.new
// and the pictures of --expect) is copied into the current folder, so the
// messages' file names hold. --update writes each run's report over the
// golden one instead, with still frames at the times of the snapshots
// NAME-MS.png that lie beside it.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/options.h"
#include "hostio/fileout.h"
#include "pixdev/pixdev.h"
#include "pixdev/run.h"

namespace {

const char usage[] =
    "usage: pixdev test [-j N] [--junit FILE] [--update] [PATH...]\n"
    "Runs golden tests: each NAME.lua or NAME.chunk in the folders given (or the\n"
    "file itself), `.` by default, headless from a factory-fresh image, with\n"
    "NAME.keys when there is one, against the golden report NAME.report; a\n"
    "line for each, then `N passed, N failed`. Status 0 all passed, 1 one\n"
    "failed (a script without NAME.report fails: no golden report), 2 a usage\n"
    "error. A failed run's report (NAME.new) and pictures go to the current\n"
    "folder.\n"
    "  -j N          N runs at once (default: the number of processors)\n"
    "  --junit FILE  also write the results as JUnit XML\n"
    "  --update      write each run's report as NAME.report, and the still\n"
    "                frames of the snapshots NAME-MS.png that are beside it\n";

struct script {
  std::string path;                       // as given or found
  std::string abs;                        // absolute
  std::string folder;                     // its folder, absolute
  std::string name;                       // the base name without its extension
  std::string keys;                       // NAME.keys, absolute, or ""
  std::string report;                     // NAME.report, absolute
  std::vector<unsigned long long> snaps;  // times of NAME-MS.png beside it
  // The outcome.
  pid_t pid = 0;
  bool done = false, passed = false;
  std::string verdict;  // the line's reason when failed, "" when passed
  std::string detail;   // the run's messages
  double seconds = 0, started = 0;
};

std::string tmproot;  // the scratch folder of this command
sigset_t startmask;   // the signal mask the command started with
volatile sig_atomic_t stopsig = 0;

double monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool isfile(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readall(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

std::string absolute(const std::string &p) {
  if (!p.empty() && p[0] == '/') return p;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return p;
  return std::string(cwd) + "/" + p;
}

bool endswith(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// Fills in a script's names and the snapshots beside it.
script describe(const std::string &path) {
  script s;
  s.path = path;
  s.abs = absolute(path);
  size_t slash = s.abs.rfind('/');
  s.folder = s.abs.substr(0, slash);
  std::string base = s.abs.substr(slash + 1);
  size_t dot = base.rfind('.');
  s.name = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  std::string stem = s.folder + "/" + s.name;
  if (isfile(stem + ".keys")) s.keys = stem + ".keys";
  s.report = stem + ".report";
  if (DIR *d = opendir(s.folder.c_str())) {
    std::string lead = s.name + "-";
    while (dirent *e = readdir(d)) {
      std::string f = e->d_name;
      if (f.compare(0, lead.size(), lead) != 0 || !endswith(f, ".png")) continue;
      std::string ms = f.substr(lead.size(), f.size() - lead.size() - 4);
      if (ms.empty() || ms.size() > 12 || ms.find_first_not_of("0123456789") != std::string::npos)
        continue;
      s.snaps.push_back(strtoull(ms.c_str(), nullptr, 10));
    }
    closedir(d);
  }
  std::sort(s.snaps.begin(), s.snaps.end());
  return s;
}

// The scripts of PATH: a file itself; a folder's NAME.lua and NAME.chunk
// files in name order. 0, or PIXDEV_USAGE after a message.
int gather(const char *path, std::vector<script> *out) {
  struct stat st;
  if (stat(path, &st) != 0) {
    fprintf(stderr, "pixdev test: %s: %s\n", path, strerror(errno));
    return PIXDEV_USAGE;
  }
  if (!S_ISDIR(st.st_mode)) {
    out->push_back(describe(path));
    return 0;
  }
  std::vector<std::string> names;
  if (DIR *d = opendir(path)) {
    while (dirent *e = readdir(d)) {
      std::string f = e->d_name;
      std::string p = std::string(path) + (endswith(path, "/") ? "" : "/") + f;
      if ((endswith(f, ".lua") || endswith(f, ".chunk")) && isfile(p)) names.push_back(p);
    }
    closedir(d);
  }
  if (names.empty()) {
    fprintf(stderr, "pixdev test: %s: no scripts (NAME.lua or NAME.chunk) in this folder\n", path);
    return PIXDEV_USAGE;
  }
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) out->push_back(describe(n));
  return 0;
}

std::string workdir(size_t k) { return tmproot + "/" + std::to_string(k); }

// In the child: `pixdev run` on the script, in its scratch folder, its
// output into files there.
[[noreturn]] void child(const script &s, size_t k, bool update) {
  std::string dir = workdir(k);
  int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(PIXDEV_USAGE);
  dup2(out, 1);
  dup2(err, 2);
  sigprocmask(SIG_SETMASK, &startmask, nullptr);  // as pixdev run is started
  std::string report = s.name + ".new";
  std::vector<std::string> args = {"run", "--headless", "--image", "device.img"};
  if (!s.keys.empty()) args.insert(args.end(), {"--keys", s.keys});
  args.insert(args.end(), {"--report", report});
  if (update) {
    for (unsigned long long ms : s.snaps)
      args.insert(args.end(), {"--snap", std::to_string(ms) + ":" + s.name + "-" +
                                             std::to_string(ms) + ".png"});
  } else {
    args.insert(args.end(), {"--expect", s.report});
  }
  args.push_back(s.abs);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  run_stillsnaps = true;
  int st = pixdev_run(int(argv.size()) - 1, argv.data());
  fflush(stdout);
  fflush(stderr);
  _exit(st);
}

// Copies the file at from to to, whole. 0, or -1 with errno set.
int copyinto(const std::string &from, const std::string &to) {
  std::string bytes;
  if (!readall(from, &bytes)) return -1;
  return fileout_write(to.c_str(), bytes.data(), bytes.size(), 0644);
}

// Whether a report is whole: its last line is `exit N`.
bool endsinexit(const std::string &rep) {
  if (rep.size() < 7 || rep.back() != '\n') return false;
  size_t at = rep.rfind('\n', rep.size() - 2);
  return rep.compare(at == std::string::npos ? 0 : at + 1, 5, "exit ") == 0;
}

// The messages of a run that pixdev wrote, and a short reason: the line
// that says how the reports differ, else the last one.
void judge(script &s, size_t k, int status, bool update) {
  std::string err;
  readall(workdir(k) + "/err", &err);
  s.detail = err;
  s.passed = status == 0;
  if (update) {
    std::string rep;
    bool whole = readall(workdir(k) + "/" + s.name + ".new", &rep) && endsinexit(rep);
    bool ran = status != PIXDEV_USAGE && status != PIXDEV_INCOMPLETE && status != PIXDEV_INUSE &&
               status != 125 && status < 128 && whole;
    s.passed = ran;
    if (!ran) {
      s.verdict = "not updated: the run ended with status " + std::to_string(status);
      return;
    }
    std::string old;
    bool same = readall(s.report, &old) && old == rep;
    if (!same && fileout_write(s.report.c_str(), rep.data(), rep.size(), 0644) != 0) {
      s.passed = false;
      s.verdict = "cannot write " + s.report + ": " + strerror(errno);
      return;
    }
    for (unsigned long long ms : s.snaps) {
      std::string png = s.name + "-" + std::to_string(ms) + ".png";
      if (copyinto(workdir(k) + "/" + png, s.folder + "/" + png) != 0) {
        s.passed = false;
        s.verdict = "cannot write " + s.folder + "/" + png + ": " + strerror(errno);
        return;
      }
    }
    s.verdict = same ? "unchanged" : "updated";
    return;
  }
  if (s.passed) return;
  size_t at = err.find("pixdev: the report differs");
  if (at == std::string::npos) {
    size_t end = err.find_last_not_of('\n');
    at = end == std::string::npos ? end : err.rfind('\n', end);
    at = at == std::string::npos ? 0 : at + 1;
  }
  std::string line = err.substr(at, err.find('\n', at) - at);
  if (line.compare(0, 8, "pixdev: ") == 0) line.erase(0, 8);
  s.verdict = line.empty() ? "status " + std::to_string(status) : line;
  // What the run left for the author: its report and the pictures.
  if (DIR *d = opendir(workdir(k).c_str())) {
    while (dirent *e = readdir(d)) {
      std::string f = e->d_name;
      if (f.compare(0, s.name.size(), s.name) == 0 && (endswith(f, ".png") || endswith(f, ".new")))
        copyinto(workdir(k) + "/" + f, f);
    }
    closedir(d);
  }
}

int removeone(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

std::string xml(const std::string &s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == '&')
      o += "&amp;";
    else if (c == '<')
      o += "&lt;";
    else if (c == '>')
      o += "&gt;";
    else if (c == '"')
      o += "&quot;";
    else if (c < 0x20 && c != '\n' && c != '\t')
      o += ' ';
    else
      o += char(c);
  }
  return o;
}

// The results as JUnit XML, with every element and attribute the schema
// requires (properties, system-out and system-err among them).
std::string junit(const std::vector<script> &all, int failed, double seconds) {
  char stamp[32], host[256] = "localhost", t[32];
  time_t now = time(nullptr);
  strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", gmtime(&now));
  gethostname(host, sizeof host - 1);
  snprintf(t, sizeof t, "%.3f", seconds);
  std::string n = std::to_string(all.size()), f = std::to_string(failed);
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<testsuites name=\"pixdev test\" tests=\"" + n + "\" failures=\"" + f +
       "\" errors=\"0\" time=\"" + t + "\">\n";
  x += "  <testsuite name=\"pixdev test\" package=\"pixdev\" id=\"0\" tests=\"" + n +
       "\" failures=\"" + f + "\" errors=\"0\" skipped=\"0\" time=\"" + t + "\" timestamp=\"" +
       stamp + "\" hostname=\"" + xml(host) + "\">\n    <properties/>\n";
  for (const script &s : all) {
    snprintf(t, sizeof t, "%.3f", s.seconds);
    x += "    <testcase name=\"" + xml(s.name) + "\" classname=\"" + xml(s.path) + "\" time=\"" +
         t + "\"";
    if (s.passed) {
      x += "/>\n";
      continue;
    }
    x += ">\n      <failure type=\"golden\" message=\"" + xml(s.verdict) + "\">" + xml(s.detail) +
         "</failure>\n    </testcase>\n";
  }
  x += "    <system-out/>\n    <system-err/>\n  </testsuite>\n</testsuites>\n";
  return x;
}

enum { OPT_HELP, OPT_JOBS, OPT_JUNIT, OPT_UPDATE };

const cliopt optiontable[] = {
    {"-h", 0, OPT_HELP},       {"--help", 0, OPT_HELP},     {"-j", 1, OPT_JOBS},
    {"--junit", 1, OPT_JUNIT}, {"--update", 0, OPT_UPDATE},
};

int bad(const char *why, const char *arg) {
  fprintf(stderr, "pixdev test: %s%s\n%s", why, arg, usage);
  return PIXDEV_USAGE;
}

// Starts script k in a child of its own. false when it cannot be.
bool start(std::vector<script> &all, size_t k, bool update) {
  script &s = all[k];
  s.started = monotonic();
  if (!update && !isfile(s.report)) {
    s.done = true;
    s.verdict = "no golden report";
    return true;
  }
  if (update && s.snaps.size() > size_t(HW_MAXSNAPS)) {
    s.done = true;
    s.verdict = "more than " + std::to_string(HW_MAXSNAPS) + " snapshots beside it";
    return true;
  }
  if (mkdir(workdir(k).c_str(), 0700) != 0) return false;
  fflush(stdout);
  fflush(stderr);
  s.pid = fork();
  if (s.pid == 0) child(s, k, update);
  return s.pid > 0;
}

}  // namespace

int pixdev_test(int argc, char **argv) {
  long jobs = sysconf(_SC_NPROCESSORS_ONLN);
  const char *junitpath = nullptr;
  bool update = false;
  std::vector<const char *> paths;
  cliparse p = cli_begin(argc, argv);
  for (int got; (got = cli_next(&p, optiontable)) != CLI_DONE;) {
    switch (got) {
      case OPT_HELP:
        fputs(usage, stdout);
        return 0;
      case OPT_JOBS: {
        char *end;
        jobs = strtol(p.value[0], &end, 10);
        if (*end || end == p.value[0] || jobs < 1 || jobs > 256)
          return bad("-j wants 1 to 256 runs at once: ", p.value[0]);
        break;
      }
      case OPT_JUNIT:
        junitpath = p.value[0];
        break;
      case OPT_UPDATE:
        update = true;
        break;
      case CLI_OPERAND:
        paths.push_back(p.value[0]);
        break;
      default:
        return bad(cli_why(got), p.word);
    }
  }
  if (jobs < 1) jobs = 1;
  if (paths.empty()) paths.push_back(".");
  std::vector<script> all;
  for (const char *path : paths)
    if (int rc = gather(path, &all); rc != 0) return rc;
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/pixdev-test-XXXXXX";
  if (!mkdtemp(templ.data())) {
    fprintf(stderr, "pixdev test: cannot make a scratch folder: %s\n", strerror(errno));
    return 1;
  }
  tmproot = templ;
  // Stop signals and the children's ends are waited for, not handled.
  sigset_t wake;
  sigemptyset(&wake);
  for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&wake, sig);
  sigprocmask(SIG_BLOCK, &wake, &startmask);
  double t0 = monotonic();
  size_t next = 0, printed = 0;
  int running = 0, failed = 0;
  for (;;) {
    while (!stopsig && running < jobs && next < all.size()) {
      if (!start(all, next, update)) {
        all[next].done = true;
        all[next].verdict = std::string("cannot start: ") + strerror(errno);
      }
      running += all[next].pid > 0;
      next++;
    }
    // The lines in the scripts' order, each as soon as it and those before
    // it are done; none once stopped, the runs cut short.
    for (; !stopsig && printed < next && all[printed].done; printed++) {
      script &s = all[printed];
      bool ok = s.passed;
      failed += !ok;
      const char *mark = ok ? (update ? s.verdict.c_str() : "ok") : "FAIL";
      printf("%-9s %s%s%s\n", mark, s.path.c_str(), ok ? "" : ": ", ok ? "" : s.verdict.c_str());
      for (size_t at = 0; !ok && at < s.detail.size();) {  // the rest of what the run said
        size_t nl = s.detail.find('\n', at);
        if (nl == std::string::npos) nl = s.detail.size();
        std::string line = s.detail.substr(at, nl - at);
        if (line != "pixdev: " + s.verdict) printf("          %s\n", line.c_str());
        at = nl + 1;
      }
      fflush(stdout);
    }
    if (running == 0 && (next == all.size() || stopsig)) break;
    siginfo_t si;
    int got = sigwaitinfo(&wake, &si);
    if (got == SIGINT || got == SIGTERM || got == SIGHUP) {
      if (!stopsig)
        for (script &s : all)
          if (s.pid > 0 && !s.done) kill(s.pid, SIGTERM);
      stopsig = got;
    }
    int ws;
    for (pid_t pid; (pid = waitpid(-1, &ws, WNOHANG)) > 0;) {
      for (size_t k = 0; k < all.size(); k++) {
        script &s = all[k];
        if (s.pid != pid || s.done) continue;
        s.done = true;
        s.seconds = monotonic() - s.started;
        int st = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        if (!stopsig) judge(s, k, st, update);  // a run cut short leaves nothing
        running--;
      }
    }
  }
  sigprocmask(SIG_SETMASK, &startmask, nullptr);
  nftw(tmproot.c_str(), removeone, 16, FTW_DEPTH | FTW_PHYS);
  if (stopsig) {
    fprintf(stderr, "pixdev test: stopped\n");
    return 128 + stopsig;
  }
  if (update) {
    size_t changed = 0;
    for (const script &s : all) changed += s.verdict == "updated";
    printf("%zu updated, %zu unchanged, %d failed\n", changed,
           all.size() - size_t(failed) - changed, failed);
  } else {
    printf("%zu passed, %d failed\n", all.size() - size_t(failed), failed);
  }
  if (junitpath) {
    std::string x = junit(all, failed, monotonic() - t0);
    if (fileout_write(junitpath, x.data(), x.size(), 0644) != 0) {
      fprintf(stderr, "pixdev test: cannot write %s: %s\n", junitpath, strerror(errno));
      return 1;
    }
  }
  return failed ? 1 : 0;
}
