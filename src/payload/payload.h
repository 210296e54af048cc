// CPayload: a message body. Used as it is for payload types that the driver passes through
// unchanged: its content is kept exactly as set, parse and generate succeed without touching it,
// and every property reads as empty. Typed payloads (CDAnet) derive from it.
#pragma once

#include <cstdint>
#include <string>

#include "payload/msg_part.h"

struct CDAnetFieldDef;

// The field validation hook of a CDAnet message: 0 when the standard character check applies, a
// negative value for invalid text, a positive value for text valid without the standard check.
// The same type as the message engine's hook, which a CDAnet payload hands on to its message.
using fieldValidator = int (*)(const CDAnetFieldDef* definition, const std::string& text);

class CPayload : public CMsgPart {
 public:
  CPayload(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
           const std::string& sectionName);

  // Installs the hook that checks field values while the body is parsed; null removes it.
  // A plain payload has no fields and ignores it.
  virtual void setFieldValidator(fieldValidator validator);
};
