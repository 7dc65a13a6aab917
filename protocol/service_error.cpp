/*
 * Builds the error records of failed service operations: each builder fixes the error class and
 * turns a transport code, request result, parse code, reply status or protocol detail into the
 * record's numeric detail.
 */
#include "protocol/service_error.h"

#include "resources/resource_access.h"
#include "resources/resource_catalogue.h"

namespace sorvimend {

ErrorPtr networkError(const std::string& networkMessage, TransportCode code) {
  // codeNumber keeps the enum's fixed numbers, so ProxyRefused reaches the record as detail 30.
  return makeError(ErrorClass::Network, networkMessage, static_cast<std::uint64_t>(codeNumber(code)));
}

ErrorPtr networkError(const std::string& networkMessage, RequestResult result) {
  return makeError(ErrorClass::Network, networkMessage, static_cast<std::uint64_t>(result));
}

ErrorPtr serverError(ParseCode code) {
  return makeError(ErrorClass::Server, std::string(), static_cast<std::uint64_t>(code));
}

ErrorPtr serviceError(const ServiceReply& reply) {
  const ResourceId id = resourceCatalogue().serviceErrorMessageId(reply.errorCode);
  std::string message = id == ResourceId::None ? std::string() : resourceText(id);
  // The message follows the reply's errorCode while the detail is its status, so replies with
  // different error codes can share one detail.
  return makeError(ErrorClass::Protocol, std::move(message), static_cast<std::uint64_t>(reply.status));
}

ErrorPtr protocolError(ProtocolDetail detail) {
  return makeError(ErrorClass::Protocol, std::string(), static_cast<std::uint64_t>(detail));
}

}  // namespace sorvimend
