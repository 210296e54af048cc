/*
 * Implements the end-to-end fixture: helpers that build sample claims and SOAP answers, peers that
 * wrap either a scripted canned server or a spawned simulator, a bound-but-not-listening port, and
 * parsers for HTTP bodies and XML text. DriverRun owns a temporary root. Tests create
 * destinations, write the configuration, start the driver as a child, poll its log and files with
 * waitForLine or waitForFile, then call stop or finish. Every log reader rereads tavrin.log on
 * each call, so counts and indexes reflect the file at that moment.
 */
#include "end_to_end/driver_fixture.h"

#include <cstdio>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace e2e {

using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::writeFile;

const char kClaimV4[] = "v4_01_axxbill-red_1.txt";
const char kClaimV2[] = "v2_01_axxbill-red_1.txt";

const char kClaimProvider[] = "052181000";
const char kClaimOffice[] = "5957";

bool makePki(const std::string& out, const std::string& crlBase) {
  // The script runs with the parent of `out` as its working directory; when `out` has no '/',
  // rfind gives npos and substr returns `out` itself.
  const testsupport::ProcessResult made = testsupport::runProcess(
      "/bin/bash", {MAKE_PKI_SCRIPT, out, crlBase, kClaimProvider, kClaimOffice}, out.substr(0, out.rfind('/')));
  // A run killed by a signal counts as a failure, as does any nonzero exit status.
  const bool ok = made.exited && made.exitStatus == 0;
  if (!ok) std::fprintf(stderr, "make-pki.sh failed:\n%s\n", made.err.c_str());
  return ok;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string sample(const std::string& name) { return readFile(std::string(TAVRIN_SAMPLES_DIR) + "/" + name); }

std::string claimOfToday() {
  std::string claim = sample(kClaimV4);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r gives the local calendar date rather than UTC, so the date matches the local day.
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  // Overwrites the eight bytes at fixed offset 586 with the YYYYMMDD digits; the 16-byte buffer
  // holds those eight digits plus the terminator.
  claim.replace(586, 8, date);  // was 20180202
  return claim;
}

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool isLogLine(const std::string& line) {
  // The timestamp must have '-' at positions 4 and 7, ':' at 13 and "> " at 19–20, so the text
  // starts at 21. Banners and hex dump lines fail this test and are dropped.
  return line.size() >= 21 && line[4] == '-' && line[7] == '-' && line[13] == ':' && line.compare(19, 2, "> ") == 0;
}

// A trailing newline adds no empty last element, consecutive newlines yield empty strings, and
// empty text yields an empty vector.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// --- Script ------------------------------------------------------------------------------------

namespace {
// Binds the prefix k that soapResponse uses; the header element is emitted only when header text
// is given.
std::string envelope(const std::string& body, const std::string& header = std::string()) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:k=\"urn:pexa:v1\">";
  if (!header.empty()) xml += "<S:Header>" + header + "</S:Header>";
  return xml + "<S:Body>" + body + "</S:Body></S:Envelope>";
}
}  // namespace

std::string soapResponse(const char* value, const std::string& format) {
  std::string inner = "<k:Format>" + format + "</k:Format>";
  // A null value omits the Value element entirely, which differs from an empty Value.
  if (value != nullptr) inner += "<k:Value>" + std::string(value) + "</k:Value>";
  return envelope("<k:response>" + inner + "</k:response>");
}

std::string soapFault(const std::string& code, const std::string& text, const std::string& detail) {
  std::string fault = "<S:Fault><faultcode>" + code + "</faultcode><faultstring>" + text + "</faultstring>";
  if (!detail.empty()) fault += "<detail>" + detail + "</detail>";
  return envelope(fault + "</S:Fault>");
}

// Status 200 with an empty third field.
Answer okAnswer(const char* value) { return Answer{200, soapResponse(value), ""}; }

// --- Peers -------------------------------------------------------------------------------------

std::unique_ptr<Peer> Peer::canned(const std::vector<Answer>& answers) {
  // Built with new because the constructor is private and make_unique cannot reach it.
  std::unique_ptr<Peer> peer(new Peer());
  peer->canned_ = std::make_unique<testsupport::CannedPeer>(answers);
  return peer;
}

std::unique_ptr<Peer> Peer::insurer() {
  std::unique_ptr<Peer> peer(new Peer());
  // Port 0 lets the simulator pick a free port, and its standard error goes to a file in dir_.
  peer->server_ = std::make_unique<testsupport::SpawnedServer>(
      std::vector<std::string>{testsupport::binPath("insurer-sim"), "--port", "0"}, peer->dir_.file("peer.err"));
  return peer;
}

