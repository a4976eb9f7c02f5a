/*
 * Turns a page's raw HTML into its title, scripts, visible text and links, and takes web addresses
 * apart or joins them. A scan over the tags first cuts the markup to the size, depth and element
 * limits; gumbo builds a tree from that copy, and a walk with its own stack fills the result
 * before the tree is freed. A last pass tidies the lines of the visible text. The address half
 * shares one splitter between a page's location fields and the resolving of references, while the
 * origin check relies on the net parser.
 */
#include "platform/web/HtmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <gumbo.h>

#include "platform/net/Url.h"

namespace platform::web {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Appends `text` with runs of white space made one blank.
void appendCollapsed(std::string& out, const char* text) {
    // The blank is judged by what `out` already ends in, so runs that span two text nodes collapse
    // too: "a " followed by " b" gives "a b". White space at the start of the output or of a line
    // adds nothing.
    for (const char* p = text; *p; ++p) {
        if (isSpace(*p)) {
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        } else {
            out += *p;
        }
    }
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    // The cast is needed because std::tolower is undefined for negative values, which non-ASCII
    // bytes have where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A missing or blank type counts as JavaScript. The whole value must match, so "module",
// "application/json" and a type followed by parameters are refused.
bool isJavaScriptType(const char* type) {
    if (!type) return true;
    const std::string t = lower(trimmed(type));
    return t.empty() || t == "text/javascript" || t == "application/javascript" ||
           t == "application/ecmascript" || t == "text/ecmascript" ||
           t == "application/x-javascript";
}

bool isBlock(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
            return true;
        default:
            return false;
    }
}

// A second call in a row adds nothing, so nested blocks that open or close together leave no empty
// lines. Blanks before the break are dropped.
void newLine(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out.back() != '\n') out += '\n';
}

// Joins the direct text children only, which is enough for title and script because the parser
// keeps their content as plain text. White space is left alone, since inline script source must
// stay unchanged.
std::string textOf(const GumboNode* node) {
    std::string out;
    if (node->type != GUMBO_NODE_ELEMENT) return out;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
            child->type == GUMBO_NODE_CDATA) {
            out += child->v.text.text;
        }
    }
    return out;
}

// Everything below the node, visited without recursion: a page's nesting is its own choice.
struct Walker {
    HtmlDocument& doc;
    bool titleFound = false;

    struct Frame {
        const GumboNode* node;
        // True inside the head: text, links and line breaks are held back, while scripts and the
        // title are still taken.
        bool hidden;
        unsigned next = 0;  // the next child to visit
    };

    void walk(const GumboNode* root) {
        std::vector<Frame> stack;
        enter(stack, root, false);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboVector& children = childrenOf(top.node);
            if (top.next < children.length) {
                const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
                // enter may push onto the stack and move its storage, which leaves `top` dangling.
                // So `next` is advanced beforehand and the loop starts over without touching `top`
                // again.
                enter(stack, child, top.hidden);
                continue;
            }
            leave(top);
            stack.pop_back();
        }
    }

    static const GumboVector& childrenOf(const GumboNode* node) {
        // The union member must match the node's type. Text nodes never get here, because enter
        // returns before pushing them.
        return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                 : node->v.element.children;
    }

    // Takes what the node gives at once; pushes it when its children are to be visited.
    void enter(std::vector<Frame>& stack, const GumboNode* node, bool hidden) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA ||
            node->type == GUMBO_NODE_WHITESPACE) {
            if (!hidden) appendCollapsed(doc.visibleText, node->v.text.text);
            return;
        }
        if (node->type == GUMBO_NODE_DOCUMENT) {
            stack.push_back({node, hidden});
            return;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
        const GumboElement& element = node->v.element;
        switch (element.tag) {
            case GUMBO_TAG_SCRIPT:
                // Taken whether hidden or not, as scripts in the head count too. The children are
                // not visited, so source code stays out of the visible text.
                script(node);
                return;
            case GUMBO_TAG_TITLE:
                if (!titleFound) {
                    // Set even when the title turns out empty, so the first title element decides
                    // and a later one can't replace it.
                    titleFound = true;
                    std::string t;
                    appendCollapsed(t, textOf(node).c_str());
                    doc.title = trimmed(t);
                }
                return;
            case GUMBO_TAG_STYLE:
            case GUMBO_TAG_NOSCRIPT:
            case GUMBO_TAG_TEMPLATE:
                // Nothing below these is visited, so scripts inside noscript or a template are not
                // gathered either.
                return;
            case GUMBO_TAG_HEAD:
                hidden = true;
                break;
            case GUMBO_TAG_A:
                // link reads the anchor's text on its own. The node is still pushed below, so the
                // same text also reaches the visible text.
                if (!hidden) link(node);
                break;
            default:
                break;
        }
        if (!hidden && isBlock(element.tag)) newLine(doc.visibleText);
        stack.push_back({node, hidden});
    }

    void leave(const Frame& frame) {
        if (frame.node->type == GUMBO_NODE_ELEMENT && !frame.hidden &&
            isBlock(frame.node->v.element.tag))
            newLine(doc.visibleText);
    }

    void link(const GumboNode* node) {
        if (doc.links.size() >= HtmlDocument::kMaxLinks) return;
        const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
        if (!href) return;
        // The link's own text, its elements' included (a shallow walk of its own).
        std::string text;
        std::vector<const GumboNode*> pending{node};
        while (!pending.empty()) {
            const GumboNode* n = pending.back();
            pending.pop_back();
            if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA ||
                n->type == GUMBO_NODE_WHITESPACE) {
                appendCollapsed(text, n->v.text.text);
                // Tested after a whole text node is added, so it ends the gathering without
                // cutting: 150 characters and then a node of 100 give 250.
                if (text.size() > 200) break;
                continue;
            }
            if (n->type != GUMBO_NODE_ELEMENT || n->v.element.tag == GUMBO_TAG_SCRIPT ||
                n->v.element.tag == GUMBO_TAG_STYLE)
                continue;
            const GumboVector& children = n->v.element.children;
            // Pushed from last to first so that they pop in document order: A, B, C go on as C, B,
            // A, and A comes off first.
            for (unsigned i = children.length; i > 0; --i)
                pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
        doc.links.push_back({trimmed(text), trimmed(href->value)});
    }

    void script(const GumboNode* node) {
        if (doc.scripts.size() >= HtmlDocument::kMaxScripts) return;
        const GumboElement& element = node->v.element;
        const GumboAttribute* type = gumbo_get_attribute(&element.attributes, "type");
        if (!isJavaScriptType(type ? type->value : nullptr)) return;
        HtmlDocument::Script s;
        if (const GumboAttribute* src = gumbo_get_attribute(&element.attributes, "src")) {
            // Even an empty src attribute makes the script external: `src` is set and the inline
            // text is ignored.
            s.src = trimmed(src->value);
        } else {
            s.text = textOf(node);
        }
        s.line = element.start_pos.line;
        doc.scripts.push_back(std::move(s));
    }
};

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_';
}

