#pragma once
// The XCB functions the X11 desktop calls, found with dlopen on first use:
// the program links no X library, so it starts and runs on machines without
// one, and only the computer tools learn that X is missing. Only POSIX files
// include this header.
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "util/result.h"

namespace tolvo {

// Every function below, by library: libxcb, libxcb-xtest, libxcb-shm.
#define TOLVO_XCB_FUNCTIONS(X)               \
  X(xcb_connect)                             \
  X(xcb_disconnect)                          \
  X(xcb_connection_has_error)                \
  X(xcb_get_setup)                           \
  X(xcb_setup_roots_iterator)                \
  X(xcb_setup_pixmap_formats)                \
  X(xcb_setup_pixmap_formats_length)         \
  X(xcb_screen_allowed_depths_iterator)      \
  X(xcb_depth_next)                          \
  X(xcb_depth_visuals)                       \
  X(xcb_depth_visuals_length)                \
  X(xcb_flush)                               \
  X(xcb_generate_id)                         \
  X(xcb_poll_for_event)                      \
  X(xcb_request_check)                       \
  X(xcb_get_input_focus)                     \
  X(xcb_get_input_focus_reply)               \
  X(xcb_set_input_focus_checked)             \
  X(xcb_query_pointer)                       \
  X(xcb_query_pointer_reply)                 \
  X(xcb_get_keyboard_mapping)                \
  X(xcb_get_keyboard_mapping_reply)          \
  X(xcb_get_keyboard_mapping_keysyms)        \
  X(xcb_get_keyboard_mapping_keysyms_length) \
  X(xcb_change_keyboard_mapping_checked)     \
  X(xcb_intern_atom)                         \
  X(xcb_intern_atom_reply)                   \
  X(xcb_get_property)                        \
  X(xcb_get_property_reply)                  \
  X(xcb_get_property_value)                  \
  X(xcb_get_property_value_length)           \
  X(xcb_query_tree)                          \
  X(xcb_query_tree_reply)                    \
  X(xcb_query_tree_children)                 \
  X(xcb_query_tree_children_length)          \
  X(xcb_get_window_attributes)               \
  X(xcb_get_window_attributes_reply)         \
  X(xcb_get_geometry)                        \
  X(xcb_get_geometry_reply)                  \
  X(xcb_translate_coordinates)               \
  X(xcb_translate_coordinates_reply)         \
  X(xcb_send_event_checked)                  \
  X(xcb_configure_window_checked)            \
  X(xcb_get_image)                           \
  X(xcb_get_image_reply)                     \
  X(xcb_get_image_data)                      \
  X(xcb_get_image_data_length)               \
  X(xcb_test_get_version)                    \
  X(xcb_test_get_version_reply)              \
  X(xcb_test_fake_input)                     \
  X(xcb_shm_query_version)                   \
  X(xcb_shm_query_version_reply)             \
  X(xcb_shm_attach_checked)                  \
  X(xcb_shm_detach)                          \
  X(xcb_shm_get_image)                       \
  X(xcb_shm_get_image_reply)

struct xcbLibrary {
#define TOLVO_XCB_MEMBER(name) decltype(&::name) name = nullptr;
  TOLVO_XCB_FUNCTIONS(TOLVO_XCB_MEMBER)
#undef TOLVO_XCB_MEMBER
};

// The functions, loaded once per process; or why they cannot be, for
// example "the X11 libraries could not be loaded (libxcb-xtest.so.0: cannot
// open shared object file: No such file or directory)".
Result<const xcbLibrary*> loadXcb();

}  // namespace tolvo
