/*
 * Asks the X server about windows in two steps: the ask functions send a request and keep its
 * cookie in a slot, and the answer functions wait for the reply once and keep the decoded result.
 * A reader sends its questions together before it waits for the first, so they share a round trip.
 * Readers end with done(), which drops the kept answers unless a Batch is open; within one, later
 * readers find what was asked before. Change notices passed to forgetOn drop stale answers even
 * then. References into slots die with them, so readers copy what they need before done().
 */
#include "platform/x11/X11Windows.h"

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/x11/X11Connection.h"

namespace platform::x11 {
namespace {

// Process ids are positive and fit in 31 bits; anything else is garbage.
X11Windows::Owner ownerFrom(xcb_window_t window, const std::optional<std::uint32_t>& pid,
                            const std::optional<std::uint32_t>& leader) {
  X11Windows::Owner o;
  // The upper bound itself is refused too: 0x7ffffffe is the largest id taken.
  if (pid && *pid > 0 && *pid < 0x7fffffff) {
    o.pid = static_cast<std::int32_t>(*pid);
  } else {
    // Without a usable id the owner is the client leader, which windows of one client can share. A
    // leader that is missing or 0 leaves the window to stand for itself, so there is always
    // something to identify it by.
    o.leader = leader && *leader ? *leader : window;
  }
  return o;
}

// Lengths and types of the properties read below; a question is the same only with both.
constexpr std::uint32_t kCardinalBytes = 4;
// Four 32-bit values, one for each side.
constexpr std::uint32_t kExtentsBytes = 16;
// Room for 64 atoms of four bytes.
constexpr std::uint32_t kAtomListBytes = 256;
constexpr std::uint32_t kClassBytes = 512;
constexpr std::uint32_t kSizeHintsBytes = sizeof(xcb_size_hints_t);

}  // namespace

// Batches are counted, not flagged, so one can be opened while another is still alive.
X11Windows::Batch::Batch(X11Windows& windows) : windows_(windows) { ++windows_.batches_; }

X11Windows::Batch::~Batch() {
  // The last batch to close drops the answers. An inner one that ends first leaves them to the
  // outer one.
  if (--windows_.batches_ == 0) windows_.done();
}

void X11Windows::Batch::askAbout(xcb_window_t window) {
  if (window != XCB_WINDOW_NONE) windows_.askAhead(window);
}

// Sends what geometry() asks, window states included, and the first step of topLevel(), without
// waiting. Lengths and types must match those readers' own, or they would not find the slots and
// would ask again.
void X11Windows::Batch::askFrame(xcb_window_t window) {
  if (window == XCB_WINDOW_NONE) return;
  const X11Atoms& atoms = windows_.connection_.atoms();
  windows_.askGeometry(window);
  windows_.askProperty(window, atoms._NET_FRAME_EXTENTS, kExtentsBytes, XCB_ATOM_CARDINAL);
  windows_.askProperty(window, atoms._GTK_FRAME_EXTENTS, kExtentsBytes, XCB_ATOM_CARDINAL);
  windows_.askProperty(window, atoms._NET_WM_STATE, kAtomListBytes, XCB_ATOM_ATOM);
  windows_.askTree(window);
}

X11Windows::X11Windows(X11Connection& connection) : connection_(connection) {}

// Pending replies are discarded through the connection, so the connection has to outlive this
// object.
X11Windows::~X11Windows() { forget(); }

// Drops every slot, read or not. No reference or pointer to a slot may be used after this.
void X11Windows::forget() {
  if (properties_.empty() && geometries_.empty() && trees_.empty()) return;
  // Replies nobody read are dropped by the library, not kept for a reader that never comes.
  xcb_connection_t* c = connection_.xcb();
  for (auto& [key, slot] : properties_) {
    // A slot marked as read has had its reply collected already; just the pending ones are left to
    // discard.
    if (!slot.read) xcb_discard_reply(c, slot.cookie.sequence);
  }
  for (auto& [window, slot] : geometries_) {
    if (slot.read) continue;
    // One slot stands for two requests under a single read flag, so both replies have to be
    // discarded.
    xcb_discard_reply(c, slot.geometry.sequence);
    xcb_discard_reply(c, slot.translate.sequence);
  }
  for (auto& [window, slot] : trees_) {
    if (!slot.read) xcb_discard_reply(c, slot.cookie.sequence);
  }
  properties_.clear();
  geometries_.clear();
  trees_.clear();
}

void X11Windows::forgetOn(const xcb_generic_event_t* event) {
  // The top bit marks an event sent by another client rather than by the server. Without the mask,
  // a ConfigureNotify (22) sent by a window manager would arrive as 150 and miss the range tested
  // below.
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == XCB_PROPERTY_NOTIFY) {
    // A property notice is about that one property. While windows come and go by the
    // thousand, the manager rewrites its client lists on the root as often: dropping every
    // answer then left a press none of the ones it had asked ahead.
    const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    forgetProperty(notice->window, notice->atom);
    return;
  }
  // The notices of windows being made, mapped, moved or reparented; key, pointer,
  // keyboard-state and other extension events change no answer kept here.
  if (type >= XCB_CREATE_NOTIFY && type < XCB_PROPERTY_NOTIFY) forget();
}

