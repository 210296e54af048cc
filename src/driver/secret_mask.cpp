#include "driver/secret_mask.h"

#include <strings.h>

#include <cstring>

namespace {

void blank(std::string& text, std::string::size_type from, std::string::size_type to) {
  for (std::string::size_type i = from; i < to && i < text.size(); ++i) text[i] = '*';
}

// HTTP header lines "Authorization:" and "Proxy-Authorization:" (any case), value to the line end.
void maskHeaders(std::string& text) {
  static const char* const kHeaders[] = {"Authorization:", "Proxy-Authorization:"};
  for (std::string::size_type lineStart = 0; lineStart < text.size();) {
    std::string::size_type lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    for (const char* header : kHeaders) {
      const std::size_t length = std::strlen(header);
      if (lineEnd - lineStart >= length && strncasecmp(text.c_str() + lineStart, header, length) == 0) {
        std::string::size_type valueStart = lineStart + length;
        while (valueStart < lineEnd && text[valueStart] == ' ') ++valueStart;
        std::string::size_type valueEnd = lineEnd;
        if (valueEnd > valueStart && text[valueEnd - 1] == '\r') --valueEnd;
        blank(text, valueStart, valueEnd);
      }
    }
    lineStart = lineEnd + 1;
  }
}

// <prefix:Password ...>secret</prefix:Password>, whatever the prefix.
void maskPasswords(std::string& text) {
  for (std::string::size_type at = 0; (at = text.find("Password", at)) != std::string::npos;) {
    const std::string::size_type nameEnd = at + 8;
    // The element's start tag: "Password" right after "<" or after "<prefix:".
    std::string::size_type open = at;
    while (open > 0 && text[open - 1] != '<' && text[open - 1] != '>' && text[open - 1] != '/' &&
           text[open - 1] != ' ' && at - open < 64) {
      --open;
    }
    const bool startTag = open > 0 && text[open - 1] == '<' &&
                          (open == at || text[at - 1] == ':') && nameEnd < text.size() &&
                          (text[nameEnd] == '>' || text[nameEnd] == ' ' || text[nameEnd] == '\t' ||
                           text[nameEnd] == '\r' || text[nameEnd] == '\n');
    if (!startTag) {
      at = nameEnd;
      continue;
    }
    const std::string::size_type contentStart = text.find('>', nameEnd);
    if (contentStart == std::string::npos) return;
    if (text[contentStart - 1] == '/') {  // <Password/>: nothing to hide
      at = contentStart;
      continue;
    }
    std::string::size_type contentEnd = text.find('<', contentStart + 1);
    if (contentEnd == std::string::npos) contentEnd = text.size();  // cut short: hide the rest
    blank(text, contentStart + 1, contentEnd);
    at = contentEnd;
  }
}

// </prefix:Password>: what stands between the last ">" before it (or the start of the block) and the
// end tag is the password. The exchange reaches the log in blocks, and a block may begin inside a
// password whose start tag was in the block before.
void maskBeforeEndTags(std::string& text) {
  for (std::string::size_type at = 0; (at = text.find("Password>", at)) != std::string::npos; at += 9) {
    std::string::size_type open = at;
    while (open > 0 && text[open - 1] != '<' && text[open - 1] != '>' && text[open - 1] != '/' &&
           text[open - 1] != ' ' && at - open < 64) {
      --open;
    }
    const bool endTag = open >= 2 && text[open - 1] == '/' && text[open - 2] == '<' &&
                        (open == at || text[at - 1] == ':');
    if (!endTag) continue;
    const std::string::size_type tagStart = open - 2;
    const std::string::size_type gt = tagStart == 0 ? std::string::npos : text.rfind('>', tagStart - 1);
    blank(text, gt == std::string::npos ? 0 : gt + 1, tagStart);
  }
}

}  // namespace

std::string maskSecrets(const std::string& bytes) {
  std::string text = bytes;
  maskHeaders(text);
  maskPasswords(text);
  maskBeforeEndTags(text);
  return text;
}
