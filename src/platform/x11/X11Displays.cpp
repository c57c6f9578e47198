#include "platform/x11/X11Displays.h"

#include <xcb/randr.h>

#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstdlib>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Properties.h"

namespace platform::x11 {

X11Displays::X11Displays(X11Connection& connection) : connection_(connection) {
  xcb_connection_t* c = connection_.xcb();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext && ext->present) {
    xcb_randr_query_version_reply_t* version =
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
    if (version) {
      haveRandr_ = version->major_version >= 1 && version->minor_version >= 2;
      randrMinor_ = static_cast<int>(version->minor_version);
      std::free(version);
    }
  }
  if (haveRandr_) {
    randrEventBase_ = ext->first_event;
    xcb_randr_select_input(c, connection_.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
    connection_.flush();
  }
  listener_ = connection_.addListener([this](const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (haveRandr_ && (type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                       type == randrEventBase_ + XCB_RANDR_NOTIFY)) {
      invalidate();
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (configure->window == connection_.root()) invalidate();
    }
  });
}

X11Displays::~X11Displays() {
  *alive_ = false;
  connection_.removeListener(listener_);
}

const std::vector<X11Displays::Monitor>& X11Displays::monitors() {
  // Events that arrived since the last query may say the layout changed.
  connection_.dispatchEvents();
  if (!valid_) {
    readMonitors();
    // One read serves every query of this turn of the loop (an apply asks many times);
    // the next turn reads again, since not every change of the monitors sends an event.
    QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) invalidate();
    });
  }
  return monitors_;
}

void X11Displays::readMonitors() {
  monitors_.clear();
  valid_ = true;
  if (haveRandr_ && randrMinor_ >= 5 && readRandrMonitors()) return;
  if (haveRandr_ && readRandrCrtcs()) return;
  Monitor m;
  m.id = 1;
  m.primary = true;
  m.bounds =
      Rect(0, 0, connection_.screen()->width_in_pixels, connection_.screen()->height_in_pixels);
  monitors_.push_back(m);
}

bool X11Displays::readRandrMonitors() {
  xcb_connection_t* c = connection_.xcb();
  xcb_randr_get_monitors_reply_t* reply =
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_.root(), 1), nullptr);
  if (!reply) return false;
  std::vector<std::pair<std::size_t, std::uint32_t>> outputs;
  for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply);
       it.rem && monitors_.size() < 48; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* info = it.data;
    if (info->width == 0 || info->height == 0) continue;
    Monitor m;
    m.id = info->name;
    m.primary = info->primary != 0;
    m.bounds = Rect(info->x, info->y, info->width, info->height);
    if (m.id == 0) continue;
    if (info->nOutput > 0) {
      outputs.emplace_back(monitors_.size(), xcb_randr_monitor_info_outputs(info)[0]);
    }
    monitors_.push_back(m);
  }
  std::free(reply);
  readEdid(outputs);
  return !monitors_.empty();
}

bool X11Displays::readRandrCrtcs() {
  xcb_connection_t* c = connection_.xcb();
  xcb_randr_get_screen_resources_current_reply_t* resources =
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, connection_.root()), nullptr);
  if (!resources) return false;
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources);
  const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources);
  std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
  for (int i = 0; i < count && i < 48; ++i) {
    cookies.push_back(xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp));
  }
  xcb_randr_get_output_primary_reply_t* primary = xcb_randr_get_output_primary_reply(
      c, xcb_randr_get_output_primary(c, connection_.root()), nullptr);
  const xcb_randr_output_t primaryOutput = primary ? primary->output : 0;
  std::free(primary);
  std::vector<std::pair<std::size_t, std::uint32_t>> outputs;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_randr_get_crtc_info_reply_t* info = xcb_randr_get_crtc_info_reply(c, cookies[i], nullptr);
    if (!info) continue;
    if (info->mode != 0 && info->width > 0 && info->height > 0) {
      Monitor m;
      m.id = crtcs[i];
      m.bounds = Rect(info->x, info->y, info->width, info->height);
      const int n = xcb_randr_get_crtc_info_outputs_length(info);
      const xcb_randr_output_t* outs = xcb_randr_get_crtc_info_outputs(info);
      for (int k = 0; k < n; ++k) m.primary = m.primary || outs[k] == primaryOutput;
      if (n > 0) outputs.emplace_back(monitors_.size(), outs[0]);
      monitors_.push_back(m);
    }
    std::free(info);
  }
  std::free(resources);
  readEdid(outputs);
  return !monitors_.empty();
}

