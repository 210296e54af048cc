// CMsgEnvelope: a message part that wraps one inner part (normally a payload) and delegates to it.
//
// Parsing runs the header, body and trailer hooks over the envelope's content; the body hook hands
// the content to the inner part and parses it there. Generating rebuilds the content from the same
// three hooks; the body hook regenerates the inner part and writes its content. The envelope itself
// adds no framing: the header and trailer hooks are for envelopes that wrap the body in their own.
// Properties are those of the inner part.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "payload/msg_part.h"

class CMsgEnvelope : public CMsgPart {
 public:
  // No inner part until setInnerPart.
  CMsgEnvelope(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
               const std::string& sectionName);

  // Clears the inner part (when there is one), then this part's error state.
  void clear() override;

  // Forwarded to the inner part; without one: false, nothing, or an empty string.
  bool propertyExists(const std::string& name, int index = 0) override;
  void setProperty(const std::string& name, std::uint32_t value, int index = 0) override;
  void setProperty(const std::string& name, std::int32_t value, int index = 0) override;
  void setProperty(const std::string& name, const std::string& value, int index = 0) override;
  void setProperty(const std::string& name, const char* value, int index = 0) override;
  using CMsgPart::getPropertyStr;
  void getPropertyStr(std::string& result, const std::string& name, int index = 0) override;

  using CMsgPart::parse;
  // Logs "CMsgEnvelope::parse()" at level 6 and runs parseHeader, parseBody and parseTrailer,
  // stopping at the first non-zero result, which is returned.
  int parse() override;
  // The inner part's validate, or 0 without one.
  int validate() override;
  // Empties the content, regenerates the inner part, then runs generateHeader, generateBody and
  // generateTrailer, stopping at the first non-zero result, which is returned.
  int generate() override;

  // Stores the inner part (not owned; it must outlive its use through the envelope; may be null).
  virtual void setInnerPart(CMsgPart* part);
  virtual CMsgPart* getInnerPart();

  // 0: this envelope has no header.
  virtual int parseHeader();
  // With an inner part: its content becomes this content and its parse result is returned; else 0.
  virtual int parseBody();
  // 0: this envelope has no trailer.
  virtual int parseTrailer();
  // 0: this envelope has no header.
  virtual int generateHeader();
  // With an inner part: its generate; on success its content is written after this content. The
  // inner part's result is returned (0 without an inner part).
  virtual int generateBody();
  // 0: this envelope has no trailer.
  virtual int generateTrailer();

 private:
  CMsgPart* innerPart_ = nullptr;  // not owned
};