Peer::~Peer() = default;

// Each factory sets exactly one of canned_ and server_, and every accessor dispatches on which one
// is present.
int Peer::port() const { return canned_ ? canned_->port() : server_->port(); }

std::string Peer::url(const std::string& path) const { return canned_ ? canned_->url(path) : server_->url(path); }

// The simulator records no requests, so it reports zero and empty results.
int Peer::requestCount() const { return canned_ ? canned_->requestCount() : 0; }

std::string Peer::request(int n) const { return canned_ ? canned_->request(n) : std::string(); }

std::vector<std::string> Peer::requestsTo(const std::string& path) const {
  return canned_ ? canned_->requestsTo(path) : std::vector<std::string>();
}

std::string Peer::output() const { return canned_ ? canned_->output() : server_->output(); }

RefusingPort::RefusingPort() {
  // Binds loopback port 0 so the kernel picks a free port, and getsockname reads that port back.
  // Because the socket never listens, connections to it are refused. If any step fails, port_
  // stays 0.
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

RefusingPort::~RefusingPort() {
  if (socket_ >= 0) ::close(socket_);
}

// --- Wire --------------------------------------------------------------------------------------

std::string httpBody(const std::string& message) {
  // Everything after the first blank line counts as the body; with no blank line the body is
  // empty.
  const std::string::size_type at = message.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : message.substr(at + 4);
}

std::string elementText(const std::string& xml, const std::string& name) {
  std::string::size_type open = 0;
  for (;;) {
    // A match counts only when a '>', a blank or a '/' follows the name, so a search for "k:Value"
    // skips "<k:ValueX".
    open = xml.find("<" + name, open);
    if (open == std::string::npos) return "<absent>";
    const char next = xml[open + 1 + name.size()];
    if (next == '>' || next == ' ' || next == '/') break;
    ++open;
  }
  const std::string::size_type contentStart = xml.find('>', open) + 1;
  // A self-closing element such as <k:Value/> has empty text.
  if (xml[contentStart - 2] == '/') return "";
  // Content runs to the first matching closing tag after the opening one.
  const std::string::size_type contentEnd = xml.find("</" + name + ">", contentStart);
  if (contentEnd == std::string::npos) return "<absent>";
  const std::string raw = xml.substr(contentStart, contentEnd - contentStart);
  std::string text;
  for (std::string::size_type i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      text += raw[i];
      continue;
    }
    // Handles the five named entities and decimal or hex numeric references, so "&#65;" and
    // "&#x41;" both give 'A'. Other named entities are dropped.
    const std::string::size_type semicolon = raw.find(';', i);
    const std::string entity = raw.substr(i + 1, semicolon - i - 1);
    if (entity == "lt") {
      text += '<';
    } else if (entity == "gt") {
      text += '>';
    } else if (entity == "amp") {
      text += '&';
    } else if (entity == "quot") {
      text += '"';
    } else if (entity == "apos") {
      text += '\'';
    } else if (!entity.empty() && entity[0] == '#') {
      const long code = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')
                            ? std::strtol(entity.c_str() + 2, nullptr, 16)
                            : std::strtol(entity.c_str() + 1, nullptr, 10);
      text += static_cast<char>(code);  // the tests send characters below 0x80 this way only
    }
    // Moves to the semicolon; the loop's ++i then steps past it.
    i = semicolon;
  }
  return text;
}

// --- Driver run ----------------------------------------------------------------------------------

DriverRun::DriverRun() = default;

DriverRun::~DriverRun() = default;

std::string DriverRun::makeDestination(const std::string& destination) {
  const std::string directory = root_.file(destination);
  ::mkdir(directory.c_str(), 0755);
  return directory;
}

std::string DriverRun::path(const std::string& destination, const std::string& name) const {
  return root_.file(destination + "/" + name);
}

void DriverRun::put(const std::string& destination, const std::string& name, const std::string& bytes) {
  writeFile(path(destination, name), bytes);
}

bool DriverRun::exists(const std::string& destination, const std::string& name) const {
  struct stat info;
  // lstat counts a symbolic link as present even when its target is missing.
  return ::lstat(path(destination, name).c_str(), &info) == 0;
}

std::string DriverRun::read(const std::string& destination, const std::string& name) const {
  return readFile(path(destination, name));
}

