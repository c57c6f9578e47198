/*
 * Builds the list of displays of an X screen from RandR monitors, else from the CRTCs, else from
 * the root window alone, then marks mirror sets and works out usable areas from struts, the work
 * area and visible root children. A read is cached for one turn of the event loop; events, or a
 * read that differs from the announced list, lead to one announcement made later from the loop. To
 * save round trips, questions can be sent ahead and their cookies kept in members until a read
 * picks them up. A cookie must end either in a reply read or in a discard, and the lists matched
 * against each other must stay sorted by window.
 */
#include "platform/x11/X11Displays.h"

#include <xcb/randr.h>

#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "platform/LogCategories.h"
#include "platform/LogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Properties.h"

namespace platform::x11 {
namespace {

// Of each kind of panel candidate, at most this many are asked about.
constexpr std::size_t kMaxPanelCandidates = 4096;

}  // namespace

// Events are selected before the first read, so a change that comes after that read still produces
// an event. The listener goes in last, once there is a baseline to compare with.
X11Displays::X11Displays(X11Connection& connection, LogSink& log)
    : connection_(connection),
      log_(log),
      root_{double(connection.screen()->width_in_pixels),
            double(connection.screen()->height_in_pixels)} {
  xcb_connection_t* c = connection_.xcb();
  // xcb caches this reply and owns it, so it is not freed, unlike the version reply below.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext && ext->present) {
    xcb_randr_query_version_reply_t* version =
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
    if (version) {
      // RandR 1.2 brought CRTCs and outputs, and 1.5 brought monitors. The minor version is kept
      // because readMonitors and sendAhead choose their requests by it.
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
  }
  if (!haveRandr_ || randrMinor_ < 5) {
    log_.log(
        logcat::x11(), LogLevel::Info,
        haveRandr_
            ? QStringLiteral("RandR 1.%1 without monitors: displays are the CRTCs").arg(randrMinor_)
            : QStringLiteral("No RandR: the root window is the only display"));
  }
  // A change of the monitors reaches clients as a ConfigureNotify of the root; add
  // StructureNotify to whatever this connection already selects there.
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, connection_.root()), nullptr);
  // Setting the event mask replaces this connection's whole mask on the window, so the bits
  // selected earlier have to be sent again along with the new one.
  const std::uint32_t mask =
      (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  std::free(attributes);
  xcb_change_window_attributes(c, connection_.root(), XCB_CW_EVENT_MASK, &mask);
  connection_.flush();
  // What the program starts with is no change; the first query reads the server again.
  readMonitors();
  announced_ = monitors_;
  valid_ = false;

  listener_ = connection_.addListener([this](const xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client through SendEvent; without it the rest
    // is the plain event type.
    const std::uint8_t type = event->response_type & 0x7f;
    // Extension events are numbered from a base the server assigns: with a base of 89, a screen
    // change is type 89 and the other RandR notices are type 90.
    bool changed = haveRandr_ && (type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                  type == randrEventBase_ + XCB_RANDR_NOTIFY);
    if (type == XCB_CONFIGURE_NOTIFY) {
      const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      changed = configure->window == connection_.root();
      // The new size is taken from the event itself, so the next read already uses it for the root
      // fallback, the struts and the work area check.
      if (changed) root_ = Size{double(configure->width), double(configure->height)};
    }
    if (type == XCB_PROPERTY_NOTIFY) {
      const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      const X11Atoms& atoms = connection_.atoms();
      const auto kept = keptStruts_.find(notice->window);
      if (kept != keptStruts_.end() &&
          (notice->atom == atoms._NET_WM_STRUT_PARTIAL || notice->atom == atoms._NET_WM_STRUT)) {
        // Being stale makes panelCandidates ask about this window again. The count lets struts()
        // notice that a change arrived after a question was sent but before its answer was stored.
        kept->second.stale = true;
        ++kept->second.notices;
      }
    }
    if (changed) {
      invalidate();
      scheduleAnnouncement();
    }
  });
}

