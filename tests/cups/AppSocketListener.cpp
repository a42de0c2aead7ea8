// A raw TCP (AppSocket) printer on 127.0.0.1 for the CUPS test: writes the port it
// listens on to DIR/port, then saves each connection's bytes, read to end of input, as
// DIR/job-N.bin (N = 1, 2, ...), each file appearing only once its job is complete.
// Connections that send nothing are not counted. Runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using tagsmith::UniqueFd;

constexpr int Backlog = 8;
constexpr std::size_t ReadChunk = 65536;

void WriteFile(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fs::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: appsocket-listener DIR\n", stderr);
    return 2;
  }
  const fs::path dir = argv[1];
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener.get(), Backlog) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("appsocket-listener");
    return 1;
  }
  WriteFile(dir / "port", std::to_string(ntohs(address.sin_port)) + "\n");
  for (int job = 1;; ++job) {
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      if (errno == EINTR) {
        --job;
        continue;
      }
      std::perror("appsocket-listener: accept");
      return 1;
    }
    std::string bytes;
    char buffer[ReadChunk];
    for (;;) {
      const ssize_t n = ::read(connection.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    connection.Reset();
    // A connection that only looks (a status probe) is no job.
    if (bytes.empty()) {
      --job;
      continue;
    }
    WriteFile(dir / ("job-" + std::to_string(job) + ".bin"), bytes);
  }
}
