/*
 * Turns a proxy environment variable or the voter's dialog input into a ServerEndpoint.
 * discoverProxy reads the variable, and parseProxyList picks the first usable entry and
 * percent-decodes its user information. A ProxyPrompt, when given, may replace that result with
 * one built by addressFromDialog, which percent-encodes the typed name and password before parsing
 * and decodes them after. Copies of passwords and address texts are overwritten with secureWipe
 * once parsed.
 */
#include "net/proxy_discovery.h"

#include <cstdlib>
#include <vector>

#include "util/bytes.h"
#include "util/regex.h"

namespace sorvimend {
namespace {

// Value of one hexadecimal digit, or -1 for any other character.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Everything but unreserved characters and sub-delimiters is escaped, so that ":" "@" "/" "?"
// "#" and "%" in a name or password never change how the address text parses.
std::string percentEncode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  static constexpr std::string_view kPlain = "-._~!$&'()*+,;=";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (alnum || kPlain.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // "@" (0x40) becomes %40 and a space becomes %20, with upper-case digits.
      out.push_back(digits[u >> 4]);
      out.push_back(digits[u & 0x0f]);
    }
  }
  return out;
}

// The user information of a proxy address is written percent-encoded (user%40corp:p%3Ass@host).
void decodeUserInformation(ServerEndpoint& proxy) {
  // Without a user name nothing is decoded and the fields stay as parsed.
  if (proxy.user.empty()) return;
  std::string user = percentDecode(proxy.user);
  std::string password = percentDecode(proxy.password);
  secureWipe(proxy.user);
  secureWipe(proxy.password);
  secureWipe(proxy.credentials);
  proxy.user = std::move(user);
  proxy.password = std::move(password);
  // credentials is rebuilt from the decoded parts, so Basic authentication sends the name and
  // password as typed.
  proxy.credentials = proxy.user + ":" + proxy.password;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      const int byte = hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]);
      // %00 is kept as three characters rather than inserting a zero byte.
      if (byte != 0) {
        out.push_back(static_cast<char>(byte));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

ServerEndpoint parseProxyList(std::string_view value) {
  // Group 1 is an optional key before "=", and group 2 is the address up to ";", "=" or white
  // space; trailing separators are consumed with the entry.
  static const Regex entry("(?:(?:([^;=]+)=\\s*)?([^;=\\s]+))[\\s;]*");
  std::string_view rest = value;
  std::vector<std::string> groups;
  ServerEndpoint result;
  while (entry.findAndConsume(rest, &groups)) {
    if (groups.size() < 2) break;
    // Keyed entries other than https are skipped: in "http=a:1;https=b:2" only b:2 is parsed.
    if (!groups[0].empty() && groups[0] != "https") continue;
    result.parse(groups[1]);
    secureWipe(groups[1]);
    if (result.hasHost()) {
      decodeUserInformation(result);
      return result;
    }
  }
  for (auto& g : groups) secureWipe(g);
  result.clear();
  return result;
}

ServerEndpoint addressFromDialog(const ProxyDialogFields& fields) {
  ServerEndpoint address;
  if (fields.host.empty()) return address;
  std::string text;
  if (!fields.user.empty()) {
    std::string password = percentEncode(fields.password);
    text = percentEncode(fields.user) + ":" + password + "@";
    secureWipe(password);
  }
  // User a@b, password p:q, host h and port 3128 give a%40b:p%3Aq@h:3128, which parses and decodes
  // back to the typed values.
  text += fields.host + ":" + fields.port;
  address.parse(text);
  secureWipe(text);
  decodeUserInformation(address);
  return address;
}

ServerEndpoint discoverProxy(const std::string& variableName, ProxyPrompt* prompt) {
  ServerEndpoint proxy;
  const char* value = variableName.empty() ? nullptr : std::getenv(variableName.c_str());
  if (value == nullptr) return proxy;
  proxy = parseProxyList(value);
  if (!proxy.hasHost() || prompt == nullptr) return proxy;
  ProxyDialogFields fields{proxy.host, proxy.port, proxy.user, proxy.password};
  switch (prompt->askProxy(fields)) {
    case ProxyPromptResult::Confirmed:
      wipeEndpoint(proxy);
      proxy = addressFromDialog(fields);
      break;
    case ProxyPromptResult::Cancelled:
      wipeEndpoint(proxy);
      break;
    case ProxyPromptResult::Closed:
      break;
  }
  secureWipe(fields.password);
  return proxy;
}

}  // namespace sorvimend
