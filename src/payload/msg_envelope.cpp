/*
 * Wraps an inner message part and forwards existence checks, property assignments, string lookups,
 * validation and clearing to it, answering as empty or 0 when none is set. parse runs the header,
 * body and trailer steps in order and stops at the first non-zero result; the body step copies the
 * envelope's whole content into the inner part and parses it there. generate empties the envelope,
 * then lets the steps write into it, with the body step appending the inner part's regenerated
 * text. The header and trailer steps here do nothing and return 0.
 */
#include "payload/msg_envelope.h"

#include "base/log_levels.h"

CMsgEnvelope::CMsgEnvelope(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
                           const std::string& sectionName)
    : CMsgPart(logTag, logger, configuration, sectionName) {}

void CMsgEnvelope::clear() {
  if (innerPart_ != nullptr) innerPart_->clear();
  CMsgPart::clear();
}

bool CMsgEnvelope::propertyExists(const std::string& name, int index) {
  return innerPart_ != nullptr && innerPart_->propertyExists(name, index);
}

void CMsgEnvelope::setProperty(const std::string& name, std::uint32_t value, int index) {
  if (innerPart_ != nullptr) innerPart_->setProperty(name, value, index);
}

void CMsgEnvelope::setProperty(const std::string& name, std::int32_t value, int index) {
  if (innerPart_ != nullptr) innerPart_->setProperty(name, value, index);
}

void CMsgEnvelope::setProperty(const std::string& name, const std::string& value, int index) {
  if (innerPart_ != nullptr) innerPart_->setProperty(name, value, index);
}

void CMsgEnvelope::setProperty(const std::string& name, const char* value, int index) {
  if (innerPart_ != nullptr) innerPart_->setProperty(name, value, index);
}

void CMsgEnvelope::getPropertyStr(std::string& result, const std::string& name, int index) {
  if (innerPart_ != nullptr) {
    innerPart_->getPropertyStr(result, name, index);
  } else {
    result.clear();
  }
}

int CMsgEnvelope::parse() {
  log(kLogTrace, "CMsgEnvelope::parse()");
  int result = parseHeader();
  if (result == 0) result = parseBody();
  if (result == 0) result = parseTrailer();
  return result;
}

int CMsgEnvelope::validate() { return innerPart_ != nullptr ? innerPart_->validate() : 0; }

int CMsgEnvelope::generate() {
  // A fresh buffer: positions at the start and no state flags left from earlier reads, so that
  // the hooks' writes land in the content.
  CBufStream::clear();
  // The inner part is generated here and again in generateBody, whose result alone decides whether
  // the body is written.
  if (innerPart_ != nullptr) innerPart_->generate();
  int result = generateHeader();
  if (result == 0) result = generateBody();
  if (result == 0) result = generateTrailer();
  return result;
}

void CMsgEnvelope::setInnerPart(CMsgPart* part) { innerPart_ = part; }

CMsgPart* CMsgEnvelope::getInnerPart() { return innerPart_; }

int CMsgEnvelope::parseHeader() { return 0; }

int CMsgEnvelope::parseBody() {
  if (innerPart_ == nullptr) return 0;
  // Since the header and trailer steps consume nothing, the inner part receives every byte of the
  // envelope.
  innerPart_->str(str());
  return innerPart_->parse();
}

int CMsgEnvelope::parseTrailer() { return 0; }

int CMsgEnvelope::generateHeader() { return 0; }

int CMsgEnvelope::generateBody() {
  if (innerPart_ == nullptr) return 0;
  const int result = innerPart_->generate();
  if (result == 0) {
    const std::string body = innerPart_->str();
    // write appends at the write position, which the reset in generate put at the start, so the
    // body follows whatever generateHeader wrote.
    write(body.data(), static_cast<std::streamsize>(body.size()));
  }
  return result;
}

int CMsgEnvelope::generateTrailer() { return 0; }
