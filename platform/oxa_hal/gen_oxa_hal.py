#!/usr/bin/env python3
"""Generates the HAL core interface of the simulated liboxa_hal from its table.

Usage: gen_oxa_hal.py <table> <out_dir>

Writes, under <out_dir>:
  include/oxa_hal/oxa_hal.h      public C header (types, callbacks, functions)
  testing/oxa_hal/oxa_hal_fn.h   test hooks: function ids and typed signatures
  src/oxa_hal_stubs.cpp          recording stubs and the function metadata
  src/oxa_hal_builtins.h         prototypes of the hand-written behaviours
  src/oxa_hal_records.h          builders of native records from their images
Files are rewritten only when their content changes.
"""
import os
import re
import sys

BASES = {
    'u8': ('uint8_t', 1, False), 'u16': ('uint16_t', 2, False),
    'u32': ('uint32_t', 4, False), 'u64': ('uint64_t', 8, False),
    'i8': ('int8_t', 1, True), 'i16': ('int16_t', 2, True),
    'i32': ('int32_t', 4, True), 'i64': ('int64_t', 8, True),
}


class TableError(Exception):
    pass


class Table:
    def __init__(self):
        self.scalars = {}      # name -> base
        self.scalar_order = []
        self.records = {}      # name -> dict
        self.record_order = []
        self.callbacks = []    # (name, ret, params)
        self.callback_names = set()
        self.fns = []


def parse(path):
    t = Table()
    cur = None
    doc = []
    with open(path, encoding='utf-8') as f:
        for lineno, raw in enumerate(f, 1):
            if raw.strip().startswith('#:'):
                doc.append(raw.strip()[2:].strip())
                continue
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            where = '%s:%d' % (path, lineno)
            if cur is not None:
                if line == 'end':
                    finish_record(t, cur, where)
                    cur = None
                    continue
                cur['fields'].append(parse_field(t, line, where))
                continue
            word = line.split()[0]
            if word == 'scalar':
                _, name, base = line.split()
                if base not in BASES:
                    raise TableError('%s: unknown base %s' % (where, base))
                t.scalars[name] = base
                t.scalar_order.append(name)
            elif word == 'record':
                parts = line.split()
                rec = {'name': parts[1], 'size': int(parts[2]), 'fields': [], 'doc': doc}
                doc = []
                if len(parts) > 3 and parts[3] == 'external':
                    # A plain record defined by another package's C++ header.
                    if len(parts) != 6 or not (parts[5].startswith('<') and parts[5].endswith('>')):
                        raise TableError('%s: external needs a C++ type and a <header>' % where)
                    rec['external'] = (parts[4], parts[5])
                    rec['fields'].append({'kind': 'bytes', 'name': 'bytes', 'n': rec['size']})
                    rec['opaque'] = True
                    finish_record(t, rec, where)
                elif len(parts) > 3 and parts[3] == 'opaque':
                    rec['fields'].append({'kind': 'bytes', 'name': 'bytes', 'n': rec['size']})
                    rec['opaque'] = True
                    finish_record(t, rec, where)
                else:
                    rec['opaque'] = False
                    cur = rec
            elif word == 'callback':
                m = re.match(r'callback\s+(\w+)\s+(\w+)\s*\((.*)\)$', line)
                if not m:
                    raise TableError('%s: bad callback' % where)
                t.callbacks.append((m.group(1), m.group(2), m.group(3), doc))
                doc = []
                t.callback_names.add(m.group(1))
            elif word == 'fn':
                t.fns.append(parse_fn(t, line, where))
                t.fns[-1]['doc'] = doc
                doc = []
            else:
                raise TableError('%s: unknown line' % where)
    if cur is not None:
        raise TableError('record %s not ended' % cur['name'])
    if doc:
        raise TableError('documentation at the end of %s belongs to nothing' % path)
    return t


