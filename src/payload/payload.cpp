/*
 * Constructor that forwards everything to CMsgPart, and a field-validator setter that a plain
 * payload ignores.
 */
#include "payload/payload.h"

CPayload::CPayload(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
                   const std::string& sectionName)
    : CMsgPart(logTag, logger, configuration, sectionName) {}

void CPayload::setFieldValidator(fieldValidator /*validator*/) {}
