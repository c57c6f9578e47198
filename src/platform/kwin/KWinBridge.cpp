/*
 * Keeps a copy of the compositor's windows, outputs and active window from the reports its script
 * sends over D-Bus, and passes commands back to it. Reports arrive in handleMessage(), which hands
 * them to the method for their kind; that method changes the store first and then emits the
 * signal. Commands collect in queued_ and leave as the reply to the call held in poll_. Until the
 * first full report sets ready_, the store fills without signals. start() must succeed before
 * reports are accepted, and stop() undoes what start() had reached.
 */
#include "platform/kwin/KWinBridge.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

#include "platform/LogCategories.h"
#include "platform/kwin/KWinScript.h"

namespace platform::kwin {
namespace {

const QString kCompositor = QStringLiteral("org.kde.KWin");
// The script's outstanding call is answered before the bus's own timeout (25 s) ends it.
constexpr int kKeepAliveMs = 10000;
// Reports of a window are bounded: a hostile title cannot make the store or the log grow.
constexpr qsizetype kMaxText = 4096;
// Compared with the size of the QString, so it counts UTF-16 units, not bytes: 4 * 1024 * 1024 =
// 4194304.
constexpr qsizetype kMaxReport = 4 * 1024 * 1024;
constexpr int kMaxWindows = 4096;

// A missing key or a value that is not a string gives an empty text.
QString text(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toString().left(kMaxText);
}

// A missing or non-numeric member becomes NaN and fails the finite check, so a partly filled
// object gives no rectangle instead of one with zeros in it. Width and height of 0 pass;
// setOutputs() asks for more itself.
std::optional<Rect> rectOf(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const double x = o.value(QLatin1String("x")).toDouble(NAN);
  const double y = o.value(QLatin1String("y")).toDouble(NAN);
  const double w = o.value(QLatin1String("width")).toDouble(NAN);
  const double h = o.value(QLatin1String("height")).toDouble(NAN);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || w < 0 ||
      h < 0) {
    return std::nullopt;
  }
  return Rect(x, y, w, h);
}

}  // namespace

// Sets up the timers; nothing touches the bus before start().
KWinBridge::KWinBridge(QDBusConnection bus) : bus_(std::move(bus)) {
  // One shot is enough: the empty answer it sends makes the script call `next` again, and that
  // call starts the timer anew.
  keepAlive_.setSingleShot(true);
  keepAlive_.setInterval(kKeepAliveMs);
  connect(&keepAlive_, &QTimer::timeout, this, &KWinBridge::answerPoll);
  // After a restart the compositor takes its name before its scripting object is there:
  // the load is tried again for a while.
  reload_.setInterval(250);
  // Repeats every 250 ms until a load succeeds, the compositor leaves the bus again or stop() is
  // called.
  connect(&reload_, &QTimer::timeout, this, [this] {
    QString error;
    if (loadScript(&error)) {
      reload_.stop();
      return;
    }
    qCWarning(logcat::kwin()) << "KWin script not loaded yet:" << error;
  });
}

KWinBridge::~KWinBridge() { stop(); }

