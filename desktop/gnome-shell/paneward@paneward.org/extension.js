/* Paneward's extension, legacy form (GNOME Shell 43-44). The agent in agent.js does the
 * work; this file hands it the shell's modules and keeps enable() and disable() from ever
 * throwing into the shell. */
const { Gio, GLib, Meta, Shell } = imports.gi;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class PanewardExtension {
    enable() {
        try {
            this._agent = new Me.imports.agent.PanewardAgent({ Gio, GLib, Meta, Shell, Main });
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
