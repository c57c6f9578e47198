#include "MoveResizeWatch.h"

#include <cstdlib>

std::unique_ptr<MoveResizeWatch> MoveResizeWatch::open(const QString& display) {
  xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  static const char kName[] = "_NET_MOVERESIZE_WINDOW";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  const xcb_atom_t moveResize = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atom);
  // Client messages for the manager go to the root with the substructure masks: every
  // client that selects one of them there receives them.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  return std::unique_ptr<MoveResizeWatch>(new MoveResizeWatch(c, moveResize));
}

MoveResizeWatch::MoveResizeWatch(xcb_connection_t* connection, xcb_atom_t moveResize)
    : connection_(connection), moveResize_(moveResize) {}

MoveResizeWatch::~MoveResizeWatch() { xcb_disconnect(connection_); }

void MoveResizeWatch::read() {
  // Under a flood of windows most of what arrives is their notices: read them all.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->type == moveResize_) ++requested_[message->window];
    }
    std::free(event);
  }
}

void MoveResizeWatch::clear() {
  read();
  requested_.clear();
}

bool MoveResizeWatch::requested(std::uint32_t window) { return requests(window) > 0; }

int MoveResizeWatch::requests(std::uint32_t window) {
  read();
  const auto it = requested_.find(window);
  return it == requested_.end() ? 0 : it->second;
}
