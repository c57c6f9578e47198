#include "platform/common/XdgUserFolders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <optional>

namespace {

using platform::XdgUserFolders;

// Sets or removes an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      qputenv(name_, *old_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

// Without HOME (a service, a cron job) the folders are under the home folder of the
// password database, not under the root folder.
TEST(XdgUserFolders, WithoutHomeTheHomeFolderComesFromThePasswordDatabase) {
  const passwd* user = getpwuid(getuid());
  ASSERT_TRUE(user && user->pw_dir);
  const QString home = QFile::decodeName(user->pw_dir);
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  for (const std::optional<QByteArray>& value :
       {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
    ScopedEnv unset("HOME", value);
    XdgUserFolders folders;
    EXPECT_EQ(folders.applicationSupportDirectory(false, nullptr), home + "/.local/share");
    EXPECT_EQ(folders.configDirectory(), home + "/.config");
  }
  ScopedEnv set("HOME", QByteArray("/home/elsewhere"));
  EXPECT_EQ(XdgUserFolders().configDirectory(), "/home/elsewhere/.config");
}

}  // namespace
