// Paneward's helper inside the compositor. Scripts cannot export D-Bus objects, so every
// exchange is a call out to Paneward: the script reports windows, the active window and the
// outputs as they change, and keeps one call to `next` outstanding, which Paneward answers
// with the commands it has for the script (move, activate) or with none after a while.
// Everything travels as JSON text. Runs on KWin 5.27 (clients, numbered screens) and on
// KWin 6 (windows, output objects).

var SERVICE = "org.paneward.Paneward";
var PATH = "/org/paneward/Paneward/KWin";
var IFACE = "org.paneward.Paneward.KWin";

var api6 = workspace.windowList !== undefined;

function send(method, value) {
    callDBus(SERVICE, PATH, IFACE, method, JSON.stringify(value));
}

function allWindows() {
    return api6 ? workspace.windowList() : workspace.clientList();
}

function activeWindow() {
    return api6 ? workspace.activeWindow : workspace.activeClient;
}

function keyOf(w) {
    return String(w.internalId);
}

function outputList() {
    if (api6) return workspace.screens;
    var list = [];
    for (var i = 0; i < workspace.numScreens; ++i) list.push(i);
    return list;
}

function rect(r) {
    return {x: r.x, y: r.y, width: r.width, height: r.height};
}

function outputIndex(w) {
    if (!api6) return w.screen;
    var list = workspace.screens;
    for (var i = 0; i < list.length; ++i) {
        if (list[i] === w.output || list[i].name === (w.output ? w.output.name : "")) return i;
    }
    return -1;
}

function describeOutputs() {
    var list = outputList();
    var desktop = workspace.currentDesktop;
    var result = [];
    for (var i = 0; i < list.length; ++i) {
        var o = list[i];
        var geometry = api6 ? o.geometry : workspace.clientArea(KWin.ScreenArea, o, desktop);
        var usable = workspace.clientArea(KWin.MaximizeArea, o, desktop);
        result.push({
            index: i,
            name: api6 ? String(o.name) : "",
            scale: api6 && o.devicePixelRatio !== undefined ? o.devicePixelRatio : 1,
            geometry: rect(geometry),
            usable: rect(usable)
        });
    }
    return result;
}

function describe(w) {
    return {
        id: keyOf(w),
        pid: w.pid,
        caption: String(w.caption),
        resourceClass: String(w.resourceClass),
        resourceName: String(w.resourceName),
        desktopFile: String(w.desktopFileName || ""),
        normal: !!(w.normalWindow || w.dialog),
        moveable: !!w.moveable,
        resizeable: !!w.resizeable,
        frame: rect(w.frameGeometry),
        output: outputIndex(w)
    };
}

// Paneward's own windows that open next: they are placed beside the pointer (beside the
// panel when the pointer is on one), inside the usable area of the output under it, and
// given the focus. A Wayland client can neither place its windows nor know the pointer.
var placing = null;

function outputAt(point) {
    var list = outputList();
    for (var i = 0; i < list.length; ++i) {
        var g = api6 ? list[i].geometry : workspace.clientArea(KWin.ScreenArea, list[i], workspace.currentDesktop);
        if (point.x >= g.x && point.x < g.x + g.width && point.y >= g.y && point.y < g.y + g.height) return list[i];
    }
    return list[0];
}

function clamp(start, length, low, high) {
    return Math.max(low, Math.min(start, high - length));
}

function place(w) {
    var pointer = workspace.cursorPos;
    var area = workspace.clientArea(KWin.MaximizeArea, outputAt(pointer), workspace.currentDesktop);
    var g = w.frameGeometry;
    var x = pointer.x - g.width / 2;
    var y = pointer.y + 8;
    var list = allWindows();
    for (var i = 0; i < list.length; ++i) {
        var d = list[i];
        if (!d.dock) continue;
        var p = d.frameGeometry;
        if (pointer.x < p.x || pointer.x >= p.x + p.width || pointer.y < p.y || pointer.y >= p.y + p.height) continue;
        // Beside the panel the pointer is on: above a bottom panel, below a top one.
        y = p.y + p.height / 2 > area.y + area.height / 2 ? p.y - g.height : p.y + p.height;
    }
    if (y + g.height > area.y + area.height) y = pointer.y - 8 - g.height;
    w.frameGeometry = {x: Math.round(clamp(x, g.width, area.x, area.x + area.width)),
                       y: Math.round(clamp(y, g.height, area.y, area.y + area.height)),
                       width: g.width, height: g.height};
    if (api6) workspace.activeWindow = w;
    else workspace.activeClient = w;
}

function placeIfAsked(w) {
    if (!placing || w.pid !== placing.pid || Date.now() > placing.until) return;
    if (placing.caption !== "" && String(w.caption) !== placing.caption) return;
    placing = null;
    place(w);
}

