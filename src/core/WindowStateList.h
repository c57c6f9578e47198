#pragma once

#include <QMap>
#include <QString>
#include <memory>
#include <vector>

class WindowState;

using WindowStateList = std::vector<std::shared_ptr<WindowState>>;
using WindowStateListPtr = std::shared_ptr<WindowStateList>;
// A list as the store hands it out: readable, not changeable.
using WindowStateListView = std::shared_ptr<const WindowStateList>;
// List key ("defaults", "globals" or an application's bundle identifier) to its list.
using WindowStateDictionary = QMap<QString, WindowStateListPtr>;
// The store's lists as it hands them out.
using WindowStateViews = QMap<QString, WindowStateListView>;
