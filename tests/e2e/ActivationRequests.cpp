/*
 * Widens the probe's event selection on the root window and filters the client messages that
 * arrive into a list; seen() syncs and dispatches before returning it, and the destructor undoes
 * both the selection and the listener.
 */
#include "ActivationRequests.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/x11/X11Connection.h"

ActivationRequests::ActivationRequests(platform::x11::X11Connection& probe) : probe_(probe) {
  xcb_connection_t* c = probe_.xcb();
  const xcb_atom_t type = probe_.atoms()._NET_ACTIVE_WINDOW;
  listener_ = probe_.addListener([this, type](const xcb_generic_event_t* event) {
    // The top bit marks events sent with SendEvent, as these requests are: 0xa1 & 0x7f gives 33, a
    // client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (message->type != type || message->format != 32) return;
    seen_.push_back({message->window, message->data.data32[0], message->data.data32[1]});
  });
  // Added to what the probe already selects on the root.
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, probe_.root()), nullptr);
  // This connection's own selection, not other clients'; a failed reply counts as none.
  previousMask_ = attributes ? attributes->your_event_mask : 0;
  std::free(attributes);
  const std::uint32_t mask = previousMask_ | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, probe_.root(), XCB_CW_EVENT_MASK, &mask);
  probe_.sync();
}

const std::vector<ActivationRequests::Request>& ActivationRequests::seen() {
  // Replies the probe waited for may have read the notices into its queue.
  probe_.sync();
  probe_.dispatchEvents();
  // The live list, which later dispatches may grow, invalidating iterators.
  return seen_;
}

ActivationRequests::~ActivationRequests() {
  // Restores the mask read at construction, so overlapping instances on one probe must end in
  // reverse order.
  xcb_change_window_attributes(probe_.xcb(), probe_.root(), XCB_CW_EVENT_MASK, &previousMask_);
  probe_.flush();
  probe_.removeListener(listener_);
}
