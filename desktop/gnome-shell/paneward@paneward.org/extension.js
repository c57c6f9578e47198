/* Paneward's extension, legacy form (GNOME Shell 43-44). The agent in agent.js and the
 * top-bar icon in statusicon.js do the work; this file hands them the shell's modules and
 * keeps enable() and disable() from ever throwing into the shell. */
const { Clutter, GdkPixbuf, Gio, GLib, Meta, Shell, St } = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class PanewardExtension {
    enable() {
        try {
            const StatusIcon = Me.imports.statusicon.PanewardStatusIcon;
            this._agent = new Me.imports.agent.PanewardAgent({
                Clutter, GdkPixbuf, Gio, GLib, Meta, Shell, St, Main, PanelMenu, PopupMenu, StatusIcon,
            });
            this._agent.enable();
        } catch (e) {
            console.error('paneward: enable failed: ' + e.message);
        }
    }

    disable() {
        try {
            if (this._agent) this._agent.disable();
        } catch (e) {
            console.error('paneward: disable failed: ' + e.message);
        }
        this._agent = null;
    }
}

function init() {
    return new PanewardExtension();
}
