// hostchan_test.cpp: the host channel from the program's end (dos.h's hc_
// calls) against a socket pair made here, and its fields' reader and writer.
// Each test runs in a process of its own (the channel is looked up once).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/plat.h"
#include "tests/support/testsupport.h"

namespace {

// pixdev's end; the program's end named in the environment as pixdev names
// it. One pair a process, as the channel is looked up once.
int hostend() {
  static int sv[2] = {-1, -1};
  if (sv[0] < 0 && socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) == 0)
    setenv(HC_ENV, std::to_string(sv[1]).c_str(), 1);
  return sv[0];
}

uint8_t buf[HC_MAX];

// In a child process: what hc_send makes of $PIXDEV_CHAN set to value.
// (First in the file: the children must not inherit a channel looked up.)
int sendwith(const char *value) {
  pid_t pid = fork();
  if (pid == 0) {
    if (value)
      setenv(HC_ENV, value, 1);
    else
      unsetenv(HC_ENV);
    const uint8_t p[] = {HC_NOTE};
    _exit(hc_send(p, 1) == -1 ? 0 : 1);
  }
  int ws;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

TEST(HostChannel, NoneWithoutASocketNamed) {
  struct {
    const char *name, *value;
  } cases[] = {{"unset", nullptr},    {"empty", ""},       {"standard error", "2"},
               {"not a number", "x"}, {"not open", "999"}, {"trailing text", "5x"}};
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  std::string apipe = std::to_string(pipefd[0]);
  for (const auto &c : cases) EXPECT_EQ(sendwith(c.value), 0) << c.name;
  EXPECT_EQ(sendwith(apipe.c_str()), 0) << "a pipe, not a socket";
  close(pipefd[0]);
  close(pipefd[1]);
}

TEST(HostChannel, PacketsCrossBothWaysWhole) {
  int h = hostend();
  ASSERT_GE(h, 0);
  EXPECT_EQ(hc_recv(buf, sizeof buf, false), 0) << "nothing waiting";
  const uint8_t up[] = {HC_NOTE, 3, 0, 0, 0, 'a', 'b', 'c'};
  ASSERT_EQ(hc_send(up, sizeof up), 0);
  uint8_t got[16];
  ASSERT_EQ(recv(h, got, sizeof got, 0), ssize_t(sizeof up));
  EXPECT_EQ(memcmp(got, up, sizeof up), 0);
  // Two packets stay two, each whole, the biggest one too.
  static uint8_t big[HC_MAX];
  memset(big, 0x5A, sizeof big);
  big[0] = HC_DEBUG;
  ASSERT_EQ(send(h, big, sizeof big, 0), ssize_t(sizeof big));
  ASSERT_EQ(send(h, "\x01\x01", 2, 0), 2);
  EXPECT_EQ(hc_recv(buf, sizeof buf, true), int(HC_MAX));
  EXPECT_EQ(buf[HC_MAX - 1], 0x5A);
  EXPECT_EQ(hc_recv(buf, sizeof buf, false), 2);
  EXPECT_EQ(buf[0], HC_ATTACH);
  EXPECT_EQ(hc_send(big, HC_MAX + 1), -1) << "over HC_MAX";
  EXPECT_EQ(hc_recv(buf, 100, false), -1) << "a buffer smaller than HC_MAX";
  // pixdev's end closed, in a child, so that the pair lives on: the
  // program's fd number there becomes that of a pair whose other end is shut.
  pid_t pid = fork();
  if (pid == 0) {
    int nv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, nv) != 0) _exit(2);
    dup2(nv[1], atoi(getenv(HC_ENV)));
    close(nv[0]);
    _exit(hc_recv(buf, sizeof buf, true) == -1 && hc_send(up, sizeof up) == -1 ? 0 : 1);
  }
  int ws;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "pixdev's end closed";
}

volatile sig_atomic_t arrived = 0;

TEST(HostChannel, ArrivalRunsTheNotifier) {
  int h = hostend();
  ASSERT_GE(h, 0);
  hc_notify([] { arrived = arrived + 1; });
  EXPECT_EQ(arrived, 0);
  ASSERT_EQ(send(h, "\x02xxxxx", 6, 0), 6);
  for (int i = 0; i < 200 && !arrived; i++) usleep(5000);
  EXPECT_GE(arrived, 1);
  EXPECT_EQ(hc_recv(buf, sizeof buf, false), 6);
}