void X11Windows::forgetProperty(xcb_window_t window, xcb_atom_t property) {
  // The key also holds type and length, so one property can have several slots; all that match the
  // window and property go, whatever they were asked with.
  std::erase_if(properties_, [&](const auto& entry) {
    const auto& [key, slot] = entry;
    if (std::get<0>(key) != window || std::get<1>(key) != property) return false;
    if (!slot.read) xcb_discard_reply(connection_.xcb(), slot.cookie.sequence);
    return true;
  });
}

// Readers call this after their last use of a slot. With no batch open it empties the maps; with
// one open it does nothing, and the answers stay for the next reader.
void X11Windows::done() {
  if (batches_ == 0) forget();
}

// Returns the slot of an identical earlier question, or sends the request and returns a new one,
// without waiting for the reply. owners() holds pointers to slots while it adds more, so the
// container must not move its elements when it grows.
X11Windows::PropertyAnswer& X11Windows::askProperty(xcb_window_t window, xcb_atom_t property,
                                                    std::uint32_t maxBytes, xcb_atom_t type) {
  const PropertyKey key{window, property, type, maxBytes};
  auto it = properties_.find(key);
  if (it != properties_.end()) return it->second;
  PropertyAnswer& slot = properties_[key];
  slot.cookie = X11Properties::request(connection_.xcb(), window, property, maxBytes, type);
  return slot;
}

X11Windows::GeometryAnswer& X11Windows::askGeometry(xcb_window_t window) {
  auto it = geometries_.find(window);
  if (it != geometries_.end()) return it->second;
  GeometryAnswer& slot = geometries_[window];
  slot.geometry = xcb_get_geometry(connection_.xcb(), window);
  // The geometry reply gives a position relative to the parent, which may be the manager's frame.
  // Translating the window's own 0,0 to the root gives its place on the screen.
  slot.translate = xcb_translate_coordinates(connection_.xcb(), window, connection_.root(), 0, 0);
  return slot;
}

X11Windows::TreeAnswer& X11Windows::askTree(xcb_window_t window) {
  auto it = trees_.find(window);
  if (it != trees_.end()) return it->second;
  TreeAnswer& slot = trees_[window];
  slot.cookie = xcb_query_tree(connection_.xcb(), window);
  return slot;
}

// Blocks on the first call and returns the kept value afterwards. A reply can be collected from
// the library once, so the slot also remembers whether the window was bad, for later readers.
const std::optional<X11Properties::Value>& X11Windows::answer(PropertyAnswer& slot,
                                                              bool* badWindow) {
  if (!slot.read) {
    slot.read = true;
    slot.value = X11Properties::take(connection_.xcb(), slot.cookie, &slot.badWindow);
  }
  if (badWindow) *badWindow = slot.badWindow;
  return slot.value;
}

