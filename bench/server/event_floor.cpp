// event_floor: the least a program can spend on one streamed model event, the
// yardstick of the server's cost per event (bench/server/turns.py).
//
// It posts one request to a Responses-style model on 127.0.0.1, then per
// event of the streamed answer: one socket read, one JSON parse of its data
// line (a whole tree, as a general reader would), and one notification line
// written to standard output. The answer's chunk framing is skipped, not
// checked: every chunk holds one event.
//
//   event_floor HOST PORT

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Parses one event's data and writes its notification line; false at the
// stream's last event.
bool Handle(std::string_view data, std::string& line) {
  nlohmann::json event = nlohmann::json::parse(data);
  const std::string& type = event["type"].get_ref<const std::string&>();
  if (type != "response.output_text.delta") return false;
  line.assign(R"({"method":"event","params":{"event":{"type":"text","text":)");
  line += nlohmann::json(event["delta"].get_ref<const std::string&>()).dump();
  line += R"(},"sessionId":"bench","turnId":"t1"}})";
  line += '\n';
  WriteAll(STDOUT_FILENO, line);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: event_floor HOST PORT\n");
    return 2;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (fd < 0 || ::inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    return 1;
  }
  const std::string body = R"({"model":"bench-model","input":"hi","stream":true})";
  std::string request = "POST /v1/responses HTTP/1.1\r\nHost: " + std::string(argv[1]) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body;
  if (!WriteAll(fd, request)) return 1;

  std::string pending;
  std::string line;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return 1;  // the answer ends with response.completed
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      size_t data = pending.find("data: ", start);
      if (data == std::string::npos) break;
      size_t end = pending.find('\n', data);
      if (end == std::string::npos) break;
      if (!Handle(std::string_view(pending).substr(data + 6, end - data - 6), line)) return 0;
      start = end + 1;
    }
    pending.erase(0, start);
  }
}