// The order matters: the compositor's unique name is known before the object is served, since
// handleMessage() compares callers with it, and the object and the service name are in place
// before the script is loaded, since the script calls them at once. From the moment the object is
// served, each failure goes through stop(), which takes back the steps done so far.
bool KWinBridge::start(int timeoutMs, QString* error) {
  if (!bus_.isConnected()) {
    *error = QStringLiteral("no session bus");
    return false;
  }
  compositor_ = bus_.interface()->serviceOwner(kCompositor).value();
  if (compositor_.isEmpty()) {
    *error = QStringLiteral("org.kde.KWin is not on the session bus");
    return false;
  }
  if (!bus_.registerVirtualObject(QString::fromLatin1(kObjectPath), this,
                                  QDBusConnection::SingleNode)) {
    *error = QStringLiteral("cannot serve %1 on the session bus").arg(kObjectPath);
    return false;
  }
  serving_ = true;
  // The script calls Paneward's well-known name. The application owns it already; a command
  // that reads the desktop (diagnose) holds it while it runs.
  const QString owner = bus_.interface()->serviceOwner(QString::fromLatin1(kServiceName)).value();
  // ownsName_ is set when the name is taken here and stays false when this connection had it
  // already, so that stop() does not give away the application's own name.
  if (owner.isEmpty()) {
    ownsName_ = bus_.registerService(QString::fromLatin1(kServiceName));
  } else if (owner != bus_.baseService()) {
    *error = QStringLiteral("another process owns %1").arg(kServiceName);
    stop();
    return false;
  }
  watcher_ =
      new QDBusServiceWatcher(kCompositor, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            compositorOwnerChanged(owner);
          });
  scriptPath_ = KWinScript::locate();
  if (!loadScript(error)) {
    stop();
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  // The report comes in through handleMessage(), which needs a running event loop. Loops of 10 ms
  // each let it in and look at ready_ in between, so the wait ends soon after hello() and
  // overshoots the limit by little. Other events of the application are handled meanwhile as well.
  while (!ready_ && waited.elapsed() < timeoutMs) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!ready_) {
    *error = QStringLiteral("the KWin script did not report within %1 ms").arg(timeoutMs);
    stop();
    return false;
  }
  return true;
}

// Each step depends on a flag or value that is reset here, so a second call, such as the
// destructor's after a failed start(), finds nothing left to do. The stored windows and outputs
// are kept.
void KWinBridge::stop() {
  reload_.stop();
  keepAlive_.stop();
  if (poll_) {
    // The last answer tells the script nothing more is coming; it is unloaded next.
    bus_.send(poll_->createReply(QStringLiteral("[]")));
    poll_.reset();
  }
  // An empty name means that no compositor is there to unload from.
  if (!compositor_.isEmpty()) KWinScript::unload(bus_);
  if (serving_) bus_.unregisterObject(QString::fromLatin1(kObjectPath));
  if (ownsName_) bus_.unregisterService(QString::fromLatin1(kServiceName));
  ownsName_ = false;
  serving_ = false;
  ready_ = false;
  // From here on handleMessage() refuses every caller.
  compositor_.clear();
}

bool KWinBridge::loadScript(QString* error) { return KWinScript::load(bus_, scriptPath_, error); }

// Runs when org.kde.KWin changes hands, with an empty `owner` when it is gone. ready_ falls before
// any signal goes out, so a listener that asks isReady() sees that the store is not current. The
// outputs stay as last reported until the new script's hello().
void KWinBridge::compositorOwnerChanged(const QString& owner) {
  // The old compositor's windows and its outstanding call went with it.
  poll_.reset();
  keepAlive_.stop();
  queued_ = QJsonArray();
  ready_ = false;
  compositor_ = owner;
  // The records are still in windows_ while these signals run, so a listener can look up the
  // window it loses. removeWindow() differs: there the record is gone first.
  for (const KWinWindowRecord& w : windows_) emit windowRemoved(w.id);
  windows_.clear();
  ids_.clear();
  history_.clear();
  active_ = 0;
  emit activeChanged();
  if (owner.isEmpty()) {
    qCWarning(logcat::kwin()) << "KWin left the session bus; waiting for it to come back";
    reload_.stop();
    return;
  }
  qCInfo(logcat::kwin()) << "KWin is back on the session bus; loading the script again";
  // Stays set until hello() arrives, however many load attempts that takes, and makes it emit
  // restarted().
  restarting_ = true;
  QString error;
  if (!loadScript(&error)) reload_.start();
}

// The pointer leads into windows_ and holds until the next report that adds or removes a window;
// keep the id, not the pointer, across a return to the event loop.
const KWinWindowRecord* KWinBridge::window(WindowId id) const {
  if (id == 0) return nullptr;
  const auto w = std::ranges::find(windows_, id, &KWinWindowRecord::id);
  return w == windows_.end() ? nullptr : &*w;
}

std::vector<const KWinWindowRecord*> KWinBridge::windows() const {
  std::vector<const KWinWindowRecord*> all;
  all.reserve(windows_.size());
  for (const KWinWindowRecord& w : windows_) all.push_back(&w);
  return all;
}

