#include "AuthWords.h"

namespace cobalune {

namespace {

constexpr size_t kLongestHost = 100;
constexpr size_t kLongestRealm = 100;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// The length of the well-formed UTF-8 sequence at the start of text and its code point; 0 when
// it is not one (overlong forms, surrogates and values past U+10FFFF included).
size_t DecodeOne(std::string_view text, char32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Characters that would break the line or turn its text around: controls (C0, DEL, C1), line
// and paragraph separators, and the direction marks, embeddings, overrides and isolates.
bool Disguises(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
         code == 0x200F || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string HostAndPort(const AuthQuestion& question) {
  std::string host = ShownText(question.host, kLongestHost);
  // An IPv6 address is bracketed, so that its port stands apart.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(question.port);
}

}  // namespace

std::string ShownText(std::string_view untrusted, size_t max_chars) {
  std::string shown;
  size_t chars = 0;
  while (!untrusted.empty()) {
    if (chars == max_chars) {
      shown += kEllipsis;
      break;
    }
    char32_t code = 0;
    const size_t length = DecodeOne(untrusted, code);
    if (length == 0) {
      shown += kReplacement;
      untrusted.remove_prefix(1);
    } else {
      if (Disguises(code))
        shown += ' ';
      else
        shown += untrusted.substr(0, length);
      untrusted.remove_prefix(length);
    }
    ++chars;
  }
  return shown;
}

std::string AskerLine(const AuthQuestion& question) {
  if (question.for_proxy) return "代理服务器 " + HostAndPort(question) + " 要求输入用户名和密码";
  return "服务器 " + ShownText(question.host, kLongestHost) + " 要求输入用户名和密码";
}

std::string RealmLine(const AuthQuestion& question) {
  if (question.realm.empty()) return "";
  return "\xE2\x80\x9C" + ShownText(question.realm, kLongestRealm) + "\xE2\x80\x9D";
}

}  // namespace cobalune