const X11Windows::GeometryAnswer& X11Windows::answer(GeometryAnswer& slot) {
  if (slot.read) return slot;
  slot.read = true;
  xcb_connection_t* c = connection_.xcb();
  xcb_generic_error_t* error = nullptr;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, slot.geometry, &error);
  // The geometry request alone decides this; an error on the translation just leaves the slot
  // invalid.
  slot.badWindow = error != nullptr;
  std::free(error);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, slot.translate, nullptr);
  // The window can vanish between the two requests, so a position without a size, or the reverse,
  // counts as no answer.
  if (g && t) {
    slot.valid = true;
    slot.x = t->dst_x;
    slot.y = t->dst_y;
    slot.width = g->width;
    slot.height = g->height;
    slot.border = g->border_width;
  }
  std::free(g);
  std::free(t);
  return slot;
}

const X11Windows::TreeAnswer& X11Windows::answer(TreeAnswer& slot) {
  if (slot.read) return slot;
  slot.read = true;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_.xcb(), slot.cookie, nullptr);
  // On failure the slot stays invalid, which ends the climb in topLevel().
  if (tree) {
    slot.valid = true;
    slot.parent = tree->parent;
    slot.root = tree->root;
  }
  std::free(tree);
  return slot;
}

// Sends in one burst the questions that owner(), wmClass(), textProperty(), geometry(), states(),
// hints() and topLevel() ask later. Each length and type must equal the reader's; a mismatch costs
// a second request and leaves the first answer unread. The title is not among them.
void X11Windows::askAhead(xcb_window_t window) {
  const X11Atoms& atoms = connection_.atoms();
  askProperty(window, atoms._NET_WM_PID, kCardinalBytes, XCB_ATOM_CARDINAL);
  askProperty(window, atoms.WM_CLIENT_LEADER, kCardinalBytes, XCB_ATOM_WINDOW);
  askProperty(window, XCB_ATOM_WM_CLASS, kClassBytes);
  // Asked with the default length and type, as textProperty() does, so that it finds these two
  // answers.
  askProperty(window, atoms._GTK_APPLICATION_ID);
  askProperty(window, atoms._KDE_NET_WM_DESKTOP_FILE);
  askGeometry(window);
  askProperty(window, atoms._NET_FRAME_EXTENTS, kExtentsBytes, XCB_ATOM_CARDINAL);
  askProperty(window, atoms._GTK_FRAME_EXTENTS, kExtentsBytes, XCB_ATOM_CARDINAL);
  askProperty(window, atoms._NET_WM_STATE, kAtomListBytes, XCB_ATOM_ATOM);
  askProperty(window, atoms._NET_WM_ALLOWED_ACTIONS, kAtomListBytes, XCB_ATOM_ATOM);
  askProperty(window, XCB_ATOM_WM_NORMAL_HINTS, kSizeHintsBytes, XCB_ATOM_WM_SIZE_HINTS);
  // Covers the first step up the tree; further parents are not known until this reply is in.
  askTree(window);
}

xcb_window_t X11Windows::activeWindow() {
  PropertyAnswer& slot = askProperty(connection_.root(), connection_.atoms()._NET_ACTIVE_WINDOW,
                                     kCardinalBytes, XCB_ATOM_WINDOW);
  // A missing or empty property reads as no active window.
  const xcb_window_t active = X11Properties::cardinal(answer(slot)).value_or(XCB_WINDOW_NONE);
  done();
  return active;
}

