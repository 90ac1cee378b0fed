# Writes a large XML document shaped like the engine's scene and attribute
# files: nested nodes with attribute lists, text, comments and entities.
# Usage: make_bench_xml.py output [node count]
import random
import sys

random.seed(7)
count = int(sys.argv[2]) if len(sys.argv) > 2 else 40000
parts = ['<?xml version="1.0"?>\n<travik_scene>\n']
for i in range(count):
    x, y, z = (random.uniform(-500, 500) for _ in range(3))
    parts.append(
        f'\t<node type="mesh" id="{i}" name="node_{i}">\n'
        f'\t\t<attributes>\n'
        f'\t\t\t<string name="Name" value="node_{i}" />\n'
        f'\t\t\t<vector3d name="Position" value="{x:.6f}, {y:.6f}, {z:.6f}" />\n'
        f'\t\t\t<float name="Scale" value="{random.uniform(0.1, 4):.4f}" />\n'
        f'\t\t\t<bool name="Visible" value="{"true" if i % 3 else "false"}" />\n'
        f'\t\t\t<string name="Mesh" value="meshes/car_{i % 42}.bdae" />\n'
        f'\t\t</attributes>\n'
        f'\t\t<!-- node {i} of the track -->\n'
        f'\t\t<text>Lap &amp; sector {i % 12} &lt;checkpoint&gt;</text>\n'
        f'\t</node>\n')
parts.append('</travik_scene>\n')
with open(sys.argv[1], 'w') as out:
    out.write(''.join(parts))
