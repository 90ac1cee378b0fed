#!/usr/bin/env python3
"""A GUI file that holds one element of each kind the default factory makes,
written with xml.etree, and the check of a file the GUI saved against it.

    gui_one_of_each.py write FILE
    gui_one_of_each.py compare FILE SAVED

`write` writes the file (UTF-8). `compare` reads both (SAVED as UTF-8) and
prints one line per difference: the saved file must hold the same elements,
of the same kinds, nested the same way, and every attribute the file gives
with the same kind and value. A modal screen writes nothing of its own, so
its children stand at its level in the saved file. Prints nothing when they
agree.
"""

import sys
import xml.etree.ElementTree as ET


def attributes(parent, **values):
    """An <attributes> block: the common ones first, then the given ones.
    A value is (kind, text)."""
    block = ET.SubElement(parent, "attributes")
    common = {"Visible": ("bool", "true"), "Enabled": ("bool", "true")}
    common.update(values)
    for name, (kind, text) in common.items():
        ET.SubElement(block, kind, name=name, value=text)
    return block


def element(parent, kind, rect=None, caption=None, **values):
    node = ET.SubElement(parent, "element", type=kind)
    if rect is not None:
        values["Rect"] = ("rect", "%d, %d, %d, %d" % rect)
    if caption is not None:
        values["Caption"] = ("string", caption)
    attributes(node, **values)
    return node


def menu_items(texts, commands=None):
    items = {"ItemCount": ("int", str(len(texts)))}
    for i, text in enumerate(texts):
        items["IsSeparator%d" % i] = ("bool", "false")
        items["Text%d" % i] = ("string", text)
        items["CommandID%d" % i] = ("int", str(commands[i] if commands else -1))
        items["Enabled%d" % i] = ("bool", "true")
        items["Checked%d" % i] = ("bool", "true" if i == 1 else "false")
    return items


