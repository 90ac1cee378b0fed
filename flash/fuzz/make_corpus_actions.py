#!/usr/bin/env python3
"""Writes the seed programs of the action fuzz target into corpus_actions/
with the SWF writer's assembler: data actions, a constant pool, registers,
loops, nested with blocks and function definitions with calls."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tools', 'swfwriter'))
import swfwriter as w  # noqa: E402

out = os.path.join(here, 'corpus_actions')
os.makedirs(out, exist_ok=True)


def save(name, a):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(a.end().bytes())


save('data.bin', w.Asm().push(1, '2').op('add_t').push('hello', 2, 3).op('substr', 'str_cat')
     .push(-8, 40).op('asr').push(4294967295.0, 0).op('lsr', 'mod', 'ord', 'chr', 'random', 'type_of'))
save('pool.bin', w.Asm().constant_pool(['a', 'bb', 'x']).push(w.Dict(0), w.Dict(2), w.Dict(9)).op('set_var')
     .push('lit', 'lit').op('str_eq'))
save('loop.bin', w.Asm().push(0).store_register(0).op('pop').label('top').push(w.Reg(0)).op('inc')
     .store_register(0).push(50).op('lt').branch_if_true('top'))
inner = w.Asm().push('v').op('get_var')
for k in range(10):
    inner = w.Asm().push('clip').op('get_var').with_block(inner)
save('with.bin', inner)
body = w.Asm().push('a').op('get_var').push(w.Reg(1)).op('add').store_register(2).op('return')
save('functions.bin', w.Asm().function('f', ['a', 'b'], w.Asm().push('a').op('get_var').op('return'))
     .function2('g', [(1, 'x')], body, registers=3, flags=0x1)
     .push(3, 1, 'g').op('call_func').push(2, 1, 'f').op('call_func')
     .push('k', 'v', 1).op('decl_obj').push('k').op('get_member').op('trace')
     .push(1, 2, 'clip').op('get_var').push('m').op('call_method').set_target('clip').op('get_timer'))
