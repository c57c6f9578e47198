#pragma once

#include "platform/UserFolders.h"

namespace platform::sim {

// Per-user folders inside a folder the test owns; can be made to fail.
class SimUserFolders : public UserFolders {
 public:
  explicit SimUserFolders(QString root = {}) : root_(std::move(root)) {}
  void setRoot(const QString& root) { root_ = root; }
  void setFailure(const QString& error) { failure_ = error; }

  std::optional<QString> applicationSupportDirectory(bool create, QString* error) override;
  QString configDirectory() override;

 private:
  QString root_;
  QString failure_;
};

}  // namespace platform::sim
