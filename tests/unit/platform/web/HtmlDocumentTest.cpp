/*
 * Checks how HTML text is turned into a title, scripts, visible text and links, and how page
 * addresses are split, resolved and compared. Each test hands strings to the static functions of
 * HtmlDocument or PageAddress and compares the plain results, so the tests share no state and may
 * run in any order. Larger sets of inputs sit in tables whose loops name the running case in a
 * trace. The size limits are taken from the document's own constants, so the inputs grow with
 * them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/web/HtmlDocument.h"

namespace {

using platform::web::HtmlDocument;
using platform::web::PageAddress;

TEST(HtmlDocumentTest, TakesTitleScriptsAndVisibleText) {
    const auto doc = HtmlDocument::parse(R"(<html><head>
<title>
  通知   详情 </title>
<script>var a = 1;</script>
<script type="text/template"><p>not a script</p></script>
<script type="module">import x from './x.js';</script>
<script src=" /js/app.js "></script>
<style>.x{}</style>
</head>
<body><div>第一行<span> 和 </span>更多</div>
<ul><li>一</li><li>二</li></ul>
<noscript>请开启脚本</noscript>
<p>A&amp;B<br>C</p>
<script type="text/javascript">var b = 2;</script></body></html>)");
    // Line breaks and runs of spaces inside the title become one space, and the ends are trimmed.
    EXPECT_EQ(doc.title, "通知 详情");
    // Five script elements go in and three come out: the template and the module are left out,
    // while a script without a type and one of type text/javascript both count.
    ASSERT_EQ(doc.scripts.size(), 3u);
    EXPECT_EQ(doc.scripts[0].text, "var a = 1;");
    EXPECT_FALSE(doc.scripts[0].src);
    EXPECT_EQ(doc.scripts[0].line, 4u);
    EXPECT_EQ(doc.scripts[1].src, "/js/app.js");
    EXPECT_EQ(doc.scripts[2].text, "var b = 2;");
    // Block elements and br start a new line, whereas the span stays in its line with its spaces.
    // Entities are decoded, and the text of style, script and noscript is absent.
    EXPECT_EQ(doc.visibleText, "第一行 和 更多\n一\n二\nA&B\nC");
}

TEST(HtmlDocumentTest, BrokenMarkupStillParses) {
    // The input stops inside the closing script tag. The script must still be counted, and its
    // code must not run over into the visible text.
    const auto doc = HtmlDocument::parse("<p>open <b>bold<script>x()</scr");
    EXPECT_EQ(doc.title, "");
    EXPECT_EQ(doc.visibleText, "open bold");
    ASSERT_EQ(doc.scripts.size(), 1u);
    EXPECT_EQ(HtmlDocument::parse("").visibleText, "");
}

TEST(HtmlDocumentTest, KeepsAtMostItsShareOfScripts) {
    std::string html;
    // A hundred scripts are enough only while kMaxScripts is at most 100; with a higher limit this
    // loop has to grow too.
    for (int i = 0; i < 100; ++i) html += "<script>" + std::to_string(i) + "</script>";
    EXPECT_EQ(HtmlDocument::parse(html).scripts.size(), HtmlDocument::kMaxScripts);
}

// Reserves the full length first, since some cases ask for hundreds of thousands of copies: 300000
// times "<div>" is 1.5 million bytes.
std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Hostile pages: each must parse at once, within the document's bounds, with its text.
TEST(HtmlDocumentTest, AHostilePageCostsNoMoreThanItsBounds) {
    struct Case {
        const char* name;
        std::string html;
        std::string text;  // the visible text, or its end when `endsWith`
        bool endsWith = false;
    };
    const size_t depth = HtmlDocument::kMaxDepth;
    // Going past kMaxDepth does not by itself lose text: with 50 extra levels both the inner text
    // and the paragraph after it are kept. The far deeper cases of 300000 divs and 100000 bold
    // elements are expected to give empty text. In the element bound case the paragraph saying
    // "never" must not show up, so the text ends with the last "x".
    const Case cases[] = {
        {"forty thousand nested divs", repeated("<div>", 40000) + "深处", "深处"},
        {"three hundred thousand levels", repeated("<div>", 300000) + "深处", ""},
        {"nested bold without end", repeated("<b>", 100000) + "粗", ""},
        {"nested at the limit keeps its tree",
         repeated("<div>", depth) + "底" + repeated("</div>", depth) + "<p>后</p>", "底\n后"},
        {"deeper than the limit keeps its text",
         repeated("<div>", depth + 50) + "底" + repeated("</div>", depth + 50) + "<p>后</p>",
         "底\n后"},
        // Elements that end their open siblings do not count as nesting.
        {"many list items left open", "<ul>" + repeated("<li>项", depth * 4) + "</ul><p>尾</p>",
         "项\n尾", true},
        {"past the element bound",
         repeated("<p>x</p>", HtmlDocument::kMaxElements) + "<p>never</p>", "x", true},
        {"a script holding markup is not nesting",
         "<script>var s = '" + repeated("<div>", 1000) + "';</script><p>文</p>", "文"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = HtmlDocument::parse(c.html);
        if (c.endsWith) {
            // Must stop the test when the text is too short: the unsigned subtraction below would
            // wrap round and substr would throw.
            ASSERT_GE(doc.visibleText.size(), c.text.size());
            EXPECT_EQ(doc.visibleText.substr(doc.visibleText.size() - c.text.size()), c.text);
        } else {
            EXPECT_EQ(doc.visibleText, c.text);
        }
    }
}

TEST(HtmlDocumentTest, TakesTheLinksThePageShows) {
    const auto doc = HtmlDocument::parse(
        "<body><p><a href=' next.html '>下一页 <b>第二</b>"
        "</a> <a>no address</a> <a href='http://x.localhost/'></a></p></body>");
    // An anchor without an href is not a link, but one without text is. The href is trimmed and
    // otherwise kept as written, not resolved against a page.
    ASSERT_EQ(doc.links.size(), 2u);
    EXPECT_EQ(doc.links[0].text, "下一页 第二");
    EXPECT_EQ(doc.links[0].href, "next.html");
    EXPECT_EQ(doc.links[1].text, "");
    EXPECT_EQ(doc.links[1].href, "http://x.localhost/");
}

TEST(PageAddressTest, ResolvesReferencesAgainstThePage) {
    struct Case {
        std::string base;
        std::string reference;
        std::optional<std::string> resolved;
    };
    // A relative reference replaces everything after the last slash of the base path, and the
    // base's query is dropped. For "../lib/z.js?v=2" the directory /h5/a/ goes up to /h5/, which
    // gives /h5/lib/z.js with the reference's own query. Too many ".." steps stop at the root,
    // "//" borrows only the scheme, and a base such as about:blank cannot resolve a relative name.
    const std::vector<Case> cases = {
        {"http://h.localhost:8080/h5/a/index.html?x=1", "app.js",
         "http://h.localhost:8080/h5/a/app.js"},
        {"http://h.localhost/h5/a/index.html", "../lib/z.js?v=2",
         "http://h.localhost/h5/lib/z.js?v=2"},
        {"http://h.localhost/h5/a/index.html", "./b/./c.js", "http://h.localhost/h5/a/b/c.js"},
        {"http://h.localhost/h5/a/index.html", "/root.js", "http://h.localhost/root.js"},
        {"http://h.localhost/h5/a/index.html", "../../../../up.js", "http://h.localhost/up.js"},
        {"https://h.localhost/a.html", "//cdn.example/x.js", "https://cdn.example/x.js"},
        {"http://h.localhost/a.html", "http://other/x.js", "http://other/x.js"},
        {"http://h.localhost", "x.js", "http://h.localhost/x.js"},
        {"about:blank", "x.js", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base + " + " + c.reference);
        EXPECT_EQ(PageAddress::resolve(c.base, c.reference), c.resolved);
    }
}

TEST(PageAddressTest, SameOriginIsSchemeHostAndPort) {
    struct Case {
        std::string a, b;
        bool same;
    };
    // A missing port equals the scheme's default, so http with and without :80 match, and the
    // letter case of the host is ignored. Addresses without a real origin, such as about: and
    // file:, do not even match themselves.
    const std::vector<Case> cases = {
        {"http://h.localhost/a.html", "http://h.localhost:80/js/b.js", true},
        {"http://h.localhost/a.html", "https://h.localhost/a.js", false},
        {"http://h.localhost:8080/a.html", "http://h.localhost:8081/a.js", false},
        {"http://h.localhost/a.html", "http://H.LOCALHOST/a.js", true},
        {"http://h.localhost/a.html", "http://g.localhost/a.js", false},
        {"about:blank", "about:blank", false},
        {"file:///etc/passwd", "file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(PageAddress::sameOrigin(c.a, c.b), c.same);
    }
}

TEST(PageAddressTest, SplitsAnAddressAsLocationDoes) {
    // The user name is left out of every part checked here and the host is put in lower case.
    // `host` and `origin` include the port, while `hostname` does not.
    const auto a = PageAddress::parse("http://user@Pages.localhost:8080/h5/i.html?a=1&b=2#sec");
    EXPECT_EQ(a.protocol, "http:");
    EXPECT_EQ(a.host, "pages.localhost:8080");
    EXPECT_EQ(a.hostname, "pages.localhost");
    EXPECT_EQ(a.port, "8080");
    EXPECT_EQ(a.pathname, "/h5/i.html");
    EXPECT_EQ(a.search, "?a=1&b=2");
    EXPECT_EQ(a.hash, "#sec");
    EXPECT_EQ(a.origin, "http://pages.localhost:8080");
    // The origin is the text "null", not an empty string.
    EXPECT_EQ(PageAddress::parse("about:blank").origin, "null");
    EXPECT_EQ(PageAddress::parse("http://h").pathname, "/");
}

}  // namespace
