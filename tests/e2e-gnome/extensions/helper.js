/* Test only, shared by both forms of the helper: the GNOME suite's eyes inside the shell.
 * It hides the overview the shell starts in, and reports what the suite checks (the focused window, the monitors) to any
 * caller, on org.paneward.ShellTest. For the latency benchmark it tells each frame change
 * of the focused window (signal Frame), and is the minimal extension Paneward is compared
 * with: an accelerator answered with one move_resize_frame. */
// The shell's modules, handed in by the extension file of each form.
var gi = null;

var XML = `<node><interface name="org.paneward.ShellTest">
  <method name="Ready"><arg type="b" direction="out"/></method>
  <method name="Focused"><arg type="s" direction="out"/></method>
  <method name="Monitors"><arg type="s" direction="out"/></method>
  <method name="WatchFocused"><arg type="b" direction="out"/></method>
  <method name="Grab">
    <arg type="s" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/>
    <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="UngrabAll"/>
  <method name="TopBar"><arg type="s" direction="out"/></method>
  <method name="OpenMenu"><arg type="s" direction="out"/></method>
  <method name="ActivateMenuEntry"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <signal name="Frame">
    <arg type="i"/><arg type="i"/><arg type="i"/><arg type="i"/>
  </signal>
</interface></node>`;

var rect = (r) => ({ x: r.x, y: r.y, width: r.width, height: r.height });

var Helper = class Helper {
    constructor() {
        this.grabs = new Map();  // action -> [x, y, width, height]
        this.watched = null;
        this.watchIds = [];
    }

    Ready() {
        if (gi.Main.layoutManager._startingUp) return false;
        if (gi.Main.overview.visible) {
            gi.Main.overview.hide();
            return false;
        }
        return true;
    }

    Focused() {
        const w = global.display.focus_window;
        return JSON.stringify(w ? { title: w.get_title(), wmClass: w.get_wm_class(), pid: w.get_pid(),
            frame: rect(w.get_frame_rect()), monitor: w.get_monitor() } : null);
    }

    WatchFocused() {
        this.unwatch();
        const w = global.display.focus_window;
        if (!w) return false;
        const tell = () => {
            const r = w.get_frame_rect();
            this.object.emit_signal('Frame', new gi.GLib.Variant('(iiii)', [r.x, r.y, r.width, r.height]));
        };
        this.watched = w;
        this.watchIds = [w.connect('size-changed', tell), w.connect('position-changed', tell)];
        return true;
    }

    unwatch() {
        for (const id of this.watchIds) this.watched.disconnect(id);
        this.watchIds = [];
        this.watched = null;
    }

    Grab(accelerator, x, y, width, height) {
        const action = global.display.grab_accelerator(accelerator, gi.Meta.KeyBindingFlags.NONE);
        if (action === gi.Meta.KeyBindingAction.NONE) return 0;
        gi.Main.wm.allowKeybinding(gi.Meta.external_binding_name_for_action(action), gi.Shell.ActionMode.NORMAL);
        this.grabs.set(action, [x, y, width, height]);
        return action;
    }

    pressed(action) {
        const frame = this.grabs.get(action);
        const w = global.display.focus_window;
        if (frame && w) w.move_resize_frame(false, ...frame);
    }

    UngrabAll() {
        for (const action of this.grabs.keys()) {
            gi.Main.wm.allowKeybinding(gi.Meta.external_binding_name_for_action(action), gi.Shell.ActionMode.NONE);
            global.display.ungrab_accelerator(action);
        }
        this.grabs.clear();
    }

    // The status area's entries (role names), and the rectangle of Paneward's own icon.
    TopBar() {
        const area = gi.Main.panel.statusArea;
        const own = area['paneward'];
        let icon = null;
        if (own && own.mapped) {
            const [x, y] = own.get_transformed_position();
            const [width, height] = own.get_transformed_size();
            icon = { x, y, width, height };
        }
        return JSON.stringify({ roles: Object.keys(area), icon });
    }

    // Opens Paneward's menu in the top bar; its entries as shown: label, sensitive, check
    // ornament, whether it has a picture.
    OpenMenu() {
        const own = gi.Main.panel.statusArea['paneward'];
        if (!own) return 'null';
        if (!own.menu.isOpen) own.menu.open();
        const list = [];
        const walk = (menu) => {
            for (const entry of menu._getMenuItems()) {
                if (!entry.label) continue;
                list.push({ label: entry.label.text, sensitive: entry.getSensitive(),
                    ornament: entry._ornament || 0,
                    picture: entry.get_children().some(c => c instanceof gi.St.Icon && c.gicon) });
                if (entry.menu) walk(entry.menu);
            }
        };
        walk(own.menu);
        return JSON.stringify(list);
    }

    ActivateMenuEntry(label) {
        const own = gi.Main.panel.statusArea['paneward'];
        if (!own) return false;
        const find = (menu) => {
            for (const entry of menu._getMenuItems()) {
                if (entry.label && entry.label.text === label) return entry;
                if (entry.menu) {
                    const found = find(entry.menu);
                    if (found) return found;
                }
            }
            return null;
        };
        const entry = find(own.menu);
        if (!entry) return false;
        entry.activate(gi.Clutter.get_current_event());
        own.menu.close();
        return true;
    }

    Monitors() {
        const ws = global.workspace_manager.get_active_workspace();
        return JSON.stringify(gi.Main.layoutManager.monitors.map((m, i) => ({
            x: m.x, y: m.y, width: m.width, height: m.height,
            work: rect(ws.get_work_area_for_monitor(i)) })));
    }
};

// The ES-module form cannot assign to an imported binding: it hands the modules in here.
function setShell(shell) {
    gi = shell;
}
