// What the layout tests of every version share: the recorded errors as
// (code, line) pairs, the fields a message holds, a message text built field by
// field (CWire), a source message holding exactly a wire's fields, the real
// sample messages, and a fixture that fixes today so that dates do not drift.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cdanet/cdanet_date.h"
#include "cdanet/field_dictionary.h"
#include "cdanet_probe.h"

using Records = std::vector<std::pair<int, int>>;  // (error code, line) in list order

inline Records recordsOf(const CCDAnetMsg& m) {
  Records out;
  for (int i = 0; i < m.errorCount(); ++i) {
    int line = -1;
    const int code = m.errorAt(i, &line, nullptr, nullptr, 'E');
    out.emplace_back(code, line);
  }
  return out;
}

inline std::string recordsText(const Records& r) {
  std::string out;
  for (const auto& e : r) out += " " + std::to_string(e.first) + "/" + std::to_string(e.second);
  return out.empty() ? " none" : out;
}

inline std::vector<std::string> fieldIds(const CCDAnetMsg& m) {
  std::vector<std::string> out;
  for (int i = 0; i < m.fieldCount(); ++i) out.push_back(m.fieldAt(i)->id());
  return out;
}

inline const CDAnetFieldDef* definitionOf(int version, const std::string& id) {
  for (const CDAnetFieldDef* d = cdanetDictionary(version); d->id[0] != '\0'; ++d) {
    if (id == d->id) return d;
  }
  return nullptr;
}

// The text of a real message from the samples folder.
inline std::string loadSample(const std::string& name) {
  std::ifstream in(std::string(CDANET_SAMPLES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

// Fixes today for the length of each test.
class CFixedTodayTest : public ::testing::Test {
 protected:
  explicit CFixedTodayTest(const CDAnetDate& today) : today_(today) {}
  void SetUp() override { setCDAnetTodaySource([today = today_] { return today; }); }
  void TearDown() override { setCDAnetTodaySource(nullptr); }

 private:
  CDAnetDate today_;
};

// A message text built field by field after the 22-character header: each
// value is padded to its field's width in the version (numbers with leading
// zeros, text with trailing spaces); A07 left empty is filled with the length
// of the whole text.
class CWire {
 public:
  CWire(int version, const std::string& code) : version_(version), code_(code) {}

  CWire& add(const std::string& id, const std::string& value = std::string()) {
    fields_.emplace_back(id, pad(id, value));
    return *this;
  }
  // Replaces the value of the occurrence-th field id.
  CWire& set(const std::string& id, const std::string& value, int occurrence = 0) {
    return replace(id, pad(id, value), occurrence);
  }
  // Places value, as it is, at the occurrence-th field id (any width).
  CWire& raw(const std::string& id, const std::string& value, int occurrence = 0) {
    return replace(id, value, occurrence);
  }
  const std::string& value(const std::string& id) const {
    for (const auto& f : fields_) {
      if (f.first == id) return f.second;
    }
    static const std::string none;
    return none;
  }

  std::string text() const {
    std::string body;
    std::size_t a07 = std::string::npos;
    for (const auto& f : fields_) {
      if (f.first == "A07" && f.second.empty()) a07 = body.size();
      body += f.second;
    }
    std::string out = cdanetHeader("0" + std::to_string(version_), code_) + body;
    if (a07 != std::string::npos) {
      const int width = definitionOf(version_, "A07")->length;
      std::string length = std::to_string(out.size() + static_cast<std::size_t>(width));
      length.insert(0, static_cast<std::size_t>(width) - length.size(), '0');
      out.insert(22 + a07, length);
    }
    return out;
  }
  // Identifiers in wire order, header included.
  std::vector<std::string> ids() const {
    std::vector<std::string> out = {"A01", "A02", "A03", "A04"};
    for (const auto& f : fields_) out.push_back(f.first);
    return out;
  }
  int version() const { return version_; }

 private:
  CWire& replace(const std::string& id, const std::string& text, int occurrence) {
    for (auto& f : fields_) {
      if (f.first == id && occurrence-- == 0) {
        f.second = text;
        return *this;
      }
    }
    ADD_FAILURE() << "no field " << id;
    return *this;
  }

  std::string pad(const std::string& id, std::string value) const {
    const CDAnetFieldDef* d = definitionOf(version_, id);
    if (d == nullptr) {
      ADD_FAILURE() << id << " is not a version " << version_ << " field";
      return value;
    }
    if (id == "A07" && value.empty()) return value;
    const std::size_t width = static_cast<std::size_t>(d->length);
    EXPECT_LE(value.size(), width) << id << " " << value;
    if (value.size() < width) {
      if (cdanetIsNumericFormat(d->format)) {
        value.insert(0, width - value.size(), '0');
      } else {
        value.append(width - value.size(), ' ');
      }
    }
    return value;
  }

  int version_;
  std::string code_;
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Parses the wire with a fresh message of class Msg and checks the errors, the
// fields read (every one, in wire order) and the text written back.
template <class Msg>
void expectLayoutAs(const CWire& wire, const Records& errors, const std::string& what) {
  Msg m;
  const std::string text = wire.text();
  m.parse(text);
  EXPECT_EQ(recordsOf(m), errors) << what << ": got" << recordsText(recordsOf(m));
  EXPECT_EQ(fieldIds(m), wire.ids()) << what;
  EXPECT_EQ(m.getText(), text) << what;
}

template <class Msg>
Records parseErrorsAs(const CWire& wire) {
  Msg m;
  m.parse(wire.text());
  return recordsOf(m);
}

// A message of any version holding exactly the fields of a wire, in its order:
// the source of a translation.
class CSourceMsg : public CProbeMsg {
 public:
  explicit CSourceMsg(const CWire& wire) : CProbeMsg(wire.version()) {
    const std::vector<std::string> ids = wire.ids();
    hook = [ids](CProbeMsg& m) {
      std::vector<std::string> seen;
      for (std::size_t i = 4; i < ids.size(); ++i) {
        int occurrence = 0;
        for (const std::string& s : seen) occurrence += s == ids[i] ? 1 : 0;
        seen.push_back(ids[i]);
        m.readField(ids[i], false, occurrence);
      }
    };
    parse(wire.text());
  }
};
