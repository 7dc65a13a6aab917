#pragma once
// One owning pointer alias per GLib, GObject and libdbus kind the bridge holds, each with a
// stateless deleter, as for OpenSSL's handles. Borrowed pointers stay plain.

#include <memory>

#include <atk/atk.h>
#include <dbus/dbus.h>

namespace sorvimend::accessibility {

template <class T, void (*Free)(T*)>
struct GFree {
  void operator()(T* p) const noexcept { Free(p); }
};

inline void unrefAccessible(AtkObject* p) { g_object_unref(p); }
inline void unrefStateSet(AtkStateSet* p) { g_object_unref(p); }
inline void unrefRelationSet(AtkRelationSet* p) { g_object_unref(p); }
// A private connection is closed by whoever opened it before its last reference goes.
inline void closePrivateConnection(DBusConnection* p) {
  dbus_connection_close(p);
  dbus_connection_unref(p);
}

using AccessiblePtr = std::unique_ptr<AtkObject, GFree<AtkObject, unrefAccessible>>;
using StateSetPtr = std::unique_ptr<AtkStateSet, GFree<AtkStateSet, unrefStateSet>>;
using RelationSetPtr = std::unique_ptr<AtkRelationSet, GFree<AtkRelationSet, unrefRelationSet>>;
using PrivateBusPtr = std::unique_ptr<DBusConnection, GFree<DBusConnection, closePrivateConnection>>;
using BusMessagePtr = std::unique_ptr<DBusMessage, GFree<DBusMessage, dbus_message_unref>>;

}  // namespace sorvimend::accessibility