def parse_field(t, line, where):
    parts = line.split()
    kind = parts[0]
    m = re.match(r'bytes\[(\d+)\]$', kind)
    if m:
        return {'kind': 'bytes', 'name': parts[1], 'n': int(m.group(1))}
    if kind in BASES:
        return {'kind': 'scalar', 'base': kind, 'name': parts[1]}
    if kind == 'dki':
        return {'kind': 'dki', 'name': parts[1]}
    if kind == 'ptr':
        return {'kind': 'ptr', 'name': parts[1]}
    if kind == 'data':
        return {'kind': 'data', 'name': parts[1]}
    if kind == 'fn':
        if parts[1] not in t.callback_names:
            raise TableError('%s: unknown callback %s' % (where, parts[1]))
        return {'kind': 'fn', 'cb': parts[1], 'name': parts[2]}
    if kind == 'dkiarray':
        m = re.match(r'count=(\w+)$', parts[2])
        return {'kind': 'dkiarray', 'name': parts[1], 'count': m.group(1)}
    raise TableError('%s: unknown field kind %s' % (where, kind))


def wire_size(f):
    k = f['kind']
    if k == 'bytes':
        return f['n']
    if k == 'scalar':
        return BASES[f['base']][1]
    if k == 'dki':
        return 12
    return 4  # ptr, data, fn, dkiarray: a 4-byte pointer word on the wire


def finish_record(t, rec, where):
    size = sum(wire_size(f) for f in rec['fields'])
    if size != rec['size']:
        raise TableError('%s: record %s has %d wire bytes, declared %d'
                         % (where, rec['name'], size, rec['size']))
    t.records[rec['name']] = rec
    t.record_order.append(rec['name'])


def scalar_ctype(t, name):
    if name in t.scalars:
        return name
    if name in BASES:
        return BASES[name][0]
    return None


def parse_fn(t, line, where):
    m = re.match(r'fn\s+(\w+)\((.*)\)\s*(?:->\s*(\w+))?\s*(builtin)?$', line)
    if not m:
        raise TableError('%s: bad fn line' % where)
    fn = {'name': m.group(1), 'ret': m.group(3) or 'STATUS',
          'builtin': bool(m.group(4)), 'args': []}
    argtext = m.group(2).strip()
    if argtext:
        for a in argtext.split(','):
            fn['args'].append(parse_arg(t, a.strip(), where))
    names = [a['name'] for a in fn['args']]
    for a in fn['args']:
        for ref in ('len', 'count'):
            if a.get(ref) and a[ref] not in names:
                raise TableError('%s: %s refers to unknown %s' % (where, a['name'], a[ref]))
    return fn


def parse_arg(t, text, where):
    parts = text.split()
    a = {}
    if parts[0] in ('in', 'out', 'inout'):
        a['dir'] = parts[0]
        parts = parts[1:]
        typ, name = parts[0], parts[1]
        extra = parts[2:]
        for e in extra:
            k, v = e.split('=')
            a[k] = v
        if not typ.endswith('*'):
            raise TableError('%s: %s must be a pointer' % (where, text))
        base = typ[:-1]
        a['name'] = name
        if base == 'bytes':
            a['kind'] = 'bytes'
            if 'len' not in a:
                raise TableError('%s: bytes need len=' % where)
        elif base == 'text':
            a['kind'] = 'text'
        elif base == 'ptr':
            a['kind'] = 'outptr'
        elif base.startswith('array<') or base.startswith('released<'):
            mm = re.match(r'(array|released)<(\w+)>$', base)
            a['kind'] = mm.group(1)
            a['elem'] = mm.group(2)
        elif base in t.records:
            a['kind'] = 'recptr'
            a['type'] = base
        elif scalar_ctype(t, base):
            a['kind'] = 'scalarptr'
            a['type'] = base
        else:
            raise TableError('%s: unknown type %s' % (where, base))
        if a['dir'] == 'in' and a['kind'] in ('text', 'outptr', 'array', 'released'):
            raise TableError('%s: %s is an output kind' % (where, base))
        return a
    if parts[0] == 'val':
        if parts[1] not in t.records:
            raise TableError('%s: unknown record %s' % (where, parts[1]))
        return {'kind': 'recval', 'type': parts[1], 'name': parts[2]}
    if parts[0] == 'ctx':
        return {'kind': 'ctx', 'name': parts[1]}
    if parts[0] == 'ptr':
        return {'kind': 'ptr', 'name': parts[1]}
    if parts[0].startswith('fn:'):
        cb = parts[0][3:]
        if cb not in t.callback_names:
            raise TableError('%s: unknown callback %s' % (where, cb))
        return {'kind': 'fn', 'cb': cb, 'name': parts[1]}
    if scalar_ctype(t, parts[0]):
        return {'kind': 'scalar', 'type': parts[0], 'name': parts[1]}
    raise TableError('%s: bad argument %s' % (where, text))


