// The web module's answers as JSON text, which the worker reads with JSON.parse. Names come from
// files and may hold any byte: a string is always valid JSON and valid UTF-8.
#pragma once
#include <string>
#include <string_view>

// Appends text as a JSON string: '"' and '\' escaped, control bytes (and DEL) as \u00XX, and
// each stretch of bytes that is not UTF-8 replaced by U+FFFD, as a browser's TextDecoder does.
void AppendJsonString(std::string* json, std::string_view text);

// Members of an object or elements of an array: each adds the comma it needs after an earlier
// one. A null key starts an array element.
void JsonKey(std::string* json, const char* key);
void JsonNumber(std::string* json, const char* key, long long value);
void JsonBool(std::string* json, const char* key, bool value);
void JsonText(std::string* json, const char* key, std::string_view value);
