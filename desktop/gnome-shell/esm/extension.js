/* Paneward's extension, ES-module form (GNOME Shell 45 and later). The agent in agent.js
 * does the work; this file hands it the shell's modules and keeps enable() and disable()
 * from ever throwing into the shell. */
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';

import { PanewardAgent } from './agent.js';

export default class PanewardExtension extends Extension {
    enable() {
        try {
            this._agent = new PanewardAgent({ Gio, GLib, Meta, Shell, Main });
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
