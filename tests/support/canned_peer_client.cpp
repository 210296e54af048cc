#include "support/canned_peer_client.h"

#include <unistd.h>

#include <cstdio>

namespace testsupport {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string scriptOf(const std::vector<Answer>& answers) {
  std::string json = "{\"answers\": [";
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (i) json += ", ";
    // extra is pasted in raw after a comma, so it must already be well-formed JSON members.
    json += "{\"status\": " + std::to_string(answers[i].status) + ", \"body\": " + jsonString(answers[i].body);
    if (!answers[i].extra.empty()) json += ", " + answers[i].extra;
    json += "}";
  }
  return json + "]}";
}

std::string cannedPeerPath() { return CANNED_PEER_SCRIPT; }

CannedPeer::CannedPeer(const std::vector<Answer>& answers) {
  writeFile(dir_.file("script.json"), scriptOf(answers));
  server_ = std::make_unique<SpawnedServer>(
      std::vector<std::string>{"python3", cannedPeerPath(), "--script", dir_.file("script.json"), "--record-dir",
                               dir_.path(), "--bind", "127.0.0.1", "--port", "0"},
      dir_.file("peer.err"));
}

int CannedPeer::requestCount() const {
  int n = 0;
  while (access(dir_.file("request-" + std::to_string(n + 1) + ".http").c_str(), F_OK) == 0) ++n;
  return n;
}

std::string CannedPeer::request(int n) const { return readFile(dir_.file("request-" + std::to_string(n) + ".http")); }

std::vector<std::string> CannedPeer::requestsTo(const std::string& path) const {
  std::vector<std::string> out;
  const int total = requestCount();
  for (int n = 1; n <= total; ++n) {
    const std::string message = request(n);
    // Matches only POST request lines whose path is exactly `path` and then a space; the extra 6
    // characters are "POST " plus that space.
    if (message.compare(0, path.size() + 6, "POST " + path + " ") == 0) out.push_back(message);
  }
  return out;
}

}  // namespace testsupport
