// A message class for tests: the base engine with a chosen version's
// dictionary, its reading primitives made public, and every layout either
// running a test's hook or, without one, the base behaviour.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cdanet/cdanet_msg.h"

class CProbeMsg : public CCDAnetMsg {
 public:
  explicit CProbeMsg(int v) {
    version = v;
    dictionary = cdanetDictionary(v);
  }

  // Runs instead of every layout when set; the transaction code is known then.
  std::function<void(CProbeMsg&)> hook;
  int layoutRuns = 0;

  using CCDAnetMsg::parseHeader;
  using CCDAnetMsg::readField;
  using CCDAnetMsg::readFieldInList;
  using CCDAnetMsg::readFieldInRange;
  using CCDAnetMsg::readFieldOfLength;
  using CCDAnetMsg::readFieldWithDefault;
  using CCDAnetMsg::readPostalCode;

  std::size_t position() const { return readPosition; }

  // (code, line) of every recorded error, in list order.
  std::vector<std::pair<int, int>> errorList() const {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < errorCount(); ++i) {
      int line = -1;
      const int code = errorAt(i, &line, nullptr, nullptr, 'E');
      out.emplace_back(code, line);
    }
    return out;
  }

  std::vector<int> errorCodes() const {
    std::vector<int> out;
    for (const auto& e : errorList()) out.push_back(e.first);
    return out;
  }

#define CDANET_PROBE_LAYOUT(n)        \
  int layout##n() override {          \
    ++layoutRuns;                     \
    if (hook) {                       \
      hook(*this);                    \
      return errorCount();            \
    }                                 \
    return CCDAnetMsg::layout##n();   \
  }
  CDANET_PROBE_LAYOUT(01)
  CDANET_PROBE_LAYOUT(02)
  CDANET_PROBE_LAYOUT(03)
  CDANET_PROBE_LAYOUT(04)
  CDANET_PROBE_LAYOUT(05)
  CDANET_PROBE_LAYOUT(06)
  CDANET_PROBE_LAYOUT(07)
  CDANET_PROBE_LAYOUT(08)
  CDANET_PROBE_LAYOUT(09)
  CDANET_PROBE_LAYOUT(11)
  CDANET_PROBE_LAYOUT(12)
  CDANET_PROBE_LAYOUT(13)
  CDANET_PROBE_LAYOUT(14)
  CDANET_PROBE_LAYOUT(15)
  CDANET_PROBE_LAYOUT(16)
  CDANET_PROBE_LAYOUT(18)
  CDANET_PROBE_LAYOUT(19)
  CDANET_PROBE_LAYOUT(21)
  CDANET_PROBE_LAYOUT(23)
  CDANET_PROBE_LAYOUT(24)
#undef CDANET_PROBE_LAYOUT
};

// A01 (12) + A02 (6) + A03 (2) + A04 (2): the 22-character header of every version.
inline std::string cdanetHeader(const std::string& a03, const std::string& a04) {
  return "HD*         000001" + a03 + a04;
}
