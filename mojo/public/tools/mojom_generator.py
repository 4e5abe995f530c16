#!/usr/bin/env python3
"""Generates C++ bindings from a .mojom file.

Usage: mojom_generator.py --root SRC_ROOT --out GEN_DIR path/to/x.mojom

Writes GEN_DIR/path/to/x.mojom.h and .cc. Imports are read from SRC_ROOT.
Standard library only.
"""

import argparse
import os
import re
import sys

# ---------------------------------------------------------------- parsing

TOKEN_RE = re.compile(r'''
    (?P<ws>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<number>-?0[xX][0-9a-fA-F]+|-?\d+\.\d*(?:[eE][-+]?\d+)?|-?\d+)
  | (?P<arrow>=>)
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)
  | (?P<punct>[{}()\[\]<>;,=?@])
''', re.S | re.X)


class MojomError(Exception):
    pass


def tokenize(text, path):
    tokens = []
    pos = 0
    line = 1
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise MojomError('%s:%d: unexpected character %r' %
                             (path, line, text[pos]))
        kind = m.lastgroup
        value = m.group(kind)
        if kind != 'ws':
            tokens.append((kind, value, line))
        line += value.count('\n')
        pos = m.end()
    tokens.append(('eof', '', line))
    return tokens


class Parser:
    def __init__(self, text, path):
        self.tokens = tokenize(text, path)
        self.pos = 0
        self.path = path

    def peek(self, offset=0):
        return self.tokens[self.pos + offset]

    def next(self):
        tok = self.tokens[self.pos]
        self.pos += 1
        return tok

    def error(self, message):
        tok = self.peek()
        raise MojomError('%s:%d: %s (at %r)' %
                         (self.path, tok[2], message, tok[1]))

    def accept(self, value):
        if self.peek()[1] == value and self.peek()[0] != 'string':
            self.pos += 1
            return True
        return False

    def expect(self, value):
        if not self.accept(value):
            self.error('expected %r' % value)

    def name(self):
        tok = self.next()
        if tok[0] != 'name':
            self.pos -= 1
            self.error('expected a name')
        return tok[1]

    def attributes(self):
        attrs = {}
        if not self.accept('['):
            return attrs
        while not self.accept(']'):
            key = self.name()
            value = True
            if self.accept('='):
                value = self.next()[1]
            attrs[key] = value
            self.accept(',')
        return attrs

    def type(self):
        base = self.name()
        spec = {'name': base}
        if base in ('array', 'map', 'handle', 'pending_remote',
                    'pending_receiver'):
            if self.accept('<'):
                if base == 'handle':
                    spec['handle_kind'] = self.name()
                elif base in ('pending_remote', 'pending_receiver'):
                    spec['iface'] = self.name()
                elif base == 'array':
                    spec['elem'] = self.type()
                    if self.accept(','):
                        spec['fixed'] = int(self.next()[1], 0)
                else:
                    spec['key'] = self.type()
                    self.expect(',')
                    spec['value'] = self.type()
                self.expect('>')
        spec['nullable'] = self.accept('?')
        return spec

    def constant_value(self):
        tok = self.next()
        return tok[1]

    def ordinal(self):
        if self.accept('@'):
            return int(self.next()[1], 0)
        return None

    def parse(self):
        module = {'module': '', 'imports': [], 'defs': []}
        while self.peek()[0] != 'eof':
            attrs = self.attributes()
            word = self.name()
            if word == 'module':
                module['module'] = self.name()
                self.expect(';')
            elif word == 'import':
                tok = self.next()
                module['imports'].append(tok[1][1:-1])
                self.expect(';')
            elif word == 'struct':
                module['defs'].append(self.struct(attrs))
            elif word == 'union':
                module['defs'].append(self.union(attrs))
            elif word == 'enum':
                module['defs'].append(self.enum(attrs))
            elif word == 'interface':
                module['defs'].append(self.interface(attrs))
            elif word == 'const':
                module['defs'].append(self.const())
            else:
                self.pos -= 1
                self.error('unexpected word')
        return module

    def const(self):
        spec = self.type()
        name = self.name()
        self.expect('=')
        value = self.constant_value()
        self.expect(';')
        return {'kind': 'const', 'name': name, 'type': spec, 'value': value}

    def enum(self, attrs):
        name = self.name()
        values = []
        self.expect('{')
        while not self.accept('}'):
            self.attributes()
            vname = self.name()
            value = None
            if self.accept('='):
                value = self.constant_value()
            values.append((vname, value))
            if not self.accept(','):
                self.expect('}')
                break
        self.expect(';')
        return {'kind': 'enum', 'name': name, 'values': values,
                'extensible': 'Extensible' in attrs}

    def nested_def(self, attrs, nested):
        """Parses an enum or const declared inside a struct, union or
        interface into |nested|; False when none follows."""
        word = self.peek()[1]
        if word == 'enum':
            self.next()
            nested.append(self.enum(attrs))
        elif word == 'const':
            self.next()
            nested.append(self.const())
        else:
            return False
        return True

    def fields(self, closing):
        fields = []
        nested = []
        while not self.accept(closing):
            attrs = self.attributes()
            if self.nested_def(attrs, nested):
                continue
            spec = self.type()
            fname = self.name()
            ordinal = self.ordinal()
            default = None
            if self.accept('='):
                default = self.constant_value()
            self.expect(';')
            fields.append({'name': fname, 'type': spec, 'ordinal': ordinal,
                           'default': default})
        return fields, nested

    def struct(self, attrs):
        name = self.name()
        if self.accept(';'):
            # [Native, CppType="ns::T", CppHeader="path.h"] struct T;
            if 'Native' not in attrs:
                self.error('a struct without a body must be [Native]')
            return {'kind': 'native', 'name': name, 'attrs': attrs}
        self.expect('{')
        fields, nested = self.fields('}')
        self.expect(';')
        return {'kind': 'struct', 'name': name, 'fields': fields,
                'nested': nested, 'attrs': attrs}

    def union(self, attrs):
        name = self.name()
        self.expect('{')
        fields, nested = self.fields('}')
        self.expect(';')
        return {'kind': 'union', 'name': name, 'fields': fields,
                'attrs': attrs}

    def params(self):
        params = []
        self.expect('(')
        while not self.accept(')'):
            self.attributes()
            spec = self.type()
            pname = self.name()
            ordinal = self.ordinal()
            params.append({'name': pname, 'type': spec, 'ordinal': ordinal,
                           'default': None})
            if not self.accept(','):
                self.expect(')')
                break
        return params

    def interface(self, attrs):
        name = self.name()
        self.expect('{')
        methods = []
        nested = []
        while not self.accept('}'):
            mattrs = self.attributes()
            if self.nested_def(mattrs, nested):
                continue
            mname = self.name()
            ordinal = self.ordinal()
            if 'Ordinal' in mattrs:
                ordinal = int(mattrs['Ordinal'], 0)
            request = self.params()
            response = None
            if self.accept('=>'):
                response = self.params()
            self.expect(';')
            methods.append({'name': mname, 'ordinal': ordinal,
                            'request': request, 'response': response,
                            'sync': 'Sync' in mattrs})
        self.expect(';')
        return {'kind': 'interface', 'name': name, 'methods': methods,
                'nested': nested}


