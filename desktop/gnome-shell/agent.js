/* Paneward's agent inside GNOME Shell: the D-Bus object through which Paneward reads the
 * focused window and the monitors, places windows and holds its global shortcuts.
 *
 * One implementation for both forms of the extension: the legacy one (GNOME 43-44) loads
 * this file through the extension's imports, the ES-module one (45 and later) imports it
 * with an export line appended at build time. Each hands in the shell's modules, so nothing
 * here imports anything.
 *
 * Only the process that owns org.paneward.Paneward on the session bus is answered; every
 * other caller gets AccessDenied, and the signals go to that process alone. When Paneward
 * leaves the bus, every accelerator it held is released. */

var PANEWARD_NAME = 'org.paneward.Paneward';
var AGENT_NAME = 'org.paneward.Shell';
var AGENT_PATH = '/org/paneward/Shell';
var AGENT_INTERFACE = 'org.paneward.Shell';
// Raised when a method or a signal changes meaning; Paneward reads it with GetVersion.
var AGENT_VERSION = 1;
// How long a move waits for the window to take its new frame before it answers with the
// frame the window has (a client that keeps its own size steps never takes the exact one).
var SETTLE_MS = 250;
// How long after Paneward announces a popover its next window is taken for it.
var POPOVER_MS = 1500;

var AGENT_XML = `<node>
  <interface name="org.paneward.Shell">
    <method name="GetVersion"><arg type="u" direction="out" name="version"/></method>
    <method name="GetFocused"><arg type="s" direction="out" name="window"/></method>
    <method name="GetWindow">
      <arg type="t" direction="in" name="id"/><arg type="s" direction="out" name="window"/>
    </method>
    <method name="FocusedWindowOf">
      <arg type="i" direction="in" name="pid"/><arg type="t" direction="out" name="id"/>
    </method>
    <method name="GetMonitors"><arg type="s" direction="out" name="monitors"/></method>
    <method name="MoveResize">
      <arg type="t" direction="in" name="id"/>
      <arg type="i" direction="in" name="x"/><arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/><arg type="i" direction="in" name="height"/>
      <arg type="s" direction="out" name="frame"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="id"/><arg type="b" direction="out" name="done"/>
    </method>
    <method name="GrabAccelerator">
      <arg type="s" direction="in" name="accelerator"/><arg type="u" direction="out" name="action"/>
    </method>
    <method name="UngrabAccelerator">
      <arg type="u" direction="in" name="action"/><arg type="b" direction="out" name="done"/>
    </method>
    <method name="WatchWindow">
      <arg type="t" direction="in" name="id"/><arg type="b" direction="out" name="exists"/>
    </method>
    <method name="UnwatchWindow"><arg type="t" direction="in" name="id"/></method>
    <method name="GetStatusIcon"><arg type="s" direction="out" name="rect"/></method>
    <method name="PlacePopover"/>
    <method name="GetModifiers"><arg type="u" direction="out" name="modifiers"/></method>
    <signal name="Accelerator"><arg type="u" name="action"/></signal>
    <signal name="FocusChanged"><arg type="t" name="id"/><arg type="i" name="pid"/></signal>
    <signal name="WindowChanged"><arg type="t" name="id"/><arg type="s" name="change"/></signal>
    <signal name="MonitorsChanged"/>
  </interface>
</node>`;