// Void elements have no end tag, so bounded must keep them off its list of open elements; a run of
// br tags would otherwise look ever deeper.
bool isVoid(const std::string& name) {
    static const char* const kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* v : kVoid) {
        if (name == v) return true;
    }
    return false;
}

bool closesParagraph(const std::string& name) {
    static const char* const kBlocks[] = {
        "address", "article", "aside", "blockquote", "div",    "dl",   "fieldset", "footer",
        "form",    "h1",      "h2",    "h3",         "h4",     "h5",   "h6",       "header",
        "hr",      "li",      "main",  "nav",        "ol",     "p",    "pre",      "section",
        "table",   "ul",      "dd",    "dt",         "figure", "menu", "details"};
    for (const char* b : kBlocks) {
        if (name == b) return true;
    }
    return false;
}

// Elements that end one of their own kind left open before them.
bool closesSibling(const std::string& name, const std::string& open) {
    if (name == open)
        return name == "li" || name == "option" || name == "tr" || name == "td" || name == "th" ||
               name == "dt" || name == "dd";
    return (name == "dt" && open == "dd") || (name == "dd" && open == "dt") ||
           ((name == "td" || name == "th") && (open == "td" || open == "th"));
}

// The page's markup within the document's bounds: start tags that would nest deeper than
// kMaxDepth are left out, and the text ends at kMaxBytes or at the start tag past kMaxElements.
// The depth is the tree a parser would build, estimated on the tags alone (implied ends of p, li
// and table cells included); a close estimate is all that is needed to bound the parser.
std::string bounded(const std::string& html) {
    // Positions below are held to `size`, because html.find looks at the whole string and can
    // report a match past the cut.
    const size_t size = std::min(html.size(), HtmlDocument::kMaxBytes);
    std::string out;
    out.reserve(size);
    std::vector<std::string> open;
    size_t elements = 0;
    size_t copied = 0;  // html[copied, i) is still to be copied
    auto lowerName = [&](size_t from) {
        size_t end = from;
        while (end < size && isNameChar(html[end])) ++end;
        std::string name = html.substr(from, end - from);
        return lower(std::move(name));
    };
    // Where the tag starting at `from` ends (after its '>'), quotes respected.
    auto tagEnd = [&](size_t from) {
        // A '>' inside quotes does not end the tag, as in title="a>b". A tag that never closes
        // runs to `size`, which ends the outer loop.
        char quote = 0;
        for (size_t k = from; k < size; ++k) {
            const char c = html[k];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return k + 1;
            }
        }
        return size;
    };
    size_t i = 0;
    while (i < size) {
        const size_t lt = html.find('<', i);
        if (lt == std::string::npos || lt >= size) break;
        // Stepping past the '<' first guarantees progress. A lone one, as in "a < b", matches none
        // of the tests below and stays in the text.
        i = lt + 1;
        if (html.compare(lt, 4, "<!--") == 0) {
            const size_t close = html.find("-->", lt + 4);
            i = close == std::string::npos ? size : std::min(size, close + 3);
            continue;
        }
        if (i < size && (html[i] == '!' || html[i] == '?')) {
            i = tagEnd(i);
            continue;
        }
        if (i < size && html[i] == '/') {
            const std::string name = lowerName(i + 1);
            if (name.empty()) continue;
            i = tagEnd(i);
            // Closes the nearest open element of that name and everything opened inside it: with
            // div, span and b open, an end tag for div empties the list. An end tag that matches
            // nothing changes nothing.
            for (size_t k = open.size(); k > 0; --k) {
                if (open[k - 1] == name) {
                    open.resize(k - 1);
                    break;
                }
            }
            continue;
        }
        if (i >= size || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
        const std::string name = lowerName(i);
        const size_t end = tagEnd(i);
        // Void elements and tags left out for depth count as well. With the limit at 50000, the
        // 50001st start tag ends the text just before its '<'.
        if (++elements > HtmlDocument::kMaxElements) {
            out.append(html, copied, lt - copied);
            return out;
        }
        // Implied ends are applied before the new element is pushed. With ul and li open, another
        // li first pops the old one and the depth stays 2, so a long list without end tags never
        // nears the limit.
        if (!open.empty() &&
            (closesSibling(name, open.back()) || (open.back() == "p" && closesParagraph(name))))
            open.pop_back();
        const bool selfClosing = end >= 2 && html[end - 2] == '/';
        i = end;
        if (name == "script" || name == "style" || name == "textarea" || name == "title" ||
            name == "xmp") {
            // Raw text up to its end tag holds no markup.
            i = size;
            for (size_t k = html.find("</", end); k != std::string::npos && k < size;
                 k = html.find("</", k + 2)) {
                if (lowerName(k + 2) == name) {
                    // The end tag itself is left to the branch above on the next round. It pops
                    // nothing there, since these elements are never pushed.
                    i = k;
                    break;
                }
            }
            continue;
        }
        if (isVoid(name) || selfClosing) continue;
        if (open.size() >= HtmlDocument::kMaxDepth) {
            out.append(html, copied, lt - copied);  // the tag is left out
            // Copying resumes after the tag, so what it enclosed is kept. The name is not pushed,
            // and `open` never grows past kMaxDepth.
            copied = end;
            continue;
        }
        open.push_back(name);
    }
    out.append(html, copied, size - copied);
    return out;
}

