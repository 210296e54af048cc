// CMsgPart: a message part, the common base of every message body and envelope the driver handles.
//
// A part is a CBufStream whose content is the message bytes, and that also knows how to parse the
// bytes into structured content (parse), check it (validate), rebuild the bytes from it (generate)
// and read and write named properties of it. The base class keeps the error state, the log tag and
// the borrowed logger and configuration; its property interface reads every property as empty and
// ignores writes, and its hooks succeed without touching the content.
//
// Properties are addressed by name and by index, the occurrence of a repeated property (0 for the
// first); what a name means is up to the derived class. The numeric forms of setProperty end in
// setProperty(name, const char*, index), and the numeric reads in getPropertyStr(result, name,
// index), so a derived class overrides those two to give properties a meaning. A derived class that
// overrides one overload of a name should bring the others back with a using-declaration.
//
// A part does not own the logger or the configuration. Errors are values: nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "payload/buf_stream.h"

class CConfigFile;
class CLogger;

class CMsgPart : public CBufStream {
 public:
  // Size of the section name text, terminator included: longer names are cut to 31 characters.
  static constexpr std::size_t kSectionNameSize = 32;

  // logTag is shown as "[tag] " in every log line of the part when positive. logger may be null
  // (the part is then silent); configuration may be null. Neither is owned.
  CMsgPart(std::int32_t logTag, CLogger* logger, CConfigFile* configuration,
           const std::string& sectionName);

  // Resets the error state (setError(0, "")); the content stays as it is.
  void clear() override;

  // One log line through the part's logger with the part's log tag; when stream is given, its
  // content from the read position on is dumped after the line. Does nothing without a logger.
  virtual void log(int level, const std::string& text, std::istream* stream = nullptr);

  // Whether the property exists. False here.
  virtual bool propertyExists(const std::string& name, int index = 0);

  // Numeric values are written as "%lu" / "%ld" text and passed to setProperty(name, std::string).
  virtual void setProperty(const std::string& name, std::uint32_t value, int index = 0);
  virtual void setProperty(const std::string& name, std::int32_t value, int index = 0);
  // Passes the characters on to setProperty(name, const char*, index).
  virtual void setProperty(const std::string& name, const std::string& value, int index = 0);
  // Stores a property value. Does nothing here.
  virtual void setProperty(const std::string& name, const char* value, int index = 0);

  // The property's text, from getPropertyStr(result, name, index).
  virtual std::string getPropertyStr(const std::string& name, int index = 0);
  // Fills result with the property's text. Empty here.
  virtual void getPropertyStr(std::string& result, const std::string& name, int index = 0);
  // The property's text read as a "%ld" / "%lu" number: leading blanks and a sign accepted, as far
  // as it is a number ("12ab" gives 12); 0 when the text is empty or does not begin with a number.
  // Numbers beyond the 32-bit range are clamped to it.
  virtual std::int32_t getPropertyInt(const std::string& name, int index = 0);
  virtual std::uint32_t getPropertyUInt(const std::string& name, int index = 0);

  // Replace the content by text (a null text as empty) and parse it with parse().
  virtual int parse(const char* text);
  virtual int parse(const std::string& text);
  // Parses the content into the structured form. 0 on success; here always 0.
  virtual int parse();
  // Checks the structured form; returns the number of problems or an error code. Here 0.
  virtual int validate();
  // Rebuilds the content from the structured form. 0 on success; here always 0.
  virtual int generate();
  // Builds this part from another one: here, parse(source's content).
  virtual int translate(CMsgPart& source);

  // Records an error. A non-zero code is logged at level 6 as CMsgPart::setError(code, "message")
  // and its numbered text ("Error (N): ...", see getErrorText) becomes the description; code 0
  // clears the description and logs nothing. The message is kept as the error argument either way.
  // Returns the code.
  virtual int setError(int code, const std::string& message);
  virtual int getError();
  virtual std::string getErrorDescription();
  virtual std::string getErrorArgument();

  CLogger* getLogger() const { return logger_; }
  CConfigFile* getConfiguration() const { return configuration_; }
  // The section name as stored (at most kSectionNameSize - 1 characters).
  const char* getSectionName() const { return sectionName_; }

 private:
  std::int32_t errorCode_ = 0;
  std::string errorDescription_;
  std::string errorArgument_;
  std::int32_t logTag_;
  CLogger* logger_;              // not owned, may be null
  CConfigFile* configuration_;   // not owned, may be null
  char sectionName_[kSectionNameSize];
};
