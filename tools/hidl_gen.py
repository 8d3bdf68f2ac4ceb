#!/usr/bin/env python3
"""Interface code generator for the HIDL packages under interfaces/.

Reads the .hal files of one package (and of the packages it imports) and
writes, for every interface of the package, the interface class, the binder
proxy BpHw<X>, the binder stub BnHw<X>, the passthrough wrapper Bs<X> and the
unit's load-time registration; plus types.h for the package's own types and a
package registration that runs the units in order at load and in reverse at
unload.

Usage:
  hidl_gen.py --package <fq> --units IFoo,IBar --search <dir>... \
              --hashes <file> --out <dir> [--list]

Standard library only; run at build time from CMake (tools/CMakeLists.txt).
"""

import argparse
import hashlib
import os
import re
import sys

IBASE_HASH = "ec7fd79ed02dfa85bc499426adae3ebe23ef0524f3cd6957139324b83b18ca4c"


class GenError(Exception):
    pass


# --------------------------------------------------------------------------
# Types

SCALARS = {
    # hal name: (c++ type, parcel suffix, size)
    "bool": ("bool", "Bool", 1),
    "uint8_t": ("uint8_t", "Uint8", 1),
    "int8_t": ("int8_t", "Int8", 1),
    "uint16_t": ("uint16_t", "Uint16", 2),
    "int16_t": ("int16_t", "Int16", 2),
    "uint32_t": ("uint32_t", "Uint32", 4),
    "int32_t": ("int32_t", "Int32", 4),
    "uint64_t": ("uint64_t", "Uint64", 8),
    "int64_t": ("int64_t", "Int64", 8),
}


class Type:
    """kind: scalar, enum, string, vec, struct, iface."""

    def __init__(self, kind, name=None, elem=None, scalar=None, pkg=None,
                 size=None, align=None):
        self.kind = kind
        self.name = name          # local name (enum, struct, iface)
        self.elem = elem          # vec element
        self.scalar = scalar      # hal scalar name (scalar; enum underlying)
        self.pkg = pkg            # Package that declares it (enum, struct, iface)
        self.size = size
        self.align = align

    def is_scalar_like(self):
        return self.kind in ("scalar", "enum")

    def cpp(self):
        if self.kind == "scalar":
            return SCALARS[self.scalar][0]
        if self.kind in ("enum", "struct"):
            return "%s::%s" % (self.pkg.ns(), self.name)
        if self.kind == "string":
            return "::android::hardware::hidl_string"
        if self.kind == "vec":
            return "::android::hardware::hidl_vec<%s>" % self.elem.cpp()
        if self.kind == "iface":
            return "::android::sp<%s::%s>" % (self.pkg.ns(), self.name)
        raise GenError("no c++ type for %s" % self.kind)

    def wire(self):
        """Parcel method suffix of a scalar-like type."""
        return SCALARS[self.scalar][1]

    def raw(self):
        """The scalar c++ type that travels on the wire."""
        return SCALARS[self.scalar][0]

    def param(self):
        """Form of an argument or result-callback parameter."""
        if self.is_scalar_like():
            return self.cpp()
        return "const %s&" % self.cpp()



# --------------------------------------------------------------------------
# Parsing

TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)|
    (?P<comment>//[^\n]*|/\*.*?\*/)|
    (?P<annot>@[A-Za-z_]+\s*\(\s*"[^"]*"\s*\))|
    (?P<fq>[A-Za-z_][A-Za-z0-9_.]*@[0-9]+\.[0-9]+(::[A-Za-z_][A-Za-z0-9_]*)?)|
    (?P<ident>[A-Za-z_][A-Za-z0-9_]*)|
    (?P<num>-?(0x[0-9a-fA-F]+|[0-9]+))|
    (?P<punct>[{}();,:<>=\[\]])
""", re.S | re.X)


def tokenize(text, path):
    """Tokens of a file as (kind, value, line)."""
    pos = 0
    line = 1
    out = []
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise GenError("%s:%d: cannot read near %r" % (path, line, text[pos:pos + 30]))
        kind = m.lastgroup
        if kind not in ("ws", "comment"):
            out.append((kind, m.group(kind), line))
        line += text.count("\n", pos, m.end())
        pos = m.end()
    return out, line


class Tokens:
    """A cursor over the tokens of one file; every error names file and line."""

    def __init__(self, path, text):
        self.path = path
        self.toks, self.last_line = tokenize(text, path)
        self.i = 0

    def error(self, msg, line=None):
        if line is None:
            line = self.toks[self.i][2] if self.i < len(self.toks) else self.last_line
        return GenError("%s:%d: %s" % (self.path, line, msg))

    def at_end(self):
        return self.i >= len(self.toks)

    def peek(self):
        """Value of the next token, or None at the end of the file."""
        return None if self.at_end() else self.toks[self.i][1]

    def line(self):
        return self.toks[self.i][2] if not self.at_end() else self.last_line

    def take(self, what):
        """The next token (kind, value); `what` names it in the error at the end."""
        if self.at_end():
            raise self.error("unexpected end of file, expected %s" % what)
        k, v, _ = self.toks[self.i]
        self.i += 1
        return k, v

    def value(self, what):
        return self.take(what)[1]

    def expect(self, val):
        if self.peek() != val:
            got = "end of file" if self.at_end() else repr(self.peek())
            raise self.error("expected %r, got %s" % (val, got))
        self.i += 1

    def accept(self, val):
        if self.peek() == val:
            self.i += 1
            return True
        return False

    def until(self, closing):
        """True while the next token is not `closing` (an error at the end)."""
        if self.at_end():
            raise self.error("unexpected end of file, expected %r" % closing)
        return self.peek() != closing


class Method:
    def __init__(self, name, args, results, oneway):
        self.name = name
        self.args = args          # [(name, Type)]
        self.results = results    # [(name, Type)] or None (no generates)
        self.oneway = oneway
        self.code = None
        self.iface = None         # declaring Interface

    @property
    def kind(self):
        if self.oneway:
            return "oneway"
        if not self.results:
            return "void"
        if len(self.results) == 1 and self.results[0][1].is_scalar_like():
            return "direct"
        return "callback"

    def has_iface_arg(self):
        return any(t.kind == "iface" for _, t in self.args)



class Interface:
    def __init__(self, pkg, name, path):
        self.pkg = pkg
        self.name = name
        self.path = path
        self.parent = None        # Interface or None (IBase)
        self.methods = []         # own methods
        self.hash = None

    @property
    def short(self):
        return self.name[1:]

    @property
    def descriptor(self):
        return "%s::%s" % (self.pkg.fq, self.name)

    @property
    def log_tag(self):
        return "%s::%s" % (self.pkg.fq, self.short)

    def chain(self):
        out = [self]
        p = self.parent
        while p is not None:
            out.append(p)
            p = p.parent
        return out

    def all_methods(self):
        ms = []
        for i in reversed(self.chain()):
            ms.extend(i.methods)
        return ms

    def qual(self):
        return "%s::%s" % (self.pkg.ns(), self.name)

    def cls(self, prefix):
        return "%s::%s%s" % (self.pkg.ns(), prefix, self.short)

    def header_dir(self):
        return self.pkg.header_dir()


class Package:
    def __init__(self, fq):
        self.fq = fq
        m = re.match(r"^([A-Za-z0-9_.]+)@([0-9]+)\.([0-9]+)$", fq)
        if not m:
            raise GenError("bad package name %s" % fq)
        self.name = m.group(1)
        self.major = int(m.group(2))
        self.minor = int(m.group(3))
        self.files = []
        self.types = {}           # name -> Type
        self.type_order = []
        self.type_includes = []
        self.interfaces = {}      # name -> Interface
        self.parsed = False

    @property
    def version(self):
        return "%d.%d" % (self.major, self.minor)

    def ns(self):
        return "::" + "::".join(self.name.split(".")) + "::V%d_%d" % (self.major, self.minor)

    def ns_parts(self):
        return self.name.split(".") + ["V%d_%d" % (self.major, self.minor)]

    def header_dir(self):
        return "/".join(self.name.split(".")) + "/" + self.version


class Universe:
    def __init__(self, search_dirs, hashes):
        self.packages = {}
        self.hashes = hashes
        for d in search_dirs:
            for root, _, files in os.walk(d):
                for f in sorted(files):
                    if f.endswith(".hal"):
                        path = os.path.join(root, f)
                        with open(path, "r", encoding="utf-8") as fh:
                            text = fh.read()
                        m = re.search(r"^\s*package\s+([^;\s]+)\s*;", text, re.M)
                        if not m:
                            raise GenError("%s: no package line" % path)
                        pkg = self.packages.setdefault(m.group(1), Package(m.group(1)))
                        pkg.files.append(path)

    def package(self, fq):
        if fq not in self.packages:
            raise GenError("unknown package %s" % fq)
        pkg = self.packages[fq]
        if not pkg.parsed:
            pkg.parsed = True
            self._parse_package(pkg)
        return pkg

    # Two passes: declare names first, then resolve bodies, so files of a
    # package may refer to each other in any order.
    def _parse_package(self, pkg):
        files = []
        for path in sorted(pkg.files, key=lambda p: (os.path.basename(p) != "types.hal", p)):
            with open(path, "r", encoding="utf-8") as fh:
                text = fh.read()
            toks = Tokens(path, text)
            files.append(toks)
            for i, (k, v, line) in enumerate(toks.toks):
                if k == "ident" and v == "interface":
                    if i + 1 >= len(toks.toks):
                        raise toks.error("unexpected end of file, expected an interface name", line)
                    name = toks.toks[i + 1][1]
                    if name in pkg.interfaces:
                        raise toks.error("interface %s is declared twice (first in %s)"
                                         % (name, pkg.interfaces[name].path), line)
                    pkg.interfaces[name] = Interface(pkg, name, path)
                    pkg.interfaces[name].hash_text = text
        for toks in files:
            self._parse_file(pkg, toks)
        for iface in pkg.interfaces.values():
            key = iface.descriptor
            if key in self.hashes:
                iface.hash = self.hashes[key]
            else:
                iface.hash = hashlib.sha256(iface.hash_text.encode("utf-8")).hexdigest()

    def _resolve_type(self, pkg, name):
        if name in SCALARS:
            return Type("scalar", scalar=name)
        if name == "string":
            return Type("string")
        if "::" in name:
            fq, local = name.split("::", 1)
            other = self.package(fq)
            return self._local_type(other, local, name)
        return self._local_type(pkg, name, name)

    def _local_type(self, pkg, local, shown):
        if local in pkg.types:
            return pkg.types[local]
        if local in pkg.interfaces:
            return Type("iface", name=local, pkg=pkg)
        raise GenError("unknown type %s in %s" % (shown, pkg.fq))

    def _parse_file(self, pkg, t):
        pending_include = None

        def parse_type():
            line = t.line()
            name = t.value("a type")
            if name == "vec":
                t.expect("<")
                elem = parse_type()
                t.expect(">")
                return Type("vec", elem=elem)
            try:
                return self._resolve_type(pkg, name)
            except GenError as e:
                raise t.error(str(e), line)

        def parse_list(what):
            """(type name, ...) up to the closing parenthesis."""
            t.expect("(")
            items = []
            while t.until(")"):
                ty = parse_type()
                items.append((t.value("%s name" % what), ty))
                t.accept(",")
            t.expect(")")
            return items

        def declare_type(name, ty, line):
            if name in pkg.types or name in pkg.interfaces:
                raise t.error("%s is declared twice" % name, line)
            pkg.types[name] = ty
            pkg.type_order.append(ty)

        while not t.at_end():
            line = t.line()
            k, v = t.take("a declaration")
            if v == "package":
                if t.value("a package name") != pkg.fq:
                    raise t.error("package mismatch", line)
                t.expect(";")
            elif v == "import":
                imp = t.value("an imported name")
                t.expect(";")
                if "@" in imp:
                    self.package(imp.split("::")[0])
            elif k == "annot":
                m = re.match(r'@([A-Za-z_]+)\s*\(\s*"([^"]*)"\s*\)', v)
                if m.group(1) != "include":
                    raise t.error("unknown annotation %s" % v, line)
                pending_include = m.group(2)
            elif v == "enum":
                name = t.value("an enum name")
                t.expect(":")
                under = t.value("the enum's scalar type")
                if under not in SCALARS:
                    raise t.error("enum %s needs a scalar type" % name, line)
                t.expect("{")
                values = []
                while t.until("}"):
                    ename = t.value("an enum value name")
                    t.expect("=")
                    values.append((ename, t.value("an enum value")))
                    t.accept(",")
                t.expect("}")
                t.expect(";")
                ty = Type("enum", name=name, scalar=under, pkg=pkg, size=SCALARS[under][2])
                ty.values = values
                declare_type(name, ty, line)
            elif v == "struct":
                name = t.value("a struct name")
                t.expect("{")
                fields = []
                size = 0
                align = 1
                while t.until("}"):
                    fline = t.line()
                    ftype = t.value("a field type")
                    count = 1
                    if t.accept("["):
                        count = int(t.value("an array size"), 0)
                        t.expect("]")
                    fname = t.value("a field name")
                    t.expect(";")
                    if ftype not in SCALARS:
                        raise t.error("struct %s: only plain scalar fields" % name, fline)
                    fsize = SCALARS[ftype][2]
                    size = (size + fsize - 1) // fsize * fsize + fsize * count
                    align = max(align, fsize)
                    fields.append((ftype, fname, count))
                t.expect("}")
                t.expect(";")
                size = (size + align - 1) // align * align
                ty = Type("struct", name=name, pkg=pkg, size=size, align=align)
                ty.fields = fields
                ty.include = pending_include
                pending_include = None
                declare_type(name, ty, line)
            elif v == "interface":
                name = t.value("an interface name")
                iface = pkg.interfaces[name]
                if t.accept("extends"):
                    pname = t.value("a parent interface")
                    try:
                        ptype = self._resolve_type(pkg, pname)
                    except GenError as e:
                        raise t.error(str(e), line)
                    if ptype.kind != "iface":
                        raise t.error("%s extends a non-interface" % name, line)
                    iface.parent = ptype.pkg.interfaces[ptype.name]
                t.expect("{")
                names = set(m.name for p in iface.chain()[1:] for m in p.methods)
                names.update(BASE_OP_NAMES)
                while t.until("}"):
                    mline = t.line()
                    oneway = t.accept("oneway")
                    mname = t.value("a method name")
                    if mname in names:
                        raise t.error("method %s of %s is declared twice" % (mname, name), mline)
                    names.add(mname)
                    args = parse_list("an argument")
                    results = None
                    if t.accept("generates"):
                        results = parse_list("a result")
                    t.expect(";")
                    if oneway and results:
                        raise t.error("oneway %s cannot have results" % mname, mline)
                    m = Method(mname, args, results, oneway)
                    m.iface = iface
                    iface.methods.append(m)
                t.expect("}")
                t.expect(";")
            else:
                raise t.error("unexpected %r" % v, line)

    def finish(self, pkg):
        for iface in pkg.interfaces.values():
            for code, m in enumerate(iface.all_methods(), start=1):
                if m.iface is iface:
                    m.code = code
        # Parents of other packages get their codes too.
        for other in self.packages.values():
            if other.parsed:
                for iface in other.interfaces.values():
                    for code, m in enumerate(iface.all_methods(), start=1):
                        if m.iface is iface:
                            m.code = code


def load_hashes(path):
    out = {}
    with open(path, "r", encoding="utf-8") as fh:
        for line in fh:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            h, name = line.split()
            if not re.match(r"^[0-9a-f]{64}$", h):
                raise GenError("bad hash for %s" % name)
            out[name] = h
    return out


# --------------------------------------------------------------------------
# Emission helpers

IBASE = "::android::hidl::base::V1_0::IBase"
BNHWBASE = "::android::hidl::base::V1_0::BnHwBase"
BPHWBASE = "::android::hidl::base::V1_0::BpHwBase"
STATUS = "::android::hardware::Status"
RET = "::android::hardware::Return"
PARCEL = "::android::hardware::Parcel"
EVT = "::android::hardware::details::HidlInstrumentor::InstrumentationEvent"
INSTR = "::android::hardware::details::HidlInstrumentor"

HIDL_STRING = "::android::hardware::hidl_string"
DEATH_RECIPIENT = "const ::android::sp<::android::hardware::hidl_death_recipient>& recipient"


class BaseOp:
    """One operation of android.hidl.base@1.0::IBase that every interface has."""

    def __init__(self, name, ret, params="", result=None):
        self.name = name
        self.ret = ret            # C++ type inside Return<>
        self.params = params      # C++ parameter list
        self.result = result      # the result callback's parameter, or None

    @property
    def args(self):
        """The parameter names, comma separated."""
        return ", ".join(p.split()[-1] for p in self.params.split(", ") if p)

    def decl(self):
        return "::android::hardware::Return<%s> %s(%s)" % (self.ret, self.name, self.params)


def _cb_op(name, result):
    return BaseOp(name, "void", "%s_cb _hidl_cb" % name, result)


# In declaration order; every list of base operations below is made from it.
BASE_OPS = [
    _cb_op("interfaceChain", "const ::android::hardware::hidl_vec<%s>& descriptors" % HIDL_STRING),
    BaseOp("debug", "void", "const ::android::hardware::hidl_handle& fd, "
           "const ::android::hardware::hidl_vec<%s>& options" % HIDL_STRING),
    _cb_op("interfaceDescriptor", "const %s& descriptor" % HIDL_STRING),
    _cb_op("getHashChain",
           "const ::android::hardware::hidl_vec<::android::hardware::hidl_array<uint8_t, 32>>& hashchain"),
    BaseOp("setHALInstrumentation", "void"),
    BaseOp("linkToDeath", "bool", DEATH_RECIPIENT + ", uint64_t cookie"),
    BaseOp("ping", "void"),
    _cb_op("getDebugInfo", "const ::android::hidl::base::V1_0::DebugInfo& info"),
    BaseOp("notifySyspropsChanged", "void"),
    BaseOp("unlinkToDeath", "bool", DEATH_RECIPIENT),
]
BASE_OP_NAMES = set(op.name for op in BASE_OPS)
# Answered by the proxy itself (death links stay in this process).
PROXY_OWN_OPS = ("linkToDeath", "unlinkToDeath")


def emit_base_op_decls(out, with_cb_types):
    """Declarations of every base operation as overrides."""
    for op in BASE_OPS:
        if with_cb_types and op.result:
            out.append("    using %s_cb = std::function<void(%s)>;" % (op.name, op.result))
        out.append("    %s override;" % op.decl())


def indentation(n):
    """The leading blanks of a generated line nested `n` columns deep."""
    return " " * n


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def cb_name(m):
    return "%s_cb" % m.name


def method_sig(m, cls_prefix="", with_cb_type_prefix=""):
    """Parameter list of an interface method."""
    params = ["%s %s" % (t.param(), n) for n, t in m.args]
    if m.kind == "callback":
        params.append("%s%s _hidl_cb" % (with_cb_type_prefix, cb_name(m)))
    return ", ".join(params)


def ret_type(m):
    if m.kind == "direct":
        return "%s<%s>" % (RET, m.results[0][1].cpp())
    return "%s<void>" % RET


def event_names(m):
    i = m.iface
    return "%s, %s, %s, %s" % (cstr(i.pkg.name), cstr(i.pkg.version), cstr(i.name), cstr(m.name))


def emit_events(out, indent, enabled, callbacks, event, names, ptrs):
    pad = indentation(indent)
    out.append("%sif (%s) {" % (pad, enabled))
    out.append("%s    std::vector<void*> _hidl_args;" % pad)
    for p in ptrs:
        out.append("%s    _hidl_args.push_back((void*)%s);" % (pad, p))
    out.append("%s    for (const auto& _hidl_icb : %s) {" % (pad, callbacks))
    out.append("%s        _hidl_icb(%s::%s, %s, &_hidl_args);" % (pad, EVT, event, names))
    out.append("%s    }" % pad)
    out.append("%s}" % pad)


# ---- parcel writing (proxy request, stub reply) ----

def emit_write(out, indent, parcel, expr, t, var, fail):
    """Write one item; `parcel` is an lvalue expression of a Parcel (not
    pointer). On failure executes `fail` (a statement)."""
    pad = indentation(indent)
    if t.is_scalar_like():
        if t.kind == "enum":
            out.append("%s_hidl_err = %s.write%s(static_cast<%s>(%s));" % (pad, parcel, t.wire(), t.raw(), expr))
        else:
            out.append("%s_hidl_err = %s.write%s(%s);" % (pad, parcel, t.wire(), expr))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
    elif t.kind == "string":
        out.append("%ssize_t _hidl_%s_parent;" % (pad, var))
        out.append("%s_hidl_err = %s.writeBuffer(&%s, sizeof(%s), &_hidl_%s_parent);" % (pad, parcel, expr, expr, var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        out.append("%s_hidl_err = ::android::hardware::writeEmbeddedToParcel(%s, &%s, _hidl_%s_parent, 0 /* parentOffset */);" % (pad, expr, parcel, var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
    elif t.kind == "vec":
        e = t.elem
        out.append("%ssize_t _hidl_%s_parent;" % (pad, var))
        out.append("%s_hidl_err = %s.writeBuffer(&%s, sizeof(%s), &_hidl_%s_parent);" % (pad, parcel, expr, expr, var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        out.append("%ssize_t _hidl_%s_child;" % (pad, var))
        out.append("%s_hidl_err = %s.writeEmbeddedBuffer(%s.data(), sizeof(%s) * %s.size(), &_hidl_%s_child, _hidl_%s_parent, 0 /* parentOffset */);"
                   % (pad, parcel, expr, e.cpp(), expr, var, var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        if e.kind == "string":
            out.append("%sfor (size_t _hidl_i = 0; _hidl_i < %s.size(); ++_hidl_i) {" % (pad, expr))
            out.append("%s    _hidl_err = ::android::hardware::writeEmbeddedToParcel(%s[_hidl_i], &%s, _hidl_%s_child, _hidl_i * sizeof(::android::hardware::hidl_string));" % (pad, expr, parcel, var))
            out.append("%s    if (_hidl_err != ::android::OK) { %s }" % (pad, fail))
            out.append("%s}" % pad)
        elif not (e.is_scalar_like() or e.kind == "struct"):
            raise GenError("vec of %s is not supported" % e.kind)
    elif t.kind == "iface":
        out.append("%sif (%s == nullptr) {" % (pad, expr))
        out.append("%s    _hidl_err = %s.writeStrongBinder(nullptr);" % (pad, parcel))
        out.append("%s} else {" % pad)
        out.append("%s    ::android::sp<::android::hardware::IBinder> _hidl_binder = ::android::hardware::getOrCreateCachedBinder(%s.get());" % (pad, expr))
        out.append("%s    if (_hidl_binder.get() != nullptr) {" % pad)
        out.append("%s        _hidl_err = %s.writeStrongBinder(_hidl_binder);" % (pad, parcel))
        out.append("%s    } else {" % pad)
        out.append("%s        _hidl_err = ::android::UNKNOWN_ERROR;" % pad)
        out.append("%s    }" % pad)
        out.append("%s}" % pad)
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
    else:
        raise GenError("cannot write %s" % t.kind)


# ---- parcel reading (stub request, proxy reply) ----

def emit_read(out, indent, parcel, t, var, fail, iface_ctx=None):
    """Read one item into a new local. Returns the expression that names the
    value (by value for scalars, an lvalue reference for strings/vectors)."""
    pad = indentation(indent)
    if t.is_scalar_like():
        out.append("%s%s %s{};" % (pad, t.cpp(), var))
        if t.kind == "enum":
            out.append("%s_hidl_err = %s.read%s(reinterpret_cast<%s*>(&%s));" % (pad, parcel, t.wire(), t.raw(), var))
        else:
            out.append("%s_hidl_err = %s.read%s(&%s);" % (pad, parcel, t.wire(), var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        return var
    if t.kind == "string":
        out.append("%sconst ::android::hardware::hidl_string* %s = nullptr;" % (pad, var))
        out.append("%ssize_t _hidl_%s_parent;" % (pad, var))
        out.append("%s_hidl_err = %s.readBuffer(sizeof(*%s), &_hidl_%s_parent, reinterpret_cast<const void**>(&%s));" % (pad, parcel, var, var, var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        out.append("%s_hidl_err = ::android::hardware::readEmbeddedFromParcel(*%s, %s, _hidl_%s_parent, 0 /* parentOffset */);" % (pad, var, parcel, var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        return "*" + var
    if t.kind == "vec":
        e = t.elem
        out.append("%sconst %s* %s = nullptr;" % (pad, t.cpp(), var))
        out.append("%ssize_t _hidl_%s_parent;" % (pad, var))
        out.append("%s_hidl_err = %s.readBuffer(sizeof(*%s), &_hidl_%s_parent, reinterpret_cast<const void**>(&%s));" % (pad, parcel, var, var, var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        out.append("%ssize_t _hidl_%s_child;" % (pad, var))
        out.append("%sconst void* _hidl_%s_data = nullptr;" % (pad, var))
        out.append("%s_hidl_err = %s.readNullableEmbeddedBuffer(static_cast<size_t>(%s->size()) * sizeof(%s), &_hidl_%s_child, _hidl_%s_parent, 0 /* parentOffset */, &_hidl_%s_data);"
                   % (pad, parcel, var, e.cpp(), var, var, var))
        out.append("%sif (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        if e.kind == "string":
            out.append("%sfor (size_t _hidl_i = 0; _hidl_i < %s->size(); ++_hidl_i) {" % (pad, var))
            out.append("%s    _hidl_err = ::android::hardware::readEmbeddedFromParcel((*%s)[_hidl_i], %s, _hidl_%s_child, _hidl_i * sizeof(::android::hardware::hidl_string));" % (pad, var, parcel, var))
            out.append("%s    if (_hidl_err != ::android::OK) { %s }" % (pad, fail))
            out.append("%s}" % pad)
        return "*" + var
    if t.kind == "iface":
        it = t.pkg.interfaces[t.name]
        out.append("%s::android::sp<%s> %s;" % (pad, it.qual(), var))
        out.append("%s{" % pad)
        out.append("%s    ::android::sp<::android::hardware::IBinder> _hidl_binder;" % pad)
        out.append("%s    _hidl_err = %s.readNullableStrongBinder(&_hidl_binder);" % (pad, parcel))
        out.append("%s    if (_hidl_err != ::android::OK) { %s }" % (pad, fail))
        out.append("%s    %s = ::android::hardware::fromBinder<%s, %s, %s>(_hidl_binder);" % (pad, var, it.qual(), it.cls("BpHw"), it.cls("BnHw")))
        out.append("%s}" % pad)
        return var
    raise GenError("cannot read %s" % t.kind)


# --------------------------------------------------------------------------
# Header emission

def guard(pkg, name):
    return "HIDL_GENERATED_" + re.sub(r"[^A-Za-z0-9]", "_", pkg.header_dir() + "_" + name).upper() + "_H"


def ns_open(pkg):
    return "namespace %s {" % "::".join(pkg.ns_parts())


def ns_close(pkg):
    return "}  // namespace %s" % "::".join(pkg.ns_parts())


def header_open(banner, pkg, name, includes):
    """The first lines of a generated header: banner, include guard, includes."""
    return ["// %s Do not edit." % banner, "#ifndef %s" % guard(pkg, name), "#define %s" % guard(pkg, name), ""] + includes


def header_close(out, pkg):
    """Closes the package namespace and the include guard; the header's text."""
    out += [ns_close(pkg), "", "#endif", ""]
    return "\n".join(out)


def generated_from(iface):
    return "Generated from %s." % os.path.basename(iface.path)


def iface_header_path(i, prefix):
    if prefix == "I":
        return "%s/%s.h" % (i.header_dir(), i.name)
    return "%s/%s%s.h" % (i.header_dir(), prefix, i.short)


def referenced_ifaces(iface):
    refs = []
    for m in iface.methods:
        for _, t in list(m.args) + list(m.results or []):
            for tt in (t, t.elem) if t.kind == "vec" else (t,):
                if tt is not None and tt.kind == "iface":
                    it = tt.pkg.interfaces[tt.name]
                    if it is not iface and it not in refs:
                        refs.append(it)
    return refs


def gen_types_h(pkg):
    out = header_open("Generated from the .hal definitions of %s." % pkg.fq, pkg, "types",
                      ["#include <cstddef>", "#include <cstdint>", "#include <type_traits>"])
    includes = sorted({t.include for t in pkg.type_order if t.kind == "struct" and t.include})
    for h in includes:
        out.append("#include <%s>" % h)
    out += ["", ns_open(pkg), ""]
    for t in pkg.type_order:
        if t.kind == "enum":
            out.append("enum class %s : %s {" % (t.name, SCALARS[t.scalar][0]))
            for en, ev in t.values:
                out.append("    %s = %s," % (en, ev))
            out.append("};")
            out.append("")
        elif t.kind == "struct":
            if not t.include:
                out.append("struct %s {" % t.name)
                for ft, fn, cnt in t.fields:
                    out.append("    %s %s%s;" % (SCALARS[ft][0], fn, "[%d]" % cnt if cnt > 1 else ""))
                out.append("};")
            for ft, fn, cnt in t.fields:
                out.append("static_assert(sizeof(%s::%s) == %d, \"field %s of %s\");" % (t.name, fn, SCALARS[ft][2] * cnt, fn, t.name))
            out.append("static_assert(sizeof(%s) == %d, \"%s is %d bytes on the wire\");" % (t.name, t.size, t.name, t.size))
            out.append("static_assert(alignof(%s) == %d, \"%s alignment\");" % (t.name, t.align, t.name))
            out.append("static_assert(std::is_trivially_copyable_v<%s>, \"%s is plain data\");" % (t.name, t.name))
            out.append("")
    return header_close(out, pkg)


def gen_interface_h(iface):
    pkg = iface.pkg
    parent = iface.parent
    out = header_open(generated_from(iface), pkg, iface.name,
                      ["#include <cstdint>", "#include <functional>", "#include <string>",
                       "#include <android/hidl/base/1.0/IBase.h>",
                       "#include <android/hidl/manager/1.0/IServiceNotification.h>",
                       "#include <hidl/HidlSupport.h>", "#include <hidl/Status.h>",
                       "#include <utils/RefBase.h>"])
    if pkg.type_order:
        out.append("#include <%s/types.h>" % pkg.header_dir())
    if parent is not None:
        out.append("#include <%s>" % iface_header_path(parent, "I"))
        if parent.pkg is not pkg and parent.pkg.type_order:
            out.append("#include <%s/types.h>" % parent.pkg.header_dir())
    fwd = referenced_ifaces(iface)
    out.append("")
    for it in fwd:
        out.append("#include <%s>" % iface_header_path(it, "I"))
    out.append("")
    out.append(ns_open(pkg))
    out.append("")
    base = parent.qual() if parent is not None else IBASE
    out.append("struct %s : public %s {" % (iface.name, base))
    out.append("    typedef ::android::hardware::details::i_tag _hidl_tag;")
    out.append("    // Fully qualified interface name.")
    out.append("    static const char* descriptor;")
    out.append("")
    out.append("    bool isRemote() const override { return false; }")
    out.append("")
    emit_base_op_decls(out, with_cb_types=True)
    out.append("")
    out.append("    virtual ~%s() {}" % iface.name)
    out.append("")
    for m in iface.methods:
        if m.kind == "callback":
            params = ", ".join("%s %s" % (t.param(), n) for n, t in m.results)
            out.append("    using %s = std::function<void(%s)>;" % (cb_name(m), params))
        out.append("    virtual %s %s(%s) = 0;" % (ret_type(m), m.name, method_sig(m)))
        out.append("")
    out.append("    // Casts; a cast from an ancestor checks the chain for this descriptor.")
    out.append("    static ::android::hardware::Return<::android::sp<%s>> castFrom(const ::android::sp<%s>& parent, bool emitError = false);" % (iface.name, iface.name))
    for anc in iface.chain()[1:]:
        out.append("    static ::android::hardware::Return<::android::sp<%s>> castFrom(const ::android::sp<%s>& parent, bool emitError = false);" % (iface.name, anc.qual()))
    out.append("    static ::android::hardware::Return<::android::sp<%s>> castFrom(const ::android::sp<%s>& parent, bool emitError = false);" % (iface.name, IBASE))
    out.append("")
    out.append("    static ::android::sp<%s> tryGetService(const std::string& serviceName = \"default\", bool getStub = false);" % iface.name)
    out.append("    static ::android::sp<%s> tryGetService(const char* serviceName, bool getStub = false) { std::string str(serviceName ? serviceName : \"\"); return tryGetService(str, getStub); }" % iface.name)
    out.append("    static ::android::sp<%s> getService(const std::string& serviceName = \"default\", bool getStub = false);" % iface.name)
    out.append("    static ::android::sp<%s> getService(const char* serviceName, bool getStub = false) { std::string str(serviceName ? serviceName : \"\"); return getService(str, getStub); }" % iface.name)
    out.append("    __attribute__((warn_unused_result)) ::android::status_t registerAsService(const std::string& serviceName = \"default\");")
    out.append("    static bool registerForNotifications(const std::string& serviceName, const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);")
    out.append("};")
    out.append("")
    return header_close(out, pkg)


def gen_hw_h(iface):
    pkg = iface.pkg
    out = header_open(generated_from(iface), pkg, "IHw" + iface.short, [
           "#include <%s>" % iface_header_path(iface, "I"),
           "#include <%s>" % iface_header_path(iface, "BpHw"),
           "#include <%s>" % iface_header_path(iface, "BnHw"),
           "#include <%s>" % iface_header_path(iface, "Bs"),
           "", "#endif", ""])
    return "\n".join(out)


def proxy_static_sig(iface, m, qualify=False):
    cls = ("%s::" % ("BpHw" + iface.short)) if qualify else "static "
    params = ["::android::hardware::IInterface* _hidl_this", "%s* _hidl_this_instrumentor" % INSTR]
    params += ["%s %s" % (t.param(), n) for n, t in m.args]
    if m.kind == "callback":
        params.append("%s::%s _hidl_cb" % (iface.name, cb_name(m)))
    return "%s %s_hidl_%s(%s)" % (ret_type(m), cls, m.name, ", ".join(params))


def stub_static_sig(iface, m, qualify=False):
    cls = ("%s::" % ("BnHw" + iface.short)) if qualify else "static "
    return ("::android::status_t %s_hidl_%s(%s* _hidl_this, const %s& _hidl_data, %s* _hidl_reply, "
            "::android::hardware::IBinder::TransactCallback _hidl_cb)" % (cls, m.name, BNHWBASE, PARCEL, PARCEL))


def gen_bphw_h(iface):
    pkg = iface.pkg
    name = "BpHw" + iface.short
    out = header_open(generated_from(iface), pkg, name, [
           "#include <mutex>", "#include <vector>",
           "#include <hidl/HidlTransportSupport.h>",
           "#include <%s>" % iface_header_path(iface, "IHw").replace("IHw" + iface.short + ".h", iface.name + ".h"),
           ""])
    out.append(ns_open(pkg))
    out.append("")
    out.append("struct %s : public ::android::hardware::BpInterface<%s>, public %s {" % (name, iface.name, INSTR))
    out.append("    explicit %s(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);" % name)
    out.append("")
    out.append("    typedef %s Pure;" % iface.name)
    out.append("    typedef ::android::hardware::details::bphw_tag _hidl_tag;")
    out.append("")
    out.append("    bool isRemote() const override { return true; }")
    out.append("")
    out.append("    // Static marshallers; the methods below call them with this proxy.")
    for m in iface.methods:
        out.append("    %s;" % proxy_static_sig(iface, m))
    out.append("")
    for m in iface.all_methods():
        sig = method_sig(m, with_cb_type_prefix="%s::" % m.iface.qual())
        out.append("    %s %s(%s) override;" % (ret_type(m), m.name, sig))
    out.append("")
    emit_base_op_decls(out, with_cb_types=False)
    out.append("")
    out.append("  protected:")
    out.append("    void onLastStrongRef(const void* id) override;")
    out.append("")
    out.append("  private:")
    out.append("    std::mutex _hidl_mMutex;")
    out.append("    std::vector<::android::sp<::android::hardware::hidl_binder_death_recipient>> _hidl_mDeathRecipients;")
    out.append("};")
    out.append("")
    return header_close(out, pkg)


def gen_bnhw_h(iface):
    pkg = iface.pkg
    name = "BnHw" + iface.short
    out = header_open(generated_from(iface), pkg, name, [
           "#include <android/hidl/base/1.0/BnHwBase.h>",
           "#include <hidl/HidlTransportSupport.h>",
           "#include <%s>" % iface_header_path(iface, "I"),
           ""])
    out.append(ns_open(pkg))
    out.append("")
    out.append("struct %s : public %s {" % (name, BNHWBASE))
    out.append("    explicit %s(const ::android::sp<%s>& _hidl_impl);" % (name, iface.name))
    out.append("    ~%s() override;" % name)
    out.append("")
    out.append("    ::android::status_t onTransact(uint32_t _hidl_code, const %s& _hidl_data, %s* _hidl_reply, uint32_t _hidl_flags = 0, ::android::hardware::IBinder::TransactCallback _hidl_cb = nullptr) override;" % (PARCEL, PARCEL))
    out.append("")
    out.append("    typedef %s Pure;" % iface.name)
    out.append("    typedef ::android::hardware::details::bnhw_tag _hidl_tag;")
    out.append("")
    out.append("    ::android::sp<%s> getImpl() { return _hidl_mImpl; }" % iface.name)
    out.append("")
    out.append("    // Static handlers; onTransact dispatches to them.")
    for m in iface.methods:
        out.append("    %s;" % stub_static_sig(iface, m))
    out.append("")
    out.append("    // Not called by the system; answers for this stub.")
    out.append("    ::android::hardware::Return<void> ping();")
    out.append("    using getDebugInfo_cb = %s::getDebugInfo_cb;" % IBASE)
    out.append("    ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);")
    out.append("")
    out.append("  private:")
    out.append("    ::android::sp<%s> _hidl_mImpl;" % iface.name)
    out.append("};")
    out.append("")
    return header_close(out, pkg)


def gen_bs_h(iface):
    pkg = iface.pkg
    name = "Bs" + iface.short
    out = header_open(generated_from(iface), pkg, name, [
           "#include <functional>",
           "#include <hidl/HidlPassthroughSupport.h>",
           "#include <hidl/TaskRunner.h>",
           "#include <%s>" % iface_header_path(iface, "I"),
           ""])
    out.append(ns_open(pkg))
    out.append("")
    out.append("// Same-process wrapper: two-way calls run on the caller's thread, oneway")
    out.append("// calls in order on the wrapper's own queue (at most 3000 waiting).")
    out.append("struct %s : %s, %s {" % (name, iface.name, INSTR))
    out.append("    explicit %s(const ::android::sp<%s> impl);" % (name, iface.name))
    out.append("")
    out.append("    typedef %s Pure;" % iface.name)
    out.append("    typedef ::android::hardware::details::bs_tag _hidl_tag;")
    out.append("")
    for m in iface.all_methods():
        sig = method_sig(m, with_cb_type_prefix="%s::" % m.iface.qual())
        out.append("    %s %s(%s) override;" % (ret_type(m), m.name, sig))
    out.append("")
    emit_base_op_decls(out, with_cb_types=False)
    out.append("")
    out.append("    ::android::hardware::Return<void> addOnewayTask(std::function<void(void)>);")
    out.append("")
    out.append("  private:")
    out.append("    const ::android::sp<%s> mImpl;" % iface.name)
    out.append("    ::android::hardware::details::TaskRunner mOnewayQueue;")
    out.append("};")
    out.append("")
    return header_close(out, pkg)


# --------------------------------------------------------------------------
# Source emission

def hash_bytes(h):
    return ", ".join("0x%s" % h[i:i + 2] for i in range(0, 64, 2))


def gen_interface_cpp(iface, out):
    pkg = iface.pkg
    I = iface.name
    chain = iface.chain()
    out.append("const char* %s::descriptor(%s);" % (I, cstr(iface.descriptor)))
    out.append("")
    out.append("::android::hardware::Return<void> %s::interfaceChain(interfaceChain_cb _hidl_cb) {" % I)
    out.append("    ::android::hardware::hidl_vec<::android::hardware::hidl_string> _hidl_chain;")
    out.append("    _hidl_chain.resize(%d);" % (len(chain) + 1))
    for idx, c in enumerate(chain):
        out.append("    _hidl_chain[%d] = %s::descriptor;" % (idx, c.qual()))
    out.append("    _hidl_chain[%d] = %s::descriptor;" % (len(chain), IBASE))
    out.append("    _hidl_cb(_hidl_chain);")
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::debug(const ::android::hardware::hidl_handle& fd, const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) {" % I)
    out.append("    (void)fd;")
    out.append("    (void)options;")
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {" % I)
    out.append("    _hidl_cb(%s::descriptor);" % I)
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::getHashChain(getHashChain_cb _hidl_cb) {" % I)
    out.append("    static const uint8_t kHashes[%d][32] = {" % (len(chain) + 1))
    for c in chain:
        out.append("        {%s},  // %s" % (hash_bytes(c.hash), c.descriptor))
    out.append("        {%s},  // %s" % (hash_bytes(IBASE_HASH), "android.hidl.base@1.0::IBase"))
    out.append("    };")
    out.append("    ::android::hardware::hidl_vec<::android::hardware::hidl_array<uint8_t, 32>> _hidl_hashes;")
    out.append("    _hidl_hashes.resize(%d);" % (len(chain) + 1))
    out.append("    for (size_t _hidl_i = 0; _hidl_i < %d; ++_hidl_i) {" % (len(chain) + 1))
    out.append("        memcpy(_hidl_hashes[_hidl_i].data(), kHashes[_hidl_i], 32);")
    out.append("    }")
    out.append("    _hidl_cb(_hidl_hashes);")
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::setHALInstrumentation() {" % I)
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<bool> %s::linkToDeath(const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) {" % I)
    out.append("    (void)cookie;")
    out.append("    return (recipient != nullptr);")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::ping() {" % I)
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::getDebugInfo(getDebugInfo_cb _hidl_cb) {" % I)
    out.append("    ::android::hidl::base::V1_0::DebugInfo info = {};")
    out.append("    info.pid = -1;")
    out.append("    info.ptr = 0;")
    out.append("    info.arch = ::android::hidl::base::V1_0::DebugInfo::Architecture::IS_32BIT;")
    out.append("    _hidl_cb(info);")
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::notifySyspropsChanged() {" % I)
    out.append("    ::android::report_sysprop_change();")
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<bool> %s::unlinkToDeath(const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) {" % I)
    out.append("    return (recipient != nullptr);")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<::android::sp<%s>> %s::castFrom(const ::android::sp<%s>& parent, bool /* emitError */) {" % (I, I, I))
    out.append("    return parent;")
    out.append("}")
    out.append("")
    for anc in chain[1:] + [None]:
        aq = anc.qual() if anc is not None else IBASE
        out.append("::android::hardware::Return<::android::sp<%s>> %s::castFrom(const ::android::sp<%s>& parent, bool emitError) {" % (I, I, aq))
        out.append("    return ::android::hardware::details::castInterface<%s, %s, %s>(parent, %s, emitError);" % (I, aq, "BpHw" + iface.short, cstr(iface.descriptor)))
        out.append("}")
        out.append("")
    for fn, retry in (("getService", "true"), ("tryGetService", "false")):
        out.append("::android::sp<%s> %s::%s(const std::string& serviceName, const bool getStub) {" % (I, I, fn))
        out.append("    ::android::sp<%s> _hidl_base = ::android::hardware::details::getRawServiceInternal(%s::descriptor, serviceName, %s, getStub);" % (IBASE, I, retry))
        out.append("    if (_hidl_base == nullptr) {")
        out.append("        return nullptr;")
        out.append("    }")
        out.append("    if (_hidl_base->isRemote()) {")
        out.append("        return new BpHw%s(::android::hardware::getOrCreateCachedBinder(_hidl_base.get()));" % iface.short)
        out.append("    }")
        out.append("    ::android::hardware::Return<::android::sp<%s>> _hidl_cast = ::android::hardware::details::castInterface<%s, %s, BpHw%s>(_hidl_base, %s::descriptor, false);" % (I, I, IBASE, iface.short, I))
        out.append("    if (!_hidl_cast.isOk()) {")
        out.append("        return nullptr;")
        out.append("    }")
        out.append("    return _hidl_cast;")
        out.append("}")
        out.append("")
    out.append("::android::status_t %s::registerAsService(const std::string& serviceName) {" % I)
    out.append("    return ::android::hardware::details::registerAsServiceInternal(this, serviceName);")
    out.append("}")
    out.append("")
    out.append("bool %s::registerForNotifications(const std::string& serviceName, const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {" % I)
    out.append("    const ::android::sp<::android::hidl::manager::V1_0::IServiceManager> sm = ::android::hardware::defaultServiceManager();")
    out.append("    if (sm == nullptr) {")
    out.append("        return false;")
    out.append("    }")
    out.append("    ::android::hardware::Return<bool> success = sm->registerForNotifications(%s::descriptor, serviceName, notification);" % I)
    out.append("    return success.isOk() && success;")
    out.append("}")
    out.append("")


def gen_proxy_marshaller(iface, m, out):
    """Static client marshaller of an own method."""
    trace = "HIDL::%s::%s::client" % (iface.name, m.name)
    out.append("%s {" % proxy_static_sig(iface, m, qualify=True))
    out.append("    bool mEnableInstrumentation = _hidl_this_instrumentor->isInstrumentationEnabled();")
    out.append("    const auto& mInstrumentationCallbacks = _hidl_this_instrumentor->getInstrumentationCallbacks();")
    out.append("    if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
    out.append("        atrace_begin(ATRACE_TAG_HAL, %s);" % cstr(trace))
    out.append("    }")
    emit_events(out, 4, "mEnableInstrumentation", "mInstrumentationCallbacks", "CLIENT_API_ENTRY",
                event_names(m), ["&%s" % n for n, _ in m.args])
    out.append("")
    out.append("    %s _hidl_data;" % PARCEL)
    out.append("    %s _hidl_reply;" % PARCEL)
    out.append("    ::android::status_t _hidl_err = ::android::OK;")
    out.append("    ::android::status_t _hidl_transact_err = ::android::OK;")
    out.append("    %s _hidl_status;" % STATUS)
    if m.kind == "direct":
        rt = m.results[0][1]
        out.append("    %s _hidl_out_%s{};" % (rt.cpp(), m.results[0][0]))
    out.append("    bool _hidl_failed = true;")
    out.append("    do {")
    out.append("        _hidl_err = _hidl_data.writeInterfaceToken(%s::descriptor);" % iface.name)
    out.append("        if (_hidl_err != ::android::OK) { break; }")
    for n, t in m.args:
        emit_write(out, 8, "_hidl_data", n, t, "arg_" + n, "break;")
    # A `break` inside the for loop of vec<string> only leaves that loop:
    # re-check the error after every argument.
        out.append("        if (_hidl_err != ::android::OK) { break; }")
    if m.has_iface_arg():
        out.append("        ::android::hardware::ProcessState::self()->startThreadPool();")
    flags = "1u /* oneway */" if m.oneway else "0"
    if m.kind == "callback":
        out.append("        _hidl_transact_err = ::android::hardware::IInterface::asBinder(_hidl_this)->transact(%d /* %s */, _hidl_data, &_hidl_reply, %s, [&](%s& _hidl_reply) {" % (m.code, m.name, flags, PARCEL))
        out.append("            _hidl_err = ::android::hardware::readFromParcel(&_hidl_status, _hidl_reply);")
        out.append("            if (_hidl_err != ::android::OK) { return; }")
        out.append("            if (!_hidl_status.isOk()) { return; }")
        exprs = []
        for n, t in m.results:
            exprs.append(emit_read(out, 12, "_hidl_reply", t, "_hidl_out_" + n, "return;"))
        out.append("            _hidl_cb(%s);" % ", ".join(exprs))
        emit_events(out, 12, "mEnableInstrumentation", "mInstrumentationCallbacks", "CLIENT_API_EXIT",
                    event_names(m), [("&" + e) if not e.startswith("*") else e[1:] for e in exprs])
        out.append("        });")
        out.append("        if (_hidl_transact_err != ::android::OK) { _hidl_err = _hidl_transact_err; break; }")
        out.append("        if (_hidl_err != ::android::OK) { break; }")
        out.append("        _hidl_failed = false;")
    else:
        out.append("        _hidl_transact_err = ::android::hardware::IInterface::asBinder(_hidl_this)->transact(%d /* %s */, _hidl_data, &_hidl_reply, %s);" % (m.code, m.name, flags))
        out.append("        if (_hidl_transact_err != ::android::OK) { _hidl_err = _hidl_transact_err; break; }")
        if m.oneway:
            emit_events(out, 8, "mEnableInstrumentation", "mInstrumentationCallbacks", "CLIENT_API_EXIT", event_names(m), [])
        else:
            out.append("        _hidl_err = ::android::hardware::readFromParcel(&_hidl_status, _hidl_reply);")
            out.append("        if (_hidl_err != ::android::OK) { break; }")
            out.append("        if (!_hidl_status.isOk()) { _hidl_failed = false; break; }")
            if m.kind == "direct":
                n, t = m.results[0]
                if t.kind == "enum":
                    out.append("        _hidl_err = _hidl_reply.read%s(reinterpret_cast<%s*>(&_hidl_out_%s));" % (t.wire(), t.raw(), n))
                else:
                    out.append("        _hidl_err = _hidl_reply.read%s(&_hidl_out_%s);" % (t.wire(), n))
                out.append("        if (_hidl_err != ::android::OK) { break; }")
                emit_events(out, 8, "mEnableInstrumentation", "mInstrumentationCallbacks", "CLIENT_API_EXIT", event_names(m), ["&_hidl_out_" + n])
            else:
                emit_events(out, 8, "mEnableInstrumentation", "mInstrumentationCallbacks", "CLIENT_API_EXIT", event_names(m), [])
        out.append("        _hidl_failed = false;")
    out.append("    } while (false);")
    out.append("    if (_hidl_failed) {")
    out.append("        _hidl_status.setFromStatusT(_hidl_err);")
    out.append("    }")
    out.append("    if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
    out.append("        atrace_end(ATRACE_TAG_HAL);")
    out.append("    }")
    if m.kind == "direct":
        out.append("    if (!_hidl_status.isOk()) {")
        out.append("        return %s(_hidl_status);" % ret_type(m))
        out.append("    }")
        out.append("    return %s(_hidl_out_%s);" % (ret_type(m), m.results[0][0]))
    else:
        out.append("    return %s(_hidl_status);" % ret_type(m))
    out.append("}")
    out.append("")


def gen_proxy_cpp(iface, out):
    name = "BpHw" + iface.short
    out.append("%s::%s(const ::android::sp<::android::hardware::IBinder>& _hidl_impl)" % (name, name))
    out.append("        : ::android::hardware::BpInterface<%s>(_hidl_impl),"  % iface.name)
    out.append("          %s(%s, %s) {" % (INSTR, cstr(iface.pkg.fq), cstr(iface.name)))
    out.append("}")
    out.append("")
    for m in iface.methods:
        gen_proxy_marshaller(iface, m, out)
    for m in iface.all_methods():
        sig = method_sig(m, with_cb_type_prefix="%s::" % m.iface.qual())
        out.append("%s %s::%s(%s) {" % (ret_type(m), name, m.name, sig))
        args = ["this", "this"] + [n for n, _ in m.args]
        if m.kind == "callback":
            args.append("_hidl_cb")
        out.append("    return %s::_hidl_%s(%s);" % (m.iface.cls("BpHw"), m.name, ", ".join(args)))
        out.append("}")
        out.append("")
    for op in BASE_OPS:
        if op.name in PROXY_OWN_OPS:
            continue
        out.append("::android::hardware::Return<%s> %s::%s(%s) {" % (op.ret, name, op.name, op.params))
        out.append("    return %s::_hidl_%s(this, this%s);" % (BPHWBASE, op.name, (", " + op.args) if op.args else ""))
        out.append("}")
        out.append("")
    out.append("::android::hardware::Return<bool> %s::linkToDeath(const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) {" % name)
    out.append("    ::android::hardware::ProcessState::self()->startThreadPool();")
    out.append("    ::android::sp<::android::hardware::hidl_binder_death_recipient> binder_recipient = new ::android::hardware::hidl_binder_death_recipient(recipient, cookie, this);")
    out.append("    std::unique_lock<std::mutex> lock(_hidl_mMutex);")
    out.append("    _hidl_mDeathRecipients.push_back(binder_recipient);")
    out.append("    return (remote()->linkToDeath(binder_recipient) == ::android::OK);")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<bool> %s::unlinkToDeath(const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) {" % name)
    out.append("    std::unique_lock<std::mutex> lock(_hidl_mMutex);")
    out.append("    for (auto it = _hidl_mDeathRecipients.rbegin(); it != _hidl_mDeathRecipients.rend(); ++it) {")
    out.append("        if ((*it)->getRecipient() == recipient) {")
    out.append("            ::android::status_t status = remote()->unlinkToDeath(*it);")
    out.append("            _hidl_mDeathRecipients.erase(std::next(it).base());")
    out.append("            return status == ::android::OK;")
    out.append("        }")
    out.append("    }")
    out.append("    return false;")
    out.append("}")
    out.append("")
    out.append("void %s::onLastStrongRef(const void* id) {" % name)
    out.append("    {")
    out.append("        std::unique_lock<std::mutex> lock(_hidl_mMutex);")
    out.append("        _hidl_mDeathRecipients.clear();")
    out.append("    }")
    out.append("    ::android::hardware::BpInterface<%s>::onLastStrongRef(id);" % iface.name)
    out.append("}")
    out.append("")


def gen_stub_handler(iface, m, out):
    trace = "HIDL::%s::%s::server" % (iface.name, m.name)
    out.append("%s {" % stub_static_sig(iface, m, qualify=True))
    out.append("    bool mEnableInstrumentation = _hidl_this->isInstrumentationEnabled();")
    out.append("    const auto& mInstrumentationCallbacks = _hidl_this->getInstrumentationCallbacks();")
    out.append("    ::android::status_t _hidl_err = ::android::OK;")
    out.append("    if (!_hidl_data.enforceInterface(%s::descriptor)) {" % iface.qual())
    out.append("        _hidl_err = ::android::BAD_TYPE;")
    out.append("        return _hidl_err;")
    out.append("    }")
    exprs = []
    for n, t in m.args:
        exprs.append(emit_read(out, 4, "_hidl_data", t, n, "return _hidl_err;"))
    out.append("    if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
    out.append("        atrace_begin(ATRACE_TAG_HAL, %s);" % cstr(trace))
    out.append("    }")
    ptrs = []
    for (n, t), e in zip(m.args, exprs):
        ptrs.append(e[1:] if e.startswith("*") else "&" + e)
    emit_events(out, 4, "mEnableInstrumentation", "mInstrumentationCallbacks", "SERVER_API_ENTRY", event_names(m), ptrs)
    impl = "static_cast<%s*>(_hidl_this->getImpl().get())" % iface.qual()
    call_args = ", ".join(exprs)
    if m.kind in ("oneway", "void"):
        out.append("    ::android::hardware::Return<void> _hidl_ret = %s->%s(%s);" % (impl, m.name, call_args))
        out.append("    if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
        out.append("        atrace_end(ATRACE_TAG_HAL);")
        out.append("    }")
        emit_events(out, 4, "mEnableInstrumentation", "mInstrumentationCallbacks", "SERVER_API_EXIT", event_names(m), [])
        out.append("    _hidl_ret.assertOk();")
        out.append("    ::android::hardware::writeToParcel(%s::ok(), _hidl_reply);" % STATUS)
        out.append("    (void)_hidl_cb;")
        out.append("    return _hidl_err;")
    elif m.kind == "direct":
        n, t = m.results[0]
        out.append("    %s _hidl_out_%s = %s->%s(%s);" % (t.cpp(), n, impl, m.name, call_args))
        out.append("    _hidl_err = ::android::hardware::writeToParcel(%s::ok(), _hidl_reply);" % STATUS)
        out.append("    if (_hidl_err == ::android::OK) {")
        if t.kind == "enum":
            out.append("        _hidl_err = _hidl_reply->write%s(static_cast<%s>(_hidl_out_%s));" % (t.wire(), t.raw(), n))
        else:
            out.append("        _hidl_err = _hidl_reply->write%s(_hidl_out_%s);" % (t.wire(), n))
        out.append("    }")
        out.append("    if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
        out.append("        atrace_end(ATRACE_TAG_HAL);")
        out.append("    }")
        emit_events(out, 4, "mEnableInstrumentation", "mInstrumentationCallbacks", "SERVER_API_EXIT", event_names(m), ["&_hidl_out_" + n])
        out.append("    if (_hidl_err != ::android::OK) {")
        out.append("        return _hidl_err;")
        out.append("    }")
        out.append("    _hidl_cb(*_hidl_reply);")
        out.append("    return _hidl_err;")
    else:
        tag = iface.log_tag
        params = ", ".join("%s _hidl_out_%s" % (t.param(), n) for n, t in m.results)
        out.append("    bool _hidl_callbackCalled = false;")
        call = call_args + (", " if call_args else "")
        out.append("    ::android::hardware::Return<void> _hidl_ret = %s->%s(%s[&](%s) {" % (impl, m.name, call, params))
        out.append("        if (_hidl_callbackCalled) {")
        out.append("            __android_log_assert(nullptr, %s, %s);" % (cstr(tag), cstr("%s: _hidl_cb called a second time, but must be called once." % m.name)))
        out.append("        }")
        out.append("        _hidl_callbackCalled = true;")
        out.append("        do {")
        out.append("            _hidl_err = ::android::hardware::writeToParcel(%s::ok(), _hidl_reply);" % STATUS)
        out.append("            if (_hidl_err != ::android::OK) { break; }")
        for n, t in m.results:
            emit_write(out, 12, "(*_hidl_reply)", "_hidl_out_" + n, t, "out_" + n, "break;")
            out.append("            if (_hidl_err != ::android::OK) { break; }")
        out.append("        } while (false);")
        out.append("        if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
        out.append("            atrace_end(ATRACE_TAG_HAL);")
        out.append("        }")
        emit_events(out, 8, "mEnableInstrumentation", "mInstrumentationCallbacks", "SERVER_API_EXIT", event_names(m),
                    ["&_hidl_out_" + n for n, _ in m.results])
        out.append("        if (_hidl_err == ::android::OK) {")
        out.append("            _hidl_cb(*_hidl_reply);")
        out.append("        }")
        out.append("    });")
        out.append("    _hidl_ret.assertOk();")
        out.append("    if (!_hidl_callbackCalled) {")
        out.append("        __android_log_assert(nullptr, %s, %s);" % (cstr(tag), cstr("%s: _hidl_cb not called, but must be called once." % m.name)))
        out.append("    }")
        out.append("    return _hidl_err;")
    out.append("}")
    out.append("")


def gen_stub_cpp(iface, out):
    name = "BnHw" + iface.short
    out.append("%s::%s(const ::android::sp<%s>& _hidl_impl)" % (name, name, iface.name))
    out.append("        : %s(_hidl_impl, %s, %s) {" % (BNHWBASE, cstr(iface.pkg.fq), cstr(iface.name)))
    out.append("    _hidl_mImpl = _hidl_impl;")
    out.append("    ::android::hardware::details::SchedPrio prio = ::android::hardware::details::getMinSchedulerPolicy(_hidl_impl);")
    out.append("    mSchedPolicy = prio.sched_policy;")
    out.append("    mSchedPriority = prio.prio;")
    out.append("    setRequestingSid(::android::hardware::details::getRequestingSid(_hidl_impl));")
    out.append("}")
    out.append("")
    out.append("%s::~%s() {" % (name, name))
    out.append("    ::android::hardware::details::gBnMap->eraseIfEqual(_hidl_mImpl.get(), this);")
    out.append("}")
    out.append("")
    for m in iface.methods:
        gen_stub_handler(iface, m, out)
    out.append("::android::status_t %s::onTransact(uint32_t _hidl_code, const %s& _hidl_data, %s* _hidl_reply, uint32_t _hidl_flags, ::android::hardware::IBinder::TransactCallback _hidl_cb) {" % (name, PARCEL, PARCEL))
    out.append("    ::android::status_t _hidl_err = ::android::OK;")
    out.append("    switch (_hidl_code) {")
    for m in iface.all_methods():
        out.append("        case %d /* %s */: {" % (m.code, m.name))
        cb = "nullptr" if m.oneway else "_hidl_cb"
        out.append("            _hidl_err = %s::_hidl_%s(this, _hidl_data, _hidl_reply, %s);" % (m.iface.cls("BnHw"), m.name, cb))
        out.append("            break;")
        out.append("        }")
    out.append("        default: {")
    out.append("            return %s::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);" % BNHWBASE)
    out.append("        }")
    out.append("    }")
    out.append("    if (_hidl_err == ::android::UNEXPECTED_NULL) {")
    out.append("        _hidl_err = ::android::hardware::writeToParcel(%s::fromExceptionCode(%s::EX_NULL_POINTER), _hidl_reply);" % (STATUS, STATUS))
    out.append("    }")
    out.append("    return _hidl_err;")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::ping() {" % name)
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::getDebugInfo(getDebugInfo_cb _hidl_cb) {" % name)
    out.append("    ::android::hidl::base::V1_0::DebugInfo info = {};")
    out.append("    info.pid = ::android::hardware::details::getPidIfSharable();")
    out.append("    info.ptr = ::android::hardware::details::debuggable() ? reinterpret_cast<uint64_t>(this) : 0;")
    out.append("    info.arch = ::android::hidl::base::V1_0::DebugInfo::Architecture::IS_32BIT;")
    out.append("    _hidl_cb(info);")
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")


def gen_bs_method(iface, m, out, base_op=False):
    """A passthrough method; m is a Method (interface method)."""
    name = "Bs" + iface.short
    trace = "HIDL::%s::%s::passthrough" % (iface.name, m.name)
    names = event_names(m)
    sig = method_sig(m, with_cb_type_prefix="%s::" % m.iface.qual())
    out.append("%s %s::%s(%s) {" % (ret_type(m), name, m.name, sig))
    out.append("    if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
    out.append("        atrace_begin(ATRACE_TAG_HAL, %s);" % cstr(trace))
    out.append("    }")
    emit_events(out, 4, "mEnableInstrumentation", "mInstrumentationCallbacks", "PASSTHROUGH_ENTRY", names,
                ["&%s" % n for n, _ in m.args])
    call_args = []
    for n, t in m.args:
        if t.kind == "iface":
            it = t.pkg.interfaces[t.name]
            w = "_hidl_wrapped_" + n
            out.append("    ::android::sp<%s> %s;" % (it.qual(), w))
            out.append("    if (%s != nullptr && !%s->isRemote()) {" % (n, n))
            out.append("        %s = ::android::hardware::details::wrapPassthrough(%s);" % (w, n))
            out.append("        if (%s == nullptr) {" % w)
            out.append("            return %s::fromExceptionCode(%s::EX_TRANSACTION_FAILED, \"Cannot wrap passthrough interface.\");" % (STATUS, STATUS))
            out.append("        }")
            out.append("    } else {")
            out.append("        %s = %s;" % (w, n))
            out.append("    }")
            call_args.append(w)
        else:
            call_args.append(n)
    if m.kind == "oneway":
        caps = ["mImpl", "mEnableInstrumentation", "mInstrumentationCallbacks"]
        cap = ["_hidl_impl = mImpl", "_hidl_enabled = mEnableInstrumentation", "_hidl_callbacks = mInstrumentationCallbacks"]
        for (n, t), a in zip(m.args, call_args):
            if t.kind == "iface":
                cap.append("%s = %s" % (n, a))
            else:
                cap.append("%s = %s(%s)" % (n, t.cpp(), n))
        del caps
        out.append("    return addOnewayTask([%s] {" % ", ".join(cap))
        out.append("        ::android::hardware::Return<void> _hidl_ret = _hidl_impl->%s(%s);" % (m.name, ", ".join(n for n, _ in m.args)))
        out.append("        (void)_hidl_ret.isOk();")
        out.append("        if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
        out.append("            atrace_end(ATRACE_TAG_HAL);")
        out.append("        }")
        emit_events(out, 8, "_hidl_enabled", "_hidl_callbacks", "PASSTHROUGH_EXIT", names, [])
        out.append("    });")
    elif m.kind == "callback":
        params = ", ".join("%s %s" % (t.param(), n) for n, t in m.results)
        out.append("    return mImpl->%s(%s%s[this, _hidl_cb](%s) {" % (m.name, ", ".join(call_args), ", " if call_args else "", params))
        out.append("        if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
        out.append("            atrace_end(ATRACE_TAG_HAL);")
        out.append("        }")
        emit_events(out, 8, "mEnableInstrumentation", "mInstrumentationCallbacks", "PASSTHROUGH_EXIT", names,
                    ["&%s" % n for n, _ in m.results])
        out.append("        _hidl_cb(%s);" % ", ".join(n for n, _ in m.results))
        out.append("    });")
    else:  # direct or void (two-way without results)
        if m.kind == "direct":
            n, t = m.results[0]
            out.append("    %s _hidl_return = mImpl->%s(%s);" % (ret_type(m), m.name, ", ".join(call_args)))
            out.append("    %s _hidl_out_%s = _hidl_return;" % (t.cpp(), n))
            ptrs = ["&_hidl_out_" + n]
        else:
            out.append("    %s _hidl_return = mImpl->%s(%s);" % (ret_type(m), m.name, ", ".join(call_args)))
            ptrs = []
        out.append("    if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
        out.append("        atrace_end(ATRACE_TAG_HAL);")
        out.append("    }")
        emit_events(out, 4, "mEnableInstrumentation", "mInstrumentationCallbacks", "PASSTHROUGH_EXIT", names, ptrs)
        out.append("    return _hidl_return;")
    out.append("}")
    out.append("")


def gen_bs_base_ops(iface, out):
    name = "Bs" + iface.short
    base_names = '"android.hidl.base", "1.0", "IBase"'

    def head(op, ret, params):
        out.append("%s %s::%s(%s) {" % (ret, name, op, params))
        out.append("    if (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {")
        out.append("        atrace_begin(ATRACE_TAG_HAL, %s);" % cstr("HIDL::%s::%s::passthrough" % (iface.name, op)))
        out.append("    }")

    def entry(op, ptrs):
        emit_events(out, 4, "mEnableInstrumentation", "mInstrumentationCallbacks", "PASSTHROUGH_ENTRY",
                    "%s, %s" % (base_names, cstr(op)), ptrs)

    def exit_(op, ptrs, indent=4, en="mEnableInstrumentation", cbs="mInstrumentationCallbacks"):
        pad = indentation(indent)
        out.append("%sif (atrace_is_tag_enabled(ATRACE_TAG_HAL)) {" % pad)
        out.append("%s    atrace_end(ATRACE_TAG_HAL);" % pad)
        out.append("%s}" % pad)
        emit_events(out, indent, en, cbs, "PASSTHROUGH_EXIT", "%s, %s" % (base_names, cstr(op)), ptrs)

    for op in BASE_OPS:
        if op.name in ("setHALInstrumentation", "notifySyspropsChanged"):
            continue  # below: not traced / queued as oneway
        head(op.name, "::android::hardware::Return<%s>" % op.ret, op.params)
        if op.result:
            entry(op.name, [])
            rn = op.result.split()[-1]
            out.append("    return mImpl->%s([this, _hidl_cb](%s) {" % (op.name, op.result))
            exit_(op.name, ["&" + rn], indent=8)
            out.append("        _hidl_cb(%s);" % rn)
            out.append("    });")
        else:
            entry(op.name, ["&" + a for a in op.args.split(", ") if a])
            out.append("    ::android::hardware::Return<%s> _hidl_return = mImpl->%s(%s);" % (op.ret, op.name, op.args))
            outs = []
            if op.ret == "bool":
                out.append("    bool _hidl_out_success = _hidl_return;")
                outs = ["&_hidl_out_success"]
            exit_(op.name, outs)
            out.append("    return _hidl_return;")
        out.append("}")
        out.append("")
    head("notifySyspropsChanged", "::android::hardware::Return<void>", "")
    entry("notifySyspropsChanged", [])
    out.append("    return addOnewayTask([_hidl_impl = mImpl, _hidl_enabled = mEnableInstrumentation, _hidl_callbacks = mInstrumentationCallbacks] {")
    out.append("        ::android::hardware::Return<void> _hidl_ret = _hidl_impl->notifySyspropsChanged();")
    out.append("        (void)_hidl_ret.isOk();")
    exit_("notifySyspropsChanged", [], indent=8, en="_hidl_enabled", cbs="_hidl_callbacks")
    out.append("    });")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::setHALInstrumentation() {" % name)
    out.append("    configureInstrumentation(true);")
    out.append("    return ::android::hardware::Void();")
    out.append("}")
    out.append("")


def gen_bs_cpp(iface, out):
    name = "Bs" + iface.short
    out.append("%s::%s(const ::android::sp<%s> impl)" % (name, name, iface.name))
    out.append("        : %s(%s, %s), mImpl(impl) {" % (INSTR, cstr(iface.pkg.fq), cstr(iface.name)))
    out.append("    mOnewayQueue.start(3000 /* similar limit to binderized */);")
    out.append("}")
    out.append("")
    out.append("::android::hardware::Return<void> %s::addOnewayTask(std::function<void(void)> fun) {" % name)
    out.append("    if (!mOnewayQueue.push(fun)) {")
    out.append("        return %s::fromExceptionCode(%s::EX_TRANSACTION_FAILED, \"Passthrough oneway function queue exceeds maximum size.\");" % (STATUS, STATUS))
    out.append("    }")
    out.append("    return %s();" % STATUS)
    out.append("}")
    out.append("")
    for m in iface.all_methods():
        gen_bs_method(iface, m, out)
    gen_bs_base_ops(iface, out)


def gen_unit_cpp(iface):
    pkg = iface.pkg
    out = ["// %s Do not edit." % generated_from(iface),
           "#define LOG_TAG %s" % cstr(iface.log_tag),
           "",
           "#include <%s>" % iface_header_path(iface, "IHw"),
           "",
           "#include <sched.h>",
           "#include <cstring>",
           "#include <hidl/Static.h>",
           "#include <android/hidl/manager/1.0/IServiceManager.h>",
           "#include <cutils/trace.h>",
           "#include <hidl/HidlTransportSupport.h>",
           "#include <hidl/ServiceManagement.h>",
           "#include <hwbinder/ProcessState.h>",
           "#include <log/log.h>",
           "#include <utils/Errors.h>",
           "#include <utils/misc.h>",
           ]
    seen = set()
    for m in iface.all_methods():
        for _, t in m.args:
            if t.kind == "iface":
                it = t.pkg.interfaces[t.name]
                if it.name not in seen:
                    seen.add(it.name)
                    out.append("#include <%s>" % iface_header_path(it, "IHw"))
    for anc in iface.chain()[1:]:
        out.append("#include <%s>" % iface_header_path(anc, "IHw"))
    out.append("")
    out.append(ns_open(pkg))
    out.append("")
    gen_interface_cpp(iface, out)
    gen_proxy_cpp(iface, out)
    gen_stub_cpp(iface, out)
    gen_bs_cpp(iface, out)
    out.append("namespace _hidl_unit_%s {" % iface.name)
    out.append("")
    out.append("// Load-time registration of this unit's stub and passthrough factories.")
    out.append("void static_constructor() {")
    out.append("    ::android::hardware::details::getBnConstructorMap().set(%s::descriptor," % iface.name)
    out.append("        [](void* iIntf) -> ::android::sp<::android::hardware::IBinder> {")
    out.append("            return new BnHw%s(static_cast<%s*>(iIntf));" % (iface.short, iface.name))
    out.append("        });")
    out.append("    ::android::hardware::details::getBsConstructorMap().set(%s::descriptor," % iface.name)
    out.append("        [](void* iIntf) -> ::android::sp<%s> {" % IBASE)
    out.append("            return new Bs%s(static_cast<%s*>(iIntf));" % (iface.short, iface.name))
    out.append("        });")
    out.append("}")
    out.append("")
    out.append("void static_destructor() {")
    out.append("    ::android::hardware::details::getBnConstructorMap().erase(%s::descriptor);" % iface.name)
    out.append("    ::android::hardware::details::getBsConstructorMap().erase(%s::descriptor);" % iface.name)
    out.append("}")
    out.append("")
    out.append("}  // namespace _hidl_unit_%s" % iface.name)
    out.append("")
    out.append(ns_close(pkg))
    out.append("")
    return "\n".join(out)


def gen_package_cpp(pkg, units):
    out = ["// Generated package registration of %s. Do not edit." % pkg.fq, ""]
    out.append(ns_open(pkg))
    for u in units:
        out.append("namespace _hidl_unit_%s { void static_constructor(); void static_destructor(); }" % u.name)
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("// Units register in declaration order when the library is loaded and")
    out.append("// unregister in reverse order when it is unloaded.")
    out.append("__attribute__((constructor)) void _hidl_package_load() {")
    for u in units:
        out.append("    _hidl_unit_%s::static_constructor();" % u.name)
    out.append("}")
    out.append("")
    out.append("__attribute__((destructor)) void _hidl_package_unload() {")
    for u in reversed(units):
        out.append("    _hidl_unit_%s::static_destructor();" % u.name)
    out.append("}")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append(ns_close(pkg))
    out.append("")
    return "\n".join(out)


# --------------------------------------------------------------------------
# Test fakes (tests only): Fake<X> records every call into an
# ifacetest::Recorder and answers from its Script.

def gen_fake_h(iface):
    pkg = iface.pkg
    name = "Fake" + iface.short
    out = header_open("Generated test fake of %s." % iface.name, pkg, name, [
           "#include <memory>",
           "#include <ifacetest/recorder.h>",
           "#include <%s>" % iface_header_path(iface, "IHw"), ""])
    out.append(ns_open(pkg))
    out.append("")
    out.append("struct %s : public %s {" % (name, iface.name))
    out.append("    explicit %s(std::shared_ptr<::ifacetest::Recorder> rec) : rec_(std::move(rec)) {}" % name)
    out.append("")
    for m in iface.all_methods():
        sig = method_sig(m, with_cb_type_prefix="%s::" % m.iface.qual())
        out.append("    %s %s(%s) override {" % (ret_type(m), m.name, sig))
        out.append("        rec_->record({%s, {%s}});" % (cstr(m.name), ", ".join("::ifacetest::render(%s)" % n for n, _ in m.args)))
        if m.kind == "callback":
            for n, t in m.results:
                out.append("        %s r_%s = ::ifacetest::scriptValue(rec_->script, static_cast<const %s*>(nullptr));" % (t.cpp(), n, t.cpp()))
            args = ", ".join("r_" + n for n, _ in m.results)
            out.append("        if (rec_->script.cbMode != ::ifacetest::CbMode::Never) { _hidl_cb(%s); }" % args)
            out.append("        if (rec_->script.cbMode == ::ifacetest::CbMode::Twice) { _hidl_cb(%s); }" % args)
            out.append("        return ::android::hardware::Void();")
        elif m.kind == "direct":
            t = m.results[0][1]
            out.append("        return ::ifacetest::scriptValue(rec_->script, static_cast<const %s*>(nullptr));" % t.cpp())
        else:
            out.append("        return ::android::hardware::Void();")
        out.append("    }")
    out.append("")
    out.append("    std::shared_ptr<::ifacetest::Recorder> rec_;")
    out.append("};")
    out.append("")
    return header_close(out, pkg)


def outputs(pkg, units):
    files = []
    hd = pkg.header_dir()
    if pkg.type_order:
        files.append(("%s/types.h" % hd, lambda: gen_types_h(pkg)))
    for u in units:
        files.append((iface_header_path(u, "I"), lambda u=u: gen_interface_h(u)))
        files.append((iface_header_path(u, "IHw"), lambda u=u: gen_hw_h(u)))
        files.append((iface_header_path(u, "BpHw"), lambda u=u: gen_bphw_h(u)))
        files.append((iface_header_path(u, "BnHw"), lambda u=u: gen_bnhw_h(u)))
        files.append((iface_header_path(u, "Bs"), lambda u=u: gen_bs_h(u)))
        files.append(("src/%s/%sAll.cpp" % (pkg.fq, u.short), lambda u=u: gen_unit_cpp(u)))
    files.append(("src/%s/package.cpp" % pkg.fq, lambda: gen_package_cpp(pkg, units)))
    for u in units:
        files.append(("fakes/%s" % iface_header_path(u, "Fake"), lambda u=u: gen_fake_h(u)))
    return files


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, "r", encoding="utf-8") as fh:
            if fh.read() == text:
                return
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as fh:
        fh.write(text)
    os.replace(tmp, path)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--package", required=True)
    ap.add_argument("--units", required=True, help="interfaces in unit order, comma separated")
    ap.add_argument("--search", nargs="+", required=True)
    ap.add_argument("--hashes", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--list", action="store_true", help="print the output files and exit")
    a = ap.parse_args(argv)
    try:
        uni = Universe(a.search, load_hashes(a.hashes))
        pkg = uni.package(a.package)
        uni.finish(pkg)
        names = [n for n in a.units.split(",") if n]
        if sorted(names) != sorted(pkg.interfaces):
            raise GenError("unit list %s does not match the interfaces %s of %s"
                           % (names, sorted(pkg.interfaces), pkg.fq))
        units = [pkg.interfaces[n] for n in names]
        files = outputs(pkg, units)
        if a.list:
            print(";".join(os.path.join(a.out, f) for f, _ in files))
            return 0
        for f, fn in files:
            write_if_changed(os.path.join(a.out, f), fn())
    except GenError as e:
        print("hidl_gen: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