# ------------------------------------------------------------ resolution

SCALARS = {
    'bool': ('bool', 1, 1), 'int8': ('int8_t', 1, 1),
    'uint8': ('uint8_t', 1, 1), 'int16': ('int16_t', 2, 2),
    'uint16': ('uint16_t', 2, 2), 'int32': ('int32_t', 4, 4),
    'uint32': ('uint32_t', 4, 4), 'int64': ('int64_t', 8, 8),
    'uint64': ('uint64_t', 8, 8), 'float': ('float', 4, 4),
    'double': ('double', 8, 8),
}

# Mojom types with a C++ type of their own: (C++ type, headers).
TYPEMAPS = {
    'mojo_base.mojom.TimeTicks': (
        'base::TimeTicks', ['mojo/public/cpp/base/time_mojom_traits.h']),
    'mojo_base.mojom.Time': (
        'base::Time', ['mojo/public/cpp/base/time_mojom_traits.h']),
    'mojo_base.mojom.TimeDelta': (
        'base::TimeDelta', ['mojo/public/cpp/base/time_mojom_traits.h']),
    'mojo_base.mojom.Token': (
        'base::Token', ['mojo/public/cpp/base/token_mojom_traits.h']),
    'mojo_base.mojom.UnguessableToken': (
        'base::UnguessableToken',
        ['mojo/public/cpp/base/token_mojom_traits.h']),
    'mojo_base.mojom.Value': (
        'base::Value', ['mojo/public/cpp/base/values_mojom_traits.h']),
}


def attr_text(attrs, key):
    value = attrs.get(key)
    if isinstance(value, str) and value.startswith('"'):
        return value[1:-1]
    return value


def typemap_of(d):
    """(C++ type, headers) given by a definition's CppType and CppHeader
    attributes, or None."""
    attrs = d.get('attrs', {})
    cpp = attr_text(attrs, 'CppType')
    if not cpp:
        if d['kind'] == 'native':
            raise MojomError('[Native] struct %s needs CppType and CppHeader'
                             % d['name'])
        return None
    return (cpp, [attr_text(attrs, 'CppHeader')])


HANDLE_KINDS = {
    None: 'mojo::ScopedMessagePipeHandle',
    'message_pipe': 'mojo::ScopedMessagePipeHandle',
    'data_pipe_consumer': 'mojo::ScopedDataPipeConsumerHandle',
    'data_pipe_producer': 'mojo::ScopedDataPipeProducerHandle',
}
DATA_PIPE_HEADER = 'mojo/public/cpp/bindings/lib/data_pipe_serialization.h'
NATIVE_HEADER = 'mojo/public/cpp/bindings/lib/native_struct_serialization.h'


class Module:
    def __init__(self, path, tree):
        self.path = path
        self.name = tree['module']
        self.namespace = '::'.join(self.name.split('.')) if self.name else ''
        self.tree = tree
        self.imports = []
        self.defs = {}   # short name (maybe Outer.Inner) -> def

    def register(self):
        for d in self.tree['defs']:
            d['module'] = self
            d['full'] = (self.name + '.' if self.name else '') + d['name']
            d['cpp_name'] = d['name']
            self.defs[d['name']] = d
            for n in d.get('nested', []):
                n['module'] = self
                n['full'] = d['full'] + '.' + n['name']
                n['cpp_name'] = d['name'] + '_' + n['name']
                n['outer'] = d
                self.defs[d['name'] + '.' + n['name']] = n


class Generator:
    def __init__(self, root):
        self.root = root
        self.modules = {}

    def load(self, rel):
        if rel in self.modules:
            return self.modules[rel]
        path = os.path.join(self.root, rel)
        with open(path) as f:
            text = f.read()
        module = Module(rel, Parser(text, rel).parse())
        self.modules[rel] = module
        module.register()
        for imp in module.tree['imports']:
            module.imports.append(self.load(imp))
        return module

    def lookup(self, module, name, scope=None):
        candidates = []
        if scope is not None:
            candidates.append((module, scope['name'] + '.' + name))
        candidates.append((module, name))
        for m in [module] + module.imports:
            if m.name and name.startswith(m.name + '.'):
                candidates.append((m, name[len(m.name) + 1:]))
            elif m is not module and m.name == module.name:
                candidates.append((m, name))
        for m, short in candidates:
            if short in m.defs:
                return m.defs[short]
        raise MojomError('%s: unknown type %s' % (module.path, name))


def cpp_qualified(d):
    ns = d['module'].namespace
    return '::' + ns + '::' + d['cpp_name'] if ns else d['cpp_name']


