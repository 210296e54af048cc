// How a temporary response file left by a crash is read back, at every byte a crash can leave.
#include <gtest/gtest.h>

#include "driver/claim_record.h"

namespace {

using driver::ClaimState;

TEST(ClaimRecord, EveryMomentOfAClaimIsToldApart) {
  const std::string marker = driver::sendingMarker("100427");
  const std::string record = driver::responseRecord("100427", 0, "001", "RESPONSE TEXT");
  std::string reserved(driver::kRecordReserveBytes, '\0');
  std::string markedReservation = reserved;
  markedReservation.replace(0, marker.size(), marker);
  const struct {
    const char* what;
    std::string content;
    ClaimState expected;
    const char* officeSequence;
  } cases[] = {
      {"just created", "", ClaimState::kNotSent, "0"},
      {"space reserved", reserved, ClaimState::kNotSent, "0"},
      {"marked as sending", markedReservation, ClaimState::kMaybeSent, "100427"},
      {"cut to the record's length", marker.substr(0, 12), ClaimState::kMaybeSent, "100427"},
      {"record over the marker, cut short", record.substr(0, 10) + std::string(record.size() - 10, '\0'),
       ClaimState::kMaybeSent, "0"},
      {"complete record", record, ClaimState::kComplete, "0"},
      {"record without a response", "0,1034,001,", ClaimState::kComplete, "0"},
      {"negative result code", "7,-1,001,", ClaimState::kComplete, "0"},
      {"record of another extension", driver::responseRecord("1", 0, "002", ""), ClaimState::kMaybeSent, "0"},
      {"foreign text", "half a record", ClaimState::kMaybeSent, "0"},
      {"record head only", "100427,0", ClaimState::kMaybeSent, "0"},
  };
  for (const auto& c : cases) {
    std::string officeSequence;
    EXPECT_EQ(c.expected, driver::classifyClaim(c.content, "001", &officeSequence)) << c.what;
    EXPECT_EQ(c.officeSequence, officeSequence) << c.what;
  }
}

// Whatever prefix of the final write a crash leaves (the rest still reads as the zero bytes or the
// marker it replaces), the file is never taken for a complete record.
TEST(ClaimRecord, NoPrefixOfARecordIsComplete) {
  const std::string marker = driver::sendingMarker("42");
  const std::string record = driver::responseRecord("42", 0, "E", std::string(300, 'R'));
  std::string before(record.size(), '\0');
  before.replace(0, marker.size(), marker);
  for (std::size_t written = 0; written < record.size(); ++written) {
    const std::string content = record.substr(0, written) + before.substr(written);
    std::string officeSequence;
    EXPECT_NE(ClaimState::kComplete, driver::classifyClaim(content, "E", &officeSequence)) << written;
  }
  std::string officeSequence;
  EXPECT_EQ(ClaimState::kComplete, driver::classifyClaim(record, "E", &officeSequence));
}

}  // namespace