// Splits an absolute address into scheme, authority, path, query and fragment.
struct Split {
    std::string scheme, authority, path, query, fragment;
    bool hasAuthority = false;
};

std::optional<Split> split(const std::string& url) {
    const size_t colon = url.find(':');
    // An address is absolute only if all before its first colon could be a scheme. "a/b:c" and
    // "?t=1:2" fail on '/' and '?', so resolve treats them as relative.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    Split s;
    s.scheme = lower(url.substr(0, colon));
    std::string rest = url.substr(colon + 1);
    // The fragment comes off before the query, because a '?' after '#' belongs to the fragment:
    // "p#a?b" has the fragment "a?b" and no query.
    if (const size_t hash = rest.find('#'); hash != std::string::npos) {
        s.fragment = rest.substr(hash + 1);
        rest.resize(hash);
    }
    if (const size_t q = rest.find('?'); q != std::string::npos) {
        s.query = rest.substr(q + 1);
        rest.resize(q);
    }
    if (rest.rfind("//", 0) == 0) {
        s.hasAuthority = true;
        const size_t slash = rest.find('/', 2);
        // In "//h:80/a" the slash is at 6, so the 4 characters from 2 on give "h:80" and the path
        // is "/a".
        s.authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        s.path = slash == std::string::npos ? "" : rest.substr(slash);
    } else {
        s.path = rest;
    }
    return s;
}

// Rebuilds the path from a stack of segments: "/a/b/../c" pushes a and b, drops b at "..", pushes
// c and gives "/a/c". A ".." with nothing left to drop is ignored, so the path can't climb above
// the root.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    const bool absolute = !path.empty() && path[0] == '/';
    std::string segment;
    bool endsWithSlash = false;
    // The bound includes size() so that the empty segment after a final slash is seen; it is
    // pushed, and "/a/b/" keeps its slash.
    while (i <= path.size()) {
        const size_t next = path.find('/', i);
        segment = path.substr(i, next == std::string::npos ? std::string::npos : next - i);
        endsWithSlash = false;
        if (segment == "..") {
            if (!out.empty()) out.pop_back();
            endsWithSlash = true;
        } else if (segment == ".") {
            endsWithSlash = true;
        } else if (!(segment.empty() && i == 0 && absolute)) {
            out.push_back(segment);
        }
        if (next == std::string::npos) break;
        i = next + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t k = 0; k < out.size(); ++k) {
        if (k) result += '/';
        result += out[k];
    }
    // A path that ends in "." or ".." names a directory: "/a/b/.." becomes "/a/", not "/a".
    if (endsWithSlash && (result.empty() || result.back() != '/')) result += '/';
    return result;
}

}  // namespace

