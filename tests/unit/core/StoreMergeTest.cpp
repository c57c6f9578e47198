/*
 * Checks how a three-way join of window state lists comes out, comparing names in one test and
 * object identity in the other. A Session starts from "A", "B", "C", and its helpers alter the
 * live list while logging a matching change. The merge then receives the altered lists, a
 * separately built dictionary standing for the other side's file, and that log in the order it was
 * made. The log has to agree with the lists, so tests go through the helpers or update both by
 * hand.
 */
#include "core/StoreMerge.h"

#include <gtest/gtest.h>

#include "core/WindowState.h"

namespace {

using Kind = StoreMerge::Change::Kind;

std::shared_ptr<WindowState> named(const QString& name) {
  auto s = WindowState::windowStateIsDefault(false, true);
  s->setWindowStateName(name);
  return s;
}

// Each call builds new objects, so two dictionaries with equal names share no pointers and can be
// matched by content alone.
WindowStateDictionary globals(const QStringList& names) {
  auto list = std::make_shared<WindowStateList>();
  for (const QString& name : names) list->push_back(named(name));
  return {{QStringLiteral("globals"), list}};
}

// A missing key gives an empty list, the same as a key whose list is empty.
QStringList namesIn(const WindowStateDictionary& states, const QString& key = "globals") {
  QStringList out;
  if (const WindowStateListPtr list = states.value(key)) {
    for (const auto& s : *list) out << s->windowStateName();
  }
  return out;
}

// The session's lists, and the changes that made them from "A", "B", "C".
struct Session {
  WindowStateDictionary states = globals({"A", "B", "C"});
  std::vector<StoreMerge::Change> changes;
  std::shared_ptr<WindowState> at(int i) { return states.value("globals")->at(i); }
  void add(const QString& name) {
    auto s = named(name);
    states.value("globals")->push_back(s);
    changes.push_back({Kind::Add, 0, "globals", s, {}, {}});
  }
  // The list's elements shift during the erase, so pass a pointer held outside the list, such as
  // the copy at() returns.
  void remove(const std::shared_ptr<WindowState>& s) {
    changes.push_back({Kind::Remove, 0, "globals", s, s->record(), {}});
    std::erase(*states.value("globals"), s);
  }
  void rename(const std::shared_ptr<WindowState>& s, const QString& name) {
    // The record is taken before the renaming, because the old content is what their file can
    // still hold: for "B" to "B2" the change carries "B".
    changes.push_back({Kind::Edit, 0, "globals", s, s->record(), {}});
    s->setWindowStateName(name);
  }
};

// The policy, case by case: their file is the base, the session's changes are made to it
// again, and a state both sides changed stays in both versions.
TEST(StoreMerge, TheSessionsChangesAreMadeAgainToTheirFile) {
  struct Case {
    const char* name;
    std::function<void(Session&)> changes;
    QStringList theirs;
    QStringList expected;
  } cases[] = {
      {"nothing changed here", [](Session&) {}, {"C", "A", "T"}, {"C", "A", "T"}},
      {"an addition", [](Session& s) { s.add("N"); }, {"A", "T"}, {"A", "T", "N"}},
      {"an edit, in place",
       [](Session& s) { s.rename(s.at(1), "B2"); },
       {"A", "B", "C"},
       {"A", "B2", "C"}},
      {"an edit of a state they changed",
       [](Session& s) { s.rename(s.at(1), "B2"); },
       {"A", "Bt", "C"},
       {"A", "Bt", "C", "B2"}},
      {"an edit of a state they removed",
       [](Session& s) { s.rename(s.at(1), "B2"); },
       {"A", "C"},
       {"A", "C", "B2"}},
      {"a removal", [](Session& s) { s.remove(s.at(1)); }, {"A", "B", "C", "T"}, {"A", "C", "T"}},
      {"a removal of a state they changed",
       [](Session& s) { s.remove(s.at(1)); },
       {"A", "Bt", "C"},
       {"A", "Bt", "C"}},
      {"a removal takes one of two equal states",
       [](Session& s) { s.remove(s.at(1)); },
       {"B", "B"},
       {"B"}},
      {"added, edited and removed in the session",
       [](Session& s) {
         // "N" lands at index 3, after "A", "B" and "C". Its addition, edit and removal cancel
         // out, leaving their "T" alone.
         s.add("N");
         s.rename(s.at(3), "N2");
         s.remove(s.at(3));
       },
       {"T"},
       {"T"}},
      {"edited twice",
       [](Session& s) {
         // The first change records "A" and the second "A2". Their file holds just "A", yet the
         // result is "A3" in its place, not an extra entry.
         s.rename(s.at(0), "A2");
         s.rename(s.at(0), "A3");
       },
       {"A", "T"},
       {"A3", "T"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    c.changes(session);
    const StoreMerge::Result result =
        StoreMerge::merge(session.states, globals(c.theirs), session.changes);
    EXPECT_EQ(namesIn(result.states), c.expected);
  }
}

// Unchanged states keep the session's objects, matched in order; the session's objects
// that are in no list come back as orphans. A restore of the defaults replaces their list.
TEST(StoreMerge, UnchangedStatesKeepTheirObjects) {
  Session session;
  session.states.insert("defaults",
                        std::make_shared<WindowStateList>(WindowStateList{named("Old default")}));
  // Copying the list keeps the pointers in the order A, B, C for the identity checks, and keeps
  // "B" alive so that its orphan entry can still be locked.
  const WindowStateList mine = *session.states.value("globals");
  auto restored = std::make_shared<WindowStateList>(WindowStateList{named("Restored")});
  // A restore concerns a whole list, so the state is null and the new list goes in the last field.
  session.changes.push_back({Kind::RestoreDefaults, 0, "defaults", nullptr, {}, restored});
  session.states.insert("defaults", restored);
  WindowStateDictionary theirs = globals({"C", "A", "A", "T"});
  theirs.insert("defaults",
                std::make_shared<WindowStateList>(WindowStateList{named("Their default")}));
  const StoreMerge::Result result = StoreMerge::merge(session.states, theirs, session.changes);
  const WindowStateList& merged = *result.states.value("globals");
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0], mine[2]);
  EXPECT_EQ(merged[1], mine[0]);
  EXPECT_NE(merged[2], mine[0]);  // their second "A" is their own
  EXPECT_EQ(namesIn(result.states, "defaults"), QStringList{"Restored"});
  EXPECT_EQ(result.states.value("defaults")->front(), restored->front());
  // "Old default" is not counted: the insert above had already taken it out of the session's lists
  // before the merge.
  ASSERT_EQ(result.orphans.size(), 1u);
  EXPECT_EQ(result.orphans[0].lock(), mine[1]);  // "B": their file dropped it
}

}  // namespace
