/* Test only: the legacy form (GNOME 43-44) of the suite's helper; helper.js does the work. */
const { Clutter, Gio, GLib, Meta, Shell, St } = imports.gi;
const Main = imports.ui.main;
const H = imports.misc.extensionUtils.getCurrentExtension().imports.helper;
H.setShell({ Clutter, Gio, GLib, Meta, Shell, St, Main });

class Extension {
    enable() {
        this._helper = new H.Helper();
        this._object = Gio.DBusExportedObject.wrapJSObject(H.XML, this._helper);
        this._helper.object = this._object;
        this._pressed = global.display.connect('accelerator-activated',
            (display, action) => this._helper.pressed(action));
        this._object.export(Gio.DBus.session, '/org/paneward/ShellTest');
        this._name = Gio.bus_own_name(Gio.BusType.SESSION, 'org.paneward.ShellTest',
            Gio.BusNameOwnerFlags.NONE, null, null, null);
    }

    disable() {
        this._helper.UngrabAll();
        if (this._helper.watched) this._helper.unwatch();
        global.display.disconnect(this._pressed);
        this._object.unexport();
        Gio.bus_unown_name(this._name);
    }
}

function init() {
    return new Extension();
}
