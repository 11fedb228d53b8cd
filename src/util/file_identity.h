#pragma once
// What tells one state of a file from another for what a long-running
// program keeps of it: device, inode, size, modification and change times,
// taken from the opened file (so that the state belongs to the bytes read).
// A file replaced by a rename has another inode; a file rewritten or
// appended to has another size or times. Only a rewrite in place that keeps
// the size within one tick of the file system's clock goes unseen; the
// shipped files are replaced, not rewritten.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const struct stat& st) {
  const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// The identity of the open file `fd`; false when it cannot be taken.
inline bool identity_of(int fd, FileIdentity* id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  *id = identity_of(st);
  return true;
}

// Whether the installation files' readers (colour table, map lines,
// station lists) keep what they parsed between requests: a long-running
// program turns it on; off, as by default, every read parses afresh.
inline bool& keeping_parsed_files() {
  static bool on = false;
  return on;
}
inline void keep_parsed_files_between_requests(bool on) { keeping_parsed_files() = on; }

// The parsed files one reader keeps, by path, each with the identity it was
// read at; a parse is taken again whenever the identity differs. Holds at
// most kMost files (beyond, it starts over): the installation's few.
template <class Parsed>
class KeptParses {
 public:
  static constexpr size_t kMost = 64;

  bool on() const { return keeping_parsed_files(); }
  // The kept parse of `path` when `now` is the identity it was read at.
  const Parsed* find(const std::string& path, const FileIdentity& now) const {
    const auto it = files_.find(path);
    return it != files_.end() && it->second.identity == now ? &it->second.parsed : nullptr;
  }
  // Keeps `p`, the parse of `path` read at `now` (when on).
  void keep(const std::string& path, const FileIdentity& now, Parsed p) {
    if (!on()) {
      files_.clear();
      return;
    }
    if (files_.size() >= kMost && !files_.count(path)) files_.clear();
    files_[path] = Entry{now, std::move(p)};
  }

 private:
  struct Entry {
    FileIdentity identity;
    Parsed parsed;
  };
  std::map<std::string, Entry> files_;
};
