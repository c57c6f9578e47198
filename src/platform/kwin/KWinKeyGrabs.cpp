/*
 * Holds global shortcuts through KDE's kglobalaccel daemon, with one registered action per key
 * combination. grab() translates the combination to a Qt key, registers it and notes it in held_
 * under the action's name; the daemon's press signal carries that name back, which leads to the
 * combination handed to subscribers. held_ therefore lists what the daemon has granted and must
 * change together with it. After a compositor restart the held keys are registered anew, and then
 * the mapping subscribers are told.
 */
#include "platform/kwin/KWinKeyGrabs.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QKeySequence>

#include "platform/HotKeyModifiers.h"
#include "platform/LogCategories.h"
#include "platform/common/VirtualKeyTable.h"
#include "platform/kwin/KWinBridge.h"

namespace platform::kwin {
namespace {

const QString kDaemon = QStringLiteral("org.kde.kglobalaccel");
const QString kDaemonPath = QStringLiteral("/kglobalaccel");
const QString kDaemonInterface = QStringLiteral("org.kde.KGlobalAccel");
// kglobalaccel's registration flags: the action is present (its keys are live), and the keys
// given here are the ones to use, not those remembered from an earlier run.
constexpr uint kSetPresent = 2;
// Sent together as 2 | 4 = 6.
constexpr uint kNoAutoloading = 4;
// Calls block the calling thread. A refused registerKey() makes three of them, so a silent daemon
// can cost 6 seconds for one key.
constexpr int kCallTimeoutMs = 2000;

// The daemon is the compositor's: a call while it is away (a KWin restart) must not start the
// stand-alone daemon on the bus, which would then hold the name the new KWin needs.
QDBusMessage daemonCall(const QString& method, const QVariantList& arguments) {
  QDBusMessage m = QDBusMessage::createMethodCall(kDaemon, kDaemonPath, kDaemonInterface, method);
  m.setArguments(arguments);
  m.setAutoStartService(false);
  return m;
}

}  // namespace

// Removes one handler when it is destroyed. The lists are held weakly, so a subscription that
// outlives the KWinKeyGrabs finds them gone and does nothing. mapping_ tells which of the two maps
// the id belongs to.
class KWinKeyGrabs::Entry : public Subscription {
 public:
  Entry(std::weak_ptr<Handlers> handlers, int id, bool mapping)
      : handlers_(std::move(handlers)), id_(id), mapping_(mapping) {}
  ~Entry() override {
    if (const auto h = handlers_.lock()) {
      if (mapping_) {
        h->mapping.erase(id_);
      } else {
        h->presses.erase(id_);
      }
    }
  }

