// The Proxy and ProxyIgnoreHosts keys (first line: Proxy, the rest: ProxyIgnoreHosts), as text
// cut at a NUL as config.ini delivers it: no crash on any bytes, only EConvertError for a
// refused value, and what is taken is what the engine and the probe can use: an address of a
// known scheme with a host and a port, read again the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "Errors.h"
#include "FuzzCheck.h"
#include "ProxyChoice.h"

namespace {

using cobalune::ProxyChoice;
using cobalune::fuzz::AsText;

bool HasSchemeAndPort(const std::string& address) {
  for (std::string_view scheme : {"http://", "https://", "socks5://"})
    if (address.starts_with(scheme)) {
      const std::size_t colon = address.rfind(':');
      return colon > scheme.size() && colon + 1 < address.size();
    }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As config.ini delivers values: cut at a NUL.
  std::string_view input = AsText(data, size);
  input = input.substr(0, input.find('\0'));
  const std::string_view proxy = cobalune::fuzz::TakeLine(input);
  ProxyChoice choice;
  try {
    choice = cobalune::ParseProxyChoice(proxy, input);
  } catch (const cobalune::EConvertError& error) {
    const std::string message = error.what();
    FUZZ_CHECK(message.ends_with("' is not a valid proxy address"));
    return 0;
  }
  switch (choice.mode) {
    case ProxyChoice::Mode::kDesktop:
    case ProxyChoice::Mode::kDirect:
      FUZZ_CHECK(choice.address.empty() && choice.ignore_hosts.empty());
      break;
    case ProxyChoice::Mode::kAddress: {
      FUZZ_CHECK(HasSchemeAndPort(choice.address));
      FUZZ_CHECK(choice.address.find_first_of(" \t@/?#", choice.address.find("://") + 3) ==
                 std::string::npos);
      FUZZ_CHECK(cobalune::ParseProxyChoice(choice.address, "") ==
                 (ProxyChoice{ProxyChoice::Mode::kAddress, choice.address, {}}));
      for (const std::string& host : choice.ignore_hosts) {
        FUZZ_CHECK(!host.empty() && host.find(',') == std::string::npos);
        FUZZ_CHECK(host.front() != ' ' && host.back() != ' ');
      }
      break;
    }
  }
  return 0;
}
