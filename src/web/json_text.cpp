// JSON text for the web module's answers, with names repaired into UTF-8 on the way.
#include "web/json_text.h"

#include <cstddef>

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The valid range of the second byte of a sequence led by lead (the third and fourth are
// always 0x80-0xBF), and how many bytes the sequence has: 0 when lead starts none.
size_t SequenceLength(unsigned char lead, unsigned char* low, unsigned char* high) {
  *low = 0x80;
  *high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) *low = 0xA0;   // no over-long forms
    if (lead == 0xED) *high = 0x9F;  // no surrogates
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) *low = 0x90;   // no over-long forms
    if (lead == 0xF4) *high = 0x8F;  // nothing past U+10FFFF
    return 4;
  }
  return 0;
}

// How many bytes at text[at] form one character (valid is set), or the longest start of one
// that they hold, at least 1, which is replaced as a whole (valid is cleared).
size_t CharacterBytes(std::string_view text, size_t at, bool* valid) {
  unsigned char low = 0;
  unsigned char high = 0;
  const size_t length = SequenceLength(static_cast<unsigned char>(text[at]), &low, &high);
  *valid = false;
  if (length == 0) return 1;
  size_t n = 1;
  for (; n < length && at + n < text.size(); ++n) {
    const unsigned char c = static_cast<unsigned char>(text[at + n]);
    if (c < low || c > high) return n;
    low = 0x80;
    high = 0xBF;
  }
  *valid = n == length;
  return n;
}

void AppendEscaped(std::string* json, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  json->append(escaped, sizeof escaped);
}

}  // namespace

void AppendJsonString(std::string* json, std::string_view text) {
  *json += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < kDelete) {
      if (c == '"' || c == '\\') {
        *json += '\\';
        *json += static_cast<char>(c);
      } else if (c < kFirstPrintable) {
        AppendEscaped(json, c);
      } else {
        *json += static_cast<char>(c);
      }
      ++i;
    } else if (c == kDelete) {
      AppendEscaped(json, c);
      ++i;
    } else {
      bool valid = false;
      const size_t n = CharacterBytes(text, i, &valid);
      if (valid) {
        json->append(text.data() + i, n);
      } else {
        *json += kReplacement;
      }
      i += n;
    }
  }
  *json += '"';
}

void JsonKey(std::string* json, const char* key) {
  if (!json->empty() && json->back() != '{' && json->back() != '[') *json += ',';
  if (key == nullptr) return;
  AppendJsonString(json, key);
  *json += ':';
}

void JsonNumber(std::string* json, const char* key, long long value) {
  JsonKey(json, key);
  *json += std::to_string(value);
}

void JsonBool(std::string* json, const char* key, bool value) {
  JsonKey(json, key);
  *json += value ? "true" : "false";
}

void JsonText(std::string* json, const char* key, std::string_view value) {
  JsonKey(json, key);
  AppendJsonString(json, value);
}
