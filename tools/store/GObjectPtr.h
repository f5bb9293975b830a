/*
 * Deleters and unique_ptr aliases that release a GObject reference or a GError when its owner goes
 * out of scope, including when an exception passes through.
 */
#pragma once

#include <glib-object.h>

#include <memory>

namespace merova::store {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

} // namespace merova::store
