#!/usr/bin/env python3
"""Generates the platform driver interface of the libqv_hdi stand-in from its table.

Usage: gen_qv_hdi.py <table> <out_dir>

The table is read with the parser of gen_oxa_hal.py (the simulated HAL core's
generator, same line forms), extended by the field kinds and argument
attributes that qv_hdi.table lists at its top. Writes, under <out_dir>:
  include/qv_hdi/qv_hdi.h       public C header (types, callbacks, records, functions)
  testing/qv_hdi/qv_hdi_fn.h    test hooks: one id per function
  src/qv_hdi_stubs.cpp          recording stubs, record images, function metadata
  src/qv_hdi_builtins.h         prototypes of the hand-written behaviours
Files are rewritten only when their content changes.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'oxa_hal'))
import gen_oxa_hal as oxa  # noqa: E402

BASES = oxa.BASES
TableError = oxa.TableError
# Scalars that the included headers define (<qv_dmd/qv_hdi_dmd.h>, <qv_os/qv_os.h>).
PROVIDED_SCALARS = {'qv_handle_t', 'qv_id_t'}
CALLBACK_RETURNS = {'voidptr': 'void*'}

# ---- parser extensions -------------------------------------------------------
_oxa_parse_field = oxa.parse_field
_oxa_wire_size = oxa.wire_size
_oxa_parse_arg = oxa.parse_arg
_TABLE = {}


def parse_field(t, line, where):
    _TABLE['t'] = t
    parts = line.split()
    m = re.match(r'(u8|u16|u32|u64|i8|i16|i32|i64)\[(\d+)\]$', parts[0])
    if m:
        return {'kind': 'scalararray', 'base': m.group(1), 'n': int(m.group(2)), 'name': parts[1]}
    if parts[0] == 'struct':
        m = re.match(r'(\w+)(?:\[(\d+)\])?$', parts[1])
        if not m or m.group(1) not in t.records:
            raise TableError('%s: unknown record %s' % (where, parts[1]))
        return {'kind': 'struct', 'type': m.group(1), 'n': int(m.group(2) or 0), 'name': parts[2]}
    if parts[0] == 'ref':
        if parts[1] not in t.records:
            raise TableError('%s: unknown record %s' % (where, parts[1]))
        return {'kind': 'ref', 'type': parts[1], 'name': parts[2]}
    m = re.match(r'bytesptr\[(\d+)\]$', parts[0])
    if m:
        return {'kind': 'bytesptr', 'n': int(m.group(1)), 'name': parts[1]}
    if parts[0] == 'lenptr':
        m = re.match(r'len=(\w+)$', parts[2]) if len(parts) > 2 else None
        if not m:
            raise TableError('%s: lenptr needs len=<field>' % where)
        return {'kind': 'lenptr', 'name': parts[1], 'len': m.group(1)}
    return _oxa_parse_field(t, line, where)


def wire_size(f):
    k = f['kind']
    if k == 'scalararray':
        return BASES[f['base']][1] * f['n']
    if k == 'struct':
        return _TABLE['t'].records[f['type']]['size'] * max(f['n'], 1)
    if k in ('ref', 'bytesptr', 'lenptr'):
        return 4
    return _oxa_wire_size(f)


def parse_arg(t, text, where):
    # Byte lengths given as a number or as the value behind a pointer argument
    # are not argument names: keep them aside for the emitters.
    m = re.search(r'\blen=(\*\w+|\d+)', text)
    extra = {}
    if m:
        extra['len_expr'] = m.group(1)
        name = text.split()[2]
        text = text.replace(m.group(0), 'len=' + name)
    a = _oxa_parse_arg(t, text, where)
    a.update(extra)
    if 'len_expr' not in a and a.get('len'):
        a['len_expr'] = a['len']
    parts = text.split()
    if a['kind'] == 'scalar':
        for e in parts[2:]:
            k, v = e.split('=')
            a[k] = v
    return a


oxa.parse_field = parse_field
oxa.wire_size = wire_size
oxa.parse_arg = parse_arg

# ---- helpers -----------------------------------------------------------------


def ctype_of_base(b):
    return BASES[b][0]


def scalar_c(t, name):
    if name in BASES:
        return BASES[name][0]
    return name


def scalar_size(t, name):
    return BASES[t.scalars.get(name, name)][1]


def has_pointers(t, r):
    for f in t.records[r]['fields']:
        if f['kind'] in ('ptr', 'data', 'fn', 'ref', 'bytesptr', 'lenptr'):
            return True
        if f['kind'] == 'struct' and has_pointers(t, f['type']):
            return True
    return False


def field_decl(t, f):
    k, n = f['kind'], f['name']
    if k == 'scalar':
        return '%s %s;' % (ctype_of_base(f['base']), n)
    if k == 'scalararray':
        return '%s %s[%d];' % (ctype_of_base(f['base']), n, f['n'])
    if k == 'bytes':
        return 'uint8_t %s[%d];' % (n, f['n'])
    if k == 'struct':
        return '%s %s%s;' % (f['type'], n, '[%d]' % f['n'] if f['n'] else '')
    if k == 'ref':
        return '%s* %s;' % (f['type'], n)
    if k in ('bytesptr', 'lenptr', 'data'):
        return 'uint8_t* %s;' % n
    if k == 'ptr':
        return 'void* %s;' % n
    if k == 'fn':
        return '%s %s;' % (f['cb'], n)
    raise TableError('field kind %s is not offered here' % k)


def arg_ctype(t, a):
    k, d = a['kind'], a.get('dir')
    const = 'const ' if d == 'in' else ''
    if k == 'scalar':
        return scalar_c(t, a['type'])
    if k == 'fn':
        return a['cb']
    if k == 'recptr':
        return const + a['type'] + '*'
    if k == 'scalarptr':
        return const + scalar_c(t, a['type']) + '*'
    if k == 'bytes':
        if a.get('sink'):
            return 'const void*'
        return const + 'uint8_t*'
    if k == 'array':
        return a['elem'] + '**'
    raise TableError('argument kind %s is not offered here' % k)


def ret_ctype(fn):
    return 'const char*' if fn['ret'] == 'text' else 'int'


def doc_lines(doc):
    return ['// ' + d for d in doc]


# ---- public header -----------------------------------------------------------


def gen_header(t):
    o = ['// Generated by gen_qv_hdi.py from qv_hdi.table: do not edit.',
         '// Platform driver interface libqv_hdi (stand-in): types, callbacks, records',
         '// and functions. Result codes are the qv_error_e codes of <qv_os/qv_os.h>;',
         '// handles are 32-bit words, never 0 and never QV_INVALID_ID.',
         '#pragma once',
         '#include <qv_dmd/qv_hdi_dmd.h>',
         '#include <qv_os/qv_os.h>',
         '#include <stddef.h>',
         '#include <stdint.h>',
         '',
         '#ifdef __cplusplus',
         '#define QV_HDI_STATIC_ASSERT(c, m) static_assert(c, m)',
         'extern "C" {',
         '#else',
         '#define QV_HDI_STATIC_ASSERT(c, m) _Static_assert(c, m)',
         '#endif',
         '',
         '']
    for name, value in t.consts:
        o.append('#define %s %s' % (name, value))
    o.append('')
    for s in t.scalar_order:
        if s not in PROVIDED_SCALARS:
            o.append('typedef %s %s;' % (ctype_of_base(t.scalars[s]), s))
    o.append('')
    for r in t.record_order:
        o.append('typedef struct %s %s;' % (r, r))
    o.append('')
    for name, ret, params, doc in t.callbacks:
        o.extend(doc_lines(doc))
        o.append('typedef %s (*%s)(%s);' % (CALLBACK_RETURNS.get(ret, ret), name, params))
    o.append('')
    for r in t.record_order:
        rec = t.records[r]
        o.extend(doc_lines(rec['doc']))
        o.append('// %d bytes in the 32-bit image%s.' % (
            rec['size'], '' if has_pointers(t, r) else ', which is also its native layout'))
        o.append('struct %s {' % r)
        for f in rec['fields']:
            o.append('  ' + field_decl(t, f))
        o.append('};')
        if not has_pointers(t, r):
            o.append('QV_HDI_STATIC_ASSERT(sizeof(%s) == %d, "%s is %d bytes");' % (r, rec['size'], r, rec['size']))
            off = 0
            for f in rec['fields']:
                o.append('QV_HDI_STATIC_ASSERT(offsetof(%s, %s) == %d, "%s.%s at %d");'
                         % (r, f['name'], off, r, f['name'], off))
                off += wire_size(f)
        o.append('')
    for fn in t.fns:
        args = ', '.join('%s %s' % (arg_ctype(t, a), a['name']) for a in fn['args']) or 'void'
        o.extend(doc_lines(fn['doc']))
        o.append('%s %s(%s);' % (ret_ctype(fn), fn['name'], args))
    o += ['', '#ifdef __cplusplus', '}', '#endif']
    return '\n'.join(o) + '\n'


def gen_fn_header(t):
    o = ['// Generated by gen_qv_hdi.py from qv_hdi.table: do not edit.',
         '// Test hooks of the libqv_hdi stand-in: one id per function.',
         '#pragma once',
         '#include <qv_hdi/qv_hdi.h>',
         '',
         'namespace qvhdi::sim {',
         '',
         'enum class Fn : int {']
    o += ['  %s,' % fn['name'] for fn in t.fns]
    o += ['};', 'constexpr int kFnCount = %d;' % len(t.fns), '', '}  // namespace qvhdi::sim']
    return '\n'.join(o) + '\n'


# ---- stubs ---------------------------------------------------------------------


def capture_fields(t, r, expr, o, indent):
    """Appends the record's 32-bit image at `expr` to im (pointer words 0)."""
    for f in t.records[r]['fields']:
        k, n = f['kind'], '%s%s' % (expr, f['name'])
        if k == 'scalar':
            o.append('%sputLe(im.bytes, uint64_t(%s), %d);' % (indent, n, BASES[f['base']][1]))
        elif k == 'scalararray':
            o.append('%sfor (const auto& x_ : %s) putLe(im.bytes, uint64_t(x_), %d);'
                     % (indent, n, BASES[f['base']][1]))
        elif k == 'bytes':
            o.append('%sputBytes(im.bytes, %s, %d);' % (indent, n, f['n']))
        elif k == 'struct':
            if f['n']:
                o.append('%sfor (const auto& e_ : %s) cap_%s(&e_, im);' % (indent, n, f['type']))
            else:
                o.append('%scap_%s(&%s, im);' % (indent, f['type'], n))
        else:
            if k == 'ref':
                size = 'sizeof(%s)' % f['type']
                behind = ('{ Image sub_; if (%s) cap_%s(%s, sub_); im.pointees.push_back(std::move(sub_.bytes)); }'
                          % (n, f['type'], n))
            elif k == 'bytesptr':
                behind = 'im.pointees.push_back(bytesAt(%s, %d));' % (n, f['n'])
            elif k == 'lenptr':
                behind = 'im.pointees.push_back(bytesAt(%s, size_t(%s%s)));' % (n, expr, f['len'])
            else:
                behind = 'im.pointees.emplace_back();'
            o.append('%sputLe(im.bytes, 0, 4); im.ptrs.push_back(ptrValue((const void*)%s)); %s'
                     % (indent, n, behind))


