/*
 * Loads GLib, GObject and GIO at run time and hands out one table of their functions for the whole
 * process. The first call to glib builds a static Yuklu, which opens the three libraries and then
 * looks up every symbol; later calls return the same table. Since a missing library or symbol
 * throws, no caller sees a half-filled table.
 */
#include "platform/glib.h"

#include "platform/kitaplik.h"

namespace platform {

namespace {

// Holds the libraries next to the pointers taken from them, so both last equally long.
struct Yuklu {
    Kitaplik glib_k, gobject_k, gio_k;
    GlibIslevleri f;

    explicit Yuklu(const char* ozellik)
        : glib_k("libglib-2.0.so.0", ozellik),
          gobject_k("libgobject-2.0.so.0", ozellik),
          gio_k("libgio-2.0.so.0", ozellik) {
// For clear_error this looks up "g_clear_error" and stores it in f.clear_error. decltype takes
// only the type from the GLib header, so nothing here needs linking against GLib.
#define MOVRA_ISLEV(k, ad) f.ad = k.islev<decltype(::g_##ad)>("g_" #ad)
        MOVRA_ISLEV(glib_k, clear_error);
        MOVRA_ISLEV(glib_k, error_free);
        MOVRA_ISLEV(glib_k, hash_table_unref);
        MOVRA_ISLEV(glib_k, list_free_full);
        MOVRA_ISLEV(glib_k, main_context_iteration);
        MOVRA_ISLEV(glib_k, main_context_new);
        MOVRA_ISLEV(glib_k, main_context_pop_thread_default);
        MOVRA_ISLEV(glib_k, main_context_push_thread_default);
        MOVRA_ISLEV(glib_k, source_attach);
        MOVRA_ISLEV(glib_k, source_destroy);
        MOVRA_ISLEV(glib_k, source_set_callback);
        MOVRA_ISLEV(glib_k, source_unref);
        MOVRA_ISLEV(glib_k, timeout_source_new);
        MOVRA_ISLEV(glib_k, variant_get);
        MOVRA_ISLEV(glib_k, variant_get_uint32);
        MOVRA_ISLEV(glib_k, variant_get_variant);
        MOVRA_ISLEV(glib_k, variant_is_of_type);
        MOVRA_ISLEV(glib_k, variant_new);
        MOVRA_ISLEV(glib_k, variant_unref);
        MOVRA_ISLEV(gobject_k, object_ref);
        MOVRA_ISLEV(gobject_k, object_unref);
        MOVRA_ISLEV(gio_k, bus_get_sync);
        MOVRA_ISLEV(gio_k, cancellable_cancel);
        MOVRA_ISLEV(gio_k, cancellable_new);
        MOVRA_ISLEV(gio_k, dbus_connection_call_sync);
#undef MOVRA_ISLEV
    }
};

}  // namespace

const GlibIslevleri& glib(const char* ozellik) {
    // The first caller's feature names a failure; a failed load throws out
    // of the initialisation, which the next call runs again.
    static const Yuklu yuklu(ozellik);
    return yuklu.f;
}

}  // namespace platform
