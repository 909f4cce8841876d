// Owning references to GObjects and GLib buffers.
#pragma once

#include <glib-object.h>

#include <memory>

namespace cobalune {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Holds one reference. Adopt() takes a reference you already own ("transfer full"); Ref() adds
// one; RefSink() sinks a floating reference.
template <typename T>
class GRef {
 public:
  GRef() = default;
  static GRef Adopt(T* object) { return GRef(object); }
  static GRef Ref(T* object) {
    return GRef(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }
  static GRef RefSink(T* object) {
    return GRef(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
  }

  T* get() const { return ptr_.get(); }
  T* operator->() const { return ptr_.get(); }
  explicit operator bool() const { return ptr_ != nullptr; }
  T* release() { return ptr_.release(); }
  void reset() { ptr_.reset(); }

 private:
  explicit GRef(T* object) : ptr_(object) {}
  std::unique_ptr<T, GObjectUnref> ptr_;
};

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
// A string or buffer from GLib that is released with g_free.
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace cobalune
