#include "platform/x11/X11Windows.h"

#include <cstdlib>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Properties.h"

namespace platform::x11 {

X11Windows::X11Windows(X11Connection& connection) : connection_(connection) {}

xcb_window_t X11Windows::activeWindow() {
  xcb_connection_t* c = connection_.xcb();
  const auto value = X11Properties::take(
      c, X11Properties::request(c, connection_.root(), connection_.atoms()._NET_ACTIVE_WINDOW, 4,
                                XCB_ATOM_WINDOW));
  return X11Properties::cardinal(value).value_or(XCB_WINDOW_NONE);
}

std::vector<xcb_window_t> X11Windows::clientList() {
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();
  auto stacking = X11Properties::request(c, connection_.root(), atoms._NET_CLIENT_LIST_STACKING,
                                         64 * 1024, XCB_ATOM_WINDOW);
  auto plain = X11Properties::request(c, connection_.root(), atoms._NET_CLIENT_LIST, 64 * 1024,
                                      XCB_ATOM_WINDOW);
  std::vector<std::uint32_t> list = X11Properties::cardinals(X11Properties::take(c, stacking));
  std::vector<std::uint32_t> other = X11Properties::cardinals(X11Properties::take(c, plain));
  if (list.empty()) list = std::move(other);
  return {list.begin(), list.end()};
}

std::optional<X11Windows::Owner> X11Windows::owner(xcb_window_t window, bool* badWindow) {
  if (badWindow) *badWindow = false;
  if (window == XCB_WINDOW_NONE) return std::nullopt;
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();
  auto pidCookie = X11Properties::request(c, window, atoms._NET_WM_PID, 4, XCB_ATOM_CARDINAL);
  auto leaderCookie = X11Properties::request(c, window, atoms.WM_CLIENT_LEADER, 4, XCB_ATOM_WINDOW);
  bool bad = false;
  const auto pid = X11Properties::cardinal(X11Properties::take(c, pidCookie, &bad));
  const auto leader = X11Properties::cardinal(X11Properties::take(c, leaderCookie));
  if (bad) {
    if (badWindow) *badWindow = true;
    return std::nullopt;
  }
  Owner o;
  // Process ids are positive and fit in 31 bits; anything else is garbage.
  if (pid && *pid > 0 && *pid < 0x7fffffff) {
    o.pid = static_cast<std::int32_t>(*pid);
  } else {
    o.leader = leader && *leader ? *leader : window;
  }
  return o;
}

std::vector<X11Windows::Owner> X11Windows::owners(const std::vector<xcb_window_t>& windows) {
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();
  std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
  for (xcb_window_t w : windows) {
    cookies.emplace_back(X11Properties::request(c, w, atoms._NET_WM_PID, 4, XCB_ATOM_CARDINAL),
                         X11Properties::request(c, w, atoms.WM_CLIENT_LEADER, 4, XCB_ATOM_WINDOW));
  }
  std::vector<Owner> result;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto pid = X11Properties::cardinal(X11Properties::take(c, cookies[i].first));
    const auto leader = X11Properties::cardinal(X11Properties::take(c, cookies[i].second));
    Owner o;
    if (pid && *pid > 0 && *pid < 0x7fffffff) {
      o.pid = static_cast<std::int32_t>(*pid);
    } else {
      o.leader = leader && *leader ? *leader : windows[i];
    }
    result.push_back(o);
  }
  return result;
}

std::optional<X11Windows::Geometry> X11Windows::geometry(xcb_window_t window, bool* badWindow,
                                                         std::vector<xcb_atom_t>* states) {
  if (badWindow) *badWindow = false;
  xcb_connection_t* c = connection_.xcb();
  auto geometryCookie = xcb_get_geometry(c, window);
  auto translateCookie = xcb_translate_coordinates(c, window, connection_.root(), 0, 0);
  auto extentsCookie = X11Properties::request(c, window, connection_.atoms()._NET_FRAME_EXTENTS, 16,
                                              XCB_ATOM_CARDINAL);
  auto shadowCookie = X11Properties::request(c, window, connection_.atoms()._GTK_FRAME_EXTENTS, 16,
                                             XCB_ATOM_CARDINAL);
  xcb_get_property_cookie_t statesCookie{};
  if (states) {
    statesCookie =
        X11Properties::request(c, window, connection_.atoms()._NET_WM_STATE, 256, XCB_ATOM_ATOM);
  }
  xcb_generic_error_t* error = nullptr;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, geometryCookie, &error);
  const bool bad = error != nullptr;
  std::free(error);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, translateCookie, nullptr);
  const std::vector<std::uint32_t> extents =
      X11Properties::cardinals(X11Properties::take(c, extentsCookie));
  const std::vector<std::uint32_t> shadow =
      X11Properties::cardinals(X11Properties::take(c, shadowCookie));
  if (states) {
    const std::vector<std::uint32_t> list =
        X11Properties::cardinals(X11Properties::take(c, statesCookie));
    states->assign(list.begin(), list.end());
  }
  std::optional<Geometry> result;
  if (g && t) {
    Geometry geo;
    // The client's own X border (some managers keep it) belongs to the client's box:
    // translated coordinates are those of its inside.
    const double border = g->border_width;
    geo.border = border;
    geo.client =
        Rect(t->dst_x - border, t->dst_y - border, g->width + 2 * border, g->height + 2 * border);
    // Bounded: a manager that writes absurd extents does not make absurd frames.
    if (extents.size() >= 4 && extents[0] < 10000 && extents[1] < 10000 && extents[2] < 10000 &&
        extents[3] < 10000) {
      geo.extents = {double(extents[0]), double(extents[1]), double(extents[2]),
                     double(extents[3])};
    }
    // The client sets its own shadows: only margins that leave some window visible count.
    if (shadow.size() >= 4 && std::uint64_t(shadow[0]) + shadow[1] < g->width &&
        std::uint64_t(shadow[2]) + shadow[3] < g->height) {
      geo.shadow = {double(shadow[0]), double(shadow[1]), double(shadow[2]), double(shadow[3])};
    }
    result = geo;
  }
  std::free(g);
  std::free(t);
  if (badWindow) *badWindow = bad || !result;
  return result;
}

