// Revocation list pieces without a network: time forms, cache file names, the serial lookup and
// the reload of a list whose file changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>

#include "certs/crl_time.h"
#include "certs/revocation_list.h"
#include "certs/crl_maker.h"
#include "support/process_runner.h"

namespace {

TEST(CrlTime, Forms) {
  const struct {
    std::string text;
    long long seconds;
  } cases[] = {
      {"700101000000Z", 0},               // 70 is 1970
      {"690101000000Z", 3124224000LL},    // 69 is 2069
      {"991231235959Z", 946684799LL},
      {"20380119031408Z", 2147483648LL},  // GeneralizedTime
      {"2038011903140Z", 0},              // 14 characters: no form
      {"7001010000Z", 0},
      {"7a0101000000Z", 0},
  };
  // Twelve digits plus Z are read as a UTCTime with a two-digit year, and fourteen digits plus Z
  // as a GeneralizedTime. Any other length or a non-digit gives 0, the same value as the epoch
  // itself.
  for (const auto& c : cases) EXPECT_EQ(certs::crlTimeFromText(c.text), c.seconds) << c.text;
  // The extension form needs the DER header: tag 0x17 (UTCTime), then length 0x0d, which is 13,
  // the length of "991231235959Z". Without the header the result is 0.
  EXPECT_EQ(certs::crlTimeFromExtension(std::string("\x17\x0d") + "991231235959Z"), 946684799LL);
  EXPECT_EQ(certs::crlTimeFromExtension("991231235959Z"), 0);
}

TEST(CrlFileName, LastComponentAndRefusals) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://crl.example.com/pki/ca.crl", "ca.crl"},
      {"http://crl.example.com/ca.crl", "ca.crl"},
      {"http://crl.example.com:8080/a\\b.crl", "b.crl"},
      {"http://crl.example.com/", ""},
      {"http://crl.example.com", ""},
      {"http://crl.example.com/pki/..", ""},
      {"http://crl.example.com/pki/.", ""},
  };
  // The name is taken after the last "/" or "\\". A trailing slash, a URL with no path, "." or
  // ".." gives an empty name.
  for (const auto& c : cases) EXPECT_EQ(certs::crlFileNameOf(c.url), c.name) << c.url;
}

TEST(CrlCache, FindsSerialsAndReloadsChangedFiles) {
  testsupport::TempDir dir;
  const std::string path = dir.file("ca.crl");
  ASSERT_TRUE(testcrl::writeCrl(path, 1, 1000));
  certs::CCrlCache cache(0);
  // The lookups show serials 1 through 1000 are listed and 1001 is not.
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1), nullptr), 1);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1000), nullptr), 1);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1001), nullptr), 0);
  // Serials are compared as text, so a sign or leading zeros make a different serial.
  EXPECT_EQ(cache.contains(path, "-" + testcrl::serialText(1), nullptr), 0);  // the sign counts
  EXPECT_EQ(cache.contains(path, "00" + testcrl::serialText(1), nullptr), 0);
  EXPECT_EQ(cache.contains(path, "XYZ", nullptr), 0);
  EXPECT_EQ(cache.loads(), 1);  // parsed once for all lookups

  ASSERT_TRUE(testcrl::writeCrl(path + ".new", 1001, 10));
  // Renaming a new list into place is noticed on the next lookup. The list is loaded again, and
  // the old serials are gone.
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1005), nullptr), 1);
  EXPECT_EQ(cache.contains(path, testcrl::serialText(1), nullptr), 0);
  EXPECT_EQ(cache.loads(), 2);

  // A missing file or content that is not a list counts as not revoked, never as an error.
  EXPECT_EQ(cache.contains(dir.file("absent.crl"), testcrl::serialText(1), nullptr), 0);
  testsupport::writeFile(dir.file("junk.crl"), "<html>not a list</html>");
  EXPECT_EQ(cache.contains(dir.file("junk.crl"), testcrl::serialText(1), nullptr), 0);
}

TEST(CrlCache, Freshness) {
  testsupport::TempDir dir;
  certs::CCrlCache cache(0);
  const long long now = static_cast<long long>(std::time(nullptr));
  // Without a Next CRL Publish time the list is kept until an hour before its next update.
  ASSERT_TRUE(testcrl::writeCrl(dir.file("week.crl"), 1, 1, 7 * 86400));
  certs::CrlFreshness week = cache.freshness(dir.file("week.crl"), 2, now, nullptr);
  EXPECT_FALSE(week.download);
  EXPECT_FALSE(week.expired);
  // Signed with SHA-256: unusable for a SHA-1 client certificate.
  week = cache.freshness(dir.file("week.crl"), 1, now, nullptr);
  EXPECT_TRUE(week.download);
  EXPECT_TRUE(week.expired);
  ASSERT_TRUE(testcrl::writeCrl(dir.file("soon.crl"), 1, 1, 1800));
  // The next update is 30 minutes away, inside the hour margin: a download is due, but the list is
  // still usable.
  const certs::CrlFreshness soon = cache.freshness(dir.file("soon.crl"), 2, now, nullptr);
  EXPECT_TRUE(soon.download);
  EXPECT_FALSE(soon.expired);
  // Thirty minutes later the next update has passed, so the list is expired.
  const certs::CrlFreshness later = cache.freshness(dir.file("soon.crl"), 2, now + 1800, nullptr);
  EXPECT_TRUE(later.download);
  EXPECT_TRUE(later.expired);
  // A missing file must be downloaded but is not reported as expired.
  const certs::CrlFreshness absent = cache.freshness(dir.file("absent.crl"), 2, now, nullptr);
  EXPECT_TRUE(absent.download);
  EXPECT_FALSE(absent.expired);
}

}  // namespace
