#pragma once

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/DisplayService.h"
#include "platform/x11/UsableAreas.h"

namespace platform {
class LogSink;
}

namespace platform::x11 {

class X11Connection;

// Displays from RandR 1.5 monitors (else the CRTCs in use, else the root window). A
// display's identifier is its monitor's name atom (a CRTC's id, 1 for the root), stable for
// the life of the server. Monitors with identical geometry form a mirror set, led by the
// server's primary monitor, else by the first of the set.
//
// The list is read once per turn of the main loop, and again when RandR reports a change
// or the root is reconfigured (the server announces new monitors that way). Whenever a
// read differs from the list last announced, the subscribers hear of it once, on the loop.
// Each read also gives every monitor its usable area (UsableAreas: the panels' struts, and
// the manager's work area where a bar to be seen explains it); a change of the usable areas
// alone is no change of the displays.
class X11Displays : public DisplayService {
 public:
  X11Displays(X11Connection& connection, LogSink& log);
  ~X11Displays() override;

  std::optional<std::vector<DisplayRecord>> displayRecords() override;
  double menuBarHeight(DisplayId display) override;

  // The monitors in RandR order (read once per turn of the loop).
  const std::vector<DisplayRecord>& monitors();
  // Forgets the list read; the next query reads the server again.
  void invalidate() { valid_ = false; }
  // Unless this turn's list is read already, sends (unflushed) the questions the next read
  // asks first: the monitors, the panel candidates, the work area, and the struts of the
  // last read's panels. The next read takes their answers; those still unread when the loop
  // has run what is posted by now are dropped.
  void askAhead();

 private:
  using Strut = UsableAreas::Strut;
  struct StrutQuestion {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_get_property_cookie_t partial, full;
    unsigned notices = 0;  // of a kept child: its strut notices when this was asked
  };
  // The windows whose struts count: the managed clients, asked about on every read, and the
  // root's other children (the manager's frames, docks of their own, menus), whose struts are
  // kept between reads.
  struct Candidates {
    std::vector<xcb_window_t> clients;  // sorted
    std::vector<xcb_window_t> asked;    // sorted: the clients and the children not kept
  };
  // A root child's strut as last read (none: it has none). Each such child is watched for
  // property notices; one about its strut makes the entry stale, to be read again. An answer
  // makes it fresh only if no notice came after the question.
  struct KeptStrut {
    std::optional<Strut> strut;
    bool stale = false;
    unsigned notices = 0;
  };
  void readMonitors();
  // Sets each monitor's usable area from the panels' struts and the work area.
  void readUsableAreas();
  // The outer rectangles of the root's children at the last look (no clients) that are
  // mapped: the bars a work area's reductions may be for.
  std::vector<Rect> mappedChildren();
  struct ChildQuestion {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<ChildQuestion> askChildren(const std::vector<xcb_window_t>& windows);
  static void discard(xcb_connection_t* c, const std::vector<ChildQuestion>& questions);
  // The questions of the work area: _NET_WORKAREA and _NET_CURRENT_DESKTOP of the root.
  std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t> askWorkArea();
  // Sends the questions a read asks first (askAhead).
  void sendAhead();
  // Whether two lists hold the same displays, whatever their usable areas.
  static bool sameDisplays(const std::vector<DisplayRecord>& a,
                           const std::vector<DisplayRecord>& b);
  bool readRandrMonitors();
  bool readRandrCrtcs();
  unsigned askEdid(std::uint32_t output);  // the request's sequence number
  void readEdid(const std::vector<std::pair<std::size_t, std::uint32_t>>& outputs);
  void findMirrorSets();
  void scheduleAnnouncement();
  // The managed clients and the root's own children, for the panels' struts; starts
  // watching children that were there at the last look too, and stops watching those gone
  // from the root.
  Candidates panelCandidates();
  std::vector<StrutQuestion> askStruts(const std::vector<xcb_window_t>& windows);
  // The questions about the struts of the candidates asked about: those asked on a guess
  // for the windows among them, new ones for the rest.
  std::vector<StrutQuestion> strutQuestionsFor(const Candidates& candidates);
  static void discard(xcb_connection_t* c, const std::vector<StrutQuestion>& questions);
  // The struts of the panel candidates.
  std::vector<Strut> struts();
  void dropAskedAhead();
  void announceIfChanged();

  X11Connection& connection_;
  LogSink& log_;
  int listener_ = 0;
  bool haveRandr_ = false;
  int randrMinor_ = 0;
  std::uint8_t randrEventBase_ = 0;
  bool valid_ = false;
  bool announcementScheduled_ = false;
  std::vector<DisplayRecord> monitors_;
  std::vector<DisplayRecord> announced_;
  // Questions sent ahead (askAhead), answered when first needed: the monitors (the
  // request's sequence number), and the windows that may be panels.
  std::optional<unsigned> monitorsAsked_;
  std::optional<std::pair<xcb_get_property_cookie_t, xcb_query_tree_cookie_t>> panelsAsked_;
  std::optional<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> workAreaAsked_;
  bool dropScheduled_ = false;
  // Whether the last read's work area was smaller than the root: the next read asks at once
  // about the root's children of the last look, on the guess that they are still there.
  bool workAreaReduced_ = false;
  std::optional<std::vector<ChildQuestion>> childrenGuessed_;
  // The root's size, as the server last announced it.
  Size root_;
  std::map<xcb_window_t, KeptStrut> keptStruts_;
  std::vector<xcb_window_t> seenChildren_;  // sorted: the root's other children at the last look
  // The managed clients of the last read: askAhead asks for their struts at once, on the
  // guess that they are still the clients (they rarely change), saving a round trip.
  std::vector<xcb_window_t> lastPanels_;
  // Likewise the outputs whose EDID the last read of the monitors asked for.
  std::vector<std::uint32_t> lastOutputs_;
  std::map<std::uint32_t, unsigned> edidsGuessed_;  // output → the request's sequence
  std::optional<std::vector<StrutQuestion>> strutsGuessed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::x11