// Pending replies are discarded while their cookies are still at hand, and the selections are
// flushed because selectEvents only queues them. Timers hang on the connection, which may outlive
// this object; they check a weak pointer to alive_ before touching it.
X11Displays::~X11Displays() {
  dropAskedAhead();
  for (const auto& [window, kept] : keptStruts_) {
    connection_.selectEvents(window, X11Connection::Watcher::Displays, 0);
  }
  connection_.flush();
  *alive_ = false;
  connection_.removeListener(listener_);
}

// Returns a reference to the cached list, whose contents the next read replaces, so a caller that
// needs them for longer must copy them. The list has at least one entry, since readMonitors falls
// back to the root window.
const std::vector<DisplayRecord>& X11Displays::monitors() {
  // Events that arrived since the last query may say the layout changed.
  connection_.dispatchEvents();
  if (!valid_) {
    readMonitors();
    // One read serves every query of this turn of the loop (an apply asks many times);
    // the next turn reads again, since not every change of the monitors sends an event.
    QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_)] {
      // The timer's context is the connection and not this object, so the weak pointer has to be
      // checked first.
      if (alive.lock()) invalidate();
    });
    // Catches a layout change that no event reported, so those who were told of the old list still
    // hear about it.
    if (!sameDisplays(monitors_, announced_)) scheduleAnnouncement();
  }
  return monitors_;
}

// Compares the records in order, with the usable areas blanked in copies. A bar that grows from 30
// to 40 pixels changes only a usable area, so it counts as no change of the displays.
bool X11Displays::sameDisplays(const std::vector<DisplayRecord>& a,
                               const std::vector<DisplayRecord>& b) {
  return std::ranges::equal(a, b, [](DisplayRecord x, DisplayRecord y) {
    x.usableArea = y.usableArea = Rect();
    return x == y;
  });
}

void X11Displays::scheduleAnnouncement() {
  // Several events of one layout change share a single announcement.
  if (announcementScheduled_) return;
  announcementScheduled_ = true;
  // From the loop: never from inside a query or while events are handed out.
  QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock()) return;
    // Cleared before the check because monitors() may find a difference and schedule once more.
    // That later run compares with the list announced here and returns quietly unless something
    // changed again.
    announcementScheduled_ = false;
    announceIfChanged();
  });
}

void X11Displays::announceIfChanged() {
  if (sameDisplays(monitors(), announced_)) return;
  // Stored before the notification, so a query made while it runs compares with the new list and
  // does not schedule another announcement for the same change.
  announced_ = monitors_;
  if (logcat::x11().isDebugEnabled()) {
    QStringList shown;
    for (const DisplayRecord& r : announced_) {
      shown << QStringLiteral("%1 %2,%3 %4x%5")
                   .arg(r.id)
                   .arg(r.bounds.x())
                   .arg(r.bounds.y())
                   .arg(r.bounds.width())
                   .arg(r.bounds.height());
    }
    log_.log(logcat::x11(), LogLevel::Debug,
             QStringLiteral("Displays changed: ") + shown.join(QStringLiteral("; ")));
  }
  notifyChanged();
}

// Copies the cached list; the optional is filled in each case, as there is a root window record to
// fall back on.
std::optional<std::vector<DisplayRecord>> X11Displays::displayRecords() { return monitors(); }

// Fills the list afresh. The mirror sets and usable areas come after it because they work on the
// finished records.
void X11Displays::readMonitors() {
  monitors_.clear();
  valid_ = true;
  // The sources are tried from the best down. A reader that returns false has added no record, so
  // the next one starts with an empty list.
  if ((haveRandr_ && randrMinor_ >= 5 && readRandrMonitors()) || (haveRandr_ && readRandrCrtcs())) {
    findMirrorSets();
  } else {
    DisplayRecord m;
    m.id = 1;
    m.main = true;
    m.bounds = Rect(0, 0, root_.width, root_.height);
    m.pixelsWide = static_cast<std::size_t>(root_.width);
    m.pixelsHigh = static_cast<std::size_t>(root_.height);
    monitors_.push_back(m);
  }
  readUsableAreas();
}

