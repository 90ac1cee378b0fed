#!/usr/bin/env python3
"""Prints a saved scene file as one line per node, read with python's
xml.etree (the file is UTF-32 text with a byte-order mark, which expat does
not read directly, so it is decoded first):

    depth element type name=value ...

where the values are those of the node's "attributes" list, filtered to the
names given after the file name (all when none are given), and "animators",
"materials" and "userData" children are listed as "+animators" and so on."""

import sys
import xml.etree.ElementTree as ET


def main():
    data = open(sys.argv[1], "rb").read()
    text = data.decode("utf-32")
    wanted = set(sys.argv[2:])
    root = ET.fromstring(text)
    stack = [(root, 0)]
    while stack:
        element, depth = stack.pop()
        fields = [str(depth), element.tag, element.get("type", "-")]
        attributes = element.find("attributes")
        if attributes is not None:
            # Groups (a light's "Light") are flattened in document order.
            for item in attributes.iter():
                name = item.get("name")
                if item is attributes or item.tag == "group":
                    continue
                if not wanted or name in wanted:
                    fields.append("%s=%s" % (name, item.get("value")))
        for extra in ("materials", "animators", "userData"):
            if element.find(extra) is not None:
                fields.append("+" + extra)
        print(" ".join(fields))
        children = [c for c in element if c.tag == "node"]
        for child in reversed(children):
            stack.append((child, depth + 1))


if __name__ == "__main__":
    main()
