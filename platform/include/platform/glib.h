// GLib, GObject and GIO as the program uses them (the keychain's main
// context, the desktop portal's settings over D-Bus), loaded at their first
// use: a run that never touches them does not load the three libraries and
// the half dozen under them. Loaded once for the process; each call of
// `glib()` before a successful load tries again.
#pragma once

#include <gio/gio.h>

namespace platform {

struct GlibIslevleri {
    // GLib
    decltype(&::g_clear_error) clear_error;
    decltype(&::g_error_free) error_free;
    decltype(&::g_hash_table_unref) hash_table_unref;
    decltype(&::g_list_free_full) list_free_full;
    decltype(&::g_main_context_iteration) main_context_iteration;
    decltype(&::g_main_context_new) main_context_new;
    decltype(&::g_main_context_pop_thread_default) main_context_pop_thread_default;
    decltype(&::g_main_context_push_thread_default) main_context_push_thread_default;
    decltype(&::g_source_attach) source_attach;
    decltype(&::g_source_destroy) source_destroy;
    decltype(&::g_source_set_callback) source_set_callback;
    decltype(&::g_source_unref) source_unref;
    decltype(&::g_timeout_source_new) timeout_source_new;
    decltype(&::g_variant_get) variant_get;
    decltype(&::g_variant_get_uint32) variant_get_uint32;
    decltype(&::g_variant_get_variant) variant_get_variant;
    decltype(&::g_variant_is_of_type) variant_is_of_type;
    decltype(&::g_variant_new) variant_new;
    decltype(&::g_variant_unref) variant_unref;
    // GObject
    decltype(&::g_object_ref) object_ref;
    decltype(&::g_object_unref) object_unref;
    // GIO
    decltype(&::g_bus_get_sync) bus_get_sync;
    decltype(&::g_cancellable_cancel) cancellable_cancel;
    decltype(&::g_cancellable_new) cancellable_new;
    decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
};

// The functions, loaded at the first call; throws cekirdek::Hata naming
// `ozellik` (the feature that needed them) and the library that could not
// be loaded.
const GlibIslevleri& glib(const char* ozellik);

}  // namespace platform