// Sends two requests for each window without waiting, so many windows cost about one round trip
// when the replies are read. The questions keep the order of the windows, which mappedChildren
// needs for its merge.
std::vector<X11Displays::ChildQuestion> X11Displays::askChildren(
    const std::vector<xcb_window_t>& windows) {
  xcb_connection_t* c = connection_.xcb();
  std::vector<ChildQuestion> questions;
  questions.reserve(windows.size());
  for (const xcb_window_t w : windows) {
    questions.push_back({w, xcb_get_window_attributes(c, w), xcb_get_geometry(c, w)});
  }
  return questions;
}

// An unread reply would stay in xcb's queue, so questions nobody will read are discarded by
// sequence number.
void X11Displays::discard(xcb_connection_t* c, const std::vector<ChildQuestion>& questions) {
  for (const ChildQuestion& q : questions) {
    xcb_discard_reply(c, q.attributes.sequence);
    xcb_discard_reply(c, q.geometry.sequence);
  }
}

// Returns the outer rectangles of the visible root children that are not listed clients. It works
// on seenChildren_, so panelCandidates must have run earlier in the same read.
std::vector<Rect> X11Displays::mappedChildren() {
  xcb_connection_t* c = connection_.xcb();
  // The children asked about on the guess that they are those of the last look keep their
  // questions (both lists are sorted); the others are asked about now.
  std::vector<ChildQuestion> guessed =
      std::move(childrenGuessed_).value_or(std::vector<ChildQuestion>{});
  childrenGuessed_.reset();
  std::vector<ChildQuestion> questions, dropped;
  std::vector<xcb_window_t> fresh;
  std::size_t g = 0;
  // With guesses for windows 3, 5 and 8 and children 5, 8 and 9, the question for 3 is dropped,
  // those for 5 and 8 are reused, and only 9 is asked about now.
  for (const xcb_window_t w : seenChildren_) {
    while (g < guessed.size() && guessed[g].window < w) dropped.push_back(guessed[g++]);
    if (g < guessed.size() && guessed[g].window == w) {
      questions.push_back(guessed[g++]);
    } else {
      fresh.push_back(w);
    }
  }
  dropped.insert(dropped.end(), guessed.begin() + static_cast<std::ptrdiff_t>(g), guessed.end());
  discard(c, dropped);
  const std::vector<ChildQuestion> asked = askChildren(fresh);
  questions.insert(questions.end(), asked.begin(), asked.end());
  std::vector<Rect> mapped;
  for (const ChildQuestion& q : questions) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, q.attributes, nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, q.geometry, nullptr);
    // A window destroyed since the question gives no reply and is skipped. Viewable means that the
    // window and its ancestors are all mapped.
    if (attributes && g && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      // X gives the position of the border's outer corner but the size without the border. A width
      // of 1920 with a border of 2 therefore covers 1924 pixels.
      const double border = 2.0 * g->border_width;
      mapped.emplace_back(g->x, g->y, g->width + border, g->height + border);
    }
    std::free(attributes);
    std::free(g);
  }
  return mapped;
}

// The work area comes first in the pair and the current desktop second; readUsableAreas takes them
// in that order.
std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t> X11Displays::askWorkArea() {
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();
  return {X11Properties::request(c, connection_.root(), atoms._NET_WORKAREA,
                                 X11Properties::kTextLimit, XCB_ATOM_CARDINAL),
          X11Properties::request(c, connection_.root(), atoms._NET_CURRENT_DESKTOP, 4,
                                 XCB_ATOM_CARDINAL)};
}

