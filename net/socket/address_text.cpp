/*
 * Splits an address list at its commas, shortens the entries that contain "://", and joins the
 * results again in the same order, empty entries included.
 */
#include "net/socket/address_text.h"

#include "net/http/uri.h"

namespace Core {
namespace {

std::string SafeEntry(const std::string& entry) {
  const auto sep = entry.find("://");
  if (sep == std::string::npos) return entry;
  if (auto uri = Uri::TryParse(entry)) {
    const std::string& pq = uri->PathAndQuery();
    return uri->Origin() + pq.substr(0, pq.find('?'));
  }
  // Not parsable: keep the scheme and what stands before any query, without user information.
  std::string rest = entry.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto slash = rest.find('/');
  // Searching backwards from the first slash leaves an '@' in the path alone: u:p@h/a@b becomes
  // h/a@b.
  const auto at = rest.rfind('@', slash);
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return entry.substr(0, sep + 3) + rest;
}

}  // namespace

std::string LogSafeAddress(const std::string& addressList) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto comma = addressList.find(',', start);
    // For the last entry comma is npos, and substr clips the huge count to the end of the text.
    out += SafeEntry(addressList.substr(start, comma - start));
    if (comma == std::string::npos) break;
    out += ',';
    start = comma + 1;
  }
  return out;
}

}  // namespace Core
