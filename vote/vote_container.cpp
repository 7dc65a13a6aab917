/*
 * Builds a signed vote container. Ballots are added as data files. From the signer certificate,
 * the clock and each file's SHA-256, the code writes the signed properties and signed information
 * as fixed XML text. The caller signs the digest of that text elsewhere and hands back a Base64
 * value, which can be checked against the certificate's EC or RSA key. Writing then wraps the
 * manifest, the signature document and the files into a ZIP archive, returned as Base64 lines.
 * Each step reads strings stored by the earlier ones. A file added after buildSignedInformation is
 * written to the manifest and archive but is absent from what was signed.
 */
#include "vote/vote_container.h"

#include <climits>
#include <cstdio>

#include <openssl/objects.h>

#include "util/base64.h"
#include "util/openssl_error.h"
#include "util/sha256.h"
#include "vote/zip_writer.h"

namespace sorvimend {
namespace {

// Written verbatim on SignedProperties, SignedInfo and SignatureValue, so the text digested here
// is the same text that later sits in the signature document.
constexpr char kNamespaces[] =
    "xmlns:asic=\"http://uri.etsi.org/02918/v1.2.1#\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\""
    " xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\"";
// SHA-256 is used for every reference digest and for the certificate digest.
constexpr char kDigestMethod[] = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr char kC14n11[] = "http://www.w3.org/2006/12/xml-c14n11";
constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr char kEcdsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
// Content of the mimetype entry, which writeContainer adds first to the archive.
constexpr char kContainerMediaType[] = "application/vnd.etsi.asic-e+zip";

// Base64 of the SHA-256 in the line form of base64EncodeLines, the form of every DigestValue
// written here.
std::string digestValue(std::string_view data) { return base64EncodeLines(sha256(data)); }

// Appends one ds:Reference. idAttribute is pasted raw and must end in a space (e.g.
// "Id=\"S0-ref-0\" "), because URI follows it directly. An empty transform omits the Transforms
// element, so the data is digested exactly as given.
void appendReference(std::string& out, std::string_view idAttribute, std::string_view uri,
                     std::string_view transform, std::string_view digestedData) {
  out += "  <ds:Reference ";
  out += idAttribute;
  out += "URI=\"";
  // The URI is a caller's file name, so it is escaped as an attribute value.
  out += xmlAttribute(uri);
  out += "\">\n";
  if (!transform.empty()) {
    out += "    <ds:Transforms>\n";
    out += "      <ds:Transform Algorithm=\"";
    out += transform;
    out += "\"></ds:Transform>\n";
    out += "    </ds:Transforms>\n";
  }
  out += "    <ds:DigestMethod Algorithm=\"";
  out += kDigestMethod;
  out += "\"></ds:DigestMethod>\n";
  out += "    <ds:DigestValue>";
  out += digestValue(digestedData);
  out += "</ds:DigestValue>\n";
  out += "  </ds:Reference>\n";
}

// A certificate's key that does not decode comes as null: neither kind, so it never verifies.
bool isEcKey(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC; }

bool isRsaKey(const EVP_PKEY* key) {
  if (key == nullptr) return false;
  const int id = EVP_PKEY_get_base_id(key);
  return id == EVP_PKEY_RSA || id == EVP_PKEY_RSA2;
}

// raw r||s (the card's and the phone services' form) as DER ECDSA-Sig-Value; empty on failure.
Bytes ecdsaDerFromRaw(const Bytes& raw) {
  // Rejects empty input, odd lengths and input over 2048 bytes. The two equal halves are r and s:
  // a 64-byte P-256 value, for example, splits into two 32-byte big-endian integers.
  if (raw.empty() || raw.size() % 2 != 0 || raw.size() > 2 * 1024) return {};
  const int half = static_cast<int>(raw.size() / 2);
  EcdsaSigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(asUnsigned(raw), half, nullptr);
  BIGNUM* s = BN_bin2bn(asUnsigned(raw) + half, half, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so they are freed here only
  // on failure.
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0 || der == nullptr) return {};
  // Frees the buffer that i2d_ECDSA_SIG allocated, once its bytes are copied out.
  OpenSslBytesPtr owned(der);
  return bytesFrom(der, static_cast<std::size_t>(length));
}

// One-shot verification over the whole text with SHA-256. Any setup failure counts as not
// verified.
bool verifySha256(EVP_PKEY* key, const Bytes& signature, std::string_view data) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
  return EVP_DigestVerify(ctx.get(), asUnsigned(signature), signature.size(), asUnsigned(data), data.size()) == 1;
}

}  // namespace

