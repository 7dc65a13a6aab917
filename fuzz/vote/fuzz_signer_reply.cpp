// What the Mobile-ID and Smart-ID services hand back for signing: the signer certificate (DER,
// decoded from GetCertificate's Base64) and the signature value (the Base64 text of SignStatus,
// taken as it comes). An input is the two separated by kSeparator. They go through the signed
// container as the vote operation takes them: certificate, signed information, signature value,
// the signature check (RSA, or ECDSA from raw r||s) and the archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "util/base64.h"
#include "vote/vote_container.h"

namespace {

constexpr std::string_view kSeparator = "|signer-field|";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvimend;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find(kSeparator);
  const std::string_view certificate = input.substr(0, split);
  const std::string_view signature =
      split == std::string_view::npos ? std::string_view() : input.substr(split + kSeparator.size());

  VoteContainer container([] { return std::time_t{1767225600}; });  // 2026-01-01
  container.addDataFile(kBallotMediaType, Bytes(32, 'b'), "E1.Q1.ballot");
  if (container.setSignerCertificate(certificate) != ContainerResult::Ok) return 0;
  if (container.buildSignedInformation() != ContainerResult::Ok) return 0;
  if (container.digestToSign().size() != 32) std::abort();
  container.setSignatureValue(std::string(signature));
  const ContainerResult checked = container.checkSignature();
  if (checked != ContainerResult::Ok && checked != ContainerResult::BadSignature) std::abort();
  // A value that is not plain Base64 text is never written into the document.
  std::string archive;
  const ContainerResult written = container.writeContainer(archive);
  if (written == ContainerResult::Ok ? archive.empty() || !isBase64Text(signature)
                                     : written != ContainerResult::BadSignature || isBase64Text(signature)) {
    std::abort();
  }
  return 0;
}
