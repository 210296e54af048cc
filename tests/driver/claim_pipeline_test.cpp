// One claim through the pipeline object, without the program around it: the files it claims and
// publishes, the result it records and what reaches the insurer, for answers of a real peer on
// loopback and for file system faults injected where the claim meets its files.
#include "driver/claim_pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log_levels.h"
#include "base/result_codes.h"
#include "certs/library_state.h"
#include "config/config_file.h"
#include "config/config_view.h"
#include "driver/claim_journal.h"
#include "driver/claim_record.h"
#include "driver/destination_scan.h"
#include "driver/handoff_names.h"
#include "driver/insurer_link.h"
#include "driver/settings.h"
#include "support/canned_peer_client.h"
#include "support/fake_env.h"
#include "support/fault_file_system.h"
#include "support/process_runner.h"
#include "support/spawned_server.h"

namespace {

using testsupport::FsOp;
using testsupport::readFile;
using testsupport::writeFile;

const char kClaim[] = "v4_01_axxbill-red_1.txt";
const char kHtml[] = "<html><body>not a SOAP answer</body></html>";
constexpr std::int64_t kMinuteNs = 60LL * 1000000000LL;

std::string sample(const std::string& name) { return readFile(std::string(TAVRIN_SAMPLES_DIR) + "/" + name); }

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Where the claim goes: the insurer simulator, the canned peer with a script, or a port nobody
// listens on.
enum class Peer { kInsurer, kCanned, kRefused };

// One request in destination D1 of a fresh root, and everything the loop would give its pipeline, in
// a fake environment whose file system can fail on demand.
class OneClaim {
 public:
  OneClaim(const std::string& endpoint, const std::string& destinationLines = "") {
    ::mkdir(root_.file("D1").c_str(), 0700);
    const std::string path = root_.file("tavrin.ini");
    writeFile(path, "[Main]\nRootDir=" + root_.path() + "\nPauseAfterTransaction=0\n[Destination D1]\nendPoint=" +
                        endpoint + "\n" + destinationLines);
    config_.setPath(path);
    configRead_ = config_.read(env_);
    const CConfigView config = driver::settingsView(config_);
    std::vector<std::string> warnings;
    main_ = driver::readMainSettings(config, nullptr, &warnings);
    destination_ = driver::readDestinationSettings(config, "D1", main_, &warnings);
    driver::readSecuritySettings(config, main_, &destination_);
    link_ = std::make_unique<driver::InsurerLink>(env_, libraries_.nextCrlPublishNid());
    journal_ = std::make_unique<driver::ClaimJournal>(env_, main_, report());
    scan_ = std::make_unique<driver::DestinationScan>(env_.files(), names_, main_.rootDirectory, report());
    services_ = std::make_unique<driver::ClaimServices>(driver::ClaimServices{
        main_, env_, names_, nullptr, report(), [](unsigned long) {}, *link_, *journal_, *scan_, nullptr});
  }

  bool ready() const { return configRead_ == 0; }
  testsupport::FaultFileSystem& fs() { return env_.faults(); }
  const std::vector<std::string>& errors() const { return errors_; }
  std::string file(const std::string& name) const { return root_.file("D1/" + name); }

  // The request as the scan lists it, the clock moved past the settling time of a request seen by
  // polling.
  std::list<CSubmissionEntry> listed() {
    env_.advanceWall(kMinuteNs);
    scan_->beginCycle();
    std::list<CSubmissionEntry> inputs;
    scan_->list({"D1"}, {}, &inputs);
    return inputs;
  }
  std::unique_ptr<driver::ClaimPipeline> pipeline(CSubmissionEntry found) {
    return std::make_unique<driver::ClaimPipeline>(*services_, std::move(found), destination_, root_.file("D1"));
  }

 private:
  driver::DestinationScan::Report report() {
    return [this](int level, const std::string& text) {
      if (level <= kLogError) errors_.push_back(text);
    };
  }

  static CCryptoLibraries& libraries() {
    static CCryptoLibraries once;
    return once;
  }

