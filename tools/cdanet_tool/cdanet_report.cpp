#include "cdanet_report.h"

#include <cstdio>

#include "cdanet/cdanet_msg.h"
#include "payload/cdanet_payload.h"
#include "util/cp1252.h"

namespace cdanet_tool {

namespace {

std::string hex4(unsigned cp) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", cp);
  return buffer;
}

struct ErrorItem {
  int code;
  int line;
  std::string fields;
  std::string english;
  std::string french;
};

ErrorItem errorItem(const CCDAnetMsg& message, int index) {
  ErrorItem item{0, 0, "", "", ""};
  item.code = message.errorAt(index, &item.line, &item.english, &item.fields, 'E');
  message.errorAt(index, nullptr, &item.french, nullptr, 'F');
  return item;
}

// Text padded with spaces to width characters (bytes: dictionary names are ASCII).
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) util::appendUtf8(out, util::cp1252CodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const unsigned cp = util::cp1252CodePoint(static_cast<unsigned char>(c));
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Control characters (C0, DEL and C1) are escaped so that the output stays readable.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          out += hex4(cp);
        } else {
          util::appendUtf8(out, cp);
        }
    }
  }
  out += "\"";
  return out;
}

std::string renderJson(CPayloadCDAnet& payload, std::size_t length) {
  payload.generate();
  const CCDAnetMsg& message = *payload.getMessage();

  std::string out = "{\"version\":" + std::to_string(message.getVersion()) +
                    ",\"transactionCode\":" + std::to_string(message.getTransactionCode()) +
                    ",\"length\":" + std::to_string(length) + ",\"fields\":[";
  for (int i = 0; i < message.fieldCount(); ++i) {
    const CCDAnetFld* field = message.fieldAt(i);
    if (i > 0) out += ",";
    out += "[" + jsonString(field->id()) + "," + jsonString(field->value()) + "]";
  }
  out += "],\"errors\":[";
  for (int i = 0; i < message.errorCount(); ++i) {
    const ErrorItem e = errorItem(message, i);
    if (i > 0) out += ",";
    out += "{\"code\":" + std::to_string(e.code) + ",\"line\":" + std::to_string(e.line) +
           ",\"fields\":" + jsonString(e.fields) + ",\"english\":" + jsonString(e.english) +
           ",\"french\":" + jsonString(e.french) + "}";
  }
  out += "],\"text\":" + jsonString(payload.str()) + "}\n";
  return out;
}

std::string renderTable(CPayloadCDAnet& payload, std::size_t length, char language) {
  payload.generate();
  const CCDAnetMsg& message = *payload.getMessage();

  char heading[160];
  std::snprintf(heading, sizeof heading, "CDAnet version %d, transaction code %02d, %zu bytes, %d fields\n",
                message.getVersion(), message.getTransactionCode(), length, message.fieldCount());
  std::string out = heading;
  out += "\nId   Name                                        Width  Value\n";
  for (int i = 0; i < message.fieldCount(); ++i) {
    const CCDAnetFld* field = message.fieldAt(i);
    char width[16];
    std::snprintf(width, sizeof width, "%5d  ", field->length());
    out += padded(field->id(), 5) + padded(field->definition()->name, 43) + width + "|" +
           cp1252ToUtf8(field->value()) + "|\n";
  }

  out += "\nErrors: " + std::to_string(message.errorCount()) + "\n";
  for (int i = 0; i < message.errorCount(); ++i) {
    const ErrorItem e = errorItem(message, i);
    char code[48];
    std::snprintf(code, sizeof code, "  %03d  line %d  ", e.code, e.line);
    out += code + padded(e.fields.empty() ? "-" : e.fields, 8) +
           cp1252ToUtf8(language == 'F' ? e.french : e.english) + "\n";
  }
  out += "\nText (" + std::to_string(payload.str().size()) + " bytes):\n" + cp1252ToUtf8(payload.str()) + "\n";
  return out;
}

}  // namespace cdanet_tool
