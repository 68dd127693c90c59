// The set-up scripts where they fail: setup without root or sudo, a
// configure that did not finish, and a Lua fetch without the network. Each
// runs a copy of the scripts with stand-ins for apt-get and cmake on PATH,
// so nothing is installed and no network is used.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Scripts : public testing::Test {
 protected:
  tempdir dir;

  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    // Readable by the unprivileged user the refusal test runs as.
    chmod(dir.path.c_str(), 0755);
    fs::create_directories(dir / "scripts");
    fs::create_directories(dir / "bin");
    for (const char *f : {"setup.sh", "aptlog.sh", "configure.sh", "fetch-lua.sh"})
      fs::copy_file(srcfile(std::string("scripts/") + f), dir / ("scripts/" + std::string(f)));
  }

  // A stand-in command on the scratch PATH: a shell script.
  void standin(const std::string &name, const std::string &body) {
    writefile(dir / ("bin/" + name), "#!/bin/sh\n" + body);
    chmod((dir / ("bin/" + name)).c_str(), 0755);
  }
  // Puts the real tool name on the scratch PATH.
  void real(const std::string &name) {
    for (const char *d : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"})
      if (access((d + name).c_str(), X_OK) == 0) {
        fs::create_symlink(d + name, dir / ("bin/" + name));
        return;
      }
    FAIL() << name << " not found";
  }
  std::string path() const { return "PATH=" + dir / "bin"; }
};

// Setup as a user without root and without sudo on PATH: one line naming
// what is missing and what to run, status 1; with nothing missing, silence.
TEST_F(Scripts, SetupWithoutRootOrSudoSaysWhatToRun) {
  for (const char *t : {"sh", "dirname", "sed", "grep", "dpkg-query", "id", "setpriv"}) real(t);
  std::vector<std::string> as;
  if (geteuid() == 0)
    as = {dir / "bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  auto setup = [&](const std::string &list) {
    writefile(dir / "scripts/packages.txt", list);
    chmod((dir / "scripts/packages.txt").c_str(), 0644);
    std::vector<std::string> argv = as;
    argv.insert(argv.end(), {dir / "bin/sh", dir / "scripts/setup.sh"});
    return runprog(argv, {path()}, dir.path);
  };
  runresult r =
      setup("# a comment\ndpkg\npix-no-such-package-a\nnpm unless sh\npix-no-such-package-b\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "setup: missing Debian packages: pix-no-such-package-a pix-no-such-package-b; as "
            "root, run: su -c '" +
                dir / "scripts/setup.sh'\n");
  runresult none = setup("dpkg\nnpm unless sh\n");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out + none.err, "");
}

// apt-get update ends with 0 when every download failed; the reason is in
// its log, found there whatever form the failure took.
TEST_F(Scripts, AptLogNamesTheNetworkFailure) {
  struct logcase {
    const char *name, *log, *why;  // why "" when the log names no failure
  } cases[] = {
      {"resolve",
       "Ign:1 http://deb.debian.org/debian bookworm InRelease\n"
       "Err:1 http://deb.debian.org/debian bookworm InRelease\n"
       "  Temporary failure resolving 'deb.debian.org'\n"
       "Reading package lists...\n"
       "W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  "
       "Temporary failure resolving 'deb.debian.org'\n",
       "Temporary failure resolving 'deb.debian.org'"},
      {"only a warning",
       "W: Failed to fetch http://x.invalid/dists/InRelease  Could not connect to x.invalid:80\n",
       "Could not connect to x.invalid:80"},
      {"all fetched",
       "Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]\n"
       "Fetched 151 kB in 1s\nReading package lists...\n",
       ""},
  };
  for (const logcase &c : cases) {
    writefile(dir / "update.log", c.log);
    runresult r = runprog({"sh", "-c", ". \"$0\"; apt_netfail \"$1\"", dir / "scripts/aptlog.sh",
                           dir / "update.log"});
    EXPECT_EQ(r.status, *c.why ? 0 : 1) << c.name;
    EXPECT_EQ(r.out, *c.why ? std::string(c.why) + "\n" : "") << c.name;
  }
}

// The Lua fetch after an update that could not download: the network is
// named, not apt-get source's "You must put some 'deb-src' URIs".
TEST_F(Scripts, LuaFetchNamesTheNetwork) {
  for (const char *t :
       {"sh", "dirname", "sed", "grep", "mkdir", "rm", "cat", "dpkg-source", "sha256sum"})
    real(t);
  standin("apt-get",
          "for a; do case $a in\n"
          "update) echo \"Err:1 http://deb.debian.org/debian bookworm InRelease\"\n"
          "  echo \"  Temporary failure resolving 'deb.debian.org'\"; exit 0 ;;\n"
          "source) echo \"E: You must put some 'deb-src' URIs in your sources.list\"; exit 100 ;;\n"
          "esac; done\n");
  runresult r = runprog({dir / "bin/sh", dir / "scripts/fetch-lua.sh", dir / "lua"}, {path()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("fetch-lua: apt-get source lua5.1 failed: the network failed "
                       "(Temporary failure resolving 'deb.debian.org')\n"
                       "fetch-lua: apt's full output is in " +
                       dir / "lua/apt/update.log\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("deb-src"), std::string::npos) << r.err;
}

// A configure that failed is run again next time; one that finished is not.
TEST_F(Scripts, ConfigureRunsAgainUntilOneFinishes) {
  for (const char *t : {"sh", "dirname", "mkdir", "rm"}) real(t);
  standin("cmake", "echo \"$@\" >>\"$CALLS\"\n[ ! -f \"$FAIL\" ]\n");
  std::string calls = dir / "calls", fail = dir / "fail";
  auto configure = [&] {
    return runprog({dir / "bin/sh", dir / "scripts/configure.sh", dir / "tree", "-DX=1"},
                   {path(), "CALLS=" + calls, "FAIL=" + fail});
  };
  auto ncalls = [&] {
    std::string s = readfile(calls);
    return std::count(s.begin(), s.end(), '\n');
  };
  writefile(fail, "");
  EXPECT_NE(configure().status, 0);
  EXPECT_NE(configure().status, 0);
  EXPECT_EQ(ncalls(), 2) << "a failed configure is tried again";
  fs::remove(fail);
  EXPECT_EQ(configure().status, 0);
  EXPECT_EQ(ncalls(), 3);
  EXPECT_EQ(configure().status, 0);
  EXPECT_EQ(ncalls(), 3) << "a finished configure is not run again";
  EXPECT_NE(readfile(calls).find("-B " + dir / "tree" + " -DCMAKE_BUILD_TYPE=RelWithDebInfo -DX=1"),
            std::string::npos)
      << readfile(calls);
}

}  // namespace