  CCryptoLibraries& libraries_ = libraries();
  testsupport::TempDir root_;
  testsupport::FakeEnv env_;
  const driver::HandoffNames names_{"input", "output"};
  CConfigFile config_;
  int configRead_ = -1;
  driver::MainSettings main_;
  driver::DestinationSettings destination_;
  std::unique_ptr<driver::InsurerLink> link_;
  std::unique_ptr<driver::ClaimJournal> journal_;
  std::unique_ptr<driver::DestinationScan> scan_;
  std::unique_ptr<driver::ClaimServices> services_;
  std::vector<std::string> errors_;
};

// A claim from its request to its published record, for each kind of outcome: the result code,
// the attempts the peer saw, and the files the destination holds afterwards.
TEST(ClaimPipeline, ClaimsSendAndPublish) {
  const struct {
    const char* label;
    std::string request;
    Peer peer;
    std::vector<testsupport::Answer> answers;  // of the canned peer
    int result;
    int requestsSeen;  // -1: not counted (the insurer simulator)
  } cases[] = {
      {"answered by the insurer", sample(kClaim), Peer::kInsurer, {}, kResultSuccess, -1},
      {"an HTTP error is tried once more", sample(kClaim), Peer::kCanned,
       {{500, kHtml, "\"headers\": {\"Content-Type\": \"text/html\"}"}}, kResultGeneralError, 2},
      {"an answer that is not SOAP", sample(kClaim), Peer::kCanned, {{200, "not xml at all", ""}},
       kResultInvalidCharacters, 2},
      {"a connection nobody takes", sample(kClaim), Peer::kRefused, {}, kResultNoAnswer, 0},
      {"an empty request: refused before sending", "", Peer::kCanned, {{200, kHtml, ""}}, kResultRequestInvalid, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<testsupport::SpawnedServer> insurer;
    std::unique_ptr<testsupport::CannedPeer> canned;
    std::string endpoint = "http://127.0.0.1:9/NVB1/PEXAService";  // discard port: nothing listens
    if (c.peer == Peer::kInsurer) {
      insurer = std::make_unique<testsupport::SpawnedServer>(
          std::vector<std::string>{testsupport::binPath("insurer-sim"), "--port", "0"});
      ASSERT_TRUE(insurer->started()) << insurer->firstLine();
      endpoint = insurer->url();
    } else if (c.peer == Peer::kCanned) {
      canned = std::make_unique<testsupport::CannedPeer>(c.answers);
      ASSERT_TRUE(canned->started());
      endpoint = canned->url();
    }
    OneClaim one(endpoint, "ConnectTimeout=2\nReadWriteTimeout=5\n");
    ASSERT_TRUE(one.ready());
    const auto file = [&one](const std::string& name) { return one.file(name); };
    writeFile(file("input.001"), c.request);

    std::list<CSubmissionEntry> inputs = one.listed();
    ASSERT_EQ(1u, inputs.size());
    int result = -1;
    {
      std::unique_ptr<driver::ClaimPipeline> claim = one.pipeline(std::move(inputs.front()));
      ASSERT_EQ(0, claim->openFiles());
      EXPECT_TRUE(exists(file("_utput.001")));
      result = claim->submit();
      EXPECT_TRUE(claim->recorded());
      claim->closeFiles();
      EXPECT_EQ(c.result, claim->entry().resultCode);
    }
    EXPECT_EQ(c.result, result);
    if (c.requestsSeen >= 0 && canned) {
      EXPECT_EQ(c.requestsSeen, canned->requestCount());
    }
    // Published: the request under its processed name, the record under the response name, no claim left.
    EXPECT_FALSE(exists(file("input.001")));
    EXPECT_EQ(c.request, readFile(file("_nput.001")));
    EXPECT_FALSE(exists(file("_utput.001")));
    const std::string record = readFile(file("output.001"));
    const std::string code = "," + std::to_string(c.result) + ",001,";
    EXPECT_NE(std::string::npos, record.find(code)) << record;
    std::string sequence;
    EXPECT_EQ(driver::ClaimState::kComplete, driver::classifyClaim(record, "001", &sequence)) << record;
    if (c.result == kResultSuccess) {
      EXPECT_GT(record.size(), record.find(code) + code.size()) << "the insurer's answer is in the record";
      EXPECT_TRUE(one.errors().empty()) << one.errors().front();
    }
  }
}

// Faults where the claim meets its files: nothing is sent, the request stays where the practice
// software put it, and no claim or record is left behind for it.
TEST(ClaimPipeline, FileFaultsBeforeSendingLeaveTheRequestForTheNextCycle) {
  const struct {
    const char* label;
    FsOp op;
    int error;
    std::string pathPart;
    int openResult;
  } cases[] = {
      {"the claim file cannot be made", FsOp::kOpen, EACCES, "_utput.001", kResultGeneralError},
      {"the request cannot be read", FsOp::kOpen, EACCES, "input.001", kResultErrorReadingInput},
      {"no space for the record", FsOp::kReserve, ENOSPC, "_utput.001", kResultGeneralError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::CannedPeer peer({{200, kHtml, ""}});
    ASSERT_TRUE(peer.started());
    OneClaim one(peer.url());
    ASSERT_TRUE(one.ready());
    const auto file = [&one](const std::string& name) { return one.file(name); };
    writeFile(file("input.001"), sample(kClaim));
    std::list<CSubmissionEntry> inputs = one.listed();
    ASSERT_EQ(1u, inputs.size());
    one.fs().fail(c.op, c.error, c.pathPart);
    EXPECT_EQ(c.openResult, one.pipeline(std::move(inputs.front()))->openFiles()) << testing::PrintToString(one.errors());
    one.fs().clear();
    EXPECT_EQ(0, peer.requestCount());
    EXPECT_EQ(sample(kClaim), readFile(file("input.001")));
    EXPECT_FALSE(exists(file("_utput.001")));
    EXPECT_FALSE(exists(file("output.001")));
    EXPECT_FALSE(exists(file("_nput.001")));
  }
}

}  // namespace
