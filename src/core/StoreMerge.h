#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/WindowStateList.h"
#include "core/WindowStateRecord.h"

// Joins the lists of a store file that another program wrote with this session's changes
// that the file does not have yet, so that neither side's states are lost.
//
// Policy: the other program's file is the base, and the session's changes are made to it
// again, in order. An added state is appended to its list. A removed state takes out the
// first state of its list that is equal to it as it was removed; when the file no longer
// has it, nothing goes. An edited state takes the place of the first state of its list
// equal to it as it was before the edit; when the file no longer has that (the other side
// changed or removed it too), the edited state is appended, so both versions stay. A
// restore of the defaults replaces the "defaults" list. A replacement of every list
// cannot be joined: the store keeps the other file aside instead (see Model).
//
// Every state the file holds unchanged keeps the session's object for it (with its
// pictures and its registered shortcut), so that popovers and hot keys go on working.
class StoreMerge {
 public:
  struct Change {
    enum class Kind { Add, Remove, Edit, RestoreDefaults, ReplaceAll };
    Kind kind = Kind::Add;
    std::uint64_t number = 0;            // increasing in the session
    QString key;                         // the list it was made in
    std::shared_ptr<WindowState> state;  // Add, Edit, Remove: the state
    WindowStateRecord before;            // Edit: the state before it; Remove: as removed
    WindowStateListPtr list;             // RestoreDefaults: the new "defaults" list
  };
  struct Result {
    WindowStateDictionary states;
    // The session's states that are in no list of the result: the file changed or dropped
    // them. An edit of one brings it back (Model).
    std::vector<std::weak_ptr<WindowState>> orphans;
  };

  // `current`: the lists in use; `theirs`: the file's, with states of their own.
  static Result merge(const WindowStateDictionary& current, const WindowStateDictionary& theirs,
                      const std::vector<Change>& changes);
  static bool replacesAll(const std::vector<Change>& changes);
};
