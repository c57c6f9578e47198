#include "platform/common/HeadlessPlatform.h"

namespace platform {
namespace {

class NoDisplays : public DisplayService {
 public:
  std::optional<std::vector<DisplayRecord>> displayRecords() override {
    return std::vector<DisplayRecord>{};
  }
  double menuBarHeight(DisplayId) override { return 0; }
};

class NoAccessibility : public AccessibilityService {
 public:
  bool isProcessTrusted() override { return false; }
  bool isProcessTrustedWithPrompt(bool) override { return false; }
  AXElementRef createSystemWide() override { return std::make_shared<AXElementHandle>(); }
  AXElementRef createApplication(std::int32_t) override {
    return std::make_shared<AXElementHandle>();
  }
  AXError copyAttributeValue(const AXElementRef&, const QString&, AXAttributeValue*) override {
    return kAXErrorAPIDisabled;
  }
  AXError setAttributeValue(const AXElementRef&, const QString&, const AXAttributeValue&) override {
    return kAXErrorAPIDisabled;
  }
  AXError isAttributeSettable(const AXElementRef&, const QString&, bool*) override {
    return kAXErrorAPIDisabled;
  }
  AXError getPid(const AXElementRef&, std::int32_t*) override { return kAXErrorAPIDisabled; }
  AXError createObserver(std::int32_t, AXObserverCallback, AXObserverRef*) override {
    return kAXErrorAPIDisabled;
  }
  AXError addNotification(const AXObserverRef&, const AXElementRef&, const QString&,
                          void*) override {
    return kAXErrorAPIDisabled;
  }
  AXError removeNotification(const AXObserverRef&, const AXElementRef&, const QString&) override {
    return kAXErrorAPIDisabled;
  }
  void addObserverToMainLoop(const AXObserverRef&) override {}
  void removeObserverFromMainLoop(const AXObserverRef&) override {}
};

class NoHotKeys : public HotKeyService {
 public:
  EventTargetRef applicationEventTarget() override { return &target_; }
  OSStatus registerEventHotKey(std::uint32_t, std::uint32_t, EventHotKeyID, EventTargetRef,
                               std::uint32_t, EventHotKeyRef* outRef) override {
    if (outRef) outRef->reset();
    return kEventHotKeyInvalidErr;
  }
  OSStatus unregisterEventHotKey(const EventHotKeyRef&) override { return kParamErr; }
  OSStatus installEventHandler(EventTargetRef, EventHandlerProcPtr, std::uint32_t,
                               const EventTypeSpec*, void*, EventHandlerRef* outRef) override {
    if (outRef) *outRef = std::make_shared<EventHandlerHandle>();
    return kNoErr;
  }
  OSStatus removeEventHandler(const EventHandlerRef&) override { return kNoErr; }
  OSStatus getEventParameter(EventRef, std::uint32_t, std::uint32_t, std::uint32_t*, std::size_t,
                             std::size_t*, void*) override {
    return kEventParameterNotFoundErr;
  }
  bool isHeldByAnotherClient(std::uint32_t, std::uint32_t) override { return false; }
  bool isHeldByRunningInstance(std::uint32_t, std::uint32_t) override { return false; }
  std::unique_ptr<Subscription> subscribeMappingChanges(std::function<void()>) override {
    return std::make_unique<Subscription>();
  }
  // Nothing here is ever refused for a reason a timer could outlast, so nothing waits.
  std::unique_ptr<Subscription> scheduleOnce(std::chrono::milliseconds,
                                             std::function<void()>) override {
    return std::make_unique<Subscription>();
  }

 private:
  EventTargetHandle target_;
};

class NoWorkspace : public WorkspaceService {
 public:
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
  std::unique_ptr<Subscription> subscribeActivations(ActivationHandler) override {
    return std::make_unique<Subscription>();
  }
  QImage iconForApplication(const QString&) override { return {}; }
  QImage iconForFile(const QString&) override { return {}; }
  QString locationOfApplication(const QString&) override { return {}; }
  bool openUrl(const QUrl&) override { return false; }
  bool launchApplication(const QString&) override { return false; }
  bool activateWindow(const AXElementRef&) override { return false; }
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

struct HeadlessPlatform::Services {
  NoDisplays displays;
  NoAccessibility accessibility;
  NoHotKeys hotKeys;
  NoWorkspace workspace;
  NoSounds sounds;
  NoStatusItem statusItem;
};

HeadlessPlatform::HeadlessPlatform()
    : launchAgents_(folders_, QStringLiteral("Paneward"), identity_.bundleIdentifier()),
      services_(std::make_unique<Services>()) {}
HeadlessPlatform::~HeadlessPlatform() = default;

DisplayService& HeadlessPlatform::displays() { return services_->displays; }
AccessibilityService& HeadlessPlatform::accessibility() { return services_->accessibility; }
HotKeyService& HeadlessPlatform::hotKeys() { return services_->hotKeys; }
WorkspaceService& HeadlessPlatform::workspace() { return services_->workspace; }
SoundService& HeadlessPlatform::sounds() { return services_->sounds; }
StatusItemService& HeadlessPlatform::statusItem() { return services_->statusItem; }

}  // namespace platform