def elem_ctype(t, name):
    c = scalar_ctype(t, name)
    if c:
        return c
    if name in t.records:
        return name
    raise TableError('unknown element type %s' % name)


def arg_ctype(t, a):
    k = a['kind']
    if k == 'scalar':
        return scalar_ctype(t, a['type'])
    if k == 'ctx' or k == 'ptr':
        return 'void*'
    if k == 'fn':
        return a['cb']
    if k == 'recval':
        return a['type']
    const = 'const ' if a.get('dir') == 'in' else ''
    if k == 'recptr':
        return const + a['type'] + '*'
    if k == 'scalarptr':
        return const + scalar_ctype(t, a['type']) + '*'
    if k == 'bytes':
        return const + 'uint8_t*'
    if k == 'text':
        return 'const char**'
    if k == 'outptr':
        return 'void**'
    if k in ('array', 'released'):
        return elem_ctype(t, a['elem']) + '**'
    raise TableError('no C type for %s' % k)


def ret_ctype(t, r):
    if r == 'int':
        return 'int'
    c = scalar_ctype(t, r)
    if not c:
        raise TableError('bad return type %s' % r)
    return c


def field_decl(t, f):
    k = f['kind']
    if k == 'bytes':
        return 'uint8_t %s[%d];' % (f['name'], f['n'])
    if k == 'scalar':
        return '%s %s;' % (BASES[f['base']][0], f['name'])
    if k == 'dki':
        return 'dki_buffer_t %s;' % f['name']
    if k == 'ptr':
        return 'void* %s;' % f['name']
    if k == 'data':
        return 'uint8_t* %s;' % f['name']
    if k == 'fn':
        return '%s %s;' % (f['cb'], f['name'])
    if k == 'dkiarray':
        return 'dki_buffer_t* %s;' % f['name']
    raise TableError(k)


def gen_header(t):
    o = []
    o.append('// Generated by gen_oxa_hal.py from oxa_hal.table: do not edit.')
    o.append('// The HAL core library liboxa_hal: types, callbacks and functions.')
    o.append('#pragma once')
    o.append('#include <stdint.h>')
    o.append('')
    o.append('#ifdef __cplusplus')
    o.append('extern "C" {')
    o.append('#endif')
    o.append('')
    for s in t.scalar_order:
        o.append('typedef %s %s;' % (BASES[t.scalars[s]][0], s))
    o.append('')
    for r in t.record_order:
        if 'external' not in t.records[r]:
            o.append('typedef struct %s %s;' % (r, r))
    o.append('')
    externals = [r for r in t.record_order if 'external' in t.records[r]]
    if externals:
        o.append('// Plain records of other packages: their C++ definition when compiled as')
        o.append('// C++, the same number of bytes otherwise.')
        o.append('#ifdef __cplusplus')
        o.append('}  // extern "C"')
        for h in sorted({t.records[r]['external'][1] for r in externals}):
            o.append('#include %s' % h)
        for r in externals:
            cxx = t.records[r]['external'][0]
            o.extend('// ' + d for d in t.records[r]['doc'])
            o.append('typedef %s %s;' % (cxx, r))
            o.append('static_assert(sizeof(%s) == %d, "%s is %d bytes");' % (r, t.records[r]['size'], r, t.records[r]['size']))
        o.append('extern "C" {')
        o.append('#else')
        for r in externals:
            o.append('typedef struct %s { uint8_t bytes[%d]; } %s;' % (r, t.records[r]['size'], r))
        o.append('#endif')
        for r in externals:
            o.append('enum { OXAHAL_WIRE_SIZE_%s = %d };' % (r, t.records[r]['size']))
        o.append('')
    for name, ret, params, doc in t.callbacks:
        o.extend('// ' + d for d in doc)
        o.append('typedef %s (*%s)(%s);' % (ret, name, params))
    o.append('')
    # dki_buffer_t first: other records embed it.
    order = sorted(t.record_order, key=lambda r: r != 'dki_buffer_t')
    for r in order:
        rec = t.records[r]
        if 'external' in rec:
            continue
        o.extend('// ' + d for d in rec['doc'])
        o.append('// %d bytes in the 32-bit image.' % rec['size'])
        o.append('struct %s {' % r)
        for f in rec['fields']:
            o.append('  ' + field_decl(t, f))
        o.append('};')
        o.append('enum { OXAHAL_WIRE_SIZE_%s = %d };' % (r, rec['size']))
        o.append('')
    for fn in t.fns:
        args = ', '.join('%s %s' % (arg_ctype(t, a), a['name']) for a in fn['args']) or 'void'
        o.extend('// ' + d for d in fn['doc'])
        o.append('%s %s(%s);' % (ret_ctype(t, fn['ret']), fn['name'], args))
    o.append('')
    o.append('#ifdef __cplusplus')
    o.append('}')
    o.append('#endif')
    return '\n'.join(o) + '\n'