// Reads the history backwards and keeps the first sight of each window. With activations 3, 5, 3
// of one process the answer is 3, 5. Windows that have gone or belong to another pid are left out.
std::vector<WindowId> KWinBridge::activationHistory(std::int32_t pid) const {
  std::vector<WindowId> ids;
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    const KWinWindowRecord* w = window(*it);
    if (w && w->pid == pid && std::ranges::find(ids, *it) == ids.end()) ids.push_back(*it);
  }
  return ids;
}

// Numbers start at 1, so 0 can stand for "give me a new one"; a number passed in is kept, which
// lets a repeated request be matched to the first. Position and size are rounded each on its own:
// x 10.4 and width 99.6 become 10 and 100.
int KWinBridge::requestMoveResize(WindowId id, const Rect& frame, int request) {
  const KWinWindowRecord* w = window(id);
  if (request == 0) request = nextRequest_++;
  if (!w) {
    // Answered from the event loop, not from within this call, so the caller has the number before
    // moveAnswered brings it.
    QTimer::singleShot(0, this, [this, request] { emit moveAnswered(request, std::nullopt); });
    return request;
  }
  // The compositor places frames on whole logical pixels.
  queue(QJsonObject{{QStringLiteral("op"), QStringLiteral("moveResize")},
                    {QStringLiteral("request"), request},
                    {QStringLiteral("id"), w->key},
                    {QStringLiteral("x"), std::round(frame.x())},
                    {QStringLiteral("y"), std::round(frame.y())},
                    {QStringLiteral("width"), std::round(frame.width())},
                    {QStringLiteral("height"), std::round(frame.height())}});
  return request;
}

// An unknown window is passed over without any signal.
void KWinBridge::requestActivate(WindowId id) {
  if (const KWinWindowRecord* w = window(id)) {
    queue(QJsonObject{{QStringLiteral("op"), QStringLiteral("activate")},
                      {QStringLiteral("id"), w->key}});
  }
}

// No window is looked up, as the one meant has not opened yet; pid and caption are all the script
// has to know it by.
void KWinBridge::requestPlaceNext(std::int32_t pid, const QString& caption) {
  queue(QJsonObject{{QStringLiteral("op"), QStringLiteral("placeNext")},
                    {QStringLiteral("pid"), pid},
                    {QStringLiteral("caption"), caption}});
}

// With a call from the script outstanding the command leaves at once. Otherwise it waits in order:
// two commands queued between calls go out together as one array of two.
void KWinBridge::queue(QJsonObject command) {
  queued_.append(command);
  if (poll_) answerPoll();
}

// Also the keep-alive's handler, in which case nothing is queued and the script gets "[]". A call
// can be answered once, so poll_ is emptied here and further commands wait for the next call.
void KWinBridge::answerPoll() {
  if (!poll_) return;
  keepAlive_.stop();
  const QString commands = QString::fromUtf8(QJsonDocument(queued_).toJson(QJsonDocument::Compact));
  queued_ = QJsonArray();
  bus_.send(poll_->createReply(commands));
  poll_.reset();
}

// Describes the members handleMessage() knows; the two must be changed together.
QString KWinBridge::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"org.paneward.Paneward.KWin\">"
      "<method name=\"next\"><arg type=\"s\" direction=\"out\"/></method>"
      "<method name=\"hello\"><arg type=\"s\" direction=\"in\"/></method>"
      "<method name=\"window\"><arg type=\"s\" direction=\"in\"/></method>"
      "<method name=\"removed\"><arg type=\"s\" direction=\"in\"/></method>"
      "<method name=\"active\"><arg type=\"s\" direction=\"in\"/></method>"
      "<method name=\"outputs\"><arg type=\"s\" direction=\"in\"/></method>"
      "<method name=\"done\"><arg type=\"s\" direction=\"in\"/></method>"
      "</interface>");
}

