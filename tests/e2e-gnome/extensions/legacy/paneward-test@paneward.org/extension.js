/* Test only: the GNOME suite's eyes inside the shell. It hides the overview the shell
 * starts in, and reports what the suite checks (the focused window, the monitors) to any
 * caller, on org.paneward.ShellTest. */
const { Gio, GLib } = imports.gi;
const Main = imports.ui.main;

const XML = `<node><interface name="org.paneward.ShellTest">
  <method name="Ready"><arg type="b" direction="out"/></method>
  <method name="Focused"><arg type="s" direction="out"/></method>
  <method name="Monitors"><arg type="s" direction="out"/></method>
</interface></node>`;

const rect = (r) => ({ x: r.x, y: r.y, width: r.width, height: r.height });

class Helper {
    Ready() {
        if (Main.layoutManager._startingUp) return false;
        if (Main.overview.visible) {
            Main.overview.hide();
            return false;
        }
        return true;
    }

    Focused() {
        const w = global.display.focus_window;
        return JSON.stringify(w ? { title: w.get_title(), wmClass: w.get_wm_class(), pid: w.get_pid(),
            frame: rect(w.get_frame_rect()), monitor: w.get_monitor() } : null);
    }

    Monitors() {
        const ws = global.workspace_manager.get_active_workspace();
        return JSON.stringify(Main.layoutManager.monitors.map((m, i) => ({
            x: m.x, y: m.y, width: m.width, height: m.height,
            work: rect(ws.get_work_area_for_monitor(i)) })));
    }
}

class Extension {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(XML, new Helper());
        this._object.export(Gio.DBus.session, '/org/paneward/ShellTest');
        this._name = Gio.bus_own_name(Gio.BusType.SESSION, 'org.paneward.ShellTest',
            Gio.BusNameOwnerFlags.NONE, null, null, null);
    }

    disable() {
        this._object.unexport();
        Gio.bus_unown_name(this._name);
    }
}

function init() {
    return new Extension();
}
