/*
 * Speaks the web server's side of FastCGI over a Unix stream socket. The whole request is packed
 * into one string and sent before anything is read. Reply records are then taken one by one, their
 * text gathered by stream, until an end-request record or a failed read. The Answer's flags show
 * how far the exchange got.
 */
#include "fcgi/fcgi_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "util/unique_fd.h"

namespace fcgi_test {
namespace {

constexpr int kRequestId = 1;
enum : unsigned char { kBeginRequest = 1, kEndRequest = 3, kParams = 4, kStdin = 5, kStdout = 6, kStderr = 7 };

// The length field has two bytes, high byte first, so content must not exceed 65535 bytes; 300
// bytes give 1 and 44.
void record(std::string* out, unsigned char type, const std::string& content) {
  const size_t n = content.size();
  const unsigned char h[8] = {1, type, 0, kRequestId, static_cast<unsigned char>(n >> 8),
                              static_cast<unsigned char>(n & 0xFF), 0, 0};
  out->append(reinterpret_cast<const char*>(h), 8);
  out->append(content);
}

// Lengths below 128 take one byte; longer ones take four, high byte first, with the top bit set as
// the mark: 300 becomes 0x80, 0, 1, 0x2C.
void put_length(std::string* out, size_t n) {
  if (n < 128) {
    out->push_back(static_cast<char>(n));
    return;
  }
  out->push_back(static_cast<char>(0x80 | ((n >> 24) & 0x7F)));
  out->push_back(static_cast<char>((n >> 16) & 0xFF));
  out->push_back(static_cast<char>((n >> 8) & 0xFF));
  out->push_back(static_cast<char>(n & 0xFF));
}

UniqueFd connect_to(const std::string& path) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!fd || path.size() >= sizeof addr.sun_path) return UniqueFd();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
  return fd;
}

bool send_all(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error here; a SIGPIPE would end the test process.
    const ssize_t w = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    at += static_cast<size_t>(w);
  }
  return true;
}

bool read_exact(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

Answer request(const std::string& socket_path, const Params& params, bool hang_up_early) {
  Answer a;
  UniqueFd fd = connect_to(socket_path);
  if (!fd) return a;
  a.connected = true;
  std::string msg;
  // The explicit size keeps the zero bytes; a plain literal would stop at the first one.
  record(&msg, kBeginRequest, std::string("\0\1\0\0\0\0\0\0", 8));  // responder, close after
  std::string body;
  for (const auto& [name, value] : params) {
    put_length(&body, name.size());
    put_length(&body, value.size());
    body += name;
    body += value;
  }
  // A name or value may be split between records: 70000 bytes go out as 65535 and 4465. The empty
  // record after the loop ends the stream, so it is needed even without parameters.
  for (size_t at = 0; at < body.size(); at += 65535) record(&msg, kParams, body.substr(at, 65535));
  record(&msg, kParams, "");
  record(&msg, kStdin, "");
  if (!send_all(fd.get(), msg) || hang_up_early) return a;
  for (;;) {
    unsigned char h[8];
    if (!read_exact(fd.get(), reinterpret_cast<char*>(h), 8)) break;
    const size_t len = static_cast<size_t>(h[4]) << 8 | h[5];
    // Padding is read with the content and then cut off, so that the next read starts at a header.
    std::string content(len + h[6], '\0');
    if (!read_exact(fd.get(), content.data(), content.size())) break;
    content.resize(len);
    if (h[1] == kStdout) a.out += content;
    else if (h[1] == kStderr) a.err += content;
    else if (h[1] == kEndRequest && len >= 4) {
      a.ended = true;
      a.app_status = static_cast<unsigned char>(content[0]) << 24 | static_cast<unsigned char>(content[1]) << 16 |
                     static_cast<unsigned char>(content[2]) << 8 | static_cast<unsigned char>(content[3]);
      break;
    }
  }
  return a;
}

// Polls by connecting, so the server sees one connection without a request before the first real
// one.
bool wait_for_socket(const std::string& socket_path, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (connect_to(socket_path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace fcgi_test
