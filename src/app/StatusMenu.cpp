#include "app/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/FocusTracker.h"
#include "app/MenuGroups.h"
#include "app/MenuPlacement.h"
#include "app/MenuTitle.h"
#include "app/ShortcutMenu.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "platform/DevicePixelRatio.h"
#include "platform/KeyboardLayout.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"
#include "system/LaunchAgentStartupItem.h"
#include "system/MenuImageStyle.h"
#include "system/MenuUtils.h"
#include "system/Tracking.h"
#include "ui_StatusMenu.h"

namespace {

// The dynamic items stay this long after the menu closes, so the item that closed it can
// still deliver its action.
constexpr int kAppIconSide = 16;

// The status icon's rectangle in logical pixels, grown to whole ones, so that a menu
// placed outside it covers none of its native pixels. The toolkit reports the icon of a
// scaled screen in logical pixels already rounded from native ones, up to half a logical
// pixel off: there it grows by one more on each side.
std::optional<QRect> logicalOutline(const std::optional<Rect>& native) {
  if (!native) return std::nullopt;
  const platform::DevicePixelRatio scale =
      platform::DevicePixelRatio::atNativePoint(native->origin);
  const Point o = scale.origin();
  const auto logical = [&](double value, double origin) {
    return origin + (value - origin) / scale.ratio();
  };
  const int margin = scale.ratio() == 1.0 ? 0 : 1;
  const int left = int(std::floor(logical(native->x(), o.x))) - margin;
  const int top = int(std::floor(logical(native->y(), o.y))) - margin;
  const int right = int(std::ceil(logical(native->maxX(), o.x))) + margin;
  const int bottom = int(std::ceil(logical(native->maxY(), o.y))) + margin;
  return QRect(left, top, right - left, bottom - top);
}

bool byName(const std::shared_ptr<WindowState>& a, const std::shared_ptr<WindowState>& b) {
  return a->windowStateName() < b->windowStateName();
}

// The screen of the status icon, else the primary one.
QScreen* iconScreen(const std::optional<QRect>& icon) {
  QScreen* screen = icon ? QGuiApplication::screenAt(icon->center()) : nullptr;
  return screen ? screen : QGuiApplication::primaryScreen();
}

// The titles of menus in `font` on `screen`.
std::shared_ptr<const MenuTitle> titlesFor(const QFont& font, const QScreen* screen) {
  return std::make_shared<const MenuTitle>(
      QFontMetrics(font), MenuTitle::widthFor(screen ? screen->geometry().width() : 0));
}

std::uint64_t sumOf(const std::shared_ptr<WindowState>& state) {
  const std::shared_ptr<CarbonKeyEvent>& event = state->keyEvent();
  return event ? CarbonEventManager::keyForKeyCode(event->keyCode(), event->modifierFlags()) : 0;
}

void append(std::vector<std::shared_ptr<WindowState>>& to, const WindowStateListView& list) {
  if (!list) return;
  for (const std::shared_ptr<WindowState>& state : *list) {
    if (state) to.push_back(state);
  }
}

}  // namespace