std::optional<X11Windows::Hints> X11Windows::hints(xcb_window_t window, bool* badWindow) {
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();
  auto actionsCookie =
      X11Properties::request(c, window, atoms._NET_WM_ALLOWED_ACTIONS, 256, XCB_ATOM_ATOM);
  auto normalCookie =
      X11Properties::request(c, window, XCB_ATOM_WM_NORMAL_HINTS, 18 * 4, XCB_ATOM_WM_SIZE_HINTS);
  bool bad = false;
  const auto actions = X11Properties::take(c, actionsCookie, &bad);
  const std::vector<std::uint32_t> normal =
      X11Properties::cardinals(X11Properties::take(c, normalCookie));
  if (badWindow) *badWindow = bad;
  if (bad) return std::nullopt;
  Hints h;
  if (actions) {
    h.haveAllowedActions = true;
    const std::vector<std::uint32_t> list = X11Properties::cardinals(actions);
    h.canMove = std::find(list.begin(), list.end(), atoms._NET_WM_ACTION_MOVE) != list.end();
    h.canResize = std::find(list.begin(), list.end(), atoms._NET_WM_ACTION_RESIZE) != list.end();
  }
  // WM_NORMAL_HINTS: flags, 4 obsolete fields, min w/h, max w/h, ...
  constexpr std::uint32_t kMinSize = 16, kMaxSize = 32;
  if (normal.size() >= 9 && (normal[0] & kMinSize) && (normal[0] & kMaxSize)) {
    h.fixedSize = normal[5] == normal[7] && normal[6] == normal[8] && normal[5] > 0;
  }
  return h;
}

std::vector<xcb_atom_t> X11Windows::states(xcb_window_t window) {
  xcb_connection_t* c = connection_.xcb();
  const auto value = X11Properties::take(
      c, X11Properties::request(c, window, connection_.atoms()._NET_WM_STATE, 256, XCB_ATOM_ATOM));
  const std::vector<std::uint32_t> list = X11Properties::cardinals(value);
  return {list.begin(), list.end()};
}

QString X11Windows::title(xcb_window_t window, bool* badWindow) {
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();
  auto netName = X11Properties::request(c, window, atoms._NET_WM_NAME);
  auto wmName = X11Properties::request(c, window, XCB_ATOM_WM_NAME);
  bool bad = false;
  const QString title =
      X11Properties::text(X11Properties::take(c, netName, &bad), atoms.UTF8_STRING, 1024);
  const QString fallback =
      X11Properties::text(X11Properties::take(c, wmName), atoms.UTF8_STRING, 1024);
  if (badWindow) *badWindow = bad;
  return title.isEmpty() ? fallback : title;
}

QStringList X11Windows::wmClass(xcb_window_t window) {
  xcb_connection_t* c = connection_.xcb();
  QStringList parts = X11Properties::strings(
      X11Properties::take(c, X11Properties::request(c, window, XCB_ATOM_WM_CLASS, 512)),
      connection_.atoms().UTF8_STRING);
  while (parts.size() < 2) parts.append(QString());
  return parts.mid(0, 2);
}

QString X11Windows::textProperty(xcb_window_t window, xcb_atom_t property) {
  xcb_connection_t* c = connection_.xcb();
  return X11Properties::text(X11Properties::take(c, X11Properties::request(c, window, property)),
                             connection_.atoms().UTF8_STRING);
}

xcb_window_t X11Windows::topLevel(xcb_window_t window) {
  xcb_connection_t* c = connection_.xcb();
  xcb_window_t current = window;
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr);
    if (!tree) return current;
    const xcb_window_t parent = tree->parent;
    const xcb_window_t root = tree->root;
    std::free(tree);
    if (parent == root || parent == XCB_WINDOW_NONE) return current;
    current = parent;
  }
  return current;
}

}  // namespace platform::x11
