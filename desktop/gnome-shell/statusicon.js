/* Paneward's icon in the top bar, and its menu: the one Paneward exports.
 *
 * GNOME has no status-notifier host of its own. Paneward's toolkit exports its tray icon as
 * a status-notifier item with its menu over D-Bus, once a watcher is on the bus; this file is
 * that watcher, for Paneward's item alone, and shows the item in the top bar. Where another
 * host holds the watcher name (the AppIndicator extension), that host shows the item and
 * this one stays out: one icon, not two.
 *
 * Shared by both forms of the extension, like agent.js: the shell's modules are handed in. */

var WATCHER_NAME = 'org.kde.StatusNotifierWatcher';
var WATCHER_PATH = '/StatusNotifierWatcher';
var ITEM_INTERFACE = 'org.kde.StatusNotifierItem';
var MENU_INTERFACE = 'com.canonical.dbusmenu';
// Largest picture read from another program's menu, in bytes.
var MAX_PICTURE = 1 << 20;
// How long the modifiers of a menu event stand for the ones held now.
var EVENT_MODIFIERS_US = 1000 * 1000;

var WATCHER_XML = `<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in" name="service"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in" name="service"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>`;

var PanewardStatusIcon = class PanewardStatusIcon {
    // shell: { Gio, GLib, St, Clutter, GdkPixbuf, Main, PanelMenu, PopupMenu }.
    constructor(shell) {
        this._gi = shell;
        this._ownerPid = -1;      // Paneward's process
        this._candidates = [];    // registered items: { bus, path, pid }
        this._items = [];         // registered items, "busname/path"
        this._item = null;        // Paneward's item: { bus, path, menu }
        this._button = null;
        this._exported = null;
        this._nameId = 0;
        this._signalIds = [];
        this._startId = 0;
        this._lastEvent = null;   // { time, modifiers } of the menu's last opening or click
    }

    enable() {
        const { GLib } = this._gi;
        // After the start-up, when every extension listed before or after this one has had
        // its turn at the watcher name.
        this._startId = GLib.idle_add(GLib.PRIORITY_LOW, () => {
            this._startId = 0;
            this._startWatcher();
            return GLib.SOURCE_REMOVE;
        });
    }

    disable() {
        const { Gio, GLib } = this._gi;
        if (this._startId) GLib.source_remove(this._startId);
        this._startId = 0;
        this._dropItem();
        if (this._nameId) Gio.bus_unown_name(this._nameId);
        this._nameId = 0;
        if (this._exported) this._exported.unexport();
        this._exported = null;
    }

    // Paneward's process, or -1 when it is gone. Its toolkit registers the item from a
    // connection of its own, so the item is known by its process.
    setOwnerPid(pid) {
        if (pid === this._ownerPid) return;
        this._ownerPid = pid;
        this._dropItem();
        const candidate = this._candidates.find(c => c.pid === pid && pid > 0);
        if (candidate) this._showItem(candidate.bus, candidate.path);
    }

    // The icon's rectangle on the stage; null while there is none.
    rect() {
        if (!this._button || !this._button.mapped) return null;
        const [x, y] = this._button.get_transformed_position();
        const [width, height] = this._button.get_transformed_size();
        return { x: Math.round(x), y: Math.round(y), width: Math.round(width), height: Math.round(height) };
    }

    _startWatcher() {
        const { Gio } = this._gi;
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'NameHasOwner', new this._gi.GLib.Variant('(s)', [WATCHER_NAME]), null,
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                let taken = true;
                try {
                    taken = connection.call_finish(result).deepUnpack()[0];
                } catch (e) {
                    console.warn('paneward: cannot ask for ' + WATCHER_NAME + ': ' + e.message);
                }
                if (taken) {
                    console.log('paneward: another status-notifier host shows the icon');
                    return;
                }
                this._exported = Gio.DBusExportedObject.wrapJSObject(WATCHER_XML, this._watcher());
                this._exported.export(Gio.DBus.session, WATCHER_PATH);
                this._nameId = Gio.bus_own_name(Gio.BusType.SESSION, WATCHER_NAME,
                    Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT, null, null, () => {
                        // Another host took the name: it shows the item from now on.
                        this._dropItem();
                    });
            });
    }

    _watcher() {
        const self = this;
        return {
            RegisterStatusNotifierItemAsync(params, invocation) {
                const [service] = params;
                const sender = invocation.get_sender();
                const bus = service.startsWith('/') ? sender : service;
                const path = service.startsWith('/') ? service : '/StatusNotifierItem';
                const id = bus + path;
                if (!self._items.includes(id)) self._items.push(id);
                invocation.return_value(null);
                self._exported.emit_signal('StatusNotifierItemRegistered',
                    new self._gi.GLib.Variant('(s)', [id]));
                // Only Paneward's item shows here; the others are listed and left alone.
                self._call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                    'GetConnectionUnixProcessID', new self._gi.GLib.Variant('(s)', [sender]), '(u)',
                    (reply) => {
                        if (!reply) return;
                        const [pid] = reply.deepUnpack();
                        self._candidates = self._candidates.filter(c => c.pid !== pid);
                        self._candidates.push({ bus, path, pid });
                        if (pid === self._ownerPid) self._showItem(bus, path);
                    });
            },
            RegisterStatusNotifierHostAsync(params, invocation) {
                invocation.return_value(null);
            },
            get RegisteredStatusNotifierItems() {
                return self._items;
            },
            get IsStatusNotifierHostRegistered() {
                return true;
            },
            get ProtocolVersion() {
                return 0;
            },
        };
    }

    _call(bus, path, iface, method, args, type, done) {
        const { Gio, GLib } = this._gi;
        Gio.DBus.session.call(bus, path, iface, method, args, type ? new GLib.VariantType(type) : null,
            Gio.DBusCallFlags.NONE, 2000, null, (connection, result) => {
                let reply = null;
                try {
                    reply = connection.call_finish(result);
                } catch (e) {
                    console.warn('paneward: ' + method + ' failed: ' + e.message);
                }
                if (done) done(reply);
            });
    }

    _showItem(bus, path) {
        const { Gio, GLib, St, PanelMenu } = this._gi;
        this._dropItem();
        this._item = { bus, path, menu: null };
        this._button = new PanelMenu.Button(0.5, 'Paneward', false);
        this._icon = new St.Icon({ style_class: 'system-status-icon' });
        this._button.add_child(this._icon);
        this._gi.Main.panel.addToStatusArea('paneward', this._button);
        this._button.menu.connect('open-state-changed', (menu, open) => {
            if (this._item && this._item.menu)
                this._event(0, open ? 'opened' : 'closed');
            if (open && this._item && this._item.menu) {
                this._call(bus, this._item.menu, MENU_INTERFACE, 'AboutToShow',
                    new GLib.Variant('(i)', [0]), '(b)', () => this._loadMenu());
            }
        });
        for (const signal of ['NewIcon', 'NewToolTip', 'NewTitle']) {
            this._signalIds.push(Gio.DBus.session.signal_subscribe(bus, ITEM_INTERFACE, signal, path,
                null, Gio.DBusSignalFlags.NONE, () => this._loadItem()));
        }
        this._loadItem();
    }

    _dropItem() {
        const { Gio } = this._gi;
        for (const id of this._signalIds) Gio.DBus.session.signal_unsubscribe(id);
        this._signalIds = [];
        if (this._button) this._button.destroy();
        this._button = null;
        this._icon = null;
        this._item = null;
    }

    _loadItem() {
        const { GLib } = this._gi;
        const item = this._item;
        if (!item) return;
        this._call(item.bus, item.path, 'org.freedesktop.DBus.Properties', 'GetAll',
            new GLib.Variant('(s)', [ITEM_INTERFACE]), '(a{sv})', (reply) => {
                if (!reply || item !== this._item) return;
                const props = reply.get_child_value(0);
                const get = (name) => {
                    const v = props.lookup_value(name, null);
                    return v ? v.deepUnpack() : null;
                };
                this._setIcon(get('IconName'), props.lookup_value('IconPixmap', null));
                const menu = get('Menu');
                if (menu && menu !== item.menu) {
                    item.menu = menu;
                    this._signalIds.push(this._gi.Gio.DBus.session.signal_subscribe(item.bus,
                        MENU_INTERFACE, null, menu, null, this._gi.Gio.DBusSignalFlags.NONE,
                        (c, s, p, i, name) => {
                            if (name === 'LayoutUpdated' || name === 'ItemsPropertiesUpdated') {
                                if (this._button && this._button.menu.isOpen) this._loadMenu();
                            }
                        }));
                    this._loadMenu();
                }
            });
    }

    _setIcon(name, pixmaps) {
        const { Gio, GLib, GdkPixbuf } = this._gi;
        if (!this._icon) return;
        if (name && name.startsWith('/')) {
            this._icon.gicon = Gio.FileIcon.new(Gio.File.new_for_path(name));
            return;
        }
        if (name) {
            this._icon.gicon = Gio.ThemedIcon.new(name);
            return;
        }
        if (!pixmaps || pixmaps.n_children() === 0) return;
        // The picture nearest the panel's icon size; ARGB32 in network byte order.
        let best = null;
        for (let i = 0; i < pixmaps.n_children(); i++) {
            const entry = pixmaps.get_child_value(i);
            const width = entry.get_child_value(0).get_int32();
            const height = entry.get_child_value(1).get_int32();
            const bytes = entry.get_child_value(2).get_data_as_bytes();
            if (width <= 0 || height <= 0 || width > 1024 || height > 1024 ||
                bytes.get_size() !== width * height * 4) continue;
            if (!best || Math.abs(width - 32) < Math.abs(best.width - 32)) best = { width, height, bytes };
        }
        if (!best) return;
        const argb = best.bytes.get_data();
        const rgba = new Uint8Array(argb.length);
        for (let i = 0; i < argb.length; i += 4) {
            rgba[i] = argb[i + 1];
            rgba[i + 1] = argb[i + 2];
            rgba[i + 2] = argb[i + 3];
            rgba[i + 3] = argb[i];
        }
        this._icon.gicon = GdkPixbuf.Pixbuf.new_from_bytes(new GLib.Bytes(rgba),
            GdkPixbuf.Colorspace.RGB, true, 8, best.width, best.height, best.width * 4);
    }

    _loadMenu() {
        const { GLib } = this._gi;
        const item = this._item;
        if (!item || !item.menu) return;
        this._call(item.bus, item.menu, MENU_INTERFACE, 'GetLayout',
            new GLib.Variant('(iias)', [0, -1, []]), '(u(ia{sv}av))', (reply) => {
                if (!reply || item !== this._item || !this._button) return;
                const root = reply.get_child_value(1);
                this._button.menu.removeAll();
                this._fill(this._button.menu, root);
            });
    }

    // Adds the children of a layout node to `menu`, as the toolkit exported them: labels with
    // their mnemonics taken out, separators, check marks and radio marks, pictures,
    // submenus, disabled and hidden entries.
    _fill(menu, node) {
        const { PopupMenu } = this._gi;
        const children = node.get_child_value(2);
        for (let i = 0; i < children.n_children(); i++) {
            const child = children.get_child_value(i).get_variant();
            const id = child.get_child_value(0).get_int32();
            const props = child.get_child_value(1);
            const get = (name, fallback) => {
                const v = props.lookup_value(name, null);
                return v ? v.deepUnpack() : fallback;
            };
            if (!get('visible', true)) continue;
            if (get('type', 'standard') === 'separator') {
                menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                continue;
            }
            const label = String(get('label', '')).replace(/_(.)/g, '$1');
            let entry;
            if (get('children-display', '') === 'submenu') {
                entry = new PopupMenu.PopupSubMenuMenuItem(label);
                this._fill(entry.menu, child);
            } else {
                entry = new PopupMenu.PopupMenuItem(label);
                entry.connect('activate', () => this._event(id, 'clicked'));
            }
            entry.setSensitive(get('enabled', true));
            const toggle = get('toggle-type', '');
            if (toggle && entry.setOrnament) {
                const on = get('toggle-state', 0) === 1;
                entry.setOrnament(on ? (toggle === 'radio' ? PopupMenu.Ornament.DOT
                    : PopupMenu.Ornament.CHECK) : PopupMenu.Ornament.NONE);
            }
            this._addPicture(entry, props.lookup_value('icon-data', null));
            entry._panewardId = id;
            menu.addMenuItem(entry);
        }
    }

    _addPicture(entry, data) {
        const { Gio, St } = this._gi;
        if (!data) return;
        const bytes = data.get_data_as_bytes();
        if (bytes.get_size() === 0 || bytes.get_size() > MAX_PICTURE) return;
        const picture = new St.Icon({ gicon: Gio.BytesIcon.new(bytes), style_class: 'popup-menu-icon' });
        entry.insert_child_at_index(picture, 1);
    }

    // The modifiers held at the menu's last opening or click, when that was a moment ago:
    // Paneward asks for them as it acts on the event, when the keys may be up already.
    modifiersOfLastEvent() {
        const { GLib } = this._gi;
        if (!this._lastEvent || GLib.get_monotonic_time() - this._lastEvent.time > EVENT_MODIFIERS_US)
            return null;
        return this._lastEvent.modifiers;
    }

    _event(id, name) {
        const { GLib } = this._gi;
        const item = this._item;
        if (!item || !item.menu) return;
        if (name !== 'closed')
            this._lastEvent = { time: GLib.get_monotonic_time(), modifiers: global.get_pointer()[2] };
        this._call(item.bus, item.menu, MENU_INTERFACE, 'Event',
            new GLib.Variant('(isvu)', [id, name, new GLib.Variant('i', 0), global.get_current_time()]),
            null, null);
    }
};