StatusMenu::StatusMenu(std::shared_ptr<Model> model, FocusTracker& tracker,
                       std::shared_ptr<LaunchAgentStartupItem> launchAgentStartupItem)
    : model_(std::move(model)),
      tracker_(tracker),
      launchAgentStartupItem_(std::move(launchAgentStartupItem)) {
  statusItemMenu_ = std::make_unique<ShortcutMenu>();
  ui_ = std::make_unique<Ui::StatusMenu>();
  ui_->setupUi(statusItemMenu_.get());
  MenuImageStyle::applyTo(statusItemMenu_.get());
  // A title cut to fit shows the whole name as the item's tool tip.
  statusItemMenu_->setToolTipsVisible(true);
  ui_->versionItem->setText(QStringLiteral("Paneward " PANEWARD_VERSION));
  setMoveToNextDisplayItem(ui_->moveToNextDisplayItem);
  connect(ui_->saveItem, &QAction::triggered, this, [this] { emit saveRequested(); });
  connect(ui_->moveToNextDisplayItem, &QAction::triggered, this, [this] { emit moveRequested(); });
  connect(ui_->startupItem, &QAction::triggered, this, [this] { emit runAtStartupRequested(); });
  connect(ui_->settingsItem, &QAction::triggered, this, [this] { emit settingsRequested(); });
  connect(ui_->restoreWindowStatesItem, &QAction::triggered, this,
          [this] { emit restoreWindowStatesRequested(); });
  connect(ui_->checkForUpdatesItem, &QAction::triggered, this, [this] { checkForUpdates(); });
  connect(ui_->sendFeedbackItem, &QAction::triggered, this, [this] { sendFeedback(); });
  connect(ui_->faqItem, &QAction::triggered, this, [this] { openFAQ(); });
  connect(ui_->quitItem, &QAction::triggered, this, [this] { emit quitRequested(); });
  statusItemMenu_->installEventFilter(this);
  ui_->startupItem->setChecked(launchAgentStartupItem_ && launchAgentStartupItem_->isInstalled());
  // Also what the tray host's own opening and closing of the menu come as.
  connect(statusItemMenu_.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
  connect(statusItemMenu_.get(), &QMenu::aboutToHide, this, [this] { menuDidClose(); });
}

StatusMenu::~StatusMenu() = default;

QAction* StatusMenu::startupItem() const { return ui_->startupItem; }

QKeySequence StatusMenu::keyEquivalent(std::uint64_t keyCode, std::uint64_t modifiers) {
  return ShortcutText::keySequence(keyCode, modifiers);
}

void StatusMenu::statusItemActivated(platform::StatusItemActivation reason) {
  menuOpening_ =
      MenuOpening{reason, platform::Platform::current().keyboardLayout().currentModifierFlags()};
  const std::optional<QRect> icon =
      logicalOutline(platform::Platform::current().statusItem().geometry());
  // The tray host (or the toolkit) opens the menu itself on a context request, at the pointer,
  // which lies on the icon.
  if (reason == platform::StatusItemActivation::Context) {
    if (icon && statusItemMenu_->isVisible()) placeMenuBesideIcon(*icon);
    return;
  }
  // A plain click opens it here, below the icon. A left press soon after the one before, at
  // the same place, comes as a double click instead (the toolkit's XEmbed icon reports no
  // plain click for it): after a menu closed by Escape or by a choice, that press opens it
  // too.
  const bool leftClick = reason == platform::StatusItemActivation::Trigger ||
                         reason == platform::StatusItemActivation::DoubleClick;
  if (!leftClick || statusItemMenu_->isVisible()) return;
  QScreen* const screen = icon ? QGuiApplication::screenAt(icon->center()) : nullptr;
  if (!screen) {
    statusItemMenu_->popup(QCursor::pos());
    return;
  }
  // Built first, so that its size is known where it is placed: the toolkit would place it
  // below the given point and scroll what does not fit there.
  menuNeedsUpdate();
  menuPrebuilt_ = true;
  statusItemMenu_->setMaximumHeight(QWIDGETSIZE_MAX);
  const QRect place =
      MenuPlacement::besideIcon(statusItemMenu_->sizeHint(), *icon, screen->availableGeometry());
  statusItemMenu_->setMaximumHeight(place.height());
  statusItemMenu_->popup(place.topLeft());
  menuPrebuilt_ = false;
  if (statusItemMenu_->isVisible() && statusItemMenu_->pos() != place.topLeft())
    statusItemMenu_->move(place.topLeft());
}

void StatusMenu::placeMenuBesideIcon(const QRect& icon) {
  QMenu* const menu = statusItemMenu_.get();
  const QRect shown = menu->geometry();
  if (!shown.intersects(icon)) return;
  const QScreen* screen = QGuiApplication::screenAt(icon.center());
  if (!screen) return;
  // The toolkit keeps a menu on its screen: below an icon at the bottom edge it pushes the
  // menu up over the icon.
  const QRect place = MenuPlacement::besideIcon(shown.size(), icon, screen->availableGeometry());
  if (place.height() >= shown.height()) menu->move(shown.x(), place.y());
}

void StatusMenu::fitMenuBesideIcon() {
  QMenu* const menu = statusItemMenu_.get();
  const std::optional<QRect> icon =
      logicalOutline(platform::Platform::current().statusItem().geometry());
  const QScreen* screen = icon ? QGuiApplication::screenAt(icon->center()) : nullptr;
  // Below this the menu would be hardly usable: it may then cover the icon.
  constexpr int kLeastRoom = 200;
  int room = QWIDGETSIZE_MAX;
  if (screen) {
    const QRect area = screen->availableGeometry();
    const int most =
        std::max(std::min(icon->y(), area.y() + area.height()) - area.y(),
                 area.y() + area.height() - std::max(icon->y() + icon->height(), area.y()));
    if (most >= kLeastRoom) room = most;
  }
  menu->setMaximumHeight(room);
}

void StatusMenu::menuNeedsUpdate() {
  // The left click built and placed the menu just before showing it.
  if (std::exchange(menuPrebuilt_, false)) return;
  destroyMenuTimer_.stop();
  // Before the toolkit sizes the menu, also when the tray host opened it.
  fitMenuBesideIcon();
  // The settings window switches the login agent too.
  ui_->startupItem->setChecked(launchAgentStartupItem_ && launchAgentStartupItem_->isInstalled());
  tracker_.updateApplicationTracking();
  const MenuOpening opening = menuOpening_.value_or(
      MenuOpening{platform::StatusItemActivation::Context,
                  platform::Platform::current().keyboardLayout().currentModifierFlags()});
  menuOpening_.reset();
  const bool flat = opening.reason == platform::StatusItemActivation::Context ||
                    (opening.modifierFlags & platform::kModifierOption) != 0;
  rebuildMenuFlat(flat);
  emit rebuilt();
}

void StatusMenu::menuDidClose() { destroyMenuTimer_.start(); }

void StatusMenu::removeMenuItemsIfClosed() {
  if (!statusItemMenu_->isVisible() && isMenuRemovalPending()) removeMenuItems();
}

void StatusMenu::displaysChanged() {
  if (moveToNextDisplayItem_)
    moveToNextDisplayItem_->setEnabled(QuartzDisplay::screens().size() != 1);
  removeMenuItemsIfClosed();
}

void StatusMenu::removeMenuItems() {
  destroyMenuTimer_.stop();
  menuShortcuts_.clear();
  MenuUtils::removeItemsWithTag(statusItemMenu_.get(), kDynamicItemTag);
#ifdef __GLIBC__
  // The items of a large store leave much of the heap free; the allocator would keep it.
  malloc_trim(0);
#endif
}

QMenu* StatusMenu::makeSubmenu() {
  auto* submenu = new ShortcutMenu();
  MenuImageStyle::applyTo(submenu);
  submenu->setToolTipsVisible(true);
  // Alt pressed for an Option-click must not close it either.
  submenu->installEventFilter(this);
  return submenu;
}

QAction* StatusMenu::makeStateItem(const std::shared_ptr<WindowState>& state, const Image& image) {
  // Drawn at the device pixel ratio of the menu that shows it.
  auto* item = new QAction(image.icon(), QString());
  if (!menuTitle_)
    menuTitle_ = titlesFor(QApplication::font("QMenu"), QGuiApplication::primaryScreen());
  menuTitle_->set(item, WindowStateNameRule::displayName(state->windowStateName()));
  // The action's own data: a named property costs a search of the action's properties.
  item->setData(QVariant::fromValue(state));
  connect(item, &QAction::triggered, this, [this, item] { onMenuItemClicked(item); });
  return item;
}

std::shared_ptr<WindowState> StatusMenu::representedWindowState(const QAction* item) {
  return item ? item->data().value<std::shared_ptr<WindowState>>() : nullptr;
}

void StatusMenu::rebuildMenuFlat(bool flat) {
  Tracking::trackEvent(QStringLiteral("OpenMenu"),
                       {{QStringLiteral("WasFlat"), QString::asprintf("%d", flat ? 1 : 0)}});
  QMenu* const menu = statusItemMenu_.get();
  if (!menu) return;
  MenuUtils::removeItemsWithTag(menu, kDynamicItemTag);
  menuShortcuts_.clear();
  menuTitle_ =
      titlesFor(menu->font(),
                iconScreen(logicalOutline(platform::Platform::current().statusItem().geometry())));

  // The dynamic items go in order before the item that follows the file's first ones (at
  // the end when there is none). No copy of the menu's list is kept while inserting: each
  // insertion would copy it whole.
  QAction* const before = [menu] {
    const QList<QAction*> items = menu->actions();
    return kFirstDynamicIndex < items.size() ? items.at(kFirstDynamicIndex) : nullptr;
  }();
  const auto insert = [menu, before](QAction* item) {
    MenuUtils::setTag(item, kDynamicItemTag);
    if (!item->parent()) item->setParent(menu);
    menu->insertAction(before, item);
  };
  const auto insertSeparator = [&insert] {
    insert(MenuUtils::separatorItemWithTag(static_cast<std::uint64_t>(kDynamicItemTag)));
  };
  const auto insertLabel = [&insert](const QString& text) {
    auto* item = new QAction(text);
    item->setEnabled(false);
    insert(item);
  };
  // A list's items, or its groups past the limit; the groups fill their submenus on opening.
  const std::shared_ptr<const MenuTitle> title = menuTitle_;
  const MenuGroups::MakeMenu makeMenu = [this] { return makeSubmenu(); };
  const MenuGroups::SetTitle setTitle = [title](QAction* item, const QString& first,
                                                const QString& last) {
    title->setRange(item, first, last);
  };
  const auto insertList = [&](const std::shared_ptr<const MenuGroups::Entries>& entries) {
    for (QAction* item : MenuGroups::items(entries, 0, entries->count, menu, makeMenu, setTitle))
      insert(item);
  };

  insertSeparator();
  insertLabel(QStringLiteral("Alt+Click to edit a shortcut"));
  insertSeparator();

  // The top list: what a hot key or a click can apply to the application in front. For one
  // shortcut only the last state in this order shows it, the one whose hot key is registered.
  struct TopState {
    std::shared_ptr<WindowState> state;
    bool showsShortcut = false;
  };
  auto top = std::make_shared<std::vector<TopState>>();
  if (model_) {
    // In the store's order, which decides a shortcut clash as the hot keys do; the list
    // shown is a copy sorted by name.
    std::vector<std::shared_ptr<WindowState>> states;
    append(states, model_->defaultWindowStates());
    append(states, model_->globalWindowStates());
    if (const std::optional<platform::RunningApplication>& front = tracker_.currentApplication())
      append(states, model_->windowStatesForAppBundleId(front->bundleIdentifier));
    std::map<std::uint64_t, std::size_t> bySum;
    for (const std::shared_ptr<WindowState>& state : states) {
      // A state without a shortcut takes no combination from another: the bare key A has
      // the combination key 0 too.
      if (!state->keyEvent()) {
        top->push_back({state, false});
        continue;
      }
      const auto [filed, first] = bySum.try_emplace(sumOf(state), top->size());
      if (!first) {
        (*top)[filed->second].showsShortcut = false;
        filed->second = top->size();
      }
      top->push_back({state, state->keyEvent() != nullptr});
    }
  }
  std::stable_sort(top->begin(), top->end(),
                   [](const TopState& a, const TopState& b) { return byName(a.state, b.state); });
  const auto unavailable = [this](const CarbonKeyEvent& event) {
    return unavailableReason_ ? unavailableReason_(event) : QString();
  };
  for (const TopState& entry : *top) {
    if (!entry.showsShortcut) continue;
    const std::shared_ptr<CarbonKeyEvent>& event = entry.state->keyEvent();
    if (!unavailable(*event).isEmpty()) continue;
    const QKeySequence shortcut = keyEquivalent(event->keyCode(), event->modifierFlags());
    if (!shortcut.isEmpty()) menuShortcuts_.emplace_back(shortcut, entry.state);
  }
  {
    auto entries = std::make_shared<MenuGroups::Entries>();
    entries->count = top->size();
    entries->name = [top](std::size_t i) {
      return WindowStateNameRule::displayName((*top)[i].state->windowStateName());
    };
    entries->makeItem = [this, top, unavailable](std::size_t i, QMenu*) {
      const TopState& entry = (*top)[i];
      QAction* item = makeStateItem(entry.state, entry.state->windowStateImage());
      if (entry.showsShortcut) {
        const std::shared_ptr<CarbonKeyEvent>& event = entry.state->keyEvent();
        const QString reason = unavailable(*event);
        ShortcutMenu::setShortcut(
            item, keyEquivalent(event->keyCode(), event->modifierFlags()),
            reason.isEmpty() ? event->displayText()
                             : QStringLiteral("%1 (unavailable)").arg(event->displayText()));
        if (!reason.isEmpty())
          item->setToolTip(
              item->toolTip().isEmpty() ? reason : item->toolTip() + QLatin1Char('\n') + reason);
        // Shown as the item's key equivalent; the open menu answers it (eventFilter), the
        // application-wide shortcut map never does.
        item->setShortcutContext(Qt::WidgetShortcut);
      }
      return item;
    };
    insertList(entries);
  }
  insertSeparator();

  // Every application with saved states, under the name its first state carries.
  const WindowStateViews lists = model_ ? model_->allWindowStates() : WindowStateViews();
  struct Application {
    QString bundleId;
    QString name;
    WindowStateListView states;
  };
  auto applications = std::make_shared<std::vector<Application>>();
  for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
    if (it.key() == Model::kDefaults || it.key() == Model::kGlobals) continue;
    if (!it.value() || it.value()->empty() || !it.value()->front()) continue;
    applications->push_back({it.key(), it.value()->front()->appName(), it.value()});
  }
  if (!applications->empty()) insertLabel(QStringLiteral("All saved window states"));

  if (flat) {
    auto states = std::make_shared<std::vector<std::shared_ptr<WindowState>>>();
    for (const Application& application : *applications) append(*states, application.states);
    std::stable_sort(states->begin(), states->end(), byName);
    auto entries = std::make_shared<MenuGroups::Entries>();
    entries->count = states->size();
    entries->name = [states](std::size_t i) {
      return WindowStateNameRule::displayName((*states)[i]->windowStateName());
    };
    entries->makeItem = [this, states](std::size_t i, QMenu*) {
      const std::shared_ptr<WindowState>& state = (*states)[i];
      Image image = state->appIconAndWindowStateImage();
      if (image.isNull()) image = state->windowStateImage();
      if (image.isNull()) image = state->appIconImage();
      return makeStateItem(state, image);
    };
    insertList(entries);
  } else {
    // Sorted by keys made once per name: the collator's own comparison is many times dearer.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
    keys.reserve(applications->size());
    for (std::size_t i = 0; i < applications->size(); ++i)
      keys.emplace_back(collator.sortKey((*applications)[i].name), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    auto sorted = std::make_shared<std::vector<Application>>();
    sorted->reserve(keys.size());
    for (const auto& key : keys) {
      Application& application = (*applications)[key.second];
      // Each application's states in name order, as a copy.
      auto byNameStates = std::make_shared<WindowStateList>(*application.states);
      std::stable_sort(byNameStates->begin(), byNameStates->end(), byName);
      application.states = std::move(byNameStates);
      sorted->push_back(std::move(application));
    }
    auto entries = std::make_shared<MenuGroups::Entries>();
    entries->count = sorted->size();
    entries->name = [sorted](std::size_t i) { return (*sorted)[i].name; };
    entries->makeItem = [this, sorted](std::size_t i, QMenu*) -> QAction* {
      const WindowStateListView& list = (*sorted)[i].states;
      if (!list || list->empty() || !list->front()) return nullptr;
      return itemWithMenuForKeyEvents(*list, false);
    };
    insertList(entries);
  }
  insertSeparator();

  // Moving needs a second screen; without one the item has nothing to do.
  if (moveToNextDisplayItem_)
    moveToNextDisplayItem_->setEnabled(QuartzDisplay::screens().size() != 1);
}

QAction* StatusMenu::itemWithMenuForKeyEvents(
    const std::vector<std::shared_ptr<WindowState>>& states, bool includeAppBundle) {
  const std::shared_ptr<WindowState>& first = states.front();
  // A copy of the icon at 16 × 16 points; the state's own keeps its size.
  Image icon = first->appIconImage();
  icon.setSize(QSizeF(kAppIconSide, kAppIconSide));
  auto* item = new QAction(icon.icon(), QString());
  if (!menuTitle_)
    menuTitle_ = titlesFor(QApplication::font("QMenu"), QGuiApplication::primaryScreen());
  menuTitle_->set(item, first->appName());
  // The submenu goes with its item.
  QPointer<QMenu> submenu = makeSubmenu();
  connect(item, &QObject::destroyed, submenu, [submenu] { delete submenu.data(); });
  if (includeAppBundle) {
    auto* bundle = new QAction(submenu);
    menuTitle_->set(bundle, first->appBundleId());
    submenu->addAction(bundle);
  }
  // Its states, or their groups past the limit.
  auto list = std::make_shared<std::vector<std::shared_ptr<WindowState>>>();
  for (const std::shared_ptr<WindowState>& state : states) {
    if (state) list->push_back(state);
  }
  auto entries = std::make_shared<MenuGroups::Entries>();
  entries->count = list->size();
  entries->name = [list](std::size_t i) {
    return WindowStateNameRule::displayName((*list)[i]->windowStateName());
  };
  entries->makeItem = [this, list](std::size_t i, QMenu*) {
    return makeStateItem((*list)[i], (*list)[i]->windowStateImage());
  };
  const std::shared_ptr<const MenuTitle> title = menuTitle_;
  const MenuGroups::MakeMenu makeMenu = [this] { return makeSubmenu(); };
  const MenuGroups::SetTitle setTitle = [title](QAction* group, const QString& firstName,
                                                const QString& lastName) {
    title->setRange(group, firstName, lastName);
  };
  for (QAction* child :
       MenuGroups::items(entries, 0, entries->count, submenu, makeMenu, setTitle)) {
    child->setParent(submenu);
    submenu->addAction(child);
  }
  item->setMenu(submenu);
  return item;
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event) {
  // A key equivalent pressed while the menu is open applies its state, as a plain click
  // would: the modifiers held are the shortcut's, not an Option-click. The filter watches
  // the status menu and its submenus.
  const auto* watchedMenu = qobject_cast<QMenu*>(watched);
  // A scrolling menu scrolls on while the pointer is anywhere below (or above) it in its
  // column, which is where the icon is: the pointer left resting there after the click
  // would carry the menu to its end. Outside the menu the pointer scrolls nothing; over the
  // menu's arrows it still does.
  if (watchedMenu && watchedMenu == statusItemMenu_.get() &&
      (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QList<QAction*> items = watchedMenu->actions();
    const bool scrolls = !items.isEmpty() && watchedMenu->actionGeometry(items.back()).bottom() >=
                                                 watchedMenu->height();
    if (scrolls && !watchedMenu->rect().contains(mouse->position().toPoint())) return true;
  }
  if (!watchedMenu || !statusItemMenu_ || event->type() != QEvent::KeyPress ||
      !watchedMenu->isVisible())
    return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // A modifier key alone would close the menu before the rest of its shortcut arrives.
  switch (key->key()) {
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Control:
    case Qt::Key_Shift:
      return true;
    default:
      break;
  }
  const QKeySequence pressed(key->keyCombination());
  for (const auto& [shortcut, state] : menuShortcuts_) {
    if (shortcut != pressed) continue;
    // A shortcut does not close the menu as a click does.
    const std::shared_ptr<WindowState> chosen = state;
    statusItemMenu_->hide();
    emit applyRequested(chosen);
    return true;
  }
  return false;
}

void StatusMenu::onMenuItemClicked(QAction* item) {
  const std::shared_ptr<WindowState> state = representedWindowState(item);
  if (!state) return;
  const std::uint64_t flags = platform::Platform::current().keyboardLayout().currentModifierFlags();
  const bool option = (flags & platform::kModifierOption) != 0;
  const bool shift = (flags & platform::kModifierShift) != 0;
  if (option && shift) {
    emit removeRequested(state);
    std::erase_if(menuShortcuts_, [&](const auto& entry) { return entry.second == state; });
    // Out of its menu now; deleted once the menu is done delivering the click.
    for (QObject* owner : item->associatedObjects()) {
      if (auto* menu = qobject_cast<QMenu*>(owner)) menu->removeAction(item);
    }
    item->deleteLater();
  } else if (option) {
    emit editRequested(state);
  } else {
    emit applyRequested(state);
  }
}

void StatusMenu::sendFeedback() { emit sendFeedbackRequested(); }

void StatusMenu::checkForUpdates() {
  Tracking::trackEvent(QStringLiteral("CheckForUpdates"));
  emit checkForUpdatesRequested();
}

void StatusMenu::openFAQ() {
  platform::Platform::current().workspace().openUrl(
      QUrl(QStringLiteral(PANEWARD_PRODUCT_URL "#faq")));
  Tracking::trackEvent(QStringLiteral("OpenFAQ"));
}
