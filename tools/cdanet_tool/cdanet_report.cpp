#include "cdanet_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cdanet/cdanet_msg.h"
#include "payload/cdanet_payload.h"
#include "util/cp1252.h"

namespace cdanet_tool {

namespace {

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

std::string renderJson(CPayloadCDAnet& payload, std::size_t length) {
  payload.generate();
  const CCDAnetMsg& message = *payload.getMessage();

  // ordered_json keeps the members in the order they are added, which is the object's documented order.
  nlohmann::ordered_json object;
  object["version"] = message.getVersion();
  object["transactionCode"] = message.getTransactionCode();
  object["length"] = length;
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (int i = 0; i < message.fieldCount(); ++i) {
    const CCDAnetFld* field = message.fieldAt(i);
    fields.push_back({cp1252ToUtf8(field->id()), cp1252ToUtf8(field->value())});
  }
  object["fields"] = std::move(fields);
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  for (int i = 0; i < message.errorCount(); ++i) {
    const ErrorItem e = errorItem(message, i);
    nlohmann::ordered_json error;
    error["code"] = e.code;
    error["line"] = e.line;
    error["fields"] = cp1252ToUtf8(e.fields);
    error["english"] = cp1252ToUtf8(e.english);
    error["french"] = cp1252ToUtf8(e.french);
    errors.push_back(std::move(error));
  }
  object["errors"] = std::move(errors);
  object["text"] = cp1252ToUtf8(payload.str());
  // Compact, UTF-8 as it is. Every text went through cp1252ToUtf8, so nothing is ever replaced; the
  // replacing handler only keeps the library from throwing.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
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
