// What the password prompt says about who asks. The host and the realm come from the network,
// so they are shown as plain text, cleaned of what could garble or disguise a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "AuthQuestion.h"

namespace cobalune {

// "服务器 <host> 要求输入用户名和密码" or "代理服务器 <host:port> 要求输入用户名和密码".
std::string AskerLine(const AuthQuestion& question);
// The realm in quotation marks, for a line of its own; empty when there is none.
std::string RealmLine(const AuthQuestion& question);

// The text as valid UTF-8 on one line: invalid bytes become U+FFFD, control and direction
// characters a blank; longer than max_chars characters, it is cut there and ends in "…".
std::string ShownText(std::string_view untrusted, size_t max_chars);

}  // namespace cobalune
