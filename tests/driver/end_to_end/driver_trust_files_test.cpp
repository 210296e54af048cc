// Files that decide trust, attacked from the practice software's side of the hand-off: a relative
// CertificateFile, CACertificateFile or EncryptCertificateFile lies in the destination's directory,
// and the certificate store under the root directory. The real tavrin against the insurer simulator
// serving HTTPS with a certificate hierarchy made for the run (tests/fixtures/make-pki.sh).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "end_to_end/driver_fixture.h"

namespace {

using e2e::contains;
using e2e::DriverRun;
using testsupport::readFile;
using testsupport::SpawnedServer;
using testsupport::TempDir;
using testsupport::writeFile;

// B01 and B02 of the claim: the store's client certificate names them.
const char* const kProvider = e2e::kClaimProvider;
const char* const kOffice = e2e::kClaimOffice;
const char kTransferPassword[] = "transfer-pw";
const unsigned kForeignUser = 12345;

struct Pki {
  TempDir dir;
  bool ready = false;
  Pki() {
    // No revocation list is fetched here (the store cases switch the distribution points off).
    ready = e2e::makePki(dir.file("pki"), "http://127.0.0.1:9");
  }
  std::string file(const std::string& name) const { return dir.file("pki/" + name); }
};

Pki& pki() {
  static Pki shared;  // one hierarchy per test process
  return shared;
}

void install(const std::string& from, const std::string& to, unsigned mode) {
  writeFile(to, readFile(from));
  ::chmod(to.c_str(), mode);
}

enum class Source {
  kFiles,  // CertificateFile, CACertificateFile (and EncryptCertificateFile) in the destination's directory
  kStore,  // the certificate store under the root directory
};

// The sound set-up of one source: files as an operator keeps them (keys 0600, certificates 0644,
// store directories 0700), and the destination's settings.
std::string prepare(DriverRun& run, Source source) {
  run.makeDestination("D");
  if (source == Source::kFiles) {
    install(pki().file("trust.pem"), run.path("D", "trust.pem"), 0644);
    install(pki().file("client.pem"), run.path("D", "client.pem"), 0600);
    install(pki().file("server-ok.pem"), run.path("D", "encrypt.pem"), 0644);
    return "CertificateFile=client.pem\nCACertificateFile=trust.pem\n";
  }
  for (const char* part : {"certs", "certs/MY", "certs/ROOT", "certs/CA"}) ::mkdir((run.root() + "/" + part).c_str(), 0700);
  install(pki().file("p12/valid.p12"), run.root() + "/certs/MY/valid.p12", 0600);
  install(pki().file("root.pem"), run.root() + "/certs/ROOT/production.pem", 0644);
  install(pki().file("testroot.pem"), run.root() + "/certs/ROOT/test.pem", 0644);
  install(pki().file("ca.pem"), run.root() + "/certs/CA/production.pem", 0644);
  install(pki().file("testca.pem"), run.root() + "/certs/CA/test.pem", 0644);
  return "CertificateKeyPassword=" + std::string(kTransferPassword) + "\nCrlDistributionPoint=\nCrlAltDistributionPoint=\n";
}

enum class Attack {
  kNone,
  kGroupWritable,
  kOthersWritable,
  kForeignOwner,
  kSymbolicLink,
  kReadableByOthers,
  kGroupReadable,
  kNoCertificate,  // a sound file that holds no certificate: trusted, but of no use
};

// Spoils the file or directory at path as the attack says; the text is the rule the driver names.
std::string apply(Attack attack, const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  const unsigned mode = st.st_mode & 07777;
  switch (attack) {
    case Attack::kNone:
      return "";
    case Attack::kGroupWritable:
      ::chmod(path.c_str(), mode | 020);
      return "is writable by its group";
    case Attack::kOthersWritable:
      ::chmod(path.c_str(), mode | 002);
      return "is writable by others";
    case Attack::kForeignOwner:
      EXPECT_EQ(0, ::chown(path.c_str(), kForeignUser, kForeignUser)) << "the end-to-end tests run as root";
      return "is owned by user 12345, not by root or the driver's user";
    case Attack::kSymbolicLink:
      // Even a link to the sound file: whoever can write the directory can turn the link elsewhere.
      EXPECT_EQ(0, ::rename(path.c_str(), (path + ".real").c_str()));
      EXPECT_EQ(0, ::symlink((path + ".real").c_str(), path.c_str()));
      return "is a symbolic link";
    case Attack::kReadableByOthers:
      ::chmod(path.c_str(), 0644);
      return "is readable by others";
    case Attack::kGroupReadable:
      ::chmod(path.c_str(), 0640);  // the driver's group may read a key
      return "";
    case Attack::kNoCertificate:
      writeFile(path, "no certificate here\n");
      return "";
  }
  return "";
}

struct TrustCase {
  const char* name;
  Source source;
  std::string extra;   // more lines of the destination section
  std::string target;  // under the root directory
  Attack attack;
  std::string subject;  // how the line names the target: a key, "Certificate store file" or "... directory"
  std::string after;    // a line that must follow the refusal ("" none); without a rule, a line that must appear
};

std::ostream& operator<<(std::ostream& out, const TrustCase& c) { return out << c.name; }

const char kEncrypt[] = "EncryptMessageBody=1\nEncryptCertificateFile=encrypt.pem\n";
const char kCa[] = "CACertificateFile";
const char kCert[] = "CertificateFile";
const char kEnc[] = "EncryptCertificateFile";
const char kStoreFile[] = "Certificate store file";
const char kStoreDirectory[] = "Certificate store directory";
const char kNoPersonalStore[] = "Could not open system certificate store";
const char kNoRootStore[] = "Could not open system ROOT certificate store";
const char kNoCaStore[] = "Could not open system CA certificate store";

const TrustCase kCases[] = {
    // The sound paths are answered, a key that the driver's group may read included.
    {"SoundFiles", Source::kFiles, "", "", Attack::kNone, "", ""},
    {"SoundFilesWithEncryption", Source::kFiles, kEncrypt, "", Attack::kNone, "", ""},
    {"KeyFileReadableByTheGroup", Source::kFiles, "", "D/client.pem", Attack::kGroupReadable, "", ""},
    {"SoundStore", Source::kStore, "", "", Attack::kNone, "", ""},
    // Files in the destination's directory.
    {"CaFileGroupWritable", Source::kFiles, "", "D/trust.pem", Attack::kGroupWritable, kCa, ""},
    {"CaFileWorldWritable", Source::kFiles, "", "D/trust.pem", Attack::kOthersWritable, kCa, ""},
    {"CaFileForeignOwner", Source::kFiles, "", "D/trust.pem", Attack::kForeignOwner, kCa, ""},
    {"CaFileLink", Source::kFiles, "", "D/trust.pem", Attack::kSymbolicLink, kCa, ""},
    {"KeyFileReadableByOthers", Source::kFiles, "", "D/client.pem", Attack::kReadableByOthers, kCert, ""},
    {"KeyFileGroupWritable", Source::kFiles, "", "D/client.pem", Attack::kGroupWritable, kCert, ""},
    {"KeyFileForeignOwner", Source::kFiles, "", "D/client.pem", Attack::kForeignOwner, kCert, ""},
    {"KeyFileLink", Source::kFiles, "", "D/client.pem", Attack::kSymbolicLink, kCert, ""},
    {"EncryptFileWorldWritable", Source::kFiles, kEncrypt, "D/encrypt.pem", Attack::kOthersWritable, kEnc, ""},
    {"EncryptFileForeignOwner", Source::kFiles, kEncrypt, "D/encrypt.pem", Attack::kForeignOwner, kEnc, ""},
    // Sound files that cannot be used fail the TLS set-up as before, with the toolkit's report.
    {"KeyFileWithoutCertificate", Source::kFiles, "", "D/client.pem", Attack::kNoCertificate, "",
     "Can't find or read certificate in private key PEM file"},
    {"CaFileWithoutCertificate", Source::kFiles, "", "D/trust.pem", Attack::kNoCertificate, "",
     "Can't read CA PEM file"},
    // The certificate store: its files and its directories.
    {"StoreKeyReadableByOthers", Source::kStore, "", "certs/MY/valid.p12", Attack::kReadableByOthers, kStoreFile,
     kNoPersonalStore},
    {"StoreKeyForeignOwner", Source::kStore, "", "certs/MY/valid.p12", Attack::kForeignOwner, kStoreFile,
     kNoPersonalStore},
    {"StoreKeyLink", Source::kStore, "", "certs/MY/valid.p12", Attack::kSymbolicLink, kStoreFile, kNoPersonalStore},
    {"StoreRootGroupWritable", Source::kStore, "", "certs/ROOT/production.pem", Attack::kGroupWritable, kStoreFile,
     kNoRootStore},
    {"StoreIntermediateLink", Source::kStore, "", "certs/CA/production.pem", Attack::kSymbolicLink, kStoreFile,
     kNoCaStore},
    {"StoreDirectoryGroupWritable", Source::kStore, "", "certs", Attack::kGroupWritable, kStoreDirectory,
     kNoPersonalStore},
    {"PersonalDirectoryWorldWritable", Source::kStore, "", "certs/MY", Attack::kOthersWritable, kStoreDirectory,
     kNoPersonalStore},
    {"RootDirectoryLink", Source::kStore, "", "certs/ROOT", Attack::kSymbolicLink, kStoreDirectory, kNoRootStore},
    {"IntermediateDirectoryForeignOwner", Source::kStore, "", "certs/CA", Attack::kForeignOwner, kStoreDirectory,
     kNoCaStore},
};

std::unique_ptr<SpawnedServer> startInsurer(const TempDir& dir) {
  return std::make_unique<SpawnedServer>(
      std::vector<std::string>{testsupport::binPath("insurer-sim"), "--port", "0", "--tls-cert",
                               pki().file("server-ok.pem"), "--tls-key", pki().file("server-ok.key"), "--client-ca",
                               pki().file("trust.pem")},
      dir.file("peer.err"));
}

class DriverTrustFilesTest : public ::testing::TestWithParam<TrustCase> {};

// Each spoiled file or directory is refused with a line naming it and the rule, the claim gets 1001
// and nothing reaches the insurer; the sound set-ups are answered.
TEST_P(DriverTrustFilesTest, Case) {
  const TrustCase& c = GetParam();
  ASSERT_TRUE(pki().ready);
  TempDir peerDir;
  const auto peer = startInsurer(peerDir);
  ASSERT_TRUE(peer->started()) << readFile(peerDir.file("peer.err"));

  DriverRun run;
  const std::string settings = prepare(run, c.source);
  const std::string target = run.root() + "/" + c.target;
  const std::string rule = c.target.empty() ? "" : apply(c.attack, target);
  run.configure({}, {{"D", "endPoint=https://127.0.0.1:" + std::to_string(peer->port()) + "/NVB1/PEXAService\n" +
                               settings + c.extra}});
  run.put("D", "input.E", e2e::claimOfToday());
  run.start();
  ASSERT_TRUE(run.waitForFile("D", "output.E")) << run.brief();
  run.stop();

  const std::string record = run.read("D", "output.E");
  const bool refused = !rule.empty() || c.attack == Attack::kNoCertificate;
  EXPECT_EQ(refused ? "100427,1001," : "100427,0,", record.substr(0, record.find(',', record.find(',') + 1) + 1))
      << run.brief();
  if (!rule.empty()) {
    const std::string line = c.subject + " " + target + " " + rule + "; it is not trusted";
    EXPECT_LE(1, run.count(line)) << line << "\n" << run.brief();
    if (!c.after.empty()) {
      const int at = run.indexOf(line);
      EXPECT_EQ(at + 1, run.indexOf(c.after, at)) << c.after << "\n" << run.brief();
    }
  } else if (!c.after.empty()) {
    EXPECT_TRUE(contains(run.log(), c.after)) << c.after << "\n" << run.brief();
  }
  EXPECT_EQ(!rule.empty(), contains(run.log(), "it is not trusted")) << run.brief();
  EXPECT_EQ(!refused, contains(peer->stopAndCollectOutput(), "Format="));
}

INSTANTIATE_TEST_SUITE_P(TrustFiles, DriverTrustFilesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

// A named pipe as CertificateFile: opening it for reading would wait for a writer for ever. It is
// refused at once, the claim is answered, and the driver still stops on SIGINT.
TEST(DriverTrustFiles, PipeAsCertificateFileNeitherHangsNorIsTrusted) {
  ASSERT_TRUE(pki().ready);
  TempDir peerDir;
  const auto peer = startInsurer(peerDir);
  ASSERT_TRUE(peer->started()) << readFile(peerDir.file("peer.err"));

  DriverRun run;
  const std::string settings = prepare(run, Source::kFiles);
  const std::string pipe = run.path("D", "client.pem");
  ASSERT_EQ(0, ::unlink(pipe.c_str()));
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  run.configure({}, {{"D", "endPoint=https://127.0.0.1:" + std::to_string(peer->port()) + "/NVB1/PEXAService\n" +
                               settings}});
  run.put("D", "input.E", e2e::claimOfToday());
  run.start();
  ASSERT_TRUE(run.waitForFile("D", "output.E")) << run.brief();
  EXPECT_EQ("100427,1001,", run.read("D", "output.E").substr(0, 12)) << run.brief();
  EXPECT_LE(1, run.count("CertificateFile " + pipe + " is not a regular file; it is not trusted")) << run.brief();

  // The wait's limit is generous; a driver stuck in an open would be killed at its end instead.
  const testsupport::ProcessResult stopped = run.stop();
  EXPECT_TRUE(stopped.exited) << "killed after the limit: signal " << stopped.termSignal;
  EXPECT_EQ(0, stopped.exitStatus);
  EXPECT_FALSE(contains(peer->stopAndCollectOutput(), "Format="));
}

// The directories above the files count as much as the files: whoever can write one could swap a
// sound file for another, such as a file the driver wrote itself with what a peer sent. And a file
// named like the driver's own outputs never decides trust, whoever owns it.
struct PlaceCase {
  const char* name;
  const char* place;  // where the files lie, under the root ("D": the destination's directory)
  std::function<void(const DriverRun& run)> spoil;
  const char* caName;  // the CACertificateFile's name in the place
  std::string line;  // the refusal, "@ROOT@" standing for the root directory; "" answered
};

std::string atRoot(std::string text, const std::string& root) {
  for (std::string::size_type at = text.find("@ROOT@"); at != std::string::npos; at = text.find("@ROOT@")) {
    text.replace(at, 6, root);
  }
  return text;
}

TEST(DriverTrustFiles, DirectoriesAboveAndTheDriversOwnFiles) {
  ASSERT_TRUE(pki().ready);
  const auto mode = [](const std::string& path, unsigned bits) { ASSERT_EQ(0, ::chmod(path.c_str(), bits)); };
  const PlaceCase cases[] = {
      {"SoundPlace", "keys", [](const DriverRun&) {}, "trust.pem", ""},
      // The practice software's group may write the destination's directory: a record the driver
      // wrote there (its own user, mode 0640) put in the place of the authorities would pass every
      // rule of the file itself.
      {"RecordSwappedInAGroupWritableDestination", "D",
       [&](const DriverRun& run) {
         mode(run.path("D", ""), 0775);
         writeFile(run.path("D", "trust.pem"), "100427,0,E," + readFile(pki().file("rogue-ca.pem")));
         mode(run.path("D", "trust.pem"), 0640);
       },
       "trust.pem",
       "CACertificateFile @ROOT@/D/trust.pem lies in @ROOT@/D, which is writable by its group; it is not trusted"},
      {"DirectoryAboveWritableByOthers", "keys/inner", [&](const DriverRun& run) { mode(run.root() + "/keys", 0757); },
       "trust.pem",
       "CACertificateFile @ROOT@/keys/inner/trust.pem lies in @ROOT@/keys, which is writable by others; it is not trusted"},
      {"DirectoryAboveOfAnotherUser", "keys/inner",
       [](const DriverRun& run) { ASSERT_EQ(0, ::chown((run.root() + "/keys").c_str(), kForeignUser, kForeignUser)); },
       "trust.pem",
       "CACertificateFile @ROOT@/keys/inner/trust.pem lies in @ROOT@/keys, which is owned by user 12345, not by root or "
       "the driver's user; it is not trusted"},
      // Sticky as /tmp: others may add names, not rename or remove the driver's.
      {"StickyDirectoryWritableByAll", "keys", [&](const DriverRun& run) { mode(run.root() + "/keys", 01777); },
       "trust.pem", ""},
      {"NamedLikeARecord", "keys", [](const DriverRun&) {}, "output.pem",
       "CACertificateFile @ROOT@/keys/output.pem is named like a file the driver writes (output.*); it is not trusted"},
      {"NamedLikeADump", "keys", [](const DriverRun&) {}, "recv_dump.pem",
       "CACertificateFile @ROOT@/keys/recv_dump.pem is named like a file the driver writes (recv_dump.*); it is not "
       "trusted"},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir peerDir;
    const auto peer = startInsurer(peerDir);
    ASSERT_TRUE(peer->started()) << readFile(peerDir.file("peer.err"));
    DriverRun run;
    run.makeDestination("D");
    const std::string place = run.root() + "/" + c.place;
    for (std::string::size_type at = 0; (at = place.find('/', at + 1)) != std::string::npos;) ::mkdir(place.substr(0, at).c_str(), 0755);
    ::mkdir(place.c_str(), 0755);
    install(pki().file("trust.pem"), place + "/" + c.caName, 0644);
    install(pki().file("client.pem"), place + "/client.pem", 0600);
    c.spoil(run);
    run.configure({}, {{"D", "endPoint=https://127.0.0.1:" + std::to_string(peer->port()) + "/NVB1/PEXAService\n" +
                                 "CertificateFile=" + place + "/client.pem\nCACertificateFile=" + place + "/" +
                                 c.caName + "\n"}});
    run.put("D", "input.E", e2e::claimOfToday());
    run.start();
    ASSERT_TRUE(run.waitForFile("D", "output.E")) << run.brief();
    run.stop();
    const std::string record = run.read("D", "output.E");
    EXPECT_EQ(c.line.empty() ? "100427,0," : "100427,1001,", record.substr(0, record.find(',', record.find(',') + 1) + 1))
        << run.brief();
    if (!c.line.empty()) {
      EXPECT_LE(1, run.count(atRoot(c.line, run.root()))) << atRoot(c.line, run.root()) << "\n" << run.brief();
    }
    EXPECT_EQ(c.line.empty(), contains(peer->stopAndCollectOutput(), "Format="));
  }
}

// The certificate store below a directory the practice software's group may write: refused, and
// tavrin -t names the store's directory and the directory at fault.
TEST(DriverTrustFiles, StoreBelowAGroupWritableDirectory) {
  ASSERT_TRUE(pki().ready);
  TempDir peerDir;
  const auto peer = startInsurer(peerDir);
  ASSERT_TRUE(peer->started()) << readFile(peerDir.file("peer.err"));
  DriverRun run;
  const std::string settings = prepare(run, Source::kStore);
  ASSERT_EQ(0, ::chmod(run.root().c_str(), 0775));
  run.configure({}, {{"D", "endPoint=https://127.0.0.1:" + std::to_string(peer->port()) + "/NVB1/PEXAService\n" + settings}});
  const std::string line = "Certificate store directory " + run.root() + "/certs lies in " + run.root() +
                           ", which is writable by its group; it is not trusted";
  const testsupport::ProcessResult check =
      testsupport::runProcess(testsupport::binPath("tavrin"), {"-t", "-c", run.root() + "/tavrin.ini"}, run.root());
  EXPECT_NE(0, check.exitStatus) << check.out;
  EXPECT_TRUE(contains(check.out, "error: [Main] CertificateStore: " + run.root() + "/certs lies in " + run.root() +
                                      ", which is writable by its group; it is not trusted (fix: make " + run.root()))
      << check.out;
  run.put("D", "input.E", e2e::claimOfToday());
  run.start();
  ASSERT_TRUE(run.waitForFile("D", "output.E")) << run.brief();
  run.stop();
  EXPECT_EQ("100427,1001,", run.read("D", "output.E").substr(0, 12)) << run.brief();
  EXPECT_LE(1, run.count(line)) << line << "\n" << run.brief();
  EXPECT_FALSE(contains(peer->stopAndCollectOutput(), "Format="));
}

// tavrin -t names a trust file whose directory others can write, and the directory.
TEST(DriverTrustFiles, ConfigurationCheckNamesTheDirectoryAtFault) {
  ASSERT_TRUE(pki().ready);
  DriverRun run;
  run.makeDestination("D");
  ::mkdir((run.root() + "/keys").c_str(), 0755);
  ASSERT_EQ(0, ::chmod((run.root() + "/keys").c_str(), 0775));  // the practice software's group may write it
  install(pki().file("trust.pem"), run.root() + "/keys/trust.pem", 0644);
  install(pki().file("client.pem"), run.root() + "/keys/output.pem", 0600);
  run.configure({}, {{"D", "endPoint=https://127.0.0.1:9/x\nCertificateFile=" + run.root() +
                               "/keys/output.pem\nCACertificateFile=" + run.root() + "/keys/trust.pem\n"}});
  const testsupport::ProcessResult check =
      testsupport::runProcess(testsupport::binPath("tavrin"), {"-t", "-c", run.root() + "/tavrin.ini"}, run.root());
  EXPECT_NE(0, check.exitStatus);
  EXPECT_TRUE(contains(check.out, "error: [Destination D] CACertificateFile: " + run.root() + "/keys/trust.pem lies in " +
                                      run.root() + "/keys, which is writable by its group; it is not trusted (fix: make " +
                                      run.root() + "/keys owned by root or the driver's user"))
      << check.out;
  EXPECT_TRUE(contains(check.out, "error: [Destination D] CertificateFile: " + run.root() +
                                      "/keys/output.pem is named like a file the driver writes (output.*); it is not trusted"))
      << check.out;
}

}  // namespace