// Escapes as canonical XML text does: only &, <, > and carriage return change, and quotes pass
// through. For example, "a<b" becomes "a&lt;b".
std::string xmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
  return out;
}

// Unlike text, '>' stays as it is, while the quote, tab, line feed and carriage return become
// references. A parser would otherwise normalise raw whitespace in an attribute to spaces.
std::string xmlAttribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string signingTimeText(std::time_t now) {
  // -1 is the clock's value for "cannot be read", as std::time returns on failure.
  if (now == static_cast<std::time_t>(-1)) return {};
  std::tm utc{};
  if (gmtime_r(&now, &utc) == nullptr) return {};
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                              utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // A negative n is an output error and n of 64 or more means truncation. Both give an empty
  // string, which buildSignedInformation reports as NoSigningTime. For example, a time of 0 gives
  // "1970-01-01T00:00:00Z".
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return {};
  return std::string(text, static_cast<std::size_t>(n));
}

std::string issuerNameRfc2253(const X509* certificate) {
  if (certificate == nullptr) return {};
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  BioPtr bio(BIO_new(BIO_s_mem()));
  // XN_FLAG_RFC2253 prints the RDNs in reverse order, comma-separated and with RFC 2253 escaping;
  // an indent of 0 adds nothing in front.
  if (issuer == nullptr || !bio || X509_NAME_print_ex(bio.get(), issuer, 0, XN_FLAG_RFC2253) < 0) {
    clearOpenSslErrors();
    return {};
  }
  char* data = nullptr;
  // The memory BIO's bytes are not null-terminated, so exactly the returned length is copied.
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || data == nullptr) return {};
  return std::string(data, static_cast<std::size_t>(length));
}

std::string serialNumberDecimal(const X509* certificate) {
  if (certificate == nullptr) return {};
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  // Going through a BIGNUM keeps a negative serial's sign and allows serials longer than a machine
  // word.
  BignumPtr value(serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr);
  char* text = value ? BN_bn2dec(value.get()) : nullptr;
  clearOpenSslErrors();
  if (text == nullptr) return {};
  std::string decimal(text);
  OPENSSL_free(text);
  return decimal;
}

VoteContainer::VoteContainer(std::function<std::time_t()> clock) : clock_(std::move(clock)) {
  // An empty function is replaced by std::time, so clock_ is always callable.
  if (!clock_) clock_ = [] { return std::time(nullptr); };
}