std::vector<std::string> DriverRun::names(const std::string& destination) const {
  std::vector<std::string> out;
  // A missing directory yields an empty list.
  if (DIR* dir = ::opendir(root_.file(destination).c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(dir);
  }
  // Sorting makes the order independent of the order readdir returns.
  std::sort(out.begin(), out.end());
  return out;
}

void DriverRun::configure(const std::map<std::string, std::string>& main,
                          const std::vector<std::pair<std::string, std::string>>& destinations,
                          const std::string& extraSections) {
  // Defaults go in first so entries from `main` replace them; std::map writes the keys in sorted
  // order.
  std::map<std::string, std::string> settings = {{"LogLevel", "6"}, {"RootDir", root()}, {"SleepSeconds", "1"}};
  for (const auto& entry : main) settings[entry.first] = entry.second;
  std::string text = "[Main]\n";
  for (const auto& entry : settings) text += entry.first + "=" + entry.second + "\n";
  for (const auto& destination : destinations) {
    text += "\n[Destination " + destination.first + "]\n" + destination.second;
    // Adds a newline when the section text lacks a final one, so the next section header starts on
    // its own line.
    if (!destination.second.empty() && destination.second.back() != '\n') text += "\n";
  }
  // A blank line separates the destinations from the extra sections.
  writeFile(root_.file("tavrin.ini"), text + "\n" + extraSections);
}

void DriverRun::start(const std::string& shellPrefix) {
  const std::string program = testsupport::binPath("tavrin");
  if (shellPrefix.empty()) {
    // The working directory is the root, so the relative path tavrin.ini resolves there.
    child_ = std::make_unique<ChildProcess>(program, std::vector<std::string>{"-c", "tavrin.ini"}, root());
  } else {
    child_ = std::make_unique<ChildProcess>(
        "/bin/sh", std::vector<std::string>{"-c", shellPrefix + "; exec \"$0\" -c tavrin.ini", program}, root());
  }
}

bool DriverRun::waitForLine(const std::string& line, int count, int limitMs) const {
  // The predicate rereads and reparses the whole log on each poll.
  return ChildProcess::waitFor([&] { return this->count(line) >= count; }, limitMs);
}

bool DriverRun::waitForFile(const std::string& destination, const std::string& name, int limitMs) const {
  return ChildProcess::waitFor([&] { return exists(destination, name); }, limitMs);
}

testsupport::ProcessResult DriverRun::stop(int signalNumber) {
  // Requires start to have been called first; child_ is null before then.
  child_->signal(signalNumber);
  return child_->wait();
}

testsupport::ProcessResult DriverRun::finish() { return child_->wait(); }

std::string DriverRun::log() const { return readFile(root_.file("tavrin.log")); }

std::vector<std::string> DriverRun::lines() const {
  std::vector<std::string> out;
  for (const std::string& line : splitLines(log())) {
    if (isLogLine(line)) out.push_back(line.substr(21));
  }
  return out;
}

int DriverRun::count(const std::string& line) const {
  int n = 0;
  for (const std::string& text : lines()) n += startsWith(text, line) ? 1 : 0;
  return n;
}

int DriverRun::indexOf(const std::string& line, int from) const {
  const std::vector<std::string> all = lines();
  // A negative `from` is treated as 0.
  for (int i = std::max(from, 0); i < static_cast<int>(all.size()); ++i) {
    if (startsWith(all[i], line)) return i;
  }
  return -1;
}

std::vector<std::string> DriverRun::hexDumps() const {
  std::vector<std::string> dumps;
  for (const std::string& line : splitLines(log())) {
    // "   %06X:  " then up to 16 pairs ("-" between the 8th and 9th), three blanks, the characters.
    if (line.size() < 13 || line.compare(0, 3, "   ") != 0 || line[9] != ':') continue;
    const unsigned long offset = std::strtoul(line.substr(3, 6).c_str(), nullptr, 16);
    // Offset zero opens a new dump, and a continuation line seen before any dump also opens one.
    // For example, a line at offset 000010 appends to the previous dump.
    if (offset == 0 || dumps.empty()) dumps.emplace_back();
    const std::string pairs = line.substr(12, 47);
    // Stepping by 3 lands on each pair; the '-' after the 8th pair sits at index 23 and is
    // skipped, because the 9th pair starts at 24.
    for (std::string::size_type i = 0; i + 1 < pairs.size(); i += 3) {
      // A blank in a pair position marks the end of a short final line.
      if (pairs[i] == ' ') break;
      dumps.back() += static_cast<char>(std::strtoul(pairs.substr(i, 2).c_str(), nullptr, 16));
    }
  }
  return dumps;
}

std::string DriverRun::brief() const {
  // Built from lines(), so it leaves out banners and hex dump lines.
  std::string out = "--- configuration\n" + readFile(root_.file("tavrin.ini")) + "--- log\n";
  for (const std::string& line : lines()) out += line + "\n";
  return out;
}

}  // namespace e2e