std::vector<xcb_window_t> X11Windows::clientList() {
  const X11Atoms& atoms = connection_.atoms();
  // Both lists are requested before either is read, so the fallback costs no extra round trip. At
  // four bytes a window, 64 KiB holds 16384 of them.
  PropertyAnswer& stacking =
      askProperty(connection_.root(), atoms._NET_CLIENT_LIST_STACKING, 64 * 1024, XCB_ATOM_WINDOW);
  PropertyAnswer& plain =
      askProperty(connection_.root(), atoms._NET_CLIENT_LIST, 64 * 1024, XCB_ATOM_WINDOW);
  std::vector<std::uint32_t> list = X11Properties::cardinals(answer(stacking));
  std::vector<std::uint32_t> other = X11Properties::cardinals(answer(plain));
  done();
  // The stacking list wins when it has entries; the plain one serves managers that do not provide
  // it.
  if (list.empty()) list = std::move(other);
  return {list.begin(), list.end()};
}

std::optional<X11Windows::Owner> X11Windows::owner(xcb_window_t window, bool* badWindow) {
  if (badWindow) *badWindow = false;
  if (window == XCB_WINDOW_NONE) return std::nullopt;
  const X11Atoms& atoms = connection_.atoms();
  PropertyAnswer& pidSlot =
      askProperty(window, atoms._NET_WM_PID, kCardinalBytes, XCB_ATOM_CARDINAL);
  PropertyAnswer& leaderSlot =
      askProperty(window, atoms.WM_CLIENT_LEADER, kCardinalBytes, XCB_ATOM_WINDOW);
  bool bad = false;
  // The error of this first question tells a window that is gone from one that merely has no
  // process id, which still gets an owner.
  const auto pid = X11Properties::cardinal(answer(pidSlot, &bad));
  const auto leader = X11Properties::cardinal(answer(leaderSlot));
  done();
  if (bad) {
    if (badWindow) *badWindow = true;
    return std::nullopt;
  }
  return ownerFrom(window, pid, leader);
}

// Sends the questions for the whole list first and reads the replies in a second pass, so 50
// windows cost about one wait instead of 50. The result has one entry per window in the same
// order; a window that is gone gets one too, standing for itself.
std::vector<X11Windows::Owner> X11Windows::owners(const std::vector<xcb_window_t>& windows) {
  const X11Atoms& atoms = connection_.atoms();
  std::vector<std::pair<PropertyAnswer*, PropertyAnswer*>> asked;
  for (xcb_window_t w : windows) {
    // Pointers into the slots, valid until done(); a window listed twice shares its slots.
    asked.emplace_back(&askProperty(w, atoms._NET_WM_PID, kCardinalBytes, XCB_ATOM_CARDINAL),
                       &askProperty(w, atoms.WM_CLIENT_LEADER, kCardinalBytes, XCB_ATOM_WINDOW));
  }
  std::vector<Owner> result;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto pid = X11Properties::cardinal(answer(*asked[i].first));
    const auto leader = X11Properties::cardinal(answer(*asked[i].second));
    result.push_back(ownerFrom(windows[i], pid, leader));
  }
  done();
  return result;
}