class Kind:
    """A resolved mojom type and its C++ representation."""

    def __init__(self, gen, module, spec, scope=None):
        self.gen = gen
        self.nullable = spec.get('nullable', False)
        name = spec['name']
        self.spec = spec
        self.fixed = spec.get('fixed', 0)
        self.elem = self.key = self.value = None
        self.d = None
        self.mapped = None
        if name in SCALARS:
            self.kind = 'bool' if name == 'bool' else 'scalar'
            self.cpp_base, self.size, self.align = SCALARS[name]
        elif name == 'string':
            self.kind, self.cpp_base, self.size, self.align = (
                'string', 'std::string', 8, 8)
        elif name == 'array':
            self.kind, self.size, self.align = 'array', 8, 8
            self.elem = Kind(gen, module, spec['elem'], scope)
            self.cpp_base = 'std::vector<%s>' % self.elem.cpp
        elif name == 'map':
            self.kind, self.size, self.align = 'map', 8, 8
            self.key = Kind(gen, module, spec['key'], scope)
            self.value = Kind(gen, module, spec['value'], scope)
            self.cpp_base = 'std::map<%s, %s>' % (self.key.cpp, self.value.cpp)
        elif name == 'handle':
            self.kind, self.size, self.align = 'handle', 4, 4
            handle_kind = spec.get('handle_kind')
            if handle_kind not in HANDLE_KINDS:
                raise MojomError('unknown handle kind %s' % handle_kind)
            self.cpp_base = HANDLE_KINDS[handle_kind]
            if handle_kind and handle_kind.startswith('data_pipe'):
                self.mapped = (self.cpp_base, [DATA_PIPE_HEADER])
        elif name in ('pending_remote', 'pending_receiver'):
            iface = gen.lookup(module, spec['iface'], scope)
            q = cpp_qualified(iface)
            if name == 'pending_remote':
                self.kind, self.size, self.align = 'remote', 8, 4
                self.cpp_base = 'mojo::PendingRemote<%s>' % q
            else:
                self.kind, self.size, self.align = 'receiver', 4, 4
                self.cpp_base = 'mojo::PendingReceiver<%s>' % q
        else:
            d = gen.lookup(module, name, scope)
            self.d = d
            q = cpp_qualified(d)
            if d['kind'] == 'enum':
                self.kind, self.size, self.align = 'enum', 4, 4
                self.cpp_base = q
            elif d['kind'] == 'struct':
                self.kind, self.size, self.align = 'struct', 8, 8
                self.cpp_base = 'mojo::StructPtr<%s>' % q
            elif d['kind'] == 'union':
                self.kind, self.size, self.align = 'union', 16, 8
                self.cpp_base = 'mojo::StructPtr<%s>' % q
            elif d['kind'] == 'native':
                # A byte array holding the value's pickle.
                self.kind, self.size, self.align = 'native', 8, 8
                cpp, headers = typemap_of(d)
                self.mapped = (cpp, headers + [NATIVE_HEADER])
                self.cpp_base = cpp
            else:
                raise MojomError('%s is not a type' % name)
            if d['kind'] != 'native' and d['module'] is not module:
                mapped = TYPEMAPS.get(d['full']) or typemap_of(d)
                if mapped:
                    self.mapped = mapped
                    self.cpp_base = self.mapped[0]
        self.cpp = self.cpp_base
        optional_kinds = ('string', 'array', 'map')
        if self.nullable and self.kind != 'handle' and (
                self.kind in optional_kinds or self.mapped):
            self.cpp = 'std::optional<%s>' % self.cpp_base

    def move_only(self):
        if self.kind in ('handle', 'remote', 'receiver'):
            return True
        if self.mapped:
            return self.mapped[0] in ('base::Value', 'mojo_base::BigBuffer')
        if self.kind in ('struct', 'union'):
            return True
        if self.kind == 'array':
            return self.elem.move_only()
        if self.kind == 'map':
            return self.value.move_only()
        return False

    def has_handles(self, seen=None):
        """True when a value holds something Clone and Equals cannot copy or
        compare: a handle, or a native struct."""
        seen = set() if seen is None else seen
        if self.kind in ('handle', 'remote', 'receiver', 'native'):
            return True
        if self.kind == 'array':
            return self.elem.has_handles(seen)
        if self.kind == 'map':
            return self.value.has_handles(seen)
        if self.kind in ('struct', 'union') and not self.mapped:
            if id(self.d) in seen:
                return False
            seen.add(id(self.d))
            for f in self.d.get('fields', []):
                if 'kind_obj' not in f:
                    f['kind_obj'] = Kind(self.gen, self.d['module'],
                                         f['type'], self.d)
                if f['kind_obj'].has_handles(seen):
                    return True
            return False
        return False

    def param_decl(self):
        """How a method or callback takes this type."""
        if self.kind in ('scalar', 'bool', 'enum'):
            return self.cpp
        if self.move_only():
            return self.cpp
        return 'const %s&' % self.cpp

    def pass_by_move(self):
        return self.param_decl() == self.cpp and self.kind not in (
            'scalar', 'bool', 'enum')

    def params_expr(self, prefix, missing):
        """Emits static constexpr FieldParams; returns the name. |missing|
        describes a null or invalid value of the field itself."""
        lines = []
        counter = [0]

        def emit(kind, detail):
            elem = 'nullptr'
            value = 'nullptr'
            inner = 'null in array expecting valid pointers'
            if kind.kind == 'array':
                elem = emit(kind.elem, inner)
            elif kind.kind == 'map':
                elem = emit(kind.key, inner)
                value = emit(kind.value, inner)
            name = '%s_%d' % (prefix, counter[0])
            counter[0] += 1
            elem_ref = elem if elem == 'nullptr' else '&' + elem
            value_ref = value if value == 'nullptr' else '&' + value
            lines.append(
                '  static constexpr mojo::internal::FieldParams %s{%s, %d, '
                '%s, %s, "%s"};' % (name, 'true' if kind.nullable else 'false',
                                    kind.fixed, elem_ref, value_ref, detail))
            return name
        name = emit(self, missing)
        return name, lines


# --------------------------------------------------------------- packing