void X11Displays::readUsableAreas() {
  xcb_connection_t* c = connection_.xcb();
  // Sent before the struts are read, so these answers travel while struts() waits for its own.
  const auto workAreaCookies = workAreaAsked_ ? *workAreaAsked_ : askWorkArea();
  workAreaAsked_.reset();
  // Must come before mappedChildren, because this call refreshes the list of children that one
  // goes through.
  const std::vector<Strut> reserved = struts();
  // _NET_WORKAREA holds x, y, width and height for each desktop; the current one counts.
  const std::vector<std::uint32_t> areas =
      X11Properties::cardinals(X11Properties::take(c, workAreaCookies.first));
  const std::size_t desktop =
      X11Properties::cardinal(X11Properties::take(c, workAreaCookies.second)).value_or(0);
  std::optional<Rect> workArea;
  // Eight values describe two desktops, so desktop 1 starts at index 4. Desktop 2 would lie past
  // the end and leaves the work area unset, as does a missing or cut-off property.
  if (desktop < areas.size() / 4) {
    const std::uint32_t* a = areas.data() + 4 * desktop;
    workArea = Rect(a[0], a[1], a[2], a[3]);
  }
  // A work area smaller than the root is checked against the bars to be seen.
  std::vector<Rect> panels;
  // Kept for sendAhead, which asks about the children early only if the last read needed them.
  workAreaReduced_ = workArea && !(*workArea == Rect(0, 0, root_.width, root_.height));
  if (workAreaReduced_) {
    panels = mappedChildren();
  } else if (childrenGuessed_) {
    // With a full work area no panels are looked at, so the questions sent on a guess are given
    // up.
    discard(c, *std::exchange(childrenGuessed_, std::nullopt));
  }
  std::vector<Rect> bounds;
  for (const DisplayRecord& m : monitors_) bounds.push_back(m.bounds);
  // The results are matched to the monitors by index, so the bounds are passed in the order of
  // monitors_.
  const std::vector<Rect> usable = UsableAreas::compute(bounds, root_, reserved, workArea, panels);
  for (std::size_t i = 0; i < monitors_.size(); ++i) monitors_[i].usableArea = usable[i];
}

// Monitors with equal bounds form a set, and all but its leader point to the leader. If 70 and 71
// share a geometry and 71 is primary, 70 gets mirrorOf 71 and 71 gets 0, which means that it
// mirrors nothing.
void X11Displays::findMirrorSets() {
  for (DisplayRecord& m : monitors_) {
    // The set's leader: the server's primary monitor among those with this geometry,
    // else the first of them in RandR order.
    const DisplayRecord* leader = nullptr;
    for (const DisplayRecord& other : monitors_) {
      if (other.bounds != m.bounds) continue;
      if (!leader || (other.main && !leader->main)) leader = &other;
    }
    m.mirrorOf = (leader && leader->id != m.id) ? leader->id : 0;
  }
}

bool X11Displays::readRandrMonitors() {
  xcb_connection_t* c = connection_.xcb();
  xcb_randr_get_monitors_cookie_t cookie{};
  if (monitorsAsked_) {
    cookie.sequence = *monitorsAsked_;  // asked ahead
    monitorsAsked_.reset();
  } else {
    // The last argument asks for active monitors only.
    cookie = xcb_randr_get_monitors(c, connection_.root(), 1);
  }
  xcb_randr_get_monitors_reply_t* reply = xcb_randr_get_monitors_reply(c, cookie, nullptr);
  if (!reply) return false;
  std::vector<std::pair<std::size_t, std::uint32_t>> outputs;
  for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply);
       it.rem; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* info = it.data;
    if (info->width == 0 || info->height == 0) continue;
    DisplayRecord m;
    // The id is the atom of the monitor's name, not the id of a CRTC or output.
    m.id = info->name;
    m.main = info->primary != 0;
    m.bounds = Rect(info->x, info->y, info->width, info->height);
    m.pixelsWide = info->width;
    m.pixelsHigh = info->height;
    // Zero is no valid atom, and mirrorOf uses it for "no mirror", so it cannot serve as an id.
    if (m.id == 0) continue;
    if (info->nOutput > 0) {
      // The size before the push is the index this monitor is about to get. Only the first output
      // is asked for its EDID, even if the monitor spans several.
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
  // The "current" request returns what the server already knows, without the slow probing of
  // outputs that the plain one can cause.
  xcb_randr_get_screen_resources_current_reply_t* resources =
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, connection_.root()), nullptr);
  if (!resources) return false;
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources);
  const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources);
  // All CRTC questions go out before the first answer is read, so their number hardly adds to the
  // waiting.
  std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
  for (int i = 0; i < count; ++i) {
    cookies.push_back(xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp));
  }
  xcb_randr_get_output_primary_reply_t* primary = xcb_randr_get_output_primary_reply(
      c, xcb_randr_get_output_primary(c, connection_.root()), nullptr);
  // With no answer this is 0, which is no output's id, so no display is marked as main.
  const xcb_randr_output_t primaryOutput = primary ? primary->output : 0;
  std::free(primary);
  std::vector<std::pair<std::size_t, std::uint32_t>> outputs;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_randr_get_crtc_info_reply_t* info = xcb_randr_get_crtc_info_reply(c, cookies[i], nullptr);
    if (!info) continue;
    // A CRTC that is switched off has no mode and shows nothing.
    if (info->mode != 0 && info->width > 0 && info->height > 0) {
      DisplayRecord m;
      m.id = crtcs[i];
      m.bounds = Rect(info->x, info->y, info->width, info->height);
      m.pixelsWide = info->width;
      m.pixelsHigh = info->height;
      const int n = xcb_randr_get_crtc_info_outputs_length(info);
      const xcb_randr_output_t* outs = xcb_randr_get_crtc_info_outputs(info);
      // One CRTC can drive several outputs with the same picture; it is the main display if one of
      // them is the primary output.
      for (int k = 0; k < n; ++k) m.main = m.main || outs[k] == primaryOutput;
      if (n > 0) outputs.emplace_back(monitors_.size(), outs[0]);
      monitors_.push_back(m);
    }
    std::free(info);
  }
  // crtcs points into this reply, so it can be freed only after the loop that reads the ids.
  std::free(resources);
  readEdid(outputs);
  return !monitors_.empty();
}

