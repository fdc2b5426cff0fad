"""The `fields` parameter: which parts of a reply the caller wants.

    selection := item ("," item)*
    item      := path ["(" selection ")"]
    path      := NAME ("/" NAME)*          NAME may be "*"

e.g. "files(id,name,parents),nextPageToken" or "user/emailAddress,storageQuota".
"""

import re


class FieldsError(ValueError):
    pass


_TOKEN = re.compile(r"\s*(?:([A-Za-z_][A-Za-z0-9_]*|\*)|([,()/]))")


def parse(text):
    """A selection tree: {name: True (the whole value) or a nested tree}."""
    tokens = []
    pos = 0
    text = text.strip()
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if m is None or m.end() == pos:
            raise FieldsError("invalid field selection at %r" % text[pos:])
        tokens.append(m.group(1) or m.group(2))
        pos = m.end()
    tree, end = _selection(tokens, 0)
    if end != len(tokens):
        raise FieldsError("invalid field selection: unexpected %r" % tokens[end])
    return tree


def _name(tokens, pos):
    if pos >= len(tokens) or tokens[pos] in ",()/":
        raise FieldsError("invalid field selection: a field name is missing")
    return tokens[pos], pos + 1


def _selection(tokens, pos):
    tree = {}
    while True:
        path = []
        name, pos = _name(tokens, pos)
        path.append(name)
        while pos < len(tokens) and tokens[pos] == "/":
            name, pos = _name(tokens, pos + 1)
            path.append(name)
        sub = True
        if pos < len(tokens) and tokens[pos] == "(":
            sub, pos = _selection(tokens, pos + 1)
            if pos >= len(tokens) or tokens[pos] != ")":
                raise FieldsError("invalid field selection: ')' is missing")
            pos += 1
        _merge(tree, path, sub)
        if pos < len(tokens) and tokens[pos] == ",":
            pos += 1
            continue
        return tree, pos


def _merge(tree, path, sub):
    for name in path[:-1]:
        node = tree.get(name)
        if node is True:
            return
        tree = tree.setdefault(name, {})
    last = path[-1]
    if sub is True or tree.get(last) is True:
        tree[last] = True
    elif isinstance(tree.get(last), dict):
        for k, v in sub.items():
            _merge(tree[last], [k], v)
    else:
        tree[last] = sub


def select(value, tree):
    """The parts of value (dicts and lists of them) that tree names."""
    if tree is True:
        return value
    if isinstance(value, list):
        return [select(v, tree) for v in value]
    if not isinstance(value, dict):
        return value
    if "*" in tree:
        return {k: select(v, tree.get(k, tree["*"])) for k, v in value.items()}
    return {k: select(value[k], sub) for k, sub in tree.items() if k in value}
