// The KerberosHosts key and a server's authentication challenges (first line: the key as
// config.ini delivers it, cut at a NUL; the rest: WWW-Authenticate from the network): no crash
// on any bytes, only EConvertError for a refused key; a host taken is an exact
// "scheme://host[:port]" the list trusts, read again the same; the log's line is the program's
// own words, never the challenge's token or the address's path.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "FuzzCheck.h"
#include "KerberosHosts.h"
#include "KerberosRefusal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = cobalune::fuzz::AsText(data, size);
  std::string_view key = cobalune::fuzz::TakeLine(input);
  key = key.substr(0, key.find('\0'));
  const std::string_view challenges = input;

  std::vector<std::string> hosts;
  try {
    hosts = cobalune::ParseKerberosHosts(key);
  } catch (const cobalune::EConvertError& error) {
    const std::string message = error.what();
    FUZZ_CHECK(message.ends_with("' is not a valid Kerberos host"));
  }
  const std::string list = cobalune::TrustedUrisValue("", {}, hosts);
  for (const std::string& host : hosts) {
    FUZZ_CHECK(host.starts_with("http://") || host.starts_with("https://"));
    FUZZ_CHECK(host.find_first_of(" \t,/?#@", host.find("://") + 3) == std::string::npos);
    FUZZ_CHECK(cobalune::ParseKerberosHosts(host) == std::vector<std::string>{host});
    FUZZ_CHECK(cobalune::TrustedForTicket(list, host + "/ClientLogin.aspx"));
  }

  // The challenges on an address with a secret in its path and query.
  const std::string url = "http://sso.example/secret-path?ticket=secret-query";
  const std::string line = cobalune::KerberosRefusalLine(401, challenges, url, list);
  FUZZ_CHECK(line.empty() || line.starts_with("the server asked for Kerberos (Negotiate)"));
  FUZZ_CHECK(line.find("secret") == std::string::npos);
  return 0;
}