// Returns just the sequence number, which is enough to rebuild the cookie or discard the reply.
// The length counts units of four bytes, so 128 / 4 = 32 asks for 128 bytes.
unsigned X11Displays::askEdid(std::uint32_t output) {
  // The first 16 bytes name the maker, the product and the serial number.
  return xcb_randr_get_output_property(connection_.xcb(), output, connection_.atoms().EDID,
                                       XCB_ATOM_ANY, 0, 128 / 4, 0, 0)
      .sequence;
}

// Takes pairs of an index into monitors_ and an output. A display whose EDID is missing or
// malformed stays in the list without vendor, unit and serial from here.
void X11Displays::readEdid(const std::vector<std::pair<std::size_t, std::uint32_t>>& outputs) {
  xcb_connection_t* c = connection_.xcb();
  const xcb_atom_t edid = connection_.atoms().EDID;
  if (edid == XCB_ATOM_NONE) return;
  std::vector<xcb_randr_get_output_property_cookie_t> cookies;
  // Remembered so that sendAhead can ask for the same outputs before the next read.
  lastOutputs_.clear();
  for (const auto& [index, output] : outputs) {
    lastOutputs_.push_back(output);
    // Taking the entry out of the map ensures that a reply is read once; an output listed twice is
    // simply asked again. What remains in the map was a wrong guess and is discarded below.
    const auto guessed = edidsGuessed_.extract(output);
    cookies.push_back({guessed ? guessed.mapped() : askEdid(output)});
  }
  for (const auto& [output, sequence] : edidsGuessed_) xcb_discard_reply(c, sequence);
  edidsGuessed_.clear();
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_randr_get_output_property_reply_t* reply =
        xcb_randr_get_output_property_reply(c, cookies[i], nullptr);
    if (!reply) continue;
    const int length = xcb_randr_get_output_property_data_length(reply);
    const std::uint8_t* data = xcb_randr_get_output_property_data(reply);
    // The EDID header is 00 FF FF FF FF FF FF 00; then manufacturer, product, serial.
    static const std::uint8_t header[8] = {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    // The length is checked first, so that the header and the bytes up to index 15 are there to
    // read.
    if (reply->format == 8 && length >= 16 && std::equal(header, header + 8, data)) {
      DisplayRecord& m = monitors_[outputs[i].first];
      // The maker is stored high byte first and the rest low byte first: 12 34 gives vendor
      // 0x1234, while 34 12 gives unit 0x1234.
      m.vendor = (std::uint32_t{data[8]} << 8) | data[9];
      m.unit = std::uint32_t{data[10]} | (std::uint32_t{data[11]} << 8);
      m.serial = std::uint32_t{data[12]} | (std::uint32_t{data[13]} << 8) |
                 (std::uint32_t{data[14]} << 16) | (std::uint32_t{data[15]} << 24);
    }
    std::free(reply);
  }
}