def pack(fields):
    """Lays fields out in ordinal order into the first hole that fits.

    Returns (fields with 'offset' and 'bit', payload size in bytes)."""
    ordered = sorted(fields, key=lambda f: f['ordinal'])
    placed = []

    def offset_after(field, last):
        k, lk = field['kind_obj'], last['kind_obj']
        if k.kind == 'bool' and lk.kind == 'bool' and last['bit'] < 7:
            return last['offset'], last['bit'] + 1
        end = last['offset'] + lk.size
        pad = (k.align - end % k.align) % k.align
        return end + pad, 0

    for field in ordered:
        k = field['kind_obj']
        if not placed:
            field['offset'], field['bit'] = 0, 0
            placed.append(field)
            continue
        done = False
        for i in range(1, len(placed)):
            offset, bit = offset_after(field, placed[i - 1])
            if offset + k.size <= placed[i]['offset']:
                field['offset'], field['bit'] = offset, bit
                placed.insert(i, field)
                done = True
                break
        if not done:
            field['offset'], field['bit'] = offset_after(field, placed[-1])
            placed.append(field)
    size = 0
    if placed:
        last = placed[-1]
        size = last['offset'] + last['kind_obj'].size
    return ordered, (size + 7) // 8 * 8


# --------------------------------------------------------------- emitting

def missing_text(field, owner):
    """What a refusal says of a required field that is null: its number,
    counted from 1 in ordinal order."""
    return 'null field %d in %s' % (field['ordinal'] + 1, owner)


def camel(name):
    return ''.join(p[:1].upper() + p[1:] for p in name.split('_'))