 private:
  std::weak_ptr<Handlers> handlers_;
  int id_;
  bool mapping_;
};

// The connection is made by name, so the slot's parameter types must match the signal's: two
// strings and a 64-bit timestamp.
KWinKeyGrabs::KWinKeyGrabs(QDBusConnection bus, KWinBridge& bridge) : bus_(std::move(bus)) {
  bus_.connect(kDaemon, QStringLiteral("/component/%1").arg(kComponent),
               QStringLiteral("org.kde.kglobalaccel.Component"),
               QStringLiteral("globalShortcutPressed"), this,
               SLOT(shortcutPressed(QString, QString, qlonglong)));
  connect(&bridge, &KWinBridge::restarted, this, &KWinKeyGrabs::registerAgain);
}

KWinKeyGrabs::~KWinKeyGrabs() {
  // Paneward's keys go back to the desktop when it quits.
  for (const auto& [name, combination] : held_) {
    // held_ takes in nothing that grab() could not translate, so qtKeyOf() has a value here. The
    // actions are made inactive, not unregistered as release() does.
    bus_.call(daemonCall(QStringLiteral("setInactive"), {actionId(*qtKeyOf(combination))}),
              QDBus::Block, kCallTimeoutMs);
  }
}

// Gives the key and its modifiers in one integer, as Qt and the daemon combine them: Option
// becomes Alt and Cmd becomes Meta. The keypad flag keeps a keypad key apart from its twin on the
// main block. No value means that the key code has no Qt key.
std::optional<int> KWinKeyGrabs::qtKeyOf(KeyCombination combination) {
  const VirtualKeyTable::Entry* entry =
      VirtualKeyTable::fromKeyCode(static_cast<std::uint16_t>(combination.keyCode));
  if (!entry || entry->qtKey == 0) return std::nullopt;
  int key = entry->qtKey;
  if (combination.modifiers & kHotKeyControl) key |= Qt::ControlModifier;
  if (combination.modifiers & kHotKeyOption) key |= Qt::AltModifier;
  if (combination.modifiers & kHotKeyShift) key |= Qt::ShiftModifier;
  if (combination.modifiers & kHotKeyCmd) key |= Qt::MetaModifier;
  if (entry->keypad) key |= Qt::KeypadModifier;
  return key;
}

// Portable text does not depend on the language, so the name is the same in every session: Meta
// with the left arrow is "Meta+Left". It is the key of held_ as well as the daemon's action name.
QString KWinKeyGrabs::actionName(int qtKey) {
  return QKeySequence(qtKey).toString(QKeySequence::PortableText);
}

QStringList KWinKeyGrabs::actionId(int qtKey) const {
  const QString name = actionName(qtKey);
  // Unique component name, unique action name, and the names System Settings shows.
  return {QString::fromLatin1(kComponent), name, QStringLiteral("Paneward"),
          QStringLiteral("Paneward: %1").arg(name)};
}

// The action must exist before it can be given a shortcut. The daemon answers with the keys it
// really assigned, so an answer without qtKey is a refusal even though the call itself succeeded.
bool KWinKeyGrabs::registerKey(int qtKey) {
  const QStringList id = actionId(qtKey);
  bus_.call(daemonCall(QStringLiteral("doRegister"), {id}), QDBus::Block, kCallTimeoutMs);
  const QDBusReply<QList<int>> given =
      bus_.call(daemonCall(QStringLiteral("setShortcut"),
                           {id, QVariant::fromValue(QList<int>{qtKey}),
                            QVariant::fromValue(kSetPresent | kNoAutoloading)}),
                QDBus::Block, kCallTimeoutMs);
  if (given.isValid() && given.value().contains(qtKey)) return true;
  if (!given.isValid()) {
    qCWarning(logcat::kwin()) << "kglobalaccel did not answer for" << id.at(1) << given.error();
  }
  // Refused: the action goes again, so that System Settings shows no empty entry for it.
  bus_.call(daemonCall(QStringLiteral("unregister"), {id.at(0), id.at(1)}), QDBus::Block,
            kCallTimeoutMs);
  return false;
}

// A key already held succeeds without another call. Every failed registration, also one the daemon
// did not answer, comes back as HeldByAnotherProgram.
GrabResult KWinKeyGrabs::grab(KeyCombination combination) {
  const std::optional<int> key = qtKeyOf(combination);
  if (!key) return GrabResult::NoSuchKey;
  const QString name = actionName(*key);
  if (held_.contains(name)) return GrabResult::Grabbed;
  if (!registerKey(*key)) return GrabResult::HeldByAnotherProgram;
  held_.emplace(name, combination);
  return GrabResult::Grabbed;
}

void KWinKeyGrabs::release(KeyCombination combination) {
  const std::optional<int> key = qtKeyOf(combination);
  if (!key) return;
  const auto it = held_.find(actionName(*key));
  if (it == held_.end()) return;
  // Forgotten before the daemon is told, so a press still on its way finds no entry in
  // shortcutPressed() and is dropped.
  held_.erase(it);
  const QStringList id = actionId(*key);
  bus_.call(daemonCall(QStringLiteral("unregister"), {id.at(0), id.at(1)}), QDBus::Block,
            kCallTimeoutMs);
}

std::unique_ptr<Subscription> KWinKeyGrabs::subscribePresses(PressHandler handler) {
  // Presses and mapping changes draw their ids from one counter; the flag given to Entry selects
  // the map to erase from.
  const int id = handlers_->next++;
  handlers_->presses.emplace(id, std::move(handler));
  return std::make_unique<Entry>(handlers_, id, false);
}

std::unique_ptr<Subscription> KWinKeyGrabs::subscribeMappingChanges(std::function<void()> handler) {
  const int id = handlers_->next++;
  handlers_->mapping.emplace(id, std::move(handler));
  return std::make_unique<Entry>(handlers_, id, true);
}

// Asks the daemon without registering anything. A key held here, one without a Qt key and a call
// without an answer all give false.
bool KWinKeyGrabs::isHeldByAnotherProgram(KeyCombination combination) {
  const std::optional<int> key = qtKeyOf(combination);
  if (!key || held_.contains(actionName(*key))) return false;
  const QDBusReply<bool> available =
      bus_.call(daemonCall(QStringLiteral("isGlobalShortcutAvailable"),
                           {*key, QString::fromLatin1(kComponent)}),
                QDBus::Block, kCallTimeoutMs);
  return available.isValid() && !available.value();
}

bool KWinKeyGrabs::isHeldByRunningInstance(KeyCombination) {
  // One Paneward per session owns the component; no other instance can hold its keys.
  return false;
}

void KWinKeyGrabs::shortcutPressed(const QString& component, const QString& action, qlonglong) {
  if (component != QLatin1String(kComponent)) return;
  const auto it = held_.find(action);
  if (it == held_.end()) return;
  // Copied because a handler may release this key, which erases the entry `it` points to.
  const KeyCombination combination = it->second;
  std::vector<int> ids;
  for (const auto& [key, handler] : handlers_->presses) ids.push_back(key);
  // Handlers may subscribe, unsubscribe or destroy this object while they run. The ids were listed
  // beforehand, so the map may change freely and a handler added now waits for the next press;
  // `keep` holds the maps alive, and nothing after this point touches a member.
  const std::shared_ptr<Handlers> keep = handlers_;
  for (int key : ids) {
    const auto h = keep->presses.find(key);
    if (h == keep->presses.end()) continue;
    // A copy, so that a handler which drops its own subscription is not destroyed while it runs.
    const PressHandler handler = h->second;
    if (handler) handler(combination);
  }
}

void KWinKeyGrabs::registerAgain() {
  // A new compositor knows none of the keys: each is registered again, and the listeners
  // then try the ones refused before.
  std::vector<QString> lost;
  for (const auto& [name, combination] : held_) {
    // Refused names are gathered first and erased after the loop, as erasing here would invalidate
    // the iteration.
    if (!registerKey(*qtKeyOf(combination))) lost.push_back(name);
  }
  for (const QString& name : lost) {
    qCWarning(logcat::kwin()) << "After the KWin restart" << name << "is held by another program";
    held_.erase(name);
  }
  std::vector<int> ids;
  for (const auto& [key, handler] : handlers_->mapping) ids.push_back(key);
  // Goes through the handlers as shortcutPressed() does, for the same reasons. held_ is final by
  // now, so a handler that calls grab() sees which keys were lost.
  const std::shared_ptr<Handlers> keep = handlers_;
  for (int key : ids) {
    const auto h = keep->mapping.find(key);
    if (h == keep->mapping.end()) continue;
    const std::function<void()> handler = h->second;
    if (handler) handler();
  }
}

}  // namespace platform::kwin
