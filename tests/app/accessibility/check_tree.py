#!/usr/bin/python3
"""Starts the desktop program as a screen reader meets it and checks what it
hears: the accessible tree of the main window, the grammar editor, the
options dialog and the about box, read through the accessibility bus
(AT-SPI): the names of the main window's tool buttons, menu items and log
pane, and a name on every control of every window.

Usage: check_tree.py KORVANE GRAMMAR-FILE
Run it on a display and a private session bus (see ./run). Exits 0 when
every check holds, 1 when one fails, 3 when the program ended before it
could be checked (as when it cannot reach the display).
"""
import os
import subprocess
import sys
import time

import pyatspi

ENDED_EARLY = 3

# Roles of the controls a user works with: each must have a name.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_MENU,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_TREE,
    pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_TABLE,
    pyatspi.ROLE_LIST,
    pyatspi.ROLE_PROGRESS_BAR,
    pyatspi.ROLE_FRAME,
}

# What the main window must say, as (role, name).
MAIN_EXPECTED = [
    (pyatspi.ROLE_FRAME, "Korvane"),
    (pyatspi.ROLE_PUSH_BUTTON, "Project Options"),
    (pyatspi.ROLE_PUSH_BUTTON, "Compile"),
    (pyatspi.ROLE_PUSH_BUTTON, "Korvane Help"),
    (pyatspi.ROLE_TEXT, "Log"),
    (pyatspi.ROLE_MENU_ITEM, "File"),
    (pyatspi.ROLE_MENU_ITEM, "Edit Grammar"),
    (pyatspi.ROLE_MENU_ITEM, "Exit"),
    (pyatspi.ROLE_MENU_ITEM, "Project"),
    (pyatspi.ROLE_MENU_ITEM, "Options..."),
    (pyatspi.ROLE_MENU_ITEM, "Run"),
    (pyatspi.ROLE_MENU_ITEM, "Help"),
    (pyatspi.ROLE_MENU_ITEM, "Korvane Help"),
    (pyatspi.ROLE_MENU_ITEM, "About"),
]


# What the options dialog must say.
OPTIONS_EXPECTED = [
    (pyatspi.ROLE_DIALOG, "Options"),
    (pyatspi.ROLE_TEXT, "Input File:"),
    (pyatspi.ROLE_PUSH_BUTTON, "Browse for the input file"),
    (pyatspi.ROLE_TEXT, "Parser (Output) File:"),
    (pyatspi.ROLE_PUSH_BUTTON, "Browse for the parser file"),
    (pyatspi.ROLE_TEXT, "Nodes Per Leaf"),
    (pyatspi.ROLE_PUSH_BUTTON, "Increase"),
    (pyatspi.ROLE_PUSH_BUTTON, "Decrease"),
    (pyatspi.ROLE_PUSH_BUTTON, "OK"),
    (pyatspi.ROLE_PUSH_BUTTON, "Cancel"),
]

# What the about box must say.
ABOUT_EXPECTED = [
    (pyatspi.ROLE_DIALOG, "About Korvane"),
    (pyatspi.ROLE_PUSH_BUTTON, "OK"),
]

# What the grammar editor must say.
EDITOR_EXPECTED = [
    (pyatspi.ROLE_TEXT, "Grammar editor"),
    (pyatspi.ROLE_TREE, "Problems"),
    (pyatspi.ROLE_MENU_ITEM, "Save"),
    (pyatspi.ROLE_MENU_ITEM, "Compile"),
]


def walk(root, limit=5000):
    """Every object under root, depth first, without recursion."""
    found = []
    stack = [(root, 0)]
    while stack and len(found) < limit:
        node, depth = stack.pop()
        if node is None:
            continue
        found.append((node, depth))
        try:
            count = node.childCount
        except Exception:  # an object that went away meanwhile
            continue
        for i in reversed(range(count)):
            try:
                stack.append((node.getChildAtIndex(i), depth + 1))
            except Exception:
                pass
    return found


def find(root, role, name):
    return next((node for node, _ in walk(root) if node.getRole() == role and node.name == name), None)


def describe(node):
    try:
        return "%s %r" % (node.getRoleName(), node.name)
    except Exception:
        return "<gone>"


def find_application(name, process, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return None
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.name == name:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def check_window(failures, what, window, expected):
    """Adds a failure for every (role, name) of expected that window lacks."""
    if window is None:
        failures.append("no %s" % what)
        return
    seen = {(node.getRole(), node.name) for node, _ in walk(window)}
    for role, name in expected:
        if (role, name) not in seen:
            failures.append("%s: no %s named %r" % (what, role, name))


def top_level(app, name):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == name:
            return window
    return None


def open_dialog(app, main_window, item_name, dialog_name):
    """Opens a dialog through the main window's menu item, as a screen reader
    user would. The program answers the action only once the dialog closes,
    so the answer is not waited for."""
    item = find(main_window, pyatspi.ROLE_MENU_ITEM, item_name)
    if item is None:
        return None
    pyatspi.setTimeout(500, 500)
    try:
        item.queryAction().doAction(0)
    except Exception:
        pass
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        dialog = top_level(app, dialog_name)
        if dialog is not None:
            time.sleep(0.5)
            return dialog
        time.sleep(0.2)
    return None


def press(dialog, button_name):
    button = find(dialog, pyatspi.ROLE_PUSH_BUTTON, button_name)
    if button is None:
        return
    try:
        button.queryAction().doAction(0)
    except Exception:
        pass
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            if not dialog.getState().contains(pyatspi.STATE_VISIBLE):
                return
        except Exception:
            return
        time.sleep(0.2)


def main():
    korvane, grammar = sys.argv[1], sys.argv[2]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen([korvane, grammar], env=env)
    try:
        app = find_application("korvane", process, 60)
        if app is None:
            status = process.poll()
            print("check_tree: the program did not appear on the accessibility bus%s"
                  % ("" if status is None else " (it ended with status %d)" % status), file=sys.stderr)
            return 1 if status is None else ENDED_EARLY
        # Both windows: the main window and the editor with the grammar.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and app.childCount < 2:
            time.sleep(0.2)
        time.sleep(1.0)
        failures = []
        nodes = walk(app)
        main_window = top_level(app, "Korvane")
        check_window(failures, "main window", main_window, MAIN_EXPECTED)
        check_window(failures, "editor", top_level(app, "Grammar editor window"), EDITOR_EXPECTED)

        # The dialogs, one at a time.
        if main_window is not None:
            for item, title, expected, close in [("Options...", "Options", OPTIONS_EXPECTED, "Cancel"),
                                                 ("About", "About Korvane", ABOUT_EXPECTED, "OK")]:
                dialog = open_dialog(app, main_window, item, title)
                check_window(failures, "dialog %r" % title, dialog, expected)
                if dialog is not None:
                    nodes += walk(dialog)
                    press(dialog, close)

        if os.environ.get("KORVANE_A11Y_DUMP"):
            for node, depth in nodes:
                print("  " * depth + describe(node))
        for node, _ in nodes:
            try:
                if node.getRole() in CONTROL_ROLES and not node.name.strip():
                    failures.append("a %s without a name, in %s" % (node.getRoleName(), describe(node.parent)))
            except Exception:  # an object that went away meanwhile
                pass
        for failure in failures:
            print("check_tree: " + failure, file=sys.stderr)
        print("check_tree: %d objects, %d failures" % (len(nodes), len(failures)))
        return 1 if failures else 0
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


if __name__ == "__main__":
    sys.exit(main())