class Emitter:
    def __init__(self, gen, module):
        self.gen = gen
        self.module = module
        self.h = []
        self.cc = []
        self.headers = set()

    def resolve_fields(self, fields, scope=None):
        for i, f in enumerate(fields):
            f['kind_obj'] = Kind(self.gen, self.module, f['type'], scope)
            if f['ordinal'] is None:
                f['ordinal'] = i
            if f['kind_obj'].mapped:
                self.headers.update(f['kind_obj'].mapped[1])
            for sub in (f['kind_obj'].elem, f['kind_obj'].key,
                        f['kind_obj'].value):
                while sub is not None:
                    if sub.mapped:
                        self.headers.update(sub.mapped[1])
                    sub = sub.elem or sub.value

    def default_expr(self, f):
        k = f['kind_obj']
        value = f['default']
        if value is None:
            if k.kind in ('scalar', 'bool'):
                return '0' if k.kind == 'scalar' else 'false'
            return None
        if k.kind == 'enum':
            name = value.split('.')[-1]
            return '%s::%s' % (k.cpp, name)
        if k.kind == 'string':
            return value
        if value == 'default':
            return None
        return value

    # ---- enums
    def enum_values(self, d):
        values = []
        last = -1
        by_name = {}
        for name, raw in d['values']:
            if raw is None:
                v = last + 1
            elif raw.lstrip('-').isdigit() or raw.lower().lstrip(
                    '-').startswith('0x'):
                v = int(raw, 0)
            else:
                v = by_name[raw.split('.')[-1]]
            by_name[name] = v
            values.append((name, v))
            last = v
        return values

    def emit_enum(self, d):
        name = d['cpp_name']
        values = self.enum_values(d)
        h = self.h
        h.append('enum class %s : int32_t {' % name)
        for vname, v in values:
            h.append('  %s = %d,' % (vname, v))
        if values:
            nums = [v for _, v in values]
            h.append('  kMinValue = %d,' % min(nums))
            h.append('  kMaxValue = %d,' % max(nums))
        h.append('};')
        h.append('bool IsKnownEnumValue(%s value);' % name)
        h.append('std::ostream& operator<<(std::ostream& os, %s value);' % name)
        h.append('')
        cc = self.cc
        cc.append('bool IsKnownEnumValue(%s value) {' % name)
        if d['extensible']:
            cc.append('  return true;')
        else:
            cc.append('  switch (static_cast<int32_t>(value)) {')
            for v in sorted(set(v for _, v in values)):
                cc.append('    case %d:' % v)
            if values:
                cc.append('      return true;')
            cc.append('  }')
            cc.append('  return false;')
        cc.append('}')
        cc.append('')
        cc.append('std::ostream& operator<<(std::ostream& os, %s value) {'
                  % name)
        cc.append('  switch (static_cast<int32_t>(value)) {')
        seen = set()
        for vname, v in values:
            if v in seen:
                continue
            seen.add(v)
            cc.append('    case %d:' % v)
            cc.append('      return os << "%s";' % vname)
        cc.append('  }')
        cc.append('  return os << "Unknown %s value: " << '
                  'static_cast<int32_t>(value);' % d['name'])
        cc.append('}')
        cc.append('')

    def emit_const(self, d, indent=''):
        k = Kind(self.gen, self.module, d['type'])
        if k.kind == 'string':
            self.h.append('%sinline constexpr char %s[] = %s;' %
                          (indent, d['name'], d['value']))
        else:
            self.h.append('%sinline constexpr %s %s = %s;' %
                          (indent, k.cpp, d['name'], d['value']))

    # ---- structs
    def struct_body(self, name, fields, cloneable, aliases=()):
        """Emits a struct class into the header and its code into .cc."""
        ordered, payload = pack(fields)
        size = 8 + payload
        h = self.h
        h.append('class %s {' % name)
        h.append(' public:')
        h.extend(aliases)
        h.append('  static constexpr bool kIsUnion_ = false;')
        h.append('  static constexpr uint32_t kEncodedSize_ = %d;' % size)
        h.append('  template <typename... Args>')
        h.append('  static mojo::StructPtr<%s> New(Args&&... args) {' % name)
        h.append('    return mojo::StructPtr<%s>(std::in_place, '
                 'std::forward<Args>(args)...);' % name)
        h.append('  }')
        h.append('  %s();' % name)
        if fields:
            args = ', '.join('%s %s_in' % (f['kind_obj'].cpp, f['name'])
                             for f in fields)
            h.append('  %s%s(%s);' % ('explicit ' if len(fields) == 1 else '',
                                      name, args))
        h.append('  ~%s();' % name)
        h.append('  %s(%s&&);' % (name, name))
        h.append('  %s& operator=(%s&&);' % (name, name))
        if cloneable:
            h.append('  mojo::StructPtr<%s> Clone() const;' % name)
            h.append('  bool Equals(const %s& other) const;' % name)
        h.append('')
        for f in fields:
            init = self.default_expr(f)
            h.append('  %s %s%s;' % (f['kind_obj'].cpp, f['name'],
                                     ' = ' + init if init else '{}'))
        h.append('')
        h.append('  // Encoding; see mojo/public/cpp/bindings/lib/'
                 'serialization.h.')
        targs = ', '.join('typename A%d' % i for i in range(len(fields)))
        fargs = ''.join(', A%d&& f%d' % (i, i) for i in range(len(fields)))
        if fields:
            h.append('  template <%s>' % targs)
        h.append('  static size_t SerializeFields_('
                 'mojo::internal::SerializationContext* ctx%s) {' % fargs)
        h.append('    size_t base = ctx->Allocate(%d);' % size)
        h.append('    ctx->PutStructHeader(base, %d, 0);' % size)
        index = {id(f): i for i, f in enumerate(fields)}
        for f in ordered:
            i = index[id(f)]
            k = f['kind_obj']
            off = 8 + f['offset']
            if k.kind == 'bool':
                h.append('    ctx->SetBit(base + %d, %d, static_cast<bool>'
                         '(f%d));' % (off, f['bit'], i))
            else:
                h.append('    mojo::internal::WriteField(f%d, ctx, base + %d);'
                         % (i, off))
        h.append('    return base;')
        h.append('  }')
        h.append('  static size_t Serialize_(%s* in, '
                 'mojo::internal::SerializationContext* ctx) {' % name)
        h.append('    return SerializeFields_(ctx%s);' %
                 ''.join(', in->%s' % f['name'] for f in fields))
        h.append('  }')
        h.append('  static bool Deserialize_('
                 'mojo::internal::DeserializationContext* ctx, size_t offset, '
                 '%s* out);' % name)
        h.append('  static bool Validate_(mojo::internal::ValidationContext* '
                 'ctx, size_t offset);')
        h.append('};')
        h.append('')

        cc = self.cc
        cc.append('%s::%s() = default;' % (name, name))
        if fields:
            args = ', '.join('%s %s_in' % (f['kind_obj'].cpp, f['name'])
                             for f in fields)
            cc.append('%s::%s(%s)' % (name, name, args))
            cc.append('    : ' + ',\n      '.join(
                '%s(std::move(%s_in))' % (f['name'], f['name'])
                for f in fields) + ' {}')
        cc.append('%s::~%s() = default;' % (name, name))
        cc.append('%s::%s(%s&&) = default;' % (name, name, name))
        cc.append('%s& %s::operator=(%s&&) = default;' % (name, name, name))
        if cloneable:
            cc.append('mojo::StructPtr<%s> %s::Clone() const {' % (name, name))
            cc.append('  return New(%s);' % ', '.join(
                'mojo::internal::CloneValue(%s)' % f['name'] for f in fields))
            cc.append('}')
            cc.append('bool %s::Equals(const %s& other) const {' % (name, name))
            conds = ['mojo::internal::EqualsValue(%s, other.%s)' %
                     (f['name'], f['name']) for f in fields]
            cc.append('  return %s;' % (' &&\n         '.join(conds)
                                        if conds else 'true'))
            cc.append('}')
        cc.append('bool %s::Deserialize_(mojo::internal::'
                  'DeserializationContext* ctx, size_t offset, %s* out) {'
                  % (name, name))
        for f in ordered:
            k = f['kind_obj']
            off = 8 + f['offset']
            if k.kind == 'bool':
                cc.append('  out->%s = ctx->GetBit(offset + %d, %d);' %
                          (f['name'], off, f['bit']))
            else:
                cc.append('  if (!mojo::internal::ReadField(ctx, offset + %d, '
                          '&out->%s))' % (off, f['name']))
                cc.append('    return false;')
        if not fields:
            cc.append('  (void)ctx;')
            cc.append('  (void)offset;')
            cc.append('  (void)out;')
        cc.append('  return true;')
        cc.append('}')
        cc.append('bool %s::Validate_(mojo::internal::ValidationContext* ctx, '
                  'size_t offset) {' % name)
        cc.append('  static constexpr std::pair<uint32_t, uint32_t> '
                  'kVersions[] = {{0, %d}};' % size)
        cc.append('  uint32_t version;')
        cc.append('  if (!ctx->StructHeader(offset, kVersions, 1, &version))')
        cc.append('    return false;')
        for f in ordered:
            k = f['kind_obj']
            if k.kind in ('bool', 'scalar'):
                continue
            pname, lines = k.params_expr(
                'k' + camel(f['name']), missing_text(f, name))
            cc.extend(lines)
            cc.append('  if (!mojo::internal::ValidateField<%s>(ctx, offset + '
                      '%d, &%s))' % (k.cpp, 8 + f['offset'], pname))
            cc.append('    return false;')
        cc.append('  return true;')
        cc.append('}')
        cc.append('')

    def emit_struct(self, d):
        for n in d.get('nested', []):
            if n['kind'] == 'enum':
                self.emit_enum(n)
        cloneable = not any(f['kind_obj'].has_handles() for f in d['fields'])
        self.struct_body(d['cpp_name'], d['fields'], cloneable,
                         self.enum_aliases(d))

    def enum_aliases(self, d):
        """The enums nested in |d| under their short names, for its class."""
        return ['  using %s = %s;' % (n['name'], n['cpp_name'])
                for n in d.get('nested', []) if n['kind'] == 'enum']

    # ---- unions
    def emit_union(self, d):
        name = d['cpp_name']
        fields = d['fields']
        cloneable = not any(f['kind_obj'].has_handles() for f in fields)
        h = self.h
        h.append('class %s {' % name)
        h.append(' public:')
        h.append('  static constexpr bool kIsUnion_ = true;')
        h.append('  enum class Tag : uint32_t {')
        for f in fields:
            h.append('    k%s = %d,' % (camel(f['name']), f['ordinal']))
        h.append('  };')
        h.append('  %s();' % name)
        h.append('  ~%s();' % name)
        h.append('  %s(%s&&);' % (name, name))
        h.append('  %s& operator=(%s&&);' % (name, name))
        for i, f in enumerate(fields):
            k = f['kind_obj']
            c = camel(f['name'])
            h.append('  static mojo::StructPtr<%s> New%s(%s value) {' %
                     (name, c, k.cpp))
            h.append('    mojo::StructPtr<%s> out(std::in_place);' % name)
            h.append('    out->set_%s(std::move(value));' % f['name'])
            h.append('    return out;')
            h.append('  }')
            h.append('  bool is_%s() const { return tag_ == Tag::k%s; }' %
                     (f['name'], c))
            h.append('  %s& get_%s() { return std::get<%d>(data_); }' %
                     (k.cpp, f['name'], i))
            h.append('  const %s& get_%s() const { return std::get<%d>(data_); }'
                     % (k.cpp, f['name'], i))
            h.append('  void set_%s(%s value) {' % (f['name'], k.cpp))
            h.append('    data_.template emplace<%d>(std::move(value));' % i)
            h.append('    tag_ = Tag::k%s;' % c)
            h.append('  }')
        h.append('  Tag which() const { return tag_; }')
        if cloneable:
            h.append('  mojo::StructPtr<%s> Clone() const;' % name)
            h.append('  bool Equals(const %s& other) const;' % name)
        h.append('')
        h.append('  static void Serialize_(%s* in, '
                 'mojo::internal::SerializationContext* ctx, size_t slot);'
                 % name)
        h.append('  static bool Deserialize_('
                 'mojo::internal::DeserializationContext* ctx, size_t slot, '
                 '%s* out);' % name)
        h.append('  static bool Validate_(mojo::internal::ValidationContext* '
                 'ctx, size_t slot);')
        h.append('')
        h.append(' private:')
        h.append('  Tag tag_ = Tag::k%s;' % camel(fields[0]['name']))
        h.append('  std::variant<%s> data_;' %
                 ', '.join(f['kind_obj'].cpp for f in fields))
        h.append('};')
        h.append('')

        cc = self.cc
        cc.append('%s::%s() = default;' % (name, name))
        cc.append('%s::~%s() = default;' % (name, name))
        cc.append('%s::%s(%s&&) = default;' % (name, name, name))
        cc.append('%s& %s::operator=(%s&&) = default;' % (name, name, name))
        if cloneable:
            cc.append('mojo::StructPtr<%s> %s::Clone() const {' % (name, name))
            cc.append('  switch (tag_) {')
            for f in fields:
                cc.append('    case Tag::k%s:' % camel(f['name']))
                cc.append('      return New%s(mojo::internal::CloneValue('
                          'get_%s()));' % (camel(f['name']), f['name']))
            cc.append('  }')
            cc.append('  return nullptr;')
            cc.append('}')
            cc.append('bool %s::Equals(const %s& other) const {' % (name, name))
            cc.append('  if (tag_ != other.tag_)')
            cc.append('    return false;')
            cc.append('  switch (tag_) {')
            for f in fields:
                cc.append('    case Tag::k%s:' % camel(f['name']))
                cc.append('      return mojo::internal::EqualsValue(get_%s(), '
                          'other.get_%s());' % (f['name'], f['name']))
            cc.append('  }')
            cc.append('  return false;')
            cc.append('}')

        def slot_codec(k):
            if k.kind == 'union' and not k.mapped:
                return 'mojo::internal::UnionPointerCodec<%s>' % \
                    cpp_qualified(k.d)
            return 'mojo::internal::Codec<%s>' % k.cpp

        cc.append('void %s::Serialize_(%s* in, '
                  'mojo::internal::SerializationContext* ctx, size_t slot) {'
                  % (name, name))
        cc.append('  ctx->Put<uint32_t>(slot, mojo::internal::kUnionSize);')
        cc.append('  ctx->Put<uint32_t>(slot + 4, '
                  'static_cast<uint32_t>(in->tag_));')
        cc.append('  switch (in->tag_) {')
        for i, f in enumerate(fields):
            k = f['kind_obj']
            cc.append('    case Tag::k%s:' % camel(f['name']))
            if k.kind == 'bool':
                cc.append('      ctx->SetBit(slot + 8, 0, std::get<%d>'
                          '(in->data_));' % i)
            else:
                cc.append('      %s::Write(std::get<%d>(in->data_), ctx, '
                          'slot + 8);' % (slot_codec(k), i))
            cc.append('      break;')
        cc.append('  }')
        cc.append('}')
        cc.append('bool %s::Deserialize_(mojo::internal::'
                  'DeserializationContext* ctx, size_t slot, %s* out) {'
                  % (name, name))
        cc.append('  switch (ctx->Get<uint32_t>(slot + 4)) {')
        for i, f in enumerate(fields):
            k = f['kind_obj']
            cc.append('    case %d:' % f['ordinal'])
            cc.append('      out->tag_ = Tag::k%s;' % camel(f['name']))
            cc.append('      out->data_.template emplace<%d>();' % i)
            if k.kind == 'bool':
                cc.append('      std::get<%d>(out->data_) = '
                          'ctx->GetBit(slot + 8, 0);' % i)
                cc.append('      return true;')
            else:
                cc.append('      return %s::Read(ctx, slot + 8, '
                          '&std::get<%d>(out->data_));' % (slot_codec(k), i))
        cc.append('  }')
        cc.append('  return false;')
        cc.append('}')
        cc.append('bool %s::Validate_(mojo::internal::ValidationContext* ctx, '
                  'size_t slot) {' % name)
        cc.append('  switch (ctx->Get<uint32_t>(slot + 4)) {')
        for i, f in enumerate(fields):
            k = f['kind_obj']
            cc.append('    case %d: {' % f['ordinal'])
            if k.kind in ('bool', 'scalar'):
                cc.append('      return true;')
            else:
                pname, lines = k.params_expr(
                    'k' + camel(f['name']), missing_text(f, name))
                cc.extend(['  ' + l for l in lines])
                cc.append('      return %s::Validate(ctx, slot + 8, &%s);' %
                          (slot_codec(k), pname))
            cc.append('    }')
        cc.append('  }')
        cc.append('  return ctx->Fail("UNKNOWN_UNION_TAG", "unknown tag in %s");'
                  % d['name'])
        cc.append('}')
        cc.append('')

    # ---- interfaces
    def emit_interface(self, d):
        name = d['cpp_name']
        h = self.h
        cc = self.cc
        last = -1
        for m in d['methods']:
            if m['ordinal'] is None:
                m['ordinal'] = last + 1
            last = m['ordinal']
            self.resolve_fields(m['request'], d)
            if m['response'] is not None:
                self.resolve_fields(m['response'], d)
        # Params structs live in the .cc file.
        saved_h = self.h
        for m in d['methods']:
            self.h = cc
            self.struct_body('%s_%s_Params' % (name, m['name']),
                             m['request'], False)
            if m['response'] is not None:
                self.struct_body('%s_%s_ResponseParams' % (name, m['name']),
                                 m['response'], False)
        self.h = saved_h
        h = self.h

        def cb_type(m):
            return 'base::OnceCallback<void(%s)>' % ', '.join(
                p['kind_obj'].param_decl() for p in m['response'])

        def arg_list(m, with_callback=True):
            args = ['%s in_%s' % (p['kind_obj'].param_decl(), p['name'])
                    for p in m['request']]
            if m['response'] is not None and with_callback:
                args.append('%sCallback callback' % m['name'])
            return ', '.join(args)

        h.append('class %sProxy;' % name)
        h.append('class %s {' % name)
        h.append(' public:')
        h.append('  static constexpr char Name_[] = "%s";' % d['full'])
        h.append('  static constexpr uint32_t Version_ = 0;')
        h.append('  using Proxy_ = %sProxy;' % name)
        h.extend(self.enum_aliases(d))
        h.append('')
        h.append('  virtual ~%s() = default;' % name)
        for m in d['methods']:
            if m['response'] is not None:
                h.append('  using %sCallback = %s;' % (m['name'], cb_type(m)))
            h.append('  virtual void %s(%s) = 0;' % (m['name'], arg_list(m)))
        h.append('')
        h.append('  // Used by the bindings.')
        for which in ('Request', 'Response'):
            h.append('  static bool Validate%s_(const mojo::Message& message, '
                     'mojo::internal::ValidationError* error);' % which)
            h.append('  // The same, with only the error code.')
            h.append('  static bool Validate%s_(const mojo::Message& message, '
                     'const char** error) {' % which)
            h.append('    mojo::internal::ValidationError detailed;')
            h.append('    bool valid = Validate%s_(message, &detailed);' % which)
            h.append('    *error = detailed.code;')
            h.append('    return valid;')
            h.append('  }')
        h.append('  static bool Dispatch_(%s* impl, mojo::Message* message, '
                 'std::unique_ptr<mojo::internal::Responder> responder);'
                 % name)
        h.append('};')
        h.append('')
        h.append('class %sProxy : public %s {' % (name, name))
        h.append(' public:')
        h.append('  explicit %sProxy(mojo::internal::MessageSender* sender) '
                 ': sender_(sender) {}' % name)
        for m in d['methods']:
            h.append('  void %s(%s) final;' % (m['name'], arg_list(m)))
        h.append('')
        h.append(' private:')
        h.append('  mojo::internal::MessageSender* sender_;')
        h.append('};')
        h.append('')

        # .cc: proxy methods, response handlers, validators, dispatch.
        for m in d['methods']:
            params = '%s_%s_Params' % (name, m['name'])
            rparams = '%s_%s_ResponseParams' % (name, m['name'])
            flags = ('mojo::Message::kFlagExpectsResponse'
                     if m['response'] is not None else '0')
            if m['response'] is not None:
                # Response handler on the caller's side.
                cc.append('bool %s_%s_OnResponse(%s::%sCallback callback, '
                          'mojo::Message* message) {' %
                          (name, m['name'], name, m['name']))
                cc.append('  %s params;' % rparams)
                cc.append('  if (!mojo::internal::DeserializeParams(message, '
                          '&params, &%s::Deserialize_))' % rparams)
                cc.append('    return false;')
                cc.append('  std::move(callback).Run(%s);' % ', '.join(
                    ('std::move(params.%s)' if p['kind_obj'].pass_by_move()
                     else 'params.%s') % p['name'] for p in m['response']))
                cc.append('  return true;')
                cc.append('}')
                # Responder on the receiver's side.
                cargs = ''.join(', %s out_%s' % (p['kind_obj'].param_decl(),
                                                 p['name'])
                                for p in m['response'])
                cc.append('void %s_%s_Respond(std::unique_ptr<mojo::internal::'
                          'Responder> responder%s) {' % (name, m['name'], cargs))
                cc.append('  mojo::internal::SerializationContext ctx;')
                cc.append('  mojo::internal::WriteMessageHeader(&ctx, %d, '
                          'mojo::Message::kFlagIsResponse);' % m['ordinal'])
                cc.append('  %s::SerializeFields_(&ctx%s);' % (rparams, ''.join(
                    ', out_%s' % p['name'] for p in m['response'])))
                cc.append('  responder->Respond(mojo::Message(std::move(ctx)));')
                cc.append('}')
            cc.append('void %sProxy::%s(%s) {' % (name, m['name'], arg_list(m)))
            cc.append('  mojo::internal::SerializationContext ctx;')
            cc.append('  mojo::internal::WriteMessageHeader(&ctx, %d, %s);' %
                      (m['ordinal'], flags))
            cc.append('  %s::SerializeFields_(&ctx%s);' % (params, ''.join(
                ', in_%s' % p['name'] for p in m['request'])))
            if m['response'] is not None:
                cc.append('  sender_->SendWithResponse(mojo::Message(std::move('
                          'ctx)), base::BindOnce(&%s_%s_OnResponse, '
                          'std::move(callback)));' % (name, m['name']))
            else:
                cc.append('  sender_->Send(mojo::Message(std::move(ctx)));')
            cc.append('}')
            cc.append('')

        for which in ('Request', 'Response'):
            cc.append('bool %s::Validate%s_(const mojo::Message& message, '
                      'mojo::internal::ValidationError* error) {'
                      % (name, which))
            cc.append('  switch (message.name()) {')
            for m in d['methods']:
                if which == 'Response' and m['response'] is None:
                    continue
                if which == 'Request':
                    kind = ('mojo::internal::MessageKind::kRequest'
                            if m['response'] is not None else
                            'mojo::internal::MessageKind::kOneWay')
                    params = '%s_%s_Params' % (name, m['name'])
                else:
                    kind = 'mojo::internal::MessageKind::kResponse'
                    params = '%s_%s_ResponseParams' % (name, m['name'])
                cc.append('    case %d:' % m['ordinal'])
                cc.append('      return mojo::internal::ValidateMessage('
                          'message, %s, &%s::Validate_, error);' %
                          (kind, params))
            cc.append('  }')
            cc.append('  *error = {"UNKNOWN_METHOD", ""};')
            cc.append('  return false;')
            cc.append('}')
            cc.append('')
        cc.append('bool %s::Dispatch_(%s* impl, mojo::Message* message, '
                  'std::unique_ptr<mojo::internal::Responder> responder) {'
                  % (name, name))
        cc.append('  switch (message->name()) {')
        for m in d['methods']:
            params = '%s_%s_Params' % (name, m['name'])
            cc.append('    case %d: {' % m['ordinal'])
            cc.append('      %s params;' % params)
            cc.append('      if (!mojo::internal::DeserializeParams(message, '
                      '&params, &%s::Deserialize_))' % params)
            cc.append('        return false;')
            args = [('std::move(params.%s)' if p['kind_obj'].pass_by_move()
                     else 'params.%s') % p['name'] for p in m['request']]
            if m['response'] is not None:
                args.append('base::BindOnce(&%s_%s_Respond, '
                            'std::move(responder))' % (name, m['name']))
            cc.append('      impl->%s(%s);' % (m['name'], ', '.join(args)))
            cc.append('      return true;')
            cc.append('    }')
        cc.append('  }')
        cc.append('  return false;')
        cc.append('}')
        cc.append('')

    # ---- file
    def run(self):
        defs = self.module.tree['defs']
        has_interfaces = any(d['kind'] == 'interface' for d in defs)
        for d in defs:
            if d['kind'] in ('struct', 'union'):
                self.resolve_fields(d['fields'], d)
        ns = self.module.namespace
        rel = self.module.path
        guard = re.sub(r'[^A-Za-z0-9]', '_', rel).upper() + '_H_'
        body_h, body_cc = self.h, self.cc
        # Forward declarations.
        fwd = []
        for d in defs:
            if d['kind'] in ('struct', 'union'):
                fwd.append('class %s;' % d['cpp_name'])
                fwd.append('using %sPtr = mojo::StructPtr<%s>;' %
                           (d['cpp_name'], d['cpp_name']))
            elif d['kind'] == 'interface':
                fwd.append('class %s;' % d['cpp_name'])
        for d in defs:
            if d['kind'] == 'enum':
                self.emit_enum(d)
            elif d['kind'] == 'const':
                self.emit_const(d)
            elif d['kind'] == 'interface':
                for n in d.get('nested', []):
                    if n['kind'] == 'enum':
                        self.emit_enum(n)
        for d in defs:
            if d['kind'] == 'struct':
                self.emit_struct(d)
            elif d['kind'] == 'union':
                self.emit_union(d)
        for d in defs:
            if d['kind'] == 'interface':
                self.emit_interface(d)

        out_h = ['// Generated from %s. Do not edit.' % rel,
                 '#ifndef ' + guard, '#define ' + guard, '',
                 '#include <cstdint>', '#include <map>', '#include <memory>',
                 '#include <optional>', '#include <ostream>',
                 '#include <string>', '#include <utility>',
                 '#include <variant>', '#include <vector>', '',
                 '#include "mojo/public/cpp/bindings/lib/serialization.h"',
                 '#include "mojo/public/cpp/bindings/lib/value_helpers.h"',
                 '#include "mojo/public/cpp/bindings/struct_ptr.h"']
        if has_interfaces:
            out_h.append('#include "base/functional/callback.h"')
            out_h.append('#include "mojo/public/cpp/bindings/lib/'
                         'interface_support.h"')
        for imp in self.module.imports:
            out_h.append('#include "%s.h"' % imp.path)
        for header in sorted(self.headers):
            out_h.append('#include "%s"' % header)
        out_h.append('')
        if ns:
            out_h.append('namespace %s {' % ns)
            out_h.append('')
        out_h.extend(fwd)
        out_h.append('')
        out_h.extend(body_h)
        if ns:
            out_h.append('}  // namespace %s' % ns)
        out_h.append('')
        out_h.append('#endif  // ' + guard)

        out_cc = ['// Generated from %s. Do not edit.' % rel,
                  '#include "%s.h"' % rel, '']
        if has_interfaces:
            out_cc.append('#include "base/functional/bind.h"')
            out_cc.append('')
        if ns:
            out_cc.append('namespace %s {' % ns)
            out_cc.append('')
        out_cc.extend(body_cc)
        if ns:
            out_cc.append('}  // namespace %s' % ns)
        return '\n'.join(out_h) + '\n', '\n'.join(out_cc) + '\n'


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, 'w') as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--root', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('sources', nargs='+')
    args = parser.parse_args()
    for src in args.sources:
        gen = Generator(args.root)
        try:
            module = gen.load(src)
            h, cc = Emitter(gen, module).run()
        except MojomError as e:
            print('mojom: %s' % e, file=sys.stderr)
            return 1
        write_if_changed(os.path.join(args.out, src + '.h'), h)
        write_if_changed(os.path.join(args.out, src + '.cc'), cc)
    return 0


if __name__ == '__main__':
    sys.exit(main())
