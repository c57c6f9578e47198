#include "platform/common/HeadlessPlatform.h"

namespace platform {
namespace {

class NoDisplays : public DisplayService {
 public:
  // An empty list inside the optional, not std::nullopt: the answer exists and holds no displays.
  std::optional<std::vector<DisplayRecord>> displayRecords() override {
    return std::vector<DisplayRecord>{};
  }
  double menuBarHeight(DisplayId) override { return 0; }
};

class NoWorkspace : public WorkspaceService {
 public:
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
  // The handler is dropped and never runs, but the caller still gets a non-null object to keep.
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler) override {
    return std::make_unique<Subscription>();
  }
  QImage iconForApplication(const QString&) override { return {}; }
  QImage iconForFile(const QString&) override { return {}; }
  QString locationOfApplication(const QString&) override { return {}; }
  bool openUrl(const QUrl&) override { return false; }
  bool launchApplication(const QString&) override { return false; }
  QString windowManagerName() override { return {}; }
};

class NoSounds : public SoundService {
 public:
  void beep() override {}
  bool playSound(const QString&, float) override { return false; }
};

class NoStatusItem : public StatusItemService {
 public:
  bool isAvailable() override { return false; }
  std::optional<TrayHost> trayHost() override { return std::nullopt; }
  void setVisible(bool) override {}
  // False even after setVisible(true). FreedesktopNotifications checks this before it falls back
  // to the balloon, so a notice that no service takes is reported as not shown.
  bool isVisible() override { return false; }
  void setIcon(const QIcon&) override {}
  void setToolTip(const QString&) override {}
  void setMenu(QMenu*) override {}
  QMenu* menu() override { return nullptr; }
  std::optional<Rect> geometry() override { return std::nullopt; }
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler) override {
    return std::make_unique<Subscription>();
  }
  void showMessage(const QString&, const QString&) override {}
};

}  // namespace

// Defined here so that the header can do with a forward declaration and the classes above stay
// local to this file.
struct HeadlessPlatform::Services {
  NoDisplays displays;
  NoWorkspace workspace;
  NoSounds sounds;
  NoStatusItem statusItem;
};

// launchAgents_ keeps a reference to folders_ and takes its icon name from identity_, so both must
// stay declared before it in the class: members are built in declaration order.
HeadlessPlatform::HeadlessPlatform()
    : launchAgents_(folders_, QStringLiteral("Paneward"), identity_.bundleIdentifier()),
      services_(std::make_unique<Services>()) {}
// Defaulted here, not in the header, because unique_ptr needs the complete Services to delete it.
HeadlessPlatform::~HeadlessPlatform() = default;

DisplayService& HeadlessPlatform::displays() { return services_->displays; }
WorkspaceService& HeadlessPlatform::workspace() { return services_->workspace; }
SoundService& HeadlessPlatform::sounds() { return services_->sounds; }
StatusItemService& HeadlessPlatform::statusItem() { return services_->statusItem; }

}  // namespace platform
