#pragma once
// One owning pointer alias per libdbus kind the bus probe holds, each with a stateless deleter,
// as for OpenSSL's handles. Borrowed pointers stay plain.

#include <memory>

#include <dbus/dbus.h>

#include "util/c_free.h"

namespace sorvimend::accessibility {

// A private connection is closed by whoever opened it before its last reference goes.
inline void closePrivateConnection(DBusConnection* p) {
  dbus_connection_close(p);
  dbus_connection_unref(p);
}

using PrivateBusPtr = std::unique_ptr<DBusConnection, CFree<DBusConnection, closePrivateConnection>>;
using BusMessagePtr = std::unique_ptr<DBusMessage, CFree<DBusMessage, dbus_message_unref>>;

}  // namespace sorvimend::accessibility
