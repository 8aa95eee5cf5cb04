#!/usr/bin/env python3
# Checks an Atom feed (RFC 4287) as a feed reader would take it: well-formed
# XML, the elements that RFC 4287 requires of a feed and of each entry, ids
# that are absolute IRIs and unique, times in RFC 3339 form, at most one
# alternate link per type, and text constructs of type text. With a base
# address (where the feed is served), every entry's alternate link is
# fetched and must answer 200 with an HTML page.
#
#   atom_check.py FEED [FEED_ADDRESS]
#
# Prints each entry's title, one a line (the text as a reader shows it),
# and exits 0; on a fault prints what is wrong to standard error and exits 1.
import re
import sys
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

ATOM = "{http://www.w3.org/2005/Atom}"
RFC3339 = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$")
ABSOLUTE_IRI = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:[^\s]+$")
problems = []


def one(parent, name, where):
    found = parent.findall(ATOM + name)
    if len(found) != 1:
        problems.append("%s has %d atom:%s, not 1" % (where, len(found), name))
        return None
    return found[0]


def text_construct(parent, name, where):
    e = one(parent, name, where)
    if e is not None and e.get("type", "text") != "text":
        problems.append("%s: atom:%s is %s, not text" % (where, name, e.get("type")))
    return e


def date(parent, name, where, required=True):
    found = parent.findall(ATOM + name)
    if not found and not required:
        return
    e = one(parent, name, where)
    if e is not None and not RFC3339.match(e.text or ""):
        problems.append("%s: atom:%s %r is no RFC 3339 time" % (where, name, e.text))


def links(parent, where):
    alternates = set()
    for link in parent.findall(ATOM + "link"):
        if not link.get("href"):
            problems.append("%s: a link without href" % where)
        if link.get("rel", "alternate") == "alternate":
            key = (link.get("type"), link.get("hreflang"))
            if key in alternates:
                problems.append("%s: two alternate links of one type" % where)
            alternates.add(key)
    return [l for l in parent.findall(ATOM + "link") if l.get("rel", "alternate") == "alternate"]


def main():
    try:
        feed = ET.parse(sys.argv[1]).getroot()
    except ET.ParseError as e:
        print("not well-formed XML: %s" % e, file=sys.stderr)
        return 1
    if feed.tag != ATOM + "feed":
        print("the root is %s, not atom:feed" % feed.tag, file=sys.stderr)
        return 1
    ids = []
    feed_id = one(feed, "id", "the feed")
    if feed_id is not None:
        ids.append(feed_id.text)
    text_construct(feed, "title", "the feed")
    date(feed, "updated", "the feed")
    links(feed, "the feed")
    if not [l for l in feed.findall(ATOM + "link") if l.get("rel") == "self"]:
        problems.append("the feed has no self link")
    feed_author = feed.findall(ATOM + "author")
    for author in feed_author:
        one(author, "name", "an author")
    titles, addresses = [], []
    for n, entry in enumerate(feed.findall(ATOM + "entry"), 1):
        where = "entry %d" % n
        e = one(entry, "id", where)
        if e is not None:
            ids.append(e.text)
        title = text_construct(entry, "title", where)
        titles.append(title.text if title is not None else "")
        date(entry, "updated", where)
        date(entry, "published", where, required=False)
        if not feed_author and not entry.findall(ATOM + "author"):
            problems.append("%s has no author, nor has the feed" % where)
        alternate = links(entry, where)
        if not alternate and entry.find(ATOM + "content") is None:
            problems.append("%s has neither an alternate link nor content" % where)
        addresses += [l.get("href") for l in alternate]
    for i in ids:
        if not ABSOLUTE_IRI.match(i or ""):
            problems.append("id %r is no absolute IRI" % i)
    if len(set(ids)) != len(ids):
        problems.append("ids repeat")
    if len(sys.argv) > 2:
        for href in addresses:
            url = urllib.parse.urljoin(sys.argv[2], href)
            try:
                with urllib.request.urlopen(url, timeout=20) as reply:
                    kind = reply.headers.get("Content-Type", "")
                    if reply.status != 200 or not kind.startswith("text/html"):
                        problems.append("%s: %d %s" % (url, reply.status, kind))
            except urllib.error.URLError as e:
                problems.append("%s: %s" % (url, e))
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    for t in titles:
        print(t)
    return 0


sys.exit(main())
