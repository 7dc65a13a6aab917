#pragma once
// The stateless deleter of every owning alias of a C library's handle (OpenSSL's in
// util/openssl_ptr.h, GLib's and libdbus's in the screen-reader bridge): the pointer stays one
// word and needs no deleter argument at construction.

namespace sorvimend {

template <class T, void (*Free)(T*)>
struct CFree {
  void operator()(T* p) const noexcept { Free(p); }
};

}  // namespace sorvimend
