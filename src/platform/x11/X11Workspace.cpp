#include "platform/x11/X11Workspace.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QProcess>
#include <QTimer>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Properties.h"

namespace platform::x11 {
namespace {

constexpr int kIconSize = 64;

// Follows the usual precedence for message languages, with an empty variable counting as unset.
// With LC_ALL empty, LC_MESSAGES de_DE.UTF-8 and LANG en_US.UTF-8, the result is de_DE.UTF-8,
// encoding suffix included.
QString localeName() {
  QString l = qEnvironmentVariable("LC_ALL");
  if (l.isEmpty()) l = qEnvironmentVariable("LC_MESSAGES");
  if (l.isEmpty()) l = qEnvironmentVariable("LANG");
  if (l.isEmpty()) l = QLocale().name();
  return l;
}

QImage themeIcon(const QString& name) {
  if (name.isEmpty()) return {};
  if (QDir::isAbsolutePath(name)) {
    QImageReader reader(name);
    // The size is asked before the pixels are decoded, so a huge image is refused without
    // allocating it. A file whose size the reader cannot tell is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 4096 || size.height() > 4096) return {};
    return reader.read();
  }
  // Theme names are names, not paths.
  if (name.contains(QLatin1Char('/'))) return {};
  const QIcon icon = QIcon::fromTheme(name);
  if (icon.isNull()) return {};
  return icon.pixmap(kIconSize, kIconSize).toImage();
}

}  // namespace

// Ties a handler's registration to an object's lifetime: destroying the subscription removes the
// handler. It may outlive the workspace, in which case the weak pointer has expired and owner_ is
// left alone.
class X11Workspace::ActivationSubscription : public Subscription {
 public:
  ActivationSubscription(X11Workspace* owner, int id, std::weak_ptr<bool> alive)
      : owner_(owner), id_(id), alive_(std::move(alive)) {}
  ~ActivationSubscription() override {
    if (alive_.lock()) owner_->handlers_.erase(id_);
  }