// Does nothing while the cached list is valid, since a query would not read the answers. Whatever
// no read has picked up by the next turn of the loop is dropped, so old answers do not pass for
// new ones.
void X11Displays::askAhead() {
  if (valid_) return;
  sendAhead();
  if (dropScheduled_) return;
  dropScheduled_ = true;
  QTimer::singleShot(0, &connection_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock()) return;
    dropScheduled_ = false;
    dropAskedAhead();
  });
}

// Each group is asked only if it is not already pending, so a repeated call neither sends it twice
// nor loses a cookie.
void X11Displays::sendAhead() {
  // A read asks for the monitors and looks for panels: those questions go now, and their
  // answers are on their way while the work that reads them gets there.
  xcb_connection_t* c = connection_.xcb();
  if (haveRandr_ && randrMinor_ >= 5 && !monitorsAsked_) {
    monitorsAsked_ = xcb_randr_get_monitors(c, connection_.root(), 1).sequence;
  }
  if (!panelsAsked_) {
    panelsAsked_ = {
        X11Properties::request(c, connection_.root(), connection_.atoms()._NET_CLIENT_LIST,
                               64 * 1024, XCB_ATOM_WINDOW),
        xcb_query_tree(c, connection_.root())};
  }
  if (!strutsGuessed_ && !lastPanels_.empty()) {
    // The guess is that the clients are those of the last look; strutQuestionsFor sorts out the
    // differences.
    strutsGuessed_ = askStruts(lastPanels_);
  }
  if (!valid_ && edidsGuessed_.empty() && connection_.atoms().EDID != XCB_ATOM_NONE) {
    for (std::uint32_t output : lastOutputs_) edidsGuessed_.emplace(output, askEdid(output));
  }
  if (!valid_ && !workAreaAsked_) workAreaAsked_ = askWorkArea();
  if (!valid_ && workAreaReduced_ && !childrenGuessed_)
    childrenGuessed_ = askChildren(seenChildren_);
  // xcb buffers requests, so without the flush they might leave only when a reply is awaited, and
  // nothing would be gained.
  xcb_flush(c);
}

// Discards the replies before the members are reset, because the sequence numbers would be lost
// with them.
void X11Displays::dropAskedAhead() {
  xcb_connection_t* c = connection_.xcb();
  if (monitorsAsked_) xcb_discard_reply(c, *monitorsAsked_);
  if (panelsAsked_) {
    xcb_discard_reply(c, panelsAsked_->first.sequence);
    xcb_discard_reply(c, panelsAsked_->second.sequence);
  }
  if (strutsGuessed_) discard(c, *strutsGuessed_);
  if (childrenGuessed_) discard(c, *childrenGuessed_);
  childrenGuessed_.reset();
  for (const auto& [output, sequence] : edidsGuessed_) xcb_discard_reply(c, sequence);
  edidsGuessed_.clear();
  if (workAreaAsked_) {
    xcb_discard_reply(c, workAreaAsked_->first.sequence);
    xcb_discard_reply(c, workAreaAsked_->second.sequence);
  }
  workAreaAsked_.reset();
  monitorsAsked_.reset();
  panelsAsked_.reset();
  strutsGuessed_.reset();
}

void X11Displays::discard(xcb_connection_t* c, const std::vector<StrutQuestion>& questions) {
  for (const StrutQuestion& q : questions) {
    xcb_discard_reply(c, q.partial.sequence);
    xcb_discard_reply(c, q.full.sequence);
  }
}

