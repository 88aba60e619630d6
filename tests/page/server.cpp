// Page test server: serves the embedded asset table over loopback HTTP so a
// browser under test gets, byte for byte, what the web view gets. Every
// request goes through the host's own request road; this file adds only the
// HTTP framing (status line, Content-Length, Connection: close).
//
// Listens on 127.0.0.1, port 0 (the system picks one), prints the port as the
// first line on stdout, then serves one thread per connection. It ends when
// its standard input reaches end of file, so a test runner that dies takes
// the server with it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "host/assets/asset_provider.h"
#include "host/assets/asset_table.h"
#include "host/assets/request_road.h"

namespace {

// Owns one socket descriptor.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

bool sendAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void sendPlain(int fd, int status, std::string_view text) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                     "\r\nContent-Type: text/plain\r\nContent-Length: " +
                     std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n";
  head.append(text);
  sendAll(fd, head.data(), head.size());
}

// Reads up to the end of the request head; bodies are not expected (GET only).
bool readHead(int fd, std::string& head) {
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > 64 * 1024) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

void serveConnection(Fd conn, const qw::assets::AssetProvider& assets, const std::string& origin) {
  std::string head;
  if (!readHead(conn.get(), head)) return;
  const std::string_view requestLine = std::string_view(head).substr(0, head.find("\r\n"));
  const auto sp1 = requestLine.find(' ');
  const auto sp2 = requestLine.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) {
    sendPlain(conn.get(), 400, "bad request line");
    return;
  }
  const std::string_view method = requestLine.substr(0, sp1);
  const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  if (method != "GET") {
    sendPlain(conn.get(), 405, "GET only");
    return;
  }

  const std::string address = origin + std::string(target);
  const qw::assets::Response response = qw::assets::requestRoad(assets, origin, address);

  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!sendAll(conn.get(), out.data(), out.size())) return;
  sendAll(conn.get(), response.body.data(), response.body.size());
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);

  Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
  if (listener.get() < 0) {
    std::perror("socket");
    return 1;
  }
  const int yes = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 64) != 0) {
    std::perror("bind/listen");
    return 1;
  }
  socklen_t len = sizeof addr;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("getsockname");
    return 1;
  }
  const unsigned port = ntohs(addr.sin_port);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  // The provider is read-only after construction and shared by all threads.
  static const qw::assets::EmbeddedAssets assets(qw::assets::embeddedAssetTable());

  std::printf("%u\n", port);
  std::fflush(stdout);

  std::thread([] {
    char buf[256];
    while (true) {
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR)) std::_Exit(0);
    }
  }).detach();

  while (true) {
    const int c = ::accept(listener.get(), nullptr, nullptr);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("accept");
      return 1;
    }
    std::thread(serveConnection, Fd(c), std::cref(assets), std::cref(origin)).detach();
  }
}
