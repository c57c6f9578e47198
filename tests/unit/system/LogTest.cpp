/*
 * Checks that Qt's category filter rules decide which Log calls reach the desktop's log, by module
 * and by level.
 */
#include <gtest/gtest.h>
#include <QLoggingCategory>

#include "platform/sim/SimDesktop.h"
#include "system/Log.h"

namespace {

using platform::LogLevel;
using platform::sim::SimDesktop;

// The logging rules switch a module's lines off by level, and leave the other modules alone.
TEST(Log, LoggingRulesFilterByModuleAndLevel) {
  SimDesktop desktop;
  // Rules are global to the process, so they are cleared again below; otherwise they would affect
  // later tests.
  QLoggingCategory::setFilterRules(
      QStringLiteral("paneward.store.info=false\n"
                     "paneward.usage.debug=false"));
  Log::info(logcat::store(), QStringLiteral("store info"));
  Log::error(logcat::store(), QStringLiteral("store error"));
  Log::debug(logcat::usage(), QStringLiteral("usage debug"));
  Log::info(logcat::hotKeys(), QStringLiteral("hot-key info"));
  QLoggingCategory::setFilterRules(QString());
  Log::info(logcat::store(), QStringLiteral("store info again"));

  // "store info" and "usage debug" are missing, while the repeated store line appears because the
  // rules were gone by then.
  EXPECT_EQ(desktop.simLog().lines(),
            QStringList({"store error", "hot-key info", "store info again"}));
  EXPECT_EQ(desktop.simLog().lines(LogLevel::Error), QStringList({"store error"}));
}

}  // namespace
