/*
 * Runs tables of argument lists through ApplyCommand::parse. One table expects a window state name
 * with an optional application, the other expects no result and an error text containing a given
 * fragment. The lists start after the command word, so parse sees only what follows it.
 */
#include "cli/ApplyCommand.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ApplyCommand, ParsesTheNameAndTheApplication) {
  struct Case {
    QStringList args;
    QString name;
    std::optional<QString> application;
  };
  // No --app gives nullopt, while --app with an empty value gives an empty string, and the two
  // must stay distinct. In "--app -- -- x" the first "--" is the value of --app, the second ends
  // the options, and x is the name.
  const std::vector<Case> cases = {
      {{"Full Screen"}, "Full Screen", std::nullopt},
      {{"Editor", "--app", "Writer"}, "Editor", QString("Writer")},
      {{"--app", "Writer", "Editor"}, "Editor", QString("Writer")},
      {{"Editor", "--app", ""}, "Editor", QString("")},
      {{"--", "-Left-"}, "-Left-", std::nullopt},
      {{"--app", "--", "--", "x"}, "x", QString("--")},
      {{"-"}, "-", std::nullopt},
      {{""}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char('|')).toStdString());
    QString error;
    const auto parsed = ApplyCommand::parse(c.args, &error);
    // Stops the test here on failure, because the next lines dereference the result.
    ASSERT_TRUE(parsed) << error.toStdString();
    EXPECT_EQ(parsed->windowStateName, c.name);
    EXPECT_EQ(parsed->applicationName, c.application);
  }
}

TEST(ApplyCommand, RefusesBadArguments) {
  struct Case {
    QStringList args;
    const char* complaint;
  };
  // The last row expects the escape byte spelled out as the four characters \x1b.
  const std::vector<Case> cases = {
      {{}, "missing"},
      {{"--app", "Writer"}, "missing"},
      {{"Editor", "--app"}, "--app needs"},
      {{"Editor", "--app", "A", "--app", "B"}, "more than once"},
      {{"Editor", "--application", "A"}, "unknown option: --application"},
      {{"--app=Writer", "Editor"}, "unknown option: --app=Writer"},
      {{"-app", "Writer", "Editor"}, "unknown option: -app"},
      {{"Editor", "--bogus=1"}, "unknown option: --bogus=1"},
      {{"Editor", "Other"}, "more than one"},
      {{"Editor", "-\x1b[2J"}, "unknown option: -\\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char('|')).toStdString());
    QString error;
    EXPECT_FALSE(ApplyCommand::parse(c.args, &error));
    EXPECT_TRUE(error.contains(QString::fromLatin1(c.complaint))) << error.toStdString();
  }
}

}  // namespace
