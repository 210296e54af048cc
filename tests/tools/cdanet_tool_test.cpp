// The cdanet inspector, run as a program: commands, exit status, the JSON object (checked with
// python3's own JSON reader), the Windows-1252 to UTF-8 conversion, standard input, translation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

std::string samplePath(const std::string& name) { return std::string(CDANET_SAMPLES_DIR) + "/" + name; }

ProcessResult cdanet(const std::vector<std::string>& args, const TempDir& dir) {
  return testsupport::runProcess(testsupport::binPath("cdanet"), args, dir.path());
}

// Reads one inspect object and prints its facts one per line, "key<TAB>value", for the test to
// compare: an independent reader of what the tool writes.
const char kChecker[] = R"PY(
import json, sys
raw = open(sys.argv[1], 'rb').read()
o = json.loads(raw.decode('utf-8'))
assert list(o.keys()) == ['version', 'transactionCode', 'length', 'fields', 'errors', 'text'], list(o.keys())
def out(k, v): sys.stdout.write(k + '\t' + v + '\n')
out('version', str(o['version']))
out('transactionCode', str(o['transactionCode']))
out('length', str(o['length']))
out('fieldCount', str(len(o['fields'])))
out('joinedIsText', str(int(''.join(v for _, v in o['fields']) == o['text'])))
out('textLength', str(len(o['text'].encode('cp1252', errors='replace'))))
seen = {}
for k, v in o['fields']:
    n = seen.get(k, 0); seen[k] = n + 1
    out('field ' + k + '#' + str(n), json.dumps(v, ensure_ascii=True))
out('errors', ','.join('%d:%d:%s' % (e['code'], e['line'], e['fields']) for e in o['errors']))
for i, e in enumerate(o['errors']):
    out('english%d' % i, json.dumps(e['english'], ensure_ascii=True))
    out('french%d' % i, json.dumps(e['french'], ensure_ascii=True))
)PY";

std::map<std::string, std::string> facts(const std::string& json, const TempDir& dir) {
  testsupport::writeFile(dir.file("check.py"), kChecker);
  testsupport::writeFile(dir.file("object.json"), json);
  const ProcessResult r = testsupport::runProcess("/usr/bin/python3", {dir.file("check.py"), dir.file("object.json")},
                                                  dir.path());
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err << "\n" << json;
  std::map<std::string, std::string> result;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string::size_type tab = line.find('\t');
    if (tab != std::string::npos) result[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return result;
}

TEST(CdanetTool, HelpAndUsageErrors) {
  TempDir dir;
  const ProcessResult help = cdanet({"--help"}, dir);
  EXPECT_TRUE(help.exited);
  EXPECT_EQ(0, help.exitStatus);
  EXPECT_NE(std::string::npos, help.out.find("cdanet inspect"));
  EXPECT_NE(std::string::npos, help.out.find("cdanet translate --to VERSION[:CODE]"));

  const std::string claim = samplePath("v4_01_axxbill-red_2.txt");
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"show", claim},
      {"inspect"},
      {"inspect", claim, claim},
      {"inspect", "--bogus", claim},
      {"inspect", "--direction", "sideways", claim},
      {"inspect", "--versions", "4x", claim},
      {"inspect", "--to", "2", claim},
      {"translate", claim},
      {"translate", "--to", "5", claim},
      {"translate", "--to", "4:10", claim},
      {"translate", "--to", "4:", claim},
      {"translate", "--to", "4:11", "--json", "--table", claim},
      {"inspect", dir.file("missing.txt")},
  };
  for (const auto& args : wrong) {
    const ProcessResult r = cdanet(args, dir);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_TRUE(r.exited) << joined;
    EXPECT_EQ(2, r.exitStatus) << joined;
    EXPECT_EQ("", r.out) << joined;
    EXPECT_NE(std::string::npos, r.err.find("cdanet: ")) << joined;
  }
}

TEST(CdanetTool, RefusedTexts) {
  TempDir dir;
  testsupport::writeFile(dir.file("short.txt"), "HD*         1001600\r\n");  // 19 bytes of message
  const ProcessResult shortText = cdanet({"inspect", dir.file("short.txt")}, dir);
  EXPECT_EQ(1, shortText.exitStatus);
  EXPECT_EQ("", shortText.out);
  EXPECT_EQ(1, cdanet({"translate", "--to", "2", dir.file("short.txt")}, dir).exitStatus);
  // A default version that no message class exists for.
  EXPECT_EQ(1, cdanet({"inspect", "--versions", "9", samplePath("v4_13_patindex_1.txt")}, dir).exitStatus);
}

