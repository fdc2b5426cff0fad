"""The search filter of files.list (`q`): a tokenizer and a recursive-descent parser.

Grammar (keywords lower case):

    filter  := or
    or      := and ("or" and)*
    and     := unary ("and" unary)*
    unary   := "not" unary | "(" or ")" | term
    term    := STRING "in" "parents"
             | FIELD ("=" | "!=") value
             | FIELD "contains" STRING
             | "appProperties" "has" "{" "key" "=" STRING "and" "value" "=" STRING "}"
    value   := STRING | "true" | "false"

FIELD is name, mimeType or trashed. Strings are in single quotes; a backslash
makes the next character (a quote or a backslash) literal. parse() returns a
predicate over file records; its `parents` attribute names the folder the
filter is confined to when the whole filter requires `'ID' in parents`, so a
listing can look only at that folder's children.
"""

import re


class QueryError(ValueError):
    pass


_TOKEN = re.compile(r"\s*(?:(?P<string>')|(?P<op>!=|=|[(){}])|(?P<word>[A-Za-z_][A-Za-z0-9_]*))")
KEYWORDS = {"and", "or", "not", "in", "contains", "has", "true", "false", "parents"}
_FIELDS = {"name": str, "mimeType": str, "trashed": bool}
_WORD_START = re.compile(r"(?:^|[^0-9A-Za-z])(?=[0-9A-Za-z])")


def tokenize(text):
    """[(kind, value)] with kind "string", "op", "word" or "keyword"."""
    tokens = []
    pos = 0
    while True:
        while pos < len(text) and text[pos].isspace():
            pos += 1
        if pos == len(text):
            return tokens
        m = _TOKEN.match(text, pos)
        if m is None:
            raise QueryError("unexpected character %r at %d" % (text[pos], pos))
        if m.group("string"):
            value, pos = _string(text, m.end())
            tokens.append(("string", value))
            continue
        pos = m.end()
        if m.group("op"):
            tokens.append(("op", m.group("op")))
        else:
            word = m.group("word")
            tokens.append(("keyword" if word in KEYWORDS else "word", word))


def _string(text, pos):
    out = []
    while pos < len(text):
        c = text[pos]
        if c == "\\":
            if pos + 1 == len(text) or text[pos + 1] not in "'\\":
                raise QueryError("a backslash escapes only a quote or a backslash")
            out.append(text[pos + 1])
            pos += 2
        elif c == "'":
            return "".join(out), pos + 1
        else:
            out.append(c)
            pos += 1
    raise QueryError("unterminated string")


def name_contains(name, value):
    """ASSUMPTION: `contains` on a name matches the start of a word of it (words are runs
    of letters and digits), ignoring case: 'Hello' finds "HelloWorld" and "say hello",
    'World' finds neither "HelloWorld" nor "HelloWorld.txt" but finds "Hello World"."""
    if value == "":
        return True
    lowered, wanted = name.lower(), value.lower()
    return any(lowered.startswith(wanted, m.end()) for m in _WORD_START.finditer(lowered))


class _Parser:
    def __init__(self, tokens):
        self.tokens = tokens
        self.pos = 0

    def peek(self, kind=None, value=None):
        if self.pos == len(self.tokens):
            return None
        t = self.tokens[self.pos]
        if (kind is not None and t[0] != kind) or (value is not None and t[1] != value):
            return None
        return t

    def take(self, kind=None, value=None, what=None):
        t = self.peek(kind, value)
        if t is None:
            got = self.tokens[self.pos][1] if self.pos < len(self.tokens) else "the end"
            raise QueryError("expected %s, got %r" % (what or value or kind, got))
        self.pos += 1
        return t

    def parse_or(self):
        node = self.parse_and()
        while self.peek("keyword", "or"):
            self.pos += 1
            node = ("or", node, self.parse_and())
        return node

    def parse_and(self):
        node = self.parse_unary()
        while self.peek("keyword", "and"):
            self.pos += 1
            node = ("and", node, self.parse_unary())
        return node

    def parse_unary(self):
        if self.peek("keyword", "not"):
            self.pos += 1
            return ("not", self.parse_unary())
        if self.peek("op", "("):
            self.pos += 1
            node = self.parse_or()
            self.take("op", ")")
            return node
        return self.parse_term()

    def parse_term(self):
        if self.peek("string"):
            value = self.take("string")[1]
            self.take("keyword", "in")
            self.take("keyword", "parents")
            return ("in parents", value)
        field = self.take("word", what="a field name")[1]
        if field == "appProperties":
            return self.parse_has()
        if field not in _FIELDS:
            raise QueryError("unknown or unsupported field %r" % field)
        if self.peek("keyword", "contains"):
            self.pos += 1
            if _FIELDS[field] is not str:
                raise QueryError("%s does not take contains" % field)
            return ("contains", field, self.take("string", what="a quoted string")[1])
        op = self.take("op", what="an operator")[1]
        if op not in ("=", "!="):
            raise QueryError("unexpected %r after %s" % (op, field))
        if _FIELDS[field] is bool:
            word = self.take("keyword", what="true or false")[1]
            if word not in ("true", "false"):
                raise QueryError("%s compares with true or false" % field)
            value = word == "true"
        else:
            value = self.take("string", what="a quoted string")[1]
        return (op, field, value)


    def parse_has(self):
        self.take("keyword", "has")
        self.take("op", "{")
        pair = []
        for n, part in enumerate(("key", "value")):
            if n:
                self.take("keyword", "and")
            self.take("word", part)
            self.take("op", "=")
            pair.append(self.take("string", what="a quoted string")[1])
        self.take("op", "}")
        return ("has", *pair)


def _compile(node, resolve_parent):
    kind = node[0]
    if kind in ("and", "or"):
        left, right = _compile(node[1], resolve_parent), _compile(node[2], resolve_parent)
        if kind == "and":
            return lambda f: left(f) and right(f)
        return lambda f: left(f) or right(f)
    if kind == "not":
        inner = _compile(node[1], resolve_parent)
        return lambda f: not inner(f)
    if kind == "in parents":
        parent = resolve_parent(node[1])
        return lambda f: parent in f["parents"]
    if kind == "has":
        _, key, value = node
        return lambda f: (f.get("appProperties") or {}).get(key) == value
    _, field, value = node
    if kind == "contains":
        if field == "name":
            return lambda f: name_contains(f["name"], value)
        return lambda f: value in f[field]
    if kind == "=":
        return lambda f: f[field] == value
    return lambda f: f[field] != value


def _confining_parent(node, resolve_parent):
    """The folder every match must be in, when the filter says so at its top level."""
    if node[0] == "in parents":
        return resolve_parent(node[1])
    if node[0] == "and":
        return _confining_parent(node[1], resolve_parent) or \
            _confining_parent(node[2], resolve_parent)
    return None


def parse(text, resolve_parent=lambda folder_id: folder_id):
    """A predicate over file records for the filter text (empty: every file).

    resolve_parent maps a folder id as written (e.g. the alias root) to the stored id."""
    tokens = tokenize(text or "")
    if not tokens:
        predicate = lambda f: True  # noqa: E731
        predicate.parents = None
        return predicate
    parser = _Parser(tokens)
    tree = parser.parse_or()
    if parser.pos != len(tokens):
        raise QueryError("unexpected %r" % (tokens[parser.pos][1],))
    compiled = _compile(tree, resolve_parent)

    def predicate(f):
        return compiled(f)
    predicate.parents = _confining_parent(tree, resolve_parent)
    return predicate