// Chooses the windows whose struts must be asked for now, and updates keptStruts_ and
// seenChildren_ on the way. Watched children whose struts are up to date are left out of the asked
// list; struts() adds their stored values.
X11Displays::Candidates X11Displays::panelCandidates() {
  xcb_connection_t* c = connection_.xcb();
  // The managed clients and the root's own children (docks are often unmanaged).
  const auto cookies = panelsAsked_
                           ? *panelsAsked_
                           : std::pair{X11Properties::request(c, connection_.root(),
                                                              connection_.atoms()._NET_CLIENT_LIST,
                                                              64 * 1024, XCB_ATOM_WINDOW),
                                       xcb_query_tree(c, connection_.root())};
  panelsAsked_.reset();
  Candidates candidates;
  for (std::uint32_t w : X11Properties::cardinals(X11Properties::take(c, cookies.first))) {
    candidates.clients.push_back(w);
  }
  // The merge and the set operations below need sorted lists without duplicates. The limit is
  // applied afterwards, so it keeps the lowest window ids.
  std::sort(candidates.clients.begin(), candidates.clients.end());
  candidates.clients.erase(std::unique(candidates.clients.begin(), candidates.clients.end()),
                           candidates.clients.end());
  if (candidates.clients.size() > kMaxPanelCandidates)
    candidates.clients.resize(kMaxPanelCandidates);
  std::vector<xcb_window_t> children;
  // Without a reply the list of children stays empty, and the loop below then ends all watches.
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, cookies.second, nullptr)) {
    const xcb_window_t* listed = xcb_query_tree_children(tree);
    children.assign(listed, listed + xcb_query_tree_children_length(tree));
    std::free(tree);
    std::sort(children.begin(), children.end());
    // A client that is a root child (a manager that does not reparent) is asked as a client.
    std::vector<xcb_window_t> others;
    // Children 2, 5 and 9 with clients 5 and 7 leave 2 and 9.
    std::set_difference(children.begin(), children.end(), candidates.clients.begin(),
                        candidates.clients.end(), std::back_inserter(others));
    children = std::move(others);
    if (children.size() > kMaxPanelCandidates) children.resize(kMaxPanelCandidates);
  }
  // Children that left the root are no longer watched here. One that was there at the last
  // look too is watched from now on, before its struts are asked for, so that no change
  // after the answer goes unnoticed; one that just came is only asked about: menus and
  // tooltips come and go between presses, and watching each of them would cost a request
  // to start and one to stop.
  for (auto it = keptStruts_.begin(); it != keptStruts_.end();) {
    if (std::binary_search(children.begin(), children.end(), it->first)) {
      ++it;
      continue;
    }
    // A zero mask withdraws only this part's selection; what the other watcher selected on the
    // window stays.
    connection_.selectEvents(it->first, X11Connection::Watcher::Displays, 0);
    it = keptStruts_.erase(it);
  }
  candidates.asked = candidates.clients;
  for (xcb_window_t w : children) {
    const auto kept = keptStruts_.find(w);
    // A child is only asked about at its first look, watched and asked at the second, and skipped
    // from the third on until a strut notice marks it stale.
    if (kept != keptStruts_.end() && !kept->second.stale) continue;
    if (kept == keptStruts_.end() &&
        std::binary_search(seenChildren_.begin(), seenChildren_.end(), w)) {
      connection_.selectEvents(w, X11Connection::Watcher::Displays, XCB_EVENT_MASK_PROPERTY_CHANGE);
      keptStruts_[w].stale = true;  // watched from now on; read below
    }
    candidates.asked.push_back(w);
  }
  // Replaced only after the loop, which compares with the children of the previous look.
  seenChildren_ = std::move(children);
  std::sort(candidates.asked.begin(), candidates.asked.end());
  return candidates;
}