def gen_fn_header(t):
    o = []
    o.append('// Generated by gen_oxa_hal.py from oxa_hal.table: do not edit.')
    o.append('// Test hooks of the simulated HAL core: one id and one signature per function.')
    o.append('#pragma once')
    o.append('#include <oxa_hal/oxa_hal.h>')
    o.append('')
    o.append('namespace oxahal::sim {')
    o.append('')
    o.append('enum class Fn : int {')
    for fn in t.fns:
        o.append('  %s,' % fn['name'])
    o.append('};')
    o.append('constexpr int kFnCount = %d;' % len(t.fns))
    o.append('')
    o.append('template <Fn F> struct FnTraits;')
    for fn in t.fns:
        args = ', '.join(arg_ctype(t, a) for a in fn['args'])
        o.append('template <> struct FnTraits<Fn::%s> { using Sig = %s(%s); };'
                 % (fn['name'], ret_ctype(t, fn['ret']), args))
    o.append('')
    o.append('}  // namespace oxahal::sim')
    return '\n'.join(o) + '\n'


def gen_capture(t, r):
    rec = t.records[r]
    o = []
    if 'external' in rec:
        n = rec['size']
        o.append('[[maybe_unused]] static void cap_%s(const %s* p, Image& im) { putBytes(im.bytes, p, %d); }' % (r, r, n))
        o.append('[[maybe_unused]] static void apply_%s(%s* p, const std::vector<uint8_t>& b) {' % (r, r))
        o.append('  if (!b.empty()) std::memcpy(static_cast<void*>(p), b.data(), std::min<size_t>(b.size(), %d));' % n)
        o.append('}')
        return '\n'.join(o)
    if r == 'dki_buffer_t':
        # A buffer on its own: its header image, then its data.
        o.append('[[maybe_unused]] static void cap_dki_buffer_t(const dki_buffer_t* p, Image& im) {')
        o.append('  putLe(im.bytes, p->size, 4); putLe(im.bytes, p->data_len, 4); putLe(im.bytes, 0, 4);')
        o.append('  im.ptrs.push_back(ptrValue(p->p_data));')
        o.append('  putDkiData(im.tail, *p);')
        o.append('}')
        o.append('[[maybe_unused]] static void apply_dki_buffer_t(dki_buffer_t* p, const std::vector<uint8_t>& b) {')
        o.append('  if (b.size() >= 8) p->data_len = uint32_t(getLe(b, 4, 4));')
        o.append('  size_t pos = 12;')
        o.append('  applyDkiData(b, pos, *p);')
        o.append('}')
        return '\n'.join(o)
    o.append('[[maybe_unused]] static void cap_%s(const %s* p, Image& im) {' % (r, r))
    for f in rec['fields']:
        k, n = f['kind'], f['name']
        if k == 'bytes':
            o.append('  putBytes(im.bytes, p->%s, %d);' % (n, f['n']))
        elif k == 'scalar':
            o.append('  putLe(im.bytes, uint64_t(p->%s), %d);' % (n, BASES[f['base']][1]))
        elif k == 'dki':
            o.append('  putLe(im.bytes, p->%s.size, 4); putLe(im.bytes, p->%s.data_len, 4); '
                     'putLe(im.bytes, 0, 4); im.ptrs.push_back(ptrValue(p->%s.p_data));' % (n, n, n))
        elif k in ('ptr', 'data', 'fn', 'dkiarray'):
            o.append('  putLe(im.bytes, 0, 4); im.ptrs.push_back(ptrValue((const void*)p->%s));' % n)
    for f in rec['fields']:
        k, n = f['kind'], f['name']
        if k == 'dki':
            o.append('  putDkiData(im.tail, p->%s);' % n)
        elif k == 'dkiarray':
            o.append('  if (p->%s) for (unsigned i = 0; i < unsigned(p->%s); ++i) putDki(im.tail, p->%s[i]);'
                     % (n, f['count'], n))
    o.append('}')
    # apply: scripted outputs written into a record the HAL core hands back
    o.append('[[maybe_unused]] static void apply_%s(%s* p, const std::vector<uint8_t>& b) {' % (r, r))
    o.append('  size_t pos = 0;')
    o.append('  (void)pos; (void)p; (void)b;')
    for f in rec['fields']:
        k, n = f['kind'], f['name']
        if k == 'bytes':
            o.append('  getBytes(b, pos, p->%s, %d);' % (n, f['n']))
        elif k == 'scalar':
            ct = BASES[f['base']][0]
            o.append('  if (b.size() >= pos + %d) p->%s = %s(getLe(b, pos, %d));'
                     % (BASES[f['base']][1], n, ct, BASES[f['base']][1]))
            o.append('  pos += %d;' % BASES[f['base']][1])
        elif k == 'dki':
            o.append('  if (b.size() >= pos + 8) p->%s.data_len = uint32_t(getLe(b, pos + 4, 4));' % n)
            o.append('  pos += 12;')
        else:
            o.append('  pos += 4;')
    for f in rec['fields']:
        if f['kind'] == 'dki':
            o.append('  applyDkiData(b, pos, p->%s);' % f['name'])
    o.append('}')
    return '\n'.join(o)


