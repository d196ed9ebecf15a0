// A race of our own inside a fake server's handler must reach
// ThreadSanitizer's report: whatever the fake does to quiet the HTTP library
// it is built on must not hide the frames of the code that runs under it.
// The handler reads a value that main writes while the request is under
// way, with nothing ordering the two; built with ThreadSanitizer, this
// program must be reported (CTest checks the report, http.cmake).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/testing/fake_http_server.h"

namespace {

int shared_value = 0;  // written by main, read by the handler: the race

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

}  // namespace

int main() {
  platform::testing::FakeHttpServer server;
  server.Handle("GET", "/race", [](const platform::testing::RecordedRequest&) {
    return platform::testing::FakeResponse::Text(std::to_string(shared_value));
  });
  const int fd = Connect(server.port());
  if (fd < 0) return 2;
  constexpr std::string_view kRequest = "GET /race HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size())) return 2;
  shared_value = 1;  // after the request went out, before its answer came back
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  std::printf("%s\n", answer.substr(0, answer.find("\r\n")).c_str());
  return 0;
}
