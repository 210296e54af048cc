#include "payload/buf_stream.h"

namespace {

// Opened with "at end" so that replacing the content leaves the write position after it.
constexpr std::ios::openmode kBufferMode = std::ios::in | std::ios::out | std::ios::ate;

constexpr std::streamsize kCopyChunk = 1024;

}  // namespace

CBufStream::CBufStream() : std::stringstream(kBufferMode) {}

CBufStream::CBufStream(const CBufStream& other)
    : std::basic_ios<char>(), std::stringstream(kBufferMode) {
  // Equal to copyFrom(other) without moving the other buffer's positions: the content of a string
  // stream is its whole byte string.
  str(other.str());
}

void CBufStream::clear() {
  str(std::string());
  clearState();
  seekg(0);
  seekp(0);
}

std::size_t CBufStream::size() const { return str().size(); }

std::string CBufStream::append(const std::string& text) {
  str(str() + text);
  return str();
}

void CBufStream::copyFrom(std::istream& source) {
  if (&source == static_cast<std::istream*>(this)) {
    clearState();
    return;
  }
  // This buffer's own reset, not the virtual clear(): a message part's clear() keeps the content
  // and a CDAnet payload's blanks its parsed message, neither of which a copy means.
  CBufStream::clear();

  // A source whose flags are set (for instance at its end after reading) still holds its bytes.
  source.clear();
  const std::streampos readPosition = source.tellg();
  source.seekg(0, std::ios::end);
  const std::streampos end = source.tellg();
  source.seekg(0, std::ios::beg);

  if (end != std::streampos(-1) && end != std::streampos(0)) {
    const std::streamoff total = end;
    std::streamoff copied = 0;
    char chunk[kCopyChunk];
    while (copied < total) {
      const std::streamsize want =
          total - copied < kCopyChunk ? static_cast<std::streamsize>(total - copied) : kCopyChunk;
      source.read(chunk, want);
      const std::streamsize got = source.gcount();
      if (got <= 0) break;  // the source ended early: keep what was read
      write(chunk, got);
      copied += got;
    }
  }

  source.clear();
  if (readPosition != std::streampos(-1)) source.seekg(readPosition);
  source.clear();
}

bool CBufStream::isGood() const { return !fail(); }