// Gives the client's box, the manager's decorations and the client's shadows as separate values.
// When states is given, it is overwritten with the window's states, even if the geometry itself
// could not be read.
std::optional<X11Windows::Geometry> X11Windows::geometry(xcb_window_t window, bool* badWindow,
                                                         std::vector<xcb_atom_t>* states) {
  if (badWindow) *badWindow = false;
  const X11Atoms& atoms = connection_.atoms();
  GeometryAnswer& geometrySlot = askGeometry(window);
  PropertyAnswer& extentsSlot =
      askProperty(window, atoms._NET_FRAME_EXTENTS, kExtentsBytes, XCB_ATOM_CARDINAL);
  PropertyAnswer& shadowSlot =
      askProperty(window, atoms._GTK_FRAME_EXTENTS, kExtentsBytes, XCB_ATOM_CARDINAL);
  PropertyAnswer* statesSlot =
      states ? &askProperty(window, atoms._NET_WM_STATE, kAtomListBytes, XCB_ATOM_ATOM) : nullptr;
  const GeometryAnswer& g = answer(geometrySlot);
  const std::vector<std::uint32_t> extents = X11Properties::cardinals(answer(extentsSlot));
  const std::vector<std::uint32_t> shadow = X11Properties::cardinals(answer(shadowSlot));
  if (states) {
    const std::vector<std::uint32_t> list = X11Properties::cardinals(answer(*statesSlot));
    states->assign(list.begin(), list.end());
  }
  std::optional<Geometry> result;
  if (g.valid) {
    Geometry geo;
    // The client's own X border (some managers keep it) belongs to the client's box:
    // translated coordinates are those of its inside.
    geo.border = g.border;
    // With a border of 2, an inside at 102,52 and a size of 400 by 300, the box is 100,50 with 404
    // by 304.
    geo.client =
        Rect(g.x - g.border, g.y - g.border, g.width + 2 * g.border, g.height + 2 * g.border);
    // Bounded: a manager that writes absurd extents does not make absurd frames.
    if (extents.size() >= 4 && extents[0] < 10000 && extents[1] < 10000 && extents[2] < 10000 &&
        extents[3] < 10000) {
      // The property lists left, right, top, bottom, and that order is kept.
      geo.extents = {double(extents[0]), double(extents[1]), double(extents[2]),
                     double(extents[3])};
    }
    // The client sets its own shadows: only margins that leave some window visible count.
    if (shadow.size() >= 4 && std::uint64_t(shadow[0]) + shadow[1] < g.width &&
        std::uint64_t(shadow[2]) + shadow[3] < g.height) {
      // Margins of 26 and 26 count on a window 800 wide, but not on one 40 wide. The sums are
      // taken in 64 bits because a huge first value plus the second could wrap in 32 bits and pass
      // as small.
      geo.shadow = {double(shadow[0]), double(shadow[1]), double(shadow[2]), double(shadow[3])};
    }
    result = geo;
  }
  // g refers to a slot that done() may destroy, so this is copied first.
  const bool bad = g.badWindow;
  done();
  // Set whenever there is no geometry, also when the translation alone failed, so a caller can
  // rely on either sign.
  if (badWindow) *badWindow = bad || !result;
  return result;
}

std::optional<X11Windows::Hints> X11Windows::hints(xcb_window_t window, bool* badWindow) {
  const X11Atoms& atoms = connection_.atoms();
  PropertyAnswer& actionsSlot =
      askProperty(window, atoms._NET_WM_ALLOWED_ACTIONS, kAtomListBytes, XCB_ATOM_ATOM);
  PropertyAnswer& normalSlot =
      askProperty(window, XCB_ATOM_WM_NORMAL_HINTS, kSizeHintsBytes, XCB_ATOM_WM_SIZE_HINTS);
  bool bad = false;
  // Copied, not referenced: it is still used after done() may have dropped the slot.
  const std::optional<X11Properties::Value> actions = answer(actionsSlot, &bad);
  const std::vector<std::uint32_t> normalItems = X11Properties::cardinals(answer(normalSlot));
  done();
  if (badWindow) *badWindow = bad;
  if (bad) return std::nullopt;
  Hints h;
  if (actions) {
    // Once the property exists, an action it does not list is not allowed. Without it, the
    // defaults of Hints stand and haveAllowedActions tells the caller so.
    h.haveAllowedActions = true;
    const std::vector<std::uint32_t> list = X11Properties::cardinals(actions);
    h.canMove = std::find(list.begin(), list.end(), atoms._NET_WM_ACTION_MOVE) != list.end();
    h.canResize = std::find(list.begin(), list.end(), atoms._NET_WM_ACTION_RESIZE) != list.end();
  }
  // WM_NORMAL_HINTS in the ICCCM's layout; fields past a short property stay 0.
  xcb_size_hints_t normal{};
  // The copy stops at the shorter of the two: a property of 15 items fills 60 of the structure's
  // 72 bytes.
  std::memcpy(&normal, normalItems.data(),
              std::min(sizeof normal, normalItems.size() * sizeof(std::uint32_t)));
  constexpr std::uint32_t kMinMax = XCB_ICCCM_SIZE_HINT_P_MIN_SIZE | XCB_ICCCM_SIZE_HINT_P_MAX_SIZE;
  if ((normal.flags & kMinMax) == kMinMax) {
    // Both flags have to be set, since a size without its flag means nothing. A minimum and
    // maximum of 400 by 300 make the window fixed; a width of 0 does not, as equal zeros name no
    // real size.
    h.fixedSize = normal.min_width == normal.max_width && normal.min_height == normal.max_height &&
                  normal.min_width != 0;
  }
  // Signed fields set by the client: a negative or huge step counts as none.
  constexpr std::int32_t kLargestStep = 32767;
  if (normal.flags & XCB_ICCCM_SIZE_HINT_P_RESIZE_INC) {
    const auto step = [](std::int32_t v) { return v >= 0 && v <= kLargestStep ? double(v) : 0.0; };
    h.resizeIncrements = {step(normal.width_inc), step(normal.height_inc)};
  }
  return h;
}

