#pragma once

#include <QMap>
#include <QString>
#include <memory>
#include <vector>

class WindowState;

using WindowStateList = std::vector<std::shared_ptr<WindowState>>;
using WindowStateListPtr = std::shared_ptr<WindowStateList>;
// List key ("defaults", "globals" or an application's bundle identifier) to its list.
using WindowStateDictionary = QMap<QString, WindowStateListPtr>;