def gen_builder(t, r):
    """A native record made from its image and the data that follows it."""
    rec = t.records[r]
    o = []
    o.append('void build_%s(const std::vector<uint8_t>& b, Arena& arena, %s* p) {' % (r, r))
    o.append('  std::memset(static_cast<void*>(p), 0, sizeof *p);')
    if 'external' in rec:
        o.append('  (void)arena;')
        o.append('  if (!b.empty()) std::memcpy(static_cast<void*>(p), b.data(), std::min<size_t>(b.size(), %d));' % rec['size'])
        o.append('}')
        return '\n'.join(o)
    o.append('  size_t pos = 0;')
    o.append('  (void)arena; (void)b;')
    if r == 'dki_buffer_t':
        o.append('  buildDki(b, pos, arena, *p);')
        o.append('}')
        return '\n'.join(o)
    words = {}
    for f in rec['fields']:
        k, n = f['kind'], f['name']
        if k == 'bytes':
            o.append('  getBytes(b, pos, p->%s, %d);' % (n, f['n']))
        elif k == 'scalar':
            sz = BASES[f['base']][1]
            o.append('  p->%s = %s(getLe(b, pos, %d));' % (n, BASES[f['base']][0], sz))
            o.append('  pos += %d;' % sz)
        elif k == 'dki':
            o.append('  p->%s.size = uint32_t(getLe(b, pos, 4));' % n)
            o.append('  p->%s.data_len = uint32_t(getLe(b, pos + 4, 4));' % n)
            o.append('  const uint32_t w_%s = uint32_t(getLe(b, pos + 8, 4));' % n)
            o.append('  pos += 12;')
            words[n] = True
        else:
            if k == 'dkiarray':
                o.append('  const uint32_t w_%s = uint32_t(getLe(b, pos, 4));' % n)
            o.append('  pos += 4;')
    for f in rec['fields']:
        k, n = f['kind'], f['name']
        if k == 'dki':
            o.append('  buildDkiData(b, pos, arena, p->%s, w_%s);' % (n, n))
        elif k == 'dkiarray':
            o.append('  p->%s = buildDkiArray(b, pos, arena, uint32_t(p->%s), w_%s);' % (n, f['count'], n))
    o.append('}')
    return '\n'.join(o)


def gen_records_header(t):
    o = []
    o.append('// Generated by gen_oxa_hal.py from oxa_hal.table: do not edit.')
    o.append('// Native records built from their 32-bit image followed by the data of')
    o.append('// their embedded buffers (each buffer: data_len bytes; an array: each')
    o.append('// entry as a 12-byte header and its data). Buffers get max(size, data_len)')
    o.append('// bytes, none when both are 0; a pointer word of 0xFFFFFFFF passes null.')
    o.append('#pragma once')
    o.append('#include <oxa_hal/oxa_hal.h>')
    o.append('#include <cstdint>')
    o.append('#include <list>')
    o.append('#include <vector>')
    o.append('')
    o.append('namespace oxahal::sim::detail {')
    o.append('using Arena = std::list<std::vector<uint8_t>>;  // owns the buffers of built records')
    for r in t.record_order:
        o.append('void build_%s(const std::vector<uint8_t>& b, Arena& arena, %s* p);' % (r, r))
    o.append('}  // namespace oxahal::sim::detail')
    return '\n'.join(o) + '\n'


