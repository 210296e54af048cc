#include "payload/buf_stream.h"

#include <gtest/gtest.h>

#include <streambuf>
#include <string>

namespace {

std::string patternBytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 % 256);  // zeros included
  return bytes;
}

TEST(CBufStream, AppendReplaceAndWrite) {
  CBufStream buf;
  EXPECT_EQ(0u, buf.size());
  EXPECT_EQ("ab", buf.append("ab"));
  EXPECT_EQ("abcd", buf.append("cd"));
  EXPECT_EQ("abcd", buf.str());

  // Writes go after the content, also right after it was replaced.
  buf.str("xyz");
  buf << "12";
  buf.write("\0!", 2);
  EXPECT_EQ(std::string("xyz12\0!", 7), buf.str());
  EXPECT_EQ(7u, buf.size());
  EXPECT_TRUE(buf.isGood());

  std::string word;
  buf >> word;  // reads to the end: the stream is at its end, then fails on the next read
  buf >> word;
  EXPECT_FALSE(buf.isGood());
  EXPECT_EQ(7u, buf.size());

  buf.clear();  // empties the buffer and makes it usable again
  EXPECT_EQ("", buf.str());
  EXPECT_TRUE(buf.isGood());
  buf << "new";
  EXPECT_EQ("new", buf.str());
}

TEST(CBufStream, CopyFromKeepsSourcePositionAndCopiesEverything) {
  const std::string bytes = patternBytes(2500);
  CBufStream source;
  source.str(bytes);
  source.seekg(100);

  CBufStream target;
  target << "old content";
  target.copyFrom(source);
  EXPECT_EQ(bytes, target.str());
  EXPECT_EQ(std::streampos(100), source.tellg());
  EXPECT_TRUE(source.isGood());
  EXPECT_EQ(bytes, source.str());

  // Writes after a copy append to it.
  target << "+";
  EXPECT_EQ(bytes + "+", target.str());
}

TEST(CBufStream, CopyFromSourcesInOtherStates) {
  {
    // A source read to its end (fail and end flags set) still gives all its bytes.
    std::istringstream source("12 34");
    int a = 0;
    int b = 0;
    int c = 0;
    source >> a >> b >> c;
    ASSERT_TRUE(source.fail());
    CBufStream target;
    target.copyFrom(source);
    EXPECT_EQ("12 34", target.str());
    EXPECT_FALSE(source.fail());
  }
  {
    // An empty source empties the target.
    std::istringstream source("");
    CBufStream target;
    target.str("left over");
    target.copyFrom(source);
    EXPECT_EQ("", target.str());
    EXPECT_TRUE(target.isGood());
  }
  {
    // Copying a buffer onto itself keeps its content.
    CBufStream buf;
    buf.str("same");
    buf.copyFrom(buf);
    EXPECT_EQ("same", buf.str());
  }
  {
    // A source that cannot seek has no size: nothing is copied.
    class NoSeekBuf : public std::streambuf {
     public:
      NoSeekBuf() { setg(data_, data_, data_ + 3); }

     private:
      char data_[3] = {'a', 'b', 'c'};
    } noSeek;
    std::istream source(&noSeek);
    CBufStream target;
    target.str("x");
    target.copyFrom(source);
    EXPECT_EQ("", target.str());
  }
}

TEST(CBufStream, CopyConstructorCopiesContentOnly) {
  CBufStream original;
  original.str(patternBytes(1500));
  original.seekg(10);
  CBufStream copy(original);
  EXPECT_EQ(original.str(), copy.str());
  EXPECT_EQ(std::streampos(10), original.tellg());
  EXPECT_EQ(std::streampos(0), copy.tellg());
  copy << "tail";
  EXPECT_EQ(1504u, copy.size());
  EXPECT_EQ(1500u, original.size());
}

}  // namespace
