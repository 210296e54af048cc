// The Debian package, built by CPack from this build tree: its control data (dependencies from
// the shared libraries, the conffile, the maintainer scripts), its files, its programs run from an
// extracted copy, its unit checked by systemd-analyze verify, and lintian's verdict when lintian is
// installed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_runner.h"

namespace {

using testsupport::ProcessResult;
using testsupport::readFile;
using testsupport::runProcess;
using testsupport::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProcessResult run(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  return runProcess(program, args, dir);
}

// Builds the package into a temporary directory, then checks it in stages, each tagged by
// SCOPED_TRACE so a failure names the stage; only build, extraction and setup failures stop the
// whole test.
TEST(DebianPackage, BuildsInstallsAndVerifies) {
  TempDir dir;
  // CPack reads the build tree's generated CPackConfig.cmake and is run from that tree; -B keeps
  // the package out of the build tree.
  const ProcessResult built =
      run("/usr/bin/cpack", {"--config", std::string(TAVRIN_BUILD_DIR) + "/CPackConfig.cmake", "-G", "DEB", "-B",
                             dir.file("out")},
          TAVRIN_BUILD_DIR);
  ASSERT_TRUE(built.exited && built.exitStatus == 0) << built.out << built.err;
  // The expected name joins package name, version and architecture, so a version change in the
  // build must also change this path and the version checks below.
  const std::string deb = dir.file("out/tavrin_1.0.5.1_amd64.deb");
  ASSERT_EQ(0, access(deb.c_str(), R_OK)) << built.out;

  {
    SCOPED_TRACE("control data");
    const ProcessResult info = run("/usr/bin/dpkg-deb", {"--info", deb}, dir.path());
    ASSERT_EQ(0, info.exitStatus) << info.err;
    for (const char* part : {"Package: tavrin\n", "Version: 1.0.5.1\n", "conffiles", "postinst", "prerm", "postrm"}) {
      EXPECT_TRUE(contains(info.out, part)) << part << "\n" << info.out;
    }
    // Dependencies computed from the programs' shared libraries.
    for (const char* library : {"libc6 (>=", "libssl3", "libcurl4", "libsystemd0", "libuuid1", "libgsoap-2.8"}) {
      EXPECT_TRUE(contains(info.out, library)) << library << "\n" << info.out;
    }
    // Asking for the conffiles member alone prints only its contents, so the exact match requires
    // the ini file to be the one and only conffile.
    const ProcessResult conffiles = run("/usr/bin/dpkg-deb", {"--info", deb, "conffiles"}, dir.path());
    EXPECT_EQ("/etc/tavrin/tavrin.ini\n", conffiles.out);
  }
  {
    SCOPED_TRACE("files");
    const ProcessResult contents = run("/usr/bin/dpkg-deb", {"--contents", deb}, dir.path());
    ASSERT_EQ(0, contents.exitStatus) << contents.err;
    for (const char* path :
         {" ./usr/bin/tavrin\n", " ./usr/bin/insurer-sim\n", " ./usr/bin/cdanet\n", " ./etc/tavrin/tavrin.ini\n",
          " ./lib/systemd/system/tavrin.service\n", " ./usr/lib/sysusers.d/tavrin.conf\n",
          " ./usr/lib/tmpfiles.d/tavrin.conf\n", " ./usr/share/man/man8/tavrin.8.gz\n",
          " ./usr/share/man/man1/insurer-sim.1.gz\n", " ./usr/share/man/man1/cdanet.1.gz\n",
          " ./usr/share/doc/tavrin/copyright\n"}) {
      EXPECT_TRUE(contains(contents.out, path)) << path << "\n" << contents.out;
    }
  }

  const std::string root = dir.file("root");
  // dpkg -x only unpacks the files under root; nothing is installed and no maintainer script runs.
  const ProcessResult extracted = run("/usr/bin/dpkg", {"-x", deb, root}, dir.path());
  ASSERT_EQ(0, extracted.exitStatus) << extracted.err;
  {
    SCOPED_TRACE("extracted programs");
    const ProcessResult version = run(root + "/usr/bin/tavrin", {"-v"}, dir.path());
    EXPECT_TRUE(version.exited && version.exitStatus == 0) << version.err;
    // find returning 0 means the output starts with this text, leading blank line included; the
    // build stamp after "built " varies, so it is not compared.
    EXPECT_EQ(0u, version.out.find("\nTAVRIN - Korvid for Web Services\nVersion 1.0.5.1 built ")) << version.out;
    const ProcessResult help = run(root + "/usr/bin/cdanet", {"--help"}, dir.path());
    EXPECT_TRUE(help.exited && help.exitStatus == 0) << help.err;
    // The packaged configuration points the service at its own directories.
    const std::string ini = readFile(root + "/etc/tavrin/tavrin.ini");
    // The leading and trailing newlines make the key match a whole line, not the tail of another
    // key.
    EXPECT_TRUE(contains(ini, "\nRootDir=/var/lib/tavrin\n")) << ini;
    EXPECT_TRUE(contains(ini, "\nLogDirectory=/var/log/tavrin\n")) << ini;
  }
  {
    SCOPED_TRACE("packaged unit");
    const std::string unit = readFile(root + "/lib/systemd/system/tavrin.service");
    for (const char* line : {"\nType=notify\n", "\nExecStart=/usr/bin/tavrin -c /etc/tavrin/tavrin.ini\n",
                             "\nUser=tavrin\n", "\nReadWritePaths=/var/lib/tavrin /var/log/tavrin\n"}) {
      EXPECT_TRUE(contains(unit, line)) << line << "\n" << unit;
    }
    // Verified as packaged, with its program path pointed at the extracted program (verify checks
    // that the program exists, and this machine has not installed the package).
    std::string checked = unit;
    const std::string::size_type at = checked.find("ExecStart=/usr/bin/tavrin");
    ASSERT_NE(std::string::npos, at);
    // 25 is the length of "ExecStart=/usr/bin/tavrin" (10 + 15), so only the program path is
    // replaced and the arguments after it stay as packaged.
    checked.replace(at, 25, "ExecStart=" + root + "/usr/bin/tavrin");
    testsupport::writeFile(dir.file("tavrin.service"), checked);
    const ProcessResult verify =
        run("/usr/bin/systemd-analyze", {"verify", "--man=no", dir.file("tavrin.service")}, dir.path());
    EXPECT_EQ(0, verify.exitStatus) << verify.out << verify.err;
    // Passing is not enough: any output, such as a warning printed with status 0, also fails.
    EXPECT_EQ("", verify.out + verify.err);
    // Its stop time-out is the one -i computes from the packaged configuration.
    const std::string units = dir.file("units");
    mkdir(units.c_str(), 0755);
    // The variable is set only around the -i run, which then writes its unit into units, where it
    // is read back below.
    setenv("TAVRIN_TEST_UNIT_DIR", units.c_str(), 1);
    const ProcessResult install =
        run(root + "/usr/bin/tavrin", {"-i", "-c", root + "/etc/tavrin/tavrin.ini"}, dir.path());
    unsetenv("TAVRIN_TEST_UNIT_DIR");
    ASSERT_EQ(0, install.exitStatus) << install.err;
    const std::string computed = readFile(units + "/tavrin.service");
    const std::string::size_type line = computed.find("\nTimeoutStopSec=");
    ASSERT_NE(std::string::npos, line) << computed;
    // The slice runs from the newline before the key through the newline that ends the line, e.g.
    // "\nTimeoutStopSec=190\n", so the packaged unit must hold the same value on a whole line.
    EXPECT_TRUE(contains(unit, computed.substr(line, computed.find('\n', line + 1) - line + 1))) << unit;
  }
  // The lintian stage runs only where lintian is installed and is otherwise skipped without
  // failing.
  if (access("/usr/bin/lintian", X_OK) == 0) {
    SCOPED_TRACE("lintian");
    const ProcessResult lint = run("/usr/bin/lintian", {"--allow-root", deb}, dir.path());
    // Prefixing a newline lets an error tag on lintian's very first output line match too.
    EXPECT_FALSE(contains("\n" + lint.out, "\nE: ")) << lint.out << lint.err;
    // A nonzero exit fails the stage even when no line carries an error tag.
    EXPECT_TRUE(lint.exited && lint.exitStatus == 0) << lint.out << lint.err;
  }
}

}  // namespace