def log_stmt(t, i, a):
    n, k = a['name'], a['kind']
    if k == 'scalar':
        signed = BASES[t.scalars.get(a['type'], a['type'])][2]
        cast = 'int64_t' if signed else 'uint64_t'
        return 'c_.logValue(%d, uint64_t(%s(%s)));' % (i, cast, n)
    if k in ('ctx', 'ptr', 'fn', 'text', 'outptr', 'array', 'released'):
        return 'c_.logPointer(%d, (const void*)%s);' % (i, n)
    if k == 'recval':
        return '{ Image im_; cap_%s(&%s, im_); c_.logImage(%d, &%s, std::move(im_)); }' % (a['type'], n, i, n)
    if k == 'recptr':
        if a.get('count'):
            return ('{ Image im_; if (%s) for (uint64_t i_ = 0; i_ < uint64_t(%s); ++i_) { Image e_; cap_%s(&%s[i_], e_); '
                    'im_.append(e_); } c_.logImage(%d, %s, std::move(im_)); }'
                    % (n, a['count'], a['type'], n, i, n))
        return '{ Image im_; if (%s) cap_%s(%s, im_); c_.logImage(%d, %s, std::move(im_)); }' % (n, a['type'], n, i, n)
    if k == 'scalarptr':
        size = BASES[t.scalars.get(a['type'], a['type'])][1]
        if a.get('count'):
            return ('{ Image im_; if (%s) for (uint64_t i_ = 0; i_ < uint64_t(%s); ++i_) putLe(im_.bytes, uint64_t(%s[i_]), %d); '
                    'c_.logImage(%d, %s, std::move(im_)); }' % (n, a['count'], n, size, i, n))
        return ('{ Image im_; if (%s) putLe(im_.bytes, uint64_t(*%s), %d); c_.logImage(%d, %s, std::move(im_)); }'
                % (n, n, size, i, n))
    if k == 'bytes':
        if a['dir'] == 'out':
            return 'c_.logPointer(%d, %s);' % (i, n)
        return 'c_.logBytes(%d, %s, size_t(%s));' % (i, n, a['len'])
    raise TableError(k)


def out_stmt(t, i, a):
    n, k, d = a['name'], a['kind'], a.get('dir')
    if d not in ('out', 'inout'):
        return None
    if k == 'recptr':
        return 'if (%s) if (const Output* o_ = c_.output(%d)) if (!o_->null) apply_%s(%s, o_->bytes);' % (n, i, a['type'], n)
    if k == 'scalarptr':
        return 'if (%s) if (const Output* o_ = c_.output(%d)) if (!o_->null) applyScalar(%s, o_->bytes);' % (n, i, n)
    if k == 'bytes':
        return ('if (%s) if (const Output* o_ = c_.output(%d)) if (!o_->null) copyOut(%s, size_t(%s), o_->bytes);'
                % (n, i, n, a['len']))
    if k == 'text':
        return 'if (%s) if (const Output* o_ = c_.output(%d)) *%s = c_.text(*o_);' % (n, i, n)
    if k == 'array':
        return ('if (%s) if (const Output* o_ = c_.output(%d)) *%s = static_cast<%s*>(c_.array(*o_));'
                % (n, i, n, elem_ctype(t, a['elem'])))
    if k == 'released':
        return ('if (%s) if (const Output* o_ = c_.output(%d)) *%s = static_cast<%s*>(c_.released(*o_));'
                % (n, i, n, elem_ctype(t, a['elem'])))
    return None


def kind_name(a):
    k = a['kind']
    if k in ('recptr', 'scalarptr', 'bytes'):
        return a['dir'] + ':' + ('record' if k == 'recptr' else 'scalar' if k == 'scalarptr' else 'bytes')
    return k