// True tells QtDBus that the message was dealt with here, so every path that returns it has sent a
// reply or an error, or has kept the message for a later reply.
bool KWinBridge::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  // Only the compositor's connection speaks for the script; it is the one that can move
  // windows, so nobody else may feed this object reports.
  if (compositor_.isEmpty() || message.service() != compositor_) {
    connection.send(message.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
        QStringLiteral("Only the compositor may call %1").arg(kObjectPath)));
    return true;
  }
  const QString member = message.member();
  if (member == QLatin1String("next")) {
    // A second outstanding call replaces the first (a script reloaded meanwhile).
    if (poll_) bus_.send(poll_->createReply(QStringLiteral("[]")));
    // Stops QtDBus from replying by itself when this method returns; answerPoll() replies through
    // the stored copy.
    message.setDelayedReply(true);
    poll_ = message;
    // Commands that came while no call was outstanding leave now; without any, the call is held
    // for up to kKeepAliveMs.
    if (!queued_.isEmpty()) {
      answerPoll();
    } else {
      keepAlive_.start();
    }
    return true;
  }
  const QList<QVariant> arguments = message.arguments();
  if (arguments.size() != 1 || arguments.first().typeId() != QMetaType::QString) {
    connection.send(
        message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("one string")));
    return true;
  }
  const QString payload = arguments.first().toString();
  if (payload.size() > kMaxReport) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("too long")));
    return true;
  }
  // Text that is not a JSON object or array gives an empty document. The `removed` and `active`
  // branches use the raw payload instead, since theirs is a single window key.
  const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
  if (member == QLatin1String("hello")) {
    hello(document.object());
  } else if (member == QLatin1String("window")) {
    updateWindow(document.object());
  } else if (member == QLatin1String("removed")) {
    // The key may come as a JSON string; taking the quotes off makes it equal to the "id" stored
    // from a window report.
    removeWindow(payload.left(kMaxText).remove(QLatin1Char('"')));
  } else if (member == QLatin1String("active")) {
    setActive(payload.left(kMaxText).remove(QLatin1Char('"')));
  } else if (member == QLatin1String("outputs")) {
    setOutputs(document.array());
  } else if (member == QLatin1String("done")) {
    const QJsonObject o = document.object();
    // A refused move has no usable `frame`, which rectOf() turns into none.
    emit moveAnswered(o.value(QLatin1String("request")).toInt(),
                      rectOf(o.value(QLatin1String("frame"))));
  } else {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    return true;
  }
  connection.send(message.createReply());
  return true;
}

// A full report replaces the store and does not merge with it, so a script loaded anew leaves no
// stale windows behind. Ids go on from nextId_, so a window reported again gets a new id and an
// old id never names another window. Outputs and windows come before the active key, which can
// then be resolved.
void KWinBridge::hello(const QJsonObject& report) {
  api_ = report.value(QLatin1String("api")).toInt();
  for (const KWinWindowRecord& w : windows_) emit windowRemoved(w.id);
  windows_.clear();
  ids_.clear();
  history_.clear();
  active_ = 0;
  setOutputs(report.value(QLatin1String("outputs")).toArray());
  for (const QJsonValue& w : report.value(QLatin1String("windows")).toArray()) {
    updateWindow(w.toObject());
  }
  // Cleared before signals go out, while the copy remembers that restarted() is due at the end,
  // when listeners find the store complete.
  const bool wasRestart = restarting_;
  restarting_ = false;
  // Set after the windows are stored, so a first report brings no windowChanged for each of them,
  // and before setActive(), whose activeChanged is wanted.
  ready_ = true;
  setActive(report.value(QLatin1String("active")).toString());
  if (wasRestart) emit restarted();
}

