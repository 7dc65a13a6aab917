#pragma once
// Evidence the service forges on purpose for every voter (--forge), so that the client's refusal
// can be shown with any means of identification, the ID card included. The voters' scenarios
// forge the same things for one voter each (demo/README.md).

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sorvimend::demo {

enum class Forgery {
  Ocsp,          // receipt: the OCSP response is for another certificate
  TimeStamp,     // receipt: the time stamp is over other data
  Registration,  // receipt: the nonce is signed over other data
  Signature,     // the simulated phone signs other data than the digest it was sent
};

using Forgeries = std::set<Forgery>;

// "ocsp", "timestamp", "registration", "signature"; nothing for any other name.
[[nodiscard]] std::optional<Forgery> forgeryByName(std::string_view name);

// The digest the phone signs instead of the one it was asked to sign.
[[nodiscard]] std::string otherDigest(std::string digest);

}  // namespace sorvimend::demo