def gen_captures(t):
    o = []
    for r in t.record_order:
        o.append('[[maybe_unused]] static void cap_%s(const %s* p, Image& im) {' % (r, r))
        capture_fields(t, r, 'p->', o, '  ')
        o.append('}')
    return o


def kind_name(a):
    k = a['kind']
    if k in ('recptr', 'scalarptr', 'bytes'):
        return a['dir'] + ':' + {'recptr': 'record', 'scalarptr': 'scalar', 'bytes': 'bytes'}[k]
    if k == 'array':
        return 'out:record-pointer'
    return k


def len_value(a):
    e = a['len_expr']
    if e.startswith('*'):
        return '(%s ? size_t(*%s) : 0)' % (e[1:], e[1:])
    return 'size_t(%s)' % e


def log_stmt(t, i, a):
    n, k = a['name'], a['kind']
    if k == 'scalar':
        signed = BASES[t.scalars.get(a['type'], a['type'])][2]
        return 'c_.logValue(%d, uint64_t(%s(%s)));' % (i, 'int64_t' if signed else 'uint64_t', n)
    if k == 'fn':
        return 'c_.logPointer(%d, (const void*)%s);' % (i, n)
    if k == 'recptr':
        return '{ Image im_; if (%s) cap_%s(%s, im_); c_.logImage(%d, %s, std::move(im_)); }' % (n, a['type'], n, i, n)
    if k == 'scalarptr':
        return ('{ Image im_; if (%s) putLe(im_.bytes, uint64_t(*%s), %d); c_.logImage(%d, %s, std::move(im_)); }'
                % (n, n, scalar_size(t, a['type']), i, n))
    if k == 'bytes':
        if a['dir'] == 'out' or a.get('sink'):
            return 'c_.logPointer(%d, %s);' % (i, n)
        return 'c_.logBytes(%d, %s, %s);' % (i, n, len_value(a))
    if k == 'array':
        return 'c_.logPointer(%d, %s);' % (i, n)
    raise TableError(k)


