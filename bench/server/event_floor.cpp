// event_floor: the least a program can spend on one streamed model event, the
// yardstick of the server's cost per event (bench/server/turns.py).
//
// It posts one request to a model on 127.0.0.1 (Responses, or with "chat"
// chat completions), then per event of the streamed answer: one socket
// read, one JSON parse of its data line (a whole tree, as a general reader
// would), and one notification line written to standard output. The
// answer's chunk framing is skipped, not checked: every chunk holds one
// event.
//
//   event_floor HOST PORT [chat]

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

void WriteText(const std::string& text, std::string& line) {
  line.assign(R"({"method":"event","params":{"event":{"type":"text","text":)");
  line += nlohmann::json(text).dump();
  line += R"(},"sessionId":"bench","turnId":"t1"}})";
  line += '\n';
  WriteAll(STDOUT_FILENO, line);
}

// Parses one event's data and writes its notification line; false at the
// stream's last event.
bool Handle(std::string_view data, std::string& line) {
  nlohmann::json event = nlohmann::json::parse(data);
  const std::string& type = event["type"].get_ref<const std::string&>();
  if (type != "response.output_text.delta") return false;
  WriteText(event["delta"].get_ref<const std::string&>(), line);
  return true;
}

// The same for one chunk of a chat completion: its first choice's content.
bool HandleChunk(std::string_view data, std::string& line) {
  if (data.starts_with("[DONE]")) return false;
  nlohmann::json chunk = nlohmann::json::parse(data);
  const nlohmann::json& choices = chunk["choices"];
  if (choices.empty()) return true;
  const nlohmann::json& content = choices[0]["delta"]["content"];
  if (content.is_string() && !content.get_ref<const std::string&>().empty()) {
    WriteText(content.get_ref<const std::string&>(), line);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool chat = argc == 4 && std::string_view(argv[3]) == "chat";
  if (argc != 3 && !chat) {
    std::fprintf(stderr, "usage: event_floor HOST PORT [chat]\n");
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
  const std::string body = chat ? R"({"model":"bench-model","messages":[{"role":"user","content":"hi"}],"stream":true})"
                                : R"({"model":"bench-model","input":"hi","stream":true})";
  std::string request = std::string(chat ? "POST /v1/chat/completions" : "POST /v1/responses") +
                        " HTTP/1.1\r\nHost: " + std::string(argv[1]) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body;
  if (!WriteAll(fd, request)) return 1;

  std::string pending;
  std::string line;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return 1;  // the answer ends with response.completed or [DONE]
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      size_t data = pending.find("data: ", start);
      if (data == std::string::npos) break;
      size_t end = pending.find('\n', data);
      if (end == std::string::npos) break;
      std::string_view event = std::string_view(pending).substr(data + 6, end - data - 6);
      if (!(chat ? HandleChunk(event, line) : Handle(event, line))) return 0;
      start = end + 1;
    }
    pending.erase(0, start);
  }
}
