#include "overlay/fonts.h"

#include <gd.h>
#include <sys/stat.h>

#include <map>

#include "util/file_identity.h"

namespace {

struct SeenFonts {
  bool on = false;
  std::map<std::string, FileIdentity> seen;  // an absent file: the default identity
};

SeenFonts& seen_fonts() {
  static SeenFonts s;
  return s;
}

}  // namespace

void keep_fonts_between_requests(bool on) {
  SeenFonts& s = seen_fonts();
  s.on = on;
  s.seen.clear();
  if (on) gdFontCacheSetup();
}

void font_as_now(const std::string& path) {
  SeenFonts& s = seen_fonts();
  if (!s.on) return;
  struct stat st {};
  const FileIdentity now = ::stat(path.c_str(), &st) == 0 ? identity_of(st) : FileIdentity{};
  const auto it = s.seen.find(path);
  if (it != s.seen.end() && it->second == now) return;
  if (it != s.seen.end()) {
    // Another file, or the file changed, since gd may have loaded it: every
    // face goes, the others load again too (a rare event).
    gdFontCacheShutdown();
    gdFontCacheSetup();
    s.seen.clear();
  }
  s.seen[path] = now;
}
