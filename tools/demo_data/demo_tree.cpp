/*
 * Builds a complete demo data tree under one root. generate makes the content of each file in
 * memory and passes it to write_file_atomic, in a fixed order that ends with the map lines and
 * terrain, both derived from the same outlines. It stops at the first failure with the reason in
 * the log, and files written by then stay in place.
 */
#include "demo_tree.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "color_table_file.h"
#include "lightning/data_source.h"
#include "map_outlines.h"
#include "raw_day_file.h"
#include "stations.h"
#include "terrain_file.h"
#include "util/paths.h"

namespace demo {
namespace fs = std::filesystem;

namespace {


bool read_file(const std::string& path, std::string* data, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream ss;
  // An empty file gives an empty string and true, as the state of the streams is not tested after
  // the copy.
  ss << in.rdbuf();
  *data = ss.str();
  return true;
}

// Runs tools/mapdata/prepare.sh, which writes the outline text to `out`.
bool prepare_outlines(const std::string& out, std::ostream& log, std::string* error) {
  // The single quotes keep paths with spaces whole in the shell.
  const std::string cmd = std::string("'") + LGT_MAPDATA_DIR + "/prepare.sh' '" + out + "'";
  log << "preparing map outlines: " << cmd << "\n" << std::flush;
  const int rc = std::system(cmd.c_str());
  if (rc != 0) {
    *error = "map outlines could not be prepared (" + cmd + " failed)";
    return false;
  }
  return true;
}

// The outlines an installed lgt_demo_data carries, PREFIX/share/lgtmap/
// outlines.txt beside PREFIX/bin; empty when there are none (a build tree).
std::string installed_outlines() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  const std::filesystem::path p = exe.parent_path().parent_path() / "share/lgtmap/outlines.txt";
  return std::filesystem::is_regular_file(p, ec) ? p.string() : "";
}

std::string human_size(size_t bytes) {
  std::ostringstream s;
  // The decimal is cut off, not rounded: 1572864 bytes give 1 and 15 % 10 = 5, so "1.5 MiB".
  if (bytes >= 1024 * 1024) s << bytes / (1024 * 1024) << "." << bytes * 10 / (1024 * 1024) % 10 << " MiB";
  else if (bytes >= 1024) s << bytes / 1024 << " KiB";
  else s << bytes << " B";
  return s.str();
}

}  // namespace

std::string under_root(const std::string& root, const char* compiled) {
  return root + paths::without_root(compiled);
}

std::string raw_day_path(const std::string& root, Network net, const CivilDate& day) {
  const std::string pattern = under_root(root, net == Network::M ? kNetworkM.raw : kNetworkP.raw);
  const std::tm t = to_tm(day);
  char buf[4096];
  const size_t n = std::strftime(buf, sizeof buf, pattern.c_str(), &t);
  return std::string(buf, n);
}

bool write_file_atomic(const std::string& path, const std::string& data, std::string* error) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) {
    *error = "cannot create the directory of " + path + ": " + ec.message();
    return false;
  }
  // The temporary file lies in the target's own folder, so the rename stays within one file system
  // and a reader finds either the old file or the whole new one. The process number keeps two runs
  // apart.
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closed before the test because buffered data may fail only when it is flushed. A failed open
    // shows up here too.
    out.close();
    if (!out) {
      *error = "cannot write " + tmp;
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    *error = "cannot rename " + tmp + " to " + path + ": " + ec.message();
    // Comes after the message is built, since remove overwrites ec.
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

bool generate(const GenerateOptions& opt, std::ostream& log) {
  std::string error;
  auto fail = [&](const std::string& why) {
    log << "lgt_demo_data: " << why << "\n";
    return false;
  };
  // On failure the reason is left in `error` for the caller to pass to fail.
  auto put = [&](const std::string& path, const std::string& data, const std::string& what) {
    if (!write_file_atomic(path, data, &error)) return false;
    log << "wrote " << path << " (" << what << ", " << human_size(data.size()) << ")\n";
    return true;
  };

  // Colour table and station files.
  if (!put(under_root(opt.root, paths::kColorTable), color_table_text(), "colour table"))
    return fail(error);
  for (int level = 1; level <= paths::kStationLevels; ++level) {
    const std::string path = paths::station_list(under_root(opt.root, paths::kStationPrefix), level);
    const std::string text = station_file_text(level);
    if (!put(path, text, "stations of zoom level " + std::to_string(level) + ": " +
                             text.substr(0, text.find('\n'))))
      return fail(error);
  }

  // Raw day files of both networks.
  for (int i = opt.days - 1; i >= 0; --i) {
    const CivilDate day = add_days(opt.date, -i);
    for (Network net : {Network::M, Network::P}) {
      const std::vector<Strike> strikes = network_strikes(opt.seed, day, net);
      if (!put(raw_day_path(opt.root, net, day), raw_lines(day, strikes),
               std::to_string(strikes.size()) + " strikes"))
        return fail(error);
    }
  }

  // Fonts.
  const std::string font_dir = under_root(opt.root, paths::kFontDir);
  for (const paths::FontFile& font : paths::kFontFiles) {
    std::string data;
    if (!read_file(font.stand_in, &data, &error)) return fail(error + " (Debian packages fonts-nanum, fonts-liberation)");
    if (!put(paths::in_folder(font_dir, font.name), data, std::string("copy of ") + font.stand_in)) return fail(error);
  }

  // Map lines and terrain from the outlines.
  std::string outline_path = opt.outlines;
  // Outlines named in the options win, then installed ones; only without either does the script
  // run and fill the cache folder. A named file that cannot be read is an error, with no falling
  // back.
  if (outline_path.empty()) outline_path = installed_outlines();
  if (outline_path.empty()) {
    outline_path = std::string(LGT_MAPDATA_CACHE) + "/outlines.txt";
    if (!prepare_outlines(outline_path, log, &error)) return fail(error);
  }
  std::string text;
  Outlines outlines;
  if (!read_file(outline_path, &text, &error)) return fail(error);
  if (!parse_outlines(text, &outlines, &error)) return fail(outline_path + ": " + error);

  LineFileStats ls;
  const std::string lines = map_line_records(outlines, &ls);
  if (!put(under_root(opt.root, paths::kMapLines), lines,
           std::to_string(ls.records) + " polylines, " + std::to_string(ls.points) + " points"))
    return fail(error);

  const Raster<uint8_t> land = land_mask(outlines);
  TerrainStats ts;
  const std::string terrain = terrain_bytes(land, &ts);
  // Folder and name are joined with nothing between them, so kTerrainDir has to end in a slash.
  if (!put(under_root(opt.root, paths::kTerrainDir) + paths::kTerrainFileName, terrain,
           std::to_string(ts.rows) + " rows, " + std::to_string(ts.placed) + " values in the raster, " +
               std::to_string(ts.land) + " of them land"))
    return fail(error);
  return true;
}

}  // namespace demo