// Matches the questions sent ahead with the windows that really need asking. The guess was made
// from lastPanels_, which changes only here, so guessed and guessedWindows run in parallel.
std::vector<X11Displays::StrutQuestion> X11Displays::strutQuestionsFor(
    const Candidates& candidates) {
  const std::vector<xcb_window_t>& windows = candidates.asked;
  std::vector<StrutQuestion> guessed;
  std::vector<xcb_window_t> guessedWindows = std::exchange(lastPanels_, candidates.clients);
  if (strutsGuessed_) guessed = std::move(*std::exchange(strutsGuessed_, std::nullopt));
  // Without a guess there is nothing to match. Were the windows kept, the merge would index into
  // an empty list of questions.
  if (guessed.empty()) guessedWindows.clear();
  // Both lists are sorted: the answers about windows still there are kept, the others
  // dropped, and only windows new since the guess are asked about now.
  std::vector<StrutQuestion> questions, dropped;
  std::vector<xcb_window_t> fresh;
  std::size_t g = 0;
  for (const xcb_window_t w : windows) {
    while (g < guessedWindows.size() && guessedWindows[g] < w) dropped.push_back(guessed[g++]);
    if (g < guessedWindows.size() && guessedWindows[g] == w) {
      questions.push_back(guessed[g++]);
    } else {
      fresh.push_back(w);
    }
  }
  // Guesses beyond the last wanted window are dropped too: with guesses for 4, 6 and 9 and windows
  // 6 and 7, the loop drops 4, and 9 goes here.
  dropped.insert(dropped.end(), guessed.begin() + static_cast<std::ptrdiff_t>(g), guessed.end());
  discard(connection_.xcb(), dropped);
  const std::vector<StrutQuestion> asked = askStruts(fresh);
  questions.insert(questions.end(), asked.begin(), asked.end());
  return questions;
}

// Each question records the window's notice count at the time of sending, or 0 for a window that
// is not watched. The limits of 48 and 16 match the 12 and 4 four-byte values of the two
// properties.
std::vector<X11Displays::StrutQuestion> X11Displays::askStruts(
    const std::vector<xcb_window_t>& windows) {
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();
  std::vector<StrutQuestion> questions;
  questions.reserve(windows.size());
  for (xcb_window_t w : windows) {
    const auto kept = keptStruts_.find(w);
    questions.push_back(
        {w, X11Properties::request(c, w, atoms._NET_WM_STRUT_PARTIAL, 48, XCB_ATOM_CARDINAL),
         X11Properties::request(c, w, atoms._NET_WM_STRUT, 16, XCB_ATOM_CARDINAL),
         kept != keptStruts_.end() ? kept->second.notices : 0u});
  }
  return questions;
}

std::vector<X11Displays::Strut> X11Displays::struts() {
  xcb_connection_t* c = connection_.xcb();
  const std::vector<StrutQuestion> questions = strutQuestionsFor(panelCandidates());
  std::vector<Strut> result;
  for (const StrutQuestion& q : questions) {
    const std::optional<Strut> strut =
        UsableAreas::strutFrom(X11Properties::cardinals(X11Properties::take(c, q.partial)),
                               X11Properties::cardinals(X11Properties::take(c, q.full)), root_);
    // An answer for a watched window is stored even if it is "no strut", so the window need not be
    // asked again. Its strut joins the result only in the loop below, which keeps it from counting
    // twice.
    if (const auto kept = keptStruts_.find(q.window); kept != keptStruts_.end()) {
      kept->second.strut = strut;
      // If a question was sent at count 2 and a notice has since made it 3, the answer may be the
      // old value, so the window stays stale for the next look.
      kept->second.stale = kept->second.notices != q.notices;
    } else if (strut) {
      result.push_back(*strut);
    }
  }
  for (const auto& [window, kept] : keptStruts_) {
    if (kept.strut) result.push_back(*kept.strut);
  }
  return result;
}

// Gives the height reserved at the top of the display, or 0 for an unknown id. The struts are
// looked up anew on each call, even when the list of monitors comes from the cache.
double X11Displays::menuBarHeight(DisplayId display) {
  const std::vector<DisplayRecord>& all = monitors();
  const auto m = std::ranges::find(all, display, &DisplayRecord::id);
  if (m == all.end()) return 0;
  // The panels' struts alone, as always: the work area's share is in the usable area.
  return UsableAreas::reservedBy(m->bounds, root_, struts()).top;
}

}  // namespace platform::x11
