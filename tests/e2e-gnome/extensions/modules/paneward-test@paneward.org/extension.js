/* Test only: the ES-module form (GNOME 45 and later) of the suite's helper; helper.js does
 * the work. */
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import { Extension as Base } from 'resource:///org/gnome/shell/extensions/extension.js';

import * as H from './helper.js';

H.setShell({ Clutter, Gio, GLib, Meta, Shell, St, Main });

export default class Extension extends Base {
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