def gen_stubs(t):
    o = []
    o.append('// Generated by gen_oxa_hal.py from oxa_hal.table: do not edit.')
    o.append('#include <oxa_hal/oxa_hal.h>')
    o.append('#include <oxa_hal/oxa_hal_fn.h>')
    o.append('')
    o.append('#include <functional>')
    o.append('')
    o.append('#include "oxa_hal_builtins.h"')
    o.append('#include "oxa_hal_records.h"')
    o.append('#include "sim_core.h"')
    o.append('')
    o.append('namespace oxahal::sim::detail {')
    o.append('')
    for r in t.record_order:
        if t.records[r]['size'] and r != 'dki_buffer_t':
            pass
    for r in t.record_order:
        o.append(gen_capture(t, r))
    o.append('')
    for r in t.record_order:
        o.append(gen_builder(t, r))
    o.append('')
    # metadata
    for fn in t.fns:
        if fn['args']:
            o.append('static const ArgInfo kArgs_%s[] = {%s};' % (fn['name'], ', '.join(
                '{"%s", "%s"}' % (a['name'], kind_name(a)) for a in fn['args'])))
    o.append('const FnInfo kFnInfo[kFnCount] = {')
    for fn in t.fns:
        args = 'kArgs_%s' % fn['name'] if fn['args'] else 'nullptr'
        o.append('  {"%s", %d, %s},' % (fn['name'], len(fn['args']), args))
    o.append('};')
    o.append('')
    o.append('}  // namespace oxahal::sim::detail')
    o.append('')
    o.append('using namespace oxahal::sim;')
    o.append('using namespace oxahal::sim::detail;')
    o.append('')
    for fn in t.fns:
        rt = ret_ctype(t, fn['ret'])
        params = ', '.join('%s %s' % (arg_ctype(t, a), a['name']) for a in fn['args']) or 'void'
        names = ', '.join(a['name'] for a in fn['args'])
        o.append('extern "C" %s %s(%s) {' % (rt, fn['name'], params))
        o.append('  Call c_(Fn::%s);' % fn['name'])
        logs = [log_stmt(t, i, a) for i, a in enumerate(fn['args'])]
        if logs:
            o.append('  if (c_.logging()) {')
            for s in logs:
                o.append('    ' + s)
            o.append('  }')
        o.append('  c_.enter();')
        o.append('  uint64_t r_;')
        o.append('  if (auto ov_ = c_.overrideFn()) {')
        o.append('    r_ = uint64_t((*static_cast<std::function<FnTraits<Fn::%s>::Sig>*>(ov_.get()))(%s));'
                 % (fn['name'], names))
        o.append('  } else {')
        o.append('    r_ = c_.scripted();')
        for i, a in enumerate(fn['args']):
            s = out_stmt(t, i, a)
            if s:
                o.append('    ' + s)
        if fn['builtin']:
            o.append('    r_ = builtin_%s(c_, r_%s);' % (fn['name'], (', ' + names) if names else ''))
        o.append('  }')
        o.append('  return %s(c_.finish(r_));' % rt)
        o.append('}')
        o.append('')
    return '\n'.join(o) + '\n'


def gen_builtins(t):
    o = []
    o.append('// Generated by gen_oxa_hal.py from oxa_hal.table: do not edit.')
    o.append('// Behaviours written by hand in builtins.cpp; each gets the scripted result.')
    o.append('#pragma once')
    o.append('#include <oxa_hal/oxa_hal.h>')
    o.append('#include <cstdint>')
    o.append('')
    o.append('namespace oxahal::sim::detail {')
    o.append('class Call;')
    o.append('}')
    o.append('')
    for fn in t.fns:
        if not fn['builtin']:
            continue
        params = ''.join(', %s %s' % (arg_ctype(t, a), a['name']) for a in fn['args'])
        o.append('uint64_t builtin_%s(oxahal::sim::detail::Call& c, uint64_t result%s);' % (fn['name'], params))
    return '\n'.join(o) + '\n'


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        t = parse(argv[1])
    except TableError as e:
        sys.stderr.write('gen_oxa_hal.py: %s\n' % e)
        return 1
    out = argv[2]
    write_if_changed(os.path.join(out, 'include/oxa_hal/oxa_hal.h'), gen_header(t))
    write_if_changed(os.path.join(out, 'testing/oxa_hal/oxa_hal_fn.h'), gen_fn_header(t))
    write_if_changed(os.path.join(out, 'src/oxa_hal_stubs.cpp'), gen_stubs(t))
    write_if_changed(os.path.join(out, 'src/oxa_hal_builtins.h'), gen_builtins(t))
    write_if_changed(os.path.join(out, 'src/oxa_hal_records.h'), gen_records_header(t))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
