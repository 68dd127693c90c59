// export.cpp: `pixdev export FILE [-o OUT.html]`: one HTML file that plays
// FILE offline, from file:// as from a server: the web device's page with
// its scripts and modules inline, FILE inside, run when the page opens.
//
// The site's files come from an install (share/pix/web beside bin/) or
// from the build tree's build-web/site. FILE is compiled first, as `run`
// compiles it, so that a syntax error is said here; it travels in the page
// as base64 data, which the page hands to the device and never runs itself.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/options.h"
#include "hostio/base64.h"
#include "hostio/fileout.h"
#include "pixdev/chunkfile.h"
#include "pixdev/pixdev.h"

// Where an install keeps the site, from bin/; and the build tree's site.
#ifndef PIX_WEB_SHARE_REL
#define PIX_WEB_SHARE_REL "../share/pix/web"
#endif
#ifndef PIX_WEB_BUILD_SITE
#define PIX_WEB_BUILD_SITE "build-web/site"
#endif

namespace {

// The files the page loads, in its order, and the modules' code.
const char *const SCRIPTS[] = {"runner.js", "host.js", "launcher.js", "PIXVM.js", "page.js"};
const char *const MODULES[][2] = {
    {"host", "host.wasm"}, {"launcher", "launcher.wasm"}, {"PIXVM", "PIXVM.wasm"}};

bool readfile(const std::string &path, std::string &out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char piece[65536];
  for (size_t got; (got = fread(piece, 1, sizeof piece, f)) > 0;) out.append(piece, got);
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

bool isfile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The site's folder: the install's, else the build tree's; "" when neither
// holds the page.
std::string sitedir() {
  char self[PATH_MAX];
  ssize_t k = readlink("/proc/self/exe", self, sizeof self - 1);
  if (k > 0) {
    self[k] = 0;
    if (char *slash = strrchr(self, '/')) *slash = 0;
    std::string installed = std::string(self) + "/" PIX_WEB_SHARE_REL;
    if (isfile(installed + "/index.html")) return installed;
  }
  if (isfile(PIX_WEB_BUILD_SITE "/index.html")) return PIX_WEB_BUILD_SITE;
  return "";
}

std::string base64(const std::string &in) {
  std::string out;
  base64_append(&out, in.data(), in.size());
  return out;
}

// Script text safe inside <script>: no "</" can close the element early.
std::string inlined(std::string js) {
  for (size_t at = 0; (at = js.find("</", at)) != std::string::npos; at += 3)
    js.replace(at, 2, "<\\/");
  return js;
}

// FILE's base name with every character but letters, digits, '.', '_'
// and '-' made '_': the script's name in the page.
std::string pagename(const char *file) {
  const char *base = strrchr(file, '/');
  std::string name = base ? base + 1 : file;
  for (char &c : name)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) c = '_';
  return name.empty() || name[0] == '.' ? "script.lua" : name;
}

// The page for script (named name) from the site's files in dir; "" after
// a message when one is missing.
std::string page(const std::string &dir, const std::string &name, const std::string &script) {
  std::string html, text;
  if (!readfile(dir + "/index.html", html)) {
    fprintf(stderr, "pixdev export: cannot read %s/index.html\n", dir.c_str());
    return "";
  }
  std::string prelude =
      "<script>\n'use strict';\n"
      "function pixBytes(s) { const b = atob(s); const u = new Uint8Array(b.length);\n"
      "  for (let i = 0; i < b.length; i++) u[i] = b.charCodeAt(i); return u; }\n"
      "globalThis.pixExported = true;\nglobalThis.pixWasm = {\n";
  for (const auto &m : MODULES) {
    if (!readfile(dir + "/" + m[1], text)) {
      fprintf(stderr, "pixdev export: cannot read %s/%s\n", dir.c_str(), m[1]);
      return "";
    }
    prelude += std::string("  ") + m[0] + ": pixBytes('" + base64(text) + "'),\n";
  }
  prelude += "};\nglobalThis.pixScript = { name: '" + name + "', bytes: pixBytes('" +
             base64(script) + "') };\n</script>\n";
  bool first = true;
  for (const char *s : SCRIPTS) {
    std::string tag = std::string("<script src=\"") + s + "\"></script>";
    size_t at = html.find(tag);
    if (at == std::string::npos || !readfile(dir + "/" + s, text)) {
      fprintf(stderr, "pixdev export: %s/index.html does not load %s, or it cannot be read\n",
              dir.c_str(), s);
      return "";
    }
    html.replace(at, tag.size(),
                 (first ? prelude : "") + "<script>\n" + inlined(text) + "</script>");
    first = false;
  }
  return html;
}

}  // namespace

int pixdev_export(int argc, char **argv) {
  enum { OUT };
  static const cliopt table[] = {{"-o", 1, OUT}, {"--output", 1, OUT}};
  const char *file = nullptr, *out = nullptr;
  cliparse p = cli_begin(argc, argv);
  for (int got; (got = cli_next(&p, table)) != CLI_DONE;) {
    if (got == OUT) {
      out = p.value[0];
    } else if (got == CLI_OPERAND && !file) {
      file = p.value[0];
    } else {
      fprintf(stderr, "pixdev export: unexpected argument '%s'\n%s", p.word, pixdev_usage);
      return PIXDEV_USAGE;
    }
  }
  if (!file) {
    fprintf(stderr, "pixdev export: which script? (pixdev export FILE.lua -o FILE.html)\n");
    return PIXDEV_USAGE;
  }
  // The page is named for the script and holds its text: a file, not
  // standard input. -o - puts the page on standard output.
  if (strcmp(file, "-") == 0) {
    fprintf(stderr, "pixdev export: the script is a file, not standard input: '-'\n");
    return PIXDEV_USAGE;
  }
  const bool tostdout = out && strcmp(out, "-") == 0;
  std::string outpath;
  if (out) {
    outpath = out;
  } else {
    outpath = file;
    size_t dot = outpath.rfind('.'), slash = outpath.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
      outpath.resize(dot);
    outpath += ".html";
  }
  std::vector<uint8_t> chunk;
  if (chunkfile_load(file, false, chunk) != 0) return PIXDEV_USAGE;
  std::string script;
  if (!readfile(file, script)) {
    fprintf(stderr, "pixdev export: %s: cannot read\n", file);
    return PIXDEV_USAGE;
  }
  std::string dir = sitedir();
  if (dir.empty()) {
    fprintf(stderr,
            "pixdev export: the web device is not built: run ./pix web --build in the source "
            "tree (its files are looked for in %s and beside pixdev in " PIX_WEB_SHARE_REL ")\n",
            PIX_WEB_BUILD_SITE);
    return 1;
  }
  std::string html = page(dir, pagename(file), script);
  if (html.empty()) return 1;
  if (tostdout) {
    if (fileout_all(STDOUT_FILENO, html.data(), html.size()) == 0) return 0;
    fprintf(stderr, "pixdev export: standard output: %s\n", strerror(errno));
    return 1;
  }
  if (fileout_write(outpath.c_str(), html.data(), html.size(), 0644) != 0) {
    fprintf(stderr, "pixdev export: %s: %s\n", outpath.c_str(), strerror(errno));
    return 1;
  }
  printf("%s: %zu bytes, plays offline\n", outpath.c_str(), html.size());
  return 0;
}
