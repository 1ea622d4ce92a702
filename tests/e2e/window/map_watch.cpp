/*
 * Follows the top-level windows of an X display and remembers where each one was when it was first
 * mapped. The constructor subscribes to the root window's events; Drain sorts the queued ones into
 * the latest place and the first mapped place of each window. Showing drains first, then asks the
 * server which visible window fills a given rectangle.
 */
#include "map_watch.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace veltor_test {

namespace {

// A reply of xcb, freed with the object.
struct XFree {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, XFree>;

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  // The 0 lets the server create an unknown atom, so XCB_ATOM_NONE is returned only when the
  // request fails.
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

MapWatch::MapWatch() : x_(xcb_connect(nullptr, nullptr)) {
  // xcb_connect does not return null on failure, and a failed connection must still be released,
  // which the destructor does.
  if (xcb_connection_has_error(x_) != 0) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The checked request waits for the server's verdict, so the subscription is in force before the
  // constructor returns.
  Reply<xcb_generic_error_t> error(
      xcb_request_check(x_, xcb_change_window_attributes_checked(x_, root_, XCB_CW_EVENT_MASK, &mask)));
  ok_ = !error;
}

MapWatch::~MapWatch() { xcb_disconnect(x_); }

xcb_window_t MapWatch::Showing(const QRect& rect, QRect* first_mapped) {
  Drain();
  *first_mapped = QRect();
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_, xcb_query_tree(x_, root_), nullptr));
  if (!tree) return 0;
  xcb_window_t found = 0;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x_, xcb_get_geometry(x_, children[i]), nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, children[i]), nullptr));
    if (!geometry || !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    // The server lists children from bottom to top and the loop runs on after a match, so the
    // topmost of several equal windows wins.
    if (QRect(geometry->x, geometry->y, geometry->width, geometry->height) == rect) found = children[i];
  }
  const auto first = first_map_.find(found);
  // The rectangle stays empty for a window that was mapped before the watch began.
  if (first != first_map_.end()) *first_mapped = first->second;
  return found;
}

std::string MapWatch::NameOf(xcb_window_t window) {
  const std::string own = Property(window);
  // A window manager's frame may carry no name itself while the client window inside it does, so
  // the direct children are tried next.
  if (!own.empty()) return own;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_, xcb_query_tree(x_, window), nullptr));
  if (!tree) return std::string();
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const std::string name = Property(children[i]);
    if (!name.empty()) return name;
  }
  return std::string();
}

void MapWatch::Drain() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
    // The top bit only marks events sent by another client; masking it leaves the event type.
    switch (event->response_type & 0x7f) {
      case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
        if (e->parent == root_) place_[e->window] = QRect(e->x, e->y, e->width, e->height);
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (e->event == root_) place_[e->window] = QRect(e->x, e->y, e->width, e->height);
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
        // Later maps do not overwrite the first: a window mapped at 0,0, moved to 50,50 and mapped
        // again keeps 0,0.
        if (e->event == root_ && first_map_.count(e->window) == 0) first_map_[e->window] = place_[e->window];
        break;
      }
      default: break;
    }
    std::free(event);
  }
}

std::string MapWatch::Property(xcb_window_t window) {
  const xcb_atom_t name = Atom(x_, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(x_, "UTF8_STRING");
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(x_, xcb_get_property(x_, 0, window, name, utf8, 0, 1024), nullptr));
  if (!reply) return std::string();
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace veltor_test