def out_stmt(t, i, a):
    n, k, d = a['name'], a['kind'], a.get('dir')
    if d not in ('out', 'inout'):
        return None
    if k == 'recptr':
        if has_pointers(t, a['type']):
            raise TableError('%s: out records must be pointer-free' % n)
        return 'if (%s) if (const Output* o_ = c_.output(%d)) copyOut(%s, sizeof *%s, o_->bytes);' % (n, i, n, n)
    if k == 'scalarptr':
        return 'if (%s) if (const Output* o_ = c_.output(%d)) copyOut(%s, sizeof *%s, o_->bytes);' % (n, i, n, n)
    if k == 'bytes':
        # The bound is taken before the outputs change the pointed-to lengths.
        return None
    return None


def gen_stubs(t):
    o = ['// Generated by gen_qv_hdi.py from qv_hdi.table: do not edit.',
         '#include <qv_hdi/qv_hdi.h>',
         '#include <qv_hdi/qv_hdi_fn.h>',
         '',
         '#include "core.h"',
         '#include "qv_hdi_builtins.h"',
         '',
         'namespace qvhdi::sim::detail {',
         '']
    o += gen_captures(t)
    o.append('')
    for fn in t.fns:
        if fn['args']:
            o.append('static const ArgInfo kArgs_%s[] = {%s};' % (fn['name'], ', '.join(
                '{"%s", "%s", %s}' % (a['name'], kind_name(a), 'true' if a.get('new') else 'false')
                for a in fn['args'])))
    o.append('const FnInfo kFnInfo[kFnCount] = {')
    for fn in t.fns:
        o.append('  {"%s", %d, %s},' % (fn['name'], len(fn['args']),
                                        'kArgs_%s' % fn['name'] if fn['args'] else 'nullptr'))
    o += ['};', '', '}  // namespace qvhdi::sim::detail', '',
          'using namespace qvhdi::sim;', 'using namespace qvhdi::sim::detail;', '']
    for fn in t.fns:
        params = ', '.join('%s %s' % (arg_ctype(t, a), a['name']) for a in fn['args']) or 'void'
        names = ', '.join(a['name'] for a in fn['args'])
        o.append('extern "C" %s %s(%s) {' % (ret_ctype(fn), fn['name'], params))
        o.append('  Call c_(Fn::%s);' % fn['name'])
        logs = [log_stmt(t, i, a) for i, a in enumerate(fn['args'])]
        if logs:
            o.append('  if (c_.logging()) {')
            o += ['    ' + s for s in logs]
            o.append('  }')
        o.append('  int64_t r_ = c_.enter();')
        if fn['ret'] == 'text':
            o.append('  return builtin_%s(c_, r_);' % fn['name'])
            o.append('}')
            o.append('')
            continue
        for a in fn['args']:
            if a['kind'] == 'scalar' and a.get('handle'):
                o.append('  r_ = c_.checkHandle(r_, Kind::%s, uint32_t(%s));' % (a['handle'], a['name']))
        bounds = []
        for i, a in enumerate(fn['args']):
            if a['kind'] == 'bytes' and a['dir'] in ('out', 'inout'):
                o.append('  const size_t cap%d_ = %s;' % (i, len_value(a)))
                bounds.append((i, a))
        for i, a in enumerate(fn['args']):
            if a.get('new'):
                o.append('  if (r_ == 0 && %s) *%s = c_.newHandle(Kind::%s);' % (a['name'], a['name'], a['new']))
        if fn['builtin']:
            o.append('  r_ = builtin_%s(c_, r_%s);' % (fn['name'], (', ' + names) if names else ''))
        for i, a in enumerate(fn['args']):
            s = out_stmt(t, i, a)
            if s:
                o.append('  ' + s)
        for i, a in bounds:
            o.append('  if (%s) if (const Output* o_ = c_.output(%d)) copyOut(%s, cap%d_, o_->bytes);'
                     % (a['name'], i, a['name'], i))
        o.append('  return c_.finish(r_);')
        o.append('}')
        o.append('')
    return '\n'.join(o) + '\n'


