// The voting service's receipt evidence through the receipt checks, against the certificate sets
// of the demo PKI that made the seeds (real receipts of the demo service, receipt_seeds.py). An
// input is the signature value element, the OCSP response and the time-stamp token (whose nonce
// is the registration service's signature), separated by kSeparator; the signer is the demo
// voter's signing certificate. The whole verification runs as the vote operation runs it (on the
// Base64 the reply carries), with and without OCSP_CERTS, and the time-stamp and registration
// checks run on their own too, since a failed OCSP check would end the whole one before them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/base64.h"
#include "util/cert_set.h"
#include "vote/receipt_verifier.h"

namespace {

#include "fuzz/vote/receipt_evidence_trust.inc"

constexpr std::string_view kSeparator = "|receipt-field|";

// The next field: up to the separator, or the rest.
std::string_view nextField(std::string_view& input) {
  const std::size_t end = input.find(kSeparator);
  const std::string_view field = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + kSeparator.size());
  return field;
}

std::string signerDer() {
  const std::string der = sorvimend::certificateDer(sorvimend::certificateFromPem(kSignerCertificate).get());
  if (der.empty()) std::abort();
  return der;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvimend;
  static const std::string signer = signerDer();
  static const ReceiptTrust trust{{kOcspCertificate}, {kIssuerCertificate}, {kTsaCertificate}, {kRegistrationCertificate}};
  static const ReceiptTrust noOcspCerts{{}, {kIssuerCertificate}, {kTsaCertificate}, {kRegistrationCertificate}};

  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view element = nextField(input);
  const std::string_view ocsp = nextField(input);
  const std::string_view token = input;

  const std::string ocspText = base64EncodeLines(ocsp);
  const std::string tokenText = base64EncodeLine(token);
  const ReceiptEvidence evidence{ocspText, tokenText, signer, element};
  const ReceiptCode whole = verifyReceipt(evidence, trust);
  (void)verifyReceipt(evidence, noOcspCerts);

  const ReceiptCode timeStamp = checkTimeStamp(token, element, trust.tsaCerts);
  const ReceiptCode registration = checkRegistration(token, element, trust.regCerts);
  // What passes as a whole passes each check on its own.
  if (whole == ReceiptCode::Verified &&
      (timeStamp != ReceiptCode::Verified || registration != ReceiptCode::Verified)) {
    std::abort();
  }
  return 0;
}
