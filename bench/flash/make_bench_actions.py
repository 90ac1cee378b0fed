#!/usr/bin/env python3
"""Writes the action byte code of the interpreter benchmark with the SWF
writer's assembler: the loop that loop.lua runs in lua5.4.

    function add(a, b) { return a + b; }
    i = 0; sum = 0;
    while (i < 1000000) { sum = add(sum, i % 7); i = i + 1; }

Usage: make_bench_actions.py out.bin [iterations]"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tools', 'swfwriter'))
import swfwriter as w  # noqa: E402

iterations = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
add = w.Asm().push('a').op('get_var').push('b').op('get_var').op('add', 'return')
code = (w.Asm().constant_pool(['i', 'sum', 'add'])
        .function('add', ['a', 'b'], add)
        .push(w.Dict(0), 0).op('set_var').push(w.Dict(1), 0).op('set_var')
        .jump('test')
        .label('body')
        # sum = add(sum, i % 7)
        .push(w.Dict(1), w.Dict(0)).op('get_var').push(7).op('mod')
        .push(w.Dict(1)).op('get_var').push(2, w.Dict(2)).op('call_func').op('set_var')
        # i = i + 1
        .push(w.Dict(0), w.Dict(0)).op('get_var').push(1).op('add').op('set_var')
        .label('test')
        .push(w.Dict(0)).op('get_var').push(iterations).op('lt').branch_if_true('body')
        .end())
with open(sys.argv[1], 'wb') as f:
    f.write(code.bytes())