def gen_builtins(t):
    o = ['// Generated by gen_qv_hdi.py from qv_hdi.table: do not edit.',
         '// Behaviours written by hand in builtins.cpp; each gets the result so far',
         '// (scripted result, then the handle checks) and answers the final one.',
         '#pragma once',
         '#include <qv_hdi/qv_hdi.h>',
         '#include <cstdint>',
         '',
         'namespace qvhdi::sim::detail {',
         'class Call;',
         '']
    for fn in t.fns:
        if not fn['builtin']:
            continue
        params = ''.join(', %s %s' % (arg_ctype(t, a), a['name']) for a in fn['args'])
        if fn['ret'] == 'text':
            o.append('const char* builtin_%s(Call& c, int64_t result%s);' % (fn['name'], params))
        else:
            o.append('int64_t builtin_%s(Call& c, int64_t result%s);' % (fn['name'], params))
    o.append('}  // namespace qvhdi::sim::detail')
    return '\n'.join(o) + '\n'


def parse(path, scratch):
    """The table through gen_oxa_hal's parser, with the const lines taken out
    first (blank lines keep the line numbers of its messages)."""
    consts, lines = [], []
    with open(path, encoding='utf-8') as f:
        for lineno, raw in enumerate(f, 1):
            words = raw.split('#', 1)[0].split()
            if words and words[0] == 'const':
                if len(words) != 3 or not re.match(r'[A-Z][A-Z0-9_]*$', words[1]):
                    raise TableError('%s:%d: const needs a NAME and a value' % (path, lineno))
                consts.append((words[1], words[2]))
                lines.append('\n')
            else:
                lines.append(raw)
    os.makedirs(os.path.dirname(scratch), exist_ok=True)
    with open(scratch, 'w', encoding='utf-8') as f:
        f.writelines(lines)
    try:
        t = oxa.parse(scratch)
    except TableError as e:
        raise TableError(str(e).replace(scratch, path))
    t.consts = consts
    return t


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        t = parse(argv[1], os.path.join(argv[2], 'table.pass'))
        out = argv[2]
        files = {
            'include/qv_hdi/qv_hdi.h': gen_header(t),
            'testing/qv_hdi/qv_hdi_fn.h': gen_fn_header(t),
            'src/qv_hdi_stubs.cpp': gen_stubs(t),
            'src/qv_hdi_builtins.h': gen_builtins(t),
        }
    except TableError as e:
        sys.stderr.write('gen_qv_hdi.py: %s\n' % e)
        return 1
    for rel, text in files.items():
        oxa.write_if_changed(os.path.join(out, rel), text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
