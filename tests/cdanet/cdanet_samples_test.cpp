// Real CDAnet messages: headers, the length check, and bad input of every
// kind (cut anywhere, random bytes, numbers too big) parsed without a crash
// and ending as recorded errors.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cdanet/cdanet_versions.h"
#include "cdanet_probe.h"

namespace {

// The version is the digit at position 1 of the file name, the transaction code is the two
// characters at positions 3 and 4, and the text is the whole file body read in binary mode.
struct Sample {
  std::string name;
  int version;
  int code;
  std::string text;
};

// If the directory cannot be opened, the list comes back empty, so AllTwentyAreThere fails with
// the directory name instead of later tests finding nothing. The result is sorted by name because
// readdir returns entries in no fixed order, and sorting keeps runs repeatable.
std::vector<Sample> loadSamples() {
  std::vector<Sample> out;
  const std::string dir = CDANET_SAMPLES_DIR;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // The length check of at least 7 makes sure the code characters at positions 3 and 4 exist
    // before substr reads them.
    if (name.size() < 7 || name[0] != 'v' || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    out.push_back(Sample{name, name[1] - '0', std::stoi(name.substr(3, 2)), body.str()});
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
  return out;
}

// This function-local static loads the samples once, on first use, and every test shares that
// list.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = loadSamples();
  return all;
}

// Any version other than 2 or 3 gets a version-4 object.
std::unique_ptr<CCDAnetMsg> messageFor(int version) {
  switch (version) {
    case 2: return std::make_unique<CCDAnet2Msg>();
    case 3: return std::make_unique<CCDAnet3Msg>();
    default: return std::make_unique<CCDAnet4Msg>();
  }
}

// The fields that follow the header in every transaction of these samples.
void readOpening(CProbeMsg& m) {
  // The request flag comes from the header, which has already been parsed. A06 is read only for
  // requests, and A10 only for version-4 requests, with bounds 1 and 1.
  const bool request = m.isRequestCode();
  m.readField("A05", true);
  if (request) m.readField("A06", true);
  if (request && m.getVersion() == 4) m.readFieldInRange("A10", true, 1, 1);
  m.readField("A07", true);
}

TEST(CDAnetSamples, AllTwentyAreThere) { ASSERT_EQ(samples().size(), 20u) << CDANET_SAMPLES_DIR; }

TEST(CDAnetSamples, HeaderAndLengthOfEveryMessage) {
  for (const Sample& s : samples()) {
    CProbeMsg m(s.version);
    m.hook = readOpening;
    // parse reads the header and then runs the layout for the code, which here is the hook, so
    // only the opening fields are read.
    m.parse(s.text);
    // An office sequence number of zeros is an empty mandatory field.
    const bool zeroSequence = m.getFieldValue("A02") == "000000";
    EXPECT_EQ(m.errorCodes(), zeroSequence ? std::vector<int>{2} : std::vector<int>{}) << s.name;
    EXPECT_EQ(m.getTransactionCode(), s.code) << s.name;
    EXPECT_EQ(m.getFieldValue("A03"), "0" + std::to_string(s.version)) << s.name;
    // A07 must equal the byte count of the whole file.
    EXPECT_EQ(std::stoul(m.getFieldValue("A07")), s.text.size()) << s.name;
    // What was read is written back byte for byte.
    EXPECT_EQ(m.getText(), s.text.substr(0, m.getText().size())) << s.name;

    // One character more than A07 says: the priority length error comes first.
    CProbeMsg longer(s.version);
    longer.hook = readOpening;
    // The trailing space makes the length one more than A07 says, and error 44 must be first in
    // the list ahead of any others.
    longer.parse(s.text + " ");
    ASSERT_GE(longer.errorCount(), 1) << s.name;
    EXPECT_EQ(longer.errorAt(0, nullptr, nullptr, nullptr, 'E'), 44) << s.name;
  }
}

// The asserts expect A03 to report the object's own version, not the sample's, while the
// transaction code still matches the sample.
TEST(CDAnetSamples, VersionObjectsReadAnyVersionsHeader) {
  for (const Sample& s : samples()) {
    for (int version : {2, 3, 4}) {
      auto m = messageFor(version);
      m->parse(s.text);
      EXPECT_EQ(m->getFieldValue("A03"), "0" + std::to_string(version)) << s.name << " as v" << version;
      EXPECT_EQ(m->getTransactionCode(), s.code) << s.name << " as v" << version;
      EXPECT_LE(m->errorCount(), 10);
    }
  }
}

// Invariants that hold for any input: at most ten errors, nothing read
// beyond the text, the rebuilt text as long as the fields.
void checkAnyInput(CCDAnetMsg& m, const std::string& text, const std::string& what) {
  const int errors = m.parse(text);
  ASSERT_EQ(errors, m.errorCount()) << what;
  ASSERT_LE(errors, 10) << what;
  // computedLength must not exceed the input, which shows no field was counted past the end of the
  // text.
  ASSERT_LE(m.computedLength(), static_cast<int>(text.size())) << what;
  const std::string rebuilt = m.getText();
  ASSERT_EQ(rebuilt.size(), static_cast<std::size_t>(m.computedLength())) << what;
}

TEST(CDAnetSamples, EveryCutOfEveryMessageEndsAsErrors) {
  for (const Sample& s : samples()) {
    // Lengths run from 0 up to one short of the full text, so every cut is incomplete and must
    // record at least one error.
    for (std::size_t length = 0; length < s.text.size(); ++length) {
      const std::string cut = s.text.substr(0, length);
      const std::string what = s.name + " cut at " + std::to_string(length);
      auto m = messageFor(s.version);
      checkAnyInput(*m, cut, what);
      EXPECT_GE(m->errorCount(), 1) << what;
      CProbeMsg probe(s.version);
      probe.hook = readOpening;
      checkAnyInput(probe, cut, what);
      EXPECT_GE(probe.errorCount(), 1) << what;
    }
  }
}

TEST(CDAnetSamples, RandomBytesNeverCrash) {
  // The fixed seed makes every round the same on each run.
  std::mt19937 rng(20240615);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 700);
  // The heads are an empty start, headers with different A03 and A04 values, and one header
  // followed by twenty nines to feed a number too large to fit.
  const std::vector<std::string> heads = {"", cdanetHeader("04", "01"), cdanetHeader("02", "11"),
                                          cdanetHeader("03", "21"), cdanetHeader("04", "99"),
                                          cdanetHeader("04", "01") + "99999999999999999999"};
  for (int round = 0; round < 600; ++round) {
    // Rounds cycle through the heads and versions 2, 3 and 4, and every fourth round sets the
    // direction to "REQUEST". For example, round 7 uses head 1, version 3 and an empty direction.
    std::string text = heads[static_cast<std::size_t>(round) % heads.size()];
    const int n = length(rng);
    for (int i = 0; i < n; ++i) text += static_cast<char>(byte(rng));
    const int version = 2 + round % 3;
    const std::string what = "round " + std::to_string(round);
    auto m = messageFor(version);
    m->setDirection(round % 4 == 0 ? "REQUEST" : "");
    checkAnyInput(*m, text, what);
    CProbeMsg probe(version);
    probe.hook = readOpening;
    checkAnyInput(probe, text, what);
  }
}

}  // namespace
