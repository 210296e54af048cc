// The test side of the canned-response peer (tests/peers/canned_peer.py): its script of answers as
// JSON, the peer started on 127.0.0.1 with that script and a record directory, and the requests it
// recorded, read back exactly as received.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/spawned_server.h"

namespace testsupport {

// One answer of the canned peer: JSON members (status, body, delay, drop, headers, pad, ...).
struct Answer {
  int status = 200;
  std::string body;
  std::string extra;  // further JSON members, e.g. "\"drop\": \"before_answer\""
};

// A JSON string literal holding `text` (bytes of 0x80 and above pass through unchanged).
std::string jsonString(const std::string& text);
// The peer's script: {"answers": [...]} with one object per answer, in order.
std::string scriptOf(const std::vector<Answer>& answers);
// Path of the peer's program in the source tree.
std::string cannedPeerPath();

class CannedPeer {
 public:
  // Writes the script and starts the peer on a free port; started() is false when it did not come up.
  explicit CannedPeer(const std::vector<Answer>& answers);
  CannedPeer(const CannedPeer&) = delete;
  CannedPeer& operator=(const CannedPeer&) = delete;

  bool started() const { return server_->started(); }
  int port() const { return server_->port(); }
  std::string url(const std::string& path = "/NVB1/PEXAService") const { return server_->url(path); }
  // The requests received so far, in order, exactly as recorded.
  int requestCount() const;
  std::string request(int n) const;  // n from 1; "" when there is no such request yet
  // The requests received on a URL path, in order.
  std::vector<std::string> requestsTo(const std::string& path) const;
  // What the peer printed on its standard output.
  std::string output() const { return server_->output(); }

 private:
  TempDir dir_;
  std::unique_ptr<SpawnedServer> server_;
};

}  // namespace testsupport
