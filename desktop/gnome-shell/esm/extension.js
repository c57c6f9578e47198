/* Paneward's extension, ES-module form (GNOME Shell 45 and later). The agent in agent.js
 * and the top-bar icon in statusicon.js do the work; this file hands them the shell's
 * modules and keeps enable() and disable() from ever throwing into the shell. */
import Clutter from 'gi://Clutter';
import GdkPixbuf from 'gi://GdkPixbuf';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';

import { PanewardAgent } from './agent.js';
import { PanewardStatusIcon as StatusIcon } from './statusicon.js';

export default class PanewardExtension extends Extension {
    enable() {
        try {
            this._agent = new PanewardAgent({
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
