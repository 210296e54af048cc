// CPayload: a message body. Used as it is for payload types that the driver passes through
// unchanged: its content is kept exactly as set, parse and generate succeed without touching it,
// and every property reads as empty. Typed payloads (CDAnet) derive from it.
#pragma once

#include <cstdint>
#include <string>

#include "cdanet/cdanet_field.h"  // fieldValidator, the field hook a CDAnet payload hands on
#include "payload/msg_part.h"

class CPayload : public CMsgPart {
 public:
  CPayload(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
           const std::string& sectionName);

  // Installs the hook that checks field values while the body is parsed; null removes it.
  // A plain payload has no fields and ignores it.
  virtual void setFieldValidator(fieldValidator validator);
};