 private:
  X11Workspace* owner_;
  int id_;
  std::weak_ptr<bool> alive_;
};

X11Workspace::X11Workspace(X11Connection& connection, X11Windows& windows,
                           X11WindowRequests& requests, QString ownBundleIdentifier)
    : connection_(connection),
      windows_(windows),
      requests_(requests),
      ownBundleIdentifier_(std::move(ownBundleIdentifier)) {
  lastFront_ = windows_.owner(windows_.activeWindow());
  listener_ = connection_.addListener([this](const xcb_generic_event_t* event) {
    // What the server announces may change what it answered before.
    windows_.forgetOn(event);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (p->window == connection_.root() && p->atom == connection_.atoms()._NET_ACTIVE_WINDOW) {
      onActiveWindowChanged();
    }
  });
}

X11Workspace::~X11Workspace() {
  *alive_ = false;
  connection_.removeListener(listener_);
}

QString X11Workspace::cleanIdentifier(const QString& text) {
  return X11Properties::clean(text, 255).trimmed();
}

std::optional<RunningApplication> X11Workspace::applicationOf(xcb_window_t window) {
  if (window == XCB_WINDOW_NONE) return std::nullopt;
  // Every question about the window goes at once: one round trip instead of one per property.
  X11Windows::Batch batch(windows_);
  batch.askAbout(window);
  const auto owner = windows_.owner(window);
  if (!owner) return std::nullopt;
  RunningApplication app;
  // A window without a usable pid is its client leader's application, named by the leader's
  // id negated: the accessibility backend makes the same application of it again.
  app.processIdentifier = owner->pid >= 0 ? owner->pid : -static_cast<std::int32_t>(owner->leader);
  if (owner->pid == ::getpid()) {
    app.bundleIdentifier = ownBundleIdentifier_;
    app.localizedName = QCoreApplication::applicationName();
    return app;
  }
  const X11Atoms& atoms = connection_.atoms();
  const QStringList wmClass = windows_.wmClass(window);
  const QString gtkId = cleanIdentifier(windows_.textProperty(window, atoms._GTK_APPLICATION_ID));
  QString kdeFile = cleanIdentifier(windows_.textProperty(window, atoms._KDE_NET_WM_DESKTOP_FILE));
  const DesktopEntry* entry = nullptr;
  if (!gtkId.isEmpty()) {
    app.bundleIdentifier = gtkId;
    entry = entries_.byId(gtkId);
  } else if (!kdeFile.isEmpty()) {
    if (kdeFile.endsWith(QLatin1String(".desktop"))) kdeFile.chop(8);
    app.bundleIdentifier = kdeFile;
    entry = entries_.byId(kdeFile);
  } else if ((entry = entries_.byWmClass(wmClass.at(0), wmClass.at(1)))) {
    app.bundleIdentifier = entry->identifier();
  } else {
    // The class, else the instance (a truncated or one-part WM_CLASS has no class).
    app.bundleIdentifier = cleanIdentifier(wmClass.at(1));
    if (app.bundleIdentifier.isEmpty()) app.bundleIdentifier = cleanIdentifier(wmClass.at(0));
  }
  if (entry) {
    app.bundleLocation = entry->path();
    app.localizedName =
        X11Properties::clean(entry->localizedValue(QStringLiteral("Name"), localeName()), 255);
    windowOfLocation_.insert(entry->path(), window);
  }
  if (app.localizedName.isEmpty()) app.localizedName = wmClass.at(1);
  if (app.localizedName.isEmpty()) app.localizedName = wmClass.at(0);
  return app;
}

// Reads straight from the server rather than through windows_, so kept answers are neither used
// nor dropped. The requests run one after the other because each depends on the window confirmed
// so far.
QString X11Workspace::windowManagerName() {
  xcb_connection_t* c = connection_.xcb();
  const xcb_atom_t check = connection_.atoms()._NET_SUPPORTING_WM_CHECK;
  const std::optional<std::uint32_t> window = X11Properties::cardinal(X11Properties::take(
      c, X11Properties::request(c, connection_.root(), check, 4, XCB_ATOM_WINDOW)));
  if (!window || *window == XCB_WINDOW_NONE) return {};
  // A manager that went away leaves a stale root property; its window is gone or does not
  // point to itself.
  const std::optional<std::uint32_t> confirmed = X11Properties::cardinal(
      X11Properties::take(c, X11Properties::request(c, *window, check, 4, XCB_ATOM_WINDOW)));
  // A missing second property differs from the id found first, so it ends here as well.
  if (confirmed != window) return {};
  return X11Properties::text(
      X11Properties::take(c, X11Properties::request(c, *window, connection_.atoms()._NET_WM_NAME)),
      connection_.atoms().UTF8_STRING);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
  return applicationOf(windows_.activeWindow());
}

void X11Workspace::onActiveWindowChanged() {
  const xcb_window_t active = windows_.activeWindow();
  // A moment without an active window leaves lastFront_ alone: going from an application to none
  // and back to it announces nothing.
  if (active == XCB_WINDOW_NONE) return;
  const auto owner = windows_.owner(active);
  if (!owner) return;
  if (lastFront_ && lastFront_->sameApplication(*owner)) return;
  // Updated before looking for handlers, so the comparison stays right while nobody is subscribed
  // and a later subscriber is not told of an old change.
  lastFront_ = owner;
  if (handlers_.empty()) return;
  const std::optional<RunningApplication> app = applicationOf(active);
  if (!app) return;
  std::weak_ptr<bool> alive = alive_;
  // Delivered from the event loop, so handlers do not run in the middle of event dispatch. The
  // application is captured by value, and the weak pointer stops the delivery if the workspace is
  // gone by then.
  QTimer::singleShot(0, &connection_, [this, alive, app = *app] {
    if (!alive.lock()) return;
    // Runs over a copy because a handler may subscribe or unsubscribe, which would upset iteration
    // over the map itself. The check by id skips handlers removed by an earlier one in the same
    // round.
    for (auto& [id, handler] : std::map<int, ActivationHandler>(handlers_)) {
      if (handlers_.count(id)) handler(app);
    }
  });
}

// The caller has to keep the returned object, since destroying it ends the subscription. Ids count
// upwards, so handlers are called in the order they subscribed.
std::unique_ptr<Subscription> X11Workspace::subscribeActivations(ActivationHandler handler) {
  const int id = nextHandler_++;
  handlers_[id] = std::move(handler);
  return std::make_unique<ActivationSubscription>(this, id, alive_);
}

QImage X11Workspace::iconFromCardinals(const std::vector<std::uint32_t>& data, int wanted) {
  // Repeated (width, height, width × height ARGB pixels); pick the smallest one at least
  // `wanted` wide, else the largest.
  std::size_t best = data.size();
  std::uint32_t bestW = 0;
  for (std::size_t i = 0; i + 2 <= data.size();) {
    const std::uint32_t w = data[i], h = data[i + 1];
    // Sizes of zero or above 1024 end the scan, as the start of the next image cannot be relied
    // on; images found before still count.
    if (w == 0 || h == 0 || w > 1024 || h > 1024) break;
    const std::size_t pixels = std::size_t{w} * h;
    // Compared by subtraction, which cannot go below zero because the loop condition guarantees i
    // + 2 <= size. A last image cut short by the read limit ends the scan here.
    if (pixels > data.size() - i - 2) break;
    // With 64 wanted and widths 16, 128, 64 in the data, 16 is taken as the first, 128 replaces it
    // for being larger, and 64 replaces 128 as the smaller one that still suffices. With 16 and 48
    // alone, 48 wins.
    const bool better =
        best == data.size() ||
        (bestW < std::uint32_t(wanted) ? w > bestW : (w >= std::uint32_t(wanted) && w < bestW));
    if (better) {
      best = i;
      bestW = w;
    }
    i += 2 + pixels;
  }
  // best still at the end of the data means that no complete image was found.
  if (best == data.size()) return {};
  const int w = int(data[best]), h = int(data[best + 1]);
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = data[best + 2 + std::size_t(y) * w + x];
  }
  return image;
}