void X11Displays::readEdid(const std::vector<std::pair<std::size_t, std::uint32_t>>& outputs) {
  xcb_connection_t* c = connection_.xcb();
  const xcb_atom_t edid = connection_.atoms().EDID;
  if (edid == XCB_ATOM_NONE) return;
  std::vector<xcb_randr_get_output_property_cookie_t> cookies;
  for (const auto& [index, output] : outputs) {
    cookies.push_back(
        xcb_randr_get_output_property(c, output, edid, XCB_ATOM_ANY, 0, 128 / 4, 0, 0));
  }
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_randr_get_output_property_reply_t* reply =
        xcb_randr_get_output_property_reply(c, cookies[i], nullptr);
    if (!reply) continue;
    const int length = xcb_randr_get_output_property_data_length(reply);
    const std::uint8_t* data = xcb_randr_get_output_property_data(reply);
    // The EDID header is 00 FF FF FF FF FF FF 00; then manufacturer, product, serial.
    static const std::uint8_t header[8] = {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    if (reply->format == 8 && length >= 16 && std::equal(header, header + 8, data)) {
      Monitor& m = monitors_[outputs[i].first];
      m.vendor = (std::uint32_t{data[8]} << 8) | data[9];
      m.unit = std::uint32_t{data[10]} | (std::uint32_t{data[11]} << 8);
      m.serial = std::uint32_t{data[12]} | (std::uint32_t{data[13]} << 8) |
                 (std::uint32_t{data[14]} << 16) | (std::uint32_t{data[15]} << 24);
    }
    std::free(reply);
  }
}

const X11Displays::Monitor* X11Displays::find(DisplayId display) {
  for (const Monitor& m : monitors()) {
    if (m.id == display) return &m;
  }
  return nullptr;
}

std::int32_t X11Displays::fill(const std::vector<DisplayId>& ids, std::uint32_t capacity,
                               DisplayId* displays, std::uint32_t* count) {
  std::uint32_t n = 0;
  for (DisplayId id : ids) {
    if (n >= capacity) break;
    if (displays) displays[n] = id;
    ++n;
  }
  if (count) *count = n;
  return kDisplayErrorSuccess;
}

std::int32_t X11Displays::getActiveDisplayList(std::uint32_t capacity, DisplayId* displays,
                                               std::uint32_t* count) {
  std::vector<DisplayId> ids;
  for (const Monitor& m : monitors()) ids.push_back(m.id);
  return fill(ids, capacity, displays, count);
}

std::int32_t X11Displays::getDisplaysWithPoint(Point point, std::uint32_t capacity,
                                               DisplayId* displays, std::uint32_t* count) {
  std::vector<DisplayId> ids;
  for (const Monitor& m : monitors()) {
    if (m.bounds.contains(point)) ids.push_back(m.id);
  }
  return fill(ids, capacity, displays, count);
}

std::int32_t X11Displays::getDisplaysWithRect(const Rect& rect, std::uint32_t capacity,
                                              DisplayId* displays, std::uint32_t* count) {
  std::vector<DisplayId> ids;
  for (const Monitor& m : monitors()) {
    if (m.bounds.intersects(rect)) ids.push_back(m.id);
  }
  return fill(ids, capacity, displays, count);
}

DisplayId X11Displays::primaryDisplay(DisplayId display) {
  const Monitor* self = find(display);
  if (!self) return display;
  // A mirror set is the monitors with identical geometry; the server's primary leads it,
  // else the first of the set in RandR order.
  const Monitor* first = nullptr;
  for (const Monitor& m : monitors_) {
    if (!(m.bounds == self->bounds)) continue;
    if (m.primary) return m.id;
    if (!first) first = &m;
  }
  return first ? first->id : display;
}