// Adds a window or overwrites the record of a known one. A report is complete, not a difference: a
// field it lacks falls back to empty, false or -1. Without a key or a valid frame it is ignored as
// a whole.
void KWinBridge::updateWindow(const QJsonObject& report) {
  const QString key = text(report, "id");
  const std::optional<Rect> frame = rectOf(report.value(QLatin1String("frame")));
  if (key.isEmpty() || !frame) return;
  auto found = ids_.constFind(key);
  KWinWindowRecord* w = nullptr;
  std::optional<Rect> previous;
  if (found != ids_.constEnd()) {
    const auto it = std::ranges::find(windows_, *found, &KWinWindowRecord::id);
    if (it != windows_.end()) {
      w = &*it;
      previous = w->frame;
    }
  }
  if (!w) {
    // At the limit new windows are ignored, while known ones are still updated.
    if (static_cast<int>(windows_.size()) >= kMaxWindows) return;
    KWinWindowRecord record;
    record.id = nextId_++;
    record.key = key;
    ids_.insert(key, record.id);
    windows_.push_back(record);
    // Taken after push_back(), which may move the whole vector.
    w = &windows_.back();
  }
  w->pid = report.value(QLatin1String("pid")).toInt(-1);
  w->caption = text(report, "caption");
  w->resourceClass = text(report, "resourceClass");
  w->resourceName = text(report, "resourceName");
  w->desktopFile = text(report, "desktopFile");
  w->normal = report.value(QLatin1String("normal")).toBool();
  w->moveable = report.value(QLatin1String("moveable")).toBool();
  w->resizeable = report.value(QLatin1String("resizeable")).toBool();
  w->output = report.value(QLatin1String("output")).toInt(-1);
  w->frame = *frame;
  if (!ready_) return;
  // Copied because a listener may cause windows_ to change, after which `w` could point nowhere.
  const WindowId id = w->id;
  emit windowChanged(id, previous);
  // The window the compositor had named active before announcing it has now arrived. windowChanged
  // goes first, so listeners know the window before it becomes active.
  if (!previous && key == activeKey_ && active_ != id) setActive(key);
}

void KWinBridge::removeWindow(const QString& key) {
  const auto found = ids_.constFind(key);
  if (found == ids_.constEnd()) return;
  // Copied out before ids_.remove(), which invalidates the iterator.
  const WindowId id = *found;
  ids_.remove(key);
  std::erase_if(windows_, [id](const KWinWindowRecord& w) { return w.id == id; });
  std::erase(history_, id);
  if (active_ == id) {
    active_ = 0;
    activeKey_.clear();
  }
  emit windowRemoved(id);
}

// If key K is named before its window is known, active_ becomes 0 and activeKey_ holds K;
// updateWindow() calls this again with K once the record exists. An empty key means that no window
// is active.
void KWinBridge::setActive(const QString& key) {
  // A new window is activated before the compositor announces it: the key waits for it.
  activeKey_ = key;
  const WindowId id = ids_.value(key, 0);
  active_ = id;
  if (id != 0) {
    history_.push_back(id);
    // The 257th activation pushes out the oldest.
    if (history_.size() > 256) history_.erase(history_.begin());
  }
  if (ready_) emit activeChanged();
}

// Rebuilds the list from a report. Outputs without a valid area are skipped and take no place, a
// missing usable area becomes an empty rectangle, and a scale outside 0 to 8, or of 0 itself,
// counts as 1. Reading ends at 64 outputs.
void KWinBridge::setOutputs(const QJsonArray& report) {
  std::vector<KWinOutputRecord> outputs;
  for (const QJsonValue& value : report) {
    const QJsonObject o = value.toObject();
    const std::optional<Rect> geometry = rectOf(o.value(QLatin1String("geometry")));
    if (!geometry || geometry->width() <= 0 || geometry->height() <= 0) continue;
    KWinOutputRecord output;
    output.name = text(o, "name");
    output.geometry = *geometry;
    output.usable = rectOf(o.value(QLatin1String("usable"))).value_or(Rect());
    const double scale = o.value(QLatin1String("scale")).toDouble(1);
    output.scale = std::isfinite(scale) && scale > 0 && scale <= 8 ? scale : 1;
    outputs.push_back(output);
    if (outputs.size() >= 64) break;
  }
  // Compared place by place, so a new order counts as a change too: KWinDisplays numbers displays
  // by their place.
  const bool same = outputs.size() == outputs_.size() &&
                    std::ranges::equal(outputs, outputs_, [](const auto& a, const auto& b) {
                      return a.name == b.name && a.geometry == b.geometry && a.usable == b.usable &&
                             a.scale == b.scale;
                    });
  outputs_ = std::move(outputs);
  if (!same && ready_) emit outputsChanged();
}

}  // namespace platform::kwin
