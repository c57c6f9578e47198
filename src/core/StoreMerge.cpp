/*
 * Copies the file's lists, replays the session's changes on the copies, then swaps in the
 * session's objects for file states with equal records, and last collects the session states that
 * found no place. Two pointer sets carry this through the steps: one holds the file's objects
 * still in the result, the other the session's objects already in it. The replay must come first,
 * since the matching may only use session objects that it has not placed.
 */
#include "core/StoreMerge.h"

#include <QHash>
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "core/WindowState.h"

namespace {

// The result depends on the order of the calls, so a 10 by 20 size and a 20 by 10 one normally
// hash apart.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashOf(const Rect& r) {
  std::size_t h = 0;
  for (const double v : {r.x(), r.y(), r.width(), r.height()}) h = mix(h, std::hash<double>{}(v));
  return h;
}

// Equal records must hash alike, or the matching in merge misses them; a field left out would only
// cost more comparisons.
std::size_t hashOf(const WindowStateRecord& record) {
  const WindowStateFields& f = record.fields;
  std::size_t h = qHash(f.windowStateName);
  h = mix(h, qHash(f.appBundleId));
  h = mix(h, qHash(f.appName));
  h = mix(h, hashOf(f.originalWindowRect));
  h = mix(h, hashOf(f.originalQuartzDisplayBounds));
  h = mix(h, std::hash<double>{}(f.windowScale.width));
  h = mix(h, std::hash<double>{}(f.windowScale.height));
  h = mix(h, (f.prefersDisplay ? 1u : 0u) | (f.isGlobal ? 2u : 0u) | (f.isDefault ? 4u : 0u) |
                 (f.centerWindow ? 8u : 0u));
  if (record.keyEvent) {
    h = mix(h, record.keyEvent->keyCode);
    h = mix(h, record.keyEvent->modifierFlags);
    h = mix(h, static_cast<std::size_t>(record.keyEvent->tag));
  }
  return h;
}

using Held = std::unordered_set<const WindowState*>;

}  // namespace

// merge passes over a ReplaceAll without effect, so this has to be asked separately.
bool StoreMerge::replacesAll(const std::vector<Change>& changes) {
  return std::any_of(changes.cbegin(), changes.cend(),
                     [](const Change& c) { return c.kind == Change::Kind::ReplaceAll; });
}

StoreMerge::Result StoreMerge::merge(const WindowStateDictionary& current,
                                     const WindowStateDictionary& theirs,
                                     const std::vector<Change>& changes) {
  Result result;
  // The file's states, as long as no session state has taken their place.
  Held fresh;
  for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
    // A copy, so that the replay leaves the caller's lists as they are; a null list becomes an
    // empty one.
    auto list = it.value() ? std::make_shared<WindowStateList>(*it.value())
                           : std::make_shared<WindowStateList>();
    std::erase(*list, nullptr);
    for (const std::shared_ptr<WindowState>& s : *list) fresh.insert(s.get());
    result.states.insert(it.key(), list);
  }
  auto listOf = [&](const QString& key) -> WindowStateList& {
    WindowStateListPtr& list = result.states[key];
    if (!list) list = std::make_shared<WindowStateList>();
    return *list;
  };
  auto byIdentity = [](WindowStateList& list, const std::shared_ptr<WindowState>& state) {
    return std::find(list.begin(), list.end(), state);
  };
  // Compares by value among the file's own objects only, so a session state already put in is not
  // taken for the file's equal one.
  auto freshEqual = [&](WindowStateList& list, const WindowStateRecord& record) {
    return std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<WindowState>& s) {
      return fresh.count(s.get()) && s->record() == record;
    });
  };

  for (const Change& change : changes) {
    switch (change.kind) {
      case Change::Kind::Add: {
        WindowStateList& list = listOf(change.key);
        if (byIdentity(list, change.state) == list.end()) list.push_back(change.state);
        break;
      }
      case Change::Kind::Remove: {
        // Tested first because listOf would create an empty list for a key the file lacks.
        if (!result.states.contains(change.key)) break;
        WindowStateList& list = listOf(change.key);
        auto at = byIdentity(list, change.state);
        if (at == list.end()) at = freshEqual(list, change.before);
        if (at != list.end()) {
          fresh.erase(at->get());
          list.erase(at);
        }
        break;
      }
      case Change::Kind::Edit: {
        WindowStateList& list = listOf(change.key);
        // An earlier change may have put this object in already. For edits A to B to C of one
        // state, the first replaces the file's A with the object, and the second finds the object
        // here and stops, instead of appending it again.
        if (byIdentity(list, change.state) != list.end()) break;
        const auto at = freshEqual(list, change.before);
        if (at != list.end()) {
          fresh.erase(at->get());
          *at = change.state;
        } else {
          list.push_back(change.state);
        }
        break;
      }
      case Change::Kind::RestoreDefaults: {
        WindowStateList& list = listOf(change.key);
        for (const std::shared_ptr<WindowState>& s : list) fresh.erase(s.get());
        list = change.list ? *change.list : WindowStateList();
        break;
      }
      case Change::Kind::ReplaceAll:
        break;
    }
  }

  // The session's objects for the states the file holds unchanged, matched in order.
  Held placed;
  // Collects what the replay put in, so that the matching below cannot place the same object a
  // second time.
  for (const WindowStateListPtr& list : std::as_const(result.states)) {
    for (const std::shared_ptr<WindowState>& s : *list) {
      if (!fresh.count(s.get())) placed.insert(s.get());
    }
  }
  for (auto it = result.states.begin(); it != result.states.end(); ++it) {
    const WindowStateListPtr mine = current.value(it.key());
    if (!mine || mine->empty()) continue;
    // By the hash of the record; records are compared again only where hashes meet.
    std::unordered_map<std::size_t, std::deque<std::size_t>> candidates;
    candidates.reserve(mine->size());
    // Indexes are queued in list order and each is used once: if the file has two equal records
    // and the session three, the file's take the session's first and second, and the third becomes
    // an orphan.
    for (std::size_t i = 0; i < mine->size(); ++i) {
      const std::shared_ptr<WindowState>& m = mine->at(i);
      if (m && !placed.count(m.get())) candidates[hashOf(m->record())].push_back(i);
    }
    for (std::shared_ptr<WindowState>& s : *it.value()) {
      if (!fresh.count(s.get())) continue;
      const WindowStateRecord record = s->record();
      const auto found = candidates.find(hashOf(record));
      if (found == candidates.end()) continue;
      std::deque<std::size_t>& queue = found->second;
      const auto match = std::find_if(queue.begin(), queue.end(), [&](std::size_t i) {
        return mine->at(i)->record() == record;
      });
      if (match == queue.end()) continue;
      // Must come before the assignment, after which s no longer points to the file's object.
      fresh.erase(s.get());
      s = mine->at(*match);
      placed.insert(s.get());
      queue.erase(match);
    }
  }
  // Goes through the session's lists, not the result's, so states under a key the file lacks are
  // found too.
  for (const WindowStateListPtr& list : current) {
    if (!list) continue;
    for (const std::shared_ptr<WindowState>& m : *list) {
      if (m && !placed.count(m.get())) result.orphans.push_back(m);
    }
  }
  return result;
}