ContainerResult VoteContainer::setSignerCertificate(std::string_view der) {
  // The whole input must be the certificate: its digest is taken over these bytes, and trailing
  // bytes would make it the digest of something else.
  X509Ptr parsed;
  if (!der.empty() && der.size() <= static_cast<std::size_t>(LONG_MAX)) {
    const unsigned char* cursor = asUnsigned(der);
    parsed.reset(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (parsed && cursor != asUnsigned(der) + der.size()) parsed.reset();
  }
  clearOpenSslErrors();
  if (!parsed) return ContainerResult::NotCertificate;
  // Keeps the exact input bytes: the certificate digest and the X509Certificate text are made from
  // these, not from a re-encoding.
  certificateDer_ = Bytes(der);
  certificate_ = std::move(parsed);
  return ContainerResult::Ok;
}

void VoteContainer::addDataFile(std::string mediaType, Bytes content, std::string name) {
  // The number is text because it only goes into ids: file "1" gets reference Id S0-ref-1.
  dataFiles_.push_back(DataFile{std::move(mediaType), std::move(content), std::move(name), std::to_string(nextNumber_)});
  ++nextNumber_;
}

ContainerResult VoteContainer::buildSignedInformation() {
  const std::string signingTime = signingTimeText(clock_());
  // With no certificate the digest stays empty, but issuer and serial are checked first, so that
  // case returns NoIssuerOrSerial.
  const std::string certificateDigest = certificate_ ? digestValue(certificateDer_) : std::string();
  // An issuer name may hold "&" or "<" (RFC 2253 escapes neither for XML): written as
  // character references, which is also what a canonicalising verifier computes.
  const std::string issuer = xmlText(issuerNameRfc2253(certificate_.get()));
  const std::string serial = serialNumberDecimal(certificate_.get());
  if (issuer.empty() || serial.empty()) return ContainerResult::NoIssuerOrSerial;
  if (certificateDigest.empty()) return ContainerResult::NoCertificateDigest;
  if (signingTime.empty()) return ContainerResult::NoSigningTime;

  std::string properties;
  properties += "<xades:SignedProperties ";
  properties += kNamespaces;
  properties += " Id=\"S0-SignedProperties\">\n";
  properties += "<xades:SignedSignatureProperties>\n";
  properties += "  <xades:SigningTime>" + signingTime + "</xades:SigningTime>\n";
  properties += "  <xades:SigningCertificate>\n";
  properties += "    <xades:Cert>\n";
  properties += "      <xades:CertDigest>\n";
  properties += std::string("        <ds:DigestMethod Algorithm=\"") + kDigestMethod + "\"></ds:DigestMethod>\n";
  properties += "        <ds:DigestValue>" + certificateDigest + "</ds:DigestValue>\n";
  properties += "      </xades:CertDigest>\n";
  properties += "      <xades:IssuerSerial>\n";
  properties += "        <ds:X509IssuerName>" + issuer + "</ds:X509IssuerName>\n";
  properties += "        <ds:X509SerialNumber>" + serial + "</ds:X509SerialNumber>\n";
  properties += "      </xades:IssuerSerial>\n";
  properties += "    </xades:Cert>\n";
  properties += "  </xades:SigningCertificate>\n";
  properties += "</xades:SignedSignatureProperties>\n";
  properties += "<xades:SignedDataObjectProperties>\n";
  for (const DataFile& file : dataFiles_) {
    // Each ObjectReference points at the reference built below with the same number.
    properties += "  <xades:DataObjectFormat ObjectReference=\"#S0-ref-" + file.number + "\">\n";
    properties += "    <xades:MimeType>" + xmlText(file.mediaType) + "</xades:MimeType>\n";
    properties += "  </xades:DataObjectFormat>\n";
  }
  properties += "</xades:SignedDataObjectProperties>\n";
  properties += "</xades:SignedProperties>";

  std::string info;
  info += "<ds:SignedInfo ";
  info += kNamespaces;
  info += ">\n";
  info += std::string("  <ds:CanonicalizationMethod Algorithm=\"") + kC14n11 + "\"></ds:CanonicalizationMethod>\n";
  // An EC key gets the ECDSA method. Any other key, including an undecodable one, is labelled
  // RSA-SHA256, and checkSignature turns away anything that is neither RSA nor EC.
  info += std::string("  <ds:SignatureMethod Algorithm=\"") +
          (isEcKey(X509_get0_pubkey(certificate_.get())) ? kEcdsaSha256 : kRsaSha256) + "\"></ds:SignatureMethod>\n";
  for (const DataFile& file : dataFiles_) {
    appendReference(info, "Id=\"S0-ref-" + file.number + "\" ", file.name, {}, file.content);
  }
  // The properties are referenced by fragment and digested as the exact text built above, which is
  // already in its C14N 1.1 form. They must be complete before this line, because their digest is
  // fixed into SignedInfo.
  appendReference(info, "Id=\"S0-ref-sigprop\" Type=\"http://uri.etsi.org/01903#SignedProperties\" ",
                  "#S0-SignedProperties", kC14n11, properties);
  info += "</ds:SignedInfo>";

  // Stored only on success, so a failed build keeps the earlier texts.
  signedProperties_ = std::move(properties);
  signedInformation_ = std::move(info);
  return ContainerResult::Ok;
}

Bytes VoteContainer::digestToSign() const { return sha256(signedInformation_); }

void VoteContainer::setSignatureValue(std::string base64) {
  signatureValue_ = std::move(base64);
  // Built whole here so the signature document places exactly this element. The namespaces repeat
  // those of SignedInfo.
  signatureValueElement_ = "<ds:SignatureValue ";
  signatureValueElement_ += kNamespaces;
  signatureValueElement_ += " Id=\"S0-SIG\">";
  signatureValueElement_ += signatureValue_;
  signatureValueElement_ += "</ds:SignatureValue>";
}

ContainerResult VoteContainer::checkSignature() const {
  EVP_PKEY* key = certificate_ ? X509_get0_pubkey(certificate_.get()) : nullptr;
  bool verified = false;
  // The decoder skips foreign characters and stops at the padding: a value with anything more
  // could verify and still carry that text into the signature document.
  if (key != nullptr && isBase64Text(signatureValue_)) {
    // EC signatures arrive as raw r||s and are converted to DER first. A wrong length gives empty
    // DER, which then fails verification.
    Bytes signature = base64Decode(signatureValue_);
    if (isEcKey(key)) {
      verified = verifySha256(key, ecdsaDerFromRaw(signature), signedInformation_);
    } else if (isRsaKey(key)) {
      verified = verifySha256(key, signature, signedInformation_);
    }
  }
  // Clears errors left by decoding or verification, whether or not the signature verified.
  clearOpenSslErrors();
  return verified ? ContainerResult::Ok : ContainerResult::BadSignature;
}

ContainerResult VoteContainer::writeContainer(std::string& base64) {
  // Never written unchecked into the document, whether or not the signature was verified.
  if (!isBase64Text(signatureValue_)) return ContainerResult::BadSignature;
  std::string manifest;
  manifest += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
  manifest += "<manifest:manifest xmlns:manifest=";
  manifest += "\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n";
  manifest += "<manifest:file-entry manifest:full-path=\"/\" ";
  manifest += "manifest:media-type=\"application/vnd.etsi.asic-e+zip\"/>\n";
  for (const DataFile& file : dataFiles_) {
    manifest += "<manifest:file-entry manifest:full-path=\"" + xmlAttribute(file.name) + "\" manifest:media-type=\"" +
                xmlAttribute(file.mediaType) + "\"/>\n";
  }
  manifest += "</manifest:manifest>";
  manifest_ = std::move(manifest);

  // By this point manifest_ is already replaced. On failure the signature document and archive
  // keep their earlier values.
  const std::string certificateText = base64EncodeLines(certificateDer_);
  if (certificateText.empty()) return ContainerResult::NoCertificateText;

  std::string document;
  document += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  document += "<asic:XAdESSignatures xmlns:asic=\"http://uri.etsi.org/02918/v1.2.1#\">\n";
  document += "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S0\">\n";
  // The stored texts go in unchanged. SignedInfo must match the signed digest and SignedProperties
  // its reference digest, so nothing may reformat them.
  document += signedInformation_ + "\n";
  document += signatureValueElement_ + "\n";
  document += "<ds:KeyInfo>\n";
  document += "<ds:X509Data>\n";
  document += "<ds:X509Certificate>" + certificateText + "</ds:X509Certificate>\n";
  document += "</ds:X509Data>\n";
  document += "</ds:KeyInfo>\n";
  document += "<ds:Object>\n";
  // Target points at the Signature element's Id "S0".
  document += "<xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" Target=\"#S0\">\n";
  document += signedProperties_ + "\n";
  document += "</xades:QualifyingProperties>\n";
  document += "</ds:Object>\n";
  document += "</ds:Signature>\n";
  document += "</asic:XAdESSignatures>\n";
  signatureDocument_ = std::move(document);

  ZipWriter zip;
  // The mimetype entry comes first, as ASiC readers expect to identify the container by its first
  // entry.
  zip.addFile("mimetype", kContainerMediaType);
  zip.addDirectory("META-INF/");
  zip.addFile("META-INF/manifest.xml", manifest_);
  for (const DataFile& file : dataFiles_) zip.addFile(file.name, file.content);
  zip.addFile("META-INF/signatures0.xml", signatureDocument_);
  archive_ = zip.write();
  // The caller receives the whole archive as Base64 lines; archive_ keeps the raw bytes.
  base64 = base64EncodeLines(archive_);
  return ContainerResult::Ok;
}

}  // namespace sorvimend
