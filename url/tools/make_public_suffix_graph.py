#!/usr/bin/env python3
"""Turns a public suffix list into the compact word graph the URL library
looks registrable domains up in, and writes it as a C++ source file.

Each rule becomes a word: its host name reversed, followed by one byte
holding the rule's flags (1 exception, 2 wildcard, 4 private section).
The words are stored in a minimal directed acyclic word graph:

  node       := label-bytes, where the last byte has bit 0x80, followed by
                the node's child offsets (unless the last byte is a value)
  value      := one byte 0x80..0x9F whose low five bits are the flags
  child list := offsets, each relative to the previous position; the first
                byte's bits 0x60 choose the size (0x40: two bytes, 0x60:
                three bytes, else one byte of six bits); bit 0x80 marks
                the last offset of a list.

A node with a single child that directly follows it writes its label
without the end bit and falls through into the child.
"""

import sys

EXCEPTION, WILDCARD, PRIVATE = 1, 2, 4


def to_ascii_label(label):
    if all(ord(c) < 0x80 for c in label):
        return label
    return 'xn--' + label.encode('punycode').decode('ascii')


def read_rules(text):
    """Returns {host: flags}."""
    kinds = {}
    private_only = {}
    private = False
    for raw in text.splitlines():
        line = raw.strip()
        if line.startswith('// ===BEGIN PRIVATE DOMAINS==='):
            private = True
        elif line.startswith('// ===END PRIVATE DOMAINS==='):
            private = False
        if not line or line.startswith('//'):
            continue
        rule = line.split()[0]
        flags = 0
        if rule.startswith('!'):
            flags, rule = EXCEPTION, rule[1:]
        elif rule.startswith('*.'):
            flags, rule = WILDCARD, rule[2:]
        if '*' in rule or '!' in rule:
            raise ValueError('unsupported rule: ' + line)
        host = '.'.join(to_ascii_label(l) for l in rule.lower().split('.'))
        if any(ord(c) < 0x20 or ord(c) > 0x7e for c in host):
            raise ValueError('unsupported rule: ' + line)
        kinds[host] = kinds.get(host, 0) | flags
        private_only[host] = private_only.get(host, True) and private
    return {h: kinds[h] | (PRIVATE if private_only[h] else 0) for h in kinds}


class Node:
    __slots__ = ('label', 'children')

    def __init__(self, label, children):
        self.label = label
        self.children = children


def build_graph(words):
    """A minimal graph of single-character nodes; returns the root's
    children."""
    trie = {}
    for word in words:
        node = trie
        for ch in word:
            node = node.setdefault(ch, {})
    unique = {}

    def minimise(char, subtree):
        kids = tuple(sorted((minimise(c, t) for c, t in subtree.items()),
                            key=id))
        key = (char, tuple(id(k) for k in kids))
        if key not in unique:
            unique[key] = Node(char, list(kids))
        return unique[key]

    return [minimise(c, t) for c, t in sorted(trie.items())]


def join_labels(roots):
    """Merges a node with its only child when nothing else points at it."""
    parents = {}
    seen = set()
    stack = list(roots)
    for r in roots:
        parents[id(r)] = parents.get(id(r), 0) + 1
    while stack:
        node = stack.pop()
        if id(node) in seen:
            continue
        seen.add(id(node))
        for child in node.children:
            parents[id(child)] = parents.get(id(child), 0) + 1
            stack.append(child)
    done = set()

    def join(node):
        if id(node) in done:
            return
        done.add(id(node))
        while (len(node.children) == 1 and
               parents[id(node.children[0])] == 1):
            child = node.children[0]
            node.label += child.label
            node.children = child.children
        for child in node.children:
            join(child)

    for r in roots:
        join(r)


def post_order(roots):
    order, seen = [], set()
    for root in roots:
        stack = [(root, False)]
        while stack:
            node, expanded = stack.pop()
            if expanded:
                order.append(node)
                continue
            if id(node) in seen:
                continue
            seen.add(id(node))
            stack.append((node, True))
            for child in node.children:
                if id(child) not in seen:
                    stack.append((child, False))
    return order


def encode_links(children, offsets, current):
    """Child offsets of a list that will start |current| bytes from the end
    of the (reversed) output; returns them reversed."""
    children = sorted(children, key=lambda c: -offsets[id(c)])
    guess = len(children)
    while True:
        position = current + guess
        buf = []
        for child in children:
            distance = position - offsets[id(child)]
            assert 0 < distance < (1 << 21)
            if distance < (1 << 6):
                item = [distance]
            elif distance < (1 << 13):
                item = [0x40 | (distance >> 8), distance & 0xFF]
            else:
                item = [0x60 | (distance >> 16), (distance >> 8) & 0xFF,
                        distance & 0xFF]
            last = len(buf)
            buf.extend(item)
            position -= distance
        if len(buf) == guess:
            break
        guess = len(buf)
    buf[last] |= 0x80
    return list(reversed(buf))


def encode(roots):
    """Builds the graph back to front, then reverses it."""
    output = []
    offsets = {}
    for node in post_order(roots):
        label = [ord(c) for c in node.label]
        if not node.children:
            # The label ends in the value byte.
            label[-1] |= 0x80
            output.extend(reversed(label))
        elif (len(node.children) == 1 and
              offsets[id(node.children[0])] == len(output)):
            output.extend(reversed(label))
        else:
            links = encode_links(node.children, offsets, len(output))
            output.extend(links)
            label[-1] |= 0x80
            output.extend(reversed(label))
        offsets[id(node)] = len(output)
    links = encode_links(roots, offsets, len(output))
    output.extend(links)
    output.reverse()
    return bytes(output)


def make_graph(rules):
    words = sorted(host[::-1] + chr(flags) for host, flags in rules.items())
    roots = build_graph(words)
    join_labels(roots)
    return encode(roots)


def to_cpp(graph, source):
    lines = [
        '// Generated by url/tools/make_public_suffix_graph.py from',
        '// ' + source + '. Do not edit.',
        '',
        '#include <cstddef>',
        '#include <cstdint>',
        '',
        'namespace url {',
        '',
        'extern const uint8_t kPublicSuffixGraph[];',
        'extern const size_t kPublicSuffixGraphSize;',
        '',
        'const uint8_t kPublicSuffixGraph[%d] = {' % len(graph),
    ]
    for i in range(0, len(graph), 16):
        lines.append('    ' + ' '.join('0x%02x,' % b for b in graph[i:i + 16]))
    lines += ['};', '',
              'const size_t kPublicSuffixGraphSize = %d;' % len(graph), '',
              '}  // namespace url', '']
    return '\n'.join(lines)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write('usage: %s LIST.dat OUTPUT.cc\n' % argv[0])
        return 2
    with open(argv[1], encoding='utf-8') as f:
        rules = read_rules(f.read())
    graph = make_graph(rules)
    with open(argv[2], 'w', encoding='ascii') as f:
        f.write(to_cpp(graph, argv[1]))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