// For a desktop file the entry's own icon comes first, then the icon of a window seen for it.
// Other paths get the icon the desktop shows for that kind of file.
QImage X11Workspace::iconForFile(const QString& path) {
  if (path.isEmpty()) return {};
  if (path.endsWith(QLatin1String(".desktop"))) {
    const DesktopEntry* entry = entries_.byPath(path);
    // Declared outside the condition because entry may point into it for the rest of the block.
    std::optional<DesktopEntry> loaded;
    if (!entry && (loaded = DesktopEntry::load(path, QFileInfo(path).fileName()))) {
      entry = &*loaded;
    }
    if (entry) {
      QImage image = themeIcon(entry->value(QStringLiteral("Icon")));
      if (!image.isNull()) return image;
    }
    // The window's own icon, when a window of that application was seen.
    if (auto it = windowOfLocation_.constFind(path); it != windowOfLocation_.constEnd()) {
      xcb_connection_t* c = connection_.xcb();
      const auto value = X11Properties::take(
          c, X11Properties::request(c, *it, connection_.atoms()._NET_WM_ICON,
                                    X11Properties::kIconLimit, XCB_ATOM_CARDINAL));
      QImage image = iconFromCardinals(X11Properties::cardinals(value), kIconSize);
      if (!image.isNull()) return image;
    }
    // A readable entry without an icon gives no image instead of a generic file icon; a desktop
    // file that could not be loaded goes on to the file icon below.
    if (entry) return {};
  }
  if (!QFileInfo::exists(path)) return {};
  const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
  return icon.isNull() ? QImage() : icon.pixmap(kIconSize, kIconSize).toImage();
}

