"""Prints, for each file named, the icon that GTK draws for it as a file
manager does (Nautilus, a GTK file chooser): the file's content type and
icon from GIO, then GtkIconTheme's lookup at 48 pixels in the current
theme. One line a file: PATH<TAB>CONTENT TYPE<TAB>FILE FOUND ("-" for none).
The first line names the current theme: theme<TAB>NAME.

Needs a display (the default icon theme belongs to a screen)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk  # noqa: E402

theme = Gtk.IconTheme.get_default()
print("theme\t" + Gtk.Settings.get_default().get_property("gtk-icon-theme-name"))
for path in sys.argv[1:]:
    info = Gio.File.new_for_path(path).query_info(
        "standard::content-type,standard::icon", Gio.FileQueryInfoFlags.NONE, None)
    found = theme.lookup_by_gicon(info.get_icon(), 48, 0)
    print("\t".join([path, info.get_content_type(), found.get_filename() if found else "-"]))