// Every sample inspects to an object whose fields make up its regenerated text, of the sample's
// length, with no length error.
TEST(CdanetTool, InspectsEverySample) {
  TempDir dir;
  const char* const names[] = {"v2_01_axxbill-red_1.txt", "v2_02_axxbill-red_1.txt", "v2_13_axxbill_1.txt",
                               "v2_21_axxbill_1.txt",     "v4_01_axxbill-red_1.txt", "v4_02_axxbill-red_1.txt",
                               "v4_11_patindex_1.txt",    "v4_12_axxbill_1.txt",     "v4_13_patindex_1.txt"};
  for (const char* name : names) {
    const std::string text = testsupport::readFile(samplePath(name));
    const ProcessResult r = cdanet({"inspect", samplePath(name)}, dir);
    ASSERT_EQ(0, r.exitStatus) << name << r.err;
    auto f = facts(r.out, dir);
    EXPECT_EQ(std::string(1, name[1]), f["version"]) << name;
    EXPECT_EQ(std::to_string(std::stoi(std::string(name + 3, 2))), f["transactionCode"]) << name;
    EXPECT_EQ(std::to_string(text.size()), f["length"]) << name;
    EXPECT_EQ("1", f["joinedIsText"]) << name;
    EXPECT_EQ(std::to_string(text.size()), f["textLength"]) << name;
    EXPECT_EQ("\"" + text.substr(0, 12) + "\"", f["field A01#0"]) << name;
    EXPECT_EQ("\"" + text.substr(12, 6) + "\"", f["field A02#0"]) << name;
    ASSERT_FALSE(f["field A07#0"].empty()) << name;
    EXPECT_EQ(text.size(), std::stoul(f["field A07#0"].substr(1))) << name;  // "\"00195\"" read as 195

    // The table names the fields after the dictionary.
    const ProcessResult table = cdanet({"inspect", "--table", samplePath(name)}, dir);
    EXPECT_EQ(0, table.exitStatus);
    EXPECT_NE(std::string::npos, table.out.find("A02  Office Sequence Number")) << table.out;
  }
}

// Windows-1252 bytes come out as UTF-8 and control bytes as escapes; standard input works.
TEST(CdanetTool, ConvertsTextAndReadsStandardInput) {
  TempDir dir;
  std::string text = testsupport::readFile(samplePath("v4_13_patindex_1.txt"));
  // A prefix with a typographic apostrophe, an accented letter and a control byte: all kept as
  // they are in the field, and an invalid prefix for the error list.
  text.replace(0, 12, std::string("AB\x92\xe9\x01\x80\"\\    ", 12));
  testsupport::writeFile(dir.file("odd.txt"), text);

  const ProcessResult r = testsupport::runProcess(
      "/bin/sh", {"-c", "exec \"$0\" inspect - < odd.txt", testsupport::binPath("cdanet")}, dir.path());
  ASSERT_EQ(0, r.exitStatus) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("[\"A01\",\"AB\xE2\x80\x99\xC3\xA9\\u0001\xE2\x82\xAC\\\"\\\\    \"]"))
      << r.out;
  auto f = facts(r.out, dir);
  EXPECT_EQ("\"AB\\u2019\\u00e9\\u0001\\u20ac\\\"\\\\    \"", f["field A01#0"]);
  // The French text of the prefix error, with its accented letter, as UTF-8.
  std::vector<std::string> errors;
  std::istringstream list(f["errors"]);
  for (std::string e; std::getline(list, e, ',');) errors.push_back(e);
  const auto prefixError = std::find(errors.begin(), errors.end(), "1:0:A01");
  ASSERT_NE(errors.end(), prefixError) << f["errors"];
  const std::string i = std::to_string(prefixError - errors.begin());
  EXPECT_EQ("\"Pr\\u00e9fixe de la transaction absent ou invalide\"", f["french" + i]);
  EXPECT_EQ("\"Missing/Invalid Transaction Prefix\"", f["english" + i]);

  const ProcessResult table = cdanet({"inspect", "--table", "--french", dir.file("odd.txt")}, dir);
  EXPECT_EQ(0, table.exitStatus);
  EXPECT_NE(std::string::npos, table.out.find("Pr\xC3\xA9" "fixe de la transaction")) << table.out;
}

TEST(CdanetTool, TranslatesToAnotherVersionAndTransaction) {
  TempDir dir;
  const std::string claim = testsupport::readFile(samplePath("v4_01_axxbill-red_2.txt"));

  // A version 2 claim: its text, which inspects as a version 2 claim without a length error.
  const ProcessResult v2 = cdanet({"translate", "--to", "2", samplePath("v4_01_axxbill-red_2.txt")}, dir);
  ASSERT_EQ(0, v2.exitStatus) << v2.err;
  ASSERT_GT(v2.out.size(), 21u);
  EXPECT_EQ('\n', v2.out.back());
  EXPECT_EQ(claim.substr(0, 18) + "0201", v2.out.substr(0, 22));
  testsupport::writeFile(dir.file("v2.txt"), v2.out);
  const ProcessResult back = cdanet({"inspect", dir.file("v2.txt")}, dir);
  ASSERT_EQ(0, back.exitStatus);
  auto f = facts(back.out, dir);
  EXPECT_EQ("2", f["version"]);
  EXPECT_EQ("1", f["transactionCode"]);
  EXPECT_EQ(std::to_string(v2.out.size() - 1), f["length"]);
  EXPECT_EQ(std::string::npos, f["errors"].find("44:0:A07")) << f["errors"];

  // The acknowledgement of the claim: its total is the claim's fee.
  const ProcessResult ack =
      cdanet({"translate", "--to", "4:11", "--json", samplePath("v4_01_axxbill-red_2.txt")}, dir);
  ASSERT_EQ(0, ack.exitStatus) << ack.err;
  f = facts(ack.out, dir);
  EXPECT_EQ("4", f["version"]);
  EXPECT_EQ("11", f["transactionCode"]);
  EXPECT_EQ("1", f["joinedIsText"]);
  EXPECT_EQ("\"11\"", f["field A04#0"]);
  EXPECT_EQ("\"0004400\"", f["field G04#0"]);
  ASSERT_FALSE(f["field A07#0"].empty());
  EXPECT_EQ(f["length"], std::to_string(std::stoi(f["field A07#0"].substr(1))));  // "\"00123\"" read as 123
}

}  // namespace