var PanewardAgent = class PanewardAgent {
    // shell: { Gio, GLib, Meta, Shell, Main } of the running shell, and StatusIcon, the
    // top-bar icon's class, with the modules it needs.
    constructor(shell) {
        this._gi = shell;
        this._icon = shell.StatusIcon ? new shell.StatusIcon(shell) : null;
        this._ownerPid = -1;
        this._popoverUntil = 0;   // monotonic time (µs) until which a new window is a popover
        this._lastWindow = null;  // Paneward's window made last, while none was announced
        this._shown = new Set();  // Paneward's windows that have shown their first frame
        this._owner = null;          // unique name of the process that owns PANEWARD_NAME
        this._grabs = new Map();     // action -> accelerator
        this._watched = new Map();   // window id -> { window, handlers }
        this._handlers = [];         // [object, handler id] connected while enabled
        this._exported = null;
        this._nameId = 0;
        this._watchId = 0;
    }

    enable() {
        const { Gio, Main } = this._gi;
        this._exported = Gio.DBusExportedObject.wrapJSObject(AGENT_XML, this._methods());
        this._exported.export(Gio.DBus.session, AGENT_PATH);
        this._nameId = Gio.bus_own_name(Gio.BusType.SESSION, AGENT_NAME,
            Gio.BusNameOwnerFlags.REPLACE | Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT, null, null,
            () => console.warn('paneward: another program holds ' + AGENT_NAME));
        this._watchId = Gio.bus_watch_name(Gio.BusType.SESSION, PANEWARD_NAME,
            Gio.BusNameWatcherFlags.NONE,
            (connection, name, owner) => this._setOwner(owner),
            () => this._setOwner(null));
        const display = global.display;
        this._connect(display, 'accelerator-activated', (d, action) => {
            if (this._grabs.has(action)) this._emit('Accelerator', '(u)', [action]);
        });
        this._connect(display, 'notify::focus-window', () => {
            const w = display.focus_window;
            this._emit('FocusChanged', '(ti)', [w ? w.get_id() : 0, w ? w.get_pid() : -1]);
        });
        this._connect(display, 'window-created', (d, window) => this._placeIfPopover(window));
        this._connect(Main.layoutManager, 'monitors-changed', () => this._emit('MonitorsChanged', null, null));
        this._connect(display, 'workareas-changed', () => this._emit('MonitorsChanged', null, null));
        if (this._icon) this._icon.enable();
        console.log('paneward: agent enabled');
    }

    disable() {
        const { Gio } = this._gi;
        this._setOwner(null);
        if (this._icon) this._icon.disable();
        for (const [object, id] of this._handlers) object.disconnect(id);
        this._handlers = [];
        if (this._watchId) Gio.bus_unwatch_name(this._watchId);
        if (this._nameId) Gio.bus_unown_name(this._nameId);
        this._watchId = this._nameId = 0;
        if (this._exported) this._exported.unexport();
        this._exported = null;
        console.log('paneward: agent disabled');
    }

    _connect(object, signal, handler) {
        this._handlers.push([object, object.connect(signal, handler)]);
    }

    // A new owner of PANEWARD_NAME (or none) starts from nothing: the grabs and watches of
    // the one before are let go, so nothing stays grabbed for a process that is gone.
    _setOwner(owner) {
        if (owner === this._owner) return;
        for (const action of [...this._grabs.keys()]) this._ungrab(action);
        for (const id of [...this._watched.keys()]) this._unwatch(id);
        this._owner = owner;
        this._ownerPid = -1;
        if (this._icon) this._icon.setOwnerPid(-1);
        if (owner) this._askPid(owner);
        console.log('paneward: ' + (owner ? 'serving ' + owner : 'Paneward left the bus'));
    }

    _askPid(owner) {
        const { Gio, GLib } = this._gi;
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [owner]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                try {
                    const [pid] = connection.call_finish(result).deepUnpack();
                    if (owner !== this._owner) return;
                    this._ownerPid = pid;
                    if (this._icon) this._icon.setOwnerPid(pid);
                } catch (e) {
                    console.warn('paneward: no process id for ' + owner + ': ' + e.message);
                }
            });
    }

    // Paneward cannot place its own windows on Wayland: the popover it announced comes
    // below its icon (centred on it, inside the icon's monitor), or at the pointer when
    // there is no icon.
    _placeIfPopover(window) {
        const { GLib } = this._gi;
        if (window.get_pid() !== this._ownerPid) return;
        const actor = window.get_compositor_private();
        if (actor) {
            const id = actor.connect('first-frame', () => {
                actor.disconnect(id);
                this._shown.add(window);
            });
            window.connect('unmanaged', () => this._shown.delete(window));
        }
        const now = GLib.get_monotonic_time();
        if (now > this._popoverUntil) {
            // The announcement may come after the window it announces.
            this._lastWindow = { window, created: now };
            return;
        }
        this._popoverUntil = 0;
        this._lastWindow = null;
        this._place(window);
    }

    // Called for PlacePopover: a window of Paneward's made just before is the popover.
    _expectPopover() {
        const { GLib } = this._gi;
        const now = GLib.get_monotonic_time();
        const last = this._lastWindow;
        this._lastWindow = null;
        if (last && now - last.created < POPOVER_MS * 1000) {
            this._place(last.window);
            return;
        }
        this._popoverUntil = now + POPOVER_MS * 1000;
    }

    _place(window) {
        const { Main } = this._gi;
        const place = () => {
            const frame = window.get_frame_rect();
            const icon = this._icon ? this._icon.rect() : null;
            let [x, y] = global.get_pointer();
            if (icon) {
                x = icon.x + icon.width / 2;
                y = icon.y + icon.height;
            }
            const monitor = Main.layoutManager.monitors.findIndex(m =>
                x >= m.x && x < m.x + m.width && y >= m.y && y <= m.y + m.height);
            const area = global.workspace_manager.get_active_workspace()
                .get_work_area_for_monitor(monitor < 0 ? Main.layoutManager.primaryIndex : monitor);
            const left = Math.max(area.x, Math.min(Math.round(x - frame.width / 2),
                area.x + area.width - frame.width));
            const top = Math.max(area.y, Math.min(Math.round(y), area.y + area.height - frame.height));
            window.move_frame(false, left, top);
        };
        // A window already on the screen moves now; one still to show, at its first frame
        // (moving it before that would race the shell's own first placement).
        if (this._shown.has(window)) {
            place();
            return;
        }
        const actor = window.get_compositor_private();
        if (!actor) return;
        const id = actor.connect('first-frame', () => {
            actor.disconnect(id);
            place();
        });
    }

    _emit(name, type, values) {
        if (!this._owner) return;
        const { Gio, GLib } = this._gi;
        try {
            Gio.DBus.session.emit_signal(this._owner, AGENT_PATH, AGENT_INTERFACE, name,
                type ? new GLib.Variant(type, values) : null);
        } catch (e) {
            console.warn('paneward: signal ' + name + ' not sent: ' + e.message);
        }
    }

    // The method table for the exported object. Each method first checks its caller: the
    // owner of PANEWARD_NAME as last seen, else as the bus says now (the watch may not have
    // reported a Paneward that just started).
    _methods() {
        const table = {};
        const methods = {
            GetVersion: ['(u)', () => [AGENT_VERSION]],
            GetFocused: ['(s)', () => [JSON.stringify(this._describe(global.display.focus_window))]],
            GetWindow: ['(s)', (id) => [JSON.stringify(this._describe(this._find(id)))]],
            FocusedWindowOf: ['(t)', (pid) => [this._focusedWindowOf(pid)]],
            GetMonitors: ['(s)', () => [JSON.stringify(this._monitors())]],
            MoveResize: [null, null],
            Activate: ['(b)', (id) => [this._activate(id)]],
            GrabAccelerator: ['(u)', (accelerator) => [this._grab(accelerator)]],
            UngrabAccelerator: ['(b)', (action) => [this._ungrab(action)]],
            WatchWindow: ['(b)', (id) => [this._watch(id)]],
            UnwatchWindow: ['()', (id) => { this._unwatch(id); return []; }],
            GetStatusIcon: ['(s)', () => [JSON.stringify(this._icon ? this._icon.rect() : null)]],
            PlacePopover: ['()', () => {
                this._expectPopover();
                return [];
            }],
            GetModifiers: ['(u)', () => {
                const atEvent = this._icon ? this._icon.modifiersOfLastEvent() : null;
                return [atEvent !== null ? atEvent : global.get_pointer()[2]];
            }],
        };
        for (const [name, [type, body]] of Object.entries(methods)) {
            table[name + 'Async'] = (params, invocation) => this._checked(invocation, () => {
                if (name === 'MoveResize') {
                    this._moveResize(...params, (frame) =>
                        invocation.return_value(new this._gi.GLib.Variant('(s)', [JSON.stringify(frame)])));
                    return;
                }
                invocation.return_value(new this._gi.GLib.Variant(type, body(...params)));
            });
        }
        return table;
    }

    _checked(invocation, run) {
        const { Gio, GLib } = this._gi;
        const sender = invocation.get_sender();
        const answer = () => {
            if (!sender || sender !== this._owner) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                    'Only the running Paneward may call ' + AGENT_NAME);
                return;
            }
            try {
                run();
            } catch (e) {
                console.warn('paneward: ' + invocation.get_method_name() + ' failed: ' + e.message);
                invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', e.message);
            }
        };
        if (sender && sender === this._owner) {
            answer();
            return;
        }
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetNameOwner', new GLib.Variant('(s)', [PANEWARD_NAME]),
            new GLib.VariantType('(s)'), Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                try {
                    this._setOwner(connection.call_finish(result).deepUnpack()[0]);
                } catch (e) {
                    // No owner: nobody may call.
                }
                answer();
            });
    }

    _find(id) {
        if (!id) return null;
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window && window.get_id() === id) return window;
        }
        return null;
    }

    _rect(r) {
        return { x: r.x, y: r.y, width: r.width, height: r.height };
    }

    // A window as Paneward reads it: its application's identity (the desktop-entry id the
    // shell matched, else the window's class or Wayland app id) and its frame without the
    // shadows a client draws around itself.
    _describe(window) {
        if (!window) return null;
        const { Meta, Shell } = this._gi;
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        let appId = app ? (app.get_id() || '') : '';
        appId = appId.endsWith('.desktop') ? appId.slice(0, -'.desktop'.length) : '';
        return {
            id: window.get_id(),
            appId,
            wmClass: window.get_wm_class() || '',
            appName: app ? (app.get_name() || '') : '',
            title: window.get_title() || '',
            pid: window.get_pid(),
            frame: this._rect(window.get_frame_rect()),
            canMove: window.allows_move(),
            canResize: window.allows_resize(),
            monitor: window.get_monitor(),
            x11: window.get_client_type() === Meta.WindowClientType.X11,
        };
    }

    _monitors() {
        const { Main } = this._gi;
        const workspace = global.workspace_manager.get_active_workspace();
        return Main.layoutManager.monitors.map((m, i) => ({
            index: i,
            x: m.x, y: m.y, width: m.width, height: m.height,
            scale: m.geometry_scale,
            primary: i === Main.layoutManager.primaryIndex,
            work: this._rect(workspace.get_work_area_for_monitor(i)),
        }));
    }

    _focusedWindowOf(pid) {
        const focus = global.display.focus_window;
        if (focus && focus.get_pid() === pid) return focus.get_id();
        const { Meta } = this._gi;
        const windows = global.display.get_tab_list(Meta.TabList.NORMAL_ALL, null);
        const own = windows.filter(w => w.get_pid() === pid);
        return own.length ? own[0].get_id() : 0;
    }

    _unmaximize(window) {
        const { Meta } = this._gi;
        if (window.is_fullscreen()) window.unmake_fullscreen();
        if (!window.get_maximized()) return;
        try {
            window.unmaximize(Meta.MaximizeFlags.BOTH);
        } catch (e) {
            window.unmaximize();  // the shells whose unmaximize takes no flags
        }
    }

    // Gives the window the frame and answers with the frame it took, once it equals the one
    // asked for or SETTLE_MS passed; null when the window is gone.
    _moveResize(id, x, y, width, height, reply) {
        const { GLib } = this._gi;
        const window = this._find(id);
        if (!window) {
            reply(null);
            return;
        }
        this._unmaximize(window);
        // Not as a user operation: mutter 48 leaves X11 windows where they are for that.
        window.move_resize_frame(false, x, y, width, height);
        const reached = () => {
            const f = window.get_frame_rect();
            return f.x === x && f.y === y && f.width === width && f.height === height;
        };
        if (reached()) {
            reply(this._rect(window.get_frame_rect()));
            return;
        }
        let done = false;
        const ids = [];
        let timeout = 0;
        const finish = (gone) => {
            if (done) return;
            done = true;
            for (const handler of ids) window.disconnect(handler);
            if (timeout) GLib.source_remove(timeout);
            reply(gone ? null : this._rect(window.get_frame_rect()));
        };
        const check = () => { if (reached()) finish(false); };
        ids.push(window.connect('size-changed', check));
        ids.push(window.connect('position-changed', check));
        ids.push(window.connect('unmanaged', () => finish(true)));
        timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, SETTLE_MS, () => {
            timeout = 0;
            finish(false);
            return GLib.SOURCE_REMOVE;
        });
    }

    _activate(id) {
        const window = this._find(id);
        if (!window) return false;
        window.activate(global.get_current_time());
        return true;
    }

    // The action number of a grabbed accelerator; 0 when the shell or another program
    // holds it or it does not parse.
    _grab(accelerator) {
        const { Meta, Shell, Main } = this._gi;
        for (const [action, held] of this._grabs) {
            if (held === accelerator) return action;
        }
        const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
        if (action === Meta.KeyBindingAction.NONE) return 0;
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
            Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW);
        this._grabs.set(action, accelerator);
        return action;
    }

    _ungrab(action) {
        const { Meta, Shell, Main } = this._gi;
        if (!this._grabs.has(action)) return false;
        this._grabs.delete(action);
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
        return global.display.ungrab_accelerator(action);
    }

    _watch(id) {
        if (this._watched.has(id)) return true;
        const window = this._find(id);
        if (!window) return false;
        const handlers = [
            window.connect('position-changed', () => this._emit('WindowChanged', '(ts)', [id, 'moved'])),
            window.connect('size-changed', () => this._emit('WindowChanged', '(ts)', [id, 'resized'])),
            window.connect('unmanaged', () => {
                this._unwatch(id);
                this._emit('WindowChanged', '(ts)', [id, 'destroyed']);
            }),
        ];
        this._watched.set(id, { window, handlers });
        return true;
    }

    _unwatch(id) {
        const entry = this._watched.get(id);
        if (!entry) return;
        this._watched.delete(id);
        for (const handler of entry.handlers) entry.window.disconnect(handler);
    }
};