HtmlDocument HtmlDocument::parse(const std::string& html) {
    HtmlDocument doc;
    // `markup` must outlive `output`: gumbo does not copy its input, and the nodes point back into
    // it.
    const std::string markup = bounded(html);
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, markup.data(), markup.size());
    if (!output) return doc;
    Walker walker{doc};
    walker.walk(output->document);
    // The walk has copied what it needs into `doc`; node text and attribute values die with the
    // tree.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    // Blanks at line ends and empty lines go.
    std::string text;
    size_t start = 0;
    // "A\nB\n" yields the lines "A", "B" and "", and the empty one is skipped, so the result is
    // "A\nB" without a final break.
    while (start <= doc.visibleText.size()) {
        const size_t end = doc.visibleText.find('\n', start);
        const std::string line =
            trimmed(doc.visibleText.substr(start, end == std::string::npos ? end : end - start));
        if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    doc.visibleText = std::move(text);
    return doc;
}

PageAddress PageAddress::parse(const std::string& url) {
    PageAddress a;
    a.href = url;
    a.origin = "null";
    const auto s = split(url);
    if (!s) return a;
    a.protocol = s->scheme + ":";
    a.pathname = s->path.empty() && s->hasAuthority ? "/" : s->path;
    a.search = s->query.empty() ? "" : "?" + s->query;
    a.hash = s->fragment.empty() ? "" : "#" + s->fragment;
    if (!s->hasAuthority) return a;
    std::string hostPort = s->authority;
    // User information before the last '@' is not part of the host.
    if (const size_t at = hostPort.rfind('@'); at != std::string::npos)
        hostPort = hostPort.substr(at + 1);
    a.host = lower(hostPort);
    a.hostname = a.host;
    const size_t colon = a.host.rfind(':');
    // A ']' after the last colon means the colon lies inside a bracketed IPv6 host and does not
    // start a port.
    if (colon != std::string::npos && a.host.find(']', colon) == std::string::npos) {
        a.hostname = a.host.substr(0, colon);
        a.port = a.host.substr(colon + 1);
    }
    if (!a.hostname.empty()) a.origin = s->scheme + "://" + a.host;
    return a;
}

bool PageAddress::sameOrigin(const std::string& a, const std::string& b) {
    const auto pa = net::parseUrl(a);
    const auto pb = net::parseUrl(b);
    // Testing one host is enough, since the comparison below requires the other to equal it.
    if (!pa || !pb || pa->host.empty()) return false;
    return pa->scheme == pb->scheme && pa->host == pb->host && pa->port == pb->port;
}

std::optional<std::string> PageAddress::resolve(const std::string& base,
                                                const std::string& reference) {
    if (split(reference)) return reference;  // already absolute
    const auto b = split(base);
    if (!b || !b->hasAuthority) return std::nullopt;
    const std::string origin = b->scheme + "://" + b->authority;
    // Must come before the test for a leading '/', which would take the host for a path.
    if (reference.rfind("//", 0) == 0) return b->scheme + ":" + reference;
    std::string ref = reference;
    std::string tail;
    // Query and fragment are set aside so that slashes and dots in them are not treated as path
    // segments.
    if (const size_t cut = ref.find_first_of("?#"); cut != std::string::npos) {
        tail = ref.substr(cut);
        ref.resize(cut);
    }
    std::string path;
    if (!ref.empty() && ref[0] == '/') {
        path = ref;
    } else if (ref.empty()) {
        path = b->path.empty() ? "/" : b->path;
        // With base path "/a/b" and query "q", "#t" gives "/a/b?q#t", while "?x" replaces the
        // query and gives "/a/b?x". The base's fragment is never carried over.
        if (tail.empty() || tail[0] == '#') tail = (b->query.empty() ? "" : "?" + b->query) + tail;
    } else {
        // Keeps the base path through its last slash: "/a/b" gives "/a/", and "../c" then resolves
        // to "/c". Without a slash, npos + 1 wraps to 0 and `dir` is empty.
        const std::string dir = b->path.substr(0, b->path.rfind('/') + 1);
        path = (dir.empty() ? "/" : dir) + ref;
    }
    return origin + removeDotSegments(path) + tail;
}

}  // namespace platform::web