TEST(HostChannel, FieldsReadBackAndNeverPastTheirPacket) {
  static hcout o;
  hc_begin(&o, HC_STOP);
  hc_putu8(&o, HC_WHY_BREAK);
  hc_putu32(&o, 0xA1B2C3D4u);
  hc_putcstr(&o, "game.lua");
  hcin r = hc_reader(o.b + 1, o.n - 1);
  EXPECT_EQ(hc_getu8(&r), HC_WHY_BREAK);
  EXPECT_EQ(hc_getu32(&r), 0xA1B2C3D4u);
  uint32_t n;
  const char *s = hc_getstr(&r, &n);
  EXPECT_EQ(std::string(s, n), "game.lua");
  EXPECT_FALSE(r.bad);
  EXPECT_EQ(hc_getu8(&r), 0) << "past the end";
  EXPECT_TRUE(r.bad);
  // A string whose length runs past the packet, and a short u32.
  const uint8_t lies[] = {9, 0, 0, 0, 'a', 'b'};
  hcin l = hc_reader(lies, sizeof lies);
  hc_getstr(&l, &n);
  EXPECT_TRUE(l.bad);
  EXPECT_EQ(n, 0u);
  hcin shortint = hc_reader(lies, 3);
  EXPECT_EQ(hc_getu32(&shortint), 0u);
  EXPECT_TRUE(shortint.bad);
  // A string too long for the packet is cut to what fits and marks it full.
  static char text[HC_MAX];
  memset(text, 'x', sizeof text);
  hc_begin(&o, HC_NOTE);
  hc_putstr(&o, text, sizeof text);
  EXPECT_TRUE(o.full);
  EXPECT_EQ(o.n, HC_MAX);
  hcin c = hc_reader(o.b + 1, o.n - 1);
  hc_getstr(&c, &n);
  EXPECT_FALSE(c.bad);
  EXPECT_EQ(n, HC_MAX - 5);
}

// What the program tells the platform of its own state, set by the test.
hcstate told;
const uint8_t SPRITE[] = {0, 0, 1, 1, 0x80, 0x80, 0, 0};

// The packets waiting at pixdev's end, as "KIND:FIELDS" words.
std::string waiting(int h) {
  std::string got;
  ssize_t n;
  while ((n = recv(h, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    hcin r = hc_reader(buf + 1, uint32_t(n - 1));
    char w[96];
    if (buf[0] == HC_MODE) {
      snprintf(w, sizeof w, "mode:%u ", hc_getu8(&r));
    } else if (buf[0] == HC_HEAP) {
      uint32_t room = hc_getu32(&r), used = hc_getu32(&r);
      snprintf(w, sizeof w, "heap:%u,%u,%u ", room, used, hc_getu32(&r));
    } else if (buf[0] == HC_SLOTS) {
      uint8_t k = hc_getu8(&r);
      uint32_t len = hc_getu32(&r), m;
      const char *b = hc_getstr(&r, &m);
      snprintf(w, sizeof w, "slot%u:%u,%u,%02x ", k, len, m, m ? uint8_t(b[m - 1]) : 0);
    } else {
      snprintf(w, sizeof w, "kind%02x ", buf[0]);
    }
    got += r.bad ? "bad " : w;
  }
  return got;
}

TEST(HostChannel, ProgramStateGoesOutWhenAskedAndChanged) {
  scratchimage();
  int h = hostend();
  ASSERT_GE(h, 0);
  told = hcstate{HC_MODE_DIRECT, 40000, 5000, 6000, {}, {}};
  told.slot[1] = SPRITE;
  told.slotlen[1] = sizeof SPRITE;
  hc_onstate([](hcstate *s) { *s = told; });
  // Each halt ends at a tick; its call is the first after the tick before.
  for (int inspect : {0, 1}) {  // the frames counted for a dump, or not
    plat_hw()->inspect = uint8_t(inspect);
    plat_hw()->runflags = 0;
    halt();
    halt();
    EXPECT_EQ(waiting(h), "") << "nothing asked for, nothing sent";
  }
  plat_hw()->runflags = RUNFLAG_INSPECT;
  plat_hw()->inspect = 1;
  halt();
  halt();
  EXPECT_EQ(waiting(h), "mode:0 heap:40000,5000,6000 slot2:8,8,00 ") << "all at first";
  halt();
  halt();
  EXPECT_EQ(waiting(h), "") << "nothing changed";
  static uint8_t other[sizeof SPRITE];
  memcpy(other, SPRITE, sizeof other);
  other[sizeof other - 1] = 0x5A;  // the same length, another string
  told.slot[1] = other;
  told.slot[4] = SPRITE;
  told.slotlen[4] = 3;
  told.used = 5100;
  told.mode = HC_MODE_BUFFERED;
  halt();
  EXPECT_EQ(waiting(h), "mode:1 heap:40000,5100,6000 slot2:8,8,5a slot5:3,3,01 ");
  told.slot[1] = nullptr;
  halt();
  EXPECT_EQ(waiting(h), "slot2:0,0,00 ") << "emptied";
  hc_onstate(nullptr);
  halt();
  halt();
  EXPECT_EQ(waiting(h), "") << "no program state";
}

}  // namespace
