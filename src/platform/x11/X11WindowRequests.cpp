#include "platform/x11/X11WindowRequests.h"

#include <algorithm>
#include <cmath>

#include "platform/x11/X11Connection.h"

namespace platform::x11 {
namespace {

// With north-west gravity x and y place the frame's outer top-left corner (ICCCM), the
// same in every manager; static gravity places the client by its original border width,
// which managers that reset the border account differently.
constexpr std::uint32_t kNorthWestGravity = 1;
constexpr std::uint32_t kSourcePager = 2;
// The widths our own window is asked for in turn: each question changes it, so that each
// gets an answer, and the width tells which question it answers.
constexpr std::uint32_t kAnswerWidths = 30000;

// The server works in whole pixels: round half away from zero, within its range.
std::int32_t coordinate(double v) {
  return static_cast<std::int32_t>(std::round(std::clamp(v, -32768.0, 32767.0)));
}
std::uint32_t length(double v) {
  return static_cast<std::uint32_t>(std::round(std::clamp(v, 1.0, 32767.0)));
}

}  // namespace

X11WindowRequests::X11WindowRequests(X11Connection& connection) : connection_(connection) {
  listener_ = connection_.addListener([this](const xcb_generic_event_t* e) { onEvent(e); });
}

X11WindowRequests::~X11WindowRequests() {
  connection_.removeListener(listener_);
  if (own_ != XCB_WINDOW_NONE) {
    xcb_destroy_window(connection_.xcb(), own_);
    connection_.flush();
  }
}

X11WindowRequests::FrameRequest X11WindowRequests::unchanged(const X11Windows::Geometry& g) {
  return {coordinate(g.client.x() - g.extents.left), coordinate(g.client.y() - g.extents.top),
          length(g.client.width() - 2 * g.border), length(g.client.height() - 2 * g.border)};
}

std::optional<X11WindowRequests::FrameRequest> X11WindowRequests::withFrame(
    FrameRequest base, const X11Windows::Geometry& geometry, const std::optional<Point>& position,
    const std::optional<Size>& size) {
  // A frame computed from a hostile store file can hold infinities or NaN: refuse it rather
  // than convert it to pixels.
  if ((position && !(std::isfinite(position->x) && std::isfinite(position->y))) ||
      (size && !(std::isfinite(size->width) && std::isfinite(size->height))))
    return std::nullopt;
  const X11Windows::Extents& ext = geometry.extents;
  const X11Windows::Extents& shadow = geometry.shadow;
  const double border = geometry.border;
  // x and y are the manager's frame corner, the width and height the client's inside;
  // shadows lie outside the frame the user sees.
  if (position) {
    base.x = coordinate(position->x - shadow.left);
    base.y = coordinate(position->y - shadow.top);
  }
  if (size) {
    base.width =
        length(size->width - ext.left - ext.right - 2 * border + shadow.left + shadow.right);
    base.height =
        length(size->height - ext.top - ext.bottom - 2 * border + shadow.top + shadow.bottom);
  }
  return base;
}

void X11WindowRequests::sendToRoot(xcb_window_t window, xcb_atom_t type,
                                   const std::uint32_t (&data)[5]) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  for (int i = 0; i < 5; ++i) event.data.data32[i] = data[i];
  xcb_send_event(connection_.xcb(), 0, connection_.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

void X11WindowRequests::moveResize(xcb_window_t window, const FrameRequest& request) {
  // Every request names the whole frame: some managers (fluxbox) take a missing width or
  // height from the frame's outer size, so that a move alone grows the window.
  if (connection_.wmSupports(connection_.atoms()._NET_MOVERESIZE_WINDOW)) {
    const std::uint32_t flags = kNorthWestGravity | (0xFu << 8) | (kSourcePager << 12);
    sendToRoot(window, connection_.atoms()._NET_MOVERESIZE_WINDOW,
               {flags, static_cast<std::uint32_t>(request.x), static_cast<std::uint32_t>(request.y),
                request.width, request.height});
  } else {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(request.x),
                                    static_cast<std::uint32_t>(request.y), request.width,
                                    request.height};
    xcb_configure_window(connection_.xcb(), window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
  }
}

bool X11WindowRequests::isMaximized(const std::vector<xcb_atom_t>& states) const {
  const X11Atoms& atoms = connection_.atoms();
  return std::any_of(states.begin(), states.end(), [&atoms](xcb_atom_t a) {
    return a != XCB_ATOM_NONE &&
           (a == atoms._NET_WM_STATE_MAXIMIZED_VERT || a == atoms._NET_WM_STATE_MAXIMIZED_HORZ ||
            a == atoms._NET_WM_STATE_FULLSCREEN);
  });
}

bool X11WindowRequests::leaveMaximized(xcb_window_t window, const std::vector<xcb_atom_t>& states) {
  const X11Atoms& atoms = connection_.atoms();
  auto has = [&states](xcb_atom_t a) {
    return a != XCB_ATOM_NONE && std::find(states.begin(), states.end(), a) != states.end();
  };
  const bool maximized =
      has(atoms._NET_WM_STATE_MAXIMIZED_VERT) || has(atoms._NET_WM_STATE_MAXIMIZED_HORZ);
  const bool fullscreen = has(atoms._NET_WM_STATE_FULLSCREEN);
  // Action 0 removes the states named.
  if (maximized) {
    sendToRoot(window, atoms._NET_WM_STATE,
               {0, atoms._NET_WM_STATE_MAXIMIZED_VERT, atoms._NET_WM_STATE_MAXIMIZED_HORZ,
                kSourcePager, 0});
  }
  if (fullscreen) {
    sendToRoot(window, atoms._NET_WM_STATE,
               {0, atoms._NET_WM_STATE_FULLSCREEN, 0, kSourcePager, 0});
  }
  return maximized || fullscreen;
}

void X11WindowRequests::activate(xcb_window_t window) {
  // Source 2: a pager, which managers obey.
  sendToRoot(window, connection_.atoms()._NET_ACTIVE_WINDOW,
             {kSourcePager, serverTime(), XCB_WINDOW_NONE, 0, 0});
  connection_.flush();
}

xcb_window_t X11WindowRequests::ownWindow() {
  if (own_ != XCB_WINDOW_NONE) return own_;
  xcb_connection_t* c = connection_.xcb();
  own_ = xcb_generate_id(c);
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, own_, connection_.root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  return own_;
}

std::uint32_t X11WindowRequests::askCaughtUp() {
  const xcb_window_t own = ownWindow();
  const std::uint32_t number = ++asked_;
  const std::uint32_t width = number % kAnswerWidths + 1;
  xcb_configure_window(connection_.xcb(), own, XCB_CONFIG_WINDOW_WIDTH, &width);
  return number;
}

void X11WindowRequests::onEvent(const xcb_generic_event_t* event) {
  if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY || own_ == XCB_WINDOW_NONE) return;
  const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
  if (notify->window != own_) return;
  // The first question not answered yet whose width this is: the manager answers in order.
  for (std::uint32_t n = caughtUp_ + 1; n <= asked_; ++n) {
    if (n % kAnswerWidths + 1 != notify->width) continue;
    caughtUp_ = n;
    if (caughtUpHandler_) caughtUpHandler_();
    return;
  }
}

xcb_timestamp_t X11WindowRequests::serverTime() {
  xcb_connection_t* c = connection_.xcb();
  const xcb_window_t own = ownWindow();
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  const int listener = connection_.addListener([own, &time](const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (p->window == own) time = p->time;
  });
  // Appending nothing still changes the property: the server stamps the notice it sends.
  xcb_change_property(c, XCB_PROP_MODE_APPEND, own, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                      nullptr);
  // The notice was sent before the round trip's reply, so it has arrived after sync.
  connection_.sync();
  connection_.dispatchEvents();
  connection_.removeListener(listener);
  return time;
}

}  // namespace platform::x11
