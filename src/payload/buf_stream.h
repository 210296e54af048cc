// CBufStream: the in-memory byte buffer that every message part is built on, and the dump buffers
// of a submission.
//
// The content is the whole byte string held by the stream; zero bytes are ordinary bytes. Callers
// use the standard facilities of the string stream on it: str(text) replaces the content, str()
// reads all of it, and write()/<< append bytes. The stream is opened so that the write position
// follows every replacement of the content, so writes always add to the end of what is there.
//
// Note: the buffer's clear() empties the content (and resets the positions and state flags). It
// hides the stream's clear(iostate); to reset only the state flags, call std::ios::clear().
#pragma once

#include <cstddef>
#include <istream>
#include <sstream>
#include <string>

class CBufStream : public std::stringstream {
 public:
  // Empty content.
  CBufStream();
  // Empty content, then copyFrom(other); the other buffer is left as it was.
  CBufStream(const CBufStream& other);
  CBufStream& operator=(const CBufStream&) = delete;
  ~CBufStream() override = default;

  // Replaces the content by an empty string, with the read and write positions at the start and
  // the state flags cleared. Message parts give this first virtual operation their own meaning.
  virtual void clear();

  // Length of the content in bytes.
  std::size_t size() const;

  // Replaces the content by the old content followed by text; returns the new content.
  std::string append(const std::string& text);

  // Replaces this content by every byte of source, from its start to its end, whatever its read
  // position and state flags. The source's read position is put back where it was and its state
  // flags are cleared. A source that cannot report its size (not seekable) copies nothing; copying
  // from this buffer itself keeps the content. Derived parts keep their structured state and error
  // state: only the bytes are replaced (never appended to).
  void copyFrom(std::istream& source);

  // True when the stream is in neither the fail nor the bad state.
  bool isGood() const;

 protected:
  // The standard stream's state reset, which clear() hides.
  void clearState() { std::ios::clear(); }
};