Rect X11Displays::bounds(DisplayId display) {
  const Monitor* m = find(display);
  return m ? m->bounds : Rect{};
}

std::size_t X11Displays::pixelsWide(DisplayId display) {
  const Monitor* m = find(display);
  return m ? static_cast<std::size_t>(m->bounds.width()) : 0;
}

std::size_t X11Displays::pixelsHigh(DisplayId display) {
  const Monitor* m = find(display);
  return m ? static_cast<std::size_t>(m->bounds.height()) : 0;
}

std::uint32_t X11Displays::serialNumber(DisplayId display) {
  const Monitor* m = find(display);
  return m ? m->serial : 0;
}

std::uint32_t X11Displays::vendorNumber(DisplayId display) {
  const Monitor* m = find(display);
  return m ? m->vendor : 0;
}

std::uint32_t X11Displays::unitNumber(DisplayId display) {
  const Monitor* m = find(display);
  return m ? m->unit : 0;
}

std::vector<ScreenDescription> X11Displays::screens() {
  std::vector<const Monitor*> order;
  const std::vector<Monitor>& all = monitors();
  for (const Monitor& m : all) {
    if (m.primary) order.push_back(&m);
  }
  if (order.empty() && !all.empty()) order.push_back(&all.front());
  for (const Monitor& m : all) {
    if (&m != order.front()) order.push_back(&m);
  }
  std::vector<ScreenDescription> result;
  for (const Monitor* m : order) {
    // One screen per mirror set, as the leader of the set.
    if (primaryDisplay(m->id) != m->id) continue;
    ScreenDescription s;
    s.deviceDescription.insert(QStringLiteral("NSScreenNumber"),
                               QVariant::fromValue<qint64>(m->id));
    result.push_back(s);
  }
  return result;
}

double X11Displays::menuBarHeight(DisplayId display) {
  const Monitor* m = find(display);
  if (!m) return 0;
  const Rect b = m->bounds;
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();

  // Panels: the managed clients and the root's own children (docks are often unmanaged).
  std::vector<xcb_window_t> windows;
  auto clientCookie = X11Properties::request(c, connection_.root(), atoms._NET_CLIENT_LIST,
                                             64 * 1024, XCB_ATOM_WINDOW);
  xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c, connection_.root());
  for (std::uint32_t w : X11Properties::cardinals(X11Properties::take(c, clientCookie))) {
    windows.push_back(w);
  }
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, treeCookie, nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    for (int i = 0; i < n; ++i) windows.push_back(children[i]);
    std::free(tree);
  }
  std::sort(windows.begin(), windows.end());
  windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
  if (windows.size() > 4096) windows.resize(4096);

  struct Pending {
    xcb_get_property_cookie_t partial, full;
  };
  std::vector<Pending> pending;
  pending.reserve(windows.size());
  for (xcb_window_t w : windows) {
    pending.push_back(
        {X11Properties::request(c, w, atoms._NET_WM_STRUT_PARTIAL, 48, XCB_ATOM_CARDINAL),
         X11Properties::request(c, w, atoms._NET_WM_STRUT, 16, XCB_ATOM_CARDINAL)});
  }
  const double screenWidth = connection_.screen()->width_in_pixels;
  double inset = 0;
  for (const Pending& p : pending) {
    const std::vector<std::uint32_t> partial =
        X11Properties::cardinals(X11Properties::take(c, p.partial));
    const std::vector<std::uint32_t> full =
        X11Properties::cardinals(X11Properties::take(c, p.full));
    double top = 0, startX = 0, endX = screenWidth - 1;
    if (partial.size() >= 12) {
      top = partial[2];
      startX = partial[8];
      endX = partial[9];
    } else if (full.size() >= 4) {
      top = full[2];
    } else {
      continue;
    }
    // The strut reserves rows [0, top) of the screen over columns [startX, endX].
    if (top <= b.y() || top > 100000) continue;
    if (endX < b.x() || startX >= b.maxX()) continue;
    inset = std::max(inset, std::min(top, b.maxY()) - b.y());
  }
  return inset;
}

}  // namespace platform::x11