def one_of_each():
    root = ET.Element("travik_gui")
    # Along the top: the menu bar with a sub-menu of its first item, the
    # tool bar below it.
    menu = element(root, "menu", Id=("int", "1"), Name=("string", "bar"), **menu_items(["Race", "Car"]))
    element(menu, "contextMenu", Id=("int", "2"), ParentItem=("int", "0"), Visible=("bool", "false"),
            **menu_items(["Quick race", "Career"], [100, 101]))
    element(root, "toolBar", (0, 20, 1120, 50), Id=("int", "3"))
    # The first row.
    element(root, "button", (8, 56, 88, 86), "Go", Id=("int", "4"), Border=("bool", "true"))
    element(root, "checkBox", (96, 56, 176, 76), "Lights", Id=("int", "5"), Checked=("bool", "true"))
    element(root, "comboBox", (184, 56, 280, 76), Id=("int", "6"), Selected=("int", "1"), ItemCount=("int", "2"),
            Item0Text=("string", "Comet"), Item1Text=("string", "Vortex"))
    element(root, "editBox", (288, 56, 392, 80), "Night", Id=("int", "7"), MaxChars=("int", "12"))
    # The second row.
    element(root, "listBox", (8, 92, 100, 162), Id=("int", "8"), DrawBack=("bool", "true"),
            ItemCount=("int", "3"), text0=("string", "Comet"), text1=("string", "Vortex"),
            text2=("string", "Arrow GT"))
    element(root, "image", (108, 92, 160, 132), Id=("int", "9"), ScaleImage=("bool", "true"))
    element(root, "meshViewer", (168, 92, 240, 162), "model", Id=("int", "10"))
    element(root, "scrollBar", (248, 92, 392, 112), Id=("int", "11"), Horizontal=("bool", "true"),
            Value=("int", "30"), Max=("int", "100"), SmallStep=("int", "10"), LargeStep=("int", "50"))
    element(root, "spinBox", (248, 118, 392, 138), "3", Id=("int", "12"), Min=("float", "1"),
            Max=("float", "9"), Step=("float", "1"), DecimalPlaces=("int", "0"))
    element(root, "staticText", (248, 144, 392, 162), "Night city", Id=("int", "13"), Border=("bool", "true"),
            Background=("bool", "true"), WordWrap=("bool", "false"))
    # The third row.
    tabs = element(root, "tabControl", (8, 168, 150, 232), Id=("int", "14"), ActiveTab=("int", "0"),
                   Border=("bool", "true"), FillBackground=("bool", "true"), TabHeight=("int", "24"))
    element(tabs, "tab", (1, 25, 141, 63), "Car", Id=("int", "15"), TabNumber=("int", "0"),
            TextColor=("color", "ffffff00"))
    # Only the active tab is visible: the tabs restore the active one as they
    # attach.
    element(tabs, "tab", (1, 25, 141, 63), "Track", Id=("int", "16"), TabNumber=("int", "1"),
            TextColor=("color", "ffffff00"), Visible=("bool", "false"))
    element(root, "tab", (158, 168, 200, 232), "Free", Id=("int", "17"), DrawBackground=("bool", "true"),
            BackColor=("color", "ff60c0a0"))
    element(root, "table", (208, 168, 392, 232), Id=("int", "18"), DrawBack=("bool", "true"),
            ColumnCount=("int", "2"), Column0name=("string", "Car"), Column0color=("color", "ffffff00"),
            Column0width=("int", "80"), Column1name=("string", "Lap"), Column1color=("color", "ffffff00"),
            Column1width=("int", "60"), RowCount=("int", "1"), Row0cell0text=("string", "Comet"),
            Row0cell0color=("color", "ffffff00"), Row0cell1text=("string", "1:02.4"),
            Row0cell1color=("color", "ffffff00"), Clip=("bool", "true"), ResizableColumns=("bool", "true"),
            CellWidthPadding=("int", "5"), CellHeightPadding=("int", "2"), DrawFlags=("int", "7"),
            CurrentOrdering=("enum", "descending"))
    # The fourth row: a window; a panel holding a modal screen with a
    # message box; a fader, which draws nothing until it fades.
    element(root, "window", (8, 238, 150, 292), "Garage", Id=("int", "19"))
    panel = element(root, "staticText", (158, 238, 392, 350), Id=("int", "20"), Name=("string", "panel"))
    modal = ET.SubElement(panel, "element", type="modalScreen")
    # Centred in the panel at the height its text and button take.
    element(modal, "messageBox", (7, 4, 227, 108), "Race", Id=("int", "21"), OkayButton=("bool", "true"),
            MessageText=("string", "Ready?"))
    element(root, "inOutFader", (8, 340, 20, 352), Id=("int", "22"), FullColor=("color", "ffff0000"),
            TransColor=("color", "00ff0000"))
    # Right of them the two dialogs, each put into a modal screen of its own
    # by the factory.
    element(root, "fileOpenDialog", (404, 4, 754, 254), "Open a replay", Id=("int", "24"))
    element(root, "colorSelectDialog", (764, 4, 1114, 304), "Paint", Id=("int", "25"))
    # Last, as it takes the focus: a free context menu.
    element(root, "contextMenu", (8, 300, 108, 332), Id=("int", "23"), **menu_items(["Repaint", "Sell"]))
    return root


def shape(node, out, depth):
    """(depth, kind, attributes) of each element below node, in document
    order, a modal screen's children at its own level."""
    for child in node.findall("element"):
        if child.get("type") == "modalScreen" and child.find("attributes") is None:
            shape(child, out, depth)
            continue
        block = child.find("attributes")
        values = {} if block is None else {a.get("name"): (a.tag, a.get("value")) for a in block}
        out.append((depth, child.get("type"), values))
        shape(child, out, depth + 1)
    return out


def compare(given_file, saved_file):
    given = shape(ET.parse(given_file).getroot(), [], 0)
    saved = shape(ET.parse(saved_file).getroot(), [], 0)
    if [(d, k) for d, k, _ in given] != [(d, k) for d, k, _ in saved]:
        print("elements differ:", [(d, k) for d, k, _ in given], [(d, k) for d, k, _ in saved])
        return
    for (depth, kind, values), (_, _, kept) in zip(given, saved):
        for name, value in values.items():
            if kept.get(name) != value:
                print("%s %s: %s given, %s saved" % (kind, name, value, kept.get(name)))


def main():
    if sys.argv[1:2] == ["write"] and len(sys.argv) == 3:
        tree = ET.ElementTree(one_of_each())
        ET.indent(tree)
        tree.write(sys.argv[2], encoding="utf-8", xml_declaration=True)
    elif sys.argv[1:2] == ["compare"] and len(sys.argv) == 4:
        compare(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