var watched = {};

function watch(w) {
    var key = keyOf(w);
    if (watched[key]) return;
    watched[key] = true;
    w.frameGeometryChanged.connect(function () { send("window", describe(w)); });
    w.captionChanged.connect(function () { send("window", describe(w)); });
}

function added(w) {
    placeIfAsked(w);
    watch(w);
    send("window", describe(w));
    // A panel that comes or goes changes the outputs' usable areas.
    send("outputs", describeOutputs());
}

function removed(w) {
    var key = keyOf(w);
    delete watched[key];
    send("removed", key);
    send("outputs", describeOutputs());
}

function activated(w) {
    send("active", w ? keyOf(w) : "");
}

function find(key) {
    var list = allWindows();
    for (var i = 0; i < list.length; ++i) {
        if (keyOf(list[i]) === key) return list[i];
    }
    return null;
}

function fillsItsArea(w) {
    var g = w.frameGeometry;
    var a = workspace.clientArea(KWin.MaximizeArea, w);
    return g.x === a.x && g.y === a.y && g.width === a.width && g.height === a.height;
}

function moveResize(command) {
    var w = find(command.id);
    if (!w || !w.moveable) {
        send("done", {request: command.request, frame: null});
        return;
    }
    // A maximized or full-screen window leaves that state first, or the frame is refused.
    // Only then: on KWin 6 a restore of a window that is not maximized still sends the client
    // its earlier size, which lands after the frame set here.
    if (w.fullScreen) w.fullScreen = false;
    if (w.setMaximize !== undefined && fillsItsArea(w)) w.setMaximize(false, false);
    // KWin 6.3 leaves a client-side decorated Wayland window stuck, taking no frame any more,
    // when one write both resizes it and moves it onto another output: there the position
    // goes first (at once), then the size (to the client). One write otherwise: a second
    // costs a few milliseconds.
    var g = w.frameGeometry;
    if (api6 && (g.width !== command.width || g.height !== command.height)) {
        var to = outputAt({x: command.x + command.width / 2, y: command.y + command.height / 2});
        if (!w.output || to.name !== w.output.name) {
            w.frameGeometry = {x: command.x, y: command.y, width: g.width, height: g.height};
        }
    }
    w.frameGeometry = {x: command.x, y: command.y, width: command.width, height: command.height};
    // A Wayland client takes its new size on its next commit: Paneward waits for the change
    // notices before it calls the request done.
    send("done", {request: command.request, frame: rect(w.frameGeometry)});
}

function activate(command) {
    var w = find(command.id);
    if (!w) return;
    if (api6) workspace.activeWindow = w;
    else workspace.activeClient = w;
}

function placeNext(command) {
    placing = {pid: command.pid, caption: String(command.caption || ""), until: Date.now() + 3000};
    // Shown already (a popover shown again before it was hidden): placed at once.
    var list = allWindows();
    for (var i = 0; i < list.length; ++i) placeIfAsked(list[i]);
}

function perform(commands) {
    for (var i = 0; i < commands.length; ++i) {
        var c = commands[i];
        if (c.op === "moveResize") moveResize(c);
        else if (c.op === "activate") activate(c);
        else if (c.op === "placeNext") placeNext(c);
        else if (c.op === "resend") hello();
    }
}

// The one outstanding call. A failed call (Paneward gone) ends the chain: the next Paneward
// replaces this script.
function poll() {
    callDBus(SERVICE, PATH, IFACE, "next", function (text) {
        var commands = [];
        try {
            commands = JSON.parse(text);
        } catch (e) {
            commands = [];
        }
        poll();
        perform(commands);
    });
}

function hello() {
    var list = allWindows();
    var windows = [];
    for (var i = 0; i < list.length; ++i) {
        watch(list[i]);
        windows.push(describe(list[i]));
    }
    var a = activeWindow();
    send("hello", {api: api6 ? 6 : 5, windows: windows, active: a ? keyOf(a) : "", outputs: describeOutputs()});
}

if (api6) {
    workspace.windowAdded.connect(added);
    workspace.windowRemoved.connect(removed);
    workspace.windowActivated.connect(activated);
    workspace.screensChanged.connect(function () { send("outputs", describeOutputs()); });
} else {
    workspace.clientAdded.connect(added);
    workspace.clientRemoved.connect(removed);
    workspace.clientActivated.connect(activated);
    workspace.numberScreensChanged.connect(function () { send("outputs", describeOutputs()); });
    workspace.screenResized.connect(function () { send("outputs", describeOutputs()); });
}
workspace.virtualScreenGeometryChanged.connect(function () { send("outputs", describeOutputs()); });

hello();
poll();