QImage X11Workspace::iconForApplication(const QString& bundleLocation) {
  return iconForFile(bundleLocation);
}

QString X11Workspace::locationOfApplication(const QString& bundleIdentifier) {
  const QString id = cleanIdentifier(bundleIdentifier);
  // An identifier that cleaning would alter is refused instead of being looked up in its altered
  // form: one with a leading space finds nothing.
  if (id.isEmpty() || id != bundleIdentifier) return {};
  const DesktopEntry* entry = entries_.byId(id);
  return entry ? entry->path() : QString();
}

// True means that xdg-open was started, not that the address was opened. A URL without a scheme is
// refused.
bool X11Workspace::openUrl(const QUrl& url) {
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  // One argument, no shell; the encoded form cannot start with an option dash.
  return QProcess::startDetached(QStringLiteral("xdg-open"),
                                 {QString::fromLatin1(url.toEncoded())});
}

bool X11Workspace::launchApplication(const QString& location) {
  if (location.isEmpty()) return false;
  const QFileInfo info(location);
  // Our own program: it is running already (this process).
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  // Canonical paths resolve symbolic links, so a link to this program is recognised too. The
  // existence check matters because a missing file has an empty canonical path.
  if (info.exists() && info.canonicalFilePath() == self) return true;
  if (location.endsWith(QLatin1String(".desktop"))) {
    std::optional<DesktopEntry> entry = DesktopEntry::load(location, info.fileName());
    if (!entry) return false;
    // The first item is the program and the rest its arguments; an empty list means there is
    // nothing to start.
    const QStringList args = entry->execArguments(localeName());
    if (args.isEmpty()) return false;
    QString workingDirectory = entry->value(QStringLiteral("Path"));
    // A directory that does not exist is dropped, and the program then starts in this process's
    // working directory.
    if (!QDir(workingDirectory).exists()) workingDirectory.clear();
    return QProcess::startDetached(args.front(), args.mid(1), workingDirectory);
  }
  if (info.isFile() && info.isExecutable()) {
    return QProcess::startDetached(info.absoluteFilePath(), {});
  }
  return false;
}

bool X11Workspace::activate(xcb_window_t window) {
  if (window == XCB_WINDOW_NONE || !windows_.owner(window)) return false;
  requests_.activate(window);
  return true;
}

void X11Workspace::keepOffTaskBar(std::uint64_t nativeWindow) {
  const auto window = static_cast<xcb_window_t>(nativeWindow);
  if (window == XCB_WINDOW_NONE || nativeWindow > 0xffffffffu) return;
  xcb_connection_t* c = connection_.xcb();
  const X11Atoms& atoms = connection_.atoms();
  const xcb_atom_t marks[] = {atoms._NET_WM_STATE_SKIP_TASKBAR, atoms._NET_WM_STATE_SKIP_PAGER};
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  if (!attributes) return;  // gone
  const bool mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
  std::free(attributes);
  if (mapped) {
    // The manager owns the states of a mapped window: ask it to add ours.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atoms._NET_WM_STATE;
    event.data.data32[0] = 1;  // add
    event.data.data32[1] = marks[0];
    event.data.data32[2] = marks[1];
    event.data.data32[3] = 1;  // source indication: an application
    xcb_send_event(c, 0, connection_.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  } else {
    // A withdrawn window's states are its own: ours join those already there.
    std::vector<std::uint32_t> states = X11Properties::cardinals(
        X11Properties::take(c, X11Properties::request(c, window, atoms._NET_WM_STATE,
                                                      X11Properties::kTextLimit, XCB_ATOM_ATOM)));
    for (const xcb_atom_t mark : marks) {
      if (std::find(states.begin(), states.end(), mark) == states.end()) states.push_back(mark);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms._NET_WM_STATE, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
  }
  connection_.sync();
}

}  // namespace platform::x11
