#!/usr/bin/python3
# A keyring that never answers, for the saved-connection tests: it owns the Secret
# Service name on the session bus given in DBUS_SESSION_BUS_ADDRESS and then either
# answers nothing at all (--silent), or answers like a locked keyring whose password
# prompt nobody can see (--prompt): reading and writing need a prompt, and the prompt
# never completes, not even when it is dismissed (a locked item is not removed, so a
# removal finds nothing to remove). Prints "ready" once it
# owns the name; each method call it sees goes to standard error.
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
COLLECTION = ROOT + "/collection/login"
DEFAULT = ROOT + "/aliases/default"
ITEM = COLLECTION + "/1"
PROMPT = ROOT + "/prompt/1"
SESSION = ROOT + "/session/1"

INTERFACES = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg direction="in" type="s"/><arg direction="in" type="v"/>
      <arg direction="out" type="v"/><arg direction="out" type="o"/>
    </method>
    <method name="SearchItems">
      <arg direction="in" type="a{ss}"/>
      <arg direction="out" type="ao"/><arg direction="out" type="ao"/>
    </method>
    <method name="Unlock">
      <arg direction="in" type="ao"/>
      <arg direction="out" type="ao"/><arg direction="out" type="o"/>
    </method>
    <method name="ReadAlias">
      <arg direction="in" type="s"/><arg direction="out" type="o"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg direction="in" type="a{sv}"/><arg direction="in" type="(oayays)"/>
      <arg direction="in" type="b"/>
      <arg direction="out" type="o"/><arg direction="out" type="o"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg direction="out" type="o"/></method>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg direction="in" type="s"/></method>
    <method name="Dismiss"/>
  </interface>
</node>""")

# Calls left unanswered stay referenced so that nothing replies for them.
held = []


def answer(invocation, method, args):
    if method == "OpenSession":
        if args[0] != "plain":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported",
                                         "only plain sessions")
            return
        invocation.return_value(GLib.Variant("(vo)", (GLib.Variant("s", ""), SESSION)))
    elif method == "SearchItems":
        invocation.return_value(GLib.Variant("(aoao)", ([], [ITEM])))
    elif method == "Unlock":
        invocation.return_value(GLib.Variant("(aoo)", ([], PROMPT)))
    elif method == "ReadAlias":
        invocation.return_value(GLib.Variant("(o)", (COLLECTION,)))
    elif method == "CreateItem":
        invocation.return_value(GLib.Variant("(oo)", ("/", PROMPT)))
    elif method == "Delete":
        invocation.return_value(GLib.Variant("(o)", (PROMPT,)))
    elif method in ("Prompt", "Dismiss"):
        # Shown to nobody; the Completed signal never comes.
        invocation.return_value(None)
    else:
        held.append(invocation)


def main():
    silent = "--silent" in sys.argv[1:]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()

    def on_call(connection, sender, path, interface, method, args, invocation):
        print("stuck keyring: %s.%s on %s" % (interface, method, path), file=sys.stderr,
              flush=True)
        if silent:
            held.append(invocation)
        else:
            answer(invocation, method, args.unpack())

    paths = {
        ROOT: "org.freedesktop.Secret.Service",
        COLLECTION: "org.freedesktop.Secret.Collection",
        DEFAULT: "org.freedesktop.Secret.Collection",
        ITEM: "org.freedesktop.Secret.Item",
        PROMPT: "org.freedesktop.Secret.Prompt",
    }
    for path, interface in paths.items():
        bus.register_object(path, INTERFACES.lookup_interface(interface), on_call, None, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("stuck keyring: the name is taken", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
