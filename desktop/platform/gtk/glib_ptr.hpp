#pragma once
// Ownership of GLib and GObject references.
#include <glib-object.h>

#include <memory>

namespace rulvo_platform::glib {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

// A move-only owner of one GObject reference.
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// Takes over a reference the caller already holds (a "transfer full" result).
template <class T>
Object<T> adopt(T* object) {
    return Object<T>(object);
}

// Adds a reference of our own to a borrowed object.
template <class T>
Object<T> retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return Object<T>(object);
}

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};

using String = std::unique_ptr<gchar, Free>;

}  // namespace rulvo_platform::glib
