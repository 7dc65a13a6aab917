#include "net/channel.h"

#include <utility>

namespace sorvimend {
namespace {

std::uint64_t ticksFor(std::int64_t seconds) {
  // Unsigned on purpose: the budget is a counter of steps, and a negative setting wraps to a
  // budget that never runs out, as 0 does.
  return Channel::kTicksPerSecond * static_cast<std::uint64_t>(seconds);
}

}  // namespace

Channel::Channel(std::vector<ServerEndpoint> servers, std::uint64_t maxReplySize)
    : maxReplySize_(maxReplySize), servers_(std::move(servers)) {}

Channel::~Channel() { wipeEndpoint(proxy_); }

void Channel::setTimeouts(std::int64_t first, std::int64_t retry) {
  firstPassTimeout_ = first;
  retryPassTimeout_ = retry;
}

void Channel::setProxy(const ServerEndpoint& proxy) {
  wipeEndpoint(proxy_);
  proxy_ = proxy;
}

const ServerEndpoint* Channel::stickyServer() const {
  return stickyServer_ ? &servers_[*stickyServer_] : nullptr;
}

void Channel::beginExchange(ServiceKind kind, std::string request) {
  exchange_.reset();
  close();
  auto exchange = std::make_unique<Exchange>();
  exchange->kind = kind;
  exchange->request = std::move(request);
  exchange->serverCount = servers_.size();
  exchange->ticksLeft = ticksFor(firstPassTimeout_);
  exchange->firstPassTimeout = firstPassTimeout_;
  exchange->retryPassTimeout = retryPassTimeout_;
  exchange_ = std::move(exchange);
}

bool Channel::movesOn(TransportCode result) {
  switch (result) {
    case TransportCode::ConnectFailed:
    case TransportCode::HandshakeFailed:
    // Through a proxy: the tunnel to this target was refused (502, 503, ...), the proxy broke
    // the connection, or its answer could not be read. Another target may pass.
    case TransportCode::ProxyWriteFailed:
    case TransportCode::ProxyReadFailed:
    case TransportCode::ProxyClosed:
    case TransportCode::ProxyRefused:
      return true;
    default:
      // Set-up failures and the proxy's authentication failures: every server would meet them.
      return false;
  }
}

TransportCode Channel::advanceConnection(Exchange& exchange, const ServerEndpoint& server) {
  switch (exchange.state) {
    case ExchangeState::Connecting: {
      const TransportCode result = connect(exchange.kind, server, proxy_);
      if (result != TransportCode::Done || !proxy_.hasHost()) return result;
      exchange.state = ExchangeState::Tunnelling;
      return TransportCode::Pending;
    }
    case ExchangeState::Tunnelling: {
      const TransportCode result = runTunnel();
      if (result != TransportCode::Done) return result;
      exchange.state = ExchangeState::TunnelHandshake;
      return TransportCode::Pending;
    }
    case ExchangeState::TunnelHandshake:
      return finishHandshake();
    default:
      return TransportCode::Done;
  }
}

TransportCode Channel::connectWithFailover(Exchange& exchange) {
  // A sticky server is the only server: its passes are tried on it alone.
  const bool sticky = stickyServer_.has_value();
  const std::size_t count = sticky ? 1 : exchange.serverCount;
  if (exchange.serverIndex >= count) return TransportCode::AllServersFailed;
  const std::size_t index = sticky ? *stickyServer_ : exchange.serverIndex;

  --exchange.ticksLeft;
  const TransportCode result = advanceConnection(exchange, servers_[index]);
  if (result == TransportCode::Done) {
    // Only a server whose TLS handshake has succeeded (through the tunnel, with a proxy) counts.
    stickyServer_ = index;
    return result;
  }
  if (result == TransportCode::Pending) {
    if (exchange.ticksLeft != 0) return result;
  } else if (sticky || !movesOn(result)) {
    return result;  // once a server has worked, its failures go straight to the caller
  }

  ++exchange.serverIndex;
  if (exchange.serverIndex == count && !exchange.retryPass) {
    exchange.serverIndex = 0;
    exchange.retryPass = true;
  }
  exchange.ticksLeft = ticksFor(exchange.retryPass ? exchange.retryPassTimeout : exchange.firstPassTimeout);
  exchange.state = ExchangeState::Connecting;
  close();
  return exchange.serverIndex < count ? TransportCode::Pending : TransportCode::AllServersFailed;
}

TransportCode Channel::step(std::string& reply) {
  if (!exchange_) return TransportCode::NoExchange;
  if (servers_.empty()) return TransportCode::NoServers;
  Exchange& exchange = *exchange_;
  switch (exchange.state) {
    case ExchangeState::Connecting:
    case ExchangeState::Tunnelling:
    case ExchangeState::TunnelHandshake: {
      const TransportCode result = connectWithFailover(exchange);
      if (result != TransportCode::Done) return result;
      exchange.state = ExchangeState::Sending;
      return TransportCode::Pending;
    }
    case ExchangeState::Sending: {
      const TransportCode result = write(exchange.request, StreamRole::Tls);
      if (result != TransportCode::Done) return result;
      exchange.state = ExchangeState::Reading;
      return TransportCode::Pending;
    }
    case ExchangeState::Reading: {
      const TransportCode result = read(exchange.reply, StreamRole::Tls);
      if (exchange.reply.size() > maxReplySize_) return TransportCode::ReplyTooLong;
      if (result != TransportCode::Done) return result;
      exchange.state = ExchangeState::Completed;
      reply = exchange.reply;
      close();
      return TransportCode::Done;
    }
    case ExchangeState::Completed:
      return TransportCode::AlreadyComplete;
  }
  return TransportCode::Done;
}

}  // namespace sorvimend
