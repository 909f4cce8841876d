// The pieces of a "scheme://host:port" address the configuration's keys share (Proxy,
// KerberosHosts): blanks around a value, a host, a port, and the value as a message shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cobalune {

inline constexpr std::string_view kSchemeEnd = "://";

// The text without blanks (space, tab, line ends) around it.
std::string_view TrimBlanks(std::string_view text);
// The items of a comma-separated list, each without blanks around it; empty items left out.
std::vector<std::string> CommaSeparatedItems(std::string_view text);
// A host name or IPv4 address (letters, digits, '-', '.', '_'), or an IPv6 address in brackets.
bool IsHostText(std::string_view host);
// A port from 1 to 65535 in at most five decimal digits.
std::optional<unsigned> PortNumber(std::string_view digits);
// The text with the password of a "user:password@" after the scheme shown as "***": a message
// naming a value goes to the screen and to stderr.
std::string WithoutPassword(std::string_view text);

}  // namespace cobalune