// Asks exactly what geometry() asks for its states, so within a batch the two share one reply. The
// atoms are copied out of the list, which no longer depends on the slot.
std::vector<xcb_atom_t> X11Windows::states(xcb_window_t window) {
  PropertyAnswer& slot =
      askProperty(window, connection_.atoms()._NET_WM_STATE, kAtomListBytes, XCB_ATOM_ATOM);
  const std::vector<std::uint32_t> list = X11Properties::cardinals(answer(slot));
  done();
  return {list.begin(), list.end()};
}

QString X11Windows::title(xcb_window_t window, bool* badWindow) {
  const X11Atoms& atoms = connection_.atoms();
  // Both names are requested up front, so falling back to the older one needs no second wait.
  PropertyAnswer& netName = askProperty(window, atoms._NET_WM_NAME);
  PropertyAnswer& wmName = askProperty(window, XCB_ATOM_WM_NAME);
  bool bad = false;
  const QString title = X11Properties::text(answer(netName, &bad), atoms.UTF8_STRING, 1024);
  const QString fallback = X11Properties::text(answer(wmName), atoms.UTF8_STRING, 1024);
  done();
  // An empty title can mean an unnamed window or one that is gone; this tells them apart.
  if (badWindow) *badWindow = bad;
  return title.isEmpty() ? fallback : title;
}

QStringList X11Windows::wmClass(xcb_window_t window) {
  PropertyAnswer& slot = askProperty(window, XCB_ATOM_WM_CLASS, kClassBytes);
  QStringList parts = X11Properties::strings(answer(slot), connection_.atoms().UTF8_STRING);
  done();
  while (parts.size() < 2) parts.append(QString());
  // Exactly two parts, instance and class, padded with empty strings above, so callers can index
  // both without checking the size.
  return parts.mid(0, 2);
}

QString X11Windows::textProperty(xcb_window_t window, xcb_atom_t property) {
  PropertyAnswer& slot = askProperty(window, property);
  QString text = X11Properties::text(answer(slot), connection_.atoms().UTF8_STRING);
  done();
  return text;
}

// Climbs from parent to parent until the next one is the root. A client inside a manager's frame
// yields the frame, and a direct child of the root yields itself. A window that cannot be queried
// also comes back unchanged, so the result does not prove that it exists.
xcb_window_t X11Windows::topLevel(xcb_window_t window) {
  xcb_window_t current = window;
  // Each level not yet asked about costs a round trip, because its parent comes from the reply
  // before. The limit bounds that; a deeper nesting returns the ancestor reached after 16 steps.
  for (int depth = 0; depth < 16; ++depth) {
    const TreeAnswer& tree = answer(askTree(current));
    if (!tree.valid || tree.parent == tree.root || tree.parent == XCB_WINDOW_NONE) break;
    current = tree.parent;
  }
  done();
  return current;
}

}  // namespace platform::x11
